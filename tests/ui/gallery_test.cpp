// Renders every built screen and dialog to PNG files for review when
// TARVELL_GALLERY_DIR names a folder; skipped otherwise.

#include "core/biz.h"
#include "core/cart.h"
#include "core/prefs.h"
#include "core/session.h"
#include "core/store.h"
#include "tests/support/run_task.h"
#include "tests/support/fake_time.h"
#include "tests/ui/ui_fixture.h"
#include "ui/common.h"
#include "ui/flag.h"
#include "ui/gates.h"
#include "ui/layers.h"
#include "ui/numpad.h"
#include "ui/pos_app.h"
#include "ui/sale_catalogue.h"
#include "ui/sale_screen.h"
#include "ui/shell.h"
#include "ui/theme.h"
#include "ui/win.h"

#include <QDir>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

class Gallery : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    dir_ = qEnvironmentVariable("TARVELL_GALLERY_DIR");
    if (dir_.isEmpty()) GTEST_SKIP() << "TARVELL_GALLERY_DIR is not set";
    QDir().mkpath(dir_);
    configure(Json{{"role", "owner"}, {"staff_name", "Фирдавс Тарвелл"}});
    theme::apply(theme::buildTheme(Pal{}));
  }
  void save(const char* name) {
    drainEvents();
    const QString path = dir_ + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
    ASSERT_TRUE(window->grab().save(path)) << path.toStdString();
  }
  void dark() {
    const Pal pal = Pal::make(true, QStringLiteral("ocean"));
    theme::apply(theme::buildTheme(pal));
    window->findChild<PalScope*>()->setPal(pal);
  }
  void light() {
    theme::apply(theme::buildTheme(Pal{}));
    window->findChild<PalScope*>()->setPal(Pal{});
  }
  void TearDown() override {
    theme::apply(theme::buildTheme(Pal{}));
    UiTest::TearDown();
  }
  QString dir_;
};

QWidget* kitPage() {
  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(24, 24, 24, 24);
  col->addWidget(new PanelTitle(QStringLiteral("Итоги дня")));
  col->addWidget(new TileRow({new Kpi(QStringLiteral("Выручка"), QStringLiteral("12 480,50 с."), QStringLiteral("+12% к вчера"), st::icon::kReports),
                              new Kpi(QStringLiteral("Чеков"), QStringLiteral("84"), QStringLiteral("-3 к вчера"), st::icon::kOrders),
                              new Kpi(QStringLiteral("Средний чек"), QStringLiteral("148,58 с."), std::nullopt, st::icon::kSale)}));
  col->addWidget(new SectionTitle(QStringLiteral("ПЕРИОД"), new Button(QStringLiteral("Сбросить"), Button::Kind::Text, nullptr)));
  std::vector<std::pair<int, QString>> items = {{0, QStringLiteral("День")}, {1, QStringLiteral("Неделя")}, {2, QStringLiteral("Месяц")}};
  col->addWidget(Seg::of<int>(items, 1, nullptr));
  auto* chips = new QHBoxLayout;
  chips->addWidget(new Chip(QStringLiteral("Все"), true, nullptr));
  chips->addWidget(new Chip(QStringLiteral("Напитки"), false, nullptr));
  chips->addWidget(new IconBadge(new Chip(QStringLiteral("Новые"), false, nullptr), true));
  for (const char* code : {"tj", "UZ", "kz", "ru", "TR", "xx"}) chips->addWidget(new Flag(QString::fromLatin1(code), 32));
  chips->addStretch(1);
  col->addLayout(chips);
  auto* row = new QHBoxLayout;
  auto* box = new Box(new KeyHint({{QStringLiteral("F2"), QStringLiteral("Оплата")}, {QStringLiteral("F4"), QStringLiteral("Скидка")},
                                   {QStringLiteral("Ctrl+1..9"), QStringLiteral("Разделы")}}),
                      QMargins(16, 16, 16, 16));
  row->addWidget(box, 1);
  Numpad::Options o;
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
  col->addWidget(new Empty(st::icon::kProducts, QStringLiteral("Товаров пока нет"), QStringLiteral("Добавьте первый товар")), 1);
  return page;
}

TEST_F(Gallery, renders_every_screen) {
  FakeTime time;
  show(new Shell);
  save("shell");
  dark();
  save("shell_dark");
  light();
  delete window;

  Layers* layers = show(new Shell);
  shell::switchUser(layers->page());
  save("confirm_switch_user");
  delete window;

  layers = show(new Shell);
  common::toast(layers->page(), QStringLiteral("Товар сохранён"));
  save("toast");
  common::toast(layers->page(), QStringLiteral("Не удалось — нет связи с сервером"), true);
  save("toast_error");
  delete window;

  Prefs::set(QStringLiteral("settingsPin:0"), pinHash(QStringLiteral("123456")));
  Shell::tab().set(7);
  auto* gated = new Shell;
  show(gated);
  if (auto* pin = gated->findChild<PinScreen*>()) {
    pin->_type(QStringLiteral("1"));
    pin->_type(QStringLiteral("2"));
  }
  save("pin_screen");
  delete window;

  show(new SignInPage);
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
  Store* store = App::I().store().get();
  ASSERT_TRUE(store);
  const QString drinks = records::uuidOf(*store->put(QStringLiteral("categories"), Json{{"name", "Напитки"}}));
  const QString bakery = records::uuidOf(*store->put(QStringLiteral("categories"), Json{{"name", "Выпечка"}}));
  const char* const names[] = {"Молоко домашнее 3,2% 1 л", "Кефир", "Сок яблочный", "Хлеб белый нарезной", "Чай зелёный с жасмином",
                               "Вода 0,5", "Лепёшка", "Сыр российский"};
  std::vector<Rec> products;
  for (int i = 0; i < 8; ++i) {
    Json p{{"name", names[i]}, {"price", 40 + 35 * i}, {"categoryId", i % 2 ? drinks : bakery}};
    if (i % 3 == 0) p["stock"] = i == 3 ? 0 : 12;
    if (i == 7) p["unit"] = "кг";
    products.push_back(store->put(QStringLiteral("products"), p));
  }
  products.push_back(store->put(QStringLiteral("products"),
                                parseJson(R"({"name":"Футболка","price":900,"hasVariations":true,"variations":[
                                  {"id":"v1","opt1":"M","price":900,"stock":3},{"id":"v2","opt1":"L","price":1100,"stock":1}]})")
                                    .value()));
  Carts::resetForTests();
  Cart& cart = Carts::cur();
  for (int i : {0, 2, 7}) {
    CartLine l;
    l.productId = records::uuidOf(*products[size_t(i)]);
    l.name = textOf(member(*products[size_t(i)], "name"));
    l.price = 40 + 35 * i;
    l.qty = i == 7 ? 0.45 : 2;
    l.fractional = i == 7;
    cart.lines.push_back(l);
  }
  cart.setPercent(10);
  cart.client = Json{{"name", "Дана"}, {"phone", "+77011112233"}};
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

  Prefs::set(QStringLiteral("photos"), true);
  show(new SaleScreen);
  save("sale_photos");
  delete window;
  window = nullptr;
  Prefs::set(QStringLiteral("photos"), Json());

  Carts::resetForTests();
  screen = new SaleScreen;
  show(screen);
  screen->searchField()->setText(QStringLiteral("zzz"));
  save("sale_nothing_found");
  delete window;
  window = nullptr;
  Carts::resetForTests();
  runTask(store->close());
}

}  // namespace
