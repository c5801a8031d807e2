/*
 * Exercises Biz from the sale of a cart through the later life of its order, against the fixture's
 * store. Most tests build a Cart, call Biz::sell and read the stored order, stock operations,
 * notes or activity back. Status changes, edits and payments mostly start from the order as last
 * stored, read again through order(). The bonus engine, promo hook, clock, language and shop
 * settings have to be set before the call they are to affect. The failing-write tests require an
 * operation to take effect whole or not at all, and the closing ones cover numbering, lists and
 * labels.
 */
#include "core/base/iso_time.h"
#include "core/sales/shifts.h"
#include "tests/core/sales/sales_fixture.h"
#include "tests/support/cases.h"

#include <algorithm>

namespace {

const QString kOrders = QStringLiteral("orders");

// Splits the last note that notesFor gives for the order into lines; an order without notes gives
// an empty list. Where an order has several, the note wanted must therefore come last.
QStringList noteLines(Store& s, const Rec& order) {
  const auto notes = s.notesFor(records::uuidOf(*order)).value();
  if (notes.empty()) return {};
  return textOf(member(*notes.back(), "text")).split(QLatin1Char('\n'));
}

// One op as "kind productId variationId delta|=set".
QStringList opsOf(Store& s) {
  QStringList out;
  for (const Json& op : s.ops()) {
    QString line = textOf(member(op, "kind")) + QLatin1Char(' ') + textOf(member(op, "productId"));
    if (!member(op, "variationId").is_null()) line += QLatin1Char('/') + textOf(member(op, "variationId"));
    // A set replaces the stock outright, so 5 is shown as =5, while a delta that takes two units
    // is shown as -2.
    if (op.contains("set")) line += QStringLiteral(" =") + util::qtyStr(util::toD(op["set"]));
    else line += QLatin1Char(' ') + util::qtyStr(util::toD(op["delta"]));
    out << line;
  }
  return out;
}

class SaleTest : public SalesTest {};

// Five lines are stored but only three stock operations result: the bag's stock is a text and
// variation v2 has null, so neither is tracked. The gift comes from the bonus engine, is appended
// after the cart's four lines and moves its stock last.
TEST_F(SaleTest, a_sale_writes_the_order_then_stock_of_tracked_goods_with_gifts_last) {
  Rec tea = tracked("Чай", 10, 50);
  Rec bag = product(Json{{"name", "Пакет"}, {"price", 1}, {"stock", "5"}});  // a text: not tracked
  Rec shirt = product(J(R"({"name":"Футболка","price":100,"hasVariations":true,"stock":null,
      "variations":[{"id":"v1","opt1":"M","stock":4},{"id":"v2","opt1":"L","opt2":"  ","stock":null}]})"));
  Rec gift = tracked("Шоколад", 5, 9);
  Cart::setBonusEngine([&](const Cart&) {
    BonusResult r;
    r.gifts.push_back({records::uuidOf(*gift), std::nullopt, QStringLiteral("Шоколад"), std::nullopt, 2.504, 1});
    r.applied.push_back({0, QStringLiteral("Шоколад × 1"), true, QStringLiteral("Сладкий день")});
    return r;
  });

  Cart cart(QStringLiteral("1"));
  cart.lines = {lineOf(tea, 2), lineOf(bag, 1), lineOf(shirt, 1, QStringLiteral("v1")),
                lineOf(shirt, 1, QStringLiteral("v2"))};
  // voucher is not a method the sale keeps: the order is stored as cash.
  Rec sold = Biz::sell(cart, QStringLiteral("voucher"), 1000);
  ASSERT_TRUE(sold);

  const QString teaId = records::uuidOf(*tea);
  const QString shirtId = records::uuidOf(*shirt);
  const QString giftId = records::uuidOf(*gift);
  EXPECT_EQ(opsOf(store()), (QStringList{QStringLiteral("order ") + teaId + QStringLiteral(" -2"),
                                         QStringLiteral("order ") + shirtId + QStringLiteral("/v1 -1"),
                                         QStringLiteral("order ") + giftId + QStringLiteral(" -1")}));
  EXPECT_EQ(stockNow(tea), 48);
  EXPECT_EQ(stockNow(gift), 8);

  const Json o = order(sold);
  EXPECT_EQ(o["code"], 1);
  EXPECT_TRUE(o["clientId"].is_null());
  EXPECT_EQ(textOf(o["clientName"]), QStringLiteral("Покупатель"));
  EXPECT_EQ(textOf(o["clientPhone"]), QString());
  EXPECT_EQ(textOf(o["paymentMethod"]), QStringLiteral("cash"));
  EXPECT_EQ(textOf(o["status"]), QStringLiteral("done"));
  EXPECT_EQ(textOf(o["source"]), QStringLiteral("offline"));
  EXPECT_EQ(o["actorOwnerId"], kMerchant);
  EXPECT_TRUE(o["actorEmployeeId"].is_null());
  ASSERT_EQ(o["items"].size(), 5u);
  const Json& g = o["items"][4];
  EXPECT_EQ(textOf(g["productId"]), giftId);
  EXPECT_EQ(g["price"], 0);
  // The engine gave a cost of 2.504; the order keeps it to two decimals.
  EXPECT_DOUBLE_EQ(g["cost"].get<double>(), 2.5);
  EXPECT_EQ(textOf(g["label"]), QStringLiteral("подарок"));
  EXPECT_EQ(o["items"][0]["qty"], 2);
  // A whole quantity has to be stored as a JSON integer, not as 2.0.
  EXPECT_TRUE(o["items"][0]["qty"].is_number_integer());

  const auto activity = store().touchedBetween(QStringLiteral("activity"), QString()).value();
  ASSERT_EQ(activity.size(), 1u);
  EXPECT_EQ(textOf(member(*activity[0], "action")), QStringLiteral("order.create"));
  EXPECT_EQ(textOf(member(*activity[0], "ref")), QStringLiteral("#1"));
  EXPECT_EQ(textOf(member(*activity[0], "actorRole")), QStringLiteral("owner"));
}

// total is the cart's price and paid the money handed over; settled and prepaid are what the
// stored order should then say.
struct SettleCase {
  double total;
  double paid;
  bool settled;
  double prepaid;
};

class SaleSettles : public SalesTest, public ::testing::WithParamInterface<SettleCase> {};

TEST_P(SaleSettles, payment_state_of_a_sale) {
  const SettleCase c = GetParam();
  Cart cart(QStringLiteral("1"));
  cart.lines.push_back(lineOf(product(Json{{"name", "x"}, {"price", c.total}}), 1));
  Rec sold = Biz::sell(cart, QStringLiteral("card"), c.paid);
  ASSERT_TRUE(sold);
  const Json o = order(sold);
  EXPECT_EQ(o["paid"].get<bool>(), c.settled);
  EXPECT_DOUBLE_EQ(util::toD(o["prepaid"]), c.prepaid);
  // A payment time exists exactly when the order is settled.
  EXPECT_EQ(o["paidAt"].is_null(), !c.settled);
  EXPECT_EQ(textOf(o["paymentMethod"]), QStringLiteral("card"));
}

// 99.997 is 0.003 short of 100 and still settles; 30 leaves a debt with 30 prepaid. An overpayment
// of 250 leaves nothing prepaid, and 12.345 is rounded to 12.35.
INSTANTIATE_TEST_SUITE_P(Sale, SaleSettles,
                         ::testing::Values(SettleCase{100, 99.997, true, 0}, SettleCase{100, 30, false, 30},
                                           SettleCase{100, 250, true, 0}, SettleCase{100, 12.345, false, 12.35}),
                         CaseIndexName());

// One sale at price 200 with the discounts and bonuses to describe, and the note lines expected in
// order. A null promo means none.
struct NoteCase {
  const char* name;
  bool staff;
  std::optional<double> percent;
  double amount;
  const char* promo;
  std::vector<AppliedBonus> applied;
  QStringList lines;
};

class SaleNotes : public SalesTest, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(SaleNotes, note_lines) {
  const NoteCase& c = GetParam();
  if (c.staff) signIn(staffCfg());
  // Only the applied list is filled, since it is what the note's bonus lines are written from.
  Cart::setBonusEngine([&c](const Cart&) {
    BonusResult r;
    r.applied = c.applied;
    return r;
  });
  Cart cart(QStringLiteral("1"));
  cart.lines.push_back(lineOf(product(Json{{"name", "x"}, {"price", 200}}), 1));
  cart.amount = c.amount;
  cart.percent = c.percent;
  if (c.promo) cart.promo = J(c.promo);
  Rec sold = Biz::sell(cart, QStringLiteral("cash"), 1000);
  ASSERT_TRUE(sold);
  EXPECT_EQ(noteLines(store(), sold), c.lines);
}

const QString kOwner = QStringLiteral("Оформил: Владелец");

// The amounts worked out here follow from the price of 200: 12.5% is 25 and 10% is 20, while a
// promo that needs 500 adds no line. A bonus with an amount names its discount, and one with the
// flag true names its gift. With no amount and the flag false only its description is written,
// although a gift text is present.
INSTANTIATE_TEST_SUITE_P(
    Sale, SaleNotes,
    ::testing::Values(
        NoteCase{"owner_without_discount", false, std::nullopt, 0, nullptr, {}, {kOwner}},
        NoteCase{"staff_by_name", true, std::nullopt, 0, nullptr, {}, {QStringLiteral("Оформил: Дана")}},
        NoteCase{"percent_written_as_quantity",
                 false,
                 12.5,
                 0,
                 nullptr,
                 {},
                 {kOwner, QStringLiteral("Скидка 12.5%: 25 ₸")}},
        NoteCase{"money_discount", false, std::nullopt, 15.5, nullptr, {}, {kOwner, QStringLiteral("Скидка: 15,50 ₸")}},
        NoteCase{"promo_percent",
                 false,
                 std::nullopt,
                 0,
                 R"({"code":"SPRING","kind":"percent","value":10})",
                 {},
                 {kOwner, QStringLiteral("Промокод SPRING: 10%, скидка 20 ₸")}},
        NoteCase{"promo_amount",
                 false,
                 std::nullopt,
                 0,
                 R"({"code":"MINUS5","kind":"amount","value":5})",
                 {},
                 {kOwner, QStringLiteral("Промокод MINUS5: 5 ₸, скидка 5 ₸")}},
        NoteCase{"promo_below_minimum_is_silent",
                 false,
                 std::nullopt,
                 0,
                 R"({"code":"BIG","kind":"amount","value":5,"minTotal":500})",
                 {},
                 {kOwner}},
        NoteCase{"bonuses_in_their_order",
                 false,
                 std::nullopt,
                 0,
                 nullptr,
                 {{12, QString(), false, QStringLiteral("Скидка от суммы")},
                  {0, QStringLiteral("Шоколад × 1"), true, QStringLiteral("Сладкий день")},
                  {0, QStringLiteral("Кофе × 2"), false, QStringLiteral("Подарок к товару")}},
                 {kOwner, QStringLiteral("Бонус «Скидка от суммы»: скидка 12 ₸"),
                  QStringLiteral("Бонус «Сладкий день»: подарок Шоколад × 1"), QStringLiteral("Бонус: Подарок к товару")}}),
    [](const auto& info) { return std::string(info.param.name); });

// Notes and the log travel to the server and to other devices, which search
// and show them as they are: in a right-to-left language they carry the
// translated words and the values, and none of the marks a screen adds.
class StoredTexts : public SalesTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // The tests switch the language through I18n, not through the fixture, so it is set back to ru
  // here, before the base teardown.
  void TearDown() override {
    I18n::setLang(QStringLiteral("ru"));
    SalesTest::TearDown();
  }
};

// U+2066 to U+2069 are Unicode's directional isolates: three openers and the mark that closes
// them.
bool hasIsolateMark(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x2066 && c.unicode() <= 0x2069; });
}

TEST_P(StoredTexts, carry_no_display_marks) {
  const QString lang = QString::fromLatin1(GetParam());
  I18n::setDictionary({{lang,
                        {{QStringLiteral("Оформил: {name}"), QStringLiteral("باع: {name}")},
                         {QStringLiteral("Скидка: {sum}"), QStringLiteral("خصم: {sum}")},
                         {QStringLiteral("Бонус: {name}"), QStringLiteral("مكافأة: {name}")},
                         {QStringLiteral("{scope}: скидка {pct}%"), QStringLiteral("{scope}: خصم {pct}%")},
                         {QStringLiteral("{name}: {a} → {b}"), QStringLiteral("{name}: {a} ← {b}")},
                         {QStringLiteral("Итого: {a} → {b}"), QStringLiteral("المجموع: {a} ← {b}")}}}});
  I18n::setLang(lang);
  // A rule's description as the bonus engine makes it for the cart panel.
  const QString described = i18n::t(QStringLiteral("{scope}: скидка {pct}%"), Json{{"scope", "Чай"}, {"pct", 10}});
  ASSERT_TRUE(hasIsolateMark(described));  // the screen's form isolates the values
  // The description reaches the sale with the marks already in it, so the note can be free of them
  // only if they are taken out on the way to the store.
  Cart::setBonusEngine([&described](const Cart&) {
    BonusResult r;
    r.applied = {{0, QStringLiteral("Кофе × 2"), false, described}};
    return r;
  });
  Cart cart(QStringLiteral("1"));
  cart.lines.push_back(lineOf(product(Json{{"name", "Chai"}, {"price", 200}}), 1));
  cart.amount = 15.5;
  Rec sold = Biz::sell(cart, QStringLiteral("cash"), 1000);
  ASSERT_TRUE(sold);
  EXPECT_EQ(noteLines(store(), sold), (QStringList{QStringLiteral("باع: Владелец"), QStringLiteral("خصم: 15,50 ₸"),
                                                   QStringLiteral("مكافأة: Чай: خصم 10%")}));

  time().setNow(time().nowUtc().addSecs(60));  // the edit's note comes after the sale's
  Json edited = member(order(sold), "items")[0];
  // Twice 200 less the discount of 15.50 is 384.50, up from 184.50; the discount in money stays as
  // it was.
  edited["qty"] = 2;
  ASSERT_TRUE(Biz::editOrder(order(sold), {edited}).changed());
  const QStringList editNote = noteLines(store(), sold);
  EXPECT_TRUE(editNote.contains(QStringLiteral("Chai: 1 ← 2"))) << editNote.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(editNote.contains(QStringLiteral("المجموع: 184,50 ₸ ← 384,50 ₸")))
      << editNote.join(QLatin1Char('\n')).toStdString();
  for (const QString& line : editNote) EXPECT_FALSE(hasIsolateMark(line)) << line.toStdString();
  QStringList logged;
  const std::vector<Rec> log = store().touchedBetween(QStringLiteral("activity"), QString()).value();
  // The sale has logged an entry of its own, so only edits are gathered. Their detail holds the
  // line change without the totals.
  for (const Rec& r : log)
    if (textOf(member(*r, "action")) == QLatin1String("order.edit")) logged << textOf(member(*r, "detail"));
  EXPECT_EQ(logged, QStringList{QStringLiteral("Chai: 1 ← 2")});
}

INSTANTIATE_TEST_SUITE_P(RightToLeft, StoredTexts, ::testing::Values("ar", "fa"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(SaleTest, the_promo_use_is_recorded_after_the_sale_is_stored) {
  struct Use {
    QString code, orderId;
    double sum;
    bool orderStored;
  };
  std::vector<Use> uses;
  // orderStored is looked up inside the hook, so it tells whether the order could already be read
  // at that moment.
  Biz::setPromoUse([&](const QString& code, const QString& orderId, double sum) {
    uses.push_back({code, orderId, sum, bool(store().get(kOrders, orderId))});
  });
  Cart cart(QStringLiteral("1"));
  cart.lines.push_back(lineOf(product(Json{{"name", "x"}, {"price", 80}}), 1));
  cart.promo = J(R"({"code":"SPRING","kind":"percent","value":25})");
  // 25% of 80 is 20, so 60 pays in full and 20 is the sum the hook must get.
  Rec sold = Biz::sell(cart, QStringLiteral("cash"), 60);
  ASSERT_TRUE(sold);
  ASSERT_EQ(uses.size(), 1u);
  EXPECT_EQ(uses[0].code, QStringLiteral("SPRING"));
  EXPECT_EQ(uses[0].orderId, records::uuidOf(*sold));
  EXPECT_DOUBLE_EQ(uses[0].sum, 20);
  EXPECT_TRUE(uses[0].orderStored);

  // A promo that gives nothing is not a use.
  cart.promo = J(R"({"code":"BIG","kind":"amount","value":5,"minTotal":500})");
  // The minimum of 500 is above the cart's 80, so the full price is due and the hook stays silent.
  ASSERT_TRUE(Biz::sell(cart, QStringLiteral("cash"), 80));
  EXPECT_EQ(uses.size(), 1u);
}

// Which write fails, and which operation runs into it.
struct FailCase {
  const char* name;
  const char* failing;
  // Runs the operation on the order as it stood before and tells whether it succeeded. It is
  // called twice, first with the write failing and then healed, so it must not rely on state of
  // its own.
  std::function<bool(SalesTest&, const Json& order)> run;
};

class FailingWrite : public SalesTest, public ::testing::WithParamInterface<FailCase> {};

// Sells 3 of 50 as a debt, records the state of the store, and runs the case with one collection
// refusing writes. What was recorded must then be unchanged, including the order and the stock. A
// second run with the collection healed shows that it was the refused write that stopped the
// first.
TEST_P(FailingWrite, leaves_nothing_behind) {
  const FailCase& c = GetParam();
  Rec tea = tracked("Чай", 10, 50);
  Cart cart(QStringLiteral("1"));
  cart.lines.push_back(lineOf(tea, 3));
  Rec first = Biz::sell(cart, QStringLiteral("cash"), 10);  // a debt: 20 owed
  ASSERT_TRUE(first);
  const Json before = order(first);
  const auto opsBefore = store().ops();
  const size_t notes = count("orderNotes");
  const size_t activity = count("activity");
  const size_t orders = count("orders");
  const auto dirtyOrders = store().dirty(kOrders);
  bool promoUsed = false;
  // Set after the first sale, so the flag can only be raised by the case itself.
  Biz::setPromoUse([&](const QString&, const QString&, double) { promoUsed = true; });

  failWritesOf(c.failing);
  EXPECT_FALSE(c.run(*this, before));

  EXPECT_EQ(order(first), before);
  EXPECT_EQ(store().ops(), opsBefore);
  // 50 - 3 from the first sale; a change left behind would show as 46 after the second sale, 45
  // after the edit or 50 after the cancellation.
  EXPECT_EQ(stockNow(tea), 47);
  EXPECT_EQ(count("orders"), orders);
  EXPECT_EQ(count("orderNotes"), notes);
  EXPECT_EQ(count("activity"), activity);
  EXPECT_EQ(store().dirty(kOrders), dirtyOrders);
  EXPECT_FALSE(promoUsed);

  // Once the store writes again the same call goes through whole.
  healWritesOf(c.failing);
  EXPECT_TRUE(c.run(*this, before));
  EXPECT_NE(order(first), before);
}

// Sells one more unit of the first order's product with a promo, then pays that order off. Only
// the order's JSON is at hand, so the cart line is filled field by field.
bool sellAgain(SalesTest&, const Json& order) {
  Cart cart(QStringLiteral("1"));
  CartLine l;
  l.productId = textOf(order["items"][0]["productId"]);
  l.name = QStringLiteral("Чай");
  l.price = 10;
  l.qty = 1;
  cart.lines.push_back(l);
  cart.promo = J(R"({"code":"SPRING","kind":"amount","value":1})");
  Rec r = Biz::sell(cart, QStringLiteral("cash"), 100);
  // Stops here so that a failed sale is reported and the first order is left alone.
  if (!r) return false;
  // The new sale settles the first order's debt by hand so that the check
  // after healing sees a change of the first order.
  return Biz::takePayment(order, QStringLiteral("cash"), 20);
}

INSTANTIATE_TEST_SUITE_P(
    Sale, FailingWrite,
    ::testing::Values(
        FailCase{"sell_at_its_activity_entry", "activity", sellAgain},
        FailCase{"sell_at_its_note", "orderNotes", sellAgain},
        FailCase{"edit_at_its_activity_entry", "activity",
                 [](SalesTest&, const Json& o) {
                   // Raises the quantity from 3 to 5, which would take two more units.
                   Json items = o["items"];
                   items[0]["qty"] = 5;
                   return Biz::editOrder(o, {items[0]});
                 }},
        FailCase{"status_at_its_activity_entry", "activity",
                 [](SalesTest&, const Json& o) { return Biz::setStatus(o, QStringLiteral("canceled")); }},
        FailCase{"payment_at_its_activity_entry", "activity",
                 [](SalesTest&, const Json& o) { return Biz::takePayment(o, QStringLiteral("card"), 20); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The failed attempt stores no order, so the next one still gets the first number, 1.
TEST_F(SaleTest, a_failed_sale_does_not_use_up_its_number) {
  Cart cart(QStringLiteral("1"));
  cart.lines.push_back(lineOf(tracked("Чай", 10, 5), 1));
  failWritesOf("activity");
  EXPECT_FALSE(Biz::sell(cart, QStringLiteral("cash"), 10));
  healWritesOf("activity");
  Rec sold = Biz::sell(cart, QStringLiteral("cash"), 10);
  ASSERT_TRUE(sold);
  EXPECT_EQ(order(sold)["code"], 1);
}

TEST_F(SaleTest, a_sale_opens_a_shift_when_the_shop_works_in_shifts) {
  Cart cart(QStringLiteral("1"));
  cart.lines.push_back(lineOf(tracked("Чай", 10, 5), 1));
  ASSERT_TRUE(Biz::sell(cart, QStringLiteral("cash"), 10));
  // Shifts are off unless the shop setting turns them on, so the first sale opens none.
  EXPECT_FALSE(Shifts::current());

  setShop("shifts_enabled", true);
  ASSERT_TRUE(Biz::sell(cart, QStringLiteral("cash"), 10));
  Rec shift = Shifts::current();
  ASSERT_TRUE(shift);
  ASSERT_TRUE(Biz::sell(cart, QStringLiteral("cash"), 10));
  EXPECT_EQ(Shifts::all().size(), 1u);

  // A sale that fails takes its shift opening back with it.
  ASSERT_TRUE(Shifts::close(0, 0));
  failWritesOf("orders");
  EXPECT_FALSE(Biz::sell(cart, QStringLiteral("cash"), 10));
  EXPECT_FALSE(Shifts::current());
}

struct BlockCase {
  const char* client;
  double paid;
  const char* reason;  // nullptr = may sell
};

class SaleBlocked : public SalesTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(SaleBlocked, reasons_in_order) {
  const BlockCase& c = GetParam();
  Cart cart(QStringLiteral("1"));
  cart.lines.push_back(lineOf(product(Json{{"name", "x"}, {"price", 100}}), 1));
  if (c.client) cart.client = J(c.client);
  const auto reason = Biz::saleBlocked(cart, c.paid);
  // value_or turns a missing reason into an empty text, which fails the comparison instead of
  // reading an empty optional.
  if (c.reason) EXPECT_EQ(reason.value_or(QString()), QString::fromUtf8(c.reason));
  else EXPECT_FALSE(reason) << reason->toStdString();
}

// A shortfall of 0.004 is no debt, one of 1 is. A debt needs a client whose phone is not blank; a
// client marked forbidSale is refused even when the full 100 is paid.
INSTANTIATE_TEST_SUITE_P(
    Sale, SaleBlocked,
    ::testing::Values(BlockCase{nullptr, 100, nullptr}, BlockCase{nullptr, 99.996, nullptr},
                      BlockCase{nullptr, 99, "Для продажи в долг выберите клиента с номером телефона"},
                      BlockCase{R"({"name":"Ия","phone":"  "})", 0,
                                "Для продажи в долг выберите клиента с номером телефона"},
                      BlockCase{R"({"name":"Ия","phone":"+7 701"})", 0, nullptr},
                      BlockCase{R"({"name":"Ия","phone":"+7 701","forbidSale":true})", 100,
                                "Этому клиенту продажа запрещена"}),
    CaseIndexName());

// Both reasons apply here, and the empty cart has to win over the forbidden client.
TEST_F(SaleTest, an_empty_cart_is_blocked_first) {
  Cart cart(QStringLiteral("1"));
  cart.client = J(R"({"forbidSale":true})");
  EXPECT_EQ(Biz::saleBlocked(cart, 0).value_or(QString()), QStringLiteral("Корзина пуста"));
}

TEST_F(SaleTest, a_client_sale_carries_the_client) {
  signIn(staffCfg());
  Cart cart(QStringLiteral("1"));
  cart.lines.push_back(lineOf(product(Json{{"name", "x"}, {"price", 100}}), 1));
  cart.client = J(R"({"uuid":"c-9","name":"Ия","phone":"+7 701 555"})");
  // Nothing is paid, so the whole 100 becomes the client's debt.
  Rec sold = Biz::sell(cart, QStringLiteral("online"), 0);
  ASSERT_TRUE(sold);
  const Json o = order(sold);
  EXPECT_EQ(textOf(o["clientId"]), QStringLiteral("c-9"));
  EXPECT_EQ(textOf(o["clientName"]), QStringLiteral("Ия"));
  EXPECT_EQ(textOf(o["clientPhone"]), QStringLiteral("+7 701 555"));
  // A sale by staff carries the employee's id and a 0 for the owner; an owner's sale has it the
  // other way round, the merchant's id and a null employee.
  EXPECT_EQ(textOf(o["actorEmployeeId"]), QStringLiteral("emp-1"));
  EXPECT_EQ(o["actorOwnerId"], 0);
  EXPECT_DOUBLE_EQ(Biz::clientDebt(QStringLiteral("c-9")).value(), 100);
}

// ---- status, stock and payments ----

TEST_F(SaleTest, stock_follows_the_status_round_trip) {
  Rec tea = tracked("Чай", 10, 50);
  Rec loose = product(Json{{"name", "Развес"}, {"price", 1}});  // untracked
  Cart cart(QStringLiteral("1"));
  cart.lines = {lineOf(tea, 2.5), lineOf(loose, 1)};
  Rec sold = Biz::sell(cart, QStringLiteral("cash"), 0);  // unpaid
  ASSERT_TRUE(sold);
  EXPECT_EQ(stockNow(tea), 47.5);

  struct Step {
    const char* status;
    double stock;
    bool paid;
  };
  // Stock moves only when an order starts or stops holding goods. Going from canceled to returned
  // gives nothing back twice, done takes 2.5 again and marks the order paid, and a later return
  // keeps it paid. The last step shows that a reserved order holds stock too.
  const Step steps[] = {{"delivering", 47.5, false}, {"canceled", 50, false}, {"returned", 50, false},
                        {"done", 47.5, true},        {"done", 47.5, true},    {"returned", 50, true},
                        {"reserved", 47.5, true}};
  for (const Step& s : steps) {
    // Reads the order again each time, since the previous step may have changed it.
    ASSERT_TRUE(Biz::setStatus(order(sold), QString::fromLatin1(s.status))) << s.status;
    EXPECT_EQ(stockNow(tea), s.stock) << s.status;
    EXPECT_EQ(order(sold)["paid"].get<bool>(), s.paid) << s.status;
  }
  // Each real change is logged once; the repeated "done" wrote nothing.
  EXPECT_EQ(count("activity"), 1u + 6u);
}

TEST_F(SaleTest, an_order_that_never_took_stock_moves_none) {
  Rec tea = tracked("Чай", 10, 50);
  // Written to the store directly, so no sale took its two units; stockHeld false records that.
  // Later status changes and the edit must respect it, even done, which takes stock again for a
  // canceled sale.
  Json o = Json{{"code", 5},       {"status", "new"}, {"stockHeld", false}, {"total", 20},
                {"paid", false},   {"prepaid", 0},    {"items", Json::array({Json{{"productId", records::uuidOf(*tea)},
                                                                                   {"qty", 2}, {"price", 10}}})}};
  Rec stored = store().put(kOrders, o);
  for (const char* s : {"canceled", "done", "returned"}) ASSERT_TRUE(Biz::setStatus(order(stored), QString::fromLatin1(s)));
  Json items = order(stored)["items"];
  items[0]["qty"] = 5;
  ASSERT_TRUE(Biz::editOrder(order(stored), {items[0]}));
  EXPECT_TRUE(store().ops().empty());
  EXPECT_EQ(stockNow(tea), 50);
}

TEST_F(SaleTest, debt_payments_settle_once_they_reach_the_total) {
  Cart cart(QStringLiteral("1"));
  cart.lines.push_back(lineOf(product(Json{{"name", "x"}, {"price", 100}}), 1));
  Rec sold = Biz::sell(cart, QStringLiteral("cash"), 30);
  // 30 + 20 = 50 is short of 100: the order stays a debt, and the part payment by card does not
  // change the method.
  ASSERT_TRUE(Biz::takePayment(order(sold), QStringLiteral("card"), 20));
  Json o = order(sold);
  EXPECT_FALSE(o["paid"].get<bool>());
  EXPECT_DOUBLE_EQ(util::toD(o["prepaid"]), 50);
  EXPECT_EQ(textOf(o["paymentMethod"]), QStringLiteral("cash"));
  EXPECT_TRUE(o["paidAt"].is_null());

  ASSERT_TRUE(Biz::takePayment(o, QStringLiteral("card"), 49.997));  // within the money tolerance
  o = order(sold);
  EXPECT_TRUE(o["paid"].get<bool>());
  // Once the order is settled, prepaid goes back to 0 and the method becomes that of the closing
  // payment.
  EXPECT_EQ(util::toD(o["prepaid"]), 0);
  EXPECT_EQ(textOf(o["paymentMethod"]), QStringLiteral("card"));
  EXPECT_FALSE(o["paidAt"].is_null());
  const auto log = store().touchedBetween(QStringLiteral("activity"), QString()).value();
  EXPECT_EQ(textOf(member(*log.back(), "detail")), QStringLiteral("50"));
}

// courier is a key the three operations have no use for. Status change, payment and edit each have
// to carry it through when they write the order back.
TEST_F(SaleTest, unknown_keys_of_an_order_survive_every_change) {
  Json o = J(R"({"code":3,"status":"new","total":100,"prepaid":0,"paid":false,"items":[],"courier":{"id":9}})");
  Rec stored = store().put(kOrders, o);
  ASSERT_TRUE(Biz::setStatus(order(stored), QStringLiteral("delivering")));
  ASSERT_TRUE(Biz::takePayment(order(stored), QStringLiteral("cash"), 10));
  ASSERT_TRUE(Biz::editOrder(order(stored), {J(R"({"productId":"p","name":"x","price":5,"qty":1})")}));
  EXPECT_EQ(order(stored)["courier"], J(R"({"id":9})"));
}

// ---- numbering ----

TEST_F(SaleTest, daily_numbers_restart_at_the_shops_midnight_not_the_devices) {
  // 22:00 on 8 March in New York is already 9 March by the device's UTC.
  time().setNow(QDateTime(QDate(2025, 3, 9), QTime(3, 0), Qt::UTC));
  setShop("timezone", "America/New_York");
  ASSERT_EQ(ShopClock::now().date(), QDate(2025, 3, 8));
  store().put(kOrders, J(R"({"code":9,"createdAt":"2025-03-08T04:00:00.000Z"})"));  // 7 March, 23:00 there
  store().put(kOrders, J(R"({"code":3,"createdAt":"2025-03-08T06:00:00.000Z"})"));  // 8 March, 01:00 there
  store().put(kOrders, J(R"({"code":999999999,"createdAt":"2025-03-08T07:00:00.000Z"})"));  // not a till number

  // Without a setting, numbers run on from the highest till number, 9 + 1 = 10, and 999999999 is
  // passed over. Daily mode looks only at orders of the shop's own day, so it continues from 3.
  EXPECT_EQ(Biz::numberMode(), QStringLiteral("seq"));
  EXPECT_EQ(Biz::nextCode(), 10);
  setShop("order_number_mode", "daily");
  EXPECT_EQ(Biz::numberMode(), QStringLiteral("daily"));
  EXPECT_EQ(Biz::nextCode(), 4);

  // After the shop's midnight numbering starts again at 1.
  time().setNow(QDateTime(QDate(2025, 3, 9), QTime(5, 30), Qt::UTC));
  // 05:30 UTC is 00:30 on 9 March in New York, a day without orders yet.
  EXPECT_EQ(Biz::nextCode(), 1);
}

// ---- lists and labels ----

TEST_F(SaleTest, order_lists_follow_what_the_user_may_see) {
  store().put(kOrders, J(R"({"code":1,"total":100,"status":"done","actorEmployeeId":"emp-1"})"));
  store().put(kOrders, J(R"({"code":2,"total":50,"status":"reserved","actorEmployeeId":"emp-2"})"));
  store().put(kOrders, J(R"({"code":3,"total":70,"status":"done","actorEmployeeId":null})"));

  // No actor means no restriction, so all three orders are listed.
  EXPECT_FALSE(Biz::ordersActor());
  EXPECT_EQ(Biz::orders(10).value().size(), 3u);
  // A reserved order is listed and counted, but its total is no sale.
  EXPECT_EQ(Biz::ordersSummary(QStringLiteral("all"), std::nullopt, QString()), (std::pair<int64_t, double>{3, 170}));

  signIn(staffCfg(R"(,"employee_can_see_others":false)"));
  EXPECT_EQ(Biz::ordersActor(), QStringLiteral("emp-1"));
  // Of the three only code 1 carries emp-1; the order with a null employee is not shown either.
  ASSERT_EQ(Biz::orders(10).value().size(), 1u);

  Json cfg = staffCfg(R"(,"employee_can_see_others":false)");
  // Without an employee id there is nothing to match orders by. The actor becomes -, which none of
  // these orders carries, so the list is empty rather than complete.
  cfg.erase("employee_uuid");
  signIn(cfg);
  EXPECT_EQ(Biz::ordersActor(), QStringLiteral("-"));
  EXPECT_TRUE(Biz::orders(10).value().empty());
  EXPECT_EQ(Biz::ordersSummary(QStringLiteral("all"), std::nullopt, QString()), (std::pair<int64_t, double>{0, 0}));
}

TEST_F(SaleTest, orders_from_the_shops_midnight) {
  time().setNow(QDateTime(QDate(2025, 3, 9), QTime(3, 0), Qt::UTC));
  setShop("timezone", "Asia/Tokyo");  // noon on 9 March there
  store().put(kOrders, J(R"({"code":1,"createdAt":"2025-03-08T15:30:00.000Z"})"));  // 9 March, 00:30 there
  store().put(kOrders, J(R"({"code":2,"createdAt":"2025-03-08T14:30:00.000Z"})"));  // 8 March there
  // The shop's midnight as wall time in a QDateTime marked UTC. It stands for 15:00 UTC on 8
  // March; taken as plain UTC it would shut out the 15:30 order as well and leave the list empty.
  const QDateTime midnight(ShopClock::now().date(), QTime(0, 0), Qt::UTC);
  const auto list = Biz::orders(10, std::nullopt, QStringLiteral("all"), midnight).value();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(member(*list[0], "code"), 1);
}

// The label function is part of the case, so one test serves statuses, payment methods and
// sources.
struct LabelCase {
  QString (*label)(const QString&);
  const char* value;
  const char* text;
};

class Labels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(Labels, vocabulary_texts) {
  EXPECT_EQ(GetParam().label(QString::fromUtf8(GetParam().value)), QString::fromUtf8(GetParam().text));
}

// Codes are matched by case, so Done is not done. What is not recognised falls back to a default:
// Новый for a status, Наличными for a payment, and Офлайн for an empty source.
INSTANTIATE_TEST_SUITE_P(
    Biz, Labels,
    ::testing::Values(LabelCase{Biz::statusLabel, "reserved", "Забронирован"},
                      LabelCase{Biz::statusLabel, "delivering", "На доставке"},
                      LabelCase{Biz::statusLabel, "done", "Выполнен"}, LabelCase{Biz::statusLabel, "Done", "Новый"},
                      LabelCase{Biz::statusLabel, "returned", "Возврат"},
                      LabelCase{Biz::statusLabel, "canceled", "Отменён"}, LabelCase{Biz::statusLabel, "", "Новый"},
                      LabelCase{Biz::payLabel, "online", "Онлайн"}, LabelCase{Biz::payLabel, "card", "Картой"},
                      LabelCase{Biz::payLabel, "bitcoin", "Наличными"},
                      LabelCase{Biz::sourceLabel, "instagram", "Instagram"},
                      LabelCase{Biz::sourceLabel, "whatsapp", "WhatsApp"},
                      LabelCase{Biz::sourceLabel, "telegram", "Telegram"},
                      LabelCase{Biz::sourceLabel, "catalog", "Витрина"}, LabelCase{Biz::sourceLabel, "", "Офлайн"}),
    CaseIndexName());

TEST(BizCounts, reserved_canceled_and_returned_do_not_count) {
  for (const char* s : {"reserved", "canceled", "returned"}) EXPECT_FALSE(Biz::counts(Json{{"status", s}})) << s;
  for (const char* s : {"done", "delivering", "new"}) EXPECT_TRUE(Biz::counts(Json{{"status", s}})) << s;
  // An order with no status at all counts, just like a new one.
  EXPECT_TRUE(Biz::counts(Json::object()));
}

}  // namespace
