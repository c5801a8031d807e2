// Renders every built screen and dialog to PNG files for review when
// TARVELL_GALLERY_DIR names a folder; skipped otherwise.

#include "core/sales/biz.h"
#include "core/sales/cart.h"
#include "core/base/prefs.h"
#include "core/loyalty/promos.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/ui/ui_fixture.h"
#include "ui/sale/clients_picker.h"
#include "ui/kit/parts.h"
#include "ui/kit/dialog.h"
#include "ui/kit/flag.h"
#include "ui/frame/gates.h"
#include "ui/kit/layers.h"
#include "ui/kit/numpad.h"
#include "ui/sale/pay_dialog.h"
#include "ui/frame/pos_app.h"
#include "ui/sale/product_thumb.h"
#include "ui/sale/sale_catalogue.h"
#include "ui/sale/sale_dialogs.h"
#include "ui/sale/sale_screen.h"
#include "ui/frame/shell.h"
#include "ui/signin/switch_user.h"
#include "ui/kit/theme.h"
#include "ui/frame/win.h"
#include "ui/signin/login_screen.h"

#include <QDir>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Each picture takes the same steps: show a widget, bring it into the wanted state, save it under
// a name, delete the window. Nothing compares the pictures, so the checks only cover getting each
// state on screen and into a file.
class Gallery : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    dir_ = galleryDir();
    // Skipping in SetUp() keeps the test body from running, but TearDown() still runs, so it must
    // not rely on anything set below this line.
    if (dir_.isEmpty()) GTEST_SKIP() << "TARVELL_GALLERY_DIR is not set";
    configure(Json{{"role", "owner"}, {"staff_name", "Фирдавс Тарвелл"}});
    theme::apply(theme::buildTheme(Pal{}));
  }
  void save(const char* name) {
    // Lets pending layout and repaint work finish first, so the picture does not show a half-built
    // state.
    drainEvents();
    const QString path = dir_ + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
    // A failed ASSERT leaves only this function, so the test goes on and the remaining pictures
    // are still tried.
    ASSERT_TRUE(window->grab().save(path)) << path.toStdString();
  }
  void dark() {
    const Pal pal = Pal::make(true, QStringLiteral("ocean"));
    // Two places carry the look: the theme of the whole application and the palette scope inside
    // the window. Changing one alone would give a picture of mixed colours.
    theme::apply(theme::buildTheme(pal));
    // Looks for the scope in the current window, so a widget has to be shown before this is
    // called.
    window->findChild<PalScope*>()->setPal(pal);
  }
  void light() {
    // Called before a window is deleted, because the application's theme outlives it and the next
    // page would start out dark.
    theme::apply(theme::buildTheme(Pal{}));
    window->findChild<PalScope*>()->setPal(Pal{});
  }
  void TearDown() override {
    // A test that stops between dark() and light() would otherwise hand its dark theme to the next
    // test.
    theme::apply(theme::buildTheme(Pal{}));
    UiTest::TearDown();
  }
  QString dir_;
};

// Puts the shared view parts on one page with sample content. The handlers are null or do nothing,
// as the page is only looked at and not used.
QWidget* kitPage() {
  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(24, 24, 24, 24);
  col->addWidget(new PanelTitle(QStringLiteral("Итоги дня")));
  // The figures agree with each other: 12 480,50 over 84 receipts is 148,58. The last tile has no
  // comparison line, which shows the tile without one.
  col->addWidget(new TileRow({new Kpi(QStringLiteral("Выручка"), QStringLiteral("12 480,50 с."), QStringLiteral("+12% к вчера"), st::icon::kReports),
                              new Kpi(QStringLiteral("Чеков"), QStringLiteral("84"), QStringLiteral("-3 к вчера"), st::icon::kOrders),
                              new Kpi(QStringLiteral("Средний чек"), QStringLiteral("148,58 с."), std::nullopt, st::icon::kSale)}));
  col->addWidget(new SectionTitle(QStringLiteral("ПЕРИОД"), new Button(QStringLiteral("Сбросить"), Button::Kind::Text, nullptr)));
  std::vector<std::pair<int, QString>> items = {{0, QStringLiteral("День")}, {1, QStringLiteral("Неделя")}, {2, QStringLiteral("Месяц")}};
  // The 1 selects by the value in the pair and not by position; here both lead to the week.
  col->addWidget(Seg::of<int>(items, 1, nullptr));
  auto* chips = new QHBoxLayout;
  chips->addWidget(new Chip(QStringLiteral("Все"), true, nullptr));
  chips->addWidget(new Chip(QStringLiteral("Напитки"), false, nullptr));
  chips->addWidget(new IconBadge(new Chip(QStringLiteral("Новые"), false, nullptr), true));
  // Codes in both cases and one, xx, that is no country, so the page also shows what comes out for
  // an unknown code.
  for (const char* code : {"tj", "UZ", "kz", "ru", "TR", "xx"}) chips->addWidget(new Flag(QString::fromLatin1(code), 32));
  chips->addStretch(1);
  col->addLayout(chips);
  auto* row = new QHBoxLayout;
  auto* box = new Box(new KeyHint({{QStringLiteral("F2"), QStringLiteral("Оплата")}, {QStringLiteral("F4"), QStringLiteral("Скидка")},
                                   {QStringLiteral("Ctrl+1..9"), QStringLiteral("Разделы")}}),
                      QMargins(16, 16, 16, 16));
  row->addWidget(box, 1);
  Numpad::Options o;
  // The pad gets an empty handler, which gives a key press something to call.
  o.onKey = [](const QString&) {};
  o.keyHeight = 44;
  auto* pad = new Numpad(o);
  pad->setFixedWidth(320);
  row->addWidget(pad);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(new Button(QStringLiteral("Оплатить"), Button::Kind::Filled, nullptr));
  buttons->addWidget(new Button(QStringLiteral("Отложить"), Button::Kind::Outlined, nullptr));
  buttons->addWidget(new Button(QStringLiteral("Удалить"), Button::Kind::Danger, nullptr));
  buttons->addStretch(1);
  row->addLayout(buttons);
  col->addLayout(row);
  // Takes the height that is left over, which keeps the rows above at their natural size.
  col->addWidget(new Empty(st::icon::kProducts, QStringLiteral("Товаров пока нет"), QStringLiteral("Добавьте первый товар")), 1);
  return page;
}

// Shows product thumbs without a photo argument, small ones in a row and large tiles below, so
// that only the name tells them apart.
QWidget* thumbsPage() {
  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(24, 24, 24, 24);
  auto* row = new QHBoxLayout;
  // The names cover the awkward starts: a small letter, an emoji of more than one UTF-16 unit,
  // Latin letters, and no name at all.
  for (const char* name : {"Чай зелёный", "молоко", "🍎 Яблоки", "Coca-Cola Zero", "", "Хлеб белый нарезной"})
    row->addWidget(new ProductThumb(std::nullopt, QString::fromUtf8(name), 52));
  row->addStretch(1);
  col->addLayout(row);
  auto* tiles = new QHBoxLayout;
  for (const char* name : {"Сыр", "Йогурт", "Сок яблочный"}) {
    auto* tile = new ProductThumb(std::nullopt, QString::fromUtf8(name), 48, 12, true);
    // A fixed size, since the tile would otherwise be free to take whatever the layout gives it.
    tile->setFixedSize(200, 150);
    tiles->addWidget(tile);
  }
  tiles->addStretch(1);
  col->addLayout(tiles);
  col->addStretch(1);
  return page;
}

// Drops the chosen client, so the test can hold the open picker as a plain task. The picker is
// never answered; the window is deleted under it.
QCoro::Task<void> pick(QWidget* ctx, std::optional<Json> current, bool startNew) {
  co_await clients_picker::pickClient(ctx, std::move(current), false, startNew);
}

TEST_F(Gallery, renders_the_client_picker_and_thumbnails) {
  FakeTime time;
  configure(Json{{"role", "owner"}, {"shop", {{"id", 7}, {"currency_symbol", "с."}}}});
  std::shared_ptr<Store> store = App::I().store();
  ASSERT_NE(store, nullptr);
  Json current;
  for (const char* name : {"Алия Каримова", "Бахром", "Дилноза", "Фарход Саидов"}) {
    // A second passes before each client is put, so no two of them are stored at the same virtual
    // moment.
    time.advance(async::ms(1000));
    // After the loop this holds the last client put, Фарход Саидов, who is then handed to the
    // picker as the current one.
    current = *store->put(QStringLiteral("clients"), Json{{"name", name}, {"phone", "+992 90 123 45 67"}});
  }
  time.advance(async::ms(1000));
  const Rec debtor = store->put(QStringLiteral("clients"), Json{{"name", "Шахло"}, {"phone", "+992 93 555 00 11"}});
  // Unpaid with 40 of 240 prepaid, so this client still owes 200. The order needs the client's
  // uuid, which is why the client is put first.
  store->put(QStringLiteral("orders"), Json{{"clientId", member(*debtor, "uuid")}, {"status", "done"}, {"paid", false},
                                            {"total", 240}, {"prepaid", 40}});
  time.advance(async::ms(1000));
  store->put(QStringLiteral("clients"), Json{{"name", "Без телефона"}});
  time.advance(async::ms(1000));
  store->put(QStringLiteral("clients"), Json{{"name", "Запрет"}, {"phone", "+992 90 000 00 00"}, {"forbidSale", true}});

  Layers* layers = show(new QWidget);
  auto search = pick(layers->page(), current, false);
  save("client_picker");
  dark();
  save("client_picker_dark");
  light();
  // Takes the layers with it, so the pointer must be set again from the next show() before it is
  // used.
  delete window;

  layers = show(new QWidget);
  auto form = pick(layers->page(), std::nullopt, true);
  drainEvents();
  if (Dialog* d = Dialog::top(layers->page())) {
    // The phone is too short on purpose and the name is left alone. Save is then pressed, so the
    // picture shows how the form takes such input.
    d->findChild<QLineEdit*>(QStringLiteral("clientPhone"))->setText(QStringLiteral("12345"));
    d->findChild<Button*>(QStringLiteral("clientSave"))->click();
  }
  save("client_picker_new");
  delete window;

  show(thumbsPage());
  save("product_thumbs");
  dark();
  save("product_thumbs_dark");
  light();
  delete window;
  // No show() follows to replace the pointer, and the fixture must not be left with a deleted
  // window.
  window = nullptr;
  // Closed last, when no widget that reads the store is left.
  runTask(store->close());
}

TEST_F(Gallery, renders_every_screen) {
  FakeTime time;
  // A new shell is built for each group of pictures, so a dialog or toast from one group cannot
  // appear in the next.
  show(new Shell);
  save("shell");
  dark();
  save("shell_dark");
  light();
  delete window;

  Layers* layers = show(new Shell);
  signin::switchUser(layers->page());
  save("confirm_switch_user");
  delete window;

  layers = show(new Shell);
  kit::toast(layers->page(), QStringLiteral("Товар сохранён"));
  save("toast");
  // Shown in the same window as the first toast, so this picture also tells how a new message
  // deals with one already there.
  kit::toast(layers->page(), QStringLiteral("Не удалось — нет связи с сервером"), true);
  save("toast_error");
  delete window;

  // Stored before the shell is built, because a PIN has to exist for Settings to be locked when it
  // opens.
  Prefs::set(QStringLiteral("settingsPin:0"), pinHash(QStringLiteral("123456")));
  // The owner has eight sections, so index 7 is Settings, the page the PIN guards.
  Shell::tab().set(7);
  auto* gated = new Shell;
  show(gated);
  if (auto* pin = gated->findChild<PinScreen*>()) {
    // Two digits of a PIN of six: enough to show the entry filling up, too few to complete it.
    pin->_type(QStringLiteral("1"));
    pin->_type(QStringLiteral("2"));
  }
  save("pin_screen");
  delete window;

  show(new LoginScreen);
  save("sign_in");
  delete window;

  show(kitPage());
  save("view_kit");
  dark();
  save("view_kit_dark");
  light();
  delete window;
  window = nullptr;
}

TEST_F(Gallery, renders_the_sale_screen) {
  FakeTime time;
  configure(Json{{"role", "owner"}, {"merchant", {{"id", 42}, {"name", "Айгуль"}}}, {"shop", {{"id", 7}, {"currency_symbol", "₸"}}}});
  // A raw pointer, valid only while the session holds the store; it is used up to the close at the
  // end of the test.
  Store* store = App::I().store().get();
  ASSERT_TRUE(store);
  std::vector<Rec> products = seedCatalogue(*store,
                                            {"Молоко домашнее 3,2% 1 л", "Кефир", "Сок яблочный", "Хлеб белый нарезной",
                                             "Чай зелёный с жасмином", "Вода 0,5", "Лепёшка", "Сыр российский"},
                                            {"Выпечка", "Напитки"});
  // The only product with variations, added after the plain ones. Its variations have their own
  // prices, 900 and 1100, so its tile cannot rely on one price for all.
  products.push_back(store->put(QStringLiteral("products"),
                                parseJson(R"({"name":"Футболка","price":900,"hasVariations":true,"variations":[
                                  {"id":"v1","opt1":"M","price":900,"stock":3},{"id":"v2","opt1":"L","price":1100,"stock":1}]})")
                                    .value()));
  seedCart(products, {0, 2, 7}, Json{{"name", "Дана"}, {"phone", "+77011112233"}});
  // Opens a second cart and goes back to the first, so the picture has more than one cart and the
  // filled one in front.
  Carts::startNew();
  Carts::setIndex(0);

  auto* screen = new SaleScreen;
  show(screen);
  save("sale");
  dark();
  screen->redraw();  // as the theme's notification would
  save("sale_dark");
  light();
  delete window;
  window = nullptr;

  // Set before the screen is built, so that it starts with photos on and needs no redraw.
  Prefs::set(QStringLiteral("photos"), true);
  show(new SaleScreen);
  save("sale_photos");
  delete window;
  window = nullptr;
  // A null value takes the setting back, so the pictures after this one are without photos again.
  Prefs::set(QStringLiteral("photos"), Json());

  Carts::resetForTests();
  screen = new SaleScreen;
  show(screen);
  // Matches none of the seeded names, so the catalogue has nothing to list.
  screen->searchField()->setText(QStringLiteral("zzz"));
  save("sale_nothing_found");
  delete window;
  window = nullptr;
  // The carts are shared and outlive the screen, so they are emptied before the store they refer
  // to is closed.
  Carts::resetForTests();
  runTask(store->close());
}

// Chosen over the template below for tasks without a result, as a plain function wins over a
// template that fits equally well.
QCoro::Task<void> ignore(QCoro::Task<void> task) { co_await task; }

template <typename T>
QCoro::Task<void> ignore(QCoro::Task<T> task) {
  // The result is dropped, so dialogs with different results can all be held open in the same way.
  co_await task;
}

TEST_F(Gallery, renders_the_sale_dialogs) {
  configure(Json{{"role", "owner"}, {"shop", Json{{"currency_symbol", "₽"}}}});
  // One code for each kind, and BIG, which needs a total of 5000 and is there to be refused
  // further down.
  Prefs::set(Promos::_key(), parseJson(R"([{"code":"SPRING10","kind":"percent","value":10,"active":true},
    {"code":"WELCOME","kind":"amount","value":150,"active":true},{"code":"BIG","kind":"amount","value":300,"minTotal":5000,"active":true}])").value());
  auto cart = std::make_shared<Cart>(QStringLiteral("1"));
  CartLine apples;
  apples.productId = QStringLiteral("p1");
  apples.name = QStringLiteral("Яблоки голден");
  apples.price = 129.9;
  // The lines come to 129,9 * 1,25 + 350 * 2 = 862,375, well under the 5000 that BIG asks for.
  apples.qty = 1.25;
  apples.fractional = true;
  cart->lines.push_back(apples);
  CartLine tea;
  tea.productId = QStringLiteral("p2");
  tea.name = QStringLiteral("Чай зелёный");
  tea.price = 350;
  tea.qty = 2;
  cart->lines.push_back(tea);
  // Covers the cases of a variation: in stock, sold out, with no stock given, and with the last
  // one left. Only the third has its own price; the others have to fall back on 990.
  const Json shirt = parseJson(R"({"uuid":"p","name":"Футболка базовая","price":990,"hasVariations":true,"variations":[
    {"id":"1","opt1":"S","opt2":"Белый","stock":4},{"id":"2","opt1":"M","opt2":"Белый","stock":0},
    {"id":"3","opt1":"L","opt2":"Чёрный","price":1090},{"id":"4","opt1":"XL","opt2":"Чёрный","stock":1}]})").value();
  const Json weighed = parseJson(R"({"uuid":"w","name":"Яблоки голден","unit":"кг"})").value();

  Layers* layers = show(new QWidget);
  QWidget* ctx = layers->page();
  // Ends each block below. The dialog must still be open, since the key is sent to the top one,
  // and it must be gone before the next block looks for its own.
  auto escape = [&] {
    pressKey(Dialog::top(ctx), Qt::Key_Escape);
    drainEvents();
  };
  {
    auto task = ignore(sale_dialogs::pickVariation(ctx, shirt, Biz::variations(shirt)));
    save("sale_variation_picker");
    escape();
  }
  {
    auto task = ignore(sale_dialogs::askQty(ctx, weighed));
    // Typed key by key as "0,7", with the comma a user of this keyboard would press as the decimal
    // sign.
    pressKey(Dialog::top(ctx), Qt::Key_0, Qt::NoModifier, QStringLiteral("0"));
    pressKey(Dialog::top(ctx), Qt::Key_Comma, Qt::NoModifier, QStringLiteral(","));
    pressKey(Dialog::top(ctx), Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
    save("sale_quantity");
    escape();
  }
  {
    // The line is found by its key and not by its place. The key of the local copy serves, as the
    // cart's line was copied from it unchanged.
    auto task = ignore(sale_dialogs::editLine(ctx, cart, apples.key()));
    save("sale_line_editor");
    dark();
    save("sale_line_editor_dark");
    light();
    escape();
  }
  {
    // Set before the dialog opens, because the dialog starts from the discount the cart already
    // has.
    cart->setPercent(10);
    auto task = ignore(sale_dialogs::askDiscount(ctx, cart));
    save("sale_discount_percent");
    escape();
  }
  {
    // An amount of zero replaces the 10 percent, so the dialog opens in its other form.
    cart->setDiscount(0);
    auto task = ignore(sale_dialogs::askDiscount(ctx, cart));
    save("sale_discount_amount");
    escape();
  }
  {
    // Put on the cart directly, which goes round the check of the least total. Only the press on
    // apply below meets it.
    cart->promo = Promos::byCode(QStringLiteral("BIG"));
    auto task = ignore(sale_dialogs::askDiscount(ctx, cart));
    save("sale_discount_promo");
    // 862,375 is below 5000, so the dialog refuses and stays open, which the second picture and
    // escape() both depend on.
    if (auto* apply = Dialog::top(ctx)->findChild<Button*>(QStringLiteral("discountApply"))) apply->click();
    save("sale_discount_promo_refused");
    escape();
  }
}

TEST_F(Gallery, renders_the_payment_dialog) {
  FakeTime time;
  // Turned off in advance, because the sale is really confirmed further down.
  Prefs::set(QStringLiteral("autoPrint"), false);
  configure(Json{{"role", "owner"}, {"shop", Json{{"id", 7}, {"currency_symbol", "₸"}}}});
  ASSERT_TRUE(App::I().store());
  Carts::CartPtr cart = twoOfOne(QStringLiteral("Чай зелёный"));

  Layers* layers = show(new QWidget);
  auto cash = pay_dialog::showPayDialog(layers->page(), cart);
  // The cast gives null for any other dialog, so the test stops here and does not call payment
  // methods on a wrong one.
  auto* d = qobject_cast<PayDialog*>(Dialog::top(layers->page()));
  ASSERT_TRUE(d);
  d->quick(3000);
  save("pay_cash");
  // Debt is chosen while the cart has no client, so the first picture shows what the dialog says
  // about that.
  d->_pick(QStringLiteral("debt"));
  save("pay_debt_no_client");
  // Written to the cart that the dialog shares. The key presses that follow enter 500 with the
  // client in place.
  cart->client = Json{{"uuid", "c1"}, {"name", "Дилноза Каримова"}, {"phone", "+992 900 11 22 33"}};
  d->_key(QStringLiteral("5"));
  d->_key(QStringLiteral("0"));
  d->_key(QStringLiteral("0"));
  save("pay_debt");
  d->_pick(QStringLiteral("card"));
  save("pay_card");
  // Card was the last method picked, so cash and its amount are set again before the sale is
  // confirmed.
  d->_pick(QStringLiteral("cash"));
  d->quick(3000);
  d->_confirm();
  save("pay_done");
  dark();
  save("pay_done_dark");
  light();
  delete window;
  window = nullptr;
  // Lets work left behind by the deleted window finish before the carts and the store go away.
  drainEvents();
  Carts::resetForTests();
  if (auto s = App::I().store()) runTask(s->close());
}

}  // namespace
