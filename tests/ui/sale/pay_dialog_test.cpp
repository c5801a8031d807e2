// The payment dialog over a real shop database: amounts, the rules that
// refuse a sale, debt sales, the keyboard, the result view with its receipt
// printing and SMS, and the sale recorded exactly once.

#include "core/session/api.h"
#include "core/sales/biz.h"
#include "core/sales/cart.h"
#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/docs/printer.h"
#include "core/loyalty/promos.h"
#include "core/session/realtime.h"
#include "core/docs/receipts.h"
#include "core/session/session.h"
#include "core/store/sqlite_lib.h"
#include "core/store/store.h"
#include "core/session/sync.h"
#include "core/base/util.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/support/script_server.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/buttons.h"
#include "ui/kit/parts.h"
#include "ui/kit/dialog.h"
#include "ui/kit/label.h"
#include "ui/kit/layers.h"
#include "ui/sale/pay_dialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// Drives the payment dialog through its keys, taps and direct calls, and checks what it shows,
// what it answers and which orders reach a real store. PayTest opens a shop with three kinds of
// client, cartOf() fills the held receipt, and open() starts the dialog's coroutine in task_,
// which result() later awaits for the answer. Confirming moves the dialog from its entry view to a
// result view, where printing and SMS run as jobs of their own. PaySignedIn adds a session whose
// sync hangs, with a fake clock to step through the waits. Static services are reset around each
// test, since they outlive the fixture.
Json J(const char* text) { return parseJson(text).value(); }

// Keys of clients_. Forbidden has a phone as well as the forbidSale flag, so a refusal for that
// client cannot be put down to a missing number.
enum class Who { None, WithPhone, NoPhone, Forbidden };

class PayTest : public UiTest {
 protected:
  // Statics are cleared before configure() opens the shop, and the clients are written after it,
  // because put() needs the open store.
  void SetUp() override {
    UiTest::SetUp();
    time_ = std::make_unique<FakeTime>();
    I18n::setDictionary({});
    Sync::resetForTests();
    Carts::resetForTests();
    Cart::setBonusEngine({});
    Biz::setPromoUse({});
    Promos::resetForTests();
    Api::setBase(QStringLiteral("http://127.0.0.1:1/sapi"));  // nothing answers there
    // Receipts go to this folder as files instead of to a printer, so a test can count them with
    // dryFiles().
    qputenv("TARVELL_POS_PRINT_DRY", at(QStringLiteral("dry")).toUtf8());
    configure(cfg());
    ASSERT_TRUE(App::I().store());
    clients_[Who::WithPhone] = put("clients", R"({"name":"Дилноза","phone":"+992 900 11-22-33"})");
    clients_[Who::NoPhone] = put("clients", R"({"name":"Без номера"})");
    clients_[Who::Forbidden] = put("clients", R"({"name":"Должник","phone":"+992900000009","forbidSale":true})");
    page_ = new QWidget;
    show(page_);
  }
  // The window goes first and the events are drained, so a coroutine waiting on a dialog can end
  // before its task is dropped. The store closes after that, and the fake clock is removed after
  // the store and the sync, which may still be using it.
  void TearDown() override {
    qunsetenv("TARVELL_POS_PRINT_DRY");
    delete window;
    window = nullptr;
    drainEvents();
    task_.reset();
    Cart::setBonusEngine({});
    Biz::setPromoUse({});
    Promos::resetForTests();
    Carts::resetForTests();
    if (auto s = App::I().store()) runTask(s->close());
    Sync::resetForTests();
    time_.reset();
    UiTest::TearDown();
  }

  // The defaults give an owner with no explicit permissions. SmsGating passes another role and a
  // denied right to take the SMS away.
  static Json cfg(const char* role = "owner", const char* perms = "{}") {
    Json c = J(R"({"merchant":{"id":42,"name":"Айгуль","phone":"+77010000001"},
                   "shop":{"id":7,"name":"Лавка","currency_symbol":"₸"},"employee_uuid":"emp-1","staff_name":"Дана"})");
    c["role"] = role;
    c["employee_perms"] = J(perms);
    return c;
  }
  // Returns the record as stored, with the uuid that the texts passed in lack and that carts and
  // checks refer to. A failed write marks the test failed and gives an empty value.
  Json put(const char* collection, const char* text) {
    Rec r = store().put(QString::fromLatin1(collection), J(text));
    EXPECT_TRUE(r);
    return r ? *r : Json();
  }
  Store& store() { return *App::I().store(); }
  FakeTime& time() { return *time_; }
  size_t orders() { return store().all(QStringLiteral("orders")).size(); }

  // The current held receipt with one product of that price.
  Carts::CartPtr cartOf(double price, Who who = Who::None) {
    // The catalogue price is 1 while the cart line carries the price asked for, so a total of 100
    // can come only from the line.
    const Json p = put("products", R"({"name":"Чай","price":1,"cost":0.5,"stock":50})");
    Carts::CartPtr cart = Carts::list().front();
    CartLine l;
    l.productId = textOf(member(p, "uuid"));
    l.name = QStringLiteral("Чай");
    l.price = price;
    l.qty = 1;
    // Replaces whatever the receipt held: one line of quantity 1, so without a discount the total
    // equals the price.
    cart->lines = {l};
    if (who != Who::None) cart->client = clients_[who];
    return cart;
  }

  // The coroutine runs up to its first wait as soon as it is called, and draining lets the dialog
  // appear. Its task stays in task_ because the dialog's answer comes back through it.
  PayDialog* open(Carts::CartPtr cart) {
    task_.emplace(pay_dialog::showPayDialog(page_, std::move(cart)));
    drainEvents();
    auto* d = qobject_cast<PayDialog*>(Dialog::top(page_));
    EXPECT_TRUE(d);
    return d;
  }
  PayDialog* open(double price, Who who = Who::None) { return open(cartOf(price, who)); }
  // What showPayDialog answered; only once the dialog has closed.
  bool result() {
    // Call it once per open(), as it moves the task out. With the dialog still up it returns false
    // at once, since running the task would wait for an answer that no one gives.
    drainEvents();
    EXPECT_EQ(Dialog::top(page_), nullptr) << "the dialog is still open";
    if (Dialog::top(page_)) return false;
    return runTask(std::move(*task_));
  }
  bool isOpen() {
    drainEvents();
    return Dialog::top(page_) != nullptr;
  }

  // Gives null when the current view has no such widget; several tests use that null as proof that
  // something is not shown. Take a fresh pointer after each step that redraws.
  template <typename W = Label>
  W* find(PayDialog* d, const char* name) {
    drainEvents();  // the views replaced by a redraw go away
    return d->findChild<W*>(QString::fromLatin1(name));
  }
  QString text(PayDialog* d, const char* name) {
    Label* l = find(d, name);
    // The marker sets a missing label apart from one that is there but empty.
    return l ? l->text() : QStringLiteral("<none>");
  }
  // The text's own colour: the pixel farthest from the background.
  QColor colorOf(PayDialog* d, const char* name) {
    Label* l = find(d, name);
    if (!l) return {};
    // The corner pixel stands for the background. Smoothed glyph edges are blends and so lie
    // nearer to it than the full text colour: for black on white the core differs by 765 over the
    // three channels and a half-blended edge by about 384, so the core wins.
    const QImage img = l->grab().toImage();
    const QColor bg = img.pixelColor(0, 0);
    auto far = [&bg](const QColor& c) {
      return std::abs(c.red() - bg.red()) + std::abs(c.green() - bg.green()) + std::abs(c.blue() - bg.blue());
    };
    QColor best = bg;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (far(img.pixelColor(x, y)) > far(best)) best = img.pixelColor(x, y);
    return best;
  }
  // A widget that is not there counts as disabled, so a false answer alone does not prove that the
  // button is shown.
  bool enabled(PayDialog* d, const char* name) {
    auto* b = find<QWidget>(d, name);
    return b && b->isEnabled();
  }
  void key(int k, const QString& text = {}, bool autoRepeat = false) {
    pressKey(window, k, Qt::NoModifier, text, autoRepeat);
  }
  // Digits alone: the key code is the distance from '0' added to Key_0, so '7' becomes Key_7. A
  // decimal comma needs its own key() call.
  void type(const QString& digits) {
    for (QChar c : digits) key(Qt::Key_0 + (c.unicode() - '0'), QString(c));
  }
  QStringList dryFiles() { return QDir(at(QStringLiteral("dry"))).entryList(QDir::Files); }
  // Spins until the receipt job has an outcome (bounded, real time).
  void waitPrinted(PayDialog* d) {
    QElapsedTimer t;
    t.start();
    while (d->printState() == QStringLiteral("busy") && t.elapsed() < 15000) drainEvents();
  }
  QString m(double v) { return App::I().m(v); }

  QWidget* page_ = nullptr;
  std::map<Who, Json> clients_;
  // Holds the running dialog's coroutine. It must stay in place while the dialog is open; result()
  // moves from it, and TearDown drops what is left after draining.
  std::optional<QCoro::Task<bool>> task_;

 private:
  std::unique_ptr<FakeTime> time_;
};

// ---------- quick amounts ----------

struct QuickCase {
  const char* name;
  double total;
  std::vector<double> amounts;
};

class QuickAmounts : public ::testing::TestWithParam<QuickCase> {};

// Compares exact doubles, order included, so a repeated or unsorted amount fails as well.
TEST_P(QuickAmounts, are_the_total_then_round_sums_above_it) {
  EXPECT_EQ(PayDialog::quickAmounts(GetParam().total), GetParam().amounts);
}

// The sums match the total rounded up to ever larger steps: 1234.5 gives 1240 by tens, 1250 by
// fifties, 1300 by hundreds and 1400 by two hundreds. Steps that land on the same sum show once,
// so 6000 is followed by 10000 alone, and a total of 0 has nothing above it.
INSTANTIATE_TEST_SUITE_P(
    Totals, QuickAmounts,
    ::testing::Values(QuickCase{"total_45", 45, {45, 50, 100, 200, 500}},
                      QuickCase{"total_100", 100, {100, 200, 500, 1000, 5000}},
                      QuickCase{"total_6000", 6000, {6000, 10000}}, QuickCase{"total_0", 0, {0}},
                      QuickCase{"total_with_cents", 1234.5, {1234.5, 1240, 1250, 1300, 1400}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PayTest, quick_buttons_name_the_total_without_change_and_set_the_amount) {
  PayDialog* d = open(45);
  drainEvents();
  QStringList shown;
  const QList<Box*> tiles = d->findChildren<Box*>(QStringLiteral("payQuick"));
  for (Box* b : tiles) shown << qobject_cast<Label*>(b->child())->text();
  EXPECT_EQ(shown, (QStringList{QStringLiteral("Без сдачи"), m(50), m(100), m(200), m(500)}));
  // The third tile is 100, which on a total of 45 leaves 55 in change.
  tap(tiles[2]);
  EXPECT_TRUE(d->typed());
  EXPECT_EQ(d->input(), QStringLiteral("100"));
  EXPECT_EQ(text(d, "payChange"), m(55));
}

// ---------- the entry view ----------

TEST_F(PayTest, nothing_typed_suggests_the_total_and_sells_it_without_change) {
  PayDialog* d = open(100);
  EXPECT_EQ(text(d, "payAmount"), m(100));
  // The suggestion is drawn in the secondary tone until something is typed, which is how the
  // cashier tells it from an entered amount. rgb() leaves transparency out of the comparison.
  EXPECT_EQ(colorOf(d, "payAmount").rgb(), toneColor(d, Tone::Secondary).rgb());
  EXPECT_EQ(text(d, "payChange"), m(0));
  EXPECT_TRUE(enabled(d, "payConfirm"));
  d->_confirm();
  ASSERT_TRUE(d->order());
  EXPECT_EQ(d->received(), 100.0);
  // With exact payment there is no change line at all, not a line showing zero.
  EXPECT_EQ(find(d, "payDoneChange"), nullptr);
}

TEST_F(PayTest, typed_cash_shows_the_change_in_the_success_colour) {
  PayDialog* d = open(100);
  type(QStringLiteral("120"));
  // Typed text is echoed as entered with the currency added, unlike the suggestion, which is
  // formatted by m().
  EXPECT_EQ(text(d, "payAmount"), QStringLiteral("120 ") + App::I().currency());
  EXPECT_EQ(colorOf(d, "payAmount").rgb(), toneColor(d, Tone::Strong).rgb());
  EXPECT_EQ(text(d, "payChange"), m(20));
  EXPECT_EQ(colorOf(d, "payChange").rgb(), st::c(st::kSuccess).rgb());
  key(Qt::Key_Return);
  ASSERT_TRUE(d->order());
  EXPECT_EQ(d->received(), 120.0);
  EXPECT_EQ(text(d, "payDoneChange"), m(20));
}

TEST_F(PayTest, keypad_taps_type_like_keys_and_keep_the_focus_on_the_dialog) {
  PayDialog* d = open(100);
  // The entry goes 1, 15, "15.", 15.5, then back through "15." to 15, and ends as 150. The two
  // erasures show that the decimal point takes a step of its own.
  for (const char* k : {"key_1", "key_5", "key_.", "key_5", "key_<", "key_<", "key_0"}) {
    QWidget* padKey = find<QWidget>(d, k);
    ASSERT_TRUE(padKey) << k;
    tap(padKey);
  }
  EXPECT_EQ(d->input(), QStringLiteral("150"));
  // A tapped key must not keep the focus, or the keyboard would stop reaching the dialog.
  EXPECT_EQ(QApplication::focusWidget(), d);
  // Qt reports the numpad's Enter as Key_Enter and the main one as Key_Return, so both need
  // covering.
  pressKey(window, Qt::Key_Enter, Qt::KeypadModifier);  // the numpad's Enter
  ASSERT_TRUE(d->order());
  EXPECT_EQ(d->received(), 150.0);
  EXPECT_EQ(text(d, "payDoneChange"), m(50));
}

TEST_F(PayTest, client_box_picks_a_client_with_a_phone_and_takes_the_keyboard_back) {
  // The test keeps the same shared cart as the dialog, so the client picked inside the dialog can
  // be read from here.
  Carts::CartPtr cart = cartOf(100);
  PayDialog* d = open(cart);
  d->_pick(QStringLiteral("debt"));
  tap(find<QWidget>(d, "payClientBox"));
  drainEvents();
  Dialog* picker = Dialog::top(page_);
  // The picker opens on top of the payment dialog, which stays underneath, so the topmost dialog
  // must now be a different one.
  ASSERT_TRUE(picker && picker != d);
  auto* search = picker->findChild<QLineEdit*>(QStringLiteral("clientSearch"));
  ASSERT_TRUE(search);
  // Enter takes the first client the debt can go to: the one with a phone.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QApplication::sendEvent(search, &enter);
  drainEvents();
  // The first round may do no more than close the picker; the second runs what that closing queued
  // in the payment dialog.
  drainEvents();
  ASSERT_EQ(Dialog::top(page_), d);
  ASSERT_TRUE(cart->client);
  EXPECT_EQ(textOf(member(*cart->client, "uuid")), textOf(member(clients_[Who::WithPhone], "uuid")));
  EXPECT_EQ(text(d, "payClient"), QStringLiteral("Дилноза  +992 900 11-22-33"));
  EXPECT_EQ(QApplication::focusWidget(), d);
  // A client with a phone lifts the refusal of a debt with nothing paid, so the whole 100 becomes
  // due below.
  EXPECT_EQ(d->_blocked(), std::nullopt);
  key(Qt::Key_Return);
  ASSERT_TRUE(d->order());
  EXPECT_EQ(text(d, "payDoneDue"), m(100));
}

TEST_F(PayTest, short_cash_shows_a_dash_and_refuses) {
  PayDialog* d = open(100);
  type(QStringLiteral("5"));
  EXPECT_EQ(text(d, "payChange"), QStringLiteral("—"));
  EXPECT_EQ(text(d, "payBlocked"), QStringLiteral("Получено меньше суммы"));
  EXPECT_FALSE(enabled(d, "payConfirm"));
  // Both confirming keys are tried, as a disabled button does not by itself stop the keyboard.
  key(Qt::Key_Return);
  key(Qt::Key_F12);
  EXPECT_FALSE(d->order());
  EXPECT_EQ(orders(), 0u);
}

TEST_F(PayTest, first_erase_empties_the_suggestion) {
  PayDialog* d = open(100);
  // With nothing typed, Backspace drops the whole suggestion instead of its last digit: 100
  // becomes 0, not 10. The amount is then really 0, not the total.
  key(Qt::Key_Backspace);
  EXPECT_EQ(text(d, "payAmount"), QStringLiteral("0 ") + App::I().currency());
  EXPECT_EQ(d->amount(), 0.0);
  // A separator on an empty entry gets a leading zero. The entry stores a point, "0.5", while the
  // screen shows a comma, "0,5".
  key(Qt::Key_Comma, QStringLiteral(","));
  type(QStringLiteral("5"));
  EXPECT_EQ(d->input(), QStringLiteral("0.5"));
  EXPECT_EQ(text(d, "payAmount"), QStringLiteral("0,5 ") + App::I().currency());
}

TEST_F(PayTest, choosing_a_method_clears_the_amount_and_the_paid_now_method_keeps_it) {
  PayDialog* d = open(100);
  type(QStringLiteral("150"));
  key(Qt::Key_F6);
  EXPECT_EQ(d->method(), QStringLiteral("card"));
  EXPECT_FALSE(d->typed());
  EXPECT_EQ(find<QWidget>(d, "payPad"), nullptr);  // no keypad for card
  type(QStringLiteral("7"));                          // typed, though card neither shows nor uses it
  key(Qt::Key_F5);
  // The 7 typed under card must not surface here as cash received; changing the method has cleared
  // it, so the total is suggested again.
  EXPECT_EQ(d->input(), QString());
  EXPECT_EQ(text(d, "payAmount"), m(100));
  key(Qt::Key_F8);
  EXPECT_TRUE(d->debt());
  // Debt is a flag beside the method: F8 sets it and puts the method for the part paid now back to
  // cash.
  EXPECT_EQ(d->method(), QStringLiteral("cash"));
  type(QStringLiteral("30"));
  // Changes just how the part paid now is paid, so the 30 and the debt flag both stay.
  d->payNowBy(QStringLiteral("online"));
  EXPECT_EQ(d->method(), QStringLiteral("online"));
  EXPECT_TRUE(d->debt());
  EXPECT_EQ(d->input(), QStringLiteral("30"));
}

// ---------- why confirming is refused ----------

struct BlockCase {
  const char* name;
  const char* mode;      // "cash", "card", "online" or "debt"
  const char* typed;     // keys typed, or null
  double quick;          // a quick amount set instead (0: none)
  Who who;
  const char* expected;  // null: confirming is allowed
};

class Blocking : public PayTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(Blocking, follows_the_rules_in_order) {
  const BlockCase& c = GetParam();
  PayDialog* d = open(100, c.who);
  d->_pick(QString::fromLatin1(c.mode));
  if (c.typed) type(QString::fromLatin1(c.typed));
  if (c.quick > 0) d->quick(c.quick);
  const std::optional<QString> blocked = d->_blocked();
  if (c.expected) {
    EXPECT_EQ(blocked, QString::fromUtf8(c.expected));
    EXPECT_EQ(text(d, "payBlocked"), QString::fromUtf8(c.expected));
    EXPECT_FALSE(enabled(d, "payConfirm"));
    // Called directly, past the disabled button, to show that the refusal is in the confirming
    // itself and not just in the button.
    d->_confirm();
    EXPECT_FALSE(d->order());
    EXPECT_EQ(orders(), 0u);
  } else {
    // The message is built only when the check fails, and then blocked has a value, so the
    // dereference is not reached on an empty one.
    EXPECT_EQ(blocked, std::nullopt) << blocked->toStdString();
    EXPECT_EQ(find(d, "payBlocked"), nullptr);
    EXPECT_TRUE(enabled(d, "payConfirm"));
    d->_confirm();
    EXPECT_TRUE(d->order());
    EXPECT_EQ(orders(), 1u);
  }
}

// The texts are UTF-8 and must be read with fromUtf8; fromLatin1, which serves for the plain ASCII
// fields, would garble them.
constexpr const char* kShort = "Получено меньше суммы";
constexpr const char* kForbidden = "Этому клиенту продажа запрещена";
constexpr const char* kNeedPhone = "Для продажи в долг выберите клиента с номером телефона";

// The rows fix tolerance and precedence. An amount 0.004 short of 100 passes and one 0.005 short
// does not, both for cash and for whether a debt is left. Short cash is reported before a
// forbidden client, and a forbidden client is refused even when a debt sale is paid in full. A
// client with a phone is required just while something is owed, so 150 on 100 needs none.
INSTANTIATE_TEST_SUITE_P(
    Rules, Blocking,
    ::testing::Values(BlockCase{"cash_as_suggested", "cash", nullptr, 0, Who::None, nullptr},
                      BlockCase{"cash_99_996_counts_as_100", "cash", nullptr, 99.996, Who::None, nullptr},
                      BlockCase{"cash_99_995_is_short", "cash", nullptr, 99.995, Who::None, kShort},
                      BlockCase{"cash_5_is_short", "cash", "5", 0, Who::None, kShort},
                      BlockCase{"cash_short_before_forbidden_client", "cash", "5", 0, Who::Forbidden, kShort},
                      BlockCase{"cash_forbidden_client", "cash", nullptr, 0, Who::Forbidden, kForbidden},
                      BlockCase{"card_ignores_typed_digits", "card", "5", 0, Who::None, nullptr},
                      BlockCase{"online_forbidden_client", "online", nullptr, 0, Who::Forbidden, kForbidden},
                      BlockCase{"debt_without_client", "debt", nullptr, 0, Who::None, kNeedPhone},
                      BlockCase{"debt_client_without_phone", "debt", "30", 0, Who::NoPhone, kNeedPhone},
                      BlockCase{"debt_client_with_phone", "debt", "30", 0, Who::WithPhone, nullptr},
                      BlockCase{"debt_99_996_needs_no_client", "debt", nullptr, 99.996, Who::None, nullptr},
                      BlockCase{"debt_99_995_needs_a_client", "debt", nullptr, 99.995, Who::None, kNeedPhone},
                      BlockCase{"debt_above_total_needs_no_client", "debt", "150", 0, Who::None, nullptr},
                      BlockCase{"debt_paid_in_full_forbidden_client", "debt", "100", 0, Who::Forbidden, kForbidden},
                      BlockCase{"debt_forbidden_client", "debt", "30", 0, Who::Forbidden, kForbidden}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PayTest, empty_cart_is_refused) {
  Carts::CartPtr cart = cartOf(100);
  PayDialog* d = open(cart);
  // The dialog shares the cart, so emptying it here changes what is being sold under an open
  // dialog. Confirming has to look at the cart as it is now and show the reason.
  cart->lines.clear();
  d->_confirm();
  EXPECT_EQ(d->_blocked(), QStringLiteral("Корзина пуста"));
  EXPECT_EQ(text(d, "payBlocked"), QStringLiteral("Корзина пуста"));
  EXPECT_EQ(orders(), 0u);
}

// ---------- debt sales ----------

TEST_F(PayTest, debt_with_part_paid_writes_the_rest_to_the_client) {
  PayDialog* d = open(100, Who::WithPhone);
  key(Qt::Key_F8);
  // A debt sale suggests 0, where cash suggests the total: until something is typed the whole sum
  // is owed.
  EXPECT_EQ(text(d, "payAmount"), m(0));
  type(QStringLiteral("30"));
  EXPECT_EQ(text(d, "payOwed"), QStringLiteral("В долг: ") + m(70));
  EXPECT_EQ(text(d, "payClient"), QStringLiteral("Дилноза  +992 900 11-22-33"));
  key(Qt::Key_Return);
  ASSERT_TRUE(d->order());
  const Json& o = *d->order();
  EXPECT_EQ(util::toD(member(o, "prepaid")), 30.0);
  EXPECT_FALSE(member(o, "paid").get<bool>());
  EXPECT_EQ(textOf(member(o, "clientId")), textOf(member(clients_[Who::WithPhone], "uuid")));
  // On an unpaid debt sale the 30 is recorded as prepaid, not as cash received, so no change is
  // worked out and the result shows the 70 still due.
  EXPECT_EQ(d->received(), std::nullopt);
  EXPECT_EQ(find(d, "payDoneChange"), nullptr);
  EXPECT_EQ(text(d, "payDoneDue"), m(70));
}

TEST_F(PayTest, debt_with_nothing_paid_records_the_selector_method_and_the_whole_debt) {
  PayDialog* d = open(100, Who::WithPhone);
  d->_pick(QStringLiteral("debt"));
  d->_confirm();
  ASSERT_TRUE(d->order());
  // Even with nothing paid the order carries a payment method, the one set in the selector, which
  // is cash after choosing debt.
  EXPECT_EQ(textOf(member(*d->order(), "paymentMethod")), QStringLiteral("cash"));
  EXPECT_EQ(text(d, "payDoneSum"), m(100) + QStringLiteral(" · Наличными"));
  EXPECT_EQ(text(d, "payDoneDue"), m(100));
}

// In Arabic or Persian the sum beside the method must read "100 сом.", not ".сом 100".
TEST_F(PayTest, the_sum_after_a_sale_keeps_its_order_in_a_right_to_left_layout) {
  // The layout direction is global to the application. A failed ASSERT returns from the test
  // early, and the destructor still puts the direction back for the tests that follow.
  struct Restore {
    ~Restore() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
  } restore;
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  PayDialog* d = open(100);
  d->_confirm();
  ASSERT_TRUE(d->order());
  // The sum is wrapped in a left-to-right isolate (U+2066) and its closing mark (U+2069), so the
  // text around it cannot reorder the number and the currency. The left-to-right tests expect the
  // same text without the marks.
  EXPECT_EQ(text(d, "payDoneSum"), QChar(0x2066) + m(100) + QChar(0x2069) + QStringLiteral(" · Наличными"));
}

TEST_F(PayTest, debt_paid_above_the_total_is_a_paid_sale_of_the_total_without_change) {
  PayDialog* d = open(100);
  d->_pick(QStringLiteral("debt"));
  d->payNowBy(QStringLiteral("card"));
  type(QStringLiteral("150"));
  // The debt stops at zero: 150 on a total of 100 shows 0 owed, not minus 50. With nothing owed
  // the sale goes through without a client.
  EXPECT_EQ(text(d, "payOwed"), QStringLiteral("В долг: ") + m(0));
  d->_confirm();
  ASSERT_TRUE(d->order());
  const Json& o = *d->order();
  EXPECT_TRUE(member(o, "paid").get<bool>());
  // The recorded sum is the total, so the extra 50 typed goes neither into the order nor into a
  // change line.
  EXPECT_EQ(util::toD(member(o, "total")), 100.0);
  EXPECT_EQ(textOf(member(o, "paymentMethod")), QStringLiteral("card"));
  EXPECT_EQ(find(d, "payDoneChange"), nullptr);
  EXPECT_EQ(find(d, "payDoneDue"), nullptr);
}

TEST_F(PayTest, debt_client_box_asks_for_a_client_in_the_danger_colour) {
  PayDialog* d = open(100);
  d->_pick(QStringLiteral("debt"));
  EXPECT_EQ(text(d, "payClient"), QStringLiteral("Выберите клиента — долг записывается на него"));
  EXPECT_EQ(colorOf(d, "payClient").rgb(), toneColor(d, Tone::Danger).rgb());
  EXPECT_EQ(text(d, "payOwed"), QStringLiteral("В долг: ") + m(100));
}

// ---------- recording once ----------

TEST_F(PayTest, double_enter_records_one_sale_and_closes_with_true) {
  Carts::CartPtr cart = cartOf(100);
  PayDialog* d = open(cart);
  EXPECT_EQ(QApplication::focusWidget(), d);
  key(Qt::Key_Return);
  // The first Enter records and turns to the result view, where the second one closes the dialog.
  // A quick double press therefore ends the sale but cannot record it twice.
  key(Qt::Key_Return);
  EXPECT_EQ(orders(), 1u);
  EXPECT_FALSE(isOpen());
  EXPECT_TRUE(result());
  EXPECT_EQ(cart->lines.size(), 1u);  // clearing the cart is the sale screen's business
}

TEST_F(PayTest, held_enter_and_repeated_confirm_record_one_sale) {
  PayDialog* d = open(100);
  // A repeat event is ignored, so an Enter held down while the dialog opens does not sell before
  // the cashier has seen the total.
  key(Qt::Key_Return, {}, true);  // auto-repeat of a key held since before the dialog
  EXPECT_FALSE(d->order());
  d->_confirm();
  // Once an order exists, further confirming does nothing, whether called directly or by F12.
  // Neither closes the dialog, unlike Enter.
  d->_confirm();
  key(Qt::Key_F12);
  EXPECT_EQ(orders(), 1u);
  EXPECT_TRUE(isOpen());
}

TEST_F(PayTest, change_comes_from_the_recorded_order_not_the_repriced_cart) {
  // A loyalty rule that rewards returning buyers: once this sale is in the
  // store, the same cart prices 10 lower.
  Cart::setBonusEngine([](const Cart& c) {
    BonusResult r;
    // The discount is capped at the value of the goods, so the total cannot fall below zero.
    // Before the sale no order exists and the engine gives nothing.
    if (Biz::s() && !Biz::s()->all(QStringLiteral("orders")).empty()) r.discount = std::min(10.0, c.itemsTotal());
    return r;
  });
  Carts::CartPtr cart = cartOf(100);
  PayDialog* d = open(cart);
  type(QStringLiteral("120"));
  d->_confirm();
  ASSERT_TRUE(d->order());
  // The cart now prices at 90 while the order says 100. Change for 120 taken from the cart would
  // be 30; from the order it is 20.
  EXPECT_EQ(cart->total(), 90.0);
  EXPECT_EQ(util::toD(member(*d->order(), "total")), 100.0);
  EXPECT_EQ(text(d, "payDoneChange"), m(20));
}

// ---------- keys ----------

TEST_F(PayTest, esc_on_entry_closes_without_a_sale_and_keeps_the_cart) {
  Carts::CartPtr cart = cartOf(100, Who::WithPhone);
  open(cart);
  key(Qt::Key_Escape);
  // Leaving the entry view answers false, which tells the caller that no sale was made; the cart
  // and its client stay for another try.
  EXPECT_FALSE(result());
  EXPECT_EQ(orders(), 0u);
  EXPECT_EQ(cart->lines.size(), 1u);
  EXPECT_TRUE(cart->client);
}

TEST_F(PayTest, close_button_closes_without_a_sale) {
  PayDialog* d = open(100);
  auto* x = find<IconButton>(d, "payClose");
  ASSERT_TRUE(x);
  tap(x);
  EXPECT_FALSE(result());
}

TEST_F(PayTest, outside_click_does_not_close) {
  PayDialog* d = open(100);
  // The press is sent to the dialog widget itself near its corner, away from the controls.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(d, &press);
  EXPECT_TRUE(isOpen());
}

struct ResultKeyCase {
  const char* name;
  int key;
  bool closes;
};

class ResultKeys : public PayTest, public ::testing::WithParamInterface<ResultKeyCase> {};

// Checks what each key does once the sale is recorded: it closes with true or has no effect, and
// in neither case adds a second order.
TEST_P(ResultKeys, close_with_true_or_are_swallowed) {
  // Printing is turned off so that no receipt job is running while the keys are tried.
  Prefs::set(QStringLiteral("autoPrint"), false);
  PayDialog* d = open(100);
  d->_confirm();
  ASSERT_TRUE(d->order());
  // A digit is sent with its text, as a real key press has, so that an entry still listening would
  // pick it up.
  key(GetParam().key, GetParam().key == Qt::Key_5 ? QStringLiteral("5") : QString());
  EXPECT_EQ(orders(), 1u);
  EXPECT_EQ(isOpen(), !GetParam().closes);
  if (GetParam().closes) {
    EXPECT_TRUE(result());
  } else {
    // The dialog is read only in this branch, where it is known to be open. An empty entry and no
    // debt show that the digit and F8 did not act on the entry view behind the result.
    EXPECT_EQ(d->input(), QString());
    EXPECT_FALSE(d->debt());
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, ResultKeys,
                         ::testing::Values(ResultKeyCase{"enter", Qt::Key_Return, true},
                                           ResultKeyCase{"numpad_enter", Qt::Key_Enter, true},
                                           ResultKeyCase{"esc", Qt::Key_Escape, true},
                                           ResultKeyCase{"f12", Qt::Key_F12, false},
                                           ResultKeyCase{"f8", Qt::Key_F8, false},
                                           ResultKeyCase{"digit", Qt::Key_5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------- printing ----------

TEST_F(PayTest, auto_print_puts_the_receipt_in_the_dry_folder) {
  PayDialog* d = open(100);
  type(QStringLiteral("200"));
  d->_confirm();
  ASSERT_TRUE(d->order());
  waitPrinted(d);
  EXPECT_EQ(d->printState(), QStringLiteral("ok"));
  EXPECT_EQ(text(d, "payPrintLine"), QStringLiteral("Чек напечатан"));
  EXPECT_EQ(colorOf(d, "payPrintLine").rgb(), st::c(st::kSuccess).rgb());
  const QStringList files = dryFiles();
  ASSERT_EQ(files.size(), 1);
  // The file name ends with the order's own code, which ties the printed receipt to this sale.
  EXPECT_TRUE(files[0].endsWith(QStringLiteral("-Tarvell-") + textOf(member(*d->order(), "code")) +
                                QStringLiteral(".pdf")));
  EXPECT_EQ(find<Button>(d, "payPrint")->text(), QStringLiteral("Печать ещё раз"));
}

TEST_F(PayTest, without_auto_print_nothing_prints_until_asked) {
  Prefs::set(QStringLiteral("autoPrint"), false);
  PayDialog* d = open(100);
  d->_confirm();
  ASSERT_TRUE(d->order());
  drainEvents();
  // An empty state means that no print was ever asked for, which is different from a finished or
  // failed one and gives the button its first-time wording.
  EXPECT_EQ(d->printState(), std::nullopt);
  EXPECT_EQ(find<Button>(d, "payPrint")->text(), QStringLiteral("Печать чека"));
  EXPECT_TRUE(dryFiles().isEmpty());
  find<Button>(d, "payPrint")->click();
  waitPrinted(d);
  EXPECT_EQ(d->printState(), QStringLiteral("ok"));
  EXPECT_EQ(dryFiles().size(), 1);
}

TEST_F(PayTest, failed_print_shows_the_reason_and_keeps_the_sale) {
  // Without the variable the job goes to the print service, and an empty service has no printer to
  // offer. The sale is already in the store by then, so a failed print cannot undo it.
  qunsetenv("TARVELL_POS_PRINT_DRY");
  Printers::setService({});
  PayDialog* d = open(100);
  d->_confirm();
  waitPrinted(d);
  EXPECT_EQ(d->printState(), QStringLiteral("no_printer"));
  Label* line = find(d, "payPrintLine");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text(), QStringLiteral("Принтер чеков не выбран. Выберите его в настройках."));
  EXPECT_TRUE(enabled(d, "payPrint"));
  EXPECT_EQ(orders(), 1u);
}

TEST_F(PayTest, printing_goes_on_after_the_dialog_closes) {
  PayDialog* d = open(100);
  d->_confirm();
  key(Qt::Key_Escape);
  EXPECT_TRUE(result());
  QElapsedTimer t;
  t.start();
  while (dryFiles().isEmpty() && t.elapsed() < 15000) drainEvents();
  EXPECT_EQ(dryFiles().size(), 1);
}

// A sync that hangs: the peer takes the connection and never answers.
class SilentPeer {
 public:
  SilentPeer() {
    // Port 0 lets the system pick a free one, and base() reads back which it was.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) held_.push_back(s);
    });
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1/sapi").arg(server_.serverPort()); }

 private:
  QTcpServer server_;
  // Plain pointers to the open connections; the sockets are children of server_ and are deleted
  // with it.
  std::vector<QTcpSocket*> held_;
};

// Two servers take turns: one answers while the session signs in, and the silent one takes over
// after that, so a sync started by a sale stays under way until the fake clock runs out its limit.
class PaySignedIn : public PayTest {
 protected:
  void SetUp() override {
    PayTest::SetUp();
    // A signed-in session, so the print's sync really goes out.
    server_.answerPath("/sapi/bootstrap", {ScriptServer::json(200, cfg().dump())});
    server_.answerPath("/sapi/sync", {ScriptServer::json(200, R"({"ok":true,"server_time":""})")});
    Api::setBase(QString::fromStdString(server_.base()));
    auto err = runTask(App::I().signIn(QStringLiteral("tok"), Json::object()));
    ASSERT_FALSE(err) << err->toStdString();
    // The first sync after signing in has to end here. If it were still running when the address
    // changes, the tests could not tell it from the one a sale starts.
    settle();
    Realtime::stop();
    ASSERT_TRUE(App::I().token());
    // Set last: from here on new requests connect but get no reply.
    Api::setBase(silent_.base());
  }
  void TearDown() override {
    // Signed out, the hanging pushes end at their own time limit and start no other.
    runTask(App::I().signOut(true));
    // Each round passes 100 seconds and lets the expired waits finish. Several rounds are used
    // because the end of one wait can reveal the next.
    for (int i = 0; i < 3; ++i) {
      time().advance(std::chrono::seconds(100));
      settle();
    }
    Realtime::resetForTests();
    Api::setToken(std::nullopt);
    PayTest::TearDown();
  }
  void settle() {
    QElapsedTimer t;
    t.start();
    // Draining first gives a queued sync the chance to start, since one not yet running would look
    // finished. The drain after the loop runs whatever its end has queued.
    drainEvents();
    while (Sync::running() && t.elapsed() < 15000) drainEvents();
    drainEvents();
  }
  ScriptServer server_;
  SilentPeer silent_;
};

TEST_F(PaySignedIn, auto_print_waits_for_the_sync_at_most_three_seconds) {
  PayDialog* d = open(100);
  d->_confirm();
  ASSERT_TRUE(d->order());
  drainEvents();
  EXPECT_TRUE(Sync::running());
  // One millisecond before the limit the print must still be waiting; the millisecond added below
  // reaches the limit exactly and lets it go.
  time().advance(pay_dialog::kPrintSyncWait - async::ms(1));
  drainEvents();
  EXPECT_EQ(d->printState(), QStringLiteral("busy"));
  EXPECT_EQ(text(d, "payPrintLine"), QStringLiteral("Печатаем чек…"));
  EXPECT_FALSE(enabled(d, "payPrint"));
  EXPECT_TRUE(dryFiles().isEmpty());
  time().advance(async::ms(1));
  // Passing the fake limit only releases the job. Making the file takes real time, hence this
  // wait.
  waitPrinted(d);
  EXPECT_EQ(d->printState(), QStringLiteral("ok"));
  EXPECT_EQ(dryFiles().size(), 1);
  EXPECT_TRUE(Sync::running());  // the sync goes on by itself
}

TEST_F(PaySignedIn, sms_button_waits_then_reports_a_failed_send_and_stays_for_another_try) {
  Prefs::set(QStringLiteral("autoPrint"), false);
  PayDialog* d = open(100, Who::WithPhone);
  d->_confirm();
  ASSERT_TRUE(d->order());
  find<Button>(d, "paySms")->click();
  EXPECT_EQ(d->smsState(), QStringLiteral("busy"));
  EXPECT_EQ(text(d, "paySmsLine"), QStringLiteral("Отправляем SMS-чек…"));
  EXPECT_FALSE(enabled(d, "paySms"));
  // If this call were let through, it would start a second message for the same sale.
  d->_sms();  // refused while one is under way
  // The sale cannot reach the server, so the send gives up when its waiting time is over.
  time().advance(Receipts::kSmsWait);
  QElapsedTimer t;
  t.start();
  while (d->smsState() == QStringLiteral("busy") && t.elapsed() < 15000) drainEvents();
  ASSERT_TRUE(d->smsState());
  EXPECT_NE(*d->smsState(), QStringLiteral("ok"));
  EXPECT_NE(*d->smsState(), QStringLiteral("busy"));
  // Apart from "ok" and "busy", the state holds the failure text itself, and the line shows it
  // unchanged.
  EXPECT_EQ(text(d, "paySmsLine"), *d->smsState());
  EXPECT_EQ(colorOf(d, "paySmsLine").rgb(), toneColor(d, Tone::Danger).rgb());
  EXPECT_TRUE(enabled(d, "paySms"));
}

TEST_F(PaySignedIn, print_after_the_store_has_gone_uses_the_recorded_order) {
  PayDialog* d = open(100);
  d->_confirm();
  ASSERT_TRUE(d->order());
  // Signing out closes the store while the print is still waiting for the sync, so the receipt has
  // to be made from the order the dialog kept.
  runTask(App::I().signOut(true));
  EXPECT_FALSE(App::I().store());
  time().advance(pay_dialog::kPrintSyncWait);
  waitPrinted(d);
  EXPECT_EQ(d->printState(), QStringLiteral("ok"));
  EXPECT_EQ(dryFiles().size(), 1);
  configure(cfg());  // for the fixture's own tidying
}

// ---------- SMS receipts ----------

// smsMode (null: never set), the right to send, a client phone on the sale.
using SmsCase = std::tuple<const char*, bool, bool>;

class SmsGating : public PayTest, public ::testing::WithParamInterface<SmsCase> {};

TEST_P(SmsGating, button_and_automatic_sms_follow_mode_right_and_phone) {
  const auto [modePref, right, phone] = GetParam();
  if (modePref) Prefs::set(QStringLiteral("smsMode"), modePref);
  Prefs::set(QStringLiteral("autoPrint"), false);
  // The shop is configured again before the dialog opens, because the right belongs to the
  // signed-in person and not to the sale.
  if (!right) configure(cfg("staff", R"({"canSendSms":false})"));
  PayDialog* d = open(100, phone ? Who::WithPhone : Who::None);
  d->_confirm();
  ASSERT_TRUE(d->order());
  // A mode that was never set behaves like "button": the button is offered and nothing is sent by
  // itself.
  const QString mode = modePref ? QString::fromLatin1(modePref) : QStringLiteral("button");
  const bool allowed = right && phone;
  EXPECT_EQ(find<Button>(d, "paySms") != nullptr, allowed && mode != QLatin1String("off"));
  // A state right after confirming means that a send was started without a click. In "auto" the
  // button is there too, so both checks hold together.
  EXPECT_EQ(d->smsState().has_value(), allowed && mode == QLatin1String("auto"));
}

// All combinations are run: four modes by two rights by two phone choices, 16 cases.
INSTANTIATE_TEST_SUITE_P(Modes, SmsGating,
                         ::testing::Combine(::testing::Values("off", "button", "auto", nullptr), ::testing::Bool(),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           const char* mode = std::get<0>(info.param);
                           // The unset mode is a null pointer, which std::string must not be built
                           // from, so it gets a name of its own.
                           return std::string(mode ? mode : "unset") + (std::get<1>(info.param) ? "_right" : "_no_right") +
                                  (std::get<2>(info.param) ? "_phone" : "_no_phone");
                         });

// ---------- refusals at the moment of confirming ----------

TEST_F(PayTest, no_open_store_refuses_in_the_dialog_and_keeps_the_cart) {
  Carts::CartPtr cart = cartOf(100, Who::WithPhone);
  PayDialog* d = open(cart);
  runTask(App::I().signOut(true));  // as a 401 from the background would
  ASSERT_FALSE(App::I().store());
  key(Qt::Key_Return);
  EXPECT_FALSE(d->order());
  EXPECT_EQ(text(d, "payBlocked"), QStringLiteral("Магазин закрыт. Войдите снова, чтобы провести продажу."));
  EXPECT_EQ(colorOf(d, "payBlocked").rgb(), toneColor(d, Tone::Danger).rgb());
  EXPECT_FALSE(enabled(d, "payConfirm"));
  EXPECT_EQ(cart->lines.size(), 1u);
  // orders() reads through the open store, so the shop is opened again before counting.
  configure(cfg());
  ASSERT_TRUE(App::I().store());
  EXPECT_EQ(orders(), 0u);
}

// The promo on the receipt counts what it gives the receipt now: the sale
// is never refused for it, whatever became of the code since it was
// attached. Below its minimum it gives nothing and no use is recorded.
struct PromoCase {
  const char* name;
  const char* attached;  // the promo map on the cart
  const char* stored;    // the shop's list, or null
  double total;          // of a receipt of 100
  double used;           // the discount of the recorded use; 0 for none
};

class PromoAtConfirm : public PayTest, public ::testing::WithParamInterface<PromoCase> {};

TEST_P(PromoAtConfirm, counts_what_it_gives_and_never_refuses_the_sale) {
  const PromoCase& c = GetParam();
  // A null list leaves the stored promos empty, so the promo is known from the cart alone.
  if (c.stored) Prefs::set(Promos::_key(), J(c.stored));
  std::vector<double> uses;
  Biz::setPromoUse([&uses](const QString&, const QString&, double sum) { uses.push_back(sum); });
  Carts::CartPtr cart = cartOf(100);
  cart->promo = J(c.attached);
  PayDialog* d = open(cart);
  EXPECT_EQ(text(d, "payTotal"), m(c.total));
  EXPECT_EQ(text(d, "payBlocked"), QStringLiteral("<none>"));
  EXPECT_TRUE(enabled(d, "payConfirm"));
  key(Qt::Key_Return);
  ASSERT_TRUE(d->order());
  EXPECT_EQ(util::toD(member(*d->order(), "total")), c.total);
  EXPECT_EQ(orders(), 1u);
  if (c.used > 0) {
    // Comparing the whole list checks the count as well as the sum: a use recorded twice would
    // fail.
    EXPECT_EQ(uses, std::vector<double>{c.used});
  } else {
    EXPECT_TRUE(uses.empty());
  }
}

// On a receipt of 100, 10 percent gives 90 and a fixed 15 gives 85, whatever the stored list now
// says about the code. The last promo needs 500, so it takes nothing off and the total stays 100.
INSTANTIATE_TEST_SUITE_P(
    Codes, PromoAtConfirm,
    ::testing::Values(
        PromoCase{"still_valid", R"({"code":"TEN","kind":"percent","value":10,"active":true})",
                  R"([{"code":"TEN","kind":"percent","value":10,"active":true}])", 90, 10},
        PromoCase{"switched_off_since", R"({"code":"TEN","kind":"percent","value":10,"active":true})",
                  R"([{"code":"TEN","kind":"percent","value":10,"active":false}])", 90, 10},
        PromoCase{"used_up_since", R"({"code":"TEN","kind":"percent","value":10,"active":true})",
                  R"([{"code":"TEN","kind":"percent","value":10,"active":true,"maxUses":3,"uses":3}])", 90, 10},
        PromoCase{"expired_since", R"({"code":"TEN","kind":"amount","value":15,"active":true})",
                  R"([{"code":"TEN","kind":"amount","value":15,"active":true,"validUntil":"2000-01-01"}])", 85, 15},
        PromoCase{"total_below_its_minimum",
                  R"({"code":"BIG","kind":"amount","value":50,"active":true,"minTotal":500})", nullptr, 100, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PayTest, failed_write_records_nothing_and_keeps_confirm_off) {
  Carts::CartPtr cart = cartOf(100);
  PayDialog* d = open(cart);
  // A second connection plants a fault, as a full disk would make one.
  sql::Db peek;
  // The file is found by shop id, so the 7 must match the id in cfg(), or the trigger would land
  // in another database.
  ASSERT_TRUE(peek.open(QDir(at(QStringLiteral("data"))).filePath(Store::dbFileName(7))));
  // The trigger aborts inserts of orders alone; the other collections in the same table can still
  // be written.
  ASSERT_TRUE(peek.exec("CREATE TRIGGER fail_orders BEFORE INSERT ON rec WHEN NEW.c='orders' "
                        "BEGIN SELECT RAISE(ABORT, 'planted'); END"));
  d->_confirm();
  EXPECT_FALSE(d->order());
  EXPECT_EQ(text(d, "payBlocked"), QStringLiteral("Не удалось записать продажу"));
  EXPECT_FALSE(enabled(d, "payConfirm"));
  ASSERT_TRUE(peek.exec("DROP TRIGGER fail_orders"));
  // The fault is gone, yet confirming is still refused: a failed write stays in force for this
  // dialog. The cashier has to close it, which answers false and leaves the cart whole, and open a
  // new one.
  d->_confirm();
  EXPECT_FALSE(d->order());
  key(Qt::Key_Escape);
  EXPECT_FALSE(result());
  EXPECT_EQ(orders(), 0u);
  EXPECT_EQ(cart->lines.size(), 1u);
}

}  // namespace
