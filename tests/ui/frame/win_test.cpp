/*
 * Tests the window channel between the program and its host: how a call is retried, answered and
 * logged, how the window modes are loaded and stored, and when quitting asks first. FakeHost
 * stands at the far end; once installed, it records each call it can decode and answers it from
 * its table or holds the answer back. Coroutines are started and then watched through a flag or an
 * optional, filled by mark() and into(), while runFor() or spinUntil() waits. Win::mode() outlives
 * a test, so SetUp() resets its flags.
 */
#include "core/base/prefs.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "engine/codec.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/layers.h"
#include "ui/frame/win.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

// The host's end of the window channel: records calls, answers null unless told otherwise.
// A method in `hold` is answered only by answerHeld(), as a host whose tray
// icon takes its time answers late, having already taken the call's effect.
struct FakeHost {
  std::vector<std::string> calls;
  // Filled together with calls, so args[i] belongs to calls[i] as long as neither is cleared
  // alone.
  std::vector<codec::Value> args;
  // Encoded replies by method name. A method without an entry is answered with success and null.
  std::map<std::string, codec::Bytes> replies;
  std::set<std::string> hold;
  // What is needed to answer later: the messenger and the response handle of each call that was
  // held back.
  std::vector<std::pair<TarvellMessengerRef, TarvellResponseHandleRef>> held;

  // A static function because the channel takes a plain callback; self is the pointer that
  // install() passed along.
  static void onMessage(TarvellMessengerRef m, const TarvellChannelMessage* msg, void* self) {
    auto* host = static_cast<FakeHost*>(self);
    auto call = codec::decodeMethodCall({msg->message, msg->messageSize});
    codec::Bytes reply = codec::encodeSuccess(nullptr);
    if (call) {
      // Recorded before the hold is looked at, so a test can see that a call has arrived while its
      // answer is still due.
      host->calls.push_back(call->method);
      host->args.push_back(call->argument);
      if (host->hold.count(call->method)) {
        host->held.emplace_back(m, msg->response);
        // Leaves without a response, so the caller goes on waiting until answerHeld() sends one.
        return;
      }
      if (auto it = host->replies.find(call->method); it != host->replies.end()) reply = it->second;
    }
    // A message that cannot be decoded is answered too, with null, but leaves no trace in calls.
    TarvellMessengerSendResponse(m, msg->response, reply.data(), reply.size());
  }
  void install(TarvellEngineRef engine) {
    // The channel gets a raw pointer to this host, so the host must stay where it is while
    // messages can arrive.
    TarvellMessengerSetCallback(TarvellEngineGetMessenger(engine), Win::kChannel, &FakeHost::onMessage, this);
  }
  void answerHeld() {
    const codec::Bytes reply = codec::encodeSuccess(nullptr);
    for (auto [m, response] : held) TarvellMessengerSendResponse(m, response, reply.data(), reply.size());
    held.clear();
    // Also ends the holding itself: later calls of these methods are answered at once.
    hold.clear();
  }
};

// Runs a task and puts its result in *out, which stays empty until the task is over. The caller's
// optional must outlive the task.
template <typename T>
QCoro::Task<void> into(QCoro::Task<T> task, std::optional<T>* out) {
  *out = co_await task;
}

// The same for a task without a result: the flag is set after the task ends. Taking the task by
// value keeps it alive inside this coroutine.
QCoro::Task<void> mark(QCoro::Task<void> task, bool* done) {
  co_await task;
  *done = true;
}

// Moves virtual time on in small steps until done, at most limit.
qint64 runFor(FakeTime& time, const std::function<bool()>& done, qint64 limitMs = 20000) {
  const qint64 start = async::nowMs();
  while (!done() && async::nowMs() - start < limitMs) time.advance(async::ms(10));
  // Virtual milliseconds passed. Running into the limit is not reported in any other way, so
  // callers check their condition themselves.
  return async::nowMs() - start;
}

class WinTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // One shared object for the whole program: a flag left over from an earlier test would change
    // how closing and quitting behave here.
    WinMode& m = Win::mode();
    m.trayOnClose = true;
    m.kiosk = false;
    m.autostart = false;
  }
  QStringList logLines() {
    QFile f(at(QStringLiteral("window.log")));
    // With no file nothing has been logged, which counts as an empty list and not as a failure.
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Keeps all after the first space: "STAMP start here" becomes "start here", so the checks do
    // not depend on the time.
    for (QString& l : lines) l = l.section(QLatin1Char(' '), 1);  // drop the time stamp
    return lines;
  }
  FakeHost host;
};

TEST_F(WinTest, a_call_waits_for_the_host_handler_and_logs_nothing) {
  FakeTime time;
  async::singleShot(async::ms(1200), nullptr, [this] { host.install(engine); });
  // Two levels with two meanings: the outer one is filled when the call is over, the inner one
  // when the host answered. A null answer from the host is still an answer.
  std::optional<std::optional<codec::Value>> reply;
  auto task = into(Win::_call(QStringLiteral("minimize")), &reply);
  const qint64 took = runFor(time, [&] { return reply.has_value(); });
  ASSERT_TRUE(reply.has_value());
  ASSERT_TRUE(reply->has_value());
  EXPECT_TRUE((*reply)->isNull());
  EXPECT_EQ(host.calls, std::vector<std::string>{"minimize"});
  // Tries every 100 ms: the 13th attempt is the first after the handler came.
  EXPECT_GE(took, 1200);
  EXPECT_LT(took, 1400);
  EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(WinTest, without_a_host_a_call_gives_up_after_51_attempts_and_logs_once) {
  FakeTime time;
  std::optional<std::optional<codec::Value>> reply;
  auto task = into(Win::_call(QStringLiteral("minimize")), &reply);
  const qint64 took = runFor(time, [&] { return reply.has_value(); });
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->has_value());
  // 51 attempts have 50 pauses of 100 ms between them, so the call gives up after 5000 ms and
  // before another pause would have passed.
  EXPECT_GE(took, 50 * 100);
  EXPECT_LT(took, 50 * 100 + 100);
  EXPECT_EQ(logLines(), QStringList{QStringLiteral("minimize failed: no handler for the channel on the host side")});
}

TEST_F(WinTest, a_method_the_host_does_not_know_is_logged_and_gives_none) {
  host.install(engine);
  // This host does have a handler, so there is nothing to wait for: the refusal ends the call on
  // its first attempt.
  host.replies["getAutostart"] = codec::encodeNotImplemented();
  const auto reply = runTask(Win::_call(QStringLiteral("getAutostart")));
  EXPECT_FALSE(reply.has_value());
  EXPECT_EQ(logLines(), QStringList{QStringLiteral("getAutostart failed: not implemented")});
}

TEST_F(WinTest, an_oversized_log_is_started_again) {
  QFile f(at(QStringLiteral("window.log")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(70000, 'x'));
  f.close();
  Win::log(QStringLiteral("start here"));
  EXPECT_EQ(logLines(), QStringList{QStringLiteral("start here")});
}

TEST_F(WinTest, a_test_run_keeps_kiosk_off_and_leaves_the_autostart_entry_alone) {
  // Both stored values differ from what SetUp() left in the mode, so the checks show which of them
  // loadMode() took over: the tray flag, but not kiosk.
  Prefs::set(QStringLiteral("kiosk"), true);
  Prefs::set(QStringLiteral("trayOnClose"), false);
  host.install(engine);
  host.replies["getAutostart"] = codec::encodeSuccess(true);
  runTask(Win::loadMode());
  // The whole list is compared, so a call that switched kiosk on or wrote the autostart entry
  // would fail here.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"setTray", "getAutostart"}));
  const codec::Value& tray = host.args[0];
  ASSERT_NE(tray.find("onClose"), nullptr);
  EXPECT_EQ(*tray.find("onClose"), codec::Value(false));
  EXPECT_EQ(*tray.find("open"), codec::Value("Открыть кассу"));
  EXPECT_FALSE(Win::mode().kiosk);
  // Comes from the host's reply above, since SetUp() had set it to false and no preference was
  // stored.
  EXPECT_TRUE(Win::mode().autostart);
  const QStringList lines = logLines();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("start ")));
  // Only the beginning is compared, because the debug value depends on how the tests were built.
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("autostart skipped (test=true debug=")));
  EXPECT_EQ(lines[2], QStringLiteral("autostart now=true tray=false kiosk=false"));
}

struct AutostartCase {
  const char* name;
  std::optional<bool> reply;  // none: the host does not answer the method
  bool result;
};

class WinAutostart : public WinTest, public ::testing::WithParamInterface<AutostartCase> {};

TEST_P(WinAutostart, keeps_the_wish_only_when_the_host_confirmed_it) {
  host.install(engine);
  const AutostartCase& c = GetParam();
  host.replies["setAutostart"] = c.reply ? codec::encodeSuccess(*c.reply) : codec::encodeNotImplemented();
  bool notified = false;
  // The listener has to hear of the outcome in all three cases, so that a switch on screen can
  // return to its true state after a refusal.
  QObject::connect(&Win::mode(), &WinMode::notified, [&notified] { notified = true; });
  EXPECT_EQ(runTask(Win::mode().setAutostart(false)), c.result);
  EXPECT_TRUE(notified);
  // An unconfirmed wish leaves no stored value at all, neither the new one nor its opposite.
  EXPECT_EQ(Prefs::getBool(QStringLiteral("autostart")), c.result ? std::optional<bool>(false) : std::nullopt);
  // The mode object outlives this test, while the lambda writes to a local variable. Left
  // connected, the next notification would write to a variable that is gone.
  QObject::disconnect(&Win::mode(), &WinMode::notified, nullptr, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Win, WinAutostart,
                         ::testing::Values(AutostartCase{"confirmed", true, true},
                                           AutostartCase{"refused", false, false},
                                           AutostartCase{"unanswered", std::nullopt, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(WinTest, quit_from_the_tray_before_any_screen_quits_without_asking) {
  FakeTime time;
  host.install(engine);
  Win::init();
  // init() makes calls of its own. They are let through and cleared first, so that the list at the
  // end holds only what the quit request caused.
  runFor(time, [&] { return !host.calls.empty() && host.calls.back() == "getAutostart"; });
  host.calls.clear();
  bool answered = false;
  const codec::Bytes msg = codec::encodeMethodCall({"quitRequested", nullptr});
  // Here the test speaks as the host and sends to the program. The lambda has no captures, as a
  // plain callback requires, so the flag travels through the last argument.
  ASSERT_TRUE(TarvellMessengerSend(
      TarvellEngineGetMessenger(engine), Win::kChannel, msg.data(), msg.size(),
      [](const uint8_t* r, size_t n, void* done) {
        // The flag is set only for a success reply with a null value, so an error or a missing
        // handler leaves it false.
        auto reply = codec::decodeReply({r, n});
        *static_cast<bool*>(done) = reply && reply->kind == codec::Reply::Kind::Success && reply->value.isNull();
      },
      &answered));
  runFor(time, [&] { return answered; });
  EXPECT_TRUE(answered);
  EXPECT_EQ(host.calls, std::vector<std::string>{"quit"});
}

QWidget* findNamed(QWidget* root, const char* name) { return root->findChild<QWidget*>(QString::fromLatin1(name)); }

void click(QWidget* w) { tap(w); }

TEST_F(WinTest, a_declined_quit_sends_nothing_and_a_confirmed_one_quits) {
  FakeTime time;
  host.install(engine);
  Layers* layers = show(new QWidget);
  // Tells Win where to put the question; without this the buttons looked up below would have no
  // layer to be in.
  Win::setNavKey(layers);
  // Declining comes first. The single "quit" found at the end must then come from the second
  // round, and the first sent nothing.
  for (bool confirm : {false, true}) {
    bool done = false;
    auto task = mark(Win::askQuit(), &done);
    drainEvents();
    QWidget* layer = findNamed(layers, "confirm");
    ASSERT_NE(layer, nullptr);
    click(findNamed(layer, confirm ? "confirmYes" : "confirmCancel"));
    runFor(time, [&] { return done; });
    EXPECT_TRUE(done);
  }
  EXPECT_EQ(host.calls, std::vector<std::string>{"quit"});
}

TEST_F(WinTest, staff_in_kiosk_mode_cannot_quit) {
  host.install(engine);
  configure(Json{{"role", "staff"}});
  Layers* layers = show(new QWidget);
  Win::setNavKey(layers);
  Win::mode().kiosk = true;
  // Can be run to its end without a tap, because no question is opened: a toast tells the user
  // instead, and the host hears nothing.
  runTask(Win::askQuit());
  EXPECT_EQ(findNamed(layers, "confirm"), nullptr);
  EXPECT_EQ(layers->findChildren<QWidget*>(QStringLiteral("toast")).size(), 1);
  EXPECT_TRUE(host.calls.empty());
}

}  // namespace

namespace {

TEST_F(WinTest, quitting_saves_what_the_store_keeps_for_later_first) {
  FakeTime time;
  host.install(engine);
  configure(Json{{"role", "owner"}, {"shop", {{"id", 7}}}});
  std::shared_ptr<Store> store = App::I().store();
  ASSERT_NE(store, nullptr);
  store->setRev(42);
  store->touch();  // saved a little later, unless the quit saves it first
  bool done = false;
  // No layers are given to Win in this test, so the quit runs to its end without a tap on any
  // question.
  auto task = mark(Win::askQuit(), &done);
  runFor(time, [&] { return done; });
  ASSERT_EQ(host.calls, std::vector<std::string>{"quit"});
  // The file is opened anew, so the 42 has to come from the disk and not from the memory of the
  // first store.
  StoreOpen again = runTask(Store::open(App::_dataDir(), 7));
  ASSERT_TRUE(again);
  EXPECT_EQ(again.store->rev(), 42);
}

}  // namespace

namespace {

// How the close-to-tray flag changes while the window buttons are shown.
struct CloseCase {
  // Gives the test its name in the output, here and through PrintTo().
  const char* name;
  bool before;                     // the flag the buttons were built under
  QCoro::Task<void> (*change)();   // started, not awaited: the host holds its answer
  std::vector<std::string> calls;  // what the host has got once close is tapped
  bool asks;                       // whether the tap asks the quit question
};

// GoogleTest finds this function by its name and prints the case with it; otherwise it would show
// the raw bytes of the struct.
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseWhileTheHostAnswers : public WinTest, public ::testing::WithParamInterface<CloseCase> {};

// The host closes under a new rule from the moment it takes "setTray"; a
// "close" it gets under "quit on close" ends the program without the question.
TEST_P(CloseWhileTheHostAnswers, follows_the_new_switch) {
  const CloseCase& c = GetParam();
  host.install(engine);
  // Keeps the change half done: the host has taken the new rule, but the program has not heard
  // back.
  host.hold = {"setTray"};
  WinMode& m = Win::mode();
  // Set on the object directly, which tells the host nothing, so the first recorded call is the
  // one made by the change.
  m.trayOnClose = c.before;
  auto* buttons = new WindowButtons;
  Layers* layers = show(buttons);
  Win::setNavKey(layers);
  bool changed = false;
  auto task = mark(c.change(), &changed);
  // The tap must fall between the host taking the call and its answer, so the test goes on only
  // when one call is held.
  ASSERT_TRUE(spinUntil([&] { return host.held.size() == 1; }));

  tap(findNamed(buttons, "winClose"));
  // Waits for either outcome, a further call or the question. The result is not checked here,
  // since the lines below compare what came with the case.
  spinUntil([&] { return host.calls.size() > 1 || findNamed(layers, "confirm"); });
  drainEvents();
  EXPECT_EQ(host.calls, c.calls);
  QWidget* question = findNamed(layers, "confirm");
  EXPECT_EQ(question != nullptr, c.asks);
  if (question) {
    // Cancelled so that this path ends without "quit"; the count at the end would otherwise tell
    // nothing about the tap itself.
    tap(findNamed(question, "confirmCancel"));
    drainEvents();
  }
  host.answerHeld();
  // The change must still finish after a late answer, even though the window was asked to close in
  // between.
  EXPECT_TRUE(spinUntil([&] { return changed; }));
  EXPECT_EQ(host.calls.front(), "setTray");
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "quit"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Win, CloseWhileTheHostAnswers,
    ::testing::Values(
        CloseCase{"switched_off_asks_before_quitting", true, [] { return Win::mode().setTrayOnClose(false); },
                  {"setTray"}, true},
        CloseCase{"switched_on_hides_to_the_tray", false, [] { return Win::mode().setTrayOnClose(true); },
                  {"setTray", "close"}, false},
        CloseCase{"stored_off_at_start_asks_before_quitting", true,
                  [] {
                    // Changes the stored value only. The mode still says true until loadMode()
                    // reads it, which is the state at program start.
                    Prefs::set(QStringLiteral("trayOnClose"), false);
                    return Win::loadMode();
                  },
                  {"setTray"}, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
