// The cart panel's bottom rows (items, bonuses, discount, total, pay button,
// key hint) each keep their room, the lines giving way first: in a window
// lower than the till allows as in the smallest one it allows, where the
// empty notice has its room too.

#include "core/base/prefs.h"
#include "core/sales/cart.h"
#include "tests/ui/sale/sale_shop_fixture.h"
#include "ui/frame/shell.h"
#include "ui/frame/win.h"
#include "ui/kit/label.h"
#include "ui/kit/parts.h"
#include "ui/sale/cart_panel.h"

#include <gtest/gtest.h>

namespace {

enum class Receipt { Empty, Discounted, WithBonuses };

struct RoomCase {
  const char* name;
  int width, height;
  Receipt receipt;
};

// GoogleTest finds this by its name and argument and prints the case's name in place of its raw
// bytes.
void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }

class CartPanelRoom : public SaleShopTest, public ::testing::WithParamInterface<RoomCase> {
 protected:
  void TearDown() override {
    // The engine is set on the Cart class, not on one cart, so one left behind would give bonuses
    // in later tests.
    Cart::setBonusEngine({});
    SaleShopTest::TearDown();
  }
  QWidget* shown(QWidget* root, const char* name) {
    for (QWidget* w : root->findChildren<QWidget*>(QString::fromLatin1(name)))
      if (w->isVisible()) return w;
    return nullptr;
  }
};

TEST_P(CartPanelRoom, each_bottom_row_keeps_its_room) {
  const RoomCase& c = GetParam();
  if (c.receipt != Receipt::Empty) {
    for (const char* name : {"Молоко домашнее 3,2% 1 л", "Сок яблочный"}) {
      CartLine l;
      l.productId = QString::fromUtf8(name);
      l.name = QString::fromUtf8(name);
      l.price = 100;
      l.qty = 2;
      Carts::cur().lines.push_back(l);
    }
    Carts::cur().setPercent(10);
  }
  if (c.receipt == Receipt::WithBonuses) {
    Cart::setBonusEngine([](const Cart&) {
      BonusResult r;
      r.discount = 10;
      // Two applied bonuses, the second with no amount, give two bonus rows.
      r.applied.push_back(AppliedBonus{10, QString(), true, QStringLiteral("Утро")});
      r.applied.push_back(AppliedBonus{0, QStringLiteral("Чай × 1"), true, QStringLiteral("Подарок")});
      return r;
    });
  }
  // The receipt and the engine are in place before the shell is built, so it shows them from the
  // start.
  show(new Shell);
  window->resize(c.width, c.height);
  drainEvents();
  drainEvents();
  auto* panel = window->findChild<CartPanel*>();
  ASSERT_NE(panel, nullptr);

  // Top to bottom, each with the height it needs.
  std::vector<std::pair<QWidget*, int>> rows;
  auto add = [&](QWidget* w, int need) {
    // A failed assertion in a lambda leaves only the lambda, so a missing row is also caught by
    // the count below.
    ASSERT_NE(w, nullptr);
    rows.emplace_back(w, need);
  };
  add(shown(panel, "buyerBox"), shown(panel, "buyerBox")->sizeHint().height());
  QWidget* lines = shown(panel, c.receipt == Receipt::Empty ? "cartEmpty" : "cartLines");
  // Zero lets the list be squeezed, and the notice too in a window narrower than Win::kMinWidth.
  add(lines, c.receipt == Receipt::Empty && c.width >= Win::kMinWidth ? lines->minimumSizeHint().height() : 0);
  for (const char* name : {"itemsCount", "bonusText", "discountRow", "total", "payButton", "hotkeysHint"}) {
    for (QWidget* w : panel->findChildren<QWidget*>(QString::fromLatin1(name))) {
      if (!w->isVisible()) continue;
      add(w, name == std::string("payButton") ? CartPanel::kPayHeight : w->sizeHint().height());
    }
  }
  // Seven are the buyer box, the lines or the notice, and one each of the five named rows other
  // than bonusText; the two bonuses make it nine.
  ASSERT_EQ(rows.size(), c.receipt == Receipt::WithBonuses ? 9u : 7u);
  int bottom = 0;
  for (const auto& [w, need] : rows) {
    const QRect r(w->mapTo(panel, QPoint(0, 0)), w->size());
    EXPECT_GE(r.height(), need) << w->objectName().toStdString();
    EXPECT_GE(r.top(), bottom) << w->objectName().toStdString() << " overlaps the row above";
    // Top plus height is the first free pixel below the row; QRect::bottom() is one less and would
    // let two rows share a pixel.
    bottom = r.top() + r.height();
  }
  // The checks between neighbours alone would pass for rows pushed below the panel's edge.
  EXPECT_LE(bottom, panel->height());
}

INSTANTIATE_TEST_SUITE_P(
    Windows, CartPanelRoom,
    ::testing::Values(RoomCase{"small_window_discounted", 800, 560, Receipt::Discounted},
                      RoomCase{"small_window_empty", 800, 560, Receipt::Empty},
                      RoomCase{"smallest_window_discounted", Win::kMinWidth, Win::kMinHeight, Receipt::Discounted},
                      RoomCase{"smallest_window_with_bonuses", Win::kMinWidth, Win::kMinHeight, Receipt::WithBonuses},
                      RoomCase{"smallest_window_empty", Win::kMinWidth, Win::kMinHeight, Receipt::Empty}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
