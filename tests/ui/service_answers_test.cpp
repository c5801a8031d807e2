// Every call of the till that talks to the service, each answered with a 200
// that the service never writes: a proxy's or captive portal's page, a cut-off
// JSON text, a JSON list, an empty body. Such a reply is nobody's answer: the
// call applies, clears and drops nothing, and the user hears what the call's
// failure says.

#include "core/base/prefs.h"
#include "core/docs/receipts.h"
#include "core/loyalty/bonuses.h"
#include "core/loyalty/promos.h"
#include "core/session/api.h"
#include "core/session/photos.h"
#include "core/session/realtime.h"
#include "core/session/settings_lock.h"
#include "core/session/sync.h"
#include "tests/support/script_server.h"
#include "tests/ui/manage/manage_fixture.h"
#include "ui/manage/pin_dialog.h"
#include "ui/manage/shift_screen.h"
#include "ui/signin/sign_in_flow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <tuple>

namespace {

struct Page {
  const char* name;
  const char* contentType;
  const char* body;
};

const Page kPages[] = {
    {"html_page", "text/html",
     "<!DOCTYPE html><html><head><title>Wi-Fi</title></head><body>Sign in to continue</body></html>"},
    {"cut_off_json", "application/json", R"({"ok":true,"role":"owner","shop":{"id":7,"na)"},
    {"json_list", "application/json", R"([{"ok":true,"shop":{"id":7}}])"},
    {"empty_body", "application/json", ""},
};

// What the user reads for each of these pages where the call words its code.
const QString kSignInFailed = QStringLiteral("Не удалось войти (http_200)");

const char* kSynced = R"({"ok":true,"server_time":"2025-03-08T12:00:00.000Z"})";
const char* kPromoList = R"([{"code":"SALE10","kind":"percent","value":10,"active":true,"uses":2}])";
const char* kPromoUses = R"([{"code":"SALE10","order_id":"o1","discount":5,"shop":7}])";
const char* kRules = R"([{"id":"r1","kind":"spend_discount","minTotal":100,"dkind":"pct","value":5}])";

void PrintTo(const Page& p, std::ostream* os) { *os << p.name; }

class Answers;

struct Call {
  const char* name;
  void (*run)(Answers&);
};

void PrintTo(const Call& c, std::ostream* os) { *os << c.name; }

class Answers : public ManageTest, public ::testing::WithParamInterface<std::tuple<Call, Page>> {
 public:
  void SetUp() override {
    ManageTest::SetUp();
    time = std::make_unique<FakeTime>();
    Api::setBase(QString::fromStdString(server.base()));
    server.answer(ScriptServer::json(200, R"({"ok":true})"));
    server.answerPath("/sapi/bootstrap", {ScriptServer::json(200, owner("{}").dump())});
    server.answerPath("/sapi/sync", {ScriptServer::json(200, kSynced)});
    ASSERT_EQ(runTask(App::I().signIn(QStringLiteral("t"), Json::object())), std::nullopt);
    ASSERT_TRUE(waitFor([] { return !Sync::running(); }));
    Realtime::stop();
    ASSERT_TRUE(App::I().store());
  }
  void TearDown() override {
    waitFor([] { return !Sync::running() && !Promos::flushing; });
    qunsetenv("TARVELL_POS_TOKEN_FILE");
    Realtime::resetForTests();
    Sync::resetForTests();
    Promos::resetForTests();
    Bonuses::resetForTests();
    Photos::resetForTests();
    Api::setToken(std::nullopt);
    Api::dropConnections();
    ManageTest::TearDown();
    time.reset();
  }

  // From now on the path answers with the case's page.
  void fail(const char* path) {
    const Page& p = std::get<1>(GetParam());
    ScriptServer::Answer a;
    a.status = 200;
    a.body = p.body;
    a.contentType = p.contentType;
    server.answerPath(path, {a});
  }
  void answer(const char* path, const char* body) { server.answerPath(path, {ScriptServer::json(200, body)}); }
  int count(const char* path) {
    int n = 0;
    for (const auto& s : server.seen()) n += s.path == path;
    return n;
  }
  // Spins the event loop until the condition holds (at most 10 s).
  static bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }
  // Virtual time up to the next poll, which then runs to its end.
  void poll(int ms) {
    time->advance(async::ms(ms));
    ASSERT_TRUE(waitFor([] { return Realtime::active(); }));
  }

  // The shop as it stood: its configuration, the kept copy, its store open.
  struct Shop {
    Json cfg;
    Json kept;
  };
  static Shop shop() { return {App::I().cfg(), Prefs::value(QStringLiteral("cfg"))}; }
  void expectKept(const Shop& before) {
    EXPECT_EQ(App::I().cfg(), before.cfg);
    EXPECT_EQ(Prefs::value(QStringLiteral("cfg")), before.kept);
    ASSERT_TRUE(App::I().store());
    EXPECT_FALSE(App::I().store()->isClosed());
    EXPECT_EQ(App::I().shopId(), kShop);
  }

  // A signed-out till whose sign-in screen holds a number.
  std::unique_ptr<SignInFlow> signedOutFlow() {
    runTask(App::I().signOut(true));
    auto f = std::make_unique<SignInFlow>();
    for (QChar d : QStringLiteral("900000001")) f->key(QString(d));
    return f;
  }
  void next(SignInFlow& f) {
    f.next();
    ASSERT_TRUE(waitFor([&f] { return !f.busy(); }));
  }
  void keys(SignInFlow& f, const char* digits) {
    for (const char* d = digits; *d; ++d) f.key(QString(QChar(*d)));
    ASSERT_TRUE(waitFor([&f] { return !f.busy(); }));
  }
  static void expectSignedOut() {
    EXPECT_FALSE(App::I().token());
    EXPECT_FALSE(Api::token());
    EXPECT_FALSE(App::I().store());
  }

  using ManageTest::at;
  using ManageTest::owner;
  using ManageTest::settle;
  using ManageTest::showScreen;
  using ManageTest::store;
  using ManageTest::toastText;

  std::unique_ptr<FakeTime> time;
  ScriptServer server;
};

QString key(const char* name) { return QString::fromLatin1(name) + QStringLiteral(":7"); }

// ---- the session ----

void startUp(Answers& t) {
  const Answers::Shop before = Answers::shop();
  // The next run of the till: the token from its file, the shop from the kept copy.
  QFile token(t.at(QStringLiteral("token.txt")));
  ASSERT_TRUE(token.open(QIODevice::WriteOnly));
  token.write("t");
  token.close();
  qputenv("TARVELL_POS_TOKEN_FILE", t.at(QStringLiteral("token.txt")).toUtf8());
  runTask(App::I().store()->close());
  App::I().resetForTests();
  Sync::resetForTests();
  t.fail("/sapi/bootstrap");
  runTask(App::I().init());
  // The start's own work (bootstrap, sync) ends by starting the poll.
  ASSERT_TRUE(Answers::waitFor([] { return Realtime::active(); }));
  t.expectKept(before);
}

void bootstrap(Answers& t) {
  const Answers::Shop before = Answers::shop();
  t.fail("/sapi/bootstrap");
  EXPECT_FALSE(runTask(App::I().bootstrap()));
  t.expectKept(before);
}

void signInBootstrap(Answers& t) {
  runTask(App::I().signOut(true));
  t.fail("/sapi/bootstrap");
  const std::optional<QString> code = runTask(App::I().signIn(QStringLiteral("t2"), Json::object()));
  ASSERT_TRUE(code);
  EXPECT_EQ(SignInFlow::err(*code), kSignInFailed);
  Answers::expectSignedOut();
}

void switchShop(Answers& t) {
  const Answers::Shop before = Answers::shop();
  const int boots = t.count("/sapi/bootstrap");
  t.fail("/sapi/shops/switch");
  // The settings screen shows its failure for any code.
  EXPECT_EQ(runTask(App::I().switchShop(QStringLiteral("u2"))), QStringLiteral("http_200"));
  EXPECT_EQ(t.count("/sapi/bootstrap"), boots);
  t.expectKept(before);
}

void revisionPoll(Answers& t) {
  const Answers::Shop before = Answers::shop();
  t.answer("/sapi/rev", R"({"ok":true,"rev":0,"cfg":4,"gcfg":1,"every":3})");
  Realtime::start();
  t.poll(int(Realtime::kFirstPoll.count()));
  ASSERT_EQ(Realtime::lastCfg(), 4);
  const int boots = t.count("/sapi/bootstrap");
  t.fail("/sapi/rev");
  t.poll(3000);
  EXPECT_EQ(t.count("/sapi/rev"), 2);
  EXPECT_EQ(Realtime::lastCfg(), 4);
  EXPECT_EQ(t.count("/sapi/bootstrap"), boots);
  t.expectKept(before);
}

void syncPass(Answers& t) {
  const QString uuid = textOf(member(*t.store().put(QStringLiteral("clients"), Json{{"name", "Анна"}}), "uuid"));
  t.store().stockOp(QStringLiteral("receive"), QStringLiteral("p1"), std::nullopt, 2.0, std::nullopt);
  const auto since = t.store().since();
  t.fail("/sapi/sync");
  EXPECT_FALSE(runTask(Sync::run(true)));
  EXPECT_TRUE(t.store().dirty(QStringLiteral("clients")).contains(uuid));
  EXPECT_EQ(t.store().ops().size(), 1u);
  EXPECT_EQ(t.store().since(), since);
  EXPECT_EQ(App::I().syncState(), QStringLiteral("error"));
}

// ---- the settings PIN ----

void pinRefresh(Answers& t) {
  const QString hash = pinHash(QStringLiteral("123456"));
  Prefs::set(key("settingsPin"), hash);
  Prefs::set(key("settingsPinSet"), true);
  Prefs::set(key("settingsPinAt"), "a1");
  t.fail("/sapi/pos/settings-pin");
  runTask(SettingsLock::I().refresh());
  EXPECT_EQ(Prefs::getText(key("settingsPin")), hash);
  EXPECT_EQ(Prefs::value(key("settingsPinSet")), Json(true));
  EXPECT_TRUE(SettingsLock::I().locked(QStringLiteral("settings")));
  EXPECT_FALSE(SettingsLock::I().notReady());
}

void pinSave(Answers& t) {
  const QString hash = pinHash(QStringLiteral("123456"));
  Prefs::set(key("settingsPin"), hash);
  Prefs::set(key("settingsPinSet"), true);
  t.fail("/sapi/pos/settings-pin/save");
  const std::optional<QString> code = runTask(SettingsLock::I().save(QStringLiteral("654321")));
  EXPECT_EQ(pin_dialog::saveMessage(code), QStringLiteral("Не удалось сохранить ПИН"));
  EXPECT_EQ(Prefs::getText(key("settingsPin")), hash);
  EXPECT_TRUE(SettingsLock::I().locked(QStringLiteral("settings")));
}

void pinCheck(Answers& t) {
  // A PIN is set and no hash is known here: the server checks.
  Prefs::set(key("settingsPinSet"), true);
  t.fail("/sapi/pos/settings-pin/check");
  for (int i = 0; i < SettingsLock::kMaxMisses; ++i) {
    EXPECT_FALSE(runTask(SettingsLock::I().check(QStringLiteral("123456"), QStringLiteral("settings"))));
    EXPECT_EQ(SettingsLock::I().lastError(), QStringLiteral("offline"));
  }
  // Not one of them counted as a wrong PIN.
  EXPECT_EQ(SettingsLock::I().waitSeconds(), 0);
  EXPECT_TRUE(SettingsLock::I().locked(QStringLiteral("settings")));
}

// ---- promo codes ----

void keepPromos() {
  Prefs::set(Promos::_key(), J(kPromoList));
  Prefs::set(QLatin1String(Promos::kUsesKey), J(kPromoUses));
}
void expectPromosKept() {
  EXPECT_EQ(Prefs::value(Promos::_key()), J(kPromoList));
  EXPECT_EQ(Prefs::value(QLatin1String(Promos::kUsesKey)), J(kPromoUses));
}

void promoLoad(Answers& t) {
  keepPromos();
  t.fail("/sapi/pos/promos");
  EXPECT_EQ(runTask(Promos::load()), QStringLiteral("http_200"));
  // No flush was started on the strength of it.
  EXPECT_FALSE(Promos::flushing);
  expectPromosKept();
}

// A save or a delete from the promo-code editor: the list stays, nothing is
// fetched again, and the editor says it could not save.
template <typename Send>
void promoChange(Answers& t, const char* path, Send send) {
  keepPromos();
  t.fail(path);
  const int loads = t.count("/sapi/pos/promos");
  const std::optional<QString> code = runTask(send());
  ASSERT_TRUE(code);
  EXPECT_EQ(Promos::error(*code), QStringLiteral("Не удалось сохранить (http_200)"));
  EXPECT_EQ(t.count("/sapi/pos/promos"), loads);
  expectPromosKept();
}

void promoSave(Answers& t) {
  promoChange(t, "/sapi/pos/promos/save", [] {
    return Promos::save(
        J(R"({"code":"NEW5","kind":"amount","value":5,"min_total":0,"valid_until":"","max_uses":0,"active":true})"));
  });
}

void promoDelete(Answers& t) {
  promoChange(t, "/sapi/pos/promos/delete", [] { return Promos::remove(QStringLiteral("SALE10")); });
}

void promoUse(Answers& t) {
  keepPromos();
  t.fail("/sapi/pos/promos/use");
  runTask(Promos::flush());
  EXPECT_EQ(t.count("/sapi/pos/promos/use"), 1);
  expectPromosKept();
}

// ---- loyalty rules, receipts, photos ----

void bonusLoad(Answers& t) {
  Prefs::set(Bonuses::_key(), J(kRules));
  Bonuses::serverMissing = true;
  t.fail("/sapi/pos/bonuses");
  runTask(Bonuses::load());
  EXPECT_EQ(Prefs::value(Bonuses::_key()), J(kRules));
  // Nor does such a page say that the server keeps rules now.
  EXPECT_TRUE(Bonuses::serverMissing);
}

void bonusPush(Answers& t) {
  t.fail("/sapi/pos/bonuses/save");
  const auto result = runTask(Bonuses::saveAll({J(kRules)[0]}));
  // The rule manager then says the list waits here for the server.
  ASSERT_TRUE(result);
  EXPECT_NE(*result, QStringLiteral("not_ready"));
  EXPECT_TRUE(Bonuses::pending());
  EXPECT_EQ(Prefs::value(Bonuses::_key()), J(kRules));
}

void smsReceipt(Answers& t) {
  t.fail("/sapi/sms/send");
  const Json order = J(R"({"uuid":"o1","code":"17","clientId":"c1","clientName":"Анна",
                           "clientPhone":"+992 900 00 00 01","items":[],"total":100,"paid":true,
                           "paymentMethod":"cash"})");
  EXPECT_EQ(runTask(Receipts::sendSms(order)), QStringLiteral("Не удалось отправить SMS"));
}

void photo(Answers& t) {
  const QString id = QStringLiteral("a1b2c3d4");
  Prefs::set(QStringLiteral("photos"), true);
  t.fail("/sapi/photo");
  auto got = Photos::get(id);
  t.time->advance(async::ms(1500));
  EXPECT_EQ(runTask(std::move(got)), std::nullopt);
  EXPECT_EQ(t.count("/sapi/photo"), 1);
  EXPECT_FALSE(QFile::exists(t.at(QStringLiteral("photos/")) + id));
}

// ---- each step of signing in ----

// A signed-out flow brought to the step the service's sign-in method leads
// to (none: the staff PIN, which asks no method).
std::unique_ptr<SignInFlow> flowAt(Answers& t, const char* method, SignInFlow::Step step) {
  auto f = t.signedOutFlow();
  if (method) {
    t.answer("/sapi/auth/method", method);
  } else {
    f->toggleStaff();
  }
  t.next(*f);
  EXPECT_EQ(f->step(), step);
  return f;
}

// The page was asked for once; the flow stays on its step, says it could not
// sign in, and nobody is signed in.
void expectRefused(Answers& t, const SignInFlow& f, const char* path, SignInFlow::Step step) {
  EXPECT_EQ(t.count(path), 1);
  EXPECT_EQ(f.error(), kSignInFailed);
  EXPECT_EQ(f.step(), step);
  Answers::expectSignedOut();
}

void signInMethod(Answers& t) {
  auto f = t.signedOutFlow();
  t.fail("/sapi/auth/method");
  t.next(*f);
  expectRefused(t, *f, "/sapi/auth/method", SignInFlow::Step::Phone);
}

void signInCodeRequest(Answers& t) {
  auto f = t.signedOutFlow();
  t.answer("/sapi/auth/method", R"({"ok":true,"method":"otp"})");
  t.fail("/sapi/auth/request-code");
  t.next(*f);
  expectRefused(t, *f, "/sapi/auth/request-code", SignInFlow::Step::Phone);
  // No SMS is taken as sent.
  EXPECT_FALSE(Prefs::getMap(QStringLiteral("otpSent")));
}

void signInCode(Answers& t) {
  auto f = flowAt(t, R"({"ok":true,"method":"otp"})", SignInFlow::Step::Code);
  const Json sent = Prefs::value(QStringLiteral("otpSent"));
  ASSERT_TRUE(sent.is_object());
  t.fail("/sapi/auth/verify");
  t.keys(*f, "1234");
  expectRefused(t, *f, "/sapi/auth/verify", SignInFlow::Step::Code);
  EXPECT_EQ(Prefs::value(QStringLiteral("otpSent")), sent);
}

void signInPassword(Answers& t) {
  auto f = flowAt(t, R"({"ok":true,"method":"password_login"})", SignInFlow::Step::Password);
  f->setPassword(QStringLiteral("secret"));
  t.fail("/sapi/auth/password/login");
  t.next(*f);
  expectRefused(t, *f, "/sapi/auth/password/login", SignInFlow::Step::Password);
}

void signInStaffPin(Answers& t) {
  auto f = flowAt(t, nullptr, SignInFlow::Step::Pin);
  t.fail("/sapi/auth/staff/pin");
  t.keys(*f, "12345");
  expectRefused(t, *f, "/sapi/auth/staff/pin", SignInFlow::Step::Pin);
}

// ---- the shift screen ----

void shiftsOn(Answers& t) {
  ASSERT_FALSE(App::I().shiftsEnabled());
  auto* screen = t.showScreen(new ShiftScreen);
  const int boots = t.count("/sapi/bootstrap");
  t.fail("/sapi/shop/save");
  runTask(screen->_enableShifts());
  t.settle();
  EXPECT_EQ(t.toastText(), QStringLiteral("Не удалось — нет связи с сервером"));
  EXPECT_EQ(t.count("/sapi/bootstrap"), boots);
}

const Call kCalls[] = {
    {"start", startUp},
    {"bootstrap", bootstrap},
    {"sign_in", signInBootstrap},
    {"switch_shop", switchShop},
    {"revision_poll", revisionPoll},
    {"sync", syncPass},
    {"pin_refresh", pinRefresh},
    {"pin_save", pinSave},
    {"pin_check", pinCheck},
    {"promo_load", promoLoad},
    {"promo_save", promoSave},
    {"promo_delete", promoDelete},
    {"promo_use", promoUse},
    {"bonus_load", bonusLoad},
    {"bonus_push", bonusPush},
    {"sms_receipt", smsReceipt},
    {"photo", photo},
    {"sign_in_method", signInMethod},
    {"sign_in_code_request", signInCodeRequest},
    {"sign_in_code", signInCode},
    {"sign_in_password", signInPassword},
    {"sign_in_staff_pin", signInStaffPin},
    {"shifts_on", shiftsOn},
};

TEST_P(Answers, a_200_the_service_did_not_write_changes_nothing) { std::get<0>(GetParam()).run(*this); }

INSTANTIATE_TEST_SUITE_P(Till, Answers, ::testing::Combine(::testing::ValuesIn(kCalls), ::testing::ValuesIn(kPages)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_by_" + std::get<1>(info.param).name;
                         });

}  // namespace
