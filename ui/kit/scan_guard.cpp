#include "ui/kit/scan_guard.h"

#include "core/base/i18n.h"
#include "ui/kit/dialog.h"
#include "ui/kit/layers.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

constexpr const char* kTakesScans = "takesScans";
// A timer this much past its time says that the loop was held up.
constexpr qint64 kLoopSlackMs = 5;
// After a held-up loop the keys typed meanwhile get this long, a few times,
// to come in before the wait decides that none came.
constexpr async::ms kCatchUp{40};
constexpr int kCatchUps = 3;
constexpr quint64 kNoKey = ~quint64(0);

bool commanded(const QKeyEvent* e) {
  return e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

bool printable(const QKeyEvent* e) {
  if (e->isAutoRepeat() || commanded(e)) return false;
  const QString text = e->text();
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
}

// Enter, Tab, or a line feed or carriage return however typed (a scanner
// set to end with LF may type Ctrl+J).
bool endsCode(const QKeyEvent* e) {
  if (e->isAutoRepeat()) return false;
  const QString text = e->text();
  if (text == QLatin1String("\n") || text == QLatin1String("\r")) return true;
  if (commanded(e)) return false;
  const int key = e->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter || (key == Qt::Key_Tab && !(e->modifiers() & Qt::ShiftModifier));
}

bool modifierOnly(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock: return true;
    default: return false;
  }
}

// Where the window sends a key: a grabber, an open popup, else its focus.
QWidget* keyTarget(QWindow* window) {
  if (QWidget* grabber = QWidget::keyboardGrabber()) return grabber;
  if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget() ? popup->focusWidget() : popup;
  return qobject_cast<QWidget*>(window->focusObject());
}

void deliver(std::vector<std::unique_ptr<QKeyEvent>>& events, std::vector<QPointer<QWidget>>& targets) {
  for (size_t i = 0; i < events.size(); ++i) {
    if (targets[i]) QCoreApplication::sendEvent(targets[i], events[i].get());
  }
}

}  // namespace

namespace kit {

void takeScans(QWidget* field) {
  field->setProperty(kTakesScans, true);
  ScanGuard::watch();
}

bool takesScans(const QWidget* w) { return w && w->property(kTakesScans).toBool(); }

void refuseScans(QWidget* page, std::function<void()> refuse, std::function<bool()> when) {
  ScanGuard::watch();
  ScanGuard* guard = ScanGuard::instance();
  if (!guard) return;
  std::erase_if(guard->refusals_, [](const ScanGuard::Refusal& r) { return !r.page; });
  guard->refusals_.push_back(ScanGuard::Refusal{page, std::move(refuse), std::move(when)});
}

QString scanRefusedText() { return i18n::t(QStringLiteral("Скан не принят — сначала закройте это окно")); }

}  // namespace kit

// ---------- the rule ----------

ScanBurst::Gap ScanBurst::gapTo(quint64 t, bool late) const {
  // Times that go back come from another clock: nothing before counts.
  if (t < last_) return late ? Gap::Pause : Gap::Break;
  const quint64 gap = t - last_;
  if (gap <= quint64(kit::kScanGap.count())) return Gap::Quick;
  if (gap <= quint64(kit::kScanPause.count()) || late) return Gap::Pause;
  return Gap::Break;
}

void ScanBurst::pausedBefore(quint64 n) {
  if (pauseCount_ < kit::kScanPauses) {
    pauses_[size_t(pauseCount_++)] = n;
    return;
  }
  // One pause too many: a scan can begin after the oldest at the earliest.
  first_ = pauses_[0];
  std::move(pauses_.begin() + 1, pauses_.end(), pauses_.begin());
  pauses_.back() = n;
}

void ScanBurst::restart() {
  run_.clear();
  at_.clear();
  base_ = first_ = next_;
  pauseCount_ = 0;
}

quint64 ScanBurst::key(const QString& text, quint64 t, bool late) {
  const Gap gap = at_.empty() ? Gap::Break : gapTo(t, late);
  trailing_ = false;
  if (gap == Gap::Break) {
    restart();
  } else if (gap == Gap::Pause) {
    pausedBefore(next_);
  }
  at_.push_back(run_.size());
  run_ += text;
  last_ = t;
  return next_++;
}

bool ScanBurst::opens(quint64 n) const {
  if (n == base_ || n == first_) return true;
  return std::find(pauses_.begin(), pauses_.begin() + pauseCount_, n) != pauses_.begin() + pauseCount_;
}

std::optional<QString> ScanBurst::end(quint64 t, bool late) {
  std::optional<QString> code;
  if (!at_.empty()) {
    const Gap gap = gapTo(t, late);
    if (gap != Gap::Break) {
      // The end key counts as the key after the run's last.
      if (gap == Gap::Pause) pausedBefore(next_);
      if (first_ < next_) {
        QString candidate = run_.mid(at_[size_t(first_ - base_)]);
        if (candidate.size() >= kit::kScanMinLength) {
          code = std::move(candidate);
          scanFirst_ = first_;
        }
      }
    }
  }
  restart();
  trailing_ = code.has_value();
  if (code) last_ = t;
  return code;
}

bool ScanBurst::trailing(quint64 t, bool late) {
  if (!trailing_) return false;
  if (t >= last_ && (t - last_ <= quint64(kit::kScanPause.count()) || late)) {
    last_ = t;
    return true;
  }
  trailing_ = false;
  return false;
}

void ScanBurst::reset() {
  restart();
  trailing_ = false;
}

// ---------- the guard ----------

namespace {
QPointer<ScanGuard>& theGuard() {
  static QPointer<ScanGuard> guard;
  return guard;
}
}  // namespace

void ScanGuard::watch() {
  if (!theGuard() && qApp) theGuard() = new ScanGuard(qApp);
}

ScanGuard* ScanGuard::instance() { return theGuard(); }

ScanGuard::ScanGuard(QObject* parent) : QObject(parent) { parent->installEventFilter(this); }

bool ScanGuard::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  // A key comes to its window first and is then sent on to the focused
  // widget, where the key handlers of screens and keypads see it: here it
  // is seen before any of them.
  if (!watched->isWindowType()) return false;
  auto* window = static_cast<QWindow*>(watched);
  auto* e = static_cast<QKeyEvent*>(event);
  return type == QEvent::KeyPress ? press(window, e) : release(window, e);
}

ScanGuard::Area ScanGuard::areaOf(QWidget* target) const {
  if (!target) return {};
  if (Dialog* d = Dialog::top(target)) return Area{d, d, {}};
  for (const Refusal& r : refusals_) {
    QWidget* page = r.page;
    if (!page || !page->isVisible() || (r.when && !r.when())) continue;
    // The page's own keys, also while the keyboard rests on the window around it.
    if (page == target || page->isAncestorOf(target) || target->isAncestorOf(page))
      return Area{page, nullptr, r.refuse};
  }
  return {};
}

bool ScanGuard::press(QWindow* window, QKeyEvent* e) {
  const int key = e->key();
  // A release that never came (the keyboard went elsewhere) is not waited for.
  std::erase(dropRelease_, key);
  QWidget* target = keyTarget(window);
  if (modifierOnly(key)) {
    if (held_.empty()) return false;
    hold(target, e, kNoKey);
    return true;
  }
  const bool late = heldUp();
  const quint64 t = e->timestamp();
  if (endsCode(e)) {
    if (burst_.trailing(t, late)) {
      dropRelease_.push_back(key);
      watchLoop();
      return true;
    }
    const Area area = areaOf(target);
    const std::optional<QString> code = burst_.end(t, late);
    if (!code) {
      settle();
      timer_.stop();
      return false;
    }
    const bool taken = scanned(window, target, area, *code, t);
    if (taken) dropRelease_.push_back(key);
    // The keys the scanner may still send after this one are waited for.
    watchLoop();
    return taken;
  }
  if (printable(e)) {
    const Area area = areaOf(target);
    const quint64 n = burst_.key(e->text(), t, late);
    follow(area, n, target);
    letThrough(burst_.first());
    watchLoop();
    if (!area.who || kit::takesScans(target)) return false;
    hold(target, e, n);
    return true;
  }
  // Any other key (Backspace, Esc, an arrow, a shortcut, a key held down):
  // the run is over, and what was held was typed by hand.
  burst_.reset();
  settle();
  timer_.stop();
  return false;
}

bool ScanGuard::release(QWindow* window, QKeyEvent* e) {
  if (auto at = std::find(dropRelease_.begin(), dropRelease_.end(), e->key()); at != dropRelease_.end()) {
    dropRelease_.erase(at);
    return true;
  }
  if (held_.empty()) return false;
  // Behind a held press, in its order.
  hold(keyTarget(window), e, kNoKey);
  return true;
}

void ScanGuard::hold(QWidget* target, QKeyEvent* e, quint64 key) {
  held_.push_back(Held{target, std::unique_ptr<QKeyEvent>(e->clone()), key});
}

void ScanGuard::follow(const Area& area, quint64 key, QWidget* target) {
  if (area.who != area_.data()) {
    area_ = area.who;
    areaFrom_ = key;
  }
  const quint64 first = burst_.first();
  std::erase_if(before_, [first](const Before& b) { return b.key < first; });
  // A field outside any dialog that a scan may begin in: should the scan be
  // refused by a dialog that came meanwhile, the field gets back what it held.
  if (!area.who && burst_.opens(key)) {
    if (auto* field = qobject_cast<QLineEdit*>(target)) before_.push_back(Before{key, field, field->text()});
  }
}

bool ScanGuard::scanned(QWindow* window, QWidget* target, const Area& area, const QString& code, quint64 t) {
  const quint64 first = burst_.scanFirst();
  // Keys typed by hand before the scan began go on; the scan's are not typed.
  letThrough(first);
  drop();
  if (area.who && !kit::takesScans(target)) {
    if (first >= areaFrom_) {
      if (area.dialog) {
        if (area.dialog->onScan && area.dialog->onScan()) handOn(window, code, t);
      } else if (area.refuse) {
        area.refuse();
      }
      return true;
    }
    // The dialog or page came while the scan was being typed elsewhere: it
    // takes none of it, and the field where the scan began holds again what
    // it held before.
    for (const Before& b : before_) {
      if (b.key == first && b.field) b.field->setText(b.text);
    }
    if (area.dialog) {
      area.dialog->refuseScan();
    } else if (area.refuse) {
      area.refuse();
    }
    before_.clear();
    return true;
  }
  before_.clear();
  // A code is whole: it takes the place of what the field held, typed or
  // left there by an earlier search.
  if (auto* field = qobject_cast<QLineEdit*>(target); field && kit::takesScans(field)) field->setText(code);
  return false;
}

void ScanGuard::letThrough(quint64 n) {
  size_t count = 0;
  while (count < held_.size() && !(held_[count].key != kNoKey && held_[count].key >= n)) ++count;
  if (count == 0) return;
  // Taken off first: a key sent on may open or close a dialog, and the
  // guard sees the keys that follow meanwhile.
  std::vector<std::unique_ptr<QKeyEvent>> events;
  std::vector<QPointer<QWidget>> targets;
  events.reserve(count);
  targets.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    events.push_back(std::move(held_[i].event));
    targets.push_back(held_[i].target);
  }
  held_.erase(held_.begin(), held_.begin() + std::ptrdiff_t(count));
  deliver(events, targets);
}

void ScanGuard::settle() {
  before_.clear();
  letThrough(kNoKey);
}

void ScanGuard::drop() {
  for (const Held& h : held_) {
    if (h.event->type() == QEvent::KeyPress) {
      dropRelease_.push_back(h.event->key());
    } else if (auto at = std::find(dropRelease_.begin(), dropRelease_.end(), h.event->key()); at != dropRelease_.end()) {
      dropRelease_.erase(at);
    }
  }
  held_.clear();
}

void ScanGuard::watchLoop() {
  catchUps_ = 0;
  stalled_ = false;
  dueMs_ = async::nowMs() + kit::kScanPause.count();
  timer_.start(kit::kScanPause, [this] { quiet(); });
}

bool ScanGuard::heldUp() {
  const bool late = timer_.isActive() && (stalled_ || async::nowMs() > dueMs_);
  stalled_ = false;
  return late;
}

void ScanGuard::quiet() {
  const qint64 now = async::nowMs();
  if (now - dueMs_ > kLoopSlackMs && catchUps_ < kCatchUps) {
    // The loop was busy when this wait ended: keys typed meanwhile may be
    // waiting behind it. They come first, and count as late.
    ++catchUps_;
    stalled_ = true;
    dueMs_ = now + kCatchUp.count();
    timer_.start(kCatchUp, [this] { quiet(); });
    return;
  }
  // No key came for longer than a scanner pauses: what is held was typed by hand.
  stalled_ = false;
  burst_.reset();
  settle();
}

void ScanGuard::handOn(QPointer<QWindow> window, QString code, quint64 t) {
  async::post([window, code, t] {
    if (!window) return;
    auto type = [&](int key, const QString& text) {
      for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent e(type, key, Qt::NoModifier, text);
        e.setTimestamp(t);
        QCoreApplication::sendEvent(window, &e);
      }
    };
    for (QChar c : code) type(c.isDigit() ? Qt::Key_0 + c.digitValue() : int(c.toUpper().unicode()), QString(c));
    type(Qt::Key_Return, QStringLiteral("\r"));
  });
}
