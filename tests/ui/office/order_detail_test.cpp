/*
 * Drives the order pane and the order edit dialog as a user would and checks what they show and
 * what they write. An order goes into the open store, a pane or dialog is made over it, buttons
 * and keys are worked by object name, and the outcome is read from labels, the toast and the
 * record read back from the store. Dialog openers are coroutines, so they are handed to start(),
 * which keeps them alive while the test answers the dialog on top. Several cases change the order
 * or close the dialog midway, to check that an answer given late writes nothing.
 */
#include "ui/office/order_detail.h"

#include "core/base/prefs.h"
#include "core/sales/biz.h"
#include "core/sales/shifts.h"
#include "ui/kit/parts.h"
#include "tests/ui/office/sales_office_fixture.h"
#include "ui/kit/numpad.h"
#include "ui/office/order_edit_dialog.h"
#include "ui/preview/receipt_preview.h"

#include <QKeyEvent>
#include <set>

namespace {

class OrderDetailTest : public OfficeTest {
 protected:
  // Each call makes a new pane, and detail follows the latest one; kv() and buttons() look there,
  // so they need an earlier open().
  OrderDetail* open(const Json& o) {
    detail = new OrderDetail(o);
    layers = show(detail);
    return detail;
  }
  QString kv(const char* label) {
    auto* l = detail->findChild<Label*>(QStringLiteral("kv_") + QString::fromUtf8(label));
    // Tells a missing row from one whose text is empty.
    return l ? l->text() : QStringLiteral("<none>");
  }
  // Goes by the object name's "act" prefix and by presence alone; a button that exists but is
  // hidden would count too. As a set, the result does not depend on the buttons' order.
  std::set<std::string> buttons() {
    std::set<std::string> out;
    for (auto* b : detail->findChildren<Button*>())
      if (b->objectName().startsWith(QLatin1String("act"))) out.insert(b->objectName().toStdString());
    return out;
  }
  // Types keys on the payment dialog's keypad as the keyboard would.
  void typeKeys(const QString& keys) {
    auto* pad = inTop<Numpad>(nullptr);
    ASSERT_NE(pad, nullptr);
    for (QChar ch : keys) {
      // Works for digits only: '5' minus '0' is 5, which added to Key_0 gives Key_5. The event
      // goes straight to the pad, so keyboard focus plays no part.
      QKeyEvent e(QEvent::KeyPress, Qt::Key_0 + (ch.unicode() - '0'), Qt::NoModifier, QString(ch));
      ASSERT_TRUE(pad->handleKey(&e));
    }
    settle();
  }
  OrderDetail* detail = nullptr;
};

TEST_F(OrderDetailTest, a_partly_prepaid_order_shows_what_was_paid_and_what_is_owed) {
  open(order(Jo(R"({"code":9,"total":1000,"prepaid":400,
      "items":[{"name":"Чай","label":"зелёный","qty":1.5,"price":3.33},{"name":"Пакет","qty":1,"price":995}]})")));
  EXPECT_EQ(kv("Оплачено"), App::I().m(400));
  // 1000 in total less 400 prepaid leaves 600 owed, and the order still counts as unpaid.
  EXPECT_EQ(kv("Долг"), App::I().m(600));
  EXPECT_EQ(kv("Оплата"), QStringLiteral("Не оплачен"));
  auto* line = detail->findChild<QWidget*>(QStringLiteral("orderLine0"));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->findChild<Label*>(QStringLiteral("lineTitle"))->text(), QStringLiteral("Чай · зелёный"));
  // 1.5 × 3.33 is 4.995, which the line shows rounded as 5.
  EXPECT_EQ(line->findChild<Label*>(QStringLiteral("lineSum"))->text(), QStringLiteral("5 ₸"));
  EXPECT_TRUE(buttons().count("actPay"));
}

// An order with the circumstances it is opened under, and the exact set of buttons expected: one
// too many fails the case just as one missing does.
struct ButtonsCase {
  const char* name;
  const char* order;
  bool staffWithoutCancel;
  bool orderEdit;
  std::set<std::string> shown;
};

class OrderButtons : public OrderDetailTest, public ::testing::WithParamInterface<ButtonsCase> {};

TEST_P(OrderButtons, follow_the_order_and_the_users_rights) {
  const ButtonsCase& c = GetParam();
  // Rights and the preference are set before the pane is made, so it is built under them from the
  // start.
  if (c.staffWithoutCancel) configure(staff(R"({"canCancelOrders":false,"canSendSms":true})"));
  if (c.orderEdit) Prefs::set(QStringLiteral("orderEdit"), true);
  open(order(Jo(c.order)));
  EXPECT_EQ(buttons(), c.shown);
}

// Canceling takes away paying, editing and returning even with editing switched on, and leaves
// restore in their place; without the right to cancel, restore goes as well. A client's phone
// brings the SMS button only if it has digits in it.
INSTANTIATE_TEST_SUITE_P(
    Detail, OrderButtons,
    ::testing::Values(
        ButtonsCase{"paid_and_done", R"({"status":"done","paid":true})", false, false,
                    {"actPrint", "actPreview", "actReturn", "actCancel"}},
        ButtonsCase{"unpaid_new_with_a_client_and_editing_on",
                    R"({"clientId":"c","clientPhone":"+7 701 111","paid":false})", false, true,
                    {"actPrint", "actPreview", "actSms", "actEdit", "actPay", "actDone", "actReturn", "actCancel"}},
        ButtonsCase{"canceled_unpaid", R"({"status":"canceled","paid":false})", false, true,
                    {"actPrint", "actPreview", "actRestore"}},
        ButtonsCase{"canceled_for_staff_who_may_not_cancel", R"({"status":"canceled"})", true, false, {"actPrint", "actPreview"}},
        ButtonsCase{"phone_without_digits_has_no_sms", R"({"clientId":"c","clientPhone":"нет","paid":true})", false,
                    false, {"actPrint", "actPreview", "actDone", "actReturn", "actCancel"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OrderDetailTest, the_receipt_button_previews_this_order) {
  open(order(Jo(R"({"code":41,"total":250,"paid":true,"items":[{"name":"Хлеб","qty":1,"price":250}]})")));
  tap(detail->findChild<Button*>(QStringLiteral("actPreview")));
  settle();
  auto* preview = dynamic_cast<ReceiptPreview*>(top());
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(textOf(member(preview->order().value_or(Json()), "code")), QStringLiteral("41"));
  preview->finish();
  settle();
}

// What the order holds afterwards. A payment that settles the debt sets paid and leaves prepaid at
// 0; a smaller one is recorded in prepaid and the order stays unpaid.
struct PayCase {
  const char* name;
  const char* keys;  // typed over the suggested debt; "" accepts it as it is
  bool paid;
  double prepaid;
};

class DebtPayment : public OrderDetailTest, public ::testing::WithParamInterface<PayCase> {};

TEST_P(DebtPayment, takes_what_was_typed_over_the_suggestion_cut_to_the_debt) {
  const PayCase& c = GetParam();
  const Json o = order(Jo(R"({"code":3,"total":1250})"));
  open(o);
  start(detail->takePayment());
  ASSERT_NE(top(), nullptr);
  EXPECT_EQ(inTop<Label>("paymentAmount")->text(), QStringLiteral("1250 ₸"));
  // The first key replaces the suggested 1250 instead of adding to it: 500 leaves 750 owed.
  // Appended digits would make 1250500, which would be cut to the debt and settle the order.
  typeKeys(QString::fromLatin1(c.keys));
  press("paymentAccept");
  EXPECT_EQ(top(), nullptr);
  const Json after = stored(o);
  EXPECT_EQ(after["paid"].get<bool>(), c.paid);
  EXPECT_DOUBLE_EQ(util::toD(after["prepaid"]), c.prepaid);
  EXPECT_EQ(toast(), QStringLiteral("Оплата принята"));
}

// 2000 is more than the 1250 owed, so it is cut to 1250 and ends the same way as accepting the
// suggestion.
INSTANTIATE_TEST_SUITE_P(Detail, DebtPayment,
                         ::testing::Values(PayCase{"accepted_as_suggested", "", true, 0},
                                           PayCase{"typed_500_over_1250", "500", false, 500},
                                           PayCase{"typed_2000_over_1250", "2000", true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each payment taken here counts in the open shift under the method chosen
// in the dialog: a part of an older debt, and the rest that settles it.
TEST_F(OrderDetailTest, each_payment_counts_in_the_open_shift_under_the_method_chosen) {
  // 340 sold at 10:00 with 100 paid in cash; the shift opens at 12:00.
  const Json o = order(Jo(R"({"code":3,"total":340,"prepaid":100,"status":"done","paymentMethod":"cash"})"));
  // Opened with 1000 in the drawer, after the first 100 was taken, so that 100 must not appear in
  // this shift's cash.
  ASSERT_TRUE(Shifts::open(1000.0));
  auto pay = [&](int method, const char* keys) {
    // Sets each payment a minute after the one before, and the first a minute after the shift
    // opens.
    time().advance(std::chrono::seconds(60));
    // Opens the order as now stored, so the second payment is offered what the first left: 340 −
    // 100 − 40 = 200.
    open(stored(o));
    start(detail->takePayment());
    auto* seg = inTop<Seg>("paymentMethod");
    ASSERT_NE(seg, nullptr);
    tap(seg, seg->itemRect(method).center());
    settle();
    typeKeys(QString::fromLatin1(keys));
    press("paymentAccept");
  };
  pay(1, "40");  // by card
  pay(2, "");    // the 200 left, online
  EXPECT_TRUE(stored(o)["paid"].get<bool>());
  const ShiftSummary s = *Shifts::summary(*Shifts::current());
  EXPECT_EQ(s.cash, 0);
  EXPECT_EQ(s.card, 40);
  EXPECT_EQ(s.online, 200);
  // Card and online money does not reach the drawer, so the expected cash is still the opening
  // 1000.
  EXPECT_EQ(s.expectedCash, 1000);
}

TEST_F(OrderDetailTest, a_cancel_from_elsewhere_during_the_payment_dialog_is_not_overwritten) {
  const Json o = order(Jo(R"({"code":3,"total":1250})"));
  open(o);
  start(detail->takePayment());
  Json canceled = o;
  canceled["status"] = "canceled";
  // Later than the local write, so the merge takes the canceled version over the one the dialog
  // was opened on.
  canceled["updatedAt"] = "2025-03-08T13:00:00.000Z";
  store().applyRemote(QStringLiteral("orders"), canceled);
  // Taken after the merge: the accepted payment must leave the canceled order as it is, down to
  // every field.
  const Json before = stored(o);
  press("paymentAccept");
  EXPECT_EQ(stored(o), before);
  EXPECT_EQ(toast(), Biz::outcomeText(Biz::Outcome::Stale));
}

TEST_F(OrderDetailTest, restoring_a_canceled_unpaid_order_makes_it_done_and_paid_without_a_question) {
  const Json o = order(Jo(R"({"code":3,"total":1250,"prepaid":200,"status":"canceled"})"));
  open(o);
  tap(detail->findChild<Button*>(QStringLiteral("actRestore")));
  settle();
  EXPECT_EQ(top(), nullptr) << "nothing is asked";
  const Json after = stored(o);
  EXPECT_EQ(textOf(after["status"]), QStringLiteral("done"));
  // Only 200 of the 1250 had been prepaid, yet restoring marks the whole order paid.
  EXPECT_TRUE(after["paid"].get<bool>());
}

TEST_F(OrderDetailTest, blank_notes_are_left_out) {
  const Json o = order(Jo(R"({"code":3})"));
  store().put(QStringLiteral("orderNotes"), Json{{"orderId", o["uuid"]}, {"text", "  "}});
  open(o);
  EXPECT_EQ(detail->findChild<QWidget*>(QStringLiteral("orderNotes")), nullptr);
  store().put(QStringLiteral("orderNotes"), Json{{"orderId", o["uuid"]}, {"text", "Позвонить утром"}});
  // Passing through an empty order makes the next setOrder() a real change; the order itself is
  // the same as before, only its notes differ.
  detail->setOrder(Jo(R"({})"));
  detail->setOrder(o);
  const auto notes = detail->findChildren<Label*>(QStringLiteral("noteText"));
  // Exactly one: the blank note is still stored beside the new one and must stay hidden.
  ASSERT_EQ(notes.size(), 1);
  EXPECT_EQ(notes[0]->text(), QStringLiteral("Позвонить утром"));
}

// ---- the order edit dialog ----

class OrderEditTest : public OfficeTest {
 protected:
  void SetUp() override {
    OfficeTest::SetUp();
    // The dialog needs just a page to open over, so an empty widget stands in for a screen.
    layers = show(new QWidget);
  }
  OrderEditDialog* open(const Json& o) {
    start(OrderEditDialog::open(layers->page(), o));
    // Gives null when the dialog on top is of another kind or none has opened.
    return qobject_cast<OrderEditDialog*>(top());
  }
  bool saveEnabled() { return inTop<Button>("orderEditSave")->isEnabled(); }
};

TEST_F(OrderEditTest, a_step_up_and_back_leaves_nothing_to_save) {
  OrderEditDialog* d = open(order(Jo(R"({"code":4,"total":20,"items":[{"productId":"p","name":"Чай","price":10,"qty":2}]})")));
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(saveEnabled());
  EXPECT_FALSE(inTop<Label>("orderEditOldTotal")->isVisible());
  press("orderEditPlus0");
  EXPECT_TRUE(saveEnabled());
  EXPECT_TRUE(inTop<Label>("orderEditOldTotal")->isVisible());
  EXPECT_EQ(inTop<Label>("orderEditTotal")->text(), App::I().m(30));
  // Going from 2 to 3 and back makes the lines equal to the stored ones, so the dialog judges by
  // comparing contents and not by whether a button was pressed.
  press("orderEditMinus0");
  EXPECT_FALSE(saveEnabled());
  EXPECT_FALSE(inTop<Label>("orderEditOldTotal")->isVisible());
}

TEST_F(OrderEditTest, a_picked_product_at_the_same_price_joins_its_line) {
  OrderEditDialog* d = open(order(Jo(R"({"code":4,"total":10,"discount":300,"deliveryFee":50,
      "items":[{"productId":"p","name":"Чай","price":10,"qty":0.5}]})")));
  // 10.004 counts as the same price as 10, so the pick adds one to the existing 0.5 and no second
  // line appears. At 12 the same product gets its own line.
  d->addPicked(Jo(R"({"uuid":"p","name":"Чай","price":10.004})"), Json());
  ASSERT_EQ(d->items().size(), 1u);
  EXPECT_EQ(d->items()[0]["qty"], Json(1.5));
  d->addPicked(Jo(R"({"uuid":"p","name":"Чай","price":12})"), Json());
  ASSERT_EQ(d->items().size(), 2u);
  d->addPicked(Jo(R"({"uuid":"q","name":"Футболка","price":5,"hasVariations":true,"cost":2})"),
               Jo(R"({"id":"v1","opt1":"M","price":7,"cost":3})"));
  ASSERT_EQ(d->items().size(), 3u);
  // The chosen variation's price 7 and cost 3 win over the product's 5 and 2, and its option
  // becomes the label.
  EXPECT_EQ(d->items()[2], Jo(R"({"productId":"q","variationId":"v1","name":"Футболка","label":"M","price":7.0,
                                 "cost":3.0,"qty":1})"));
  // The discount never goes below the items: 15 + 12 + 7 = 34 of items, 300 of discount.
  EXPECT_EQ(d->newTotal(), 50);
}

TEST_F(OrderEditTest, taking_every_line_out_is_refused_on_save) {
  const Json o = order(Jo(R"({"code":4,"total":20,"items":[{"productId":"p","name":"Чай","price":10,"qty":0.5}]})"));
  open(o);
  // One step down from 0.5 stops at 0 and does not go to −0.5. The line stays in the list with
  // quantity 0.
  press("orderEditMinus0");
  EXPECT_EQ(qobject_cast<OrderEditDialog*>(top())->items()[0]["qty"], Json(0));
  press("orderEditSave");
  ASSERT_NE(top(), nullptr);
  EXPECT_EQ(toast(), QStringLiteral("В заказе должен остаться хотя бы один товар. Чтобы убрать всё — отмените заказ"));
  // The refusal leaves both the dialog open and the stored order untouched.
  EXPECT_EQ(stored(o), o);
}

TEST_F(OrderEditTest, a_dialog_gone_during_the_question_writes_nothing) {
  const Json o = order(Jo(R"({"code":4,"total":20,"items":[{"productId":"p","name":"Чай","price":10,"qty":2}]})"));
  OrderEditDialog* d = open(o);
  ASSERT_NE(d, nullptr);
  press("orderEditPlus0");
  press("orderEditSave");
  ASSERT_NE(inTop<QWidget>("confirmYes"), nullptr);
  // The dialog goes (its pane closed, say) while the question is still up.
  QPointer<OrderEditDialog> edit(d);
  d->finish();
  settle();
  ASSERT_TRUE(edit.isNull());
  press("confirmYes");
  EXPECT_EQ(stored(o), o);
  EXPECT_EQ(toast(), QString());
}

// The lines an order starts with, the buttons pressed in turn before saving, and whether the
// stored record should differ afterwards.
struct SaveCase {
  const char* name;
  const char* items;
  std::vector<const char*> presses;
  const char* toast;
  bool written;
};

class OrderEditSave : public OrderEditTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(OrderEditSave, tells_what_came_of_it) {
  const SaveCase& c = GetParam();
  Json o = Jo(R"({"code":4,"total":20})");
  o["items"] = Jo(c.items);
  // Replaced by the record as order() returns it, so the comparison at the end starts from what
  // was actually stored.
  o = order(o);
  open(o);
  for (const char* p : c.presses) press(p);
  press("orderEditSave");
  press("confirmYes");
  EXPECT_EQ(top(), nullptr);
  EXPECT_EQ(toast(), QString::fromUtf8(c.toast));
  // Compares whole records, so even a write that changed nothing but a time stamp would count as
  // written.
  EXPECT_EQ(stored(o) != o, c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Edit, OrderEditSave,
    ::testing::Values(
        SaveCase{"a_real_change", R"([{"productId":"p","name":"Чай","price":10,"qty":2}])", {"orderEditPlus0"},
                 "Состав заказа изменён", true},
        // Two lines of one product and price: one less of the first and one
        // more of the second is the same order.
        SaveCase{"a_change_that_comes_to_the_same_lines",
                 R"([{"productId":"p","name":"Чай","price":10,"qty":1},{"productId":"p","name":"Чай","price":10,"qty":1}])",
                 {"orderEditMinus0", "orderEditPlus1"}, "Состав заказа изменён", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST_F(OrderDetailTest, done_taps_through_to_a_rebuilt_pane) {
  const Json o = order(Jo(R"({"code":3,"total":100,"paid":true})"));
  open(o);
  // The pane follows the store as the orders screen would make it.
  QObject::connect(&App::I(), &App::notified, detail, [this, o] { detail->setOrder(stored(o)); });
  auto* done = detail->findChild<Button*>(QStringLiteral("actDone"));
  ASSERT_NE(done, nullptr);
  tap(done);
  settle();
  EXPECT_EQ(textOf(stored(o)["status"]), QStringLiteral("done"));
  // Looked up anew, because the earlier pointer may refer to a button that the rebuild has
  // destroyed.
  EXPECT_EQ(detail->findChild<Button*>(QStringLiteral("actDone")), nullptr);
}

}  // namespace
