/*
 * Checks how shifts are opened, closed and summed up, against a store filled by hand and a clock
 * the tests move themselves. Times are mostly written as seconds from one fixed opening moment,
 * negative ones falling before the shift. Since opening, closing and expenses take their time from
 * the clock, each test has to move it before the call whose time matters.
 */
#include "core/base/iso_time.h"
#include "core/sales/shifts.h"
#include "tests/core/sales/sales_fixture.h"
#include "tests/support/cases.h"

namespace {

const QDateTime kOpen(QDate(2025, 3, 8), QTime(9, 0), Qt::UTC);

QString stamp(int seconds) { return iso::format(kOpen.addSecs(seconds)); }

class ShiftsTest : public SalesTest {
 protected:
  void SetUp() override {
    SalesTest::SetUp();
    // Set after the base set-up, so the clock starts at kOpen whatever that left behind.
    time().setNow(kOpen);
  }
  // An order written as the server or an earlier sale left it.
  void orderAt(int createdSec, double total, const char* status, bool paid, double prepaid,
               std::optional<int> paidSec, const char* method = "cash") {
    // Written straight to the store rather than through a sale, so creation time, payment time,
    // status and prepayment can be combined freely.
    Json o{{"code", ++code_}, {"total", total},       {"status", status}, {"paid", paid}, {"prepaid", prepaid},
           {"paymentMethod", method}, {"createdAt", stamp(createdSec)}};
    // An order without a payment time gets an explicit null, not a missing key.
    o["paidAt"] = paidSec ? Json(stamp(*paidSec).toStdString()) : Json();
    ASSERT_TRUE(store().put(QStringLiteral("orders"), o));
  }
  int code_ = 0;
};

TEST_F(ShiftsTest, opening_carries_the_cash_left_by_the_last_shift) {
  EXPECT_FALSE(Shifts::current());
  EXPECT_EQ(Shifts::lastLeftCash(), 0);
  // Cash is rounded to two decimals, so 250.555 is stored as 250.56.
  Rec first = Shifts::open(250.555);
  ASSERT_TRUE(first);
  EXPECT_DOUBLE_EQ(util::toD(member(*first, "openingCash")), 250.56);
  EXPECT_EQ(textOf(member(*first, "openedById")), QStringLiteral("owner"));
  // Opening again gives the open shift back.
  EXPECT_EQ(records::uuidOf(*Shifts::open(1)), records::uuidOf(*first));

  time().setNow(kOpen.addSecs(3600));
  // The arguments are the cash counted and the cash left in the drawer. They differ so that the
  // next opening shows which one carries over: 500, the amount left.
  ASSERT_TRUE(Shifts::close(480, 500));
  EXPECT_FALSE(Shifts::close(1, 1));
  time().setNow(kOpen.addSecs(7200));
  Rec second = Shifts::open();
  EXPECT_DOUBLE_EQ(util::toD(member(*second, "openingCash")), 500);

  // Without a left amount the counted cash carries over.
  time().setNow(kOpen.addSecs(9000));
  Rec closed = Shifts::close(480, 0);
  Json copy = *closed;
  // Null is not the same as 0 left: it means no amount is known, and only then does the counted
  // 480 take over. The record is immutable, so a copy under the same id replaces it, and the list
  // still holds two shifts.
  copy["leftCash"] = nullptr;
  store().put(QStringLiteral("shifts"), copy);
  EXPECT_DOUBLE_EQ(Shifts::lastLeftCash(), 480);
  EXPECT_EQ(Shifts::all().size(), 2u);
  EXPECT_EQ(records::uuidOf(*Shifts::all().front()), records::uuidOf(*closed));
}

TEST_F(ShiftsTest, of_two_open_shifts_the_earliest_wins) {
  // The later shift is stored first, so the earliest has to be found by its opening time and not
  // by the order of writing.
  store().put(QStringLiteral("shifts"), Json{{"openedAt", stamp(60)}, {"closedAt", nullptr}});
  Rec early = store().put(QStringLiteral("shifts"), Json{{"openedAt", stamp(0)}, {"closedAt", nullptr}});
  Rec cur = Shifts::current();
  ASSERT_TRUE(cur);
  EXPECT_EQ(records::uuidOf(*cur), records::uuidOf(*early));
  // Once the current shift has been chosen, the later open one is no longer listed.
  EXPECT_EQ(Shifts::all().size(), 1u);
}

TEST_F(ShiftsTest, staff_open_and_close_under_their_own_id) {
  signIn(staffCfg());
  Rec s = Shifts::open(0);
  EXPECT_EQ(textOf(member(*s, "openedById")), QStringLiteral("emp-1"));
  EXPECT_EQ(textOf(member(*s, "openedBy")), QStringLiteral("Дана"));
  Rec c = Shifts::close(0, 0);
  EXPECT_EQ(textOf(member(*c, "closedById")), QStringLiteral("emp-1"));
}

TEST_F(ShiftsTest, summary_counts_sales_payments_debts_and_expenses_within_the_shift) {
  Rec shift = Shifts::open(1000);
  ASSERT_TRUE(shift);
  orderAt(-100, 999, "done", true, 0, -100);             // before the shift: left out though the store returns it
  orderAt(10, 100, "done", true, 0, 10);                 // cash sale
  orderAt(20, 100, "done", false, 40, std::nullopt);     // debt sale, 40 paid in cash
  orderAt(30, 80, "done", true, 0, 30 + 600, "card");    // settled by card ten minutes later
  orderAt(-86400, 70, "done", true, 0, 40, "online");    // an older debt settled in this shift
  orderAt(50, 55, "canceled", false, 0, std::nullopt);   // cancelled: counted as such only
  orderAt(60, 45, "reserved", false, 0, std::nullopt);   // reserved: nothing at all
  orderAt(70, 30, "done", true, 0, 70 + 120);            // paid 120 s later: still at the sale
  orderAt(80, 20, "done", true, 0, 80 + 121, "card");    // 121 s later: a later payment
  store().put(QStringLiteral("operations"), Json{{"type", "payment"}, {"amount", 25}, {"createdAt", stamp(5)}});
  store().put(QStringLiteral("operations"), Json{{"type", "debt"}, {"amount", 60}, {"createdAt", stamp(6)}});
  store().put(QStringLiteral("operations"), Json{{"type", "payment"}, {"amount", 99}, {"createdAt", stamp(-5)}});
  // The expense is stamped by the clock, so the clock must stand inside the shift first.
  time().setNow(kOpen.addSecs(90));
  ASSERT_TRUE(Biz::addExpense(QStringLiteral(" Вода "), 15.257));

  time().setNow(kOpen.addSecs(3600));
  Rec closed = Shifts::close(1200, 300);
  ASSERT_TRUE(closed);
  const Json sum = member(*closed, "summary");
  // Sales are 100 + 100 + 80 + 30 + 20 = 330, by creation time. Cash is 100 + 40 + 30 = 170 and
  // card 80 + 20 = 100; the older order adds only its 70 online, not a sale. Unpaid is 100 − 40 =
  // 60. Expected cash is 1000 + 170 + 25 repaid − 15.26 = 1179.74: debt given and the counted 1200
  // do not touch it. Whole numbers compare equal to doubles in this JSON library.
  const Json want = J(R"({"salesCount":5,"sales":330,"cash":170,"card":100,"online":70,"unpaid":60,"canceled":1,
      "debtGiven":60,"debtRepaid":25,"expenses":15.26,"opening":1000,"expectedCash":1179.74})");
  EXPECT_EQ(sum, want) << sum.dump();
  EXPECT_DOUBLE_EQ(util::toD(member(*closed, "expectedCash")), 1179.74);
}

TEST_F(ShiftsTest, the_closing_instant_belongs_to_the_shift) {
  Shifts::open(0);
  time().setNow(kOpen.addSecs(600));
  // Paid exactly as the shift closes; the summary is taken with the closing
  // time already set.
  orderAt(-3600, 40, "done", true, 0, 600);
  Rec closed = Shifts::close(0, 0);
  EXPECT_DOUBLE_EQ(util::toD(member(member(*closed, "summary"), "cash")), 40);

  // An order paid after the close is outside.
  orderAt(-3600, 50, "done", true, 0, 601);
  // The order was paid one second after the close, so summing the closed shift again still gives
  // 40: its closing time bounds the count, not the present.
  EXPECT_DOUBLE_EQ(Shifts::summary(*closed).value().cash, 40);
}

TEST_F(ShiftsTest, a_shift_whose_orders_cannot_be_read_has_no_summary) {
  Rec shift = Shifts::open(300);
  ASSERT_TRUE(shift);
  time().setNow(kOpen.addSecs(600));
  orderAt(60, 40, "done", true, 0, 60);
  // Renaming the table makes reads fail while keeping the rows, so renaming it back restores them.
  ASSERT_TRUE(peek().exec("ALTER TABLE rec RENAME TO rec_away"));
  // Not the opening cash alone: that would tell the cashier to expect 300.
  EXPECT_EQ(Shifts::summary(*shift), std::nullopt);
  ASSERT_TRUE(peek().exec("ALTER TABLE rec_away RENAME TO rec"));
  // The same shift can be summed once reading works again, 300 + 40 = 340, so a failed attempt
  // leaves no trace.
  EXPECT_DOUBLE_EQ(Shifts::summary(*shift).value().expectedCash, 340);
}

TEST_F(ShiftsTest, an_unreadable_opening_gives_an_empty_summary) {
  // Unlike a failed read, an opening time that cannot be parsed still gives a summary: nothing is
  // counted, and the opening cash, here a string, is read as the number 300 and becomes the
  // expected cash.
  const ShiftSummary s = Shifts::summary(J(R"({"openedAt":"yesterday","openingCash":"300"})")).value();
  EXPECT_EQ(s.toJson(), J(R"({"salesCount":0,"sales":0.0,"cash":0.0,"card":0.0,"online":0.0,"unpaid":0.0,"canceled":0,
      "debtGiven":0.0,"debtRepaid":0.0,"expenses":0.0,"opening":300.0,"expectedCash":300.0})"));
}

TEST_F(ShiftsTest, an_expense_is_dated_by_the_shops_calendar) {
  // 20:30 UTC is already 05:30 the next morning in Tokyo, nine hours ahead, so an expense dated by
  // UTC would land on the day before.
  time().setNow(QDateTime(QDate(2025, 3, 8), QTime(20, 30), Qt::UTC));
  setShop("timezone", "Asia/Tokyo");
  ASSERT_TRUE(Biz::addExpense(QStringLiteral("Аренда"), 100));
  const auto list = store().all(QStringLiteral("expenses"));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(textOf(member(*list[0], "spentAt")), QStringLiteral("2025-03-09"));
}

}  // namespace
