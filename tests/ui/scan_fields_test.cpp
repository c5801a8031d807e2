// A field that takes scans (the sale and products search, the promo code,
// a product's barcode, the product picker's search) holds the scanned code
// alone after a scan, whatever it held before: a search typed there, a code
// left by an earlier scan, the attached promo code. And a dialog that opens
// by itself while a scan is typed elsewhere takes none of its keys.

#include "tests/ui/key_script.h"
#include "tests/ui/scan_fixture.h"
#include "ui/kit/label.h"
#include "ui/kit/parts.h"
#include "ui/kit/scan_guard.h"
#include "ui/office/product_picker.h"

#include <gtest/gtest.h>

namespace {

class ScanFields;

struct FieldCase {
  const char* name;
  Screen screen;
  // Opens what holds the field and gives the field; null when it did not open.
  QLineEdit* (*open)(ScanFields&);
  const char* holding;  // what the field holds when the scan comes
  bool pause;           // the scanner pauses before the tenth key
  // What the scan did: the field's text, or on a search that the scan
  // submits, what the screen did with the code.
  QString (*outcome)(ScanFields&, QLineEdit*);
  const char* expected;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

QCoro::Task<void> runPicker(QWidget* context) { co_await product_picker::pickProduct(context); }

class ScanFields : public ScanShop, public ::testing::WithParamInterface<FieldCase> {
 public:
  ScanFields() : ScanShop(true) {}
  void TearDown() override {
    while (Dialog* d = top()) d->finish();
    settle();
    picker_.reset();
    ScanShop::TearDown();
  }
  QString topName() { return top() ? top()->objectName() : QStringLiteral("-"); }
  void startPicker() {
    picker_.emplace(runPicker(screen));
    settle();
  }

 private:
  std::optional<QCoro::Task<void>> picker_;
};

TEST_P(ScanFields, a_scan_takes_the_place_of_what_the_field_held) {
  const FieldCase& c = GetParam();
  build(c.screen);
  QLineEdit* field = c.open(*this);
  ASSERT_NE(field, nullptr);
  ASSERT_EQ(QApplication::focusWidget(), field);
  if (*c.holding) {
    // Typed there by hand, the cursor left in the middle.
    typeKeys(QString::fromUtf8(c.holding));
    field->setCursorPosition(1);
  }
  playKeys(c.pause ? KeyScript::typed(QString::fromLatin1(kShopCode), kScannerGapMs, {{9, 60}})
                   : KeyScript::typed(QString::fromLatin1(kShopCode), kScannerGapMs));
  EXPECT_EQ(c.outcome(*this, field), QString::fromUtf8(c.expected));
}

QLineEdit* saleSearch(ScanFields& t) { return t.field(); }
QLineEdit* productsSearch(ScanFields& t) { return t.field(); }
QLineEdit* promoCode(ScanFields& t) {
  t.tapNamed("discountRow");
  QWidget* seg = t.top() ? t.in(t.top(), "discountMode") : nullptr;
  if (!seg) return nullptr;
  ScanShop::click(seg, QPointF(seg->width() * 5.0 / 6, seg->height() / 2.0));
  ScanFields::settle();
  return t.top() ? t.in<QLineEdit>(t.top(), "promoCode") : nullptr;
}
QLineEdit* productCode(ScanFields& t) {
  t.tapNamed("productsNew");
  auto* code = t.top() ? t.in<QLineEdit>(t.top(), "formCode") : nullptr;
  if (code) ScanShop::click(code);
  ScanFields::settle();
  return code;
}
QLineEdit* pickerSearch(ScanFields& t) {
  t.startPicker();
  return t.top() ? t.in<QLineEdit>(t.top(), "productPickSearch") : nullptr;
}

QString cartAfter(ScanFields& t, QLineEdit*) { return t.cart(); }
QString dialogAfter(ScanFields& t, QLineEdit*) { return t.topName(); }
QString textAfter(ScanFields&, QLineEdit* field) { return field->text(); }

constexpr const char* kBreadAdded = "Хлеб 1, Чай 1";

INSTANTIATE_TEST_SUITE_P(
    Fields, ScanFields,
    ::testing::Values(
        FieldCase{"sale_search_empty", Screen::Sale, saleSearch, "", false, cartAfter, kBreadAdded},
        FieldCase{"sale_search_typed_into", Screen::Sale, saleSearch, "Ко", false, cartAfter, kBreadAdded},
        FieldCase{"sale_search_typed_into_scanner_pauses", Screen::Sale, saleSearch, "Ко", true, cartAfter,
                  kBreadAdded},
        FieldCase{"products_search_empty", Screen::Products, productsSearch, "", false, dialogAfter, "stockDialog"},
        FieldCase{"products_search_typed_into", Screen::Products, productsSearch, "Ко", false, dialogAfter,
                  "stockDialog"},
        FieldCase{"products_search_typed_into_scanner_pauses", Screen::Products, productsSearch, "Ко", true,
                  dialogAfter, "stockDialog"},
        FieldCase{"promo_code_empty", Screen::Sale, promoCode, "", false, textAfter, kShopCode},
        FieldCase{"promo_code_holding_a_code", Screen::Sale, promoCode, "OLD5", false, textAfter, kShopCode},
        FieldCase{"promo_code_holding_a_code_scanner_pauses", Screen::Sale, promoCode, "OLD5", true, textAfter,
                  kShopCode},
        FieldCase{"product_barcode_empty", Screen::Products, productCode, "", false, textAfter, kShopCode},
        FieldCase{"product_barcode_holding_a_code", Screen::Products, productCode, "111", false, textAfter, kShopCode},
        FieldCase{"product_barcode_holding_a_code_scanner_pauses", Screen::Products, productCode, "111", true,
                  textAfter, kShopCode},
        FieldCase{"picker_search_empty", Screen::Sale, pickerSearch, "", false, textAfter, kShopCode},
        FieldCase{"picker_search_holding_a_scan", Screen::Sale, pickerSearch, "2000000000022", false, textAfter,
                  kShopCode},
        FieldCase{"picker_search_holding_a_scan_scanner_pauses", Screen::Sale, pickerSearch, "2000000000022", true,
                  textAfter, kShopCode}),
    [](const auto& info) { return std::string(info.param.name); });

// A user who may neither edit prices nor change stock taps a product found
// by a search: nothing opens, and the next scan is still the code alone.
class ScanAfterIdleTap : public ScanShop {
 public:
  ScanAfterIdleTap() : ScanShop(true) {}
};

TEST_F(ScanAfterIdleTap, reaches_the_products_search_alone) {
  configure(parseJson(R"({"role":"staff","shop":{"id":7,"currency_symbol":"₸"},
                          "employee_perms":{"canEditPrices":false,"canManageStock":false}})")
                .value());
  build(Screen::Products);
  typeKeys(QStringLiteral("Ябл"));
  tapProducts(false);
  ASSERT_EQ(top(), nullptr);
  playKeys(KeyScript::typed(QString::fromLatin1(kShopCode), kScannerGapMs));
  bool told = false;
  for (Label* l : window->findChildren<Label*>())
    told |= l->isVisible() && l->text() == QStringLiteral("Нет права менять остатки");
  EXPECT_TRUE(told) << "the code did not reach the search alone; it holds \"" << field()->text().toStdString() << '"';
}

// ---------- a dialog that opens by itself ----------

QCoro::Task<void> ask(QWidget* context, std::optional<bool>* answer) {
  *answer = co_await kit::confirm(context, QStringLiteral("Доступна новая версия"), std::nullopt,
                                  QStringLiteral("Обновить"));
}

struct ComingCase {
  const char* name;
  const char* holding;  // what the search held before the scan began
  size_t before;        // keys of the scan typed before the dialog came
  bool crLf;
};

void PrintTo(const ComingCase& c, std::ostream* os) { *os << c.name; }

class ScanIntoAComingDialog : public ScanShop, public ::testing::WithParamInterface<ComingCase> {
 public:
  ScanIntoAComingDialog() : ScanShop(true) {}
  void TearDown() override {
    while (Dialog* d = top()) d->finish();
    settle();
    asking_.reset();
    ScanShop::TearDown();
  }
  std::optional<QCoro::Task<void>> asking_;
};

TEST_P(ScanIntoAComingDialog, takes_none_of_its_keys_and_the_search_holds_what_it_held) {
  const ComingCase& c = GetParam();
  build(Screen::Sale);
  typeKeys(QString::fromUtf8(c.holding));
  const QString code = QString::fromLatin1(kShopCode);
  KeyScript head = KeyScript::typed(code.left(qsizetype(c.before)), kScannerGapMs).withoutEnter();
  KeyScript tail = KeyScript::typed(code.mid(qsizetype(c.before)), kScannerGapMs);
  tail.strokes.front().gapMs = kScannerGapMs;
  if (c.crLf) tail.then(Qt::Key_Return, QStringLiteral("\r"), kScannerGapMs);

  quint64 t = play(window, time_.get(), head, 100000);
  std::optional<bool> answer;
  asking_.emplace(ask(screen, &answer));
  ASSERT_NE(top(), nullptr);
  ASSERT_EQ(top()->objectName(), QStringLiteral("confirm"));
  play(window, time_.get(), tail, t);
  time_->advance(kit::kScanPause * 4);
  settle();

  EXPECT_FALSE(answer.has_value()) << "the scan's Enter answered the dialog";
  ASSERT_NE(top(), nullptr);
  EXPECT_EQ(top()->objectName(), QStringLiteral("confirm"));
  EXPECT_NE(in(top(), "scanNotice"), nullptr);
  EXPECT_EQ(cart(), QStringLiteral("Чай 1"));
  EXPECT_EQ(field()->text(), QString::fromUtf8(c.holding));
}

INSTANTIATE_TEST_SUITE_P(Coming, ScanIntoAComingDialog,
                         ::testing::Values(ComingCase{"after_one_key", "", 1, false},
                                           ComingCase{"after_six_keys", "", 6, false},
                                           ComingCase{"after_twelve_keys_cr_lf", "", 12, true},
                                           ComingCase{"over_a_typed_search", "Мол", 6, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
