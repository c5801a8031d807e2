/*
 * Keeps a section behind the owner PIN. SectionGate shows either a PinScreen or the section's own
 * screen and swaps them in follow(), which runs at construction and after each SettingsLock
 * notification. On the PIN page the pad and the keyboard both feed _type() and _back(); the sixth
 * digit starts checkPin(), which hands the entry to SettingsLock. A right PIN changes nothing on
 * the page itself: the gate replaces it once the lock reports the section open.
 */
#include "ui/frame/gates.h"

#include "core/base/i18n.h"
#include "core/session/settings_lock.h"
#include "ui/kit/parts.h"
#include "ui/kit/numpad.h"
#include "ui/kit/scan_guard.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Holds no copy of the entry: each paint counts the digits in page->pin(). Code that changes pin_
// must therefore call update() on the dots, as _type(), _back() and checkPin() do.
class PinDots : public QWidget {
 public:
  static constexpr double kRing = 1.5;

  explicit PinDots(const PinScreen* page, QWidget* parent) : QWidget(parent), page_(page) {
    setObjectName(QStringLiteral("pinDots"));
    setFixedSize(PinScreen::kDigits * 16 + (PinScreen::kDigits - 1) * 14, 16);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Pal pal = kit::pal(this);
    // The fill colour alone all but vanishes on the light page: an empty
    // dot gets a ring of the muted text colour.
    const QPen ring(st::c(pal.neutral().mutedText), kRing);
    for (int i = 0; i < PinScreen::kDigits; ++i) {
      const bool entered = i < page_->pin().size();
      p.setPen(entered ? QPen(Qt::NoPen) : ring);
      p.setBrush(entered ? pal.primary() : st::c(pal.neutral().fill));
      // A pen is centred on its outline, so the 1.5 px ring is pulled in by 0.75 to stay inside
      // the 16 px square instead of being cut at the widget's edge.
      const double inset = entered ? 0 : kRing / 2;
      p.drawEllipse(QRectF(i * 30, 0, 16, 16).adjusted(inset, inset, -inset, -inset));
    }
  }

 private:
  const PinScreen* page_;
};

QString waitText(qint64 s) {
  return I18n::tr(QStringLiteral("Слишком много попыток. Подождите {s} с"), Json{{"s", QString::number(s)}});
}

}  // namespace

PinScreen::PinScreen(QString section, QString title, QWidget* parent) : QWidget(parent), section_(std::move(section)) {
  setObjectName(QStringLiteral("pinScreen"));
  setFocusPolicy(Qt::StrongFocus);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll);
  auto* body = new QWidget;
  scroll->setWidget(body);
  // The scroll area fills what it holds; the page shows the frame's background.
  body->setAutoFillBackground(false);
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(24, 24, 24, 24);
  col->setSpacing(0);
  col->addStretch(1);
  col->addWidget(new IconCircle(st::icon::kLock, 72, 34, true, 0.12, body), 0, Qt::AlignHCenter);
  col->addSpacing(18);
  auto* head = new Label(title, 24, 800, Tone::Strong, body);
  head->setAlignment(Qt::AlignCenter);
  col->addWidget(head);
  col->addSpacing(6);
  auto* sub = new Label(i18n::t(QStringLiteral("Введите 6 цифр ПИН-кода владельца")), 15, 400, Tone::Secondary, body);
  sub->setAlignment(Qt::AlignCenter);
  col->addWidget(sub);
  col->addSpacing(24);
  dots_ = new PinDots(this, body);
  col->addWidget(dots_, 0, Qt::AlignHCenter);
  errorLine_ = new Label(QString(), 15, 600, Tone::Danger, body);
  errorLine_->setObjectName(QStringLiteral("pinError"));
  errorLine_->setColor(st::c(st::kDanger));
  errorLine_->setAlignment(Qt::AlignCenter);
  errorLine_->setFixedHeight(40);
  col->addWidget(errorLine_);
  auto* pad = new QWidget(body);
  auto* grid = new QGridLayout(pad);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(10);
  // The keys fill rows of three. The empty string is skipped but keeps its cell: index 9 is row 3,
  // column 0, so 0 (index 10) lands in the middle column under 8.
  const QStringList keys = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                            QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
                            QStringLiteral("9"), QString(),          QStringLiteral("0"), QStringLiteral("<")};
  for (int i = 0; i < keys.size(); ++i) {
    if (keys[i].isEmpty()) continue;
    auto* key = new PadKey(keys[i],
                           [this](const QString& k) {
                             if (k == QLatin1String("<")) {
                               _back();
                             } else {
                               _type(k);
                             }
                           },
                           24, 700, pad);
    key->setFixedSize(96, 64);
    grid->addWidget(key, i / 3, i % 3);
  }
  col->addWidget(pad, 0, Qt::AlignHCenter);
  col->addSpacing(22);
  auto* help = new Label(
      i18n::t(QStringLiteral("Забыли ПИН? Напишите в поддержку Tarvell — ПИН сбросят или зададут новый.")), 13.5, 400,
      Tone::Muted, body);
  help->setWrap(true);
  help->setLineHeight(1.35);
  help->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  help->setFixedWidth(420);
  // A centred item gets its size hint, not its height for the width: give it the lines it needs.
  help->setMinimumHeight(help->heightForWidth(420));
  col->addWidget(help, 0, Qt::AlignHCenter);
  col->addStretch(1);
  // A scan is no PIN: it types no digit and counts as no try.
  kit::refuseScans(this, [this] { setError(kit::scanRefusedText()); });
}

void PinScreen::showEvent(QShowEvent*) {
  // After its first frame the page takes the keyboard, so the PIN can be typed at once.
  QPointer<PinScreen> self(this);
  async::post([self] {
    if (self) self->setFocus(Qt::OtherFocusReason);
  });
}

void PinScreen::setError(std::optional<QString> error) {
  error_ = std::move(error);
  errorLine_->setText(error_.value_or(QString()));
}

// Drops the digit while a check runs, while a wait of a second or more is left, or when six are
// in. The length reaches six through one accepted digit, so one entry starts one check; busy_ is
// set before checkPin() first waits.
void PinScreen::_type(const QString& digit) {
  if (busy_ || SettingsLock::I().waitSeconds() >= 1 || pin_.size() >= kDigits) return;
  pin_ += digit;
  setError(std::nullopt);
  dots_->update();
  if (pin_.size() == kDigits) checkPin(this);
}

void PinScreen::_back() {
  if (pin_.isEmpty()) return;
  pin_.chop(1);
  dots_->update();
}

bool PinScreen::_onKey(QKeyEvent* e) {
  if (e->type() != QEvent::KeyPress) return false;
  const QString text = e->text();
  // Compares with the plain 0 to 9, so digits of other scripts are left alone; going by the text
  // covers the top row and the number pad alike.
  if (text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9')) {
    _type(text);
    return true;
  }
  if (e->key() == Qt::Key_Backspace) {
    _back();
    return true;
  }
  return false;
}

void PinScreen::keyPressEvent(QKeyEvent* e) {
  if (!_onKey(e)) QWidget::keyPressEvent(e);
}

// Must be called with a live page. Any wait can outlast the page, for instance when the section is
// left, so the QPointer is tested after each one before a member is touched.
QCoro::Task<void> checkPin(QPointer<PinScreen> page) {
  page->busy_ = true;
  // Copied because Backspace still works during the check and may shorten pin_.
  const QString pin = page->pin_;
  const QString section = page->section_;
  // The sixth dot shows before the check starts.
  co_await async::sleep(PinScreen::kCheckPause);
  if (!page) co_return;
  const bool ok = co_await SettingsLock::I().check(pin, section);
  if (!page) co_return;
  page->busy_ = false;
  if (ok) co_return;
  page->pin_.clear();
  page->dots_->update();
  const qint64 s = SettingsLock::I().waitSeconds();
  // Offline is tested first, so a PIN that could not be checked is not called wrong.
  if (SettingsLock::I().lastError() == QStringLiteral("offline")) {
    page->setError(i18n::t(QStringLiteral("Нужен интернет: ПИН проверяет сервер Tarvell")));
  } else if (s < 1) {
    page->setError(i18n::t(QStringLiteral("Неверный ПИН")));
  } else {
    page->setError(waitText(s));
  }
  if (s > 0) page->startCountdown();
}

void PinScreen::startCountdown() {
  waitTimer_.start(async::ms(1000), [this] { tick(); });
}

// Reads the seconds left from SettingsLock instead of counting down itself, so a late tick still
// shows the right number. Under one second it clears the message and stops rearming.
void PinScreen::tick() {
  const qint64 s = SettingsLock::I().waitSeconds();
  setError(s < 1 ? std::nullopt : std::optional<QString>(waitText(s)));
  if (s >= 1) startCountdown();
}

SectionGate::SectionGate(QString section, QString title, Factory child, QWidget* parent)
    : QWidget(parent), section_(std::move(section)), title_(std::move(title)), factory_(std::move(child)) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  connect(&SettingsLock::I(), &SettingsLock::notified, this, &SectionGate::follow);
  // Connected before the refresh, so a change it reports is not missed; follow() then picks the
  // first page even if nothing was reported.
  SettingsLock::I().refresh();
  follow();
}

SectionGate::~SectionGate() { SettingsLock::I().relock(section_); }

// Acts only when the page shown and the lock disagree, so a repeated notification keeps the digits
// typed or the open screen's state.
void SectionGate::follow() {
  const bool locked = SettingsLock::I().locked(section_);
  if (locked && !pinPage_) {
    if (child_) {
      child_->hide();
      child_->deleteLater();
    }
    // deleteLater() leaves the QPointer set until the event loop deletes the screen. Cleared here,
    // an unlock that comes before that still finds no child and builds a new one.
    child_ = nullptr;
    pinPage_ = new PinScreen(section_, title_, this);
    layout()->addWidget(pinPage_);
  } else if (!locked && !child_) {
    if (pinPage_) {
      pinPage_->hide();
      pinPage_->deleteLater();
    }
    pinPage_ = nullptr;
    child_ = factory_ ? factory_() : new QWidget;
    child_->setParent(this);
    layout()->addWidget(child_);
  }
}

SettingsGate::SettingsGate(Factory settingsScreen, QWidget* parent)
    : SectionGate(QStringLiteral("settings"), i18n::t(QStringLiteral("Настройки защищены ПИН-кодом")),
                  std::move(settingsScreen), parent) {}
