/*
 * Takes the session through sign-in, repeated bootstrap, start-up, shop switching and sign-out
 * against scripted replies. The same state lives in several places, namely the singleton, the
 * API's token, the preferences, the secure store and the open shop store, and the tests check that
 * these change together or stay together when a request fails. Replies must be scripted before the
 * call that asks for them. Since a sync can go on in the background after a call returns, tests
 * wait for it to go idle before they count requests. The last tests feed intro phrases in
 * directly, without a server.
 */
#include "tests/core/session/session_fixture.h"

#include "core/base/shop_clock.h"

#include <QFile>

namespace {

TEST_F(SessionTest, sign_in_keeps_only_configuration_keys_stores_the_token_and_opens_the_shop) {
  signIn(R"({"role":"owner","shop":{"id":7,"timezone":"Asia/Dushanbe"},"secret":"x","intro":{"lang":"ru","list":[]}})");
  EXPECT_EQ(dumpJson(App::I().cfg()), R"({"role":"owner","shop":{"id":7,"timezone":"Asia/Dushanbe"}})");
  EXPECT_EQ(secure_store::read(App::kTokenKey), QStringLiteral("tok"));
  EXPECT_EQ(store().shopId(), 7);
  EXPECT_EQ(ShopClock::zoneName(), QStringLiteral("Asia/Dushanbe"));
  // The saved copy must equal the one in memory, because the next start-up works from it before
  // the server answers.
  EXPECT_EQ(Prefs::getMap("cfg"), App::I().cfg());
  // The first sync ran at once, pulling from the start.
  auto sync = syncRequests();
  // A new store has no earlier exchange, so since is null, and with no local changes push is
  // empty.
  ASSERT_EQ(sync.size(), 1u);
  EXPECT_EQ(dumpJson(bodyOf(sync[0])), R"({"since":null,"caps":["stockOps","money2"],"shop":7,"push":{}})");
}

TEST_F(SessionTest, failed_sign_in_returns_the_code_and_keeps_nothing) {
  server.answerPath("/sapi/bootstrap", {ScriptServer::json(401, R"({"code":"unauthorized"})")});
  auto err = runTask(App::I().signIn(QStringLiteral("tok"), Json::object()));
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, QStringLiteral("unauthorized"));
  // The token must be gone from the session, from the API and from the secure store; one left
  // behind would look like a signed-in session later.
  EXPECT_FALSE(App::I().token());
  EXPECT_FALSE(Api::token());
  EXPECT_FALSE(secure_store::read(App::kTokenKey));
  EXPECT_FALSE(App::I().store());
}

TEST_F(SessionTest, bootstrap_keeps_the_staff_name_and_switches_stores_only_on_a_new_shop) {
  server.answerPath("/sapi/bootstrap", {ScriptServer::json(200, R"({"role":"staff","shop":{"id":7}})")});
  // The second argument adds keys that the server's reply lacks. The later bootstrap replies have
  // no staff_name, so it has to be carried over from the current configuration.
  ASSERT_FALSE(runTask(App::I().signIn(QStringLiteral("tok"), J(R"({"staff_name":"Аня"})"))));
  waitIdle();
  // Kept only to compare addresses: the same shop id must leave the open store in place.
  const Store* first = App::I().store().get();
  ASSERT_TRUE(runTask(App::I().bootstrap()));
  EXPECT_EQ(textOf(App::I().cfg()["staff_name"]), QStringLiteral("Аня"));
  EXPECT_EQ(App::I().store().get(), first);

  server.answerPath("/sapi/bootstrap", {ScriptServer::json(200, R"({"role":"staff","shop":{"id":8}})")});
  ASSERT_TRUE(runTask(App::I().bootstrap()));
  ASSERT_TRUE(App::I().store());
  EXPECT_EQ(App::I().store()->shopId(), 8);

  // Shop id 0 means no shop. The store is closed, yet the bootstrap succeeds and the token stays,
  // so this is not a sign-out.
  server.answerPath("/sapi/bootstrap", {ScriptServer::json(200, R"({"role":"staff","shop":{"id":0}})")});
  ASSERT_TRUE(runTask(App::I().bootstrap()));
  EXPECT_FALSE(App::I().store());
  EXPECT_TRUE(App::I().token());
}

struct ConflictCase {
  const char* name;
  const char* role;
  bool signedOut;
};

class SessionConflict : public SessionTest, public ::testing::WithParamInterface<ConflictCase> {};

TEST_P(SessionConflict, bootstrap_409_signs_out_only_staff) {
  // The temporary string lives until the end of the full expression, so its c_str() stays valid
  // through the whole sign-in.
  signIn((std::string(R"({"role":")") + GetParam().role + R"(","shop":{"id":7}})").c_str());
  server.answerPath("/sapi/bootstrap", {ScriptServer::json(409, R"({"code":"no_shop"})")});
  EXPECT_FALSE(runTask(App::I().bootstrap()));
  // For staff a 409 drops the token and the store together; an owner keeps both, although the
  // bootstrap fails for either role.
  EXPECT_EQ(!App::I().token(), GetParam().signedOut);
  EXPECT_EQ(!App::I().store(), GetParam().signedOut);
}

INSTANTIATE_TEST_SUITE_P(Session, SessionConflict,
                         ::testing::Values(ConflictCase{"owner_keeps_the_session", "owner", false},
                                           ConflictCase{"staff_is_signed_out", "staff", true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SessionTest, start_up_uses_the_cached_configuration_before_any_answer) {
  Prefs::set("cfg", J(R"({"shop":{"id":7}})"));
  QFile f(at("token.txt"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The blanks and the line end must be trimmed off before the token is used.
  f.write("  tok-from-file \n");
  f.close();
  qputenv("TARVELL_POS_TOKEN_FILE", at("token.txt").toUtf8());
  // The server never answers in time: the till must be usable anyway.
  ScriptServer::Answer slow = ScriptServer::json(200, R"({"shop":{"id":7}})");
  // The reply is held back for 300 ms, so the token and store checked right after init() can't
  // have waited for it.
  slow.headDelay = std::chrono::milliseconds(300);
  server.answerPath("/sapi/bootstrap", {slow});
  runTask(App::I().init());
  EXPECT_EQ(App::I().token(), QStringLiteral("tok-from-file"));
  ASSERT_TRUE(App::I().store());
  EXPECT_EQ(App::I().store()->shopId(), 7);
  waitIdle();
  // Going idle is not enough here: no sync is running before the first one starts either. So wait,
  // in real time and for five seconds at most, until a sync request has been seen, then let that
  // pass finish.
  QElapsedTimer t;
  t.start();
  while (syncRequests().empty() && t.elapsed() < 5000) drainEvents();
  waitIdle();
  // The variable belongs to the whole process; left set, it would give its token to later tests
  // that call init().
  qunsetenv("TARVELL_POS_TOKEN_FILE");
  // A token from the file is never written to the secure store.
  EXPECT_FALSE(secure_store::read(App::kTokenKey));
}

TEST_F(SessionTest, start_up_without_cached_configuration_opens_no_store) {
  secure_store::write(App::kTokenKey, "tok");
  server.answerPath("/sapi/bootstrap", {ScriptServer::json(503, "")});
  runTask(App::I().init());
  // A 503 is no refusal of the token, so the session stays signed in, but without a cached
  // configuration there is no shop to open.
  EXPECT_TRUE(App::I().token());
  EXPECT_FALSE(App::I().store());
  EXPECT_TRUE(App::I().cfg().empty());
}

TEST_F(SessionTest, sign_out_pushes_calls_logout_and_forgets_everything) {
  signIn();
  runTask(App::I().signOut(false));
  bool logout = false;
  for (auto& s : server.seen())
    if (s.path == "/sapi/auth/logout") logout = s.body == R"({"all":0})";
  EXPECT_TRUE(logout);
  EXPECT_FALSE(App::I().token());
  EXPECT_FALSE(App::I().store());
  EXPECT_TRUE(App::I().cfg().empty());
  EXPECT_FALSE(Prefs::getMap("cfg"));
  EXPECT_FALSE(secure_store::read(App::kTokenKey));
}

TEST_F(SessionTest, switch_shop_reports_a_failed_bootstrap) {
  signIn();
  server.answerPath("/sapi/shops/switch", {ScriptServer::json(200, R"({"ok":true})")});
  server.answerPath("/sapi/bootstrap", {ScriptServer::json(503, "")});
  // The switch itself is accepted and only the bootstrap after it fails. The caller must get an
  // error, and the store of shop 7 stays open.
  auto err = runTask(App::I().switchShop("u2"));
  ASSERT_TRUE(err);
  EXPECT_EQ(App::I().store()->shopId(), 7);
}

struct IntroCase {
  const char* name;
  const char* stored;
  const char* intro;
  const char* after;
};

class SessionIntro : public SessionTest, public ::testing::WithParamInterface<IntroCase> {};

TEST_P(SessionIntro, keeps_two_line_phrases_per_language) {
  // An empty stored text means that nothing was saved before, and an empty expected text that
  // nothing may be saved after.
  if (*GetParam().stored) Prefs::set("introLists", J(GetParam().stored));
  App::I()._rememberIntro(J(GetParam().intro));
  const Json& v = Prefs::value("introLists");
  EXPECT_EQ(v.is_null() ? std::string() : dumpJson(v), GetParam().after);
}

// A text is kept if it has exactly two lines after trimming: one line, three lines and the number
// 5 are dropped. A language left without texts loses its key, and the other languages are not
// touched.
INSTANTIATE_TEST_SUITE_P(
    Session, SessionIntro,
    ::testing::Values(
        IntroCase{"valid_kept_trimmed", "", R"({"lang":"ru","list":[" a\nb ","one line","a\nb\nc",5]})", R"({"ru":["a\nb"]})"},
        IntroCase{"empty_list_removes_the_language", R"({"ru":["a\nb"],"en":["c\nd"]})", R"({"lang":"ru","list":[]})",
                  R"({"en":["c\nd"]})"},
        IntroCase{"no_lang_changes_nothing", R"({"ru":["a\nb"]})", R"({"list":["x\ny"]})", R"({"ru":["a\nb"]})"},
        IntroCase{"nothing_kept_and_nothing_stored_writes_nothing", "", R"({"lang":"en","list":[]})", ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(SessionTest, intro_keeps_at_most_80_texts_of_at_most_100_characters) {
  Json list = Json::array();
  for (int i = 0; i < 90; ++i) list.push_back("t" + std::to_string(i) + "\nx");
  // It stands first on purpose. It must be dropped before the list is cut to 80: cutting first
  // would leave 79 texts, and keeping it would move t0 from the front. As it is, t0 to t79 remain.
  list.insert(list.begin(), std::string(99, 'a') + "\nb");  // 101 characters
  App::I()._rememberIntro(Json{{"lang", "en"}, {"list", list}});
  const Json kept = Prefs::value("introLists")["en"];
  ASSERT_EQ(kept.size(), 80u);
  EXPECT_EQ(kept[0], "t0\nx");
}

}  // namespace
