/*
 * Drives the office orders screen against a store the tests fill themselves, and checks which
 * orders it lists, what its summary says and how its detail pane keeps up. A test writes its
 * orders first, then opens the screen, then changes the period, filter, query or selection and
 * compares the codes of the rows in their listed order. The fixture holds the open screen in a
 * member that the helpers and the tests share, so open() has to run before anything reads rows.
 * Parameterized suites cover period boundaries, paging and row width in both layout directions.
 */
#include "ui/office/orders_screen.h"

#include "tests/ui/office/sales_office_fixture.h"
#include "ui/office/order_detail.h"

#include <QLineEdit>
#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QStringList>

namespace {

class OrdersScreenTest : public OfficeTest {
 protected:
  OrdersScreen* open() {
    screen = new OrdersScreen;
    layers = show(screen);
    return screen;
  }
  // Keeps the order of the screen's rows, so comparing the result checks sorting as well as
  // membership.
  QStringList codes() {
    QStringList out;
    for (const Rec& r : screen->rows()) out << textOf(member(*r, "code"));
    return out;
  }
  // Null until open() has run; codes() dereferences it without a check.
  OrdersScreen* screen = nullptr;
};

struct PeriodCase {
  const char* name;
  const char* now;  // shop time
  const char* period;
  const char* codes;  // listed, newest first
};

class OrdersPeriod : public OrdersScreenTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(OrdersPeriod, starts_at_the_shops_midnight) {
  const PeriodCase& c = GetParam();
  // The clock is set before the screen opens, because the periods are counted back from it.
  time().setNow(QDateTime::fromString(QString::fromLatin1(c.now), Qt::ISODate));
  order(Jo(R"({"code":1,"createdAt":"2025-03-01T23:59:00.000Z"})"));  // the day before the week
  order(Jo(R"({"code":2,"createdAt":"2025-03-02T00:00:00.000Z"})"));  // first day of the week
  order(Jo(R"({"code":3,"createdAt":"2025-03-07T23:50:00.000Z"})"));
  order(Jo(R"({"code":4,"createdAt":"2025-03-08T00:10:00.000Z"})"));
  open()->setPeriod(QString::fromLatin1(c.period));
  EXPECT_EQ(codes().join(QLatin1Char(',')), QString::fromLatin1(c.codes));
}

// With the clock on 8 March, "week" reaches back six days to 2 March 00:00. Order 2 falls exactly
// on that moment and is listed, while order 1, a minute earlier, is not. The month starts on 1
// March, so here it lists the same four as "all".
INSTANTIATE_TEST_SUITE_P(
    Orders, OrdersPeriod,
    ::testing::Values(PeriodCase{"today_at_half_past_midnight", "2025-03-08T00:30:00Z", "today", "4"},
                      PeriodCase{"seven_days_are_today_and_six_before", "2025-03-08T00:30:00Z", "week", "4,3,2"},
                      PeriodCase{"month_from_its_first_day", "2025-03-08T00:30:00Z", "month", "4,3,2,1"},
                      PeriodCase{"all", "2025-03-08T00:30:00Z", "all", "4,3,2,1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The "first" figures hold right after opening, the "after" figures once the button was tapped. A
// case that shows no button is not tapped, so its two halves are equal.
struct PageCase {
  const char* name;
  int orders;
  int firstRows;
  bool firstMore;
  int afterRows;
  bool afterMore;
};

class OrdersPaging : public OrdersScreenTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(OrdersPaging, show_more_reads_200_more) {
  const PageCase& c = GetParam();
  store().batch([&] {
    for (int i = 0; i < c.orders; ++i) order(Json{{"code", i + 1}});
    return true;
  });
  open();
  EXPECT_EQ(int(screen->rows().size()), c.firstRows);
  EXPECT_EQ(screen->hasMore(), c.firstMore);
  // The summary covers the orders not yet read into rows too: with 201 orders it says 201 and
  // 20100 while only 200 rows are listed.
  EXPECT_EQ(screen->summary(), QStringLiteral("Заказов: %1 на %2").arg(c.orders).arg(App::I().m(100.0 * c.orders)));
  // The last row of the list is the button itself.
  auto* model = screen->list()->model();
  const QModelIndex last = model->index(model->rowCount() - 1, 0);
  if (c.firstMore) {
    // The button has to be scrolled into view, and the scroll handled, before its rectangle is
    // read; otherwise the tap would land outside the viewport.
    screen->list()->scrollTo(last);
    drainEvents();
    tap(screen->list()->viewport(), QRectF(screen->list()->visualRect(last)).center());
    settle();
  }
  EXPECT_EQ(int(screen->rows().size()), c.afterRows);
  EXPECT_EQ(screen->hasMore(), c.afterMore);
}

// A full first page is enough to offer the button: with exactly 200 orders it shows, and the tap
// adds no rows and takes it away.
INSTANTIATE_TEST_SUITE_P(Orders, OrdersPaging,
                         ::testing::Values(PageCase{"exactly_200", 200, 200, true, 200, false},
                                           PageCase{"201", 201, 200, true, 201, false},
                                           PageCase{"under_a_page", 3, 3, false, 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OrdersScreenTest, search_takes_percent_and_underscore_literally) {
  // As a wildcard the percent sign would let "50%" find "500 г" in order 2, and the underscore
  // would let "A_B" find "axb" in order 4. The second query also shows that case is ignored.
  order(Jo(R"({"code":1,"items":[{"productId":"a","name":"Скидка 50%","price":1,"qty":1}]})"));
  order(Jo(R"({"code":2,"items":[{"productId":"b","name":"Чай 500 г","price":1,"qty":1}]})"));
  order(Jo(R"({"code":3,"clientName":"a_b","clientId":"c"})"));
  order(Jo(R"({"code":4,"clientName":"axb","clientId":"c"})"));
  open()->setQuery(QStringLiteral("50%"));
  EXPECT_EQ(codes(), QStringList{QStringLiteral("1")});
  screen->setQuery(QStringLiteral("A_B"));
  EXPECT_EQ(codes(), QStringList{QStringLiteral("3")});
  EXPECT_EQ(screen->findChild<QLineEdit*>(QStringLiteral("ordersSearch"))->text(), QStringLiteral("A_B"));
}

TEST_F(OrdersScreenTest, the_summary_counts_void_orders_but_sums_only_live_ones) {
  order(Jo(R"({"code":1,"total":100})"));
  order(Jo(R"({"code":2,"total":40,"status":"canceled"})"));
  order(Jo(R"({"code":3,"total":30,"status":"returned"})"));
  order(Jo(R"({"code":4,"total":20,"status":"reserved"})"));
  open();
  // Only order 1 adds to the sum: the canceled 40, the returned 30 and the reserved 20 are counted
  // as orders but not as money.
  EXPECT_EQ(screen->summary(), QStringLiteral("Заказов: 4 на ") + App::I().m(100));
  // The "canceled" filter takes in returned orders as well, hence order 3 beside order 2.
  screen->setFilter(QStringLiteral("canceled"));
  EXPECT_EQ(codes().join(QLatin1Char(',')), QStringLiteral("3,2"));
}

TEST_F(OrdersScreenTest, the_selected_order_stays_and_follows_changes_from_elsewhere) {
  Json o = order(Jo(R"({"code":5,"total":1000})"));
  open()->select(textOf(member(o, "uuid")));
  ASSERT_NE(screen->detail(), nullptr);
  screen->setFilter(QStringLiteral("canceled"));
  EXPECT_TRUE(screen->rows().empty());
  ASSERT_NE(screen->detail(), nullptr) << "a selection hidden by the filter stays shown";

  // Another till's payment arrives by sync.
  Json paid = o;
  paid["paid"] = true;
  paid["paymentMethod"] = "card";
  paid["updatedAt"] = "2025-03-08T13:00:00.000Z";
  // Writing to the store is followed by changed() to announce it and settle() to let the screen
  // catch up before the detail is read.
  store().applyRemote(QStringLiteral("orders"), paid);
  App::I().changed(false);
  settle();
  ASSERT_NE(screen->detail(), nullptr);
  EXPECT_TRUE(screen->detail()->order()["paid"].get<bool>());

  // Unlike a filter, a removal ends the selection: the detail goes and the "ordersPick" widget
  // takes its place.
  store().remove(QStringLiteral("orders"), textOf(member(o, "uuid")));
  App::I().changed(false);
  settle();
  EXPECT_EQ(screen->detail(), nullptr);
  EXPECT_NE(screen->findChild<QWidget*>(QStringLiteral("ordersPick")), nullptr);
}

TEST_F(OrdersScreenTest, a_staff_member_who_may_not_see_others_sees_own_orders_only) {
  Json cfg = staff("{}");
  cfg["employee_can_see_others"] = false;
  configure(cfg);
  order(Jo(R"({"code":1,"actorEmployeeId":"emp-1"})"));
  order(Jo(R"({"code":2,"actorEmployeeId":"emp-2"})"));
  open();
  EXPECT_EQ(codes(), QStringList{QStringLiteral("1")});
  // The restriction reaches the summary too, so the other employee's order leaks into neither the
  // count nor the sum.
  EXPECT_EQ(screen->summary(), QStringLiteral("Заказов: 1 на ") + App::I().m(100));
}

}  // namespace

namespace {

// The order rows always span the list's width: the screen narrowing after
// they were laid out leaves nothing beyond the edge, in either direction (a
// right-to-left list would otherwise open scrolled, the number and badge out
// of sight).
class OrdersRowWidth : public OrdersScreenTest, public ::testing::WithParamInterface<Qt::LayoutDirection> {};

TEST_P(OrdersRowWidth, rows_fit_the_list_after_it_narrows) {
  for (int i = 1; i <= 3; ++i) order(Jo(("{\"code\":" + std::to_string(i) + ",\"total\":100}").c_str()));
  // Set before the screen is built, so that its first layout already runs in the direction under
  // test.
  QApplication::setLayoutDirection(GetParam());
  open();
  auto* list = screen->findChild<QListView*>(QStringLiteral("ordersList"));
  ASSERT_NE(list, nullptr);
  // Laid out wide first (as a list filled before its pane had its width),
  // then narrowed.
  list->setFixedWidth(700);
  settle();
  list->setFixedWidth(300);
  settle();
  // Three orders are under a page, so there is no button row and each index below is an order.
  ASSERT_EQ(list->model()->rowCount(), 3);
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(list->visualRect(list->model()->index(row, 0)).width(), list->viewport()->width()) << row;
  // The direction belongs to the whole application and would otherwise carry over into later
  // tests.
  QApplication::setLayoutDirection(Qt::LeftToRight);
}

INSTANTIATE_TEST_SUITE_P(Directions, OrdersRowWidth, ::testing::Values(Qt::LeftToRight, Qt::RightToLeft),
                         [](const ::testing::TestParamInfo<Qt::LayoutDirection>& info) {
                           return std::string(info.param == Qt::RightToLeft ? "right_to_left" : "left_to_right");
                         });

}  // namespace
