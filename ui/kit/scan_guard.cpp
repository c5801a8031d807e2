#include "ui/kit/scan_guard.h"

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

bool printable(const QKeyEvent* e) {
  if (e->isAutoRepeat() || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) return false;
  const QString text = e->text();
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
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

// The dialog whose keys are watched: the one on top of the target's window,
// unless the target takes scans.
Dialog* guarded(QWidget* target) {
  return target && !kit::takesScans(target) ? Dialog::top(target) : nullptr;
}

}  // namespace

namespace kit {

void takeScans(QWidget* field) { field->setProperty(kTakesScans, true); }

bool takesScans(const QWidget* w) { return w && w->property(kTakesScans).toBool(); }

}  // namespace kit

// ---------- the rule ----------

bool ScanBurst::follows(quint64 t) const {
  return !run_.isEmpty() && t >= last_ && t - last_ <= quint64(kit::kScanGap.count());
}

bool ScanBurst::key(const QString& text, quint64 t) {
  const bool goesOn = follows(t);
  if (!goesOn) run_.clear();
  run_ += text;
  last_ = t;
  return goesOn;
}

std::optional<QString> ScanBurst::enter(quint64 t) {
  std::optional<QString> code;
  if (follows(t) && run_.size() >= kit::kScanMinLength) code = run_;
  reset();
  return code;
}

void ScanBurst::reset() {
  run_.clear();
  last_ = 0;
}

// ---------- the guard ----------

void ScanGuard::watch() {
  static QPointer<ScanGuard> guard;
  if (!guard && qApp) guard = new ScanGuard(qApp);
}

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

bool ScanGuard::press(QWindow* window, QKeyEvent* e) {
  const int key = e->key();
  // A release that never came (the keyboard went elsewhere) is not waited for.
  std::erase(dropRelease_, key);
  QWidget* target = keyTarget(window);
  Dialog* dialog = guarded(target);
  if (!dialog) {
    flush();
    burst_.reset();
    return false;
  }
  if (modifierOnly(key)) {
    if (held_.empty()) return false;
    hold(target, e);
    return true;
  }
  if (printable(e)) {
    // After a pause the keys held so far were a person's.
    if (!burst_.key(e->text(), e->timestamp())) flush();
    hold(target, e);
    return true;
  }
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !e->isAutoRepeat()) {
    if (std::optional<QString> code = burst_.enter(e->timestamp())) {
      drop();
      dropRelease_.push_back(key);
      if (dialog->onScan && dialog->onScan()) handOn(window, *code, e->timestamp());
      return true;
    }
  }
  flush();
  burst_.reset();
  return false;
}

bool ScanGuard::release(QWindow* window, QKeyEvent* e) {
  if (auto at = std::find(dropRelease_.begin(), dropRelease_.end(), e->key()); at != dropRelease_.end()) {
    dropRelease_.erase(at);
    return true;
  }
  if (held_.empty()) return false;
  // Behind a held press, in its order.
  held_.push_back(Held{keyTarget(window), std::unique_ptr<QKeyEvent>(e->clone())});
  return true;
}

void ScanGuard::hold(QWidget* target, QKeyEvent* e) {
  held_.push_back(Held{target, std::unique_ptr<QKeyEvent>(e->clone())});
  // No next key within the gap: the keys were a person's.
  flushTimer_.start(kit::kScanGap, [this] { flush(); });
}

void ScanGuard::flush() {
  flushTimer_.stop();
  if (held_.empty()) return;
  std::vector<Held> out = std::move(held_);
  held_.clear();
  for (Held& h : out) {
    if (h.target) QCoreApplication::sendEvent(h.target, h.event.get());
  }
}

void ScanGuard::drop() {
  flushTimer_.stop();
  for (const Held& h : held_) {
    if (h.event->type() == QEvent::KeyPress) {
      dropRelease_.push_back(h.event->key());
    } else if (auto at = std::find(dropRelease_.begin(), dropRelease_.end(), h.event->key()); at != dropRelease_.end()) {
      dropRelease_.erase(at);
    }
  }
  held_.clear();
}

void ScanGuard::handOn(QPointer<QWindow> window, QString code, quint64 t) {
  async::post([window, code, t] {
    if (!window) return;
    // A code is whole: it takes the place of what the field still holds.
    if (auto* field = qobject_cast<QLineEdit*>(keyTarget(window))) field->selectAll();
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
