/*
 * Links the controls of the top row to the window through one shared host pointer and one shared
 * mode object. Taps and drags go out through callHost, which does nothing while no host is set.
 * Changes of mode go through the WinMode setters, which wait for the host and then notify, and
 * WindowButtons answers that signal by building its row anew. ShopTime stands apart: it sets its
 * own timer again at each refresh.
 */
#include "ui/kit/window_parts.h"

#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/base/shop_clock.h"
#include "core/base/util.h"
#include "ui/kit/label.h"
#include "ui/kit/motion.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <functional>

namespace {

// Borrowed, never deleted here. It may be null, so each use tests it first.
WindowHost* g_host = nullptr;

// A window call the controls start and do not wait for.
void callHost(QCoro::Task<void> (WindowHost::*call)()) {
  if (g_host) (g_host->*call)();
}

// The close button asks the mode when it is tapped, not when it was built:
// the host takes a new close rule as soon as it is told, before the buttons
// hear of the change, and a "close" it gets under quit-on-close ends the
// program at once, without the quit question.
void closeWindow() {
  callHost(WinMode::I().trayOnClose ? &WindowHost::close : &WindowHost::askQuit);
}

}  // namespace

// ---------- WinMode ----------

WinMode& WinMode::I() {
  // Made on first use and never deleted, so widgets torn down late at program exit can still reach
  // it.
  static WinMode* m = new WinMode;
  return *m;
}

void WinMode::setHost(WindowHost* host) { g_host = host; }
WindowHost* WinMode::host() { return g_host; }

QCoro::Task<void> WinMode::setTrayOnClose(bool on) {
  trayOnClose = on;
  Prefs::set(QStringLiteral("trayOnClose"), on);
  // The mode and the stored preference already hold the new value when the host is called, and
  // listeners hear of it only after the host is done.
  if (WindowHost* h = g_host) co_await h->applyTray();
  notify();
}

QCoro::Task<void> WinMode::setKiosk(bool on) {
  kiosk = on;
  Prefs::set(QStringLiteral("kiosk"), on);
  if (WindowHost* h = g_host) co_await h->setKiosk(on);
  notify();
}

QCoro::Task<bool> WinMode::setAutostart(bool on) {
  bool ok = false;
  // The order differs from the other setters: nothing is stored until the host reports success,
  // and without a host ok stays false. notify runs on failure too, so a control that already moved
  // can return to the value still in force.
  if (WindowHost* h = g_host) ok = co_await h->setAutostart(on);
  if (ok) {
    Prefs::set(QStringLiteral("autostart"), on);
    autostart = on;
  }
  notify();
  co_return ok;
}

// ---------- the top row's parts ----------

namespace {

class WinBtn : public QWidget {
 public:
  WinBtn(char32_t icon, const QString& tip, bool danger, std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), icon_(icon), danger_(danger), onTap_(std::move(onTap)) {
    setFixedSize(52, 40);
    setToolTip(tip);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Neutral& n = kit::pal(this).neutral();
    QColor fg = st::c(n.secondaryText);
    const double t = hover_.value();
    if (t > 0) {
      QColor bg = danger_ ? st::c(st::kDanger) : st::c(n.fill);
      // t fades the background in by scaling its alpha, so 0.5 gives half its usual opacity; at 0
      // nothing but the icon is drawn.
      bg.setAlphaF(bg.alphaF() * t);
      p.setPen(Qt::NoPen);
      p.setBrush(bg);
      p.drawRoundedRect(QRectF(rect()), 12, 12);
      if (danger_) fg = motion::mix(fg, Qt::white, t);
    }
    st::drawIcon(p, QRectF(rect()), icon_, 20, fg);
  }
  void enterEvent(QEnterEvent*) override { hover_.to(1); }
  void leaveEvent(QEvent*) override { hover_.to(0); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
  }

 private:
  char32_t icon_;
  bool danger_;
  std::function<void()> onTap_;
  motion::Fade hover_{this, motion::kWinBtnMs};
};

}  // namespace

WindowButtons::WindowButtons(QWidget* parent) : QWidget(parent) {
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(4);
  connect(&WinMode::I(), &WinMode::notified, this, &WindowButtons::rebuild);
  rebuild();
}

void WindowButtons::showTexts() {
  // The tooltips are translated only when the buttons are built, so a new language needs new
  // buttons; lang_ remembers which one they were built in.
  if (I18n::lang() != lang_) rebuild();
}

void WindowButtons::rebuild() {
  lang_ = I18n::lang();
  QLayout* l = layout();
  while (QLayoutItem* item = l->takeAt(0)) {
    // Deleting a layout item leaves its widget alive, so the widget is released separately.
    // deleteLater waits for the event loop, which keeps a button alive if its own tap led here.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  const WinMode& m = WinMode::I();
  if (m.kiosk) {
    setFixedWidth(8);
    return;
  }
  // Lifts the fixed width of 8 that kiosk mode sets; otherwise the buttons would stay squeezed
  // into it after kiosk mode ends.
  setMinimumWidth(0);
  setMaximumWidth(QWIDGETSIZE_MAX);
  auto* min = new WinBtn(st::icon::kMinimize, i18n::t(QStringLiteral("Свернуть")), false, [] { callHost(&WindowHost::minimize); }, this);
  min->setObjectName(QStringLiteral("winMinimize"));
  auto* max = new WinBtn(st::icon::kMaximize, i18n::t(QStringLiteral("Развернуть")), false,
                         [] { callHost(&WindowHost::toggleMaximize); }, this);
  max->setObjectName(QStringLiteral("winMaximize"));
  const bool tray = m.trayOnClose;
  auto* close = new WinBtn(st::icon::kClose,
                           tray ? i18n::t(QStringLiteral("Свернуть к часам")) : i18n::t(QStringLiteral("Закрыть")),
                           true, closeWindow, this);
  close->setObjectName(QStringLiteral("winClose"));
  l->addWidget(min);
  l->addWidget(max);
  l->addWidget(close);
}

DragArea::DragArea(QWidget* child, QWidget* parent) : QWidget(parent) {
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(child);
}

void DragArea::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) pressAt_ = e->position().toPoint();
}

void DragArea::mouseMoveEvent(QMouseEvent* e) {
  // A drag starts once the mouse really moves, so a double click stays a double click.
  if (!pressAt_ || !(e->buttons() & Qt::LeftButton)) return;
  if ((e->position().toPoint() - *pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
  // Cleared before the host is called, so one press starts at most one drag however far the mouse
  // goes on moving.
  pressAt_.reset();
  callHost(&WindowHost::drag);
}

void DragArea::mouseReleaseEvent(QMouseEvent*) { pressAt_.reset(); }

void DragArea::mouseDoubleClickEvent(QMouseEvent* e) {
  // Qt sends this event in place of the second press, so with pressAt_ empty a move during the
  // second click starts no drag.
  pressAt_.reset();
  if (e->button() == Qt::LeftButton) callHost(&WindowHost::toggleMaximize);
}

ShopTime::ShopTime(double px, int weight, QWidget* parent) : QWidget(parent) {
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  label_ = new Label(line(), px, weight, Tone::Secondary, this);
  label_->setObjectName(QStringLiteral("shopTime"));
  l->addWidget(label_);
  refresh();
}

QString ShopTime::line() {
  const QDateTime now = ShopClock::now();
  return util::timeStr(now) + QStringLiteral("  ·  ") + util::dateStr(now);
}

async::ms ShopTime::untilNextMinute() {
  const QTime t = ShopClock::now().time();
  // At 30 s and 200 ms this is 30000 - 150 = 29850 ms, which lands 50 ms into the next minute. The
  // smallest result, at 59 s and 999 ms, is 51 ms, so the wait is always positive.
  return async::ms((60 - t.second()) * 1000 + (50 - t.msec()));
}

QString ShopTime::text() const { return label_->text(); }

void ShopTime::refresh() {
  label_->setText(line());
  // The timer belongs to this widget and stops with it.
  timer_.start(untilNextMinute(), [this] { refresh(); });
}
