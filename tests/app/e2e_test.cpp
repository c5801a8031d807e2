// The till against the local vendor service over loopback: sign-in,
// bootstrap, store, push and pull, and every fault switch, with nothing lost
// and nothing applied twice.
#include "core/session/api.h"
#include "core/sales/cart.h"
#include "core/base/prefs.h"
#include "core/session/realtime.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "core/session/sync.h"
#include "core/base/util.h"
#include "plugins/secure_store.h"
#include "service/service.h"
#include "tests/support/fake_time.h"
#include "tests/support/home_test.h"
#include "tests/support/run_task.h"
#include "ui/kit/dialog.h"
#include "ui/kit/label.h"
#include "ui/kit/layers.h"
#include "ui/sale/pay_dialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Drives the application's own singletons against a service running in the same process. A test
// picks a till with useTill, signs in, changes the local store and runs Sync::run, then often
// opens a second till to see what really reached the service. App, Api, Sync, Realtime and Prefs
// are shared by the whole process, so they must be reset between tills and between tests. Faults
// are armed on the service just before the pass they should disturb.
class TillTest : public HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    svc::ServiceOptions opt;
    opt.testMode = true;
    opt.vendor.hashIterations = 1000;  // fast sign-in in tests
    opt.vendor.pageSize = 100;         // the demo shop pulls in several pages
    service = std::make_unique<svc::Service>(opt);
    std::string error;
    ASSERT_TRUE(service->start(&error)) << error;
    // The address is asked for only after the service has started, and has to be set before any
    // request is made.
    Api::setBase(QString::fromStdString(service->apiBase()));
    time = std::make_unique<FakeTime>(QDateTime::currentDateTimeUtc());
    resetSession();
  }
  void TearDown() override {
    // Running work is finished first and the store closed while App still holds it; only then is
    // the shared state reset and the fake clock removed.
    settle();
    if (auto s = App::I().store()) runTask(s->close());
    resetSession();
    time.reset();
    // A connection the till keeps open holds the service's stop for seconds.
    Api::dropConnections();
    drainEvents();
    service->stop();
    HomeTest::TearDown();
  }
  // Clears what one till leaves in memory. It does not close the store, so callers do that first,
  // while App can still hand it out.
  static void resetSession() {
    Realtime::resetForTests();
    Sync::resetForTests();
    App::I().resetForTests();
    Api::setToken(std::nullopt);
  }

  // One till = one home folder; switching homes is switching tills.
  void useTill(const QString& name) {
    if (auto s = App::I().store()) runTask(s->close());
    resetSession();
    Prefs::flush();  // the till's last preference write, as at quit
    Prefs::unload();
    // The old preferences must be flushed and unloaded before the home changes, and the new ones
    // loaded after it, or one till's settings would end up in the other's folder.
    qputenv("TARVELL_POS_HOME", at(name).toUtf8());
    ASSERT_TRUE(runTask(Prefs::load()));
    // Each till has its own folder for secrets, so till b does not find a's token, and coming back
    // to a can resume its session without a new sign-in.
    secure_store::setFolder(at(name + "/secure"));
    App::setSecureStore({secure_store::read, secure_store::write, secure_store::remove});
  }

  QString passwordToken() {
    // The login request goes out without the token of an earlier session.
    Api::setToken(std::nullopt);
    Json body{{"phone", "900000001"}, {"dial_code", "+992"}, {"password", "demo1234"}, {"device", "tarvell-pos-windows"}};
    const ApiResult r = runTask(Api::post(QStringLiteral("/auth/password/login"), body));
    // EXPECT, because GoogleTest's ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(r.isOk()) << r.code().toStdString();
    return textOf(member(r.body, "token"));
  }

  void signIn() {
    auto err = runTask(App::I().signIn(passwordToken(), Json::object()));
    ASSERT_FALSE(err) << err->toStdString();
    settle();
    // From here on the tests start sync passes themselves, so realtime must not add passes of its
    // own between a change and the check that follows.
    Realtime::stop();
    ASSERT_TRUE(App::I().store());
  }

  // Draining first lets queued work start a pass, and draining again at the end delivers what the
  // pass left behind. The limit uses QElapsedTimer, which is real time and not the fake clock;
  // reaching 30 seconds ends the wait without failing the test.
  void settle() {
    QElapsedTimer t;
    t.start();
    drainEvents();
    while (Sync::running() && t.elapsed() < 30000) drainEvents();
    drainEvents();
  }

  Store& store() { return *App::I().store(); }
  double stockOf(const QString& productId) {
    Rec p = store().get("products", productId);
    // -1 stands for a product that is not in the store.
    return p ? util::toD(member(*p, "stock")) : -1;
  }
  // Picks a product whose stock is a number on the product itself. One with variations would not
  // do, because the tests pass no variation to stockOp. The result is empty if none fits.
  QString trackedProduct() {
    for (const Rec& p : store().all("products")) {
      const Json& vars = member(*p, "variations");
      if (member(*p, "stock").is_number() && (!vars.is_array() || vars.empty())) return textOf(member(*p, "uuid"));
    }
    return {};
  }
  // The JSON has to describe a valid fault: the result of fromJson is dereferenced unchecked.
  void fault(const char* json) { service->addFault(*svc::Fault::fromJson(Json::parse(json))); }

  std::unique_ptr<svc::Service> service;
  std::unique_ptr<FakeTime> time;
};

TEST_F(TillTest, signs_in_bootstraps_and_pulls_the_demo_shop_in_pages) {
  useTill("a");
  signIn();
  EXPECT_EQ(textOf(member(member(App::I().cfg(), "shop"), "name")), QStringLiteral("Тарвелл Маркет"));
  // With pages of 100 records, 202 products and 12 clients take at least three pages, so these
  // counts also show that paging neither loses nor repeats a record.
  EXPECT_EQ(store().all("products").size(), 202u);
  EXPECT_EQ(store().all("clients").size(), 12u);
  EXPECT_TRUE(store().since());
  EXPECT_GT(store().rev(), 0);
  EXPECT_EQ(App::I().syncState(), QStringLiteral("idle"));
}

TEST_F(TillTest, two_tills_converge_on_one_service) {
  useTill("a");
  signIn();
  Rec a = store().put("clients", Json{{"name", "Из кассы А"}});
  ASSERT_TRUE(runTask(Sync::run(true)));
  const QString uuidA = textOf(member(*a, "uuid"));

  useTill("b");
  signIn();
  // Signing in is enough to bring over a's client; no extra pass is run on this till before the
  // check.
  ASSERT_TRUE(store().get("clients", uuidA));
  Rec b = store().put("clients", Json{{"name", "Из кассы Б"}});
  const QString product = trackedProduct();
  const double before = stockOf(product);
  store().stockOp("receive", product, std::nullopt, 5.0, std::nullopt);
  ASSERT_TRUE(runTask(Sync::run(true)));

  useTill("a");
  // Till a resumes from what it saved in its own home instead of signing in again.
  runTask(App::I().init());
  settle();
  ASSERT_TRUE(App::I().store());
  ASSERT_TRUE(runTask(Sync::run(true)));
  EXPECT_TRUE(store().get("clients", textOf(member(*b, "uuid"))));
  // Till a never made this operation, so the extra 5 can only have come through the pull.
  EXPECT_DOUBLE_EQ(stockOf(product), before + 5);
}

TEST_F(TillTest, lost_reply_then_retry_applies_stock_once) {
  useTill("a");
  signIn();
  const QString product = trackedProduct();
  const double before = stockOf(product);
  store().stockOp("order", product, std::nullopt, -2.0, std::nullopt);
  // The service applies the push and then drops the connection once: the till
  // sends nothing again by itself and sees no answer.
  fault(R"({"path":"/sync","mode":"drop","times":1})");
  EXPECT_FALSE(runTask(Sync::run(true)));
  EXPECT_EQ(App::I().syncState(), QStringLiteral("offline"));
  // Without an answer the till cannot know that the push was applied, so the operation has to stay
  // queued.
  EXPECT_EQ(store().ops().size(), 1u);
  // Sends the same operation under the same uuid. The service finds it in its log and skips it;
  // counted twice, the stock would be before - 4.
  ASSERT_TRUE(runTask(Sync::run(true)));
  EXPECT_TRUE(store().ops().empty());
  EXPECT_DOUBLE_EQ(stockOf(product), before - 2);

  // A second till sees the server's figure: the operation counted once.
  useTill("b");
  signIn();
  EXPECT_DOUBLE_EQ(stockOf(product), before - 2);
}

// One way for a pass to fail: name becomes the test's suffix, fault is the JSON armed on the
// service, and state is the sync state the till must show afterwards.
struct FaultCase {
  const char* name;
  const char* fault;
  const char* state;
};

class TillFaults : public TillTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(TillFaults, a_failed_pass_keeps_the_work_and_the_next_one_delivers_it) {
  useTill("a");
  signIn();
  Rec c = store().put("clients", Json{{"name", "Ждёт отправки"}});
  const QString uuid = textOf(member(*c, "uuid"));
  fault(GetParam().fault);
  EXPECT_FALSE(runTask(Sync::run(true)));
  EXPECT_EQ(App::I().syncState(), QString::fromLatin1(GetParam().state));
  // The record is still marked as unsent, which is what makes the next pass pick it up again.
  EXPECT_TRUE(store().dirty("clients").contains(uuid));
  // These faults set no "times", so they are removed explicitly before the pass that should
  // succeed.
  service->clearFaults();
  ASSERT_TRUE(runTask(Sync::run(true)));
  EXPECT_FALSE(store().dirty("clients").contains(uuid));
  // A cleared mark only shows what the first till believes; finding the client on another till
  // proves it was delivered.
  useTill("b");
  signIn();
  EXPECT_TRUE(store().get("clients", uuid));
}

// The "retry" case answers with status 200, yet the pass must still fail. It differs from the
// others in leaving the till idle instead of in error.
INSTANTIATE_TEST_SUITE_P(
    Till, TillFaults,
    ::testing::Values(FaultCase{"server_error", R"({"path":"/sync","mode":"status","status":500})", "error"},
                      FaultCase{"malformed_reply", R"({"path":"/sync","mode":"malformed","status":502})", "error"},
                      FaultCase{"retry", R"({"path":"/sync","mode":"status","status":200,"code":"retry"})", "idle"}),
    [](const auto& info) { return info.param.name; });

// The token must go from memory and from the secure store alike; a copy left in the store could
// bring the ended session back at the next start.
TEST_F(TillTest, session_ending_answer_signs_out_locally) {
  useTill("a");
  signIn();
  fault(R"({"path":"/sync","mode":"status","status":401,"code":"account_gone"})");
  EXPECT_FALSE(runTask(Sync::run(true)));
  EXPECT_FALSE(App::I().token());
  EXPECT_FALSE(App::I().store());
  EXPECT_FALSE(secure_store::read(App::kTokenKey));
}

TEST_F(TillTest, shop_switch_opens_the_other_shops_store) {
  useTill("a");
  signIn();
  const auto shops = App::I().shops();
  ASSERT_EQ(shops.size(), 2u);
  const QString other = textOf(member(shops[1], "uuid"));
  auto err = runTask(App::I().switchShop(other));
  ASSERT_FALSE(err) << err->toStdString();
  settle();
  EXPECT_EQ(textOf(member(member(App::I().cfg(), "shop"), "name")), QStringLiteral("Тарвелл Кофе"));
  // The first shop has 202 products, so 10 shows that the other shop's store was opened and not
  // merged into the old one.
  EXPECT_EQ(store().all("products").size(), 10u);
}

// A cash sale as the cashier makes it: the payment dialog takes the money and
// gives change, its print waits for the sync, so the order is on the service
// by the time the receipt comes out, and another till sees the sale.
TEST_F(TillTest, cash_sale_through_the_pay_dialog_reaches_the_service_and_prints) {
  useTill("a");
  signIn();
  // Receipts are written as files into this folder, where the test looks for them below.
  qputenv("TARVELL_POS_PRINT_DRY", at("dry").toUtf8());
  Carts::resetForTests();
  const QString productId = trackedProduct();
  ASSERT_FALSE(productId.isEmpty());
  const Rec product = store().get("products", productId);
  const double before = stockOf(productId);
  Carts::CartPtr cart = Carts::list().front();
  CartLine line;
  line.productId = productId;
  line.name = textOf(member(*product, "name"));
  line.price = util::toD(member(*product, "price"));
  line.qty = 2;
  cart->lines = {line};
  const double total = cart->total();
  // Rounds up to the next hundred and adds another, so there is always change to check: a total of
  // 250 gives 300 + 100 = 400, with 150 back. The amount is whole because it is typed digit by
  // digit.
  const qint64 received = qint64(std::ceil(total / 100) * 100) + 100;

  QWidget window;
  window.resize(1366, 820);
  auto* layers = new Layers(&window);
  layers->resize(window.size());
  layers->setPage(new QWidget);
  window.show();
  // The task ends when the dialog closes, so it is kept here and awaited after the Enter key.
  auto paying = pay_dialog::showPayDialog(layers->page(), cart);
  auto* d = qobject_cast<PayDialog*>(Dialog::top(layers->page()));
  ASSERT_TRUE(d);
  for (const QChar c : QString::number(received)) d->_key(QString(c));
  d->_confirm();
  ASSERT_TRUE(d->order());
  // Both values are copied out now, because the dialog and its order are gone by the time the
  // second till is checked.
  const QString uuid = textOf(member(*d->order(), "uuid"));
  const QString code = textOf(member(*d->order(), "code"));
  QElapsedTimer t;
  t.start();
  while (d->printState() == QStringLiteral("busy") && t.elapsed() < 30000) drainEvents();
  drainEvents();
  EXPECT_EQ(d->printState(), QStringLiteral("ok"));
  auto* change = d->findChild<Label*>(QStringLiteral("payDoneChange"));
  ASSERT_TRUE(change);
  EXPECT_EQ(change->text(), App::I().m(util::round2(double(received) - total)));
  // A finished print implies a finished sync, so the order must no longer be waiting to be sent.
  EXPECT_FALSE(store().dirty("orders").contains(uuid));
  const QStringList receipts = QDir(at("dry")).entryList(QDir::Files);
  ASSERT_EQ(receipts.size(), 1);
  EXPECT_TRUE(receipts[0].endsWith(QStringLiteral("-Tarvell-") + code + QStringLiteral(".pdf")));

  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Enter closes the finished dialog, which lets the waiting task complete with true.
  QApplication::sendEvent(d, &enter);
  drainEvents();  // the closed dialog goes away
  EXPECT_TRUE(runTask(std::move(paying)));
  // The environment and the carts belong to the process, so both are put back for the tests that
  // follow.
  qunsetenv("TARVELL_POS_PRINT_DRY");
  Carts::resetForTests();

  useTill("b");
  signIn();
  const Rec seen = store().get("orders", uuid);
  ASSERT_TRUE(seen);
  EXPECT_DOUBLE_EQ(util::toD(member(*seen, "total")), total);
  // The sale of two pieces must lower the stock on the service too, not just on the till that sold
  // them.
  EXPECT_DOUBLE_EQ(stockOf(productId), before - 2);
}

}  // namespace
