/*
 * Checks the PIN lock on the settings: comparing a PIN with a stored hash, counting misses,
 * waiting after too many, asking the server when there is no usable hash, and locking sections.
 * The hash, its stamp and the set flag are preferences whose keys end in the shop id, while
 * misses, waits and opened sections are held by the lock singleton. A check therefore goes from
 * the wait, to the local hash, to the server, and a right PIN opens the section it was asked for.
 */
#include "core/session/settings_lock.h"

#include "core/session/api.h"
#include "core/base/prefs.h"
#include "core/session/session.h"
#include "tests/support/fake_time.h"
#include "tests/support/home_test.h"
#include "tests/support/run_task.h"
#include "tests/support/script_server.h"

#include <gtest/gtest.h>

namespace {

// Four fields parted by dollar signs: a tag, the number of iterations, the salt and the digest in
// hex. It belongs to the PIN 1234.
const char* kHash1234 = "p2$1000$salt$fef292d231f6e6f5e787b22db128b0e50d2e75d0c3d7f2989e77f7202646717b";

struct MatchCase {
  const char* name;
  const char* pin;
  const char* hash;
  bool match;
};

class LockMatches : public ::testing::TestWithParam<MatchCase> {};

TEST_P(LockMatches, verifies_only_the_one_hash_form) {
  EXPECT_EQ(SettingsLock::matches(QString::fromUtf8(GetParam().pin), QString::fromUtf8(GetParam().hash)), GetParam().match);
}

// The PIN and the salt count as UTF-8, so they need not be ASCII, and the digest may be in either
// letter case. A wrong tag, a missing field or an iteration count that is zero or not a number
// gives a plain false.
INSTANTIATE_TEST_SUITE_P(
    SettingsLock, LockMatches,
    ::testing::Values(
        MatchCase{"right_pin", "1234", kHash1234, true}, MatchCase{"wrong_pin", "1235", kHash1234, false},
        MatchCase{"upper_case_hex", "1234", "p2$1000$salt$FEF292D231F6E6F5E787B22DB128B0E50D2E75D0C3D7F2989E77F7202646717B", true},
        MatchCase{"utf8_pin_and_salt", "٤٤", "p2$3$соль$369dc29d685913c75bef2ff202b8e0c9835989c715aeb95b7b73d98bc81aaba5", true},
        MatchCase{"zero_iterations", "1234", "p2$0$salt$fef292d231f6e6f5e787b22db128b0e50d2e75d0c3d7f2989e77f7202646717b", false},
        MatchCase{"text_iterations", "1234", "p2$many$salt$fef292d231f6e6f5e787b22db128b0e50d2e75d0c3d7f2989e77f7202646717b", false},
        MatchCase{"too_many_iterations", "1234", "p2$1000001$salt$00", false},
        MatchCase{"three_fields", "1234", "p2$1000$fef292d231f6e6f5e787b22db128b0e50d2e75d0c3d7f2989e77f7202646717b", false},
        MatchCase{"other_tag", "1234", "p3$1000$salt$fef292d231f6e6f5e787b22db128b0e50d2e75d0c3d7f2989e77f7202646717b", false},
        MatchCase{"empty", "1234", "", false}),
    [](const auto& info) { return info.param.name; });

// There is no sign-in here, so the shop id is 0 and keys end in ":0" until a test applies a
// configuration. Both singletons are reset before and after each test, because misses and opened
// sections would otherwise pass to the next one.
class LockTest : public HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    loadPrefs();
    Api::setBase(QString::fromStdString(server.base()));
    Api::setToken(QStringLiteral("t"));
    App::I().resetForTests();
    SettingsLock::I().resetForTests();
  }
  void TearDown() override {
    SettingsLock::I().resetForTests();
    App::I().resetForTests();
    HomeTest::TearDown();
  }
  void answer(int status, const std::string& body) {
    ScriptServer::Answer a;
    a.status = status;
    a.body = body;
    server.answer(a);
  }
  SettingsLock& lock() { return SettingsLock::I(); }
  ScriptServer server;
};

TEST_F(LockTest, five_misses_wait_thirty_seconds_and_refuse_even_the_right_pin) {
  // Puts the wait on virtual time, so thirty seconds pass at once.
  FakeTime time;
  Prefs::set("settingsPin:0", kHash1234);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(runTask(lock().check("0000", "settings")));
  EXPECT_EQ(lock().failCount(), 4);
  EXPECT_FALSE(runTask(lock().check("0000", "settings")));
  // The fifth miss starts the wait and sets the count back to 0, so after the wait there are five
  // new tries.
  EXPECT_EQ(lock().failCount(), 0);
  time.advance(async::ms(1));  // "right after": a moment of the wait has passed
  // The seconds left are rounded up: 29999 ms still show as 30.
  EXPECT_EQ(lock().waitSeconds(), 30);
  EXPECT_FALSE(runTask(lock().check("1234", "settings")));
  EXPECT_EQ(lock().failCount(), 0);  // refused attempts do not count
  // With the 1 ms above this makes 30000 ms, just the end of the wait.
  time.advance(async::ms(29999));
  EXPECT_TRUE(runTask(lock().check("1234", "settings")));
  EXPECT_FALSE(lock().locked("settings"));
}

TEST_F(LockTest, right_pin_after_four_misses_resets_the_count) {
  Prefs::set("settingsPin:0", kHash1234);
  for (int i = 0; i < 4; ++i) runTask(lock().check("9", "settings"));
  // The unlock is noted for the section named in the check, here clients, although the misses came
  // from settings: the count is shared.
  EXPECT_TRUE(runTask(lock().check("1234", "clients")));
  EXPECT_EQ(lock().failCount(), 0);
  EXPECT_TRUE(lock().unlockedSections().contains("clients"));
  EXPECT_TRUE(server.seen().empty());  // checked without the network
}

struct RateCase {
  const char* name;
  const char* body;
  qint64 wait;
};

class LockRate : public LockTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(LockRate, server_rate_limit_sets_the_named_wait_or_fifteen_minutes) {
  FakeTime time;
  // No hash is stored in this test, so the check has to go to the server and meets its limit.
  answer(429, GetParam().body);
  EXPECT_FALSE(runTask(lock().check("1234", "settings")));
  EXPECT_EQ(lock().lastError(), QStringLiteral("rate"));
  time.advance(async::ms(1));
  // A missing wait or a wait of 0 gives 900 seconds. After 1 ms the rest is rounded up, so 899.999
  // s reads as 900 and 44.999 s as 45.
  EXPECT_EQ(lock().waitSeconds(), GetParam().wait);
  EXPECT_EQ(lock().failCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(SettingsLock, LockRate,
                         ::testing::Values(RateCase{"no_wait", "{}", 900}, RateCase{"zero_wait", R"({"wait":0})", 900},
                                           RateCase{"named_wait", R"({"wait":45})", 45}),
                         [](const auto& info) { return info.param.name; });

TEST_F(LockTest, without_a_usable_hash_the_server_decides) {
  // This text lacks the four fields of a hash, so it can't judge a PIN and must not count as a
  // mismatch.
  Prefs::set("settingsPin:0", "garbage-hash");
  answer(200, R"({"match":true})");
  EXPECT_TRUE(runTask(lock().check("1234", "settings")));
  ASSERT_EQ(server.seen().size(), 1u);
  EXPECT_EQ(server.seen()[0].body, R"({"pin":"1234"})");
}

TEST_F(LockTest, no_answer_is_offline_and_not_a_miss) {
  // Nothing is expected to listen on port 1, so the connection fails at once and no real server is
  // asked.
  Api::setBase(QStringLiteral("http://127.0.0.1:1/sapi"));
  EXPECT_FALSE(runTask(lock().check("1234", "settings")));
  EXPECT_EQ(lock().lastError(), QStringLiteral("offline"));
  EXPECT_EQ(lock().failCount(), 0);
}

struct RefreshCase {
  const char* name;
  const char* reply;
  bool keepsHash;
  bool isSet;
};

class LockRefresh : public LockTest, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(LockRefresh, keeps_or_drops_the_hash_by_set_flag_and_stamp) {
  answer(200, GetParam().reply);
  Prefs::set("settingsPin:3", kHash1234);
  Prefs::set("settingsPinAt:3", "a1");
  Prefs::set("settingsPinSet:3", true);
  // Makes shop 3 the current one, so that refresh() works on the three keys saved above.
  runTask(App::I()._applyBootstrap(Json::parse(R"({"shop":{"id":3}})")));
  runTask(lock().refresh());
  EXPECT_EQ(Prefs::getText("settingsPin:3").has_value(), GetParam().keepsHash);
  EXPECT_EQ(lock().isSet(), GetParam().isSet);
}

// A stamp other than the saved a1 means the hash is out of date: it is dropped, but the PIN still
// counts as set, so the lock stays on. A reply that brings a new hash counts as set even without
// the flag.
INSTANTIATE_TEST_SUITE_P(SettingsLock, LockRefresh,
                         ::testing::Values(RefreshCase{"same_stamp_keeps", R"({"set":true,"at":"a1"})", true, true},
                                           RefreshCase{"other_stamp_drops", R"({"set":true,"at":"a2"})", false, true},
                                           RefreshCase{"unset_drops", R"({"set":false})", false, false},
                                           RefreshCase{"new_hash", R"({"pin":"p2$1$s$00","at":"a3"})", true, true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(LockTest, refresh_404_means_not_ready) {
  runTask(App::I()._applyBootstrap(Json::parse(R"({"shop":{"id":3}})")));
  answer(404, "");
  runTask(lock().refresh());
  EXPECT_TRUE(lock().notReady());
}

TEST_F(LockTest, removing_the_pin_sends_empty_text_and_clears_the_state) {
  Prefs::set("settingsPin:0", kHash1234);
  answer(200, R"({"ok":true})");
  // save() returns an error if there is one, so an empty result means success.
  EXPECT_FALSE(runTask(lock().save(std::nullopt)));
  EXPECT_EQ(server.seen()[0].body, R"({"pin":""})");
  EXPECT_FALSE(lock().isSet());
  EXPECT_FALSE(lock().locked("settings"));
}

TEST_F(LockTest, sections_lock_only_when_set_and_guarded) {
  EXPECT_FALSE(lock().locked("settings"));
  // The set flag alone is enough to lock; no hash has to be known on this till.
  Prefs::set("settingsPinSet:0", true);
  EXPECT_TRUE(lock().locked("settings"));
  EXPECT_FALSE(lock().locked("clients"));
  lock().setGuard("clients", true);
  EXPECT_TRUE(lock().locked("clients"));
  // Without an argument this opens the settings section, even though the PIN is still set.
  lock().unlocked();
  EXPECT_FALSE(lock().locked("settings"));
  lock().setShown("reports", false);
  EXPECT_FALSE(lock().shown("reports"));
  lock().setShown("reports", true);
  EXPECT_TRUE(lock().shown("reports"));
}

}  // namespace
