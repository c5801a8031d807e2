#pragma once
// The catalogue half of the sale screen: the search field that also takes
// barcode scans, the product list as a model, the grid view that places
// tiles by arithmetic (fifty thousand products scroll like fifty) and the
// delegate that paints one tile.

#include "core/base/json.h"
#include "core/sales/search.h"
#include "core/store/records.h"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QFont>
#include <QHash>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <unordered_map>
#include <utility>
#include <vector>

class IconButton;
class ProductGrid;
class ProductTile;
class QPainter;

QCoro::Task<void> fillSpares(QPointer<ProductTile> tile);
QCoro::Task<void> prepareTiles(QPointer<ProductGrid> grid);

namespace sale_catalogue {

// The price a tile shows: the product's own, or for variations "от {price}"
// with the lowest when their prices differ.
QString priceText(const Json& product);

struct StockBadge {
  QString text;
  bool out = false;
};
// The tile's stock badge; none when stock is not kept, or when it is in
// stock and the shop hides stock figures.
std::optional<StockBadge> stockBadge(const Json& product);

// Text broken at words into at most maxLines lines, the last one cut with an
// ellipsis when the text goes on; returns the height used.
double drawLines(QPainter& p, const QRectF& r, const QString& text, const QFont& font, int maxLines);

// Drawn at reduced opacity: out of stock while selling beyond stock is off.
bool dimmed(const Json& product);

}  // namespace sale_catalogue

// The search field: a search glyph in front and a clear button at the end
// while it holds text.
class SearchField : public QLineEdit {
  Q_OBJECT

 public:
  explicit SearchField(std::function<void()> onClear, QWidget* parent = nullptr);
  IconButton* clearButton() const { return clear_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  // A dialog takes the keyboard and gives it back: the text selected before
  // it is selected again, so that a scan still replaces it.
  void focusOutEvent(QFocusEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  void follow();
  IconButton* clear_;
  std::optional<std::pair<int, int>> kept_;  // the selection while the keyboard is away: start, length
};

// The products a grid shows: a list as it stands, or the matches of a
// search over it, put in order only as far as they are read. Shared, not
// copied: the browsing list of a large shop is handed over as is.
struct ShownProducts {
  std::shared_ptr<const std::vector<Rec>> items = std::make_shared<const std::vector<Rec>>();
  std::shared_ptr<const Search::Ranked> order;  // none: items in their own order
  size_t size() const { return order ? order->size() : items->size(); }
  bool empty() const { return size() == 0; }
  const Rec& at(size_t row) const { return (*items)[order ? order->at(row) : row]; }
  std::vector<Rec> all() const;
};

class ProductModel : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;
  using List = ShownProducts;
  void setProducts(List products);
  const List& products() const { return products_; }
  const Rec& at(int row) const { return products_.at(size_t(row)); }
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  List products_;
};

// What every tile of one redraw shares: read once, not per tile.
struct TileLook {
  bool photos = false;
  bool sellOos = false;
  bool showStock = true;
  double fontScale = 1;
  QString currency;
  QString lang;  // a tile's words ("Нет на складе", "от {price}") are painted into it
  void refresh();
  bool operator==(const TileLook&) const = default;
};

class ProductTile : public QStyledItemDelegate {
  Q_OBJECT

 public:
  ProductTile(const ProductModel* model, const TileLook* look, QObject* parent = nullptr);
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Drops the painted tiles (another look, a photo that arrived).
  void forget();
  // Paints the tile of rec for view ahead of the frame that shows it: the
  // very pixmap paint() would make, so that frame only copies it.
  void prepare(const Rec& rec, QSize size, const QWidget* view) const;
  // Whether rec's tile at this size and view's look is painted already.
  bool ready(const Rec& rec, QSize size, const QWidget* view) const;
  // The stock badge of a tile of this size, with or without photos: its
  // font, and the widest text it shows whole.
  static QFont badgeFont(bool photo);
  static double badgeRoom(QSizeF tile, bool photo);
  const QPixmap* _pixmap(const Rec& rec) const {
    auto it = cache_.find(rec.get());
    return it != cache_.end() && it->second.rec == rec ? &it->second.pixmap : nullptr;
  }

 private:
  struct Tile {
    Rec rec;  // held: its address cannot come back as another record
    QSize size;
    bool dark;
    QString accent;
    qreal dpr;
    Qt::LayoutDirection dir;
    QPixmap pixmap;
    bool dim = false;   // out of stock: the record and the look decide, so it is read once
    quint64 used = 0;   // the last paint, for dropping the longest unseen first
  };
  mutable std::unordered_map<const Json*, Tile> cache_;
  mutable quint64 paints_ = 0;
  // The cached tile of rec as it must look now, painted first when missing or stale.
  Tile& tileFor(const Rec& rec, QSize size, const QWidget* view) const;
  // The empty rounded tile every new tile starts from: copied, not drawn, per tile.
  const QPixmap& background(QSize size, qreal dpr, const QColor& fill) const;
  mutable QPixmap back_;
  mutable QRgb backFill_ = 0;
  // Prices and stock texts repeat across products: their fitted font and
  // width are measured once per look, not shaped again for every tile.
  mutable QHash<QString, QFont> priceFonts_;
  mutable QHash<QString, double> badgeWidths_;
  mutable QHash<QString, QPixmap> badges_;
  struct BadgeSpot {
    QSizeF tile;
    bool dark = false;
    qreal dpr = 0;
    Qt::LayoutDirection dir = Qt::LeftToRight;
    bool operator==(const BadgeSpot&) const = default;
  };
  mutable BadgeSpot badgeSpot_;
  static constexpr qsizetype kBadgesMax = 256;
  static constexpr qsizetype kMeasuresMax = 4096;
  QFont priceFont(const QString& price, double px, double width) const;
  double badgeWidth(const QString& text, const QFont& font) const;
  // Drops the older half: a full cache emptied at once would have every
  // tile on screen drawn anew in one frame.
  void trim() const;

  // Blank tile pixmaps made ahead on idle, and those of dropped tiles: the
  // first touch of a new pixmap's memory costs more than drawing the tile,
  // so a new search's screenful only draws.
 public:
  static constexpr size_t kCacheMax = 400;
  static constexpr size_t kSpareMax = 96;
  static constexpr int kSpareSliceMs = 4;
  size_t _spares() const { return spare_.size(); }
  bool _cached(const Rec& rec) const {
    auto it = cache_.find(rec.get());
    return it != cache_.end() && it->second.rec == rec;
  }
  size_t _cacheSize() const { return cache_.size(); }

 private:
  QPixmap blank(QSize size, qreal dpr) const;
  void keepSpare(QPixmap pixmap) const;
  void askForSpares() const;
  friend QCoro::Task<void> fillSpares(QPointer<ProductTile> tile);
  mutable std::vector<QPixmap> spare_;
  mutable QSize spareSize_;  // in device pixels
  mutable qreal spareDpr_ = 1;
  mutable bool filling_ = false;
  void textTile(QPainter& p, const QRectF& r, const Json& product, const QWidget* view) const;
  void photoTile(QPainter& p, const QRectF& r, const Json& product, const QWidget* view) const;
  const ProductModel* model_;
  const TileLook* look_;
  mutable QSet<QString> asked_;  // photos already requested
};

class ProductGrid : public QAbstractItemView {
  Q_OBJECT

 public:
  static constexpr int kGap = 12;
  static constexpr int kPad = 16;

  explicit ProductGrid(QWidget* parent = nullptr);

  // Shows a new list; fromTop scrolls back to its start.
  void setProducts(ProductModel::List products, bool fromTop = true);
  const ProductModel* products() const { return model_; }
  // Reads the look again (photos, font scale, selling beyond stock).
  void refreshLook();
  int columns() const;
  QSize tileSize() const;
  // Tiles the cashier reaches next are painted on idle in slices of this length.
  static constexpr int kPrepareSliceMs = 4;
  static constexpr std::chrono::milliseconds kPreparePause{1};

  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;

 signals:
  void tapped(Rec product);

 protected:
  QModelIndex moveCursor(CursorAction, Qt::KeyboardModifiers) override { return {}; }
  int horizontalOffset() const override { return 0; }
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex&) const override { return false; }
  void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
  QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }
  void updateGeometries() override;
  void paintEvent(QPaintEvent*) override;

 private:
  QRect tileRect(int row) const;
  // The rows whose tiles are not painted yet among those shown, a screenful
  // below them and one above, in that order; bounded by the tile cache.
  std::vector<int> unprepared() const;
  void askToPrepare();
  friend QCoro::Task<void> prepareTiles(QPointer<ProductGrid> grid);
  bool preparing_ = false;
  ProductModel* model_;
  TileLook look_;
};
