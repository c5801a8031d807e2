/*
 * Drives the Linux host window, its autostart entry and the hand-over between two starts, first
 * inside the test process and then with the whole till as a child process. The in-process tests
 * put method calls straight into handleWindowCall through call() and unpack the answers with
 * success(). Tests that write an autostart entry share a fixture that moves the config folder to a
 * temporary one. Tests that close a shown window run the Qt event loop before they look at the
 * result. The child-process tests judge the till from outside, by its window.log, its process
 * state and its exit.
 */
#include "host/linux/autostart.h"
#include "host/linux/host_window.h"
#include "host/linux/single_instance.h"
#include "tests/support/cases.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Returns the reply still encoded, because an empty reply has a meaning of its own here: the
// method is not implemented. Without an argument the call carries a null value.
codec::Bytes call(HostWindow& w, const char* method, codec::Value arg = nullptr) {
  return w.handleWindowCall({method, std::move(arg)});
}

// Gives nullopt for bytes that do not decode and for a reply of any other kind than success, so
// comparing the result with a Value checks the kind and the content in one step.
std::optional<codec::Value> success(const codec::Bytes& reply) {
  auto r = codec::decodeReply(reply);
  if (!r || r->kind != codec::Reply::Kind::Success) return std::nullopt;
  return r->value;
}

TEST(HostWindowCalls, unknown_names_and_other_letter_case_are_not_implemented) {
  HostWindow w(QStringLiteral("/opt/tarvell/tarvell-pos"));
  EXPECT_TRUE(call(w, "Minimize").empty());
  EXPECT_TRUE(call(w, "resize").empty());
  // This expects an optional that holds a null value, a success without a result; nullopt would
  // not compare equal to it.
  EXPECT_EQ(success(call(w, "minimize")), codec::Value(nullptr));
}

TEST(HostWindowSize, refuses_to_go_smaller_than_the_screens_are_laid_out_for) {
  HostWindow w(QStringLiteral("/opt/tarvell/tarvell-pos"));
  // Both sides are asked for below the minimum here, and both have to come back raised to it. The
  // second resize is above the minimum in both directions and has to be taken as it is.
  w.resize(800, 560);
  EXPECT_EQ(w.size(), QSize(HostWindow::kMinWidth, HostWindow::kMinHeight));
  w.resize(HostWindow::kMinWidth + 100, HostWindow::kMinHeight + 40);
  EXPECT_EQ(w.size(), QSize(HostWindow::kMinWidth + 100, HostWindow::kMinHeight + 40));
}

TEST(HostWindowCalls, set_tray_keeps_what_a_call_leaves_out_or_empty) {
  HostWindow w(QStringLiteral("/opt/tarvell/tarvell-pos"));
  call(w, "setTray", codec::Map{{"onClose", false}, {"tip", "Касса"}, {"hint", "Работает дальше"}});
  // The second call must change only the open label: an empty hint and a tip that is a number both
  // leave the earlier text, and the missing onClose stays false. The quit label is never sent, so
  // it still has its built-in text.
  call(w, "setTray", codec::Map{{"hint", ""}, {"open", "Открыть"}, {"tip", 5}});
  EXPECT_FALSE(w.trayOnClose());
  EXPECT_EQ(w.trayTip(), QStringLiteral("Касса"));
  EXPECT_EQ(w.trayHint(), QStringLiteral("Работает дальше"));
  EXPECT_EQ(w.openLabel(), QStringLiteral("Открыть"));
  EXPECT_EQ(w.quitLabel(), QStringLiteral("Quit"));
}

// The name becomes the suffix of the test's name, so it may hold only letters, digits and
// underscores.
struct KioskCase {
  const char* name;
  codec::Value arg;
  bool kiosk;
};

class HostKiosk : public ::testing::TestWithParam<KioskCase> {};

TEST_P(HostKiosk, only_a_true_on_turns_kiosk_on) {
  HostWindow w(QStringLiteral("/opt/tarvell/tarvell-pos"));
  // Kiosk is switched on first, so a false result shows that the second call switched it off and
  // not merely that it was never on.
  call(w, "setKiosk", codec::Map{{"on", true}});
  call(w, "setKiosk", GetParam().arg);
  EXPECT_EQ(w.kiosk(), GetParam().kiosk);
}

INSTANTIATE_TEST_SUITE_P(HostWindowCalls, HostKiosk,
                         ::testing::Values(KioskCase{"on", codec::Map{{"on", true}}, true},
                                           KioskCase{"off", codec::Map{{"on", false}}, false},
                                           KioskCase{"no_argument", nullptr, false},
                                           KioskCase{"number", codec::Map{{"on", 1}}, false},
                                           KioskCase{"list_argument", codec::List{true}, false}),
                         [](const auto& info) { return info.param.name; });

TEST(HostWindowCalls, in_kiosk_mode_close_is_ignored_and_quit_is_not) {
  HostWindow w(QStringLiteral("/opt/tarvell/tarvell-pos"));
  call(w, "setKiosk", codec::Map{{"on", true}});
  w.show();
  call(w, "close");
  // The close call has its chance to act only once pending events have run; checking earlier could
  // pass although the window is about to go.
  QCoreApplication::processEvents();
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(w.quitting());
  call(w, "quit");
  QCoreApplication::processEvents();
  EXPECT_TRUE(w.quitting());
  EXPECT_FALSE(w.isVisible());
}

// Points XDG_CONFIG_HOME at a new temporary folder for each test, so that the tests start without
// an entry and leave the one of the user who runs them alone. The folder is deleted together with
// the fixture object.
class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value has to be read before it is replaced, since TearDown puts it back for the
    // tests that follow in this process.
    saved_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
  }
  void TearDown() override { qputenv("XDG_CONFIG_HOME", saved_); }
  QTemporaryDir dir_;
  QByteArray saved_;
};

TEST_F(AutostartTest, the_entry_is_written_read_and_removed_through_the_channel) {
  // The blank in the folder name makes the quoting matter: unquoted, the entry would name the
  // program "/opt/my" with the rest as arguments.
  HostWindow w(QStringLiteral("/opt/my tills/tarvell-pos"));
  EXPECT_EQ(success(call(w, "getAutostart")), codec::Value(false));
  EXPECT_EQ(success(call(w, "setAutostart", codec::Map{{"on", true}})), codec::Value(true));
  EXPECT_EQ(success(call(w, "getAutostart")), codec::Value(true));
  QFile f(autostart::entryPath());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The line breaks at both ends make this match a whole line, so extra text before Exec or after
  // the argument fails the test.
  EXPECT_TRUE(f.readAll().contains("\nExec=\"/opt/my tills/tarvell-pos\" --autostart\n"));
  f.close();
  // A missing argument means off. The true in the answer says that the request was carried out,
  // not that autostart is now on, which is why the file is checked as well.
  EXPECT_EQ(success(call(w, "setAutostart")), codec::Value(true));
  EXPECT_FALSE(QFile::exists(autostart::entryPath()));
  // Removing an entry that is not there counts as done.
  EXPECT_EQ(success(call(w, "setAutostart", codec::Map{{"on", false}})), codec::Value(true));
}

// Both path and exec are read as UTF-8; exec is the expected value of the Exec key without the
// "Exec=" in front.
struct ExecCase {
  const char* name;
  const char* path;
  const char* exec;
};

class AutostartExec : public ::testing::TestWithParam<ExecCase> {};

TEST_P(AutostartExec, quotes_the_program_so_it_starts_only_this_program) {
  EXPECT_EQ(autostart::execLine(QString::fromUtf8(GetParam().path)), QString::fromUtf8(GetParam().exec));
}

// Desktop entries are unescaped twice, first as a string value and then as a quoted argument, so
// one escaping backslash is written as two. A quote in the path therefore becomes two backslashes
// and a quote, and a single backslash becomes four. A percent sign starts a field code in Exec and
// is doubled instead: "/100%/p" gives "/100%%/p".
INSTANTIATE_TEST_SUITE_P(
    Autostart, AutostartExec,
    ::testing::Values(ExecCase{"plain", "/usr/bin/tarvell-pos", R"("/usr/bin/tarvell-pos" --autostart)"},
                      ExecCase{"blank", "/a b/tarvell-pos", R"("/a b/tarvell-pos" --autostart)"},
                      ExecCase{"quote_dollar_backtick", "/a\"$(x)`y`/p", R"("/a\\"\\$(x)\\`y\\`/p" --autostart)"},
                      ExecCase{"backslash", "/a\\b/p", R"("/a\\\\b/p" --autostart)"},
                      ExecCase{"percent", "/100%/p", R"("/100%%/p" --autostart)"}),
    [](const auto& info) { return info.param.name; });

// A line break in the path would end the Exec line and let the rest, here "Exec=evil", stand as a
// key of its own. write() has to report failure and leave no file behind.
TEST_F(AutostartTest, a_path_with_a_line_break_is_refused) {
  EXPECT_FALSE(autostart::write(true, QStringLiteral("/a\nExec=evil")));
  EXPECT_FALSE(QFile::exists(autostart::entryPath()));
}

}  // namespace

namespace {

TEST(HostWindowCalls, close_without_a_tray_starts_the_quit_flow) {
  // With a tray present the same close would go to the tray, so the outcome checked here can be
  // seen only on a desktop without one.
  if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this desktop has a tray";
  HostWindow w(QStringLiteral("/opt/tarvell/tarvell-pos"));
  ASSERT_TRUE(w.trayOnClose());
  w.show();
  // Neither hidden nor minimised (it could never be closed then): with no
  // application on the channel to ask first, the window quits.
  call(w, "close");
  // Several rounds are run so that events posted while an earlier round was being handled are
  // dealt with too.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(w.isMinimized());
  EXPECT_TRUE(w.quitting());
  EXPECT_FALSE(w.isVisible());
}

// Takes the way through the widget's own close event instead of the channel call and has to end in
// the same state as the test above.
TEST(HostWindowCalls, the_systems_close_request_without_a_tray_starts_the_quit_flow) {
  if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this desktop has a tray";
  HostWindow w(QStringLiteral("/opt/tarvell/tarvell-pos"));
  w.show();
  w.close();  // as the window manager's close button asks
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(w.quitting());
  EXPECT_FALSE(w.isVisible());
}

TEST(SingleInstance, a_second_start_hands_over_to_the_first) {
  // The process id keeps the name apart from that of a till in use and of another test run on the
  // same machine.
  const QString name = QStringLiteral("TarvellPosTest-%1").arg(QCoreApplication::applicationPid());
  // Nobody listens on the name yet, so there is nothing to hand over to and the caller would go on
  // as the first instance.
  EXPECT_FALSE(single_instance::handOver(name));
  int shows = 0;
  auto server = single_instance::listen(name, [&shows] { ++shows; });
  ASSERT_NE(server, nullptr);
  EXPECT_TRUE(single_instance::handOver(name));
  // The callback depends on the event loop running in this process. The loop stops at the first
  // call and gives up after 50 rounds of up to 20 ms each, about one second.
  for (int i = 0; i < 50 && shows == 0; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(shows, 1);
}

}  // namespace

namespace {

// Starts the whole till in its own home and waits until its window layer
// has logged the host's answer about autostart; text is that log.
void startTill(const QTemporaryDir& home, QProcess& till, QByteArray& text) {
  // The child gets a copy of this process's environment with its home and config folders moved
  // into the temporary folder. It draws offscreen, so no display is needed, and a token file named
  // in the outer environment is not passed on.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TARVELL_POS_HOME"), home.path());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
  env.remove(QStringLiteral("TARVELL_POS_TOKEN_FILE"));
  till.setProcessEnvironment(env);
  till.start(QStringLiteral(TARVELL_TEST_TILL), {});
  ASSERT_TRUE(till.waitForStarted());
  const QString log = home.path() + QStringLiteral("/window.log");
  // Waits at most 200 times 100 ms, about 20 seconds, and reads the log from its start each time.
  // If the till ends early, waitForFinished returns at once and the rounds run out quickly.
  // Running out is not reported here, so callers have to check text or the process state
  // themselves.
  for (int i = 0; i < 200 && !text.contains("autostart now="); ++i) {
    till.waitForFinished(100);
    QFile f(log);
    if (f.open(QIODevice::ReadOnly)) text = f.readAll();
  }
}

// The whole till: host, engine and application library, offscreen. The
// window layer's start-up speaks to the host over the channel and logs what
// the host answered.
TEST(Till, starts_and_the_application_reaches_the_host_over_the_window_channel) {
  // The folder is declared before the process so that it is destroyed after it: the QProcess
  // destructor ends a till that still runs, and only then is its home deleted.
  QTemporaryDir home;
  QProcess till;
  QByteArray text;
  ASSERT_NO_FATAL_FAILURE(startTill(home, till, text));
  // The state has to be taken before kill(), after which the till is no longer running in any
  // case.
  const bool running = till.state() == QProcess::Running;
  till.kill();
  till.waitForFinished();
  EXPECT_TRUE(running) << till.readAllStandardError().toStdString();
  EXPECT_TRUE(text.contains("autostart skipped (test=true")) << text.toStdString();
  EXPECT_TRUE(text.contains("autostart now=false tray=true kiosk=false")) << text.toStdString();
  EXPECT_FALSE(text.contains("failed")) << text.toStdString();
}

// A shutdown's SIGTERM and a terminal's Ctrl+C end the till through its
// quit, not by dying: the event loop ends and the program exits normally.
class TillSignal : public ::testing::TestWithParam<int> {};

TEST_P(TillSignal, ends_the_till_through_its_quit) {
  QTemporaryDir home;
  QProcess till;
  QByteArray text;
  ASSERT_NO_FATAL_FAILURE(startTill(home, till, text));
  // The signal may be sent only to a running till. After its end processId() is 0, and kill() with
  // 0 would signal the test's own process group.
  ASSERT_EQ(till.state(), QProcess::Running) << till.readAllStandardError().toStdString();
  ::kill(pid_t(till.processId()), GetParam());
  // A till that ignores the signal is killed after ten seconds, so the test fails instead of
  // hanging. Death by a signal would show as CrashExit, which the check for NormalExit tells apart
  // from a proper quit.
  const bool ended = till.waitForFinished(10000);
  if (!ended) till.kill();
  EXPECT_TRUE(ended);
  EXPECT_EQ(till.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(till.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Till, TillSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "sigterm" : "sigint"; });

}  // namespace
