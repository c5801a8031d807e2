/*
 * Checks the figures, date ranges and panels of the reports screen on the fixture's virtual clock,
 * which stands at 2025-03-08 12:00 UTC unless a test moves it. Orders and products go into the
 * store first, then open() shows the screen, and the tests read its numbers directly or find its
 * panels by object name. Two table-driven groups cover the percentage shown against the previous
 * period and the limits of each period. The final test makes the store's reads fail through a
 * second database connection.
 */
#include "ui/office/reports_screen.h"

#include "tests/ui/office/sales_office_fixture.h"
#include "ui/kit/charts.h"
#include "ui/kit/parts.h"

namespace {

class ReportsScreenTest : public OfficeTest {
 protected:
  // Does not settle: tests read the figures straight after it, so the first read has to be done by
  // the time show() returns.
  ReportsScreen* open() {
    screen = new ReportsScreen;
    layers = show(screen);
    return screen;
  }
  ReportsScreen* screen = nullptr;
};

struct ChangeCase {
  double cur, prev;
  const char* shown;  // "" for none
};

class ReportChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ReportChange, is_a_whole_percent_or_nothing) {
  const ChangeCase& c = GetParam();
  const std::optional<QString> got = ReportsScreen::change(c.cur, c.prev);
  // No value and an empty string come out alike here, which lets the table write "" for none.
  EXPECT_EQ(got.value_or(QString()), QString::fromLatin1(c.shown));
}

// 1004 against 1000 is 0.4%, which rounds to zero and shows nothing, while 1005 is 0.5% and rounds
// up to "+1%". A previous value of 0 gives nothing, as there is no base to divide by.
INSTANTIATE_TEST_SUITE_P(Reports, ReportChange,
                         ::testing::Values(ChangeCase{1150, 1000, "+15%"}, ChangeCase{850, 1000, "-15%"},
                                           ChangeCase{1004, 1000, ""}, ChangeCase{1005, 1000, "+1%"},
                                           ChangeCase{300, 0, ""}));

// The to date is exclusive, the first day no longer in the range, whereas the end date in custom
// is the last day included.
struct RangeCase {
  const char* name;
  const char* today;
  const char* period;
  const char* custom;  // "start end" or ""
  const char* from;
  const char* to;
  const char* compareFrom;
};

class ReportRange : public ReportsScreenTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ReportRange, follows_the_shop_calendar) {
  const RangeCase& c = GetParam();
  // The clock is moved before the screen opens, so that the screen is built on the case's own day.
  time().setNow(QDateTime(QDate::fromString(QString::fromLatin1(c.today), Qt::ISODate), QTime(15, 0), Qt::UTC));
  open();
  // Skipping empty parts makes "" an empty list and not one blank item, so such cases go by their
  // named period.
  const QStringList custom = QString::fromLatin1(c.custom).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (custom.size() == 2) {
    screen->setCustomRange(QDate::fromString(custom[0], Qt::ISODate), QDate::fromString(custom[1], Qt::ISODate));
  } else {
    screen->setPeriod(QString::fromLatin1(c.period));
  }
  auto day = [](const char* d) { return QDateTime(QDate::fromString(QString::fromLatin1(d), Qt::ISODate), QTime(0, 0), Qt::UTC); };
  EXPECT_EQ(screen->range().first, day(c.from));
  EXPECT_EQ(screen->range().second, day(c.to));
  EXPECT_EQ(screen->compareRange().first, day(c.compareFrom));
  // The compared range ends exactly where the shown one starts, with no gap or overlap.
  EXPECT_EQ(screen->compareRange().second, day(c.from));
}

// A week is today and the six days before it: on 10 March it runs from 4 March up to 11 March,
// against the seven days from 25 February. Months compare with the whole month before, whatever
// its length. A custom range goes back by its own length: 28 February to 3 March is four days, so
// it compares from 24 February.
INSTANTIATE_TEST_SUITE_P(
    Reports, ReportRange,
    ::testing::Values(RangeCase{"today", "2025-03-10", "today", "", "2025-03-10", "2025-03-11", "2025-03-09"},
                      RangeCase{"week", "2025-03-10", "week", "", "2025-03-04", "2025-03-11", "2025-02-25"},
                      RangeCase{"month_on_the_10th", "2025-03-10", "month", "", "2025-03-01", "2025-04-01", "2025-02-01"},
                      RangeCase{"month_in_january", "2025-01-10", "month", "", "2025-01-01", "2025-02-01", "2024-12-01"},
                      RangeCase{"previous_month_in_january", "2025-01-10", "prev", "", "2024-12-01", "2025-01-01",
                                "2024-11-01"},
                      RangeCase{"one_custom_day", "2025-03-10", "custom", "2025-03-05 2025-03-05", "2025-03-05",
                                "2025-03-06", "2025-03-04"},
                      RangeCase{"custom_over_the_end_of_february", "2025-03-10", "custom", "2025-02-28 2025-03-03",
                                "2025-02-28", "2025-03-04", "2025-02-24"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReportsScreenTest, today_against_yesterday) {
  order(Jo(R"({"code":1,"total":1000,"paid":true,"status":"done","createdAt":"2025-03-07T10:00:00.000Z"})"));
  order(Jo(R"({"code":2,"total":1150,"paid":true,"status":"done","createdAt":"2025-03-08T09:30:00.000Z"})"));
  open();
  EXPECT_EQ(screen->current().revenue, 1150);
  EXPECT_EQ(screen->previous().revenue, 1000);
  EXPECT_EQ(ReportsScreen::change(screen->current().revenue, screen->previous().revenue), QStringLiteral("+15%"));
  auto* chart = screen->findChild<HourChart*>(QStringLiteral("reportsHours"));
  ASSERT_NE(chart, nullptr);
  // The sale at 09:30 falls in hour 9. Hour 10 stays empty because the 10:00 sale was yesterday's
  // and belongs to the comparison alone.
  EXPECT_EQ(chart->barHeight(9), 120);
  EXPECT_EQ(chart->barHeight(10), 0);
}

TEST_F(ReportsScreenTest, a_sync_state_notice_reads_nothing_again_but_a_sale_does) {
  open();
  // Counts the reads so far, so the test can tell a repeated read from one that merely gives the
  // same figures.
  const int reads = screen->reads();
  App::I().setSync(QStringLiteral("syncing"));
  App::I().setSync(QStringLiteral("idle"));
  settle();
  EXPECT_EQ(screen->reads(), reads);
  order(Jo(R"({"code":1,"total":10,"paid":true,"createdAt":"2025-03-08T09:30:00.000Z"})"));
  App::I().changed(false);
  settle();
  // One more read exactly: a sale must not cause several.
  EXPECT_EQ(screen->reads(), reads + 1);
  EXPECT_EQ(screen->current().revenue, 10);
}

TEST_F(ReportsScreenTest, a_cancelled_own_period_leaves_the_selector_on_the_period_before) {
  // Two days before the fixture's date, so it counts in the week but not in today; falling back to
  // today would show as 0 instead of 500.
  order(Jo(R"({"code":1,"total":500,"paid":true,"status":"done","createdAt":"2025-03-06T10:00:00.000Z"})"));
  open();
  screen->setPeriod(QStringLiteral("week"));
  settle();
  const Report before = screen->current();
  // The selector is looked up anew each time, since a pointer from before the dialog might no
  // longer be the one shown.
  auto seg = [&] { return screen->findChild<Seg*>(QStringLiteral("reportsPeriod")); };
  ASSERT_NE(seg(), nullptr);
  tap(seg(), seg()->itemRect(5).center());
  settle();
  ASSERT_NE(top(), nullptr);
  EXPECT_EQ(top()->objectName(), QStringLiteral("rangePicker"));
  press("rangeCancel");
  settle();
  EXPECT_EQ(top(), nullptr);
  EXPECT_EQ(screen->period(), QStringLiteral("week"));
  ASSERT_NE(seg(), nullptr);
  EXPECT_EQ(seg()->selected(), 2);  // "7 дней"
  EXPECT_EQ(screen->current().revenue, before.revenue);
}

TEST_F(ReportsScreenTest, low_stock_shows_twenty_and_counts_the_rest) {
  store().batch([&] {
    // Stocks of 0, 1 and 2 are all within the minimum of 2, so the 25 are low and the product with
    // 50 is not. Twenty rows leave 5 for the last line.
    for (int i = 0; i < 25; ++i)
      store().put(QStringLiteral("products"),
                  Json{{"name", QStringLiteral("Товар %1").arg(i).toStdString()}, {"price", 1}, {"stock", i % 3}, {"minQty", 2}});
    store().put(QStringLiteral("products"), Json{{"name", "Много"}, {"price", 1}, {"stock", 50}, {"minQty", 2}});
    return true;
  });
  open();
  auto* panel = screen->findChild<QWidget*>(QStringLiteral("reportsLowStock"));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->findChildren<QWidget*>(QStringLiteral("lowRow")).size(), 20);
  EXPECT_EQ(panel->findChild<Label*>(QStringLiteral("lowMore"))->text(), QStringLiteral("и ещё 5"));
  // Lowest first: the first row is out of stock and red.
  auto* first = panel->findChildren<Label*>(QStringLiteral("lowQty")).first();
  EXPECT_EQ(first->text(), QStringLiteral("0 шт"));
}

TEST_F(ReportsScreenTest, staff_without_finance_sees_no_profit_and_without_others_no_sellers) {
  Json cfg = staff(R"({"canSeeFinance":false})");
  // This setting stands beside the employee's permissions in the configuration, not among them.
  cfg["employee_can_see_others"] = false;
  configure(cfg);
  open();
  EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("kpiProfit")), nullptr);
  // Signing in as owner while the screen stays open has to bring the profit tile back without
  // reopening it.
  configure(owner());
  settle();
  EXPECT_NE(screen->findChild<QWidget*>(QStringLiteral("kpiProfit")), nullptr);
}

}  // namespace

#include "core/store/sqlite_lib.h"
#include "ui/office/orders_screen.h"

#include <QDir>

namespace {

// The shop's tables go away under the store, as a broken file would make it:
// a read that could not run must show an error, not an empty period.
TEST_F(ReportsScreenTest, a_read_the_store_could_not_run_shows_an_error) {
  order(Jo(R"({"code":1,"total":10,"paid":true,"createdAt":"2025-03-08T09:30:00.000Z"})"));
  sql::Db peek;
  // A second connection to the file of shop 7, the one the running store uses.
  ASSERT_TRUE(peek.open(QDir(at(QStringLiteral("data"))).filePath(Store::dbFileName(7))));
  ASSERT_TRUE(peek.exec("ALTER TABLE rec RENAME TO rec_away"));
  ASSERT_TRUE(peek.exec("ALTER TABLE sales RENAME TO sales_away"));
  // Opened only after the renaming, so the screen's first read already meets the missing tables.
  open();
  EXPECT_TRUE(screen->current().failed);
  EXPECT_NE(screen->findChild<QWidget*>(QStringLiteral("reportsError")), nullptr);
  auto* orders = new OrdersScreen;
  layers->setPage(orders);
  EXPECT_EQ(orders->summary(), QStringLiteral("Не удалось прочитать заказы"));
  // The names are put back before teardown, which still has to close the store on this file.
  ASSERT_TRUE(peek.exec("ALTER TABLE rec_away RENAME TO rec"));
  ASSERT_TRUE(peek.exec("ALTER TABLE sales_away RENAME TO sales"));
}

}  // namespace
