#include "ui/frame/win.h"

#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/session/session.h"
#include "core/base/shop_clock.h"
#include "core/store/store.h"
#include "core/session/sync.h"
#include "core/base/util.h"
#include "engine/bridge.h"
#include "ui/kit/parts.h"
#include "ui/kit/layers.h"
#include "ui/kit/motion.h"
#include "ui/kit/pending.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace {

QPointer<Layers> g_root;

codec::Value toCodec(const Json& j) {
  if (j.is_null()) return nullptr;
  if (j.is_boolean()) return j.get<bool>();
  if (j.is_number_integer()) return j.get<std::int64_t>();
  if (j.is_number()) return j.get<double>();
  if (j.is_string()) return j.get<std::string>();
  if (j.is_array()) {
    codec::List l;
    for (const auto& v : j) l.push_back(toCodec(v));
    return l;
  }
  codec::Map m;
  for (const auto& [k, v] : j.items()) m.push_back({codec::Value(k), toCodec(v)});
  return m;
}

QString flag(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

QString replyText(const std::optional<codec::Value>& v) {
  if (!v) return QStringLiteral("null");
  if (const bool* b = v->get<bool>()) return flag(*b);
  return QStringLiteral("null");
}

bool asBool(const std::optional<codec::Value>& v) {
  const bool* b = v ? v->get<bool>() : nullptr;
  return b && *b;
}

struct Delivery {
  std::optional<bridge::Bytes> reply;
  bridge::Failure failure = bridge::Failure::None;
};

// One attempt; the reply comes back from the event loop.
QCoro::Task<Delivery> sendOnce(const bridge::Bytes& message) {
  auto pending = std::make_shared<Pending<Delivery>>();
  bridge::send(Win::kChannel, message, [pending](std::optional<bridge::Bytes> reply, bridge::Failure failure) {
    pending->set(Delivery{std::move(reply), failure});
  });
  co_return co_await wait(pending.get());
}

QCoro::Task<void> answerHost(bridge::Bytes message, bridge::Respond respond) {
  auto call = codec::decodeMethodCall(message);
  if (call && call->method == "quitRequested") co_await Win::askQuit();
  respond(codec::encodeSuccess(nullptr));
}

}  // namespace

// ---------- Win ----------

WinMode& Win::mode() {
  static WinMode* m = new WinMode;
  return *m;
}

void Win::init() {
  bridge::setHandler(kChannel, [](const bridge::Bytes& message, bridge::Respond respond) {
    answerHost(message, std::move(respond));
  });
  mode()._load();
}

QCoro::Task<std::optional<codec::Value>> Win::_call(QString method, Json argument) {
  const bridge::Bytes message = codec::encodeMethodCall({method.toStdString(), toCodec(argument)});
  for (int attempt = 0;; ++attempt) {
    const Delivery d = co_await sendOnce(message);
    if (d.reply) {
      auto reply = codec::decodeReply(*d.reply);
      if (reply && reply->kind == codec::Reply::Kind::Success) co_return reply->value;
      QString why = QStringLiteral("malformed reply");
      if (reply && reply->kind == codec::Reply::Kind::NotImplemented) why = QStringLiteral("not implemented");
      if (reply && reply->kind == codec::Reply::Kind::Error) why = qs(reply->code) + QStringLiteral(": ") + qs(reply->message);
      log(method + QStringLiteral(" failed: ") + why);
      co_return std::nullopt;
    }
    if (d.failure != bridge::Failure::NoHandler || attempt >= kRetries) {
      log(method + QStringLiteral(" failed: ") + bridge::failureText(d.failure));
      co_return std::nullopt;
    }
    co_await async::sleep(kRetryWait);
  }
}

void Win::log(const QString& text) {
  const QString home = Prefs::home();
  if (home.isEmpty()) return;
  const QString path = home + QStringLiteral("/window.log");
  const QFileInfo info(path);
  if (info.exists() && info.size() > kLogLimit) QFile::remove(path);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
  const QString stamp = async::nowUtc().toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  f.write((stamp + QLatin1Char(' ') + text + QLatin1Char('\n')).toUtf8());
  f.flush();
}

bool Win::_isTestRun() { return !qEnvironmentVariableIsEmpty("TARVELL_POS_HOME"); }

void Win::setNavKey(Layers* root) { g_root = root; }
Layers* Win::navKey() { return g_root; }

QCoro::Task<void> Win::askQuit() {
  App& app = App::I();
  const qint64 pending = Sync::pendingCount();
  QPointer<Layers> root = g_root;
  if (root) {
    if (mode().kiosk && app.isStaff()) {
      kit::toast(root, i18n::t(QStringLiteral("В режиме киоска выйти может владелец")));
      co_return;
    }
    const QString text = pending < 1
                             ? i18n::t(QStringLiteral("Касса закроется. Чтобы продавать, откройте её снова."))
                             : I18n::tr(QStringLiteral("Неотправленных записей: {n}. Отправим их сейчас; если нет "
                                                       "интернета — уйдут при следующем запуске."),
                                        Json{{"n", pending}});
    const QString title = i18n::t(QStringLiteral("Выйти из программы?"));
    const QString yes = i18n::t(QStringLiteral("Выйти"));
    const bool ok = co_await kit::confirm(root, title, text, yes);
    if (!ok) co_return;
  }
  if (pending > 0) co_await async::withTimeout(Sync::run(true), kQuitSyncWait);
  co_await async::sleep(kQuitPause);
  // The store saves its meta a little later than a change; that write must not be lost.
  std::shared_ptr<Store> store = App::I().store();
  if (store) co_await store->flush();
  Prefs::flush();
  co_await _call(QStringLiteral("quit"));
}

QCoro::Task<void> Win::applyTray() {
  Json arg = Json::object();
  arg["onClose"] = mode().trayOnClose;
  arg["tip"] = "Tarvell POS";
  arg["open"] = i18n::t(QStringLiteral("Открыть кассу"));
  arg["quit"] = i18n::t(QStringLiteral("Выйти из программы"));
  arg["hint"] = i18n::t(QStringLiteral("Касса работает дальше. Открыть — значок у часов."));
  co_await _call(QStringLiteral("setTray"), std::move(arg));
}

QCoro::Task<void> Win::minimize() { co_await _call(QStringLiteral("minimize")); }
QCoro::Task<void> Win::toggleMaximize() { co_await _call(QStringLiteral("toggleMaximize")); }
QCoro::Task<void> Win::close() { co_await _call(QStringLiteral("close")); }
QCoro::Task<void> Win::drag() { co_await _call(QStringLiteral("drag")); }

// ---------- WinMode ----------

QCoro::Task<void> WinMode::_load() {
  Win::log(QStringLiteral("start ") + QCoreApplication::applicationFilePath());
  trayOnClose = Prefs::getBool(QStringLiteral("trayOnClose")).value_or(true);
  kiosk = Win::_isTestRun() ? false : Prefs::getBool(QStringLiteral("kiosk")).value_or(false);
  co_await Win::applyTray();
  if (kiosk) {
    Json arg = Json::object();
    arg["on"] = true;
    co_await Win::_call(QStringLiteral("setKiosk"), std::move(arg));
  }
  if (Win::_isTestRun()) {
#ifdef NDEBUG
    const bool debug = false;
#else
    const bool debug = true;
#endif
    Win::log(QStringLiteral("autostart skipped (test=true debug=") + flag(debug) + QStringLiteral(")"));
  } else {
    const bool want = Prefs::getBool(QStringLiteral("autostart")).value_or(true);
    Json arg = Json::object();
    arg["on"] = want;
    const auto ok = co_await Win::_call(QStringLiteral("setAutostart"), std::move(arg));
    Win::log(QStringLiteral("autostart want=") + flag(want) + QStringLiteral(" ok=") + replyText(ok));
  }
  const auto now = co_await Win::_call(QStringLiteral("getAutostart"));
  autostart = asBool(now);
  Win::log(QStringLiteral("autostart now=") + flag(autostart) + QStringLiteral(" tray=") + flag(trayOnClose) +
           QStringLiteral(" kiosk=") + flag(kiosk));
  notify();
}

QCoro::Task<void> WinMode::setTrayOnClose(bool on) {
  trayOnClose = on;
  Prefs::set(QStringLiteral("trayOnClose"), on);
  co_await Win::applyTray();
  notify();
}

QCoro::Task<void> WinMode::setKiosk(bool on) {
  kiosk = on;
  Prefs::set(QStringLiteral("kiosk"), on);
  Json arg = Json::object();
  arg["on"] = on;
  co_await Win::_call(QStringLiteral("setKiosk"), std::move(arg));
  notify();
}

QCoro::Task<bool> WinMode::setAutostart(bool on) {
  Json arg = Json::object();
  arg["on"] = on;
  const auto reply = co_await Win::_call(QStringLiteral("setAutostart"), std::move(arg));
  const bool ok = asBool(reply);
  if (ok) {
    Prefs::set(QStringLiteral("autostart"), on);
    autostart = on;
  }
  notify();
  co_return ok;
}

// ---------- frame controls ----------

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
  connect(&Win::mode(), &WinMode::notified, this, &WindowButtons::rebuild);
  // Their tooltips are words: another language makes them again.
  connect(&App::I(), &App::notified, this, [this] {
    if (I18n::lang() != lang_) rebuild();
  });
  rebuild();
}

void WindowButtons::rebuild() {
  lang_ = I18n::lang();
  QLayout* l = layout();
  while (QLayoutItem* item = l->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  const WinMode& m = Win::mode();
  if (m.kiosk) {
    setFixedWidth(8);
    return;
  }
  setMinimumWidth(0);
  setMaximumWidth(QWIDGETSIZE_MAX);
  auto* min = new WinBtn(st::icon::kMinimize, i18n::t(QStringLiteral("Свернуть")), false, [] { Win::minimize(); }, this);
  min->setObjectName(QStringLiteral("winMinimize"));
  auto* max = new WinBtn(st::icon::kMaximize, i18n::t(QStringLiteral("Развернуть")), false,
                         [] { Win::toggleMaximize(); }, this);
  max->setObjectName(QStringLiteral("winMaximize"));
  const bool tray = m.trayOnClose;
  auto* close = new WinBtn(st::icon::kClose,
                           tray ? i18n::t(QStringLiteral("Свернуть к часам")) : i18n::t(QStringLiteral("Закрыть")),
                           true,
                           [tray] {
                             if (tray) {
                               Win::close();
                             } else {
                               Win::askQuit();
                             }
                           },
                           this);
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
  pressAt_.reset();
  Win::drag();
}

void DragArea::mouseReleaseEvent(QMouseEvent*) { pressAt_.reset(); }

void DragArea::mouseDoubleClickEvent(QMouseEvent* e) {
  pressAt_.reset();
  if (e->button() == Qt::LeftButton) Win::toggleMaximize();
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
  return async::ms((60 - t.second()) * 1000 + (50 - t.msec()));
}

QString ShopTime::text() const { return label_->text(); }

void ShopTime::refresh() {
  label_->setText(line());
  // The timer belongs to this widget and stops with it.
  timer_.start(untilNextMinute(), [this] { refresh(); });
}
