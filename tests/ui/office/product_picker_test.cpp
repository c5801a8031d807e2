/*
 * Runs the product-choosing dialog inside a test window against a store that the tests fill
 * themselves. open() starts the picker as a coroutine and finds its dialog, the helpers then type,
 * tap and read rows through the list's model, and the answer lands in outcome when the coroutine
 * ends. Products have to be stored and the language chosen before open(), since the dialog reads
 * both from then on. The closing parameterised part looks at the painted text instead of the
 * model, to check on which side name and price stand.
 */
#include "ui/office/product_picker.h"

#include "core/session/session.h"
#include "core/store/store.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/ui/kit/drawn_text.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/dialog.h"
#include "ui/kit/layers.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The dialog's answer once it has gone: outer none while it is open.
using Outcome = std::optional<std::optional<Json>>;

// The result is written only after the dialog has answered, so an unset outer optional means it is
// still waiting. The coroutine keeps the bare pointer, so the Outcome has to outlive the task.
QCoro::Task<void> runPicker(QWidget* ctx, Outcome* out) { *out = co_await product_picker::pickProduct(ctx); }

class ProductPickerTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    configure(Json{{"role", "owner"}, {"shop", {{"id", 7}, {"currency_symbol", "с."}}}});
    // A fatal failure here makes gtest skip the test body but still run TearDown(), which is why
    // TearDown() checks the store for null.
    ASSERT_TRUE(App::I().store()) << App::I().storeError().toStdString();
    layers = show(new QWidget);
  }
  void TearDown() override {
    // The picker's task is let go first, then the store is closed by running its closing task to
    // the end, both before the base fixture is torn down.
    task_.reset();
    if (auto s = App::I().store()) runTask(s->close());
    UiTest::TearDown();
  }

  // Returns the record as the store hands it back, not the map passed in, so it can be compared
  // with the picker's answer. A refused put fails the test and yields a null Json instead of
  // dereferencing an empty record.
  Json product(Json map) {
    Rec r = App::I().store()->put(QStringLiteral("products"), map);
    EXPECT_TRUE(r);
    return r ? *r : Json();
  }
  // Products "Товар 000".."Товар n-1", stored in reverse so that the order shown is the picker's own.
  void many(int n) {
    App::I().store()->batch([&] {
      // The numbers are padded to three digits so that name order equals number order: unpadded,
      // "Товар 10" would come before "Товар 2".
      for (int i = n - 1; i >= 0; --i)
        product(Json{{"name", QStringLiteral("Товар %1").arg(i, 3, 10, QLatin1Char('0')).toStdString()}, {"price", i}});
      return true;
    });
  }

  // A QCoro task starts running at once and stops at its first wait, so after one drain the dialog
  // can be looked up. This sets picker, which list(), search() and the helpers built on them need.
  void open() {
    task_ = std::make_unique<QCoro::Task<void>>(runPicker(layers->page(), &outcome));
    drainEvents();
    picker = Dialog::top(layers->page());
    ASSERT_NE(picker, nullptr);
  }
  QListView* list() { return picker->findChild<QListView*>(QStringLiteral("productPickList")); }
  QLineEdit* search() { return picker->findChild<QLineEdit*>(QStringLiteral("productPickSearch")); }
  void type(const QString& text) {
    // setText() emits textChanged but not textEdited; the drain lets queued filtering finish
    // before rows are read.
    search()->setText(text);
    drainEvents();
  }
  int rows() { return list()->model()->rowCount(); }
  // A role without data reads as an empty string, which is how a missing subtitle shows up.
  QString rowText(int row, int role = Qt::DisplayRole) {
    return list()->model()->index(row, 0).data(role).toString();
  }
  void tapRow(int row) {
    // visualRect() is in viewport coordinates, so a row further down has to be scrolled into view
    // before its centre can be tapped.
    list()->scrollTo(list()->model()->index(row, 0));
    drainEvents();
    ::tap(list()->viewport(), QRectF(list()->visualRect(list()->model()->index(row, 0))).center());
    settle();
  }
  // Two rounds, so that work queued by the first gets its turn before closed() or outcome is
  // looked at.
  static void settle() {
    drainEvents();
    drainEvents();
  }
  // Asks the page and not picker, whose widget may already be gone after closing.
  bool closed() { return Dialog::top(layers->page()) == nullptr; }

  Layers* layers = nullptr;
  QWidget* picker = nullptr;
  Outcome outcome;

 private:
  // Declared after outcome, and so destroyed before it, because the coroutine writes there.
  std::unique_ptr<QCoro::Task<void>> task_;
};

TEST_F(ProductPickerTest, blank_query_lists_the_first_80_by_name_hidden_included) {
  // With the hidden product below this makes 86, six more than the list may show.
  many(85);
  product(Json{{"name", "ТОВАР 0005 скрытый"}, {"price", 1}, {"active", false}});
  open();
  EXPECT_TRUE(search()->hasFocus());
  EXPECT_EQ(rows(), product_picker::kMaxRows);
  EXPECT_EQ(rowText(0), QStringLiteral("Товар 000"));
  // In lower case "товар 000" is a prefix of "товар 0005 скрытый", and "товар 001" has a larger
  // third digit, so the hidden one falls between them. It pushes the rest down by one, which puts
  // 078 in row 79.
  EXPECT_EQ(rowText(1), QStringLiteral("ТОВАР 0005 скрытый"));  // by lower-case name
  EXPECT_EQ(rowText(79), QStringLiteral("Товар 078"));
  type(QStringLiteral("   "));
  EXPECT_EQ(rows(), product_picker::kMaxRows);
  EXPECT_EQ(rowText(0), QStringLiteral("Товар 000"));
}

TEST_F(ProductPickerTest, more_than_80_matches_show_only_80_and_a_narrower_search_reaches_the_rest) {
  many(120);
  open();
  type(QStringLiteral("товар"));
  EXPECT_EQ(rows(), product_picker::kMaxRows);
  type(QStringLiteral("Товар 119"));
  ASSERT_GE(rows(), 1);
  EXPECT_EQ(rowText(0), QStringLiteral("Товар 119"));
}

TEST_F(ProductPickerTest, a_variation_barcode_finds_its_product_and_the_product_is_returned) {
  product(Json{{"name", "Чай"}, {"price", 5}, {"barcode", "111"}});
  const Json shirt = product(Json{{"name", "Рубашка"},
                                  {"price", 0},
                                  {"hasVariations", true},
                                  {"variations",
                                   {{{"id", "a"}, {"opt1", "S"}, {"price", 90}, {"barcode", "4600123"}},
                                    {{"id", "b"}, {"opt1", "M"}, {"price", 95}, {"barcode", "4600456"}},
                                    {{"id", "c"}, {"opt1", "L"}, {"price", 99}, {"barcode", "4600789"}}}}});
  open();
  // The digits sit in the middle of 4600456 and in no other barcode here, so the match is by
  // substring and on a variation's own code.
  type(QStringLiteral("0045"));
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(rowText(0), QStringLiteral("Рубашка"));
  EXPECT_EQ(rowText(0, product_picker::kSubtitleRole), QStringLiteral("Вариантов: 3"));
  EXPECT_EQ(rowText(0, product_picker::kPriceRole), App::I().m(0));  // the product's own price, not a variation's
  tapRow(0);
  ASSERT_TRUE(closed());
  // The outer value says the coroutine has ended, the inner one that a product was chosen.
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_EQ(**outcome, shirt);
}

TEST_F(ProductPickerTest, a_scanned_code_is_typed_into_the_search_and_finds_its_product) {
  product(Json{{"name", "Чай"}, {"price", 5}, {"barcode", "4600000000017"}});
  product(Json{{"name", "Кофе"}, {"price", 9}});
  open();
  // The keys are sent to the window, not to the search field, and still have to arrive there.
  typeIntoWindow(window, QStringLiteral("4600000000017"), 1000, 8);
  settle();
  EXPECT_EQ(search()->text(), QStringLiteral("4600000000017"));
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(rowText(0), QStringLiteral("Чай"));
  // A single match is not picked by itself; the user still has to tap it.
  EXPECT_FALSE(closed());
}

TEST_F(ProductPickerTest, a_product_without_variations_has_no_subtitle) {
  product(Json{{"name", "Чай"}, {"price", 12.5}});
  open();
  ASSERT_EQ(rows(), 1);
  EXPECT_EQ(rowText(0, product_picker::kSubtitleRole), QString());
  EXPECT_EQ(rowText(0, product_picker::kPriceRole), App::I().m(12.5));
}

TEST_F(ProductPickerTest, closing_without_a_choice_gives_none) {
  product(Json{{"name", "Чай"}, {"price", 5}});
  open();
  type(QStringLiteral("Чай"));
  // Enter does nothing of its own: the dialog stays.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QApplication::sendEvent(search(), &enter);
  settle();
  ASSERT_FALSE(closed());
  pressKey(picker, Qt::Key_Escape);
  settle();
  ASSERT_TRUE(closed());
  // Ended without a product: the outer optional is set and the inner one is empty.
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->has_value());
}

// A name reads as whoever keyed it in wrote it, in the direction of its first
// strong letter, quote marks kept round the words they enclose; it stands on
// the side the window reads from, its price on the other.
class PickerNameOrder : public ProductPickerTest, public ::testing::WithParamInterface<NameCase> {
 protected:
  void TearDown() override {
    // A dialog left open is closed with Escape so that its coroutine can finish before the base
    // fixture closes the store. picker is null if open() never found one.
    if (picker && !closed()) {
      pressKey(picker, Qt::Key_Escape);
      settle();
    }
    // Undoes the useLanguage() of the test body.
    useRussian();
    ProductPickerTest::TearDown();
  }
};

TEST_P(PickerNameOrder, reads_in_its_own_direction_on_the_reading_side) {
  const NameCase& c = GetParam();
  useLanguage(QString::fromLatin1(c.lang));
  product(Json{{"name", c.name}, {"price", 350}});
  open();
  ASSERT_EQ(rows(), 1);
  const auto drawn = drawnTexts(list()->viewport());
  expectReadingOrder(drawn, c, "product picker");
  const auto name = xOf(drawn, QString::fromUtf8(c.first)), price = xOf(drawn, QStringLiteral("350"));
  ASSERT_TRUE(name && price) << "the name or the price is not painted";
  const bool rtl = list()->layoutDirection() == Qt::RightToLeft;
  EXPECT_EQ(rtl, QString::fromLatin1(c.lang) != QLatin1String("en"));
  // Positions grow to the right, so in a right-to-left window the name has the larger x, and in
  // English the smaller one.
  EXPECT_EQ(*name > *price, rtl) << "the name stands on the wrong side of its price";
}

// Window language and the name's first letter vary separately: "حليب Milk" in English reads from
// the right, yet stands left of its price.
INSTANTIATE_TEST_SUITE_P(
    Picker, PickerNameOrder,
    ::testing::Values(NameCase{"cyrillic_quoted_in_arabic", "ar", "Апельсины «Свежесть»", "Апельсины", "»", true},
                      NameCase{"cyrillic_quoted_in_persian", "fa", "Апельсины «Свежесть»", "Апельсины", "»", true},
                      NameCase{"latin_first_in_persian", "fa", "Coca-Cola زیرو", "Coca", "زیرو", true},
                      NameCase{"arabic_in_arabic", "ar", "خبز أبيض", "خبز", "أبيض", false},
                      NameCase{"arabic_in_english", "en", "حليب Milk", "حليب", "Milk", false}),
    [](const auto& info) { return std::string(info.param.id); });

}  // namespace
