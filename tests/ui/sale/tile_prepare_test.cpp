// Tiles painted on idle before the frame that shows them: the screenful
// below the one shown is ready when the cashier scrolls to it, and what is
// made ahead is exactly what painting would make, made again when the
// record, its price or stock, or the look changes.

#include "core/base/prefs.h"
#include "tests/ui/sale/sale_shop_fixture.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"

#include <QImage>
#include <QScrollBar>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

class TilePrepare : public SaleGridTest {
 protected:
  void TearDown() override {
    SaleGridTest::TearDown();
    st::setTextScale(1.0);
  }
  void open() {
    SaleGridTest::open();
    grid->viewport()->repaint();
  }
  // The rows whose tiles meet the band of the viewport's height starting at top.
  std::vector<int> rowsIn(int top) {
    std::vector<int> rows;
    const QRect band(0, top, grid->viewport()->width(), grid->viewport()->height());
    for (int row = 0; row < grid->products()->rowCount(); ++row)
      if (band.intersects(grid->visualRect(grid->products()->index(row)))) rows.push_back(row);
    return rows;
  }
  // The rows of the next screenful that no part of the screen shows yet.
  std::vector<int> rowsBelow() {
    std::vector<int> rows;
    const int height = grid->viewport()->height();
    for (int row : rowsIn(height))
      if (grid->visualRect(grid->products()->index(row)).top() >= height) rows.push_back(row);
    return rows;
  }
  int rowOf(const QString& id) {
    for (int row = 0; row < grid->products()->rowCount(); ++row)
      if (textOf(member(*grid->products()->at(row), "id")) == id) return row;
    return -1;
  }
  // The tile's pixels, apart from the pixmap that may be painted over later.
  QImage imageOf(const Rec& rec) {
    const QPixmap* pixmap = tiles->_pixmap(rec);
    return pixmap ? pixmap->toImage().copy() : QImage();
  }

};

TEST_F(TilePrepare, the_screenful_below_is_painted_on_idle_and_the_frame_that_shows_it_only_copies) {
  products(200);
  open();
  // The first frame had no pixmaps made ahead: its tiles still show the
  // view through their rounded corners.
  const QImage first = imageOf(grid->products()->at(0));
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(qAlpha(first.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(first.pixel(first.width() - 1, first.height() - 1)), 0);
  EXPECT_EQ(qAlpha(first.pixel(first.width() / 2, first.height() / 2)), 255);
  const int height = grid->viewport()->height();
  const std::vector<int> below = rowsBelow();
  ASSERT_GT(below.size(), 4u);
  for (int row : below) EXPECT_EQ(tiles->_pixmap(grid->products()->at(row)), nullptr) << "row " << row;

  idle();
  std::vector<qint64> keys;
  for (int row : below) {
    const QPixmap* pixmap = tiles->_pixmap(grid->products()->at(row));
    ASSERT_NE(pixmap, nullptr) << "row " << row << " not made on idle";
    keys.push_back(pixmap->cacheKey());
  }
  const size_t cached = tiles->_cacheSize();
  grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->value() + height);
  grid->viewport()->repaint();
  // Nothing was drawn for the frame: the same pixmaps were copied.
  EXPECT_EQ(tiles->_cacheSize(), cached);
  for (size_t i = 0; i < below.size(); ++i)
    EXPECT_EQ(tiles->_pixmap(grid->products()->at(below[i]))->cacheKey(), keys[i]) << "row " << below[i];
  EXPECT_LE(tiles->_cacheSize(), ProductTile::kCacheMax);
}

// A full cache of tiles drawn in the old look: each shown tile is drawn
// again in the new one while older tiles are dropped around it.
TEST_F(TilePrepare, a_new_look_with_a_full_cache_redraws_every_shown_tile) {
  products(520);
  open();
  QScrollBar* bar = grid->verticalScrollBar();
  for (int at = 0; at <= bar->maximum() && tiles->_cacheSize() + 8 < ProductTile::kCacheMax;
       at += grid->viewport()->height()) {
    bar->setValue(at);
    grid->viewport()->repaint();
    idle();
  }
  ASSERT_GE(tiles->_cacheSize() + 8, ProductTile::kCacheMax);
  std::vector<QImage> light;
  const std::vector<int> shown = rowsIn(0);
  for (int row : shown) light.push_back(imageOf(grid->products()->at(row)));

  auto* scope = top()->findChild<PalScope*>();
  ASSERT_NE(scope, nullptr);
  scope->setPal(Pal::make(true, scope->pal().accent->id));
  grid->viewport()->repaint();
  for (size_t i = 0; i < shown.size(); ++i) {
    const QImage dark = imageOf(grid->products()->at(shown[i]));
    ASSERT_FALSE(dark.isNull()) << "row " << shown[i];
    EXPECT_FALSE(dark == light[i]) << "row " << shown[i] << " kept its old look";
  }
  EXPECT_LE(tiles->_cacheSize(), ProductTile::kCacheMax);
}

struct Gone {
  const char* name;
  std::function<void(TilePrepare&)> apply;
};

class TilesGone : public TilePrepare, public ::testing::WithParamInterface<Gone> {};

// The work waiting for idle stops when what it paints for goes away.
TEST_P(TilesGone, idle_work_stops_when_the_screen_or_the_store_goes) {
  products(200);
  open();
  const std::vector<int> below = rowsBelow();
  ASSERT_FALSE(below.empty());
  const Rec next = grid->products()->at(below.front());
  GetParam().apply(*this);
  idle();
  if (tiles) {
    EXPECT_EQ(tiles->_pixmap(next), nullptr) << "painted for a closed store";
  }
}

INSTANTIATE_TEST_SUITE_P(Tiles, TilesGone,
                         ::testing::Values(Gone{"screen_deleted",
                                                [](TilePrepare& t) {
                                                  delete t.screen;
                                                  t.screen = nullptr;
                                                  t.grid = nullptr;
                                                  t.tiles = nullptr;
                                                }},
                                           Gone{"store_closed",
                                                [](TilePrepare&) { runTask(App::I().store()->close()); }}),
                         [](const auto& info) { return info.param.name; });

struct Change {
  const char* name;
  bool differs;  // the tile must look otherwise afterwards
  std::function<void(TilePrepare&)> apply;
};

void putProduct(const QString& id, const std::function<void(Json&)>& edit) {
  Store& store = *App::I().store();
  for (const Rec& rec : store.raw(QStringLiteral("products")))
    if (textOf(member(*rec, "id")) == id) {
      Json next = *rec;
      edit(next);
      store.put(QStringLiteral("products"), next);
      return;
    }
  FAIL() << "no product " << id.toStdString();
}

const QString kTarget = QStringLiteral("p1040");

class TileChanges : public TilePrepare, public ::testing::WithParamInterface<Change> {};

TEST_P(TileChanges, a_tile_made_ahead_is_the_tile_painting_makes_and_follows_the_change) {
  products(120);
  open();
  idle();
  ASSERT_GT(rowOf(kTarget), rowsIn(0).back()) << "the target must start below the screen";
  const QImage before = imageOf(grid->products()->at(rowOf(kTarget)));
  ASSERT_FALSE(before.isNull()) << "not made on idle";

  GetParam().apply(*this);
  screen->redraw();
  grid->viewport()->repaint();
  idle();
  const int row = rowOf(kTarget);
  ASSERT_GE(row, 0);
  ASSERT_GT(row, rowsIn(0).back()) << "the target must still be off screen";
  const Rec rec = grid->products()->at(row);
  const QImage ahead = imageOf(rec);
  ASSERT_FALSE(ahead.isNull()) << "not made again on idle";
  EXPECT_EQ(ahead != before, GetParam().differs);

  // The same tile painted by the frame that shows it, nothing kept from before.
  tiles->forget();
  grid->scrollTo(grid->products()->index(row));
  grid->viewport()->repaint();
  const QImage painted = imageOf(rec);
  ASSERT_FALSE(painted.isNull());
  EXPECT_EQ(painted.size(), ahead.size());
  EXPECT_TRUE(painted == ahead) << "the tile made ahead differs from the painted one";
}

INSTANTIATE_TEST_SUITE_P(
    Tiles, TileChanges,
    ::testing::Values(
        Change{"nothing", false, [](TilePrepare&) {}},
        Change{"price", true, [](TilePrepare&) { putProduct(kTarget, [](Json& p) { p["price"] = 777; }); }},
        Change{"stock_runs_out_while_selling_beyond_stock", true,
               [](TilePrepare&) {
                 Prefs::set(QStringLiteral("sellOos"), Json(true));
                 putProduct(kTarget, [](Json& p) { p["stock"] = 0; });
               }},
        Change{"stock_figure", true, [](TilePrepare&) { putProduct(kTarget, [](Json& p) { p["stock"] = 48; }); }},
        Change{"name", true,
               [](TilePrepare&) { putProduct(kTarget, [](Json& p) { p["name"] = "Товар 1040 большой"; }); }},
        Change{"dark_look", true,
               [](TilePrepare& t) {
                 auto* scope = t.top()->findChild<PalScope*>();
                 ASSERT_NE(scope, nullptr);
                 scope->setPal(Pal::make(true, scope->pal().accent->id));
               }},
        Change{"larger_text", true,
               [](TilePrepare&) {
                 // As the shell applies a new text size.
                 App::I().setFontScale(1.25);
                 st::setTextScale(1.25);
               }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
