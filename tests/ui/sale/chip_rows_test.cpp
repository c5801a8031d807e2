// Rows of chips show what is selected: a new receipt or a chosen category
// far along the row is scrolled into view, the wheel moves the row, and no
// scrollbar sits on the chips.

#include "tests/ui/sale/sale_shop_fixture.h"
#include "ui/kit/chip_row.h"
#include "ui/kit/parts.h"
#include "ui/sale/cart_panel.h"

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

class ChipRows : public SaleShopTest {
 protected:
  void open() {
    screen = new SaleScreen;
    show(screen);
    drainEvents();
  }
  // The part of w that the row's viewport shows, as a share of its width.
  static double shownShare(ChipRow* row, QWidget* w) {
    const QRect at(w->mapTo(row->viewport(), QPoint(0, 0)), w->size());
    const QRect seen = at.intersected(row->viewport()->rect());
    return seen.isEmpty() ? 0.0 : double(seen.width()) / at.width();
  }
  // The selected chip of a row.
  static Chip* selectedOf(ChipRow* row) { return qobject_cast<Chip*>(row->selected()); }

  SaleScreen* screen = nullptr;
};

TEST_F(ChipRows, a_new_receipt_far_along_the_row_is_shown_at_once) {
  open();
  auto* row = screen->cartPanel()->findChild<ChipRow*>(QStringLiteral("heldRow"));
  ASSERT_NE(row, nullptr);
  for (int i = 0; i < 9; ++i) {
    screen->_newCart();
    drainEvents();
    Chip* chip = selectedOf(row);
    ASSERT_NE(chip, nullptr) << i;
    EXPECT_EQ(chip->accessibleName(), QStringLiteral("Чек ") + QString::number(i + 2));
    EXPECT_DOUBLE_EQ(shownShare(row, chip), 1.0) << "receipt " << i + 2;
  }
  ASSERT_GT(row->horizontalScrollBar()->maximum(), 0) << "the row must be longer than its room";
  EXPECT_FALSE(row->horizontalScrollBar()->isVisible());

  // The wheel moves the row back to the first receipts.
  const int before = row->horizontalScrollBar()->value();
  QWheelEvent wheel(QPointF(10, 10), row->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(row->viewport(), &wheel);
  EXPECT_LT(row->horizontalScrollBar()->value(), before);
}

TEST_F(ChipRows, a_category_chosen_far_along_the_row_stays_in_view) {
  for (int i = 0; i < 30; ++i)
    App::I().store()->put(QStringLiteral("categories"), Json{{"name", "Категория " + std::to_string(i)}});
  const Rec last = App::I().store()->put(QStringLiteral("categories"), Json{{"name", "Последняя"}});
  App::I().store()->put(QStringLiteral("products"), Json{{"name", "Хлеб"}, {"price", 40}, {"categoryId", textOf((*last)["uuid"])}});
  open();
  auto* row = screen->findChild<ChipRow*>(QStringLiteral("categoryRow"));
  ASSERT_NE(row, nullptr);
  screen->_setCategory(textOf((*last)["uuid"]));
  drainEvents();
  Chip* chip = selectedOf(row);
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->accessibleName(), QStringLiteral("Последняя"));
  EXPECT_DOUBLE_EQ(shownShare(row, chip), 1.0);
  EXPECT_FALSE(row->horizontalScrollBar()->isVisible());
}

}  // namespace
