// Every dialog of the sale and products screens, given a scan (a burst of
// keys ended by Enter, as a scanner types, evenly or with a pause or two, with
// a line feed or a Tab after it or a Tab instead, or while the loop was held
// up) or a person typing 1, 2, 0 and Enter (steadily, quickly or on the
// numeric pad): what the dialog then shows typed, which dialog is on top,
// whether it says that the scan was not taken, and what the screen recorded.
// A scan types and confirms nothing in a dialog, except in a field that takes
// codes; the result view of a recorded sale gives it on to the sale screen.

#include "core/base/util.h"
#include "core/sales/biz.h"
#include "tests/ui/key_script.h"
#include "tests/ui/scan_fixture.h"
#include "ui/kit/label.h"
#include "ui/kit/value_cell.h"
#include "ui/sale/pay_dialog.h"

#include <QPointer>
#include <gtest/gtest.h>

namespace {

class ScanDialogs;

enum class Input { Scan, Person };

// The ways a scanner or a person types the keys of a case.
struct Typing {
  const char* name;
  Input input;
  KeyScript (*keys)(const QString& text);
};

KeyScript evenScan(const QString& code) { return KeyScript::typed(code, kScannerGapMs); }
KeyScript scanWithAPause(const QString& code) { return KeyScript::typed(code, kScannerGapMs, {{9, 60}}); }
KeyScript scanWithTwoPauses(const QString& code) { return KeyScript::typed(code, kScannerGapMs, {{2, 120}, {8, 50}}); }
KeyScript scanCrLf(const QString& code) {
  return evenScan(code).then(Qt::Key_Return, QStringLiteral("\r"), kScannerGapMs);
}
KeyScript scanTab(const QString& code) {
  return evenScan(code).withoutEnter().then(Qt::Key_Tab, QStringLiteral("\t"), kScannerGapMs);
}
KeyScript scanHeldUpTyped(const QString& code) { return evenScan(code).holdUp(HeldUp{9, 200, true, false}); }
KeyScript scanHeldUpHandled(const QString& code) { return evenScan(code).holdUp(HeldUp{9, 200, false, true}); }
KeyScript steadyPerson(const QString& text) { return KeyScript::typed(text, kPersonGapMs); }
KeyScript quickPerson(const QString& text) { return KeyScript::typed(text, 60, {{1, 50}, {2, 80}}); }
KeyScript keypadPerson(const QString& text) { return KeyScript::keypad(text, {95, 30, 110}); }

const Typing kTypings[] = {
    {"even", Input::Scan, evenScan},
    {"a_pause", Input::Scan, scanWithAPause},
    {"two_pauses", Input::Scan, scanWithTwoPauses},
    {"cr_lf", Input::Scan, scanCrLf},
    {"tab", Input::Scan, scanTab},
    {"held_up_loop", Input::Scan, scanHeldUpTyped},
    {"held_up_loop_handled_times", Input::Scan, scanHeldUpHandled},
    {"steady", Input::Person, steadyPerson},
    {"quick", Input::Person, quickPerson},
    {"numeric_pad", Input::Person, keypadPerson},
};

// A dialog and how it is opened from its screen.
struct Opened {
  Screen screen;
  void (*open)(ScanDialogs&);
  // The widget that shows what was typed into the dialog; none: it has none.
  const char* entry;
};

struct ScanCase {
  const char* name;
  const Opened* dialog;
  Input input;
  const char* typed;   // what the entry shows afterwards ("" once the dialog has gone)
  const char* top;     // the dialog on top afterwards, by name ("" for none)
  bool notice;         // the dialog says that the scan was not taken
  const char* record;  // what the screen recorded
  const Typing* typing = nullptr;  // set for each way of typing the input
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name << '_' << c.typing->name; }

class ScanDialogs : public ScanShop, public ::testing::WithParamInterface<ScanCase> {
 public:
  // Virtual time: the notice stays up for a while, and no machine is too
  // slow to look at it within that while.
  ScanDialogs() : ScanShop(true) {}

  void SetUp() override {
    ScanShop::SetUp();
    Prefs::set(QStringLiteral("autoPrint"), false);
  }

  QString typed(Dialog* d) {
    if (!d) return {};
    if (auto* pay = qobject_cast<PayDialog*>(d)) return pay->input();
    const char* name = GetParam().dialog->entry;
    if (!name) return {};
    QWidget* w = in(d, name);
    if (auto* f = qobject_cast<QLineEdit*>(w)) return f->text();
    if (auto* cell = qobject_cast<ValueCell*>(w)) return cell->value();
    if (auto* l = qobject_cast<Label*>(w)) return l->text();
    return QStringLiteral("?");
  }
  QString record() {
    if (GetParam().dialog->screen == Screen::Products) {
      const Rec apple = store().get(QStringLiteral("products"), apple_);
      const std::optional<double> stock = Biz::stockOf(*apple);
      return QStringLiteral("stock %1, products %2")
          .arg(stock ? util::qtyStr(*stock) : QStringLiteral("-"))
          .arg(store().all(QStringLiteral("products")).size());
    }
    const Cart& cart = Carts::cur();
    QStringList lines;
    for (const CartLine& l : cart.lines) lines << l.name + QLatin1Char(' ') + util::qtyStr(l.qty);
    return QStringLiteral("%1; discount %2; client %3; sales %4")
        .arg(lines.join(QStringLiteral(", ")), util::qtyStr(cart.baseDiscount()),
             cart.client ? textOf(member(*cart.client, "name")) : QStringLiteral("-"))
        .arg(store().all(QStringLiteral("orders")).size());
  }
};

TEST_P(ScanDialogs, a_scan_types_and_confirms_nothing_and_a_person_types_as_ever) {
  const ScanCase& c = GetParam();
  build(c.dialog->screen);
  c.dialog->open(*this);
  QPointer<Dialog> d = top();
  ASSERT_NE(d, nullptr) << "no dialog opened";

  playKeys(c.typing->keys(c.input == Input::Scan ? QString::fromLatin1(kShopCode) : QStringLiteral("120")));

  EXPECT_EQ(typed(d), QString::fromUtf8(c.typed));
  EXPECT_EQ(top() ? top()->objectName() : QString(), QString::fromUtf8(c.top));
  QWidget* notice = d ? in(d, "scanNotice") : nullptr;
  EXPECT_EQ(notice != nullptr, c.notice);
  EXPECT_EQ(record(), QString::fromUtf8(c.record));
}

void saleVariation(ScanDialogs& t) { t.tapSaleTile("Футболка"); }
void saleQty(ScanDialogs& t) { t.tapSaleTile("Сыр"); }
void saleQtyScanned(ScanDialogs& t) { t.typeTimed(QString::fromLatin1(kWeighedCode), kScannerGapMs); }
void saleLine(ScanDialogs& t) { t.tapCartLine(); }
void saleBuyer(ScanDialogs& t) { t.tapNamed("buyerBox"); }
void saleBuyerNew(ScanDialogs& t) {
  saleBuyer(t);
  t.tapInDialog("clientNew");
}
void saleDiscount(ScanDialogs& t) { t.tapNamed("discountRow"); }
void salePromo(ScanDialogs& t) {
  saleDiscount(t);
  QWidget* seg = t.top() ? t.in(t.top(), "discountMode") : nullptr;
  ASSERT_NE(seg, nullptr);
  // The last of its three items: "Промокод".
  ScanShop::click(seg, QPointF(seg->width() * 5.0 / 6, seg->height() / 2.0));
  ScanDialogs::settle();
}
void salePay(ScanDialogs& t) { t.tapNamed("payButton"); }
void salePaid(ScanDialogs& t) {
  salePay(t);
  t.tapInDialog("payConfirm");
}
void saleClear(ScanDialogs& t) { t.tapNamed("clearCart"); }
void productsStock(ScanDialogs& t) { t.tapProducts(true); }
void productsNew(ScanDialogs& t) { t.tapNamed("productsNew"); }
void productsNewCode(ScanDialogs& t) {
  productsNew(t);
  QWidget* code = t.top() ? t.in(t.top(), "formCode") : nullptr;
  ASSERT_NE(code, nullptr);
  ScanShop::click(code);
  ScanDialogs::settle();
}
void productsUnknown(ScanDialogs& t) {
  t.typeKeys(QStringLiteral("999"));
  t.enter();
}

const Opened kVariation{Screen::Sale, saleVariation, nullptr};
const Opened kQty{Screen::Sale, saleQty, "qtyDisplay"};
const Opened kQtyScanned{Screen::Sale, saleQtyScanned, "qtyDisplay"};
const Opened kLine{Screen::Sale, saleLine, "lineQty"};
const Opened kBuyer{Screen::Sale, saleBuyer, "clientSearch"};
const Opened kBuyerNew{Screen::Sale, saleBuyerNew, "clientPhone"};
const Opened kDiscount{Screen::Sale, saleDiscount, "discountDisplay"};
const Opened kPromo{Screen::Sale, salePromo, "promoCode"};
const Opened kPay{Screen::Sale, salePay, nullptr};
const Opened kPaid{Screen::Sale, salePaid, nullptr};
const Opened kClear{Screen::Sale, saleClear, nullptr};
const Opened kStock{Screen::Products, productsStock, "stockQty"};
const Opened kForm{Screen::Products, productsNew, "formName"};
const Opened kFormCode{Screen::Products, productsNewCode, "formCode"};
const Opened kUnknown{Screen::Products, productsUnknown, nullptr};

constexpr const char* kCart = "Чай 1; discount 0; client -; sales 0";
constexpr const char* kApples = "stock 2, products 1";

const ScanCase kDialogs[] = {
        ScanCase{"variation_scan", &kVariation, Input::Scan, "", "variationPicker", true, kCart},
        ScanCase{"variation_person", &kVariation, Input::Person, "", "variationPicker", false, kCart},
        ScanCase{"quantity_scan", &kQty, Input::Scan, "0 кг", "qtyDialog", true, kCart},
        ScanCase{"quantity_person", &kQty, Input::Person, "", "", false,
                 "Сыр 120, Чай 1; discount 0; client -; sales 0"},
        ScanCase{"quantity_of_a_scan_scan", &kQtyScanned, Input::Scan, "0 кг", "qtyDialog", true, kCart},
        ScanCase{"quantity_of_a_scan_person", &kQtyScanned, Input::Person, "", "", false,
                 "Сыр 120, Чай 1; discount 0; client -; sales 0"},
        ScanCase{"line_scan", &kLine, Input::Scan, "1", "lineEditor", true, kCart},
        ScanCase{"line_person", &kLine, Input::Person, "", "", false, "Чай 1120; discount 0; client -; sales 0"},
        ScanCase{"buyer_search_scan", &kBuyer, Input::Scan, "", "clientPicker", true, kCart},
        ScanCase{"buyer_search_person", &kBuyer, Input::Person, "", "", false,
                 "Чай 1; discount 0; client Дана; sales 0"},
        ScanCase{"buyer_new_scan", &kBuyerNew, Input::Scan, "", "clientPicker", true, kCart},
        ScanCase{"buyer_new_person", &kBuyerNew, Input::Person, "120", "clientPicker", false, kCart},
        ScanCase{"discount_scan", &kDiscount, Input::Scan, "0 ₸", "discountDialog", true, kCart},
        ScanCase{"discount_person", &kDiscount, Input::Person, "", "", false,
                 "Чай 1; discount 100; client -; sales 0"},
        ScanCase{"promo_code_scan", &kPromo, Input::Scan, kShopCode, "discountDialog", false, kCart},
        ScanCase{"promo_code_person", &kPromo, Input::Person, "120", "discountDialog", false, kCart},
        ScanCase{"pay_scan", &kPay, Input::Scan, "", "payDialog", true, kCart},
        ScanCase{"pay_person", &kPay, Input::Person, "120", "payDialog", false, "Чай 1; discount 0; client -; sales 1"},
        ScanCase{"pay_result_scan", &kPaid, Input::Scan, "", "", false, "Хлеб 1; discount 0; client -; sales 1"},
        ScanCase{"pay_result_person", &kPaid, Input::Person, "", "", false, "; discount 0; client -; sales 1"},
        ScanCase{"clear_scan", &kClear, Input::Scan, "", "confirm", true, kCart},
        ScanCase{"clear_person", &kClear, Input::Person, "", "", false, "; discount 0; client -; sales 0"},
        ScanCase{"stock_scan", &kStock, Input::Scan, "0 шт", "stockDialog", true, kApples},
        ScanCase{"stock_person", &kStock, Input::Person, "", "", false, "stock 122, products 1"},
        ScanCase{"form_name_scan", &kForm, Input::Scan, "", "productForm", true, kApples},
        ScanCase{"form_name_person", &kForm, Input::Person, "120", "productForm", false, kApples},
        ScanCase{"form_code_scan", &kFormCode, Input::Scan, kShopCode, "productForm", false, kApples},
        ScanCase{"form_code_person", &kFormCode, Input::Person, "120", "productForm", false, kApples},
        ScanCase{"unknown_code_scan", &kUnknown, Input::Scan, "", "confirm", true, kApples},
        ScanCase{"unknown_code_person", &kUnknown, Input::Person, "", "productForm", false, kApples}};

// Each case typed in each way of its input.
std::vector<ScanCase> everyTyping() {
  std::vector<ScanCase> out;
  for (const ScanCase& c : kDialogs) {
    for (const Typing& t : kTypings) {
      if (t.input != c.input) continue;
      ScanCase typed = c;
      typed.typing = &t;
      out.push_back(typed);
    }
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Dialogs, ScanDialogs, ::testing::ValuesIn(everyTyping()), [](const auto& info) {
  return std::string(info.param.name) + '_' + info.param.typing->name;
});

// A person pays 1500,50 in cash at any speed a person types, on the main
// row or the numeric pad, holding a key down or while the loop is held up:
// the sale is recorded with that amount received.
class PayTyping : public ScanShop, public ::testing::WithParamInterface<KeysCase> {
 public:
  PayTyping() : ScanShop(true) {}
  void SetUp() override {
    ScanShop::SetUp();
    Prefs::set(QStringLiteral("autoPrint"), false);
  }
};

TEST_P(PayTyping, records_the_sale_with_the_amount_typed) {
  build(Screen::Sale);
  tapNamed("payButton");
  QPointer<PayDialog> pay = qobject_cast<PayDialog*>(top());
  ASSERT_NE(pay, nullptr);
  playKeys(GetParam().keys);
  ASSERT_NE(pay, nullptr);
  ASSERT_TRUE(pay->order().has_value()) << "typed \"" << pay->input().toStdString() << '"';
  EXPECT_EQ(pay->received(), std::optional<double>(1500.5));
  EXPECT_FALSE(in(pay, "scanNotice"));
}

KeyScript heldZero() {
  KeyScript k = KeyScript::typed(QStringLiteral("150"), 150).withoutEnter();
  for (int i = 0; i < 4; ++i) {
    k.strokes.push_back(Stroke{Qt::Key_0, QStringLiteral("0"), i == 0 ? 500 : 33});
    k.strokes.back().repeat = true;
  }
  KeyScript rest = KeyScript::typed(QStringLiteral("0,50"), 150);
  rest.strokes.front().gapMs = 200;
  k.strokes.insert(k.strokes.end(), rest.strokes.begin(), rest.strokes.end());
  return k;
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, PayTyping,
    ::testing::Values(KeysCase{"slow", KeyScript::typed(QStringLiteral("1500,50"), 300)},
                      KeysCase{"steady", KeyScript::typed(QStringLiteral("1500,50"), kPersonGapMs)},
                      KeysCase{"quick",
                                    KeyScript::typed(QStringLiteral("1500,50"), 60, {{1, 50}, {2, 80}, {5, 75}})},
                      KeysCase{"quick_rolling_keys",
                                    KeyScript::typed(QStringLiteral("1500,50"), 70, {{1, 30}, {3, 25}, {6, 35}})},
                      KeysCase{"numeric_pad",
                                    KeyScript::keypad(QStringLiteral("1500,50"), {95, 30, 110, 90, 85, 100, 120})},
                      KeysCase{"holding_a_key_down", heldZero()},
                      KeysCase{"while_the_loop_is_held_up",
                                    KeyScript::typed(QStringLiteral("1500,50"), kPersonGapMs)
                                        .holdUp(HeldUp{2, 1000, true, false})}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
