/*
 * Shows products as a scrolling grid of tiles under a search field made for typing and scans.
 * ProductGrid::setProducts passes a shared list to the model, the grid works out tile rectangles
 * from row numbers, and ProductTile renders a product into a cached pixmap that later frames only
 * copy. Two coroutines, fillSpares and prepareTiles, work ahead in slices of a few milliseconds,
 * and the flags filling_ and preparing_ keep each to one run at a time per object. The grid and
 * its delegate share one TileLook, so when it changes forget() must drop the painted tiles.
 */
#include "ui/sale/sale_catalogue.h"

#include "core/sales/biz.h"
#include "core/base/async.h"
#include "core/base/i18n.h"
#include "core/session/photos.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "core/base/util.h"
#include "ui/kit/buttons.h"
#include "ui/kit/direction.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/scan_guard.h"
#include "ui/sale/product_thumb.h"
#include "ui/kit/style.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>
#include <QPixmap>
#include <cmath>

namespace {

// Used for the tile's background and for the hover tint, so that the tint covers exactly the
// tile's rounded shape.
constexpr double kRadius = 16;
constexpr double kDimmed = 0.55;
// QRgb keeps alpha in its top byte: 0x8C is 140 of 255, a black of about 55 %.
constexpr QRgb kBadgeShade = 0x8C000000;
constexpr QRgb kPaleDanger = 0x1FF04438;

// One line at the largest size up to px that fits the width.
QFont fitted(const QString& text, double px, int weight, double width) {
  QFont f = st::font(px, weight);
  const double w = QFontMetricsF(f).horizontalAdvance(text);
  // An empty text measures 0 and returns here, before w is used as a divisor.
  if (w <= width || w <= 0) return f;
  // Scales the size by the overflow: a 20 px font whose text is 200 wide gets 15 px in a width of
  // 150. Rounding down leans towards fitting; the floor of 8 wins over the width, so a very long
  // text can still stick out.
  f.setPixelSize(std::max(8, int(std::floor(f.pixelSize() * width / w))));
  return f;
}

}  // namespace

namespace sale_catalogue {

// Only the width and the top left corner of r are used. Its height limits nothing, so maxLines
// alone decides how far down the text goes.
double drawLines(QPainter& p, const QRectF& r, const QString& text, const QFont& font, int maxLines) {
  QTextLayout layout(text, font);
  QTextOption opt;
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // Lines start where the painter's layout reads from; the name reads in its own direction.
  opt.setTextDirection(kit::ownDirection(text));
  opt.setAlignment(QStyle::visualAlignment(p.layoutDirection(), Qt::AlignLeft));
  layout.setTextOption(opt);
  const QFontMetricsF fm(font);
  double y = 0;
  int shown = 0;
  layout.beginLayout();
  QList<QTextLine> lines;
  while (shown < maxLines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width decides how much text this line takes, so it must be set before the next
    // createLine().
    line.setLineWidth(r.width());
    line.setPosition(QPointF(0, y));
    y += fm.lineSpacing();
    lines << line;
    ++shown;
  }
  // One more line is asked for just to learn whether text remains. It is not added to lines and so
  // is never drawn.
  const bool more = layout.createLine().isValid();
  layout.endLayout();
  for (int i = 0; i < lines.size(); ++i) {
    const QTextLine& line = lines[i];
    if (i == lines.size() - 1 && more) {
      // Takes the text from the last line's start to the very end, not just that line:
      // elidedText() cuts only what is too wide. simplified() turns line breaks into spaces so
      // that it stays one line.
      const QString rest = text.mid(line.textStart());
      p.setFont(font);
      // The direction is put back after the text, because textTile() and photoTile() go on to
      // place badges and prices by the same painter's direction.
      const Qt::LayoutDirection was = p.layoutDirection();
      p.setLayoutDirection(opt.textDirection());
      p.drawText(QRectF(r.left(), r.top() + line.y(), r.width(), fm.lineSpacing()),
                 int(opt.alignment()) | Qt::AlignTop, fm.elidedText(rest.simplified(), Qt::ElideRight, r.width()));
      p.setLayoutDirection(was);
    } else {
      line.draw(&p, r.topLeft());
    }
  }
  return y;
}


QString priceText(const Json& product) {
  const std::vector<Json> vars = Biz::variations(product);
  if (vars.empty()) return App::I().m(util::toD(member(product, "price")));
  std::vector<double> prices;
  prices.reserve(vars.size());
  for (const Json& v : vars) prices.push_back(Biz::variationPrice(product, v));
  // Once sorted, the first and last prices are the lowest and highest, so one comparison tells
  // whether they differ: 150, 100, 100 gives the "from" sentence with 100, while 100, 100 gives
  // plain 100.
  std::sort(prices.begin(), prices.end());
  const QString lowest = App::I().m(prices.front());
  // The price goes into the sentence: Hindi puts its "from" after the number.
  if (std::abs(prices.back() - prices.front()) > util::kMoneyEps)
    return i18n::t(QStringLiteral("от {price}"), Json{{"price", lowest}});
  return lowest;
}

std::optional<StockBadge> stockBadge(const Json& product) {
  const std::optional<double> stock = Biz::stockOf(product);
  if (!stock) return std::nullopt;
  // Stock below zero counts as out too. This is decided before showStock() is asked, so the
  // warning appears even where figures are hidden.
  const bool out = *stock <= 0;
  if (out) return StockBadge{i18n::t(QStringLiteral("Нет на складе")), true};
  if (!Biz::showStock()) return std::nullopt;
  return StockBadge{util::qtyStr(*stock) + u' ' + Biz::unitLabel(product), false};
}

// The same rule stands in tileFor(), which takes sellOos from the shared look instead; the two
// must stay in step.
bool dimmed(const Json& product) { return !Biz::sellOos() && Biz::outOfStock(product); }

}  // namespace sale_catalogue

// ---------- search field ----------

SearchField::SearchField(std::function<void()> onClear, QWidget* parent) : QLineEdit(parent) {
  setPlaceholderText(i18n::t(QStringLiteral("Поиск или штрихкод")));
  // The magnifier leads and the clear button ends the field, in the reading direction.
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // The padding keeps the text clear of the icons: read left to right, the magnifier's box ends at
  // 14 + 24 = 38 and the text starts at 48.
  setStyleSheet(QStringLiteral("QLineEdit { font-size: %1px; padding-left: %2px; padding-right: %3px; }")
                    .arg(qRound(18 * st::textScale()))
                    .arg(rtl ? 52 : 48)
                    .arg(rtl ? 48 : 52));
  clear_ = new IconButton(st::icon::kClearText, 22, std::move(onClear), this);
  // A click on the button must not take the keyboard from the field, or the next scan would have
  // nowhere to go.
  clear_->setFocusPolicy(Qt::NoFocus);
  clear_->hide();
  // Codes are searched for here: a scan is typed, in a dialog too.
  kit::takeScans(this);
  // Connected after clear_ is created, since follow() uses the button on every change of text.
  connect(this, &QLineEdit::textChanged, this, &SearchField::follow);
  kit::alignEmptyToHint(this);
}

void SearchField::follow() {
  clear_->setVisible(!text().isEmpty());
  // The text was changed while the keyboard was elsewhere, so the kept start and length no longer
  // describe it.
  if (!hasFocus()) kept_.reset();
}

void SearchField::focusOutEvent(QFocusEvent* e) {
  kept_.reset();
  // Read before the base class runs, because QLineEdit drops the selection on most kinds of focus
  // loss. Without a selection kept_ stays empty and nothing is restored later.
  if (hasSelectedText()) kept_ = std::make_pair(selectionStart(), int(selectedText().size()));
  QLineEdit::focusOutEvent(e);
}

void SearchField::focusInEvent(QFocusEvent* e) {
  // The base class goes first: it may set a selection of its own, for example on Tab, which would
  // replace the restored one.
  QLineEdit::focusInEvent(e);
  // A click puts the cursor where it was made.
  if (kept_ && e->reason() != Qt::MouseFocusReason) setSelection(kept_->first, kept_->second);
  kept_.reset();
}

void SearchField::keyPressEvent(QKeyEvent* e) {
  QLineEdit::keyPressEvent(e);
  // Enter submits the search or the scan and ends here: passed on, it would
  // reach the key handler of the dialog that the submit has just opened (a
  // weighed product's quantity) and confirm it empty.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) e->accept();
}

void SearchField::resizeEvent(QResizeEvent* e) {
  QLineEdit::resizeEvent(e);
  clear_->move(layoutDirection() == Qt::RightToLeft ? 4 : width() - clear_->width() - 4,
               (height() - clear_->height()) / 2);
}

void SearchField::paintEvent(QPaintEvent* e) {
  // The field paints itself first, so that the magnifier lands on top of its background.
  QLineEdit::paintEvent(e);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  st::drawIcon(p, kit::mirrored(this, QRectF(14, 0, 24, height())), st::icon::kSearch, 22,
               st::c(kit::pal(this).neutral().secondaryText));
}

// ---------- model ----------

std::vector<Rec> ShownProducts::all() const {
  // Without an order the whole list is copied as it stands. With one, only the matches are
  // returned, by rank: items A, B, C with the order 2, 0 give C, A.
  if (!order) return *items;
  std::vector<Rec> out;
  out.reserve(size());
  for (size_t i = 0; i < size(); ++i) out.push_back(at(i));
  return out;
}

void ProductModel::setProducts(List products) {
  beginResetModel();
  // The swap has to happen between the two reset calls, so that views drop their old indexes
  // before they ask about the new rows. References handed out by at() may not be kept across it.
  products_ = std::move(products);
  endResetModel();
}

int ProductModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is a product, and products have no children.
  return parent.isValid() ? 0 : int(products_.size());
}

QVariant ProductModel::data(const QModelIndex& index, int role) const {
  // Only the name is offered as data. The delegate takes the whole record through at() instead.
  if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) return {};
  return textOf(member(*at(index.row()), "name"));
}

// ---------- tile ----------

void TileLook::refresh() {
  // Whatever changes a tile's pixels has to be a field read here, since refreshLook() compares the
  // old and new looks to decide whether painted tiles go. currency and lang are not read while
  // painting; they are kept for that comparison.
  photos = Photos::enabled();
  sellOos = Biz::sellOos();
  showStock = Biz::showStock();
  fontScale = App::I().fontScale();
  currency = App::I().currency();
  lang = I18n::lang();
}

// Neither pointer is owned. look is the grid's own member, so a refresh there is seen here without
// telling the delegate.
ProductTile::ProductTile(const ProductModel* model, const TileLook* look, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), look_(look) {}

// The width is an upper limit from which columns() works out the count, while the height is used
// as given. At a font scale of 1.5 a photo tile is 232 + 29 = 261 high and a text tile 198.
QSize ProductTile::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  if (look_->photos) return {200, int(std::round(232 + 58 * (look_->fontScale - 1)))};
  return {230, int(std::round(132 * look_->fontScale))};
}

ProductTile::Tile& ProductTile::tileFor(const Rec& rec, QSize size, const QWidget* view) const {
  const Pal pal = kit::pal(view);
  const qreal dpr = view ? view->devicePixelRatioF() : 1.0;
  const Qt::LayoutDirection dir = view ? view->layoutDirection() : Qt::LeftToRight;
  // The record's address finds the entry, but the pixmap is reused only if the record, size,
  // theme, accent, pixel ratio and direction all match; otherwise it is painted anew.
  auto it = cache_.find(rec.get());
  if (it != cache_.end() && it->second.rec == rec && it->second.size == size && it->second.dark == pal.dark &&
      it->second.accent == pal.accent->id && it->second.dpr == dpr && it->second.dir == dir)
    return it->second;
  if (cache_.size() >= kCacheMax) {
    trim();
    // The trim may have dropped the stale entry found above.
    it = cache_.find(rec.get());
  }
  QPixmap pixmap = blank(size, dpr);
  {
    QPainter tp(&pixmap);
    // The spare holds whatever it held before: the copy replaces every pixel.
    tp.setCompositionMode(QPainter::CompositionMode_Source);
    tp.drawPixmap(QPointF(0, 0), background(size, dpr, st::c(pal.neutral().surface)));
    tp.setCompositionMode(QPainter::CompositionMode_SourceOver);
    tp.setRenderHint(QPainter::Antialiasing);
    // A picture's painter knows no widget: the tile reads the way its view does.
    tp.setLayoutDirection(dir);
    const QRectF r(QPointF(0, 0), QSizeF(size));
    if (look_->photos)
      photoTile(tp, r, *rec, view);
    else
      textTile(tp, r, *rec, view);
  }
  // Dimming stays out of the pixmap and is applied as opacity when paint() copies it.
  const bool dim = !look_->sellOos && Biz::outOfStock(*rec);
  // The stale pixmap is saved before the entry is overwritten, so its memory can serve another
  // tile.
  if (it != cache_.end()) keepSpare(std::move(it->second.pixmap));
  it = cache_.insert_or_assign(rec.get(), Tile{rec, size, pal.dark, pal.accent->id, dpr, dir, std::move(pixmap), dim})
           .first;
  // Asked only now, because blank() above has set the spare size and may just have used up a
  // spare.
  askForSpares();
  return it->second;
}

// Must test the same things as tileFor(). If it refused a tile that tileFor() accepts as current,
// prepareTiles() would find that row unprepared again on every turn and not finish.
bool ProductTile::ready(const Rec& rec, QSize size, const QWidget* view) const {
  auto it = cache_.find(rec.get());
  if (it == cache_.end() || it->second.rec != rec) return false;
  const Tile& t = it->second;
  const Pal pal = kit::pal(view);
  return t.size == size && t.dark == pal.dark && t.accent == pal.accent->id &&
         t.dpr == (view ? view->devicePixelRatioF() : 1.0) &&
         t.dir == (view ? view->layoutDirection() : Qt::LeftToRight);
}

void ProductTile::prepare(const Rec& rec, QSize size, const QWidget* view) const {
  // A prepared tile counts as just used, otherwise trim() would take it for the oldest before it
  // was ever shown.
  tileFor(rec, size, view).used = ++paints_;
}

void ProductTile::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= model_->rowCount()) return;
  // A tile is painted once and then copied: scrolling and coming back to the
  // list after a scan only blit.
  Tile& tile = tileFor(model_->at(index.row()), option.rect.size(), option.widget);
  // paints_ serves as a clock: a higher number means a more recent use, and no two tiles share
  // one.
  tile.used = ++paints_;
  p->save();
  if (tile.dim) p->setOpacity(kDimmed);
  p->drawPixmap(option.rect.topLeft(), tile.pixmap);
  // The tint is drawn over the copy and not into the pixmap, so moving the mouse makes no tile
  // stale. It comes before restore() and so fades along with a dimmed tile.
  if (option.state & QStyle::State_MouseOver) {
    QColor tint = st::c(kit::pal(option.widget).neutral().strongText);
    tint.setAlphaF(0.04);
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(tint);
    p->drawRoundedRect(QRectF(option.rect), kRadius, kRadius);
  }
  p->restore();
}

const QPixmap& ProductTile::background(QSize size, qreal dpr, const QColor& fill) const {
  // A pixmap's size() is in device pixels, so the logical size is multiplied first: 200 x 232 at a
  // ratio of 1.5 is 300 x 348. One background is kept, and the returned reference shows the new
  // one after the next change.
  if (back_.size() != size * dpr || back_.devicePixelRatio() != dpr || backFill_ != fill.rgba()) {
    back_ = QPixmap(size * dpr);
    back_.setDevicePixelRatio(dpr);
    back_.fill(Qt::transparent);
    backFill_ = fill.rgba();
    QPainter bp(&back_);
    bp.setRenderHint(QPainter::Antialiasing);
    bp.setPen(Qt::NoPen);
    bp.setBrush(fill);
    bp.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), kRadius, kRadius);
  }
  return back_;
}

QFont ProductTile::priceFont(const QString& price, double px, double width) const {
  // The width goes into the key in sixteenths of a pixel, so 100 and 100.02 both give 1600 and
  // share one font. The separators keep neighbouring parts from running together.
  const QString key = price + u'\x1f' + QString::number(px) + u'\x1f' + QString::number(qRound(width * 16));
  auto it = priceFonts_.constFind(key);
  if (it != priceFonts_.constEnd()) return *it;
  if (priceFonts_.size() >= kMeasuresMax) priceFonts_.clear();
  return *priceFonts_.insert(key, fitted(price, px, 700, width));
}

double ProductTile::badgeWidth(const QString& text, const QFont& font) const {
  // One badge font per look: a new look empties the table.
  auto it = badgeWidths_.constFind(text);
  if (it != badgeWidths_.constEnd()) return *it;
  if (badgeWidths_.size() >= kMeasuresMax) badgeWidths_.clear();
  const QFontMetricsF fm(font);
  // A text that starts with the separator cannot come from a record: the key of the line height.
  return *badgeWidths_.insert(text, text.startsWith(u'\x1f') ? fm.height() : fm.horizontalAdvance(text));
}

void ProductTile::forget() {
  // The pixmaps are moved out, which leaves the entries without a picture, so the cache has to be
  // cleared right after.
  for (auto& [key, tile] : cache_) keepSpare(std::move(tile.pixmap));
  cache_.clear();
  // Another look may bring another font scale: measured texts go too.
  priceFonts_.clear();
  badgeWidths_.clear();
  badges_.clear();
}

// Needs a cache that is not empty, since it reads the middle element; tileFor() calls it only when
// the cache is full.
void ProductTile::trim() const {
  std::vector<quint64> used;
  used.reserve(cache_.size());
  for (const auto& [key, tile] : cache_) used.push_back(tile.used);
  auto middle = used.begin() + std::ptrdiff_t(used.size() / 2);
  std::nth_element(used.begin(), middle, used.end());
  // The middle number splits old from new: with 400 tiles numbered 1 to 400 it is 201, so 1 to 200
  // go and 200 tiles stay.
  const quint64 cut = *middle;
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (it->second.used < cut) {
      keepSpare(std::move(it->second.pixmap));
      it = cache_.erase(it);
    } else {
      ++it;
    }
  }
}

QPixmap ProductTile::blank(QSize size, qreal dpr) const {
  const QSize device = size * dpr;
  // This is where the spare size is set; keepSpare() and fillSpares() both follow it.
  if (device != spareSize_ || dpr != spareDpr_) {
    // Another tile size or screen: the spares made for the old one go.
    spare_.clear();
    spareSize_ = device;
    spareDpr_ = dpr;
  }
  QPixmap pixmap;
  if (!spare_.empty()) {
    pixmap = std::move(spare_.back());
    spare_.pop_back();
  } else {
    pixmap = QPixmap(device);
    pixmap.setDevicePixelRatio(dpr);
    // A pixmap never filled has no alpha: the copied corners would be black.
    pixmap.fill(Qt::transparent);
  }
  return pixmap;
}

void ProductTile::keepSpare(QPixmap pixmap) const {
  // A pixmap of another size or pixel ratio is let go here, so blank() can hand out any spare
  // without checking it.
  if (pixmap.isNull() || pixmap.size() != spareSize_ || pixmap.devicePixelRatio() != spareDpr_) return;
  if (spare_.size() < kSpareMax) spare_.push_back(std::move(pixmap));
}

void ProductTile::askForSpares() const {
  // Does nothing while a fill is running, when the stock is full, or before blank() has set a
  // size.
  if (filling_ || spare_.size() >= kSpareMax || spareSize_.isEmpty()) return;
  // Set before the call, because the coroutine clears the flag itself when it is done.
  filling_ = true;
  fillSpares(QPointer<ProductTile>(const_cast<ProductTile*>(this)));
}

QCoro::Task<void> fillSpares(QPointer<ProductTile> tile) {
  while (true) {
    // Gives control back to the event loop between slices. The delegate may be deleted meanwhile,
    // so the pointer is tested after each wait.
    co_await async::sleep(async::ms(0));
    if (!tile) co_return;
    const qint64 until = async::nowMs() + ProductTile::kSpareSliceMs;
    while (tile->spare_.size() < ProductTile::kSpareMax && async::nowMs() < until) {
      // The size is read afresh for each pixmap: a change of tile size during the wait empties the
      // stock, and filling goes on with the new size.
      QPixmap pixmap(tile->spareSize_);
      pixmap.setDevicePixelRatio(tile->spareDpr_);
      pixmap.fill(Qt::transparent);  // the memory is touched here, not while a frame is drawn
      tile->spare_.push_back(std::move(pixmap));
    }
    // The flag falls only when the stock is full; a slice that ran out of time goes round again.
    if (tile->spare_.size() >= ProductTile::kSpareMax) {
      tile->filling_ = false;
      co_return;
    }
  }
}

namespace {
// The text tile's inner margins, the share of its width a badge may take, and
// the badge's own side padding (a text within kBadgeFit of it keeps clear of
// the rounded ends).
constexpr double kTextTileInsetX = 14, kBadgeShare = 0.6, kBadgePad = 6, kBadgeFit = 4;
// The photo tile's inner margin and its badge's inset from the photo's edge.
constexpr double kPhotoTileInset = 8, kPhotoBadgeInset = 6, kPhotoBadgePad = 5, kPhotoBadgeFit = 4;
}  // namespace

QFont ProductTile::badgeFont(bool photo) { return photo ? st::font(12, 600) : st::font(12.5, 600); }

// Repeats the arithmetic of textTile() and photoTile() and has to change with them. A text tile
// 230 wide gives (230 - 28) * 0.6 - 12 - 4 = 105.2, a photo tile 200 wide gives 184 - 12 - 10 - 4
// = 158.
double ProductTile::badgeRoom(QSizeF tile, bool photo) {
  if (photo) {
    const double thumb = tile.width() - 2 * kPhotoTileInset;
    return thumb - 2 * kPhotoBadgeInset - 2 * kPhotoBadgePad - kPhotoBadgeFit;
  }
  return (tile.width() - 2 * kTextTileInsetX) * kBadgeShare - 2 * kBadgePad - kBadgeFit;
}

void ProductTile::textTile(QPainter& p, const QRectF& r, const Json& product, const QWidget* view) const {
  const Pal pal = kit::pal(view);
  const Neutral& n = pal.neutral();
  const QRectF in = r.adjusted(kTextTileInsetX, 12, -kTextTileInsetX, -12);
  p.setPen(st::c(n.strongText));
  sale_catalogue::drawLines(p, in, textOf(member(product, "name")), st::font(17.5, 600), 3);

  const auto badge = sale_catalogue::stockBadge(product);
  double badgeW = 0;
  const QFont badgeFont = ProductTile::badgeFont(false);
  // The row grows with the font but does not shrink below 28: a scale of 1.5 gives 42, a scale of
  // 0.8 still 28.
  const double rowH = 28 * std::max(1.0, look_->fontScale);
  const QRectF row(in.left(), in.bottom() - rowH, in.width(), rowH);
  if (badge) {
    const double textW = badgeWidth(badge->text, badgeFont);
    const double textH = badgeWidth(QStringLiteral("\x1fheight"), badgeFont);
    badgeW = std::min(in.width() * kBadgeShare, textW + 2 * kBadgePad + kBadgeFit);
    QRectF b(row.right() - badgeW, row.center().y() - textH / 2 - 4, badgeW, textH + 8);
    if (p.layoutDirection() == Qt::RightToLeft) b.moveLeft(row.left());
    // Most products show one of a few stock texts: the badge is drawn once
    // at the same place within a device pixel and copied into every tile.
    const qreal dpr = p.device()->devicePixelRatioF();
    // Rounds the corner down to a whole device pixel, so the copied badge is not blurred. At a
    // ratio of 1.5 a left edge of 100.5 becomes 150.75, then 150, then 100, and the remaining 0.5
    // is kept in local.
    const QPointF at(std::floor(b.left() * dpr) / dpr, std::floor(b.top() * dpr) / dpr);
    const QRectF local = b.translated(-at);
    // Within one tile size and look a badge text always lands on the same spot.
    const BadgeSpot spot{r.size(), pal.dark, dpr, p.layoutDirection()};
    if (!(spot == badgeSpot_)) {
      badges_.clear();
      badgeSpot_ = spot;
    }
    // The same text has other colours when it means out of stock, so the mark keeps the two
    // pixmaps apart.
    const QString key = badge->out ? badge->text + u'\x1f' : badge->text;
    auto it = badges_.constFind(key);
    if (it == badges_.constEnd()) {
      if (badges_.size() >= kBadgesMax) badges_.clear();
      // Measured to the right and bottom edges of local, which include the fraction left at its
      // start; the width alone could cut off the last pixel.
      QPixmap pixmap(QSizeF(std::ceil(local.right() * dpr), std::ceil(local.bottom() * dpr)).toSize());
      pixmap.setDevicePixelRatio(dpr);
      pixmap.fill(Qt::transparent);
      QPainter bp(&pixmap);
      // A new painter starts with default settings, so it takes over those of the tile's painter
      // to give the same edges and direction.
      bp.setRenderHints(p.renderHints());
      bp.setLayoutDirection(p.layoutDirection());
      bp.setPen(Qt::NoPen);
      bp.setBrush(badge->out ? st::c(kPaleDanger) : st::c(n.fill));
      bp.drawRoundedRect(local, 8, 8);
      bp.setPen(badge->out ? st::c(st::kDanger) : st::c(n.secondaryText));
      bp.setFont(badgeFont);
      // Only a badge cut to its largest width can need an ellipsis.
      const bool fits = textW + kBadgeFit <= badgeW - 2 * kBadgePad;
      bp.drawText(local, Qt::AlignCenter,
                  fits ? badge->text
                       : QFontMetricsF(badgeFont).elidedText(badge->text, Qt::ElideRight, badgeW - 2 * kBadgePad));
      // The painter has to let go of the pixmap before it is copied into the table.
      bp.end();
      it = badges_.insert(key, pixmap);
    }
    p.drawPixmap(at, *it);
  }
  const QString price = sale_catalogue::priceText(product);
  // The price gets what the badge leaves, less a gap of 8: a row of 202 with a badge of 80 leaves
  // 114. A longer price is shrunk by priceFont() and not cut.
  const double priceW = row.width() - badgeW - (badge ? 8 : 0);
  p.setFont(priceFont(price, 19, priceW));
  p.setPen(pal.primary());
  QRectF priceBox(row.left(), row.top(), priceW, row.height());
  if (p.layoutDirection() == Qt::RightToLeft) priceBox.moveRight(row.right());
  kit::drawText(p, priceBox, Qt::AlignLeft | Qt::AlignVCenter, price);
}

void ProductTile::photoTile(QPainter& p, const QRectF& r, const Json& product, const QWidget* view) const {
  const Pal pal = kit::pal(view);
  const Neutral& n = pal.neutral();
  const double fs = look_->fontScale;
  const QRectF in = r.adjusted(kPhotoTileInset, kPhotoTileInset, -kPhotoTileInset, -10);
  const double nameH = 36 * fs;
  const double priceH = 24 * fs;
  // The photo takes the height left by the texts: a tile 232 high at scale 1 has 214 inside, and
  // 214 - 36 - 24 - 8 leaves 146. With large fonts it stops shrinking at 24.
  const QRectF thumb(in.left(), in.top(), in.width(), std::max(24.0, in.height() - nameH - priceH - 8));
  const QString name = textOf(member(product, "name"));
  std::optional<QString> photo;
  if (const Json& ph = member(product, "photo"); !ph.is_null() && !textOf(ph).isEmpty()) photo = textOf(ph);
  const QImage* image = ProductThumb::cachedImage(photo);
  // The tile is painted without its picture for now. asked_ is filled before the fetch, so
  // repaints during the wait do not request the same photo again.
  if (!image && photo && !asked_.contains(*photo) && view) {
    asked_.insert(*photo);
    QWidget* viewport = const_cast<QWidget*>(view);
    QPointer<QWidget> target(viewport);
    QPointer<ProductTile> self(const_cast<ProductTile*>(this));
    ProductThumb::fetch(*photo, viewport, [target, self] {
      // Tiles are found by product and not by photo, so all of them go and are painted again with
      // the picture. Both pointers are tested because the view or the delegate may be gone by
      // then.
      if (self) self->forget();
      if (target) target->update();
    });
  }
  ProductThumb::paint(p, thumb, name, image, true, pal.dark);

  if (const auto badge = sale_catalogue::stockBadge(product)) {
    const QFont f = ProductTile::badgeFont(true);
    const QFontMetricsF fm(f);
    // A short text gets a badge of its own width; a long one is held inside the photo and cut with
    // an ellipsis below.
    const double w = std::min(thumb.width() - 2 * kPhotoBadgeInset,
                              fm.horizontalAdvance(badge->text) + 2 * kPhotoBadgePad + kPhotoBadgeFit);
    QRectF b(thumb.left() + kPhotoBadgeInset, thumb.top() + kPhotoBadgeInset, w, fm.height() + 6);
    if (p.layoutDirection() == Qt::RightToLeft) b.moveRight(thumb.right() - kPhotoBadgeInset);
    p.setPen(Qt::NoPen);
    p.setBrush(badge->out ? st::c(st::kDanger) : st::c(kBadgeShade));
    p.drawRoundedRect(b, 7, 7);
    p.setPen(Qt::white);
    p.setFont(f);
    p.drawText(b, Qt::AlignCenter, fm.elidedText(badge->text, Qt::ElideRight, w - 2 * kPhotoBadgePad));
  }
  p.setPen(st::c(n.strongText));
  sale_catalogue::drawLines(p, QRectF(in.left(), thumb.bottom() + 6, in.width(), nameH), name, st::font(14.5, 600), 2);
  const QString price = sale_catalogue::priceText(product);
  p.setFont(priceFont(price, 16, in.width()));
  p.setPen(pal.primary());
  kit::drawText(p, QRectF(in.left(), in.bottom() - priceH, in.width(), priceH), Qt::AlignLeft | Qt::AlignVCenter, price);
}

// ---------- grid ----------

ProductGrid::ProductGrid(QWidget* parent) : QAbstractItemView(parent) {
  model_ = new ProductModel(this);
  setModel(model_);
  look_.refresh();
  setItemDelegate(new ProductTile(model_, &look_, this));
  // The search field keeps the keyboard: a scan must never land here.
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Without tracking, mouse moves arrive only while a button is held, and the hover tint would not
  // follow the pointer.
  setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QAbstractItemView { background: transparent; }"));
  connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) {
    if (!i.isValid() || i.row() >= model_->rowCount()) return;
    // The receiver gets its own Rec and not a reference into the list, which a slot may replace
    // through setProducts().
    const Rec product = model_->at(i.row());
    emit tapped(product);
  });
}

void ProductGrid::setProducts(ProductModel::List products, bool fromTop) {
  // Read before the list is replaced, as the new range may move the bar.
  const int at = verticalScrollBar()->value();
  model_->setProducts(std::move(products));
  // The range must fit the new list before the position is set, because a scroll bar clamps to its
  // range. A shorter list therefore ends up at its last rows.
  updateGeometries();
  verticalScrollBar()->setValue(fromTop ? 0 : at);
  viewport()->update();
  askToPrepare();
}

void ProductGrid::refreshLook() {
  const TileLook before = look_;
  look_.refresh();
  // Painted tiles are dropped only when something in the look really changed, so calling this
  // often costs little.
  if (look_ != before) static_cast<ProductTile*>(itemDelegate())->forget();
  updateGeometries();
  viewport()->update();
}

// Shares the width evenly among the columns: a view 1000 wide with 5 columns has 1000 - 32 - 48 =
// 920, so tiles are 184 wide. Pixels left over by the division stay empty on the right.
QSize ProductGrid::tileSize() const {
  const QSize max = itemDelegate()->sizeHint(QStyleOptionViewItem(), QModelIndex());
  const int cols = columns();
  const int room = viewport()->width() - 2 * kPad - kGap * (cols - 1);
  return {std::max(1, room / cols), max.height()};
}

// One gap is added to the room because n tiles have only n - 1 gaps. Rounding up makes tiles
// narrower than the hint instead of wider: (1000 - 32 + 12) / (200 + 12) is 4.6, so 5 columns.
int ProductGrid::columns() const {
  const QSize max = itemDelegate()->sizeHint(QStyleOptionViewItem(), QModelIndex());
  const int room = viewport()->width() - 2 * kPad + kGap;
  return std::max(1, int(std::ceil(double(room) / double(max.width() + kGap))));
}

QRect ProductGrid::tileRect(int row) const {
  const int cols = columns();
  const QSize t = tileSize();
  return {kPad + (row % cols) * (t.width() + kGap), kPad + (row / cols) * (t.height() + kGap), t.width(), t.height()};
}

int ProductGrid::verticalOffset() const { return verticalScrollBar()->value(); }

QRect ProductGrid::visualRect(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  return tileRect(index.row()).translated(0, -verticalOffset());
}

QModelIndex ProductGrid::indexAt(const QPoint& point) const {
  const QSize t = tileSize();
  const int x = point.x() - kPad;
  const int y = point.y() + verticalOffset() - kPad;
  // Tested before dividing: integer division rounds towards zero, so a point in the left or top
  // margin would count as the first tile.
  if (x < 0 || y < 0) return {};
  const int col = x / (t.width() + kGap);
  const int row = y / (t.height() + kGap);
  // A point in a gap hits nothing: with tiles 184 wide, x = 190 lies past the tile but before the
  // next one at 196. The column test excludes the strip to the right of the last column.
  if (col >= columns() || x % (t.width() + kGap) >= t.width() || y % (t.height() + kGap) >= t.height()) return {};
  const int i = row * columns() + col;
  return i < model_->rowCount() ? model_->index(i) : QModelIndex();
}

void ProductGrid::scrollTo(const QModelIndex& index, ScrollHint) {
  if (!index.isValid()) return;
  const QRect r = tileRect(index.row());
  QScrollBar* bar = verticalScrollBar();
  // Moves as little as possible and ignores the hint: a tile already in view with its margin stays
  // where it is.
  if (r.top() - kPad < bar->value())
    bar->setValue(r.top() - kPad);
  else if (r.bottom() + kPad > bar->value() + viewport()->height())
    bar->setValue(r.bottom() + kPad - viewport()->height());
}

void ProductGrid::updateGeometries() {
  const int n = model_->rowCount();
  // Rounds up, so 11 products in 5 columns take 3 lines. At 232 high these need 32 + 696 + 24 =
  // 752, and a view of 600 can scroll by 152.
  const int rows = (n + columns() - 1) / columns();
  const int h = tileSize().height();
  const int total = rows ? 2 * kPad + rows * h + (rows - 1) * kGap : 0;
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, std::max(0, total - viewport()->height()));
  bar->setPageStep(viewport()->height());
  bar->setSingleStep(std::max(20, h / 3));
}

void ProductGrid::paintEvent(QPaintEvent* e) {
  QPainter p(viewport());
  const int n = model_->rowCount();
  if (!n) return;
  const int cols = columns();
  const int step = tileSize().height() + kGap;
  const QRect dirty = e->rect();
  const int top = verticalOffset() + dirty.top() - kPad;
  const int bottom = verticalOffset() + dirty.bottom() - kPad;
  const int firstRow = std::max(0, top / step);
  const int lastRow = std::max(0, bottom / step);
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  // The delegate takes theme, pixel ratio and direction from this widget. It must be the same one
  // that unprepared() and prepareTiles() pass, or prepared tiles would not match.
  option.widget = this;
  const QPoint mouse = viewport()->mapFromGlobal(QCursor::pos());
  for (int i = firstRow * cols; i < std::min(n, (lastRow + 1) * cols); ++i) {
    option.rect = visualRect(model_->index(i));
    option.state = QStyle::State_Enabled;
    if (viewport()->underMouse() && option.rect.contains(mouse)) option.state |= QStyle::State_MouseOver;
    itemDelegate()->paint(&p, option, model_->index(i));
  }
  // Scrolling and resizing end in a repaint, so asking here also covers the tiles they bring near.
  askToPrepare();
}

std::vector<int> ProductGrid::unprepared() const {
  std::vector<int> rows;
  const int n = model_->rowCount();
  // A hidden grid has nothing to prepare, which ends a running prepareTiles(); the next paint
  // starts it again.
  if (!n || !isVisible() || viewport()->height() <= 0) return rows;
  const int cols = columns();
  const QSize size = tileSize();
  const int step = size.height() + kGap;
  const int first = std::max(0, (verticalOffset() - kPad) / step);
  // Two more than the whole lines that fit, for those cut at the top and bottom: 600 / 244 + 2 is
  // 4.
  const int shown = viewport()->height() / step + 2;
  // Shown and prepared tiles stay within half the cache: a trim drops the
  // older half, never what is on screen or just made.
  const int room = int(ProductTile::kCacheMax / 2) / cols - shown;
  // With 5 columns and 4 lines shown, room is 200 / 5 - 4 = 36 and ahead is held to 4. With 20
  // columns and 12 lines, room is -2, so nothing is prepared ahead.
  const int ahead = std::clamp(room / 2, 0, shown);
  const auto* tiles = static_cast<const ProductTile*>(itemDelegate());
  auto collect = [&](int fromLine, int toLine) {
    for (int i = std::max(0, fromLine) * cols; i < std::min(n, std::max(0, toLine) * cols); ++i)
      if (!tiles->ready(model_->at(i), size, this)) rows.push_back(i);
  };
  collect(first, first + shown);
  collect(first + shown, first + shown + ahead);
  collect(first - ahead, first);
  return rows;
}

void ProductGrid::askToPrepare() {
  // A running coroutine reads the rows afresh on each turn, so a new list or scroll position needs
  // no second one.
  if (preparing_) return;
  preparing_ = true;
  prepareTiles(QPointer<ProductGrid>(this));
}

QCoro::Task<void> prepareTiles(QPointer<ProductGrid> grid) {
  // Tiles follow the records of the store the list came from: once it is
  // closed or another one opened, the list is about to go too.
  const std::weak_ptr<Store> opened = App::I().store();
  while (true) {
    // A timer, not a posted call: frames and keys waiting in the queue go first.
    co_await async::sleep(ProductGrid::kPreparePause);
    if (!grid) co_return;
    // Held for this turn only: the weak pointer does not keep the store alive through the wait.
    const std::shared_ptr<Store> store = opened.lock();
    if (!store || store->isClosed() || store != App::I().store()) break;
    const std::vector<int> rows = grid->unprepared();
    if (rows.empty()) break;
    const auto* tiles = static_cast<const ProductTile*>(grid->itemDelegate());
    const QSize size = grid->tileSize();
    const qint64 until = async::nowMs() + ProductGrid::kPrepareSliceMs;
    for (int row : rows) {
      tiles->prepare(grid->model_->at(row), size, grid);
      // Tested after a tile is made, so each turn finishes at least one even when it takes longer
      // than the slice.
      if (async::nowMs() >= until) break;
    }
  }
  // Reached only by a break after the pointer test, with no wait in between, so the grid still
  // exists here.
  grid->preparing_ = false;
}
