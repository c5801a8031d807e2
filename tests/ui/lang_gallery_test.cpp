// Renders the sale screen, the payment dialog, the settings page, the shell,
// the sign-in screen and the products and clients screens in every language
// of the till's language menu to lang_<code>_*.png when TARVELL_GALLERY_DIR
// names a folder; skipped otherwise. Each language and screen is a test case
// of its own, so ctest spreads them over the cores.
//
// The texts come from the tree's assets/i18n.json; a language it does not
// hold yet is read from TARVELL_I18N_DIR/<code>.json (the translators' files)
// when that is set, else the screens stay in Russian.

#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/sales/cart.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/ui/ui_fixture.h"
#include "ui/frame/language.h"
#include "ui/kit/dialog.h"
#include "ui/kit/label.h"
#include "ui/kit/layers.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"
#include "ui/kit/theme.h"
#include "ui/frame/shell.h"
#include "ui/manage/settings_screen.h"
#include "ui/office/clients_screen.h"
#include "ui/office/products_screen.h"
#include "ui/sale/pay_dialog.h"
#include "ui/sale/sale_screen.h"
#include "ui/signin/login_screen.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QRawFont>

namespace {

// Whether some face of the UI families draws the character.
bool drawable(char32_t c) {
  static std::vector<QRawFont> faces = [] {
    std::vector<QRawFont> out;
    for (const QString& family : st::uiFamilies()) out.push_back(QRawFont::fromFont(QFont(family)));
    return out;
  }();
  if (QChar::category(c) == QChar::Other_Format || QChar::isSpace(c)) return true;
  for (const QRawFont& f : faces)
    if (f.supportsCharacter(c)) return true;
  return false;
}

class LangGallery : public UiTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    dir_ = galleryDir();
    if (dir_.isEmpty()) GTEST_SKIP() << "TARVELL_GALLERY_DIR is not set";
    code_ = QString::fromLatin1(GetParam());
    useLanguage(code_);
    theme::apply(theme::buildTheme(Pal{}));
  }
  void TearDown() override {
    useRussian();
    Carts::resetForTests();
    if (auto s = App::I().store()) runTask(s->close());
    UiTest::TearDown();
  }
  void save(QWidget* w, const char* name) {
    drainEvents();
    const QString path =
        dir_ + QStringLiteral("/lang_") + code_ + QLatin1Char('_') + QString::fromLatin1(name) + QStringLiteral(".png");
    ASSERT_TRUE(w->grab().save(path)) << path.toStdString();
    // Every letter on show has a face that draws it: no empty boxes.
    for (const Label* l : w->findChildren<Label*>()) {
      if (!l->isVisibleTo(w)) continue;
      for (const char32_t c : l->text().toUcs4())
        EXPECT_TRUE(drawable(c)) << name << ": no face draws U+" << std::hex << uint32_t(c) << " in "
                                 << l->text().toStdString();
    }
  }
  void expectDirection(QWidget* w) {
    const bool rtl = code_ == QLatin1String("ar") || code_ == QLatin1String("fa");
    EXPECT_EQ(w->layoutDirection(), rtl ? Qt::RightToLeft : Qt::LeftToRight);
  }
  void shop() {
    configure(Json{{"role", "owner"},
                   {"merchant", {{"id", 42}, {"name", "Aigul"}}},
                   {"shop", {{"id", 7}, {"uuid", "s1"}, {"name", "Rohat"}, {"currency_symbol", "₸"}}}});
  }
  QString dir_, code_;
};

TEST_P(LangGallery, sale_screen) {
  FakeTime time;
  shop();
  Store* store = App::I().store().get();
  ASSERT_TRUE(store);
  const std::vector<Rec> products = seedCatalogue(
      *store, {"Milk 3.2% 1 l", "Kefir", "Apple juice", "White bread", "Green tea", "Water 0.5"}, {"Drinks"});
  seedCart(products, {0, 2, 5}, Json{{"name", "Dana"}, {"phone", "+77011112233"}});
  // Sizes at two prices: the tile says "from" the lowest, on the side its language puts it.
  store->put(QStringLiteral("products"),
             Json{{"name", "T-shirt"}, {"price", 900}, {"hasVariations", true},
                  {"variations", Json::array({Json{{"name", "S"}, {"price", 900}}, Json{{"name", "XL"}, {"price", 1150}}})}});
  auto* screen = new SaleScreen;
  show(screen);
  expectDirection(screen);
  save(window, "sale");
}

TEST_P(LangGallery, payment_dialog) {
  FakeTime time;
  Prefs::set(QStringLiteral("autoPrint"), false);
  shop();
  Carts::CartPtr cart = twoOfOne(QStringLiteral("Green tea"));
  cart->client = Json{{"uuid", "c1"}, {"name", "Dilnoza"}, {"phone", "+992 900 11 22 33"}};
  Layers* layers = show(new QWidget);
  auto task = pay_dialog::showPayDialog(layers->page(), cart);
  auto* d = qobject_cast<PayDialog*>(Dialog::top(layers->page()));
  ASSERT_TRUE(d);
  d->quick(3000);
  expectDirection(d);
  save(window, "pay_cash");
  d->_pick(QStringLiteral("debt"));
  d->_key(QStringLiteral("5"));
  d->_key(QStringLiteral("0"));
  save(window, "pay_debt");
  d->finish();
  drainEvents();
}

TEST_P(LangGallery, settings_screen) {
  shop();
  auto* s = new SettingsScreen;
  show(s);
  expectDirection(s);
  QWidget* content = s->findChild<QWidget*>(QStringLiteral("settingsContent"));
  ASSERT_TRUE(content);
  const int tall = content->hasHeightForWidth() ? content->heightForWidth(1366) : content->sizeHint().height();
  window->resize(1366, std::max(tall, content->sizeHint().height()) + 40);
  save(window, "settings");
}

TEST_P(LangGallery, shell) {
  FakeTime time;
  shop();
  auto* shell = new Shell;
  show(shell);
  expectDirection(shell);
  save(window, "shell");
}

TEST_P(LangGallery, sign_in) {
  FakeTime time;
  Prefs::set(QStringLiteral("introLast"), 2);
  Prefs::set(QStringLiteral("recents"),
             Json::array({Json{{"dial", "+992"}, {"phone", "900000001"}, {"staff", false}, {"name", "Dilnoza Karimova"}},
                          Json{{"dial", "+971"}, {"phone", "501234567"}, {"staff", true}, {"name", "مريم"}}}));
  auto* screen = new LoginScreen;
  show(screen);
  expectDirection(screen);
  save(window, "signin");
}

// Not asked for by the language set, but the back office's painted lists mirror too.
TEST_P(LangGallery, products_and_clients) {
  FakeTime time;
  shop();
  Store* store = App::I().store().get();
  ASSERT_TRUE(store);
  store->put(QStringLiteral("products"), Json{{"name", "Green tea"}, {"price", 180}, {"stock", 12}, {"barcode", "4600000000017"}});
  store->put(QStringLiteral("products"), Json{{"name", "Kefir"}, {"price", 75}});
  store->put(QStringLiteral("clients"), Json{{"name", "Dilnoza"}, {"phone", "+992 900 11 22 33"}});
  show(new ProductsScreen);
  save(window, "products");
  delete window;
  window = nullptr;
  show(new ClientsScreen);
  save(window, "clients");
}

// The languages a cashier can pick, Russian among them.
std::vector<const char*> offered() {
  std::vector<const char*> codes;
  for (const LoginScreen::Lang& l : LoginScreen::langs()) codes.push_back(l.code);
  return codes;
}

INSTANTIATE_TEST_SUITE_P(Langs, LangGallery, ::testing::ValuesIn(offered()),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
