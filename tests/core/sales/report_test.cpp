// The report fold: store aggregates into the figures the reports screen shows.
#include "core/sales/report.h"
#include "tests/core/sales/sales_fixture.h"

namespace {

const QString kOrders = QStringLiteral("orders");

class ReportTest : public SalesTest {
 protected:
  // 8 March 2025, the whole day by the shop's clock (the device zone is UTC here).
  Report day() {
    return Report::build(QDateTime(QDate(2025, 3, 8), QTime(0, 0), Qt::UTC),
                         QDateTime(QDate(2025, 3, 9), QTime(0, 0), Qt::UTC));
  }
  // Stores an order, filling in what the case leaves out: done, paid, and at 10:15 on the reported
  // day, which falls into hour 10. A failed ASSERT here ends only this helper, not the test
  // calling it.
  void sale(const char* json) {
    Json o = J(json);
    if (!o.contains("createdAt")) o["createdAt"] = "2025-03-08T10:15:00.000Z";
    if (!o.contains("status")) o["status"] = "done";
    if (!o.contains("paid")) o["paid"] = true;
    ASSERT_TRUE(store().put(kOrders, o));
  }
};

TEST_F(ReportTest, an_empty_period_is_zeros_with_the_three_methods) {
  // One second before the period starts, so the order must stay out of the report.
  sale(R"({"total":100,"createdAt":"2025-03-07T23:59:59.000Z","items":[]})");
  const Report r = day();
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.revenue, 0);
  const std::vector<std::pair<QString, double>> methods{
      {QStringLiteral("cash"), 0.0}, {QStringLiteral("card"), 0.0}, {QStringLiteral("online"), 0.0}};
  EXPECT_EQ(r.byMethod, methods);
  EXPECT_TRUE(r.bySource.isEmpty());
  EXPECT_TRUE(r.items.isEmpty());
  EXPECT_TRUE(r.byStaff.isEmpty());
  EXPECT_TRUE(r.byHour.isEmpty());
  EXPECT_FALSE(r.missingCost);
  EXPECT_EQ(r.avg(), 0);
}

// Items are keyed by product and variation, joined with a bar; a missing and an empty variation
// both give p|. Its sum comes from price times quantity, 10 × 1 + 10 × 2 = 30, not from the order
// totals.
TEST_F(ReportTest, lines_without_a_variation_and_with_an_empty_one_are_one_item) {
  sale(R"({"total":30,"items":[{"productId":"p","name":"Чай","price":10,"qty":1,"cost":4}]})");
  sale(R"({"total":30,"items":[{"productId":"p","variationId":"","name":"Чай","price":10,"qty":2}]})");
  sale(R"({"total":12,"items":[{"productId":"p","variationId":"v","name":"Чай","label":"M","price":12,"qty":1}]})");
  const Report r = day();
  ASSERT_EQ(r.items.size(), 2);
  const Report::Line plain = r.items.value(QStringLiteral("p|"));
  EXPECT_EQ(plain.name, QStringLiteral("Чай"));
  EXPECT_EQ(plain.qty, 3);
  EXPECT_EQ(plain.sum, 30);
  EXPECT_EQ(r.items.value(QStringLiteral("p|v")).name, QStringLiteral("Чай · M"));
  // Profit over the one line with a cost only: 10 - 4.
  EXPECT_EQ(r.cost, 4);
  EXPECT_EQ(r.profit, 6);
  EXPECT_TRUE(r.missingCost);
}

// Three orders count: 40 + 30 + 30 = 100, averaged to 33.33, while the canceled 999 shows only in
// canceled. barter falls under cash, a missing source under Офлайн (40 + 30 = 70), and an order
// with no employee under owner. e9 has no employee record, so it gets the general name.
TEST_F(ReportTest, sellers_sources_hours_and_the_average) {
  store().put(QStringLiteral("employees"), J(R"({"uuid":"e1","name":"Дана"})"));
  sale(R"({"total":40,"source":"offline","paymentMethod":"card","items":[]})");
  sale(R"({"total":30,"actorEmployeeId":"e1","paymentMethod":"barter","createdAt":"2025-03-08T09:05:00.000Z","items":[]})");
  sale(R"({"total":30,"actorEmployeeId":"e9","source":"instagram","paymentMethod":"online","items":[]})");
  sale(R"({"total":999,"status":"canceled","items":[]})");
  const Report r = day();
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.canceled, 1);
  EXPECT_EQ(r.avg(), 33.33);
  EXPECT_EQ(r.method(QStringLiteral("cash")), 30);
  EXPECT_EQ(r.method(QStringLiteral("card")), 40);
  EXPECT_EQ(r.method(QStringLiteral("online")), 30);
  EXPECT_EQ(r.bySource.value(QStringLiteral("Офлайн")), 70);
  EXPECT_EQ(r.bySource.value(QStringLiteral("Instagram")), 30);
  EXPECT_EQ(r.bySource.size(), 2);
  EXPECT_EQ(r.byStaff.value(QStringLiteral("owner")).name, QStringLiteral("Владелец"));
  EXPECT_EQ(r.byStaff.value(QStringLiteral("e1")).name, QStringLiteral("Дана"));
  EXPECT_EQ(r.byStaff.value(QStringLiteral("e9")).name, QStringLiteral("Сотрудник"));
  EXPECT_EQ(r.byHour.value(10), 70);
  EXPECT_EQ(r.byHour.value(9), 30);
  // No order here has a line, so none can lack a cost.
  EXPECT_FALSE(r.missingCost);
}

TEST_F(ReportTest, the_offset_is_the_shop_zones_at_the_period_start) {
  ShopClock::setZone(QStringLiteral("Asia/Tashkent"));
  // The wall time of the shop is held in a QDateTime marked UTC; toUtc turns it into the real
  // instant, five hours earlier for Tashkent.
  const QDateTime fromUtc = ShopClock::toUtc(QDateTime(QDate(2025, 3, 8), QTime(0, 0), Qt::UTC));
  EXPECT_EQ(fromUtc, QDateTime(QDate(2025, 3, 7), QTime(19, 0), Qt::UTC));
  EXPECT_EQ(Report::offsetMinutes(fromUtc), 300);
  // An order at 20:30 UTC on the 7th is 01:30 on the 8th in the shop.
  sale(R"({"total":25,"createdAt":"2025-03-07T20:30:00.000Z","items":[]})");
  const Report r = day();
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.byHour.value(1), 25);
  // The zone is set on ShopClock rather than on the fixture, so the test puts the empty zone back
  // itself.
  ShopClock::setZone(QString());
}

}  // namespace
