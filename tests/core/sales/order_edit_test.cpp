/*
 * Runs Biz::editOrder over stored orders and checks what follows from a new list of lines: total,
 * payment state, stock and the note describing the change. Each case gives an order and its new
 * lines as JSON text, in which withIds puts the real product ids, since these exist only after the
 * products are created. The test then edits the order once and reads the order, stock and notes
 * back from the store. A separate test covers the discount limit and the activity entry.
 */
#include "tests/core/sales/sales_fixture.h"

namespace {

const QString kOrders = QStringLiteral("orders");

// When written is false, the total, paid, prepaid and note of the row are not checked; the stock
// is checked in either case.
struct EditCase {
  const char* name;
  const char* order;  // items use product "P" (tracked, stock 10) and "U" (untracked)
  const char* items;  // the new list
  bool written;
  double total;
  bool paid;
  double prepaid;
  double stock;  // of "P" afterwards
  std::vector<const char*> note;  // after the heading line
};

class EditOrder : public SalesTest, public ::testing::WithParamInterface<EditCase> {};

// The quotes are part of the search, so only a whole JSON string "P" or "U" is replaced and
// letters inside names or keys stay untouched.
QString withIds(const char* text, const QString& p, const QString& u) {
  return QString::fromUtf8(text).replace(QStringLiteral("\"P\""), QLatin1Char('"') + p + QLatin1Char('"'))
      .replace(QStringLiteral("\"U\""), QLatin1Char('"') + u + QLatin1Char('"'));
}

TEST_P(EditOrder, changes_notes_payment_and_stock) {
  const EditCase& c = GetParam();
  // The note heading carries the date and time of the edit, so the clock must be fixed before
  // editOrder runs.
  time().setNow(QDateTime(QDate(2025, 3, 8), QTime(9, 5), Qt::UTC));
  Rec p = product(J(R"({"name":"Чай","price":10,"stock":10})"));
  Rec u = product(J(R"({"name":"Пакет","price":1})"));
  const QString pid = records::uuidOf(*p);
  const QString uid = records::uuidOf(*u);
  // The order goes straight into the store and takes no stock, so "P" still has 10 and any later
  // difference comes from the edit alone.
  Rec stored = store().put(kOrders, parseJson(withIds(c.order, pid, uid).toStdString()).value());
  ASSERT_TRUE(stored);
  const Json before = *stored;
  const Json list = parseJson(withIds(c.items, pid, uid).toStdString()).value();
  std::vector<Json> items(list.begin(), list.end());
  const size_t notesBefore = count("orderNotes");

  // Must hold for the row that writes nothing too: an edit without effect is not a failure.
  ASSERT_TRUE(Biz::editOrder(before, items));

  const Json after = order(stored);
  // Only the difference in quantity moves: from 10 to 12 pieces takes 2 and leaves 8, from 10 to 8
  // gives 2 back and leaves 12. A canceled order moves none and stays at 10.
  EXPECT_EQ(stockNow(p), c.stock);
  if (!c.written) {
    EXPECT_EQ(after, before);
    EXPECT_EQ(count("orderNotes"), notesBefore);
    EXPECT_TRUE(store().ops().empty());
    return;
  }
  // In the merged row, 10 + 10.001 + 2 × 12.5 = 45.001; less the discount of 5 and plus the
  // delivery fee of 3 this is 43.001, rounded to 43.
  EXPECT_DOUBLE_EQ(util::toD(after["total"]), c.total);
  EXPECT_EQ(after["paid"].get<bool>(), c.paid);
  // When a paid order of 100 grows to 120, the 100 becomes its prepayment and 20 is owed. When a
  // prepayment of 50 covers a new total of 40, the order becomes paid, prepaid returns to 0 and 10
  // goes back to the customer.
  EXPECT_DOUBLE_EQ(util::toD(after["prepaid"]), c.prepaid);
  // The payment date goes with the paid flag: set on a paid order and null as soon as the order
  // owes again.
  EXPECT_EQ(member(after, "paidAt").is_null(), !c.paid) << after.dump();
  const auto notes = store().notesFor(records::uuidOf(before)).value();
  ASSERT_EQ(notes.size(), 1u);
  QStringList lines = textOf(member(*notes[0], "text")).split(QLatin1Char('\n'));
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.takeFirst(), QStringLiteral("Изменён состав заказа — Владелец, 08.03.2025 09:05"));
  QStringList want;
  for (const char* l : c.note) want << QString::fromUtf8(l);
  // Lines of one product are added up before comparing, even at 10 and 10.001: 1 + 0.5 against 1 +
  // 1 reads "1.5 → 2". A new quantity of 0 counts as removed. The old total is the stored 12, not
  // one worked out again from the lines.
  EXPECT_EQ(lines, want);
}

INSTANTIATE_TEST_SUITE_P(
    Biz, EditOrder,
    ::testing::Values(
        EditCase{"paid_order_grows_and_owes_the_difference",
                 R"({"code":1,"status":"done","paid":true,"prepaid":0,"paidAt":"2025-03-08T08:00:00.000Z","total":100,
                     "discount":0,"items":[{"productId":"P","name":"Чай","price":10,"qty":10}]})",
                 R"([{"productId":"P","name":"Чай","price":10,"qty":12}])",
                 true, 120, false, 100, 8,
                 {"Чай: 10 → 12", "Итого: 100 ₸ → 120 ₸", "Доплата: 20 ₸"}},
        EditCase{"paid_order_shrinks_and_money_goes_back",
                 R"({"code":1,"status":"done","paid":true,"prepaid":0,"paidAt":"2025-03-08T08:00:00.000Z","total":100,
                     "discount":0,"items":[{"productId":"P","name":"Чай","price":10,"qty":10}]})",
                 R"([{"productId":"P","name":"Чай","price":10,"qty":8}])",
                 true, 80, true, 0, 12,
                 {"Чай: 10 → 8", "Итого: 100 ₸ → 80 ₸", "Вернуть покупателю: 20 ₸"}},
        EditCase{"unpaid_order_covered_by_its_prepayment",
                 R"({"code":1,"status":"new","paid":false,"prepaid":50,"paidAt":null,"total":60,"discount":0,
                     "items":[{"productId":"P","name":"Чай","price":10,"qty":6}]})",
                 R"([{"productId":"P","name":"Чай","price":10,"qty":4}])",
                 true, 40, true, 0, 12,
                 {"Чай: 6 → 4", "Итого: 60 ₸ → 40 ₸", "Вернуть покупателю: 10 ₸"}},
        EditCase{"added_dropped_and_merged_lines",
                 R"({"code":1,"status":"done","paid":false,"prepaid":0,"total":12,"discount":5,"deliveryFee":3,
                     "items":[{"productId":"P","name":"Чай","price":10,"qty":1},{"productId":"P","name":"Чай","price":10,"qty":0.5},
                              {"productId":"U","name":"Пакет","label":" ","price":1,"qty":2},"junk"]})",
                 R"([{"productId":"P","name":"Чай","price":10,"qty":1},{"productId":"P","name":"Чай","price":10.001,"qty":1},
                     {"productId":"U","variationId":"v","name":"Чай","label":"зелёный","price":12.5,"qty":2},
                     {"productId":"U","name":"Пакет","price":1,"qty":0}])",
                 true, 43, false, 0, 9.5,
                 {"Чай: 1.5 → 2", "− Пакет (было 2)", "+ Чай · зелёный × 2 по 12,50 ₸", "Итого: 12 ₸ → 43 ₸"}},
        EditCase{"a_change_below_the_quantity_tolerance_writes_nothing",
                 R"({"code":1,"status":"done","paid":true,"prepaid":0,"paidAt":"2025-03-08T08:00:00.000Z","total":10,
                     "items":[{"productId":"P","name":"Чай","price":10,"qty":1}]})",
                 R"([{"productId":"P","name":"Чай","price":10,"qty":1.0004}])",
                 false, 0, false, 0, 10, {}},
        EditCase{"a_canceled_order_moves_no_stock",
                 R"({"code":1,"status":"canceled","paid":true,"prepaid":0,"paidAt":"2025-03-08T08:00:00.000Z","total":10,
                     "items":[{"productId":"P","name":"Чай","price":10,"qty":1}]})",
                 R"([{"productId":"P","name":"Чай","price":10,"qty":3}])",
                 true, 30, false, 10, 10,
                 {"Чай: 1 → 3", "Итого: 10 ₸ → 30 ₸", "Доплата: 20 ₸"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SalesTest, an_edit_keeps_the_discount_within_the_new_items_and_logs_the_changes) {
  Rec stored = store().put(kOrders, J(R"({"code":4,"status":"done","paid":true,"prepaid":0,"total":70,"discount":30,
      "items":[{"productId":"x","name":"A","price":100,"qty":1}]})"));
  ASSERT_TRUE(Biz::editOrder(*stored, {J(R"({"productId":"x","name":"A","price":20,"qty":1})")}));
  const Json after = order(stored);
  // The discount of 30 is cut to the new item sum of 20, which keeps the total at 0 instead of
  // -10.
  EXPECT_DOUBLE_EQ(util::toD(after["discount"]), 20);
  EXPECT_DOUBLE_EQ(util::toD(after["total"]), 0);
  const auto log = store().touchedBetween(QStringLiteral("activity"), QString()).value();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(textOf(member(*log[0], "action")), QStringLiteral("order.edit"));
  EXPECT_EQ(textOf(member(*log[0], "ref")), QStringLiteral("#4"));
  // A clearly different price, 100 against 20, makes it another line, so the log shows one removed
  // and one added instead of a changed quantity.
  EXPECT_EQ(textOf(member(*log[0], "detail")), QStringLiteral("− A (было 1); + A × 1 по 20 ₸"));
}

}  // namespace
