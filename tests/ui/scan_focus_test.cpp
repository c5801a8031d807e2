// Every screen with a field that takes scans or searches: whatever dialog the
// screen opens, once it has gone (by its button or by Esc) a code typed on
// the keyboard and ended with Enter reaches that field, as a scanner's would.

#include "core/base/prefs.h"
#include "tests/ui/sale/sale_shop_fixture.h"
#include "ui/kit/buttons.h"
#include "ui/kit/dialog.h"
#include "ui/kit/layers.h"
#include "ui/office/clients_screen.h"
#include "ui/office/orders_screen.h"
#include "ui/office/products_screen.h"
#include "ui/sale/cart_panel.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <gtest/gtest.h>

namespace {

constexpr const char* kCode = "4600000000017";

enum class Screen { Sale, Products, Orders, Clients };

class ScanFocus;

struct FocusCase {
  const char* name;
  Screen screen;
  void (*open)(ScanFocus&);
  // The buttons that close the dialog, one after the other; none: Esc.
  std::vector<const char*> close;
};

void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.name; }

class ScanFocus : public SaleShopTest, public ::testing::WithParamInterface<FocusCase> {
 public:
  void TearDown() override {
    while (Dialog* d = layers ? Dialog::top(layers->page()) : nullptr) d->finish();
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
  // Taps a shown widget of the screen by its name.
  void tapNamed(const char* name) {
    QWidget* w = in(screen, name);
    ASSERT_NE(w, nullptr) << name;
    tap(w);
    settle();
  }
  void typeKeys(const QString& text) {
    for (QChar c : text) {
      const int key = c.isDigit() ? Qt::Key_0 + c.digitValue() : c.toUpper().unicode();
      pressKey(window, key, Qt::NoModifier, QString(c));
    }
    settle();
  }
  void enter() {
    pressKey(window, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    settle();
  }

  void build(Screen which) {
    switch (which) {
      case Screen::Sale: {
        bread_ = records::uuidOf(*store().put(QStringLiteral("products"), Json{{"name", "Хлеб"}, {"price", 40}, {"barcode", kCode}}));
        store().put(QStringLiteral("products"),
                    parseJson(R"({"name":"Футболка","price":900,"hasVariations":true,
                                  "variations":[{"id":"v1","opt1":"M"},{"id":"v2","opt1":"L"}]})")
                        .value());
        store().put(QStringLiteral("products"), Json{{"name", "Сыр"}, {"price", 2000}, {"unit", "кг"}});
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
      case Screen::Products:
        store().put(QStringLiteral("products"), Json{{"name", "Яблоко"}, {"price", 40}, {"barcode", kCode}, {"stock", 2}});
        screen = new ProductsScreen;
        break;
      case Screen::Orders: {
        Prefs::set(QStringLiteral("orderEdit"), true);
        const Rec client = store().put(QStringLiteral("clients"), Json{{"name", "Дана"}, {"phone", "+992900000001"}});
        order_ = records::uuidOf(*store().put(
            QStringLiteral("orders"),
            Json{{"code", 1}, {"status", "new"}, {"paid", false}, {"prepaid", 0}, {"total", 100}, {"source", "offline"},
                 {"clientId", records::uuidOf(*client)}, {"clientName", "Дана"}, {"clientPhone", "+992900000001"},
                 {"items", Json::array({Json{{"productId", "tea"}, {"name", "Чай"}, {"price", 100}, {"qty", 1}}})}}));
        auto* orders = new OrdersScreen;
        screen = orders;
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
    if (which == Screen::Orders || which == Screen::Clients) tap(field());
    settle();
  }
  QLineEdit* field() {
    switch (GetParam().screen) {
      case Screen::Sale: return static_cast<SaleScreen*>(screen)->searchField();
      case Screen::Products: return screen->findChild<QLineEdit*>(QStringLiteral("productsSearch"));
      case Screen::Orders: return screen->findChild<QLineEdit*>(QStringLiteral("ordersSearch"));
      case Screen::Clients: return screen->findChild<QLineEdit*>(QStringLiteral("clientsSearch"));
    }
    return nullptr;
  }
  // Whether the code reached the field: the sale screen adds the scanned
  // product, the products screen opens its stock dialog, the back office
  // searches for it.
  bool arrived() {
    switch (GetParam().screen) {
      case Screen::Sale:
        for (const CartLine& l : Carts::cur().lines)
          if (l.productId == bread_) return true;
        return false;
      case Screen::Products: return top() && top()->objectName() == QStringLiteral("stockDialog");
      case Screen::Orders:
      case Screen::Clients: return field()->text() == QLatin1String(kCode);
    }
    return false;
  }

  // The sale screen's grid tile of a product, by name.
  void tapSaleTile(const char* name) {
    ProductGrid* grid = static_cast<SaleScreen*>(screen)->grid();
    for (int row = 0; row < grid->products()->rowCount(); ++row) {
      const QModelIndex at = grid->products()->index(row);
      if (textOf(member(*grid->products()->at(row), "name")) != QString::fromUtf8(name)) continue;
      tap(grid->viewport(), QPointF(grid->visualRect(at).center()));
      settle();
      return;
    }
    FAIL() << name;
  }
  void tapProducts(bool stock) {
    auto* grid = screen->findChild<ProductsGrid*>(QStringLiteral("productsGrid"));
    ASSERT_NE(grid, nullptr);
    tap(grid->viewport(), QPointF((stock ? grid->stockRect(0) : grid->cellRect(0)).center()));
    settle();
  }
  void tapCartLine() {
    auto* lines = screen->findChild<CartLines*>(QStringLiteral("cartLines"));
    ASSERT_NE(lines, nullptr);
    ASSERT_FALSE(lines->rows().empty());
    const CartLines::Row& r = lines->rows().front();
    tap(lines->viewport(), QPointF(40, r.top + r.height / 2.0));
    settle();
  }

  QWidget* topWindow() const { return window; }

  QWidget* screen = nullptr;
  Layers* layers = nullptr;

 private:
  QString bread_, order_, client_;
};

TEST_P(ScanFocus, a_code_typed_after_the_dialog_reaches_the_field) {
  const FocusCase& c = GetParam();
  build(c.screen);
  ASSERT_EQ(QApplication::focusWidget(), field());

  c.open(*this);
  Dialog* d = top();
  ASSERT_NE(d, nullptr) << "no dialog opened";
  if (c.close.empty()) {
    pressKey(window, Qt::Key_Escape);
    settle();
  } else {
    for (const char* name : c.close) {
      Dialog* now = top();
      ASSERT_NE(now, nullptr) << name;
      QWidget* b = in(now, name);
      ASSERT_NE(b, nullptr) << name;
      tap(b);
      settle();
    }
  }
  ASSERT_EQ(top(), nullptr) << "the dialog stayed";
  ASSERT_FALSE(arrived());

  typeKeys(QString::fromLatin1(kCode));
  enter();
  EXPECT_TRUE(arrived()) << "the keyboard is at "
                         << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                         : "nothing");
}

void saleVariation(ScanFocus& t) { t.tapSaleTile("Футболка"); }
void saleQty(ScanFocus& t) { t.tapSaleTile("Сыр"); }
void saleLine(ScanFocus& t) { t.tapCartLine(); }
void saleClient(ScanFocus& t) { t.tapNamed("buyerBox"); }
void saleClientKey(ScanFocus& t) {
  pressKey(t.topWindow(), Qt::Key_F3);
  ScanFocus::settle();
}
void saleDiscount(ScanFocus& t) { t.tapNamed("discountRow"); }
void salePay(ScanFocus& t) { t.tapNamed("payButton"); }
void saleClear(ScanFocus& t) { t.tapNamed("clearCart"); }
void productsStock(ScanFocus& t) { t.tapProducts(true); }
void productsTile(ScanFocus& t) { t.tapProducts(false); }
void productsNew(ScanFocus& t) { t.tapNamed("productsNew"); }
void productsUnknown(ScanFocus& t) {
  t.typeKeys(QStringLiteral("999"));
  t.enter();
}
void ordersPreview(ScanFocus& t) { t.tapNamed("actPreview"); }
void ordersSms(ScanFocus& t) { t.tapNamed("actSms"); }
void ordersEdit(ScanFocus& t) { t.tapNamed("actEdit"); }
void ordersPay(ScanFocus& t) { t.tapNamed("actPay"); }
void ordersDone(ScanFocus& t) { t.tapNamed("actDone"); }
void ordersReturn(ScanFocus& t) { t.tapNamed("actReturn"); }
void ordersCancel(ScanFocus& t) { t.tapNamed("actCancel"); }
void clientsNew(ScanFocus& t) { t.tapNamed("clientsNew"); }
void clientsCollect(ScanFocus& t) { t.tapNamed("clientCollect"); }

using S = Screen;
INSTANTIATE_TEST_SUITE_P(
    Screens, ScanFocus,
    ::testing::Values(FocusCase{"sale_variation_cancel", S::Sale, saleVariation, {"variationCancel"}},
                      FocusCase{"sale_variation_esc", S::Sale, saleVariation, {}},
                      FocusCase{"sale_quantity_cancel", S::Sale, saleQty, {"qtyCancel"}},
                      FocusCase{"sale_quantity_esc", S::Sale, saleQty, {}},
                      FocusCase{"sale_line_cancel", S::Sale, saleLine, {"lineCancel"}},
                      FocusCase{"sale_line_esc", S::Sale, saleLine, {}},
                      FocusCase{"sale_buyer_close", S::Sale, saleClient, {"clientClose"}},
                      FocusCase{"sale_buyer_f3_esc", S::Sale, saleClientKey, {}},
                      FocusCase{"sale_discount_none", S::Sale, saleDiscount, {"discountNone"}},
                      FocusCase{"sale_discount_esc", S::Sale, saleDiscount, {}},
                      FocusCase{"sale_pay_close", S::Sale, salePay, {"payClose"}},
                      FocusCase{"sale_pay_esc", S::Sale, salePay, {}},
                      FocusCase{"sale_clear_cancel", S::Sale, saleClear, {"confirmCancel"}},
                      FocusCase{"sale_clear_esc", S::Sale, saleClear, {}},
                      FocusCase{"products_stock_cancel", S::Products, productsStock, {"stockCancel"}},
                      FocusCase{"products_stock_esc", S::Products, productsStock, {}},
                      FocusCase{"products_tile_cancel", S::Products, productsTile, {"formCancel"}},
                      FocusCase{"products_tile_esc", S::Products, productsTile, {}},
                      FocusCase{"products_new_cancel", S::Products, productsNew, {"formCancel"}},
                      FocusCase{"products_new_esc", S::Products, productsNew, {}},
                      FocusCase{"products_unknown_code_cancel", S::Products, productsUnknown, {"confirmCancel"}},
                      FocusCase{"products_unknown_code_esc", S::Products, productsUnknown, {}},
                      FocusCase{"orders_receipt_close", S::Orders, ordersPreview, {"closeButton"}},
                      FocusCase{"orders_receipt_esc", S::Orders, ordersPreview, {}},
                      FocusCase{"orders_sms_cancel", S::Orders, ordersSms, {"confirmCancel"}},
                      FocusCase{"orders_sms_esc", S::Orders, ordersSms, {}},
                      FocusCase{"orders_edit_cancel", S::Orders, ordersEdit, {"orderEditCancel"}},
                      FocusCase{"orders_edit_esc", S::Orders, ordersEdit, {}},
                      FocusCase{"orders_payment_cancel", S::Orders, ordersPay, {"paymentCancel"}},
                      FocusCase{"orders_payment_esc", S::Orders, ordersPay, {}},
                      FocusCase{"orders_done_cancel", S::Orders, ordersDone, {"confirmCancel"}},
                      FocusCase{"orders_done_esc", S::Orders, ordersDone, {}},
                      FocusCase{"orders_return_cancel", S::Orders, ordersReturn, {"confirmCancel"}},
                      FocusCase{"orders_return_esc", S::Orders, ordersReturn, {}},
                      FocusCase{"orders_cancel_cancel", S::Orders, ordersCancel, {"confirmCancel"}},
                      FocusCase{"orders_cancel_esc", S::Orders, ordersCancel, {}},
                      FocusCase{"clients_new_back_close", S::Clients, clientsNew, {"clientBack", "clientClose"}},
                      FocusCase{"clients_new_esc", S::Clients, clientsNew, {}},
                      FocusCase{"clients_debt_cancel", S::Clients, clientsCollect, {"paymentCancel"}},
                      FocusCase{"clients_debt_esc", S::Clients, clientsCollect, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
