// The tiles of the sale screen's grid: a screenful drawn for the first time
// is drawn on pixmaps made ahead on idle, and a full tile cache keeps the
// tiles on screen, so that the next frame only copies them.

#include "tests/ui/sale/sale_shop_fixture.h"

#include <QScrollBar>
#include <gtest/gtest.h>
#include <memory>

namespace {

class SaleTiles : public SaleGridTest {
 protected:
  void scrollTo(int value) {
    grid->verticalScrollBar()->setValue(value);
    grid->viewport()->repaint();
  }
  // The rows whose tiles are on screen.
  std::vector<int> onScreen() {
    std::vector<int> rows;
    const QRect view = grid->viewport()->rect();
    for (int row = 0; row < grid->products()->rowCount(); ++row)
      if (view.intersects(grid->visualRect(grid->products()->index(row)))) rows.push_back(row);
    return rows;
  }
};

TEST_F(SaleTiles, a_screenful_never_shown_takes_pixmaps_made_on_idle_and_idle_makes_more) {
  products(200);
  open();
  grid->viewport()->repaint();
  idle();
  ASSERT_EQ(tiles->_spares(), ProductTile::kSpareMax);

  const size_t cachedBefore = tiles->_cacheSize();
  scrollTo(grid->verticalScrollBar()->maximum());
  const size_t drawn = tiles->_cacheSize() - cachedBefore;
  ASSERT_GE(drawn, onScreen().size());
  ASSERT_GT(drawn, 4u);
  // Every new tile took a spare: none was made while the frame was drawn.
  EXPECT_EQ(tiles->_spares(), ProductTile::kSpareMax - drawn);
  idle();
  EXPECT_EQ(tiles->_spares(), ProductTile::kSpareMax);
  // Dropped tiles become spares, never more than the bound.
  tiles->forget();
  EXPECT_EQ(tiles->_spares(), ProductTile::kSpareMax);
}

TEST_F(SaleTiles, a_full_cache_keeps_every_tile_on_screen) {
  products(520);
  open();
  QScrollBar* bar = grid->verticalScrollBar();
  const int step = std::max(1, grid->viewport()->height() / 2);
  for (int at = 0; at <= bar->maximum(); at += step) {
    scrollTo(at);
    idle();
    for (int row : onScreen())
      ASSERT_TRUE(tiles->_cached(grid->products()->at(row))) << "row " << row << " at scroll " << at;
    ASSERT_LE(tiles->_cacheSize(), ProductTile::kCacheMax);
  }
  EXPECT_GT(bar->maximum(), 0);
}

}  // namespace
