#pragma once
// A shop with a screen that takes scans (sale, products, orders, clients)
// and the hands of a cashier on it: taps on its parts, keys typed as a
// person types them, and keys given to the window with their times, as a
// keyboard or a scanner gives them.

#include "core/base/prefs.h"
#include "core/base/util.h"
#include "tests/ui/key_script.h"
#include "tests/ui/sale/sale_shop_fixture.h"
#include "ui/kit/dialog.h"
#include "ui/kit/layers.h"
#include "ui/kit/scan_guard.h"
#include "ui/office/clients_screen.h"
#include "ui/office/orders_screen.h"
#include "ui/office/products_screen.h"
#include "ui/sale/cart_panel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>
#include <optional>

// A code that the sale screen's bread and the products screen's apples carry.
inline constexpr const char* kShopCode = "4600000000017";
// The code of the sale screen's cheese, sold by weight.
inline constexpr const char* kWeighedCode = "2000000000022";
// Keys of a scanner and of a person typing, in milliseconds apart.
inline constexpr int kScannerGapMs = 8;
inline constexpr int kPersonGapMs = 150;

enum class Screen { Sale, Products, Orders, Clients };

class ScanShop : public SaleShopTest {
 public:
  explicit ScanShop(bool virtualTime = false) : SaleShopTest(virtualTime) {}

  void TearDown() override {
    while (Dialog* d = top()) d->finish();
    settle();
    SaleShopTest::TearDown();
  }

  Store& store() { return *App::I().store(); }
  static void settle() {
    for (int i = 0; i < 3; ++i) drainEvents();
  }
  Dialog* top() { return layers ? Dialog::top(layers->page()) : nullptr; }
  template <typename W = QWidget>
  W* in(QWidget* root, const char* name) {
    for (W* w : root->findChildren<W*>(QString::fromLatin1(name)))
      if (w->isVisible()) return w;
    return nullptr;
  }
  // A left-button click as the window system delivers it: unlike a click
  // sent by the program, it moves the keyboard to what takes it on a click.
  static void click(QWidget* target, std::optional<QPointF> at = std::nullopt) {
    const QPointF p = at.value_or(QRectF(target->rect()).center());
    QPointer<QWidget> alive(target);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      if (!alive) return;
      QMouseEvent e(type, p, target->mapToGlobal(p), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QSpontaneKeyEvent::setSpontaneous(&e);
      qApp->notify(target, &e);
    }
  }
  // Clicks a shown widget of the screen by its name.
  void tapNamed(const char* name) {
    QWidget* w = in(screen, name);
    ASSERT_NE(w, nullptr) << name;
    click(w);
    settle();
  }
  // Clicks a shown widget of the top dialog by its name.
  void tapInDialog(const char* name) {
    Dialog* d = top();
    ASSERT_NE(d, nullptr) << name;
    QWidget* w = in(d, name);
    ASSERT_NE(w, nullptr) << name;
    click(w);
    settle();
  }
  // Keys sent straight to the focused widget, without times.
  void typeKeys(const QString& text) {
    for (QChar c : text) pressKey(window, keyOf(c), Qt::NoModifier, QString(c));
    settle();
  }
  void enter() {
    pressKey(window, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    settle();
  }
  // The keys of text and then Enter, given to the window as the keyboard
  // gives them: each press and release with its time, gapMs after the key
  // before. Every run starts well after the one before.
  void typeTimed(const QString& text, int gapMs) {
    t_ = typeIntoWindow(window, text, t_ + 10000, gapMs);
    settle();
  }
  // The keys of a script, played as the keyboard gives them (on the test's
  // virtual clock when it has one), then a wait long enough for any held
  // key to go on.
  void playKeys(const KeyScript& keys) {
    t_ = play(window, time_.get(), keys, t_ + 10000);
    if (time_) time_->advance(kit::kScanPause * 4);
    settle();
  }
  // The current cart's lines: name and quantity.
  static QString cart() {
    QStringList lines;
    for (const CartLine& l : Carts::cur().lines) lines << l.name + QLatin1Char(' ') + util::qtyStr(l.qty);
    return lines.join(QStringLiteral(", "));
  }
  static int keyOf(QChar c) { return c.isDigit() ? Qt::Key_0 + c.digitValue() : int(c.toUpper().unicode()); }

  void build(Screen which) {
    which_ = which;
    switch (which) {
      case Screen::Sale: {
        const QString bakery = records::uuidOf(*store().put(QStringLiteral("categories"), Json{{"name", "Выпечка"}}));
        bread_ = records::uuidOf(*store().put(
            QStringLiteral("products"),
            Json{{"name", "Хлеб"}, {"price", 40}, {"barcode", kShopCode}, {"categoryId", bakery}}));
        store().put(QStringLiteral("products"),
                    parseJson(R"({"name":"Футболка","price":900,"hasVariations":true,
                                  "variations":[{"id":"v1","opt1":"M"},{"id":"v2","opt1":"L"}]})")
                        .value());
        store().put(QStringLiteral("products"),
                    Json{{"name", "Сыр"}, {"price", 2000}, {"unit", "кг"}, {"barcode", kWeighedCode}});
        store().put(QStringLiteral("products"), Json{{"name", "Молоко"}, {"price", 60}});
        store().put(QStringLiteral("clients"), Json{{"name", "Дана"}, {"phone", "+992 900 120 001"}});
        CartLine tea;
        tea.productId = QStringLiteral("tea");
        tea.name = QStringLiteral("Чай");
        tea.price = 100;
        tea.qty = 1;
        Carts::cur().lines = {tea};
        auto* sale = new SaleScreen;
        sale->dialogs.sound = nullptr;
        screen = sale;
        break;
      }
      case Screen::Products: {
        const QString fruit = records::uuidOf(*store().put(QStringLiteral("categories"), Json{{"name", "Фрукты"}}));
        apple_ = records::uuidOf(*store().put(QStringLiteral("products"),
                                              Json{{"name", "Яблоко"},
                                                   {"price", 40},
                                                   {"barcode", kShopCode},
                                                   {"stock", 2},
                                                   {"categoryId", fruit}}));
        screen = new ProductsScreen;
        break;
      }
      case Screen::Orders: {
        Prefs::set(QStringLiteral("orderEdit"), true);
        const Rec client = store().put(QStringLiteral("clients"), Json{{"name", "Дана"}, {"phone", "+992900000001"}});
        order_ = records::uuidOf(*store().put(
            QStringLiteral("orders"),
            Json{{"code", 1}, {"status", "new"}, {"paid", false}, {"prepaid", 0}, {"total", 100}, {"source", "offline"},
                 {"clientId", records::uuidOf(*client)}, {"clientName", "Дана"}, {"clientPhone", "+992900000001"},
                 {"items", Json::array({Json{{"productId", "tea"}, {"name", "Чай"}, {"price", 100}, {"qty", 1}}})}}));
        screen = new OrdersScreen;
        break;
      }
      case Screen::Clients: {
        const Rec client = store().put(QStringLiteral("clients"), Json{{"name", "Дана"}, {"phone", "+992900000001"}});
        client_ = records::uuidOf(*client);
        store().put(QStringLiteral("orders"), Json{{"code", 1}, {"status", "done"}, {"paid", false}, {"prepaid", 0},
                                                   {"total", 100}, {"source", "offline"}, {"clientId", client_},
                                                   {"clientName", "Дана"}, {"items", Json::array()}});
        screen = new ClientsScreen;
        break;
      }
    }
    layers = show(screen);
    settle();
    if (which == Screen::Orders) {
      auto* orders = static_cast<OrdersScreen*>(screen);
      orders->setPeriod(QStringLiteral("all"));
      orders->select(order_);
      settle();
    }
    if (which == Screen::Clients) {
      static_cast<ClientsScreen*>(screen)->select(client_);
      settle();
    }
    // The back office's search fields have the keyboard once the user has
    // clicked into them; the till's scan fields have it from the start.
    if (which == Screen::Orders || which == Screen::Clients) click(field());
    settle();
  }
  QLineEdit* field() {
    switch (which_) {
      case Screen::Sale: return static_cast<SaleScreen*>(screen)->searchField();
      case Screen::Products: return screen->findChild<QLineEdit*>(QStringLiteral("productsSearch"));
      case Screen::Orders: return screen->findChild<QLineEdit*>(QStringLiteral("ordersSearch"));
      case Screen::Clients: return screen->findChild<QLineEdit*>(QStringLiteral("clientsSearch"));
    }
    return nullptr;
  }

  // The sale screen's grid tile of a product, by name.
  void tapSaleTile(const char* name) {
    ProductGrid* grid = static_cast<SaleScreen*>(screen)->grid();
    for (int row = 0; row < grid->products()->rowCount(); ++row) {
      const QModelIndex at = grid->products()->index(row);
      if (textOf(member(*grid->products()->at(row), "name")) != QString::fromUtf8(name)) continue;
      click(grid->viewport(), QPointF(grid->visualRect(at).center()));
      settle();
      return;
    }
    FAIL() << name;
  }
  void tapProducts(bool stock) {
    auto* grid = screen->findChild<ProductsGrid*>(QStringLiteral("productsGrid"));
    ASSERT_NE(grid, nullptr);
    click(grid->viewport(), QPointF((stock ? grid->stockRect(0) : grid->cellRect(0)).center()));
    settle();
  }
  void tapCartLine() {
    auto* lines = screen->findChild<CartLines*>(QStringLiteral("cartLines"));
    ASSERT_NE(lines, nullptr);
    ASSERT_FALSE(lines->rows().empty());
    const CartLines::Row& r = lines->rows().front();
    click(lines->viewport(), QPointF(40, r.top + r.height / 2.0));
    settle();
  }

  QWidget* topWindow() const { return window; }

  QWidget* screen = nullptr;
  Layers* layers = nullptr;

 protected:
  QString bread_, apple_, order_, client_;

 private:
  Screen which_ = Screen::Sale;
  quint64 t_ = 1000000;
};
