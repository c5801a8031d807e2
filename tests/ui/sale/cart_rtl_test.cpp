// The cart's rows are painted by hand; in a right-to-left layout the minus
// and plus keys sit at their mirrored places and a tap there still reaches them.

#include "core/sales/cart.h"
#include "tests/ui/ui_fixture.h"
#include "ui/sale/cart_panel.h"

#include <gtest/gtest.h>

namespace {

using Part = CartLines::Part;

// The x range (viewport pixels) where a row answers with the part, at the row's middle.
std::pair<int, int> spanOf(const CartLines& lines, Part part) {
  const CartLines::Row& row = lines.rows().front();
  const int y = row.top + row.height / 2;
  int first = -1, last = -1;
  for (int x = 0; x < lines.viewport()->width(); ++x) {
    if (lines.hit(QPoint(x, y)).first != part) continue;
    if (first < 0) first = x;
    last = x;
  }
  return {first, last};
}

class CartRtl : public UiTest {};

TEST_F(CartRtl, keys_answer_at_their_mirrored_places) {
  CartLine line;
  line.productId = QStringLiteral("p1");
  line.name = QStringLiteral("Green tea");
  line.price = 120;
  line.qty = 2;
  CartLines lines({});
  lines.resize(420, 300);
  lines.setLines({line});
  ASSERT_EQ(lines.rows().size(), 1u);
  const int w = lines.viewport()->width();

  lines.setLayoutDirection(Qt::LeftToRight);
  const auto minusLtr = spanOf(lines, Part::Minus), plusLtr = spanOf(lines, Part::Plus);
  ASSERT_GE(minusLtr.first, 0);
  ASSERT_LT(minusLtr.second, plusLtr.first);  // minus, then plus, towards the sum on the right

  lines.setLayoutDirection(Qt::RightToLeft);
  for (const auto& [part, ltr] : {std::pair{Part::Minus, minusLtr}, std::pair{Part::Plus, plusLtr}}) {
    const auto rtl = spanOf(lines, part);
    EXPECT_EQ(rtl.first, w - 1 - ltr.second) << int(part);
    EXPECT_EQ(rtl.second, w - 1 - ltr.first) << int(part);
  }
  // The title side is now on the right: a tap there opens the row, not a key.
  const CartLines::Row& row = lines.rows().front();
  EXPECT_EQ(lines.hit(QPoint(w - 10, row.top + row.height / 2)).first, Part::Row);
}

}  // namespace
