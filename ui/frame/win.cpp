/*
 * Carries calls between the application and its host window as encoded messages on one channel.
 * Win::_call packs a method name and a Json argument, sendOnce posts the message and waits for the
 * event loop to bring the reply, and the caller gets an optional value back. Win::init installs
 * the handler through which the host can ask to quit, then starts loadMode, which fills the shared
 * WinMode and sends its settings out. Screens reach the same calls through HostCalls, which mode()
 * registers. Quitting goes through askQuit, which syncs and saves before it tells the host to
 * quit.
 */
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

// Not owned here. The QPointer turns null by itself when the layers are destroyed, so askQuit
// finds no root instead of a dangling address.
QPointer<Layers> g_root;

codec::Value toCodec(const Json& j) {
  if (j.is_null()) return nullptr;
  if (j.is_boolean()) return j.get<bool>();
  // Must come before the is_number test, which is true for integers too: 5 stays an int64, while
  // 5.0 goes on to become a double.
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

// For log lines: a failed call and a success that carries no boolean both read "null", while a
// real answer reads "true" or "false".
QString replyText(const std::optional<codec::Value>& v) {
  if (!v) return QStringLiteral("null");
  if (const bool* b = v->get<bool>()) return flag(*b);
  return QStringLiteral("null");
}

// No reply, a null and a value of another type all count as false.
bool asBool(const std::optional<codec::Value>& v) {
  const bool* b = v ? v->get<bool>() : nullptr;
  return b && *b;
}

// Outcome of one attempt. The failure matters only while reply is empty; _call does not look at it
// otherwise.
struct Delivery {
  std::optional<bridge::Bytes> reply;
  bridge::Failure failure = bridge::Failure::None;
};

// One attempt; the reply comes back from the event loop.
QCoro::Task<Delivery> sendOnce(const bridge::Bytes& message) {
  // Shared between this coroutine and the callback, so the slot exists for whichever of them
  // finishes last.
  auto pending = std::make_shared<Pending<Delivery>>();
  bridge::send(Win::kChannel, message, [pending](std::optional<bridge::Bytes> reply, bridge::Failure failure) {
    pending->set(Delivery{std::move(reply), failure});
  });
  co_return co_await wait(pending.get());
}

// The message is taken by value because the coroutine stays suspended while the quit question is
// open, longer than the handler's reference need last. The host is answered only once askQuit has
// ended, with the same success whether the user agreed or refused, and for other methods too.
QCoro::Task<void> answerHost(bridge::Bytes message, bridge::Respond respond) {
  auto call = codec::decodeMethodCall(message);
  if (call && call->method == "quitRequested") co_await Win::askQuit();
  respond(codec::encodeSuccess(nullptr));
}

QCoro::Task<void> setKioskOnHost(bool on) {
  Json arg = Json::object();
  arg["on"] = on;
  co_await Win::_call(QStringLiteral("setKiosk"), std::move(arg));
}

class HostCalls : public WindowHost {
 public:
  QCoro::Task<void> minimize() override { return Win::minimize(); }
  QCoro::Task<void> toggleMaximize() override { return Win::toggleMaximize(); }
  QCoro::Task<void> close() override { return Win::close(); }
  QCoro::Task<void> drag() override { return Win::drag(); }
  QCoro::Task<void> askQuit() override { return Win::askQuit(); }
  QCoro::Task<void> applyTray() override { return Win::applyTray(); }
  QCoro::Task<void> setKiosk(bool on) override { return setKioskOnHost(on); }
  QCoro::Task<bool> setAutostart(bool on) override {
    Json arg = Json::object();
    arg["on"] = on;
    return autostartReply(Win::_call(QStringLiteral("setAutostart"), std::move(arg)));
  }

 private:
  // Owns the call it awaits and is static, so the wait does not depend on the HostCalls object.
  static QCoro::Task<bool> autostartReply(QCoro::Task<std::optional<codec::Value>> call) {
    co_return asBool(co_await std::move(call));
  }
};

}  // namespace

// ---------- Win ----------

WinMode& Win::mode() {
  // The window parts of the screens reach the host through this layer.
  static HostCalls calls;
  // WinMode is given the address of a static object, which is made on the first call and lasts
  // until the program ends.
  WinMode::setHost(&calls);
  return WinMode::I();
}

void Win::init() {
  bridge::setHandler(kChannel, [](const bridge::Bytes& message, bridge::Respond respond) {
    answerHost(message, std::move(respond));
  });
  loadMode();
}

// The message is encoded once and reused for each attempt. Only a missing handler leads to another
// try: with 50 retries 100 ms apart, a host that never installs one gets 51 attempts over about
// five seconds. Any other failure, an error reply or an unreadable one ends the call at once. The
// reason goes to the log alone; the caller just sees none.
QCoro::Task<std::optional<codec::Value>> Win::_call(QString method, Json argument) {
  const bridge::Bytes message = codec::encodeMethodCall({method.toStdString(), toCodec(argument)});
  for (int attempt = 0;; ++attempt) {
    const Delivery d = co_await sendOnce(message);
    if (d.reply) {
      auto reply = codec::decodeReply(*d.reply);
      if (reply && reply->kind == codec::Reply::Kind::Success) co_return reply->value;
      // Stands unless the reply decodes to one of the two kinds tested below.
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
  // The log starts afresh instead of being trimmed: at 65536 bytes it still grows, one byte more
  // and the file is removed before this entry is written.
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

// Without a root there is nowhere to ask, so the quit goes ahead without a question. With one,
// refusing the dialog ends the flow before anything is synced or saved.
QCoro::Task<void> Win::askQuit() {
  App& app = App::I();
  const qint64 pending = Sync::pendingCount();
  QPointer<Layers> root = g_root;
  if (root) {
    if (mode().kiosk && app.isStaff()) {
      kit::toast(root, i18n::t(QStringLiteral("В режиме киоска выйти может владелец")));
      co_return;
    }
    // With 0 pending the plain text is shown; with 3, the number takes the place of {n}.
    const QString text = pending < 1
                             ? i18n::t(QStringLiteral("Касса закроется. Чтобы продавать, откройте её снова."))
                             : I18n::tr(QStringLiteral("Неотправленных записей: {n}. Отправим их сейчас; если нет "
                                                       "интернета — уйдут при следующем запуске."),
                                        Json{{"n", pending}});
    const QString title = i18n::t(QStringLiteral("Выйти из программы?"));
    const QString yes = i18n::in("quit", "Выйти");
    const bool ok = co_await kit::confirm(root, title, text, yes);
    if (!ok) co_return;
  }
  // Bounded to eight seconds, so that a slow connection cannot hold up the quit.
  if (pending > 0) co_await async::withTimeout(Sync::run(true), kQuitSyncWait);
  co_await async::sleep(kQuitPause);
  // The store saves its meta a little later than a change; that write must not be lost.
  std::shared_ptr<Store> store = App::I().store();
  // The store is fetched after the waits above, and the shared pointer keeps it alive until the
  // flush is done. Both flushes must come before the quit call, after which the process may end.
  if (store) co_await store->flush();
  Prefs::flush();
  co_await _call(QStringLiteral("quit"));
}

// Sends the close behaviour and the menu texts together, as they stand at this moment; a later
// change needs another call.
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

// ---------- the window mode ----------

QCoro::Task<void> Win::loadMode() {
  WinMode& m = mode();
  Win::log(QStringLiteral("start ") + QCoreApplication::applicationFilePath());
  // Must be set before applyTray, which reads it back through mode(). An absent preference means
  // tray on, kiosk off and, further down, autostart on.
  m.trayOnClose = Prefs::getBool(QStringLiteral("trayOnClose")).value_or(true);
  m.kiosk = Win::_isTestRun() ? false : Prefs::getBool(QStringLiteral("kiosk")).value_or(false);
  co_await Win::applyTray();
  if (m.kiosk) co_await setKioskOnHost(true);
  // A test run leaves the machine's autostart entry as it is and only reads it below.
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
  // Taken from what the host reports, not from the preference, so a refused change shows as it is.
  // A failed call counts as off.
  m.autostart = asBool(now);
  Win::log(QStringLiteral("autostart now=") + flag(m.autostart) + QStringLiteral(" tray=") + flag(m.trayOnClose) +
           QStringLiteral(" kiosk=") + flag(m.kiosk));
  // Comes last, when the three fields hold their final values.
  m.notify();
}
