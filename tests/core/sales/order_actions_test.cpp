// Order changes computed from the order as stored when they are written, and
// a client's debt paid over several orders in one go.
#include "tests/core/sales/sales_fixture.h"

#include "core/base/answer.h"

#include <functional>

namespace {

const QString kOrders = QStringLiteral("orders");
using Outcome = Biz::Outcome;

// Ten pieces at 100 make the total of 1000 with nothing paid yet; the amounts in the cases below
// are measured against this.
constexpr const char* kUnpaid =
    R"({"code":7,"status":"new","paid":false,"prepaid":0,"total":1000,"discount":0,
        "items":[{"productId":"x","name":"Чай","price":100,"qty":10}]})";

// One race between an open dialog and the stored order: what changes meanwhile, the action then
// taken from the outdated copy, and the outcome expected from it.
struct StaleCase {
  const char* name;
  // What another till or a sync changed in the stored order while the dialog
  // was open (merged over it); "deleted" removes it.
  const char* meanwhile;
  // Receives the order as the dialog saw it, never the current one, so the action itself has to
  // notice the difference.
  std::function<Biz::OrderWrite(const Json& seen)> act;
  Outcome outcome;
  // Checks on the stored order afterwards (skipped for a deleted one).
  std::function<void(const Json& stored)> check;
};

class OrderChangedMeanwhile : public SalesTest, public ::testing::WithParamInterface<StaleCase> {};

// The order is stored, copied as the dialog's view, changed behind its back, and then acted on
// through the outdated copy. Biz has to apply the action to the stored state or refuse it; writing
// the copy back would lose the other change.
TEST_P(OrderChangedMeanwhile, is_never_overwritten) {
  const StaleCase& c = GetParam();
  Rec stored = store().put(kOrders, J(kUnpaid));
  // A copy by value, so the put or remove below cannot alter what the dialog "saw".
  const Json seen = *stored;  // what the dialog was opened with
  const QString uuid = records::uuidOf(seen);
  const Json other = J(c.meanwhile);
  // The presence of the key decides, not its value.
  if (other.contains("deleted")) {
    ASSERT_TRUE(store().remove(kOrders, uuid));
  } else {
    Json merged = other;
    // With the same uuid, the put changes the stored order instead of adding a new one, and fields
    // not named in the case keep their values.
    merged["uuid"] = uuid.toStdString();
    ASSERT_TRUE(store().put(kOrders, merged));
  }
  // Read after the other change, so a refused action is compared with that state and not with the
  // order as first stored. The raw read is needed because a removed order is dereferenced here
  // too.
  Rec before = store().rawGet(kOrders, uuid);

  const Biz::OrderWrite w = c.act(seen);

  EXPECT_EQ(int(w.outcome), int(c.outcome));
  Rec after = store().rawGet(kOrders, uuid);
  // Any outcome but Changed must leave the record exactly as it was and have a text to show the
  // user.
  if (c.outcome != Outcome::Changed) {
    EXPECT_EQ(*after, *before) << "nothing may be written";
    EXPECT_FALSE(Biz::outcomeText(c.outcome).isEmpty());
  }
  // Rows with nullptr hold an empty std::function, which tests false here and must not be called.
  if (c.check) c.check(*after);
}

// Which changes are tolerated depends on the action. A payment taken meanwhile is compatible with
// a further payment, a cancel and an edit, as long as the sum still fits: with 800 of 1000 paid,
// 200 is owed and a payment of 500 is Stale. Changed lines make both a payment and an edit Stale,
// even where the amount would fit, as 100 does in 500. A canceled or returned order refuses the
// actions tried on it, and a deleted one answers Gone.
INSTANTIATE_TEST_SUITE_P(
    Biz, OrderChangedMeanwhile,
    ::testing::Values(
        StaleCase{"payment_adds_to_a_payment_taken_meanwhile", R"({"prepaid":300})",
                  [](const Json& o) { return Biz::takePayment(o, QStringLiteral("cash"), 500); }, Outcome::Changed,
                  [](const Json& s) {
                    // The 500 goes on top of the stored 300, not on the 0 the dialog saw; 800 of
                    // 1000 leaves the order unpaid.
                    EXPECT_DOUBLE_EQ(util::toD(s["prepaid"]), 800);
                    EXPECT_FALSE(s["paid"].get<bool>());
                  }},
        StaleCase{"payment_above_what_is_owed_now", R"({"prepaid":800})",
                  [](const Json& o) { return Biz::takePayment(o, QStringLiteral("cash"), 500); }, Outcome::Stale,
                  nullptr},
        StaleCase{"payment_on_an_order_canceled_meanwhile", R"({"status":"canceled"})",
                  [](const Json& o) { return Biz::takePayment(o, QStringLiteral("card"), 100); }, Outcome::Stale,
                  nullptr},
        StaleCase{"payment_on_lines_changed_meanwhile",
                  R"({"total":500,"items":[{"productId":"x","name":"Чай","price":100,"qty":5}]})",
                  [](const Json& o) { return Biz::takePayment(o, QStringLiteral("card"), 100); }, Outcome::Stale,
                  nullptr},
        StaleCase{"done_on_an_order_canceled_meanwhile", R"({"status":"canceled"})",
                  [](const Json& o) { return Biz::setStatus(o, QStringLiteral("done")); }, Outcome::Stale, nullptr},
        StaleCase{"cancel_keeps_a_payment_taken_meanwhile", R"({"prepaid":400})",
                  [](const Json& o) { return Biz::setStatus(o, QStringLiteral("canceled")); }, Outcome::Changed,
                  [](const Json& s) {
                    EXPECT_EQ(textOf(s["status"]), QStringLiteral("canceled"));
                    // Canceling changes the status and keeps the 400 on record, although the
                    // dialog's copy had 0.
                    EXPECT_DOUBLE_EQ(util::toD(s["prepaid"]), 400);
                  }},
        StaleCase{"edit_keeps_a_payment_taken_meanwhile", R"({"prepaid":400})",
                  [](const Json& o) {
                    // The stored lines are still the ones the dialog saw, so the edit goes through
                    // despite the new payment.
                    return Biz::editOrder(o, {J(R"({"productId":"x","name":"Чай","price":100,"qty":12})")});
                  },
                  Outcome::Changed,
                  [](const Json& s) {
                    // 12 × 100 = 1200, with the 400 paid meanwhile still counted towards it.
                    EXPECT_DOUBLE_EQ(util::toD(s["total"]), 1200);
                    EXPECT_DOUBLE_EQ(util::toD(s["prepaid"]), 400);
                  }},
        StaleCase{"edit_of_lines_changed_meanwhile",
                  R"({"total":500,"items":[{"productId":"x","name":"Чай","price":100,"qty":5}]})",
                  [](const Json& o) {
                    // The stored quantity is now 5 while the dialog started from 10, so its new
                    // list would undo the other edit.
                    return Biz::editOrder(o, {J(R"({"productId":"x","name":"Чай","price":100,"qty":12})")});
                  },
                  Outcome::Stale, nullptr},
        StaleCase{"edit_of_an_order_returned_meanwhile", R"({"status":"returned"})",
                  [](const Json& o) {
                    // Here the lines are as seen; the returned status alone blocks the edit.
                    return Biz::editOrder(o, {J(R"({"productId":"x","name":"Чай","price":100,"qty":12})")});
                  },
                  Outcome::Stale, nullptr},
        StaleCase{"restore_of_a_deleted_order", R"({"deleted":true})",
                  [](const Json& o) { return Biz::setStatus(o, QStringLiteral("done")); }, Outcome::Gone, nullptr},
        StaleCase{"payment_on_a_deleted_order", R"({"deleted":true})",
                  [](const Json& o) { return Biz::takePayment(o, QStringLiteral("cash"), 10); }, Outcome::Gone,
                  nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SalesTest, an_edit_that_changes_nothing_says_so_and_writes_nothing) {
  Rec stored = store().put(kOrders, J(kUnpaid));
  const size_t activity = count("activity");
  const Biz::OrderWrite same = Biz::editOrder(*stored, {J(R"({"productId":"x","name":"Чай","price":100,"qty":10})")});
  // Unchanged is an outcome of its own, apart from Failed, so the caller can tell "nothing to do"
  // from an error.
  EXPECT_EQ(int(same.outcome), int(Outcome::Unchanged));
  EXPECT_EQ(count("activity"), activity);
  // The old copy is still valid for this call, because the first edit wrote nothing. One piece
  // more is enough to count as a change.
  const Biz::OrderWrite more = Biz::editOrder(*stored, {J(R"({"productId":"x","name":"Чай","price":100,"qty":11})")});
  EXPECT_EQ(int(more.outcome), int(Outcome::Changed));
}

TEST_F(SalesTest, an_edit_the_store_refuses_is_a_failure) {
  Rec stored = store().put(kOrders, J(kUnpaid));
  // The note about an edit is a separate record, written together with the order. Its failure has
  // to take the order change back as well.
  failWritesOf("orderNotes");
  const Biz::OrderWrite w = Biz::editOrder(*stored, {J(R"({"productId":"x","name":"Чай","price":100,"qty":11})")});
  EXPECT_EQ(int(w.outcome), int(Outcome::Failed));
  // An OrderWrite converts to bool, and a failed write has to read as false.
  EXPECT_FALSE(w);
  EXPECT_EQ(order(stored), *stored);
}

// ---- a client's debt over several orders ----

struct DebtCase {
  const char* name;
  double amount;
  double recorded;
  bool firstPaid;
  double secondPrepaid;  // after
  bool secondPaid;
};

class CollectDebt : public SalesTest, public ::testing::WithParamInterface<DebtCase> {};

// The client owes 100 on the order of 1 March and 60 - 10 = 50 on that of 5 March, 150 in total.
// Creation date and not write order decides who is paid first, so the later order is stored first.
TEST_P(CollectDebt, pays_the_oldest_orders_first_in_one_notification) {
  const DebtCase& c = GetParam();
  Rec client = store().put(QStringLiteral("clients"), J(R"({"name":"Дана","phone":"+77011112233"})"));
  const std::string cid = records::uuidOf(*client).toStdString();
  // Created out of order: the 5 March order is written first.
  Json late = J(R"({"code":2,"status":"new","paid":false,"prepaid":10,"total":60,"paymentMethod":"cash",
                    "createdAt":"2025-03-05T10:00:00.000Z","items":[]})");
  Json early = J(R"({"code":1,"status":"done","paid":false,"prepaid":0,"total":100,"paymentMethod":"cash",
                     "createdAt":"2025-03-01T10:00:00.000Z","items":[]})");
  // The paid order and the canceled one below are older than both open orders, so if either
  // counted as debt it would take the money first and upset the figures.
  Json settled = J(R"({"code":3,"status":"done","paid":true,"prepaid":0,"total":70,
                       "createdAt":"2025-02-01T10:00:00.000Z","items":[]})");
  Json canceled = J(R"({"code":4,"status":"canceled","paid":false,"prepaid":0,"total":500,
                        "createdAt":"2025-02-02T10:00:00.000Z","items":[]})");
  // The loop goes over pointers so that clientId lands in the four orders themselves and not in
  // copies.
  for (Json* o : {&late, &early, &settled, &canceled}) (*o)["clientId"] = cid;
  Rec second = store().put(kOrders, late);
  Rec first = store().put(kOrders, early);
  store().put(kOrders, settled);
  store().put(kOrders, canceled);
  int notified = 0;
  // The connection ends with this object. It is declared after the counter and thus destroyed
  // before it, so the lambda cannot touch a dead variable.
  QObject listener;
  QObject::connect(&App::I(), &App::notified, &listener, [&] { ++notified; });

  const std::optional<double> got = Biz::collectDebt(QString::fromStdString(cid), QStringLiteral("card"), c.amount);

  ASSERT_TRUE(got);
  EXPECT_DOUBLE_EQ(*got, c.recorded);
  // One notification even when two orders are written, so listeners react once to the whole
  // collection.
  EXPECT_EQ(notified, 1);
  const Json a = order(first), b = order(second);
  EXPECT_EQ(a["paid"].get<bool>(), c.firstPaid);
  // An order settled here takes over the method of this payment, replacing its earlier "cash".
  if (c.firstPaid) {
    EXPECT_EQ(textOf(a["paymentMethod"]), QStringLiteral("card"));
  }
  EXPECT_EQ(b["paid"].get<bool>(), c.secondPaid);
  EXPECT_DOUBLE_EQ(util::toD(b["prepaid"]), c.secondPrepaid);
  // Adding part of the money does not change the method: in the first case 20 by card reaches this
  // order and it still says "cash".
  if (!c.secondPaid) {
    EXPECT_EQ(textOf(b["paymentMethod"]), QStringLiteral("cash"));
  }
}

// 120 pays the first order's 100, and the remaining 20 raises the second's prepaid from 10 to 30.
// Of 1000 only 150 is recorded, and the second order, now paid in full, has its prepaid reset to
// 0. 40 stays within the first order, so the second keeps its 10.
INSTANTIATE_TEST_SUITE_P(
    Biz, CollectDebt,
    ::testing::Values(DebtCase{"part_of_the_debt_settles_the_oldest_and_adds_to_the_next", 120, 120, true, 30, false},
                      DebtCase{"more_than_the_debt_records_only_what_is_owed", 1000, 150, true, 0, true},
                      DebtCase{"less_than_the_oldest_order_owes", 40, 40, false, 10, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SalesTest, debt_collection_pays_only_the_orders_the_user_may_see) {
  signIn(staffCfg(R"(,"employee_can_see_others":false)"));
  Rec client = store().put(QStringLiteral("clients"), J(R"({"name":"Дана"})"));
  const std::string cid = records::uuidOf(*client).toStdString();
  Json own = J(R"({"code":1,"status":"new","paid":false,"prepaid":0,"total":100,"actorEmployeeId":"emp-1",
                   "createdAt":"2025-03-02T10:00:00.000Z","items":[]})");
  Json others = J(R"({"code":2,"status":"new","paid":false,"prepaid":0,"total":50,"actorEmployeeId":"emp-2",
                      "createdAt":"2025-03-01T10:00:00.000Z","items":[]})");
  own["clientId"] = cid;
  others["clientId"] = cid;
  Rec mine = store().put(kOrders, own);
  Rec theirs = store().put(kOrders, others);

  // The other employee's order is the older one and would come first if it counted. Of the 150
  // offered, only the 100 owed on the user's own order is recorded.
  EXPECT_EQ(Biz::collectDebt(QString::fromStdString(cid), QStringLiteral("cash"), 150), std::optional<double>(100));
  EXPECT_TRUE(order(mine)["paid"].get<bool>());
  EXPECT_FALSE(order(theirs)["paid"].get<bool>());
}

TEST_F(SalesTest, a_debt_collection_the_store_refuses_writes_nothing) {
  Rec client = store().put(QStringLiteral("clients"), J(R"({"name":"Дана"})"));
  const std::string cid = records::uuidOf(*client).toStdString();
  // Two orders are needed to see that the collection is one unit: with one, a half-finished run
  // could not be told from a clean refusal.
  for (const char* at : {"2025-03-01T10:00:00.000Z", "2025-03-02T10:00:00.000Z"}) {
    Json o = J(R"({"status":"new","paid":false,"prepaid":0,"total":100,"items":[]})");
    o["clientId"] = cid;
    o["createdAt"] = at;
    store().put(kOrders, o);
  }
  failWritesOf("activity");
  // A refused write gives an empty result, not a recorded amount of 0.
  EXPECT_EQ(Biz::collectDebt(QString::fromStdString(cid), QStringLiteral("cash"), 200), std::nullopt);
  healWritesOf("activity");
  // The full 2 × 100 is still owed, so neither order kept a payment.
  EXPECT_EQ(answerOf(store().clientStats(QString::fromStdString(cid)))->debt, 200);
}

}  // namespace
