// Renders the products screen and its dialogs, light and dark, to PNG files
// for review when TARVELL_GALLERY_DIR names a folder; skipped otherwise.

#include "tests/ui/office/office_fixture.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/theme.h"
#include "ui/office/product_form.h"
#include "ui/office/product_picker.h"
#include "ui/office/products_screen.h"
#include "ui/office/stock_dialog.h"

#include <QDir>
#include <QScrollArea>
#include <QScrollBar>

namespace {

class OfficeGallery : public OfficeTest {
 protected:
  // The skip returns before the base SetUp, so no shop is opened; an empty dir_ is what tells
  // TearDown that no theme was applied here.
  void SetUp() override {
    dir_ = galleryDir();
    if (dir_.isEmpty()) GTEST_SKIP() << "TARVELL_GALLERY_DIR is not set";
    OfficeTest::SetUp();
    theme::apply(theme::buildTheme(Pal{}));
    store().put(QStringLiteral("categories"), Json{{"uuid", "c1"}, {"name", "Напитки"}, {"sort", 1}});
    // The goods differ in what a tile has to show: stock above and below minQty (12 against 3, 2
    // against 5), a fraction of a kilogram, no stock figure at all, and an inactive product with
    // none left.
    product(Json{{"name", "Чай зелёный «Жасмин»"}, {"price", 24.5}, {"barcode", "4600001"}, {"stock", 12}, {"minQty", 3},
                 {"categoryId", "c1"}});
    product(Json{{"name", "Кофе молотый 250 г"}, {"price", 89}, {"barcode", "4600002"}, {"stock", 2}, {"minQty", 5}});
    product(Json{{"name", "Сыр Гауда"}, {"price", 120}, {"unit", "кг"}, {"stock", 3.75}});
    product(Json{{"name", "Пакет"}, {"price", 1}, {"stock", nullptr}});
    product(Json{{"name", "Сок яблочный"}, {"price", 15}, {"stock", 0}, {"active", false}});
    shirt = product(Json{{"name", "Рубашка льняная"},
                         {"price", 0},
                         {"axes", {"Цвет", "Размер"}},
                         {"hasVariations", true},
                         {"variations",
                          {{{"id", "a"}, {"opt1", "Белый"}, {"opt2", "M"}, {"price", 250}, {"stock", 4}},
                           {{"id", "b"}, {"opt1", "Белый"}, {"opt2", "L"}, {"price", 250}, {"stock", 1}},
                           {{"id", "c"}, {"opt1", "Чёрный"}, {"opt2", "M"}, {"price", 270}, {"stock", 0}}}}});
    tea = store().all(QStringLiteral("products"))[0];
  }
  void TearDown() override {
    // The theme belongs to the whole application, so the dark one left by the last picture would
    // carry over into later tests.
    if (!dir_.isEmpty()) theme::apply(theme::buildTheme(Pal{}));
    OfficeTest::TearDown();
  }
  void save(const QString& name) {
    settle();
    const QString path = dir_ + QLatin1Char('/') + name + QStringLiteral(".png");
    ASSERT_TRUE(window->grab().save(path)) << path.toStdString();
  }
  void look(bool dark) {
    const Pal pal = dark ? Pal::make(true, QStringLiteral("ocean")) : Pal{};
    theme::apply(theme::buildTheme(pal));
    // Needs a window already shown by show(), since the palette scope is looked up inside it and
    // used without a null check.
    window->findChild<PalScope*>()->setPal(pal);
    settle();
  }
  template <typename Open>
  void both(const char* name, Open open) {
    // Each palette gets a new screen and dialog, so nothing built under the light colours is
    // carried into the dark picture.
    for (bool dark : {false, true}) {
      layers = show(new ProductsScreen);
      look(dark);
      open();
      save(QString::fromLatin1(name) + (dark ? QStringLiteral("_dark") : QStringLiteral("_light")));
      delete window;
      // Cleared at once, so that nothing reaches the deleted window before the next show().
      window = nullptr;
      settle();
    }
  }
  Json shirt;
  Rec tea;
  QString dir_;
};

TEST_F(OfficeGallery, products_screen_and_dialogs) {
  both("products", [] {});
  both("stock", [this] { start(products_screen::stockDialog(layers->page(), shirt)); });
  both("product_form", [this] { start(products_screen::editProduct(layers->page(), *tea, std::nullopt)); });
  both("variations", [this] {
    start(products_screen::editProduct(layers->page(), shirt, std::nullopt));
    if (auto* scroll = part<QScrollArea>("formScroll")) {
      // The form has to be laid out before it can be scrolled: until then the scroll range is not
      // final.
      settle();
      if (QWidget* editor = part<QWidget>("variationEditor")) scroll->ensureWidgetVisible(editor, 0, 0);
      // This has the last word on the position: with a range of 600 the form stands at 300.
      scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
    }
  });
  // Wraps the picker in a task without a result, as start() takes. The context is a parameter and
  // not a capture because the lambda is a temporary: parameters live in the coroutine's frame,
  // captures would be gone after the first suspension.
  both("product_picker", [this] { start([](QWidget* ctx) -> QCoro::Task<void> {
    co_await product_picker::pickProduct(ctx);
  }(layers->page())); });
}

}  // namespace
