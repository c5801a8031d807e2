// Money a shift took: every sum paid on an order counts once, in the shift
// whose time it was paid in, under the method it was paid by. The figures
// below are counted by hand from the drawer, not from the code.

#include "core/base/iso_time.h"
#include "core/docs/shift_report.h"
#include "core/sales/shifts.h"
#include "tests/core/sales/sales_fixture.h"

namespace {

const QDateTime kStart(QDate(2025, 3, 8), QTime(9, 0), Qt::UTC);

enum class Do {
  Open,     // amount: the opening cash
  Close,    // amount: the cash counted
  Sell,     // amount: the total; paid: paid now; method
  Pay,      // amount taken on sale number `order` by method (the order detail's payment)
  Restore,  // sale number `order` canceled, then made done again (which settles it)
  Edit,     // sale number `order` edited to `amount` units of its one line
  Expense,  // amount
};

struct Step {
  int at;  // seconds after kStart
  Do what;
  double amount = 0;
  double paid = 0;
  const char* method = "cash";
  int order = 0;
  int units = 1;  // Sell: the line's quantity
};

struct Figures {
  double cash, card, online, expectedCash;
};

struct MoneyCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<Figures> shifts;  // oldest first; the last one may still be open
};

class ShiftMoney : public SalesTest {
 protected:
  void SetUp() override {
    SalesTest::SetUp();
    time().setNow(kStart);
  }
  void at(int seconds) { time().setNow(kStart.addSecs(seconds)); }

  // A sale of one line priced at total (two lines' worth when it is to be
  // edited down later), by the given method, paid as given.
  Rec sell(double total, double paid, const char* method, int units = 1) {
    Cart cart(QStringLiteral("1"));
    cart.client = client();
    cart.lines.push_back(lineOf(product(Json{{"name", "Товар"}, {"price", total / units}}), units));
    Rec sold = Biz::sell(cart, QString::fromLatin1(method), paid);
    EXPECT_TRUE(sold);
    return sold;
  }
  Json client() {
    if (!client_) client_ = store().put(QStringLiteral("clients"), Json{{"name", "Зарина"}, {"phone", "+992900000111"}});
    return *client_;
  }
  QString clientId() { return records::uuidOf(client()); }

  void run(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      at(s.at);
      const QString method = QString::fromLatin1(s.method);
      switch (s.what) {
        case Do::Open:
          ASSERT_TRUE(Shifts::open(s.amount));
          break;
        case Do::Close:
          ASSERT_TRUE(Shifts::close(s.amount, s.amount));
          break;
        case Do::Sell:
          sold_.push_back(sell(s.amount, s.paid, s.method, s.units));
          break;
        case Do::Pay:
          ASSERT_EQ(Biz::takePayment(order(sold_.at(size_t(s.order))), method, s.amount).outcome,
                    Biz::Outcome::Changed);
          break;
        case Do::Restore:
          ASSERT_TRUE(Biz::setStatus(order(sold_.at(size_t(s.order))), QStringLiteral("canceled")));
          ASSERT_TRUE(Biz::setStatus(order(sold_.at(size_t(s.order))), QStringLiteral("done")));
          break;
        case Do::Edit: {
          Json items = order(sold_.at(size_t(s.order)))["items"];
          items[0]["qty"] = s.amount;
          ASSERT_EQ(Biz::editOrder(order(sold_.at(size_t(s.order))), {items[0]}).outcome, Biz::Outcome::Changed);
          break;
        }
        case Do::Expense:
          ASSERT_TRUE(Biz::addExpense(QStringLiteral("Вода"), s.amount));
          break;
      }
    }
  }

  // Oldest first.
  std::vector<Rec> shifts() {
    std::vector<Rec> all = Shifts::all();
    std::reverse(all.begin(), all.end());
    return all;
  }

  std::vector<Rec> sold_;
  Rec client_;
};

void PrintTo(const MoneyCase& c, std::ostream* out) { *out << c.name; }

class ShiftMoneyTable : public ShiftMoney, public ::testing::WithParamInterface<MoneyCase> {};

::testing::AssertionResult same(const Figures& want, const ShiftSummary& got) {
  if (got.cash == want.cash && got.card == want.card && got.online == want.online &&
      got.expectedCash == want.expectedCash)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "cash " << got.cash << ", card " << got.card << ", online " << got.online
                                       << ", expected cash " << got.expectedCash << "; by hand: cash " << want.cash
                                       << ", card " << want.card << ", online " << want.online << ", expected cash "
                                       << want.expectedCash;
}

ShiftSummary stored(const Json& shift) {
  const Json& s = member(shift, "summary");
  ShiftSummary out;
  out.cash = util::toD(member(s, "cash"));
  out.card = util::toD(member(s, "card"));
  out.online = util::toD(member(s, "online"));
  out.expectedCash = util::toD(member(s, "expectedCash"));
  return out;
}

TEST_P(ShiftMoneyTable, each_sum_counts_in_the_shift_it_was_paid_in) {
  const MoneyCase& c = GetParam();
  run(c.steps);
  const std::vector<Rec> list = shifts();
  ASSERT_EQ(list.size(), c.shifts.size());
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE("shift " + std::to_string(i + 1));
    const Json& shift = *list[i];
    const ShiftSummary now = Shifts::summary(shift).value();
    if (member(shift, "closedAt").is_null()) {
      EXPECT_TRUE(same(c.shifts[i], now));
    } else {
      // What the Z report prints, frozen at the close; reckoned again now,
      // after every later payment, the shift still took what it took.
      EXPECT_TRUE(same(c.shifts[i], stored(shift)));
      EXPECT_TRUE(same(c.shifts[i], now)) << "reckoned again";
    }
  }
}

// All sales carry a client; totals and payments in whole money so that every
// figure is checked exactly.
INSTANTIATE_TEST_SUITE_P(
    Shift, ShiftMoneyTable,
    ::testing::Values(
        MoneyCase{"paid_in_full_at_the_sale",
                  {{0, Do::Open, 500},
                   {60, Do::Sell, 200, 200, "cash"},
                   {120, Do::Sell, 150, 150, "card"},
                   {180, Do::Sell, 90, 90, "online"},
                   {600, Do::Close, 700}},
                  {{200, 150, 90, 700}}},
        MoneyCase{"debt_with_a_part_paid_at_the_sale",
                  {{0, Do::Open, 1000}, {60, Do::Sell, 340, 100, "cash"}, {600, Do::Close, 1100}},
                  {{100, 0, 0, 1100}}},
        MoneyCase{"a_part_collected_in_the_same_shift",
                  {{0, Do::Open, 1000}, {60, Do::Sell, 340, 100, "cash"}, {300, Do::Pay, 40, 0, "cash", 0}},
                  {{140, 0, 0, 1140}}},
        MoneyCase{"a_part_collected_by_card_in_the_same_shift",
                  {{0, Do::Open, 1000}, {60, Do::Sell, 340, 100, "cash"}, {300, Do::Pay, 40, 0, "card", 0}},
                  {{100, 40, 0, 1100}}},
        MoneyCase{"a_part_collected_in_a_later_shift",
                  {{0, Do::Open, 1000},
                   {60, Do::Sell, 340, 100, "cash"},
                   {600, Do::Close, 1100},
                   {1000, Do::Open, 1100},
                   {1200, Do::Pay, 40, 0, "cash", 0}},
                  {{100, 0, 0, 1100}, {40, 0, 0, 1140}}},
        MoneyCase{"the_rest_settled_in_a_later_shift",
                  {{0, Do::Open, 1000},
                   {60, Do::Sell, 340, 100, "cash"},
                   {600, Do::Close, 1100},
                   {1000, Do::Open, 1100},
                   {1200, Do::Pay, 240, 0, "card", 0}},
                  {{100, 0, 0, 1100}, {0, 240, 0, 1100}}},
        MoneyCase{"settled_within_120_s_of_the_sale",
                  {{0, Do::Open, 1000}, {60, Do::Sell, 340, 100, "cash"}, {120, Do::Pay, 240, 0, "card", 0}},
                  {{100, 240, 0, 1100}}},
        MoneyCase{"settled_more_than_120_s_after_the_sale",
                  {{0, Do::Open, 1000}, {60, Do::Sell, 340, 100, "cash"}, {600, Do::Pay, 240, 0, "online", 0}},
                  {{100, 0, 240, 1100}}},
        MoneyCase{"settled_within_120_s_of_a_sale_made_before_the_shift",
                  {{-60, Do::Sell, 340, 100, "cash"}, {0, Do::Open, 1000}, {30, Do::Pay, 240, 0, "cash", 0}},
                  {{240, 0, 0, 1240}}},
        MoneyCase{"card_and_online_collections",
                  {{0, Do::Open, 1000},
                   {60, Do::Sell, 600, 0, "cash"},
                   {300, Do::Pay, 100, 0, "card", 0},
                   {400, Do::Pay, 150, 0, "online", 0},
                   {500, Do::Pay, 50, 0, "cash", 0}},
                  {{50, 100, 150, 1050}}},
        MoneyCase{"collections_when_no_shift_is_open",
                  {{0, Do::Sell, 340, 100, "cash"},
                   {60, Do::Pay, 40, 0, "cash", 0},
                   {600, Do::Open, 1000},
                   {700, Do::Pay, 150, 0, "card", 0},
                   {800, Do::Close, 1000},
                   {2000, Do::Pay, 50, 0, "cash", 0},
                   {3000, Do::Open, 1000}},
                  {{0, 150, 0, 1000}, {0, 0, 0, 1000}}},
        MoneyCase{"restoring_a_debt_settles_only_what_was_still_owed",
                  {{0, Do::Open, 1000},
                   {60, Do::Sell, 340, 100, "cash"},
                   {600, Do::Close, 1100},
                   {1000, Do::Open, 1100},
                   {1200, Do::Restore, 0, 0, "cash", 0}},
                  {{100, 0, 0, 1100}, {240, 0, 0, 1340}}},
        MoneyCase{"an_edit_that_settles_a_debt_hands_back_the_excess",
                  {{0, Do::Open, 1000},
                   {60, Do::Sell, 200, 150, "cash", 0, 2},
                   {600, Do::Close, 1150},
                   {1000, Do::Open, 1150},
                   {1200, Do::Edit, 1, 0, "cash", 0}},
                  {{150, 0, 0, 1150}, {-50, 0, 0, 1100}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The shop's own story: a debt made before shifts were switched on, paid off
// in parts, the last parts during the first shift.
TEST_F(ShiftMoney, debt_collected_in_the_clients_screen_counts_in_the_drawer) {
  at(-7200);
  Rec debt = sell(340, 100, "cash");
  ASSERT_TRUE(debt);
  at(-3600);
  ASSERT_EQ(Biz::collectDebt(clientId(), QStringLiteral("cash"), 100), 100);
  at(0);
  Rec shift = Shifts::open(1000.0);
  at(60);
  ASSERT_TRUE(sell(180, 180, "cash"));
  at(120);
  ASSERT_TRUE(Biz::addExpense(QStringLiteral("Вода"), 150));
  EXPECT_EQ(Shifts::summary(*Shifts::current())->expectedCash, 1030);  // 1000 + 180 − 150

  at(300);
  ASSERT_EQ(Biz::collectDebt(clientId(), QStringLiteral("cash"), 40), 40);
  EXPECT_EQ(Shifts::summary(*Shifts::current())->cash, 220);
  EXPECT_EQ(Shifts::summary(*Shifts::current())->expectedCash, 1070);

  at(600);
  ASSERT_EQ(Biz::collectDebt(clientId(), QStringLiteral("cash"), 100), 100);  // settles the order
  EXPECT_TRUE(order(debt)["paid"].get<bool>());
  const ShiftSummary open = *Shifts::summary(*Shifts::current());
  EXPECT_EQ(open.cash, 320);            // 180 + 40 + 100
  EXPECT_EQ(open.expectedCash, 1170);   // 1000 + 320 − 150: what the drawer holds
  EXPECT_EQ(open.sales, 180);
  EXPECT_EQ(open.salesCount, 1);

  at(900);
  Rec closed = Shifts::close(1300, 1300);
  ASSERT_TRUE(closed);
  EXPECT_EQ(util::toD(member(*closed, "expectedCash")), 1170);
  const QStringList lines = ShiftReport::of(*closed).value().lines;
  for (const char* line : {"Наличными: 320 ₸", "Картой: 0 ₸", "Онлайн: 0 ₸", "Должно быть наличных: 1\u202F170 ₸",
                           "Пересчитано: 1\u202F300 ₸", "Разница: 130 ₸", "Расходы: 150 ₸"})
    EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line << "\n" << lines.join('\n').toStdString();
}

// Another till took a part of an old debt during this shift: the order comes
// in from the server with its log, and this till's shift counts the part.
TEST_F(ShiftMoney, a_part_taken_on_another_till_counts_in_the_shift) {
  at(-3600);
  Rec debt = sell(340, 100, "cash");
  at(0);
  ASSERT_TRUE(Shifts::open(1000.0));
  at(300);
  Json pulled = records::wireForm(order(debt));
  pulled["paymentLog"] = Json::array({Json{{"at", pulled["createdAt"]}, {"amount", 100}, {"method", "cash"}},
                                      Json{{"at", iso::format(kStart.addSecs(290)).toStdString()},
                                           {"amount", 40},
                                           {"method", "card"}}});
  pulled["prepaid"] = 140;
  pulled["updatedAt"] = iso::format(kStart.addSecs(290)).toStdString();
  ASSERT_TRUE(store().applyRemote(QStringLiteral("orders"), pulled));
  const ShiftSummary s = *Shifts::summary(*Shifts::current());
  EXPECT_EQ(s.card, 40);
  EXPECT_EQ(s.cash, 0);
  EXPECT_EQ(s.expectedCash, 1000);

  // The log this till writes goes to the server with the order.
  at(400);
  ASSERT_TRUE(Biz::takePayment(order(debt), QStringLiteral("cash"), 50));
  EXPECT_EQ(records::wireForm(order(debt))["paymentLog"].size(), 3u);
  EXPECT_EQ(Shifts::summary(*Shifts::current())->expectedCash, 1050);
}

// A till of an earlier version settles an order that has a log, keeping the
// log as an unknown key but adding nothing to it: the shift counts what that
// payment took, not the whole total.
TEST_F(ShiftMoney, a_settling_payment_that_kept_no_log_counts_what_it_took) {
  ASSERT_TRUE(Shifts::open(1000.0));
  at(60);
  Rec debt = sell(340, 100, "cash");
  at(300);
  ASSERT_TRUE(Biz::takePayment(order(debt), QStringLiteral("cash"), 40));
  at(600);
  Json older = order(debt);
  older["paid"] = true;
  older["prepaid"] = 0;
  older["paidAt"] = iso::format(kStart.addSecs(600)).toStdString();
  older["paymentMethod"] = "card";
  ASSERT_TRUE(store().put(QStringLiteral("orders"), older));
  const ShiftSummary s = *Shifts::summary(*Shifts::current());
  EXPECT_EQ(s.cash, 140);  // 100 at the sale, 40 taken here
  EXPECT_EQ(s.card, 200);  // 340 − 140
  EXPECT_EQ(s.expectedCash, 1140);
}

// The record's shape that the service and other tills read stays as it was:
// a part leaves the order unpaid with the prepayment grown and its method
// unchanged; the settling one clears the prepayment and stores its method.
TEST_F(ShiftMoney, payments_keep_the_order_fields_other_tills_read) {
  Rec debt = sell(340, 100, "cash");
  at(300);
  ASSERT_TRUE(Biz::takePayment(order(debt), QStringLiteral("card"), 40));
  Json o = order(debt);
  EXPECT_FALSE(o["paid"].get<bool>());
  EXPECT_EQ(util::toD(o["prepaid"]), 140);
  EXPECT_TRUE(o["paidAt"].is_null());
  EXPECT_EQ(textOf(o["paymentMethod"]), QStringLiteral("cash"));
  at(600);
  ASSERT_TRUE(Biz::takePayment(o, QStringLiteral("online"), 200));
  o = order(debt);
  EXPECT_TRUE(o["paid"].get<bool>());
  EXPECT_EQ(util::toD(o["prepaid"]), 0);
  EXPECT_EQ(textOf(o["paidAt"]), iso::format(kStart.addSecs(600)));
  EXPECT_EQ(textOf(o["paymentMethod"]), QStringLiteral("online"));
}

}  // namespace
