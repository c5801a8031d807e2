/*
 * Shows the catalogue as a scrolling grid of self-painted cells under a search field, filter chips
 * and a category box, and opens stock receipt or the product form from a cell or a scanned
 * barcode. App notifications are gathered into refresh(), which rereads the records, recomputes
 * the list and hands its first rows to the grid. Search, filter and category changes take the
 * shorter way through _reset(). Only shown_ rows are put in order for display, and scrolling near
 * the end raises that number. After a catalogue change, timed slices finish the ordering and
 * prepare the search.
 */
#include "ui/office/products_screen.h"

#include "core/base/async.h"
#include "core/base/i18n.h"
#include "core/base/util.h"
#include "core/sales/biz.h"
#include "core/session/photos.h"
#include "core/session/session.h"
#include "core/session/sync.h"
#include "core/store/store.h"
#include "ui/kit/direction.h"
#include "ui/kit/glyph.h"
#include "ui/kit/parts.h"
#include "ui/kit/style.h"
#include "ui/office/product_form.h"
#include "ui/office/stock_dialog.h"
#include "ui/sale/product_thumb.h"
#include "ui/sale/sale_catalogue.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kThumb = 52;
constexpr int kPriceWidth = 100;
constexpr int kStockWidth = 118;
constexpr int kCellPad = 12;
// The stock button's icon and padding. A text too long to stand beside the
// icon takes the icon's place.
constexpr double kStockIcon = 20, kStockIconGap = 6, kStockPad = 10;
constexpr int kRing = 22;
constexpr int kStripHeight = 58;
constexpr double kHiddenOpacity = 0.5;
// The work done while the user reads goes in short slices after a timer,
// so that frames and keys, which come through the event queue, go first.
constexpr async::ms kWarmSlice{4};
constexpr async::ms kWarmPause{1};
// The first slice waits until the new list has been painted and the window
// answers again.
constexpr async::ms kWarmStart{60};
constexpr int kLowAlpha = 31;  // 12 %
const QString kProducts = QString::fromLatin1(records::coll::kProducts);

// The filter chips in order: key and label.
constexpr std::array<std::pair<const char*, const char*>, 4> kFilters{{
    {"all", "Все"},
    {"low", "Заканчиваются"},
    {"nocode", "Без штрихкода"},
    {"hidden", "Скрытые"},
}};

using i18n::txt;

bool hidden(const Json& p) { return ProductOrder::hidden(p); }
// How many variations a product has, without copying them.
size_t variationCount(const Json& p) {
  // The flag must be a real boolean true and the list an array, else the count is 0 even if
  // variations are stored. Entries that are not objects are skipped: two objects and a null count
  // as 2.
  const Json& flag = member(p, "hasVariations");
  const Json& list = member(p, "variations");
  if (!(flag.is_boolean() && flag.get<bool>()) || !list.is_array()) return 0;
  size_t n = 0;
  for (const Json& v : list) n += v.is_object() ? 1 : 0;
  return n;
}

// A key not tested here, "all" among them, keeps each product.
bool keeps(const QString& filter, const ProductOrder::Facts& f) {
  if (filter == QLatin1String("low")) return f.low;
  if (filter == QLatin1String("hidden")) return f.hidden;
  if (filter == QLatin1String("nocode")) return f.noCode;
  return true;
}

// Must agree with keeps(): it is true just when no category is set and keeps() would let each
// product through. A filter added to keeps() alone would be bypassed, since the whole catalogue is
// then shown without filtering.
bool everything(const QString& filter, const std::optional<QString>& category) {
  return !category && filter != QLatin1String("low") && filter != QLatin1String("hidden") &&
         filter != QLatin1String("nocode");
}

}  // namespace

// ---------- grid ----------

ProductsGrid::ProductsGrid(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("productsGrid"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  spinner_ = new Spinner(kRing, Tone::Primary, viewport());
  spinner_->setObjectName(QStringLiteral("productsRing"));
  spinner_->hide();
}

// The width is that of the viewport: 859 gives one column, 860 two and 1320 three.
int ProductsGrid::columnsFor(int width) {
  if (width >= 1320) return 3;
  if (width >= 860) return 2;
  return 1;
}

int ProductsGrid::columns() const { return columnsFor(viewport()->width()); }

int ProductsGrid::cellHeight() const { return int(std::round(kCellHeight * App::I().fontScale())); }

int ProductsGrid::contentHeight() const {
  const int cols = columns();
  // Rounds up, so a last row that is only partly filled counts: 7 products in 3 columns give (7 +
  // 2) / 3 = 3 rows. The footer strip is added even with no rows.
  const int rows = (count_ + cols - 1) / cols;
  return rows * (cellHeight() + kGap) + kFooter;
}

void ProductsGrid::setList(std::shared_ptr<const std::vector<Rec>> list, int count, bool ring, const QString& footer) {
  list_ = std::move(list);
  // The list may hold more rows than are to be shown, but count_ must not exceed it, because
  // painting and clicks index the list with any number below count_.
  count_ = std::min<int>(count, int(list_->size()));
  ring_ = ring;
  footer_ = footer;
  // The old index could now stand for another product.
  hover_ = -1;
  // The bars come before the ring: a smaller range can pull the scroll value in, and placeRing()
  // reads that value.
  updateBars();
  placeRing();
  viewport()->update();
}

void ProductsGrid::toTop() { verticalScrollBar()->setValue(0); }

void ProductsGrid::updateBars() {
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
  bar->setPageStep(viewport()->height());
  bar->setSingleStep(40);
}

// Gives the cell in viewport coordinates, with scrolling taken off. With 3 columns, index 7 is
// column 1 of row 2, both counted from 0. Painting and hit testing both use it, so they cannot
// drift apart.
QRect ProductsGrid::cellRect(int i) const {
  const int cols = columns();
  const int w = (viewport()->width() - (cols - 1) * kGap) / cols;
  const int h = cellHeight();
  // Columns follow the reading direction.
  const QRect ltr((i % cols) * (w + kGap), (i / cols) * (h + kGap) - verticalScrollBar()->value(), w, h);
  return kit::mirrored(this, QRectF(ltr), viewport()->width()).toRect();
}

QString ProductsGrid::stockText(const Json& product) {
  // No figure means the product's stock is not tracked, which differs from a figure of zero. Zero
  // and negative figures read the same.
  const std::optional<double> figure = Biz::stockOf(product);
  if (!figure) return txt("без учёта");
  return *figure > 0 ? util::qtyStr(*figure) + QLatin1Char(' ') + Biz::unitLabel(product) : txt("Нет на складе");
}

QFont ProductsGrid::stockFont() { return st::font(14, 700); }

// The button's width less its padding on both sides: 118 - 20 = 98.
double ProductsGrid::stockTextRoom() { return kStockWidth - 2 * kStockPad; }

QRect ProductsGrid::stockRect(int i) const {
  const QRect r = cellRect(i);
  // QRect::right() is the last pixel inside, one less than QRectF::right(), hence the + 1. For a
  // cell 400 wide at 0 this gives 399 - 12 - 118 + 1 = 270, the same left edge paintCell() gets
  // from 400 - 12 - 118.
  const QRectF ltr(r.right() - kCellPad - kStockWidth + 1, r.top() + kCellPad, kStockWidth, r.height() - 2 * kCellPad);
  return kit::mirroredIn(this, ltr, QRectF(r)).toRect();
}

void ProductsGrid::placeRing() {
  if (!ring_) {
    spinner_->hide();
    return;
  }
  const int cols = columns();
  const int rows = (count_ + cols - 1) / cols;
  // The ring is centred in the footer strip below the last row. It is a child widget and not
  // painted with the cells, so it has to be moved again after each scroll, resize or new list.
  const int top = rows * (cellHeight() + kGap) - verticalScrollBar()->value();
  spinner_->move((viewport()->width() - kRing) / 2, top + (kFooter - kRing) / 2);
  spinner_->show();
}

void ProductsGrid::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  updateBars();
  placeRing();
}

// Cells are placed from the scroll value when painted, so a repaint is enough to move them.
void ProductsGrid::scrollContentsBy(int, int) {
  placeRing();
  viewport()->update();
}

int ProductsGrid::indexAt(const QPoint& pos) const {
  const int cols = columns();
  const int h = cellHeight();
  const int y = pos.y() + verticalScrollBar()->value();
  const int row = y / (h + kGap);
  // The row comes from the height alone, then its cells are tested through cellRect(), which takes
  // care of mirrored layouts. A point in a gap, or past the last product of a partly filled row,
  // gives -1.
  for (int c = 0; c < cols; ++c) {
    const int i = row * cols + c;
    if (i < count_ && cellRect(i).contains(pos)) return i;
  }
  return -1;
}

void ProductsGrid::mouseMoveEvent(QMouseEvent* e) {
  const int i = indexAt(e->position().toPoint());
  if (i != hover_) {
    hover_ = i;
    viewport()->update();
  }
}

void ProductsGrid::leaveEvent(QEvent*) {
  hover_ = -1;
  viewport()->update();
}

void ProductsGrid::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const QPoint pos = e->position().toPoint();
  const int i = indexAt(pos);
  if (i < 0) return;
  const Rec product = at(i);  // held: the handler may change the list
  // The stock button lies inside the cell and is tested first, so a click on it does not open the
  // tile as well, even when no stock handler is set.
  if (stockRect(i).contains(pos)) {
    if (onStock) onStock(product);
  } else if (onTile) {
    onTile(product);
  }
}

void ProductsGrid::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  const int cols = columns();
  const int h = cellHeight();
  const int top = verticalScrollBar()->value();
  // Only rows that touch the viewport are painted. With 2 columns, a row step of 80, a scroll of
  // 200 and a viewport 400 high, first is 2 * 2 = 4 and last is (7 + 1) * 2 = 16, or count_ if
  // that is less.
  const int first = std::max(0, top / (h + kGap)) * cols;
  const int last = std::min(count_, ((top + viewport()->height()) / (h + kGap) + 1) * cols);
  // paintCell() reads these fonts and their metrics, so they are set before the loop, once for the
  // whole paint and not per cell.
  fonts_ = Fonts{stockFont(), st::font(16, 800), st::font(16, 700), st::font(13)};
  for (int i = first; i < last; ++i) paintCell(p, cellRect(i), *at(i), i == hover_);
  // The footer text and the ring share one strip, so the text waits until the ring is gone.
  if (!ring_ && !footer_.isEmpty()) {
    const int rows = (count_ + cols - 1) / cols;
    const QRect f(0, rows * (h + kGap) - top, viewport()->width(), kFooter);
    p.setFont(st::font(13));
    p.setPen(st::c(kit::pal(this).neutral().mutedText));
    p.drawText(f, Qt::AlignCenter, footer_);
  }
}

void ProductsGrid::paintCell(QPainter& p, const QRect& cell, const Json& product, bool hover) {
  const Pal pal = kit::pal(this);
  const Neutral& n = pal.neutral();
  const QRectF r(cell);
  st::fillRounded(p, r, 16, st::c(hover ? n.fill : n.surface));
  const bool off = hidden(product);

  const QString name = textOf(member(product, "name"));
  // Laid out left to right, then mirrored inside the cell for right-to-left layouts.
  const auto place = [&](const QRectF& x) { return kit::mirroredIn(this, x, r); };
  const QRectF thumbLtr(r.left() + kCellPad, r.center().y() - kThumb / 2.0, kThumb, kThumb);
  const QRectF thumb = place(thumbLtr);
  std::optional<QString> photo;
  if (const Json& ph = member(product, "photo"); !ph.is_null() && !textOf(ph).isEmpty()) photo = textOf(ph);
  const QImage* image = ProductThumb::cachedImage(photo);
  // Painting happens again on each scroll and hover change, so asked_ keeps a photo from being
  // requested by every repaint. The picture may arrive after the grid is gone, which the QPointer
  // catches.
  if (!image && photo && Photos::enabled() && !asked_.contains(*photo)) {
    asked_.insert(*photo);
    QPointer<QWidget> target(viewport());
    ProductThumb::fetch(*photo, viewport(), [target] {
      if (target) target->update();
    });
  }
  // The lowered opacity must end with the thumbnail: save and restore keep it off the button,
  // price and name.
  p.save();
  if (off) p.setOpacity(kHiddenOpacity);
  ProductThumb::paint(p, thumb, name, image, false, pal.dark);
  p.restore();

  // The stock button.
  const QRectF stockLtr(r.right() - kCellPad - kStockWidth, r.top() + kCellPad, kStockWidth, r.height() - 2 * kCellPad);
  const QRectF stock = place(stockLtr);
  const std::optional<double> figure = Biz::stockOf(product);
  const QString label = stockText(product);
  QColor fg, bg;
  if (!figure) {
    fg = st::c(n.mutedText);
    bg = st::c(n.fill);
  } else {
    // A minimum below 1 counts as 0. With minQty 5 a stock of 5 is already painted as low and 6 is
    // not; with minQty 0 only a stock of 0 or less is.
    const int64_t min = util::toI(member(product, "minQty"));
    if (*figure <= double(min < 1 ? 0 : min)) {
      fg = st::c(st::kDanger);
      bg = fg;
      bg.setAlpha(kLowAlpha);
    } else {
      fg = pal.primary();
      bg = pal.primarySoft();
    }
  }
  st::fillRounded(p, stock, 12, bg);
  const QFont& sf = fonts_.stock;
  const QFontMetricsF& sm = fonts_.stockM;
  // With room for 98, the text has 98 - 20 - 6 = 72 beside the icon. A label 70 wide keeps the
  // icon, one 80 wide is drawn whole without it, and one 110 wide is cut to fit as well.
  const double besideIcon = stockTextRoom() - kStockIcon - kStockIconGap;
  const bool icon = sm.horizontalAdvance(label) <= besideIcon;
  const double iconW = icon ? kStockIcon + kStockIconGap : 0;
  const double textW = std::min(sm.horizontalAdvance(label), stockTextRoom());
  // Counted from stockLtr, the place before mirroring, because place() mirrors the result;
  // starting from stock would mirror it twice. Icon and text are centred together: 26 + 70 = 96
  // starts 48 left of the middle.
  const double startX = stockLtr.center().x() - (iconW + textW) / 2;
  if (icon)
    st::drawIcon(p, place(QRectF(startX, stock.top(), kStockIcon, stock.height())), st::icon::kProducts, 18, fg);
  p.setFont(sf);
  p.setPen(fg);
  kit::drawText(p, this, place(QRectF(startX + iconW, stock.top(), textW + 1, stock.height())),
                Qt::AlignLeft | Qt::AlignVCenter, sm.elidedText(label, Qt::ElideRight, textW + 1));

  // The price.
  const QRectF price(stockLtr.left() - kCellPad - kPriceWidth, r.top(), kPriceWidth, r.height());
  p.setFont(fonts_.price);
  p.setPen(st::c(n.strongText));
  kit::drawText(p, this, place(price), Qt::AlignRight | Qt::AlignVCenter,
                fonts_.priceM.elidedText(App::I().m(util::toD(member(product, "price"))), Qt::ElideLeft, price.width()));

  // Name and detail.
  const double left = thumbLtr.right() + kCellPad;
  // The name gets what thumbnail, price and button leave. In a cell 420 wide at 0 the button
  // starts at 290 and the price at 178, the name at 76, so its width is 178 - 12 - 76 = 90. The
  // lower limit of 0 covers cells too narrow for all of them.
  const double width = std::max(0.0, price.left() - kCellPad - left);
  QStringList parts;
  const QString code = textOf(member(product, "barcode"));
  if (!member(product, "barcode").is_null() && !code.isEmpty()) parts << code;
  if (const size_t v = variationCount(product); v > 0) {
    Json args = Json::object();
    args["n"] = int64_t(v);
    parts << txt("Вариантов: {n}", args);
  }
  if (off) parts << txt("скрыт");
  const QFont& nf = fonts_.name;
  const QFont& df = fonts_.detail;
  const double nh = fonts_.nameM.height();
  const double dh = parts.isEmpty() ? 0 : fonts_.detailM.height() + 2;
  const double y = r.center().y() - (nh + dh) / 2;
  p.setFont(nf);
  p.setPen(st::c(off ? n.mutedText : n.strongText));
  kit::drawName(p, this, place(QRectF(left, y, width, nh)), Qt::AlignLeft | Qt::AlignVCenter,
                fonts_.nameM.elidedText(name, Qt::ElideRight, width));
  if (!parts.isEmpty()) {
    p.setFont(df);
    p.setPen(st::c(n.mutedText));
    kit::drawText(p, this, place(QRectF(left, y + nh + 2, width, dh - 2)), Qt::AlignLeft | Qt::AlignVCenter,
                  fonts_.detailM.elidedText(parts.join(QString::fromUtf8(Biz::kSeparator)), Qt::ElideRight, width));
  }
}

// ---------- screen ----------

ProductsScreen::ProductsScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("productsScreen"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(20, 16, 20, 0);
  l->setSpacing(0);
  connect(&App::I(), &App::notified, this, &ProductsScreen::onApp);
  // The controls are not made here but by the first refresh() that finds a store open.
  refresh();
}

ProductsScreen::~ProductsScreen() = default;

// For use after a co_await: by then the screen may have been destroyed, or the app may hold
// another store than the one the guard was taken for.
bool ProductsScreen::Guard::alive() const { return screen && App::I().holds(shop); }

ProductsScreen::Guard ProductsScreen::guard() {
  return Guard{QPointer<ProductsScreen>(this), App::I().storeSerial()};
}

void ProductsScreen::onApp() {
  // Notifications that come together make one refresh.
  if (refreshPending_) return;
  refreshPending_ = true;
  QPointer<ProductsScreen> self(this);
  async::post([self] {
    if (!self) return;
    // Cleared before the refresh, so that a notification sent during it queues another one and is
    // not lost.
    self->refreshPending_ = false;
    self->refresh();
  });
}

// Runs once, from refresh(). Several parts are made without text here, since showTexts() writes
// them in the current language.
void ProductsScreen::build() {
  built_ = true;
  body_ = new QWidget(this);
  layout()->addWidget(body_);
  auto* col = new QVBoxLayout(body_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);

  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  search_ = new SearchField([this] { search_->clear(); }, body_);
  search_->setObjectName(QStringLiteral("productsSearch"));
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) {
    // _submit() empties the field itself and wants to keep page and position, while _reset() would
    // go back to the first page and the top.
    if (clearing_) return;
    _reset([this, t] { query_ = t; });
  });
  connect(search_, &QLineEdit::returnPressed, this, [this] { _submit(search_->text()); });
  top->addWidget(search_, 1);
  add_ = new Button(QString(), Button::Kind::Filled, [this] {
    // The right is tested again at the click, as it may have changed since refresh() last set the
    // button's visibility.
    if (App::I().can(QStringLiteral("canEditPrices"))) edit(std::nullopt, std::nullopt);
  });
  add_->setObjectName(QStringLiteral("productsNew"));
  add_->setIcon(st::icon::kPlus, 20);
  top->addWidget(add_);
  col->addLayout(top);

  auto* strip = new QScrollArea(body_);
  strip->setObjectName(QStringLiteral("productsStrip"));
  strip->setFixedHeight(kStripHeight);
  strip->setFrameShape(QFrame::NoFrame);
  strip->setWidgetResizable(true);
  strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A click on a chip or the drop-down leaves the keyboard in the search
  // field: the scanner types into whatever has it.
  strip->setFocusPolicy(Qt::NoFocus);
  chipRow_ = new QWidget;
  auto* row = new QHBoxLayout(chipRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  chips_ = new QHBoxLayout;
  chips_->setSpacing(8);
  row->addLayout(chips_);
  categories_ = new QComboBox(chipRow_);
  categories_->setObjectName(QStringLiteral("productsCategory"));
  categories_->setMinimumHeight(40);
  categories_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  categories_->setFocusPolicy(Qt::TabFocus);
  // activated is sent only when the user chooses an entry, so setCurrentIndex() in
  // buildCategories() does not lead back here. The first entry carries an invalid QVariant, which
  // stands for no category.
  connect(categories_, &QComboBox::activated, this, [this](int i) {
    const QVariant v = categories_->itemData(i);
    _reset([this, v] { category_ = v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt; });
    search_->selectAll();
  });
  row->addWidget(categories_);
  row->addStretch(1);
  strip->setWidget(chipRow_);
  col->addWidget(strip);

  auto* stackHost = new QWidget(body_);
  stack_ = new QStackedLayout(stackHost);
  grid_ = new ProductsGrid(stackHost);
  // A tap on a cell, also one that opens nothing, leaves the keyboard in the field.
  grid_->setFocusPolicy(Qt::NoFocus);
  grid_->onTile = [this](const Rec& product) {
    if (App::I().can(QStringLiteral("canEditPrices"))) edit(*product, std::nullopt);
  };
  // The returned task is dropped on purpose: a QCoro task starts at once and runs on without being
  // awaited.
  grid_->onStock = [this](const Rec& product) { _receive(*product); };
  connect(grid_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _onScroll(); });
  stack_->addWidget(grid_);
  empty_ = new Empty(st::icon::kProducts, QString());
  empty_->setObjectName(QStringLiteral("productsEmpty"));
  stack_->addWidget(empty_);
  col->addWidget(stackHost, 1);
  search_->setFocus(Qt::OtherFocusReason);
}

void ProductsScreen::refresh() {
  if (!App::I().store()) {
    if (body_) body_->hide();
    order_ = ProductOrder();
    kept_.clear();
    // Makes the next readCatalogue() build the order from scratch and not compare the new store
    // with the records of the previous one.
    read_ = false;
    whole_ = false;
    list_ = std::make_shared<const std::vector<Rec>>();
    return;
  }
  if (!built_) build();
  body_->show();
  // Goes before the categories and chips are built, because a change of language clears the
  // remembered state that lets both skip their work.
  showTexts();
  add_->setVisible(App::I().can(QStringLiteral("canEditPrices")));
  // A category renamed or deleted changes what a search by its name finds,
  // though no product changed.
  const bool renamed = buildCategories();
  // readCatalogue() has to stand first: with the operands swapped, a renamed category would skip
  // the reading.
  const bool changed = readCatalogue() || renamed;
  if (changed) recompute();
  buildChips();
  showList(false);
  if (changed) warm();
}

void ProductsScreen::showTexts() {
  // The parts made once are written again in another language.
  if (I18n::lang() == textsLang_) return;
  textsLang_ = I18n::lang();
  kit::setHint(search_, txt("Поиск или штрихкод — для прихода просто отсканируйте"));
  add_->setText(txt("Новый товар"));
  categories_->setPlaceholderText(txt("Все категории"));
  empty_->setTexts(txt("Товаров не найдено"));
  // The remembered state holds no language, so it is emptied here; otherwise buildChips() would
  // see equal counts and leave the old labels.
  chipsShown_.clear();
  cats_.clear();
  categories_->clear();
}

void ProductsScreen::warm() {
  warmAt_ = 0;
  categoryNames_.clear();
  for (const Rec& c : App::I().store()->all(QString::fromLatin1(records::coll::kCategories)))
    categoryNames_.insert(textOf(member(*c, "uuid")), textOf(member(*c, "name")));
  // A slice still waiting from an earlier warming finds its number outdated and stops, so only one
  // chain of slices goes on.
  const int generation = ++warmGeneration_;
  QPointer<ProductsScreen> self(this);
  async::singleShot(kWarmStart, this, [self, generation] {
    if (self) self->warmSlice(generation);
  });
}

void ProductsScreen::warmSlice(int generation) {
  // A newer catalogue started its own warming.
  if (generation != warmGeneration_ || !App::I().store()) return;
  async::Slice slice(kWarmSlice);
  // The order first: a chip or a search needs the whole list.
  while (!order_.complete() && !slice.due()) order_.step();
  if (order_.complete()) {
    const std::vector<Rec>& all = *order_.all();
    // warmAt_ is a member, so the next slice goes on at the record where this one ran out of time.
    for (; warmAt_ < all.size() && !slice.due(); ++warmAt_) {
      (void)Biz::_keys(all[warmAt_]);
      (void)Biz::_more(all[warmAt_], categoryNames_);
    }
  }
  QPointer<ProductsScreen> self(this);
  if (!order_.complete() || warmAt_ < order_.size()) {
    async::singleShot(kWarmPause, this, [self, generation] {
      if (self) self->warmSlice(generation);
    });
    return;
  }
  // The index of the list before the search, laid out in slices too: at
  // once it holds the loop for a third of a second on a large catalogue.
  // A search keeps it while the list stays.
  if (const auto kept = keptList(); !kept->empty()) Biz::prepareSearch(App::I().store(), *kept);
}

// Returns true when any record differs from the last reading; order_, counts_ and the cached lists
// are then renewed.
bool ProductsScreen::readCatalogue() {
  Store* store = App::I().store().get();
  std::vector<Rec> raw = store->raw(kProducts);
  const std::vector<Rec>& was = order_.raw();
  // Records are compared by pointer, position by position, which stays cheap on a large catalogue
  // because no content is read.
  const bool same = read_ && raw.size() == was.size() &&
                    std::equal(raw.begin(), raw.end(), was.begin(), [](const Rec& a, const Rec& b) { return a == b; });
  if (same) return false;
  // A receipt or a sale replaces a few records and keeps their names: they
  // take the old ones' places, and the sorted list needs no new sorting.
  constexpr size_t kPatchMax = 64;
  std::unordered_map<const Json*, Rec> swaps;
  bool patch = read_ && raw.size() == was.size();
  for (size_t i = 0; patch && i < raw.size(); ++i) {
    if (raw[i] == was[i]) continue;
    // Up to 64 replaced records are patched in; the 65th difference leads to a full rebuild.
    if (swaps.size() == kPatchMax) patch = false;
    // A change in any of these can move a record or take it out of the list, so it rules out
    // patching. Three records with only a new price are swapped in place, while one new name
    // rebuilds the order.
    for (const char* key : {"uuid", "name", "deleted"})
      if (patch && member(*raw[i], key) != member(*was[i], key)) patch = false;
    if (patch) swaps.emplace(was[i].get(), raw[i]);
  }
  if (patch) {
    order_.replace(swaps);
  } else {
    order_ = ProductOrder(std::move(raw), store->productKeys());
  }
  read_ = true;
  // The cached filter lists hold the old records and may no longer match their filters.
  kept_.clear();
  const ProductOrder::Counts& c = order_.counts();
  // The order must be that of kFilters: count() and buildChips() pair the two by index.
  counts_ = {c.all, c.low, c.noCode, c.hidden};
  return true;
}

int64_t ProductsScreen::count(const QString& filter) const {
  for (size_t i = 0; i < kFilters.size(); ++i)
    if (filter == QLatin1String(kFilters[i].first)) return counts_[i];
  return 0;
}

void ProductsScreen::buildChips() {
  // The filter and the four counts form a key such as "low 120 7 3 0". While it is unchanged the
  // chips are left alone.
  QString state = filter_;
  for (int64_t c : counts_) state += QLatin1Char(' ') + QString::number(c);
  if (state == chipsShown_) return;
  chipsShown_ = state;
  // takeAt() frees the layout item but not its widget. The chip is hidden at once and deleted
  // later, because this can run inside the click handler of that very chip, through _reset().
  while (QLayoutItem* item = chips_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  for (size_t i = 0; i < kFilters.size(); ++i) {
    const QString key = QString::fromLatin1(kFilters[i].first);
    QString label = txt(kFilters[i].second);
    if (counts_[i] > 0) label += QString::fromUtf8(Biz::kSeparator) + QString::number(counts_[i]);
    auto* chip = new Chip(label, filter_ == key, [this, key] {
      _reset([this, key] { filter_ = key; });
      search_->selectAll();
    }, chipRow_);
    chip->setObjectName(QStringLiteral("productsChip"));
    chip->setAccessibleName(key);
    chip->setAccessibleDescription(label);
    chips_->addWidget(chip);
  }
}

bool ProductsScreen::buildCategories() {
  std::vector<std::pair<QString, QString>> cats;
  for (const Rec& c : Biz::categories())
    cats.emplace_back(textOf(member(*c, "uuid")), textOf(member(*c, "name")));
  // Ids, names and their order all count, so the box is filled again only when one of them
  // differs.
  const bool renamed = cats != cats_;
  if (renamed) {
    cats_ = std::move(cats);
    categories_->clear();
    categories_->addItem(txt("Все категории"), QVariant());
    for (const auto& [id, name] : cats_) categories_->addItem(name, id);
  }
  // With no category chosen the index stays -1 and the box shows its placeholder. The search
  // starts at 1 because entry 0 is the one for all categories.
  int at = -1;
  if (category_) {
    for (int i = 1; i < categories_->count(); ++i)
      if (categories_->itemData(i).toString() == *category_) at = i;
  }
  categories_->setCurrentIndex(at);
  categories_->setVisible(!cats_.empty());
  return renamed;
}

void ProductsScreen::recompute() {
  // The catalogue itself is shown as far as it is ordered; filters and
  // searches read it whole. A search's matches are ranked only as far as
  // the grid reads them: a letter or two matches most of a large catalogue.
  whole_ = everything(filter_, category_) && query_.trimmed().isEmpty();
  searched_.reset();
  found_.reset();
  if (whole_) {
    list_ = order_.first(0);
    return;
  }
  const auto kept = keptList();
  if (query_.trimmed().isEmpty()) {
    list_ = kept;
    return;
  }
  searched_ = kept;
  // The result refers to matches by their position in *searched_, so that list must be kept as
  // long as found_ is.
  found_ = std::make_shared<Search::Ranked>(Biz::rankProducts(*kept, query_));
  auto shown = std::make_shared<std::vector<Rec>>();
  // list_ and foundList_ share one vector: readFound() appends through foundList_, and the rows
  // appear in list_, which is read-only.
  list_ = shown;
  foundList_ = std::move(shown);
}

// Extends the matches read so far up to n and leaves earlier ones in place: with 60 read, n = 100
// adds 40 and n = 50 adds none.
void ProductsScreen::readFound(size_t n) {
  n = std::min(n, found_->size());
  foundList_->reserve(n);
  while (foundList_->size() < n) foundList_->push_back((*searched_)[found_->at(foundList_->size())]);
}

std::shared_ptr<const std::vector<Rec>> ProductsScreen::keptList() {
  if (everything(filter_, category_)) return order_.all();
  // The control characters keep the parts of the key apart, and "\x1e" marks no category, so that
  // it differs from a category with an empty id.
  const std::string key = filter_.toStdString() + '\x1f' + (category_ ? category_->toStdString() : std::string("\x1e"));
  auto it = kept_.find(key);
  if (it == kept_.end()) {
    const auto all = order_.all();
    const std::vector<ProductOrder::Facts>& facts = order_.facts();
    std::vector<Rec> out;
    const std::string cat = category_ ? category_->toStdString() : std::string();
    for (size_t i = 0; i < all->size(); ++i) {
      // facts and the ordered list run in parallel: entry i of both belongs to the same product.
      if (!keeps(filter_, facts[i])) continue;
      const Rec& r = (*all)[i];
      if (category_) {
        const Json& c = member(*r, "categoryId");
        // A string id is compared as stored, which saves converting it to QString for each
        // product; other kinds go through textOf().
        if (c.is_string() ? c.get_ref<const std::string&>() != cat : textOf(c) != *category_) continue;
      }
      out.push_back(r);
    }
    it = kept_.emplace(key, std::make_shared<const std::vector<Rec>>(std::move(out))).first;
  }
  return it->second;
}

// The full number of products to show, which list_->size() cannot tell while only the first rows
// have been read.
size_t ProductsScreen::listSize() const {
  if (whole_) return order_.size();
  return found_ ? found_->size() : list_->size();
}

// Unlike showList(), reads the list to its end and gives all of it.
const std::vector<Rec>& ProductsScreen::_list() {
  if (whole_) list_ = order_.all();
  if (found_) readFound(found_->size());
  return *list_;
}

void ProductsScreen::showList(bool toTop) {
  if (!grid_) return;
  // A shorter list pulls the scroll position in: that is no user scrolling.
  placing_ = true;
  // The flag has to fall on each way out, including the early return for an empty list. It stays
  // up through toTop(), so that jump is not taken for user scrolling either.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{placing_};
  const int size = int(listSize());
  // The grid reads the first rows only: those are put in order.
  if (whole_) list_ = order_.first(size_t(std::min(shown_, size)));
  if (found_) readFound(size_t(std::min(shown_, size)));
  if (size == 0) {
    stack_->setCurrentWidget(empty_);
    grid_->setList(list_, 0, false, QString());
    return;
  }
  stack_->setCurrentWidget(grid_);
  Json args = Json::object();
  args["n"] = int64_t(size);
  // With 150 products and shown_ at 100 the grid gets 100 cells and the ring; once all rows are
  // shown and no pull is running, the total stands there instead.
  grid_->setList(list_, std::min(shown_, size), pulling_ || shown_ < size, txt("Товаров: {n}", args));
  if (toTop) grid_->toTop();
}

void ProductsScreen::_reset(const std::function<void()>& change) {
  // The change comes first, since everything below reads the filter, category or query it sets.
  change();
  shown_ = kPage;
  if (!App::I().store() || !built_) return;
  recompute();
  buildChips();
  buildCategories();
  showList(true);
}

void ProductsScreen::_onScroll() {
  if (placing_) return;
  QScrollBar* bar = grid_->verticalScrollBar();
  if (bar->value() < bar->maximum() - kNearEnd) return;
  // While rows are left, scrolling only shows another page; a sync is tried once the list is used
  // up.
  if (shown_ < int(listSize())) {
    shown_ += kPage;
    showList(false);
    return;
  }
  _pullNew();
}

QCoro::Task<void> ProductsScreen::_pullNew() {
  // One pull at a time, and not before kPullEverySec whole seconds have passed: the division drops
  // the rest, so 1999 ms count as 1.
  if (pulling_ || (async::nowMs() - lastPullMs_) / 1000 < kPullEverySec) co_return;
  pulling_ = true;
  lastPullMs_ = async::nowMs();
  // Shows the ring while the sync runs, because pulling_ is now set.
  showList(false);
  QPointer<ProductsScreen> self(this);
  co_await Sync::run(false);
  // The screen may have been closed during the sync, so from here on members are reached through
  // self only.
  if (!self) co_return;
  self->pulling_ = false;
  self->showList(false);
}

// Enter, which a scanner can send after the code, ends up here. A known barcode opens the receipt;
// an unknown one offers to create the product, or only shows a message to a user without the right
// to edit. The text is taken by value because the field is cleared while it is still needed.
QCoro::Task<void> ProductsScreen::_submit(QString text) {
  const QString code = text.trimmed();
  if (code.isEmpty()) co_return;
  const Rec product = Biz::byBarcode(code);
  // The field empties for the next scan; the page and the place stay.
  clearing_ = true;
  search_->clear();
  clearing_ = false;
  query_.clear();
  recompute();
  showList(false);
  // Taken before the first co_await, so it names the store in which the code was looked up.
  const Guard g = guard();
  Json args = Json::object();
  args["c"] = code;
  args["q"] = code;
  if (product) {
    co_await _receive(*product);
  } else if (App::I().can(QStringLiteral("canEditPrices"))) {
    const bool yes = co_await kit::confirm(this, txt("Товара со штрихкодом {c} нет", args), std::nullopt,
                                           txt("Создать товар"));
    // The store may have been changed while the question was open, and the new product would then
    // go into the wrong one.
    if (yes && g.alive()) co_await products_screen::editProduct(g.screen, std::nullopt, code);
  } else {
    kit::toast(this, txt("Товар «{q}» не найден", args), true);
  }
  if (g.screen) g.screen->refocus();
}

// Both the stock button and a scan come through here, so the right is checked in one place. The
// product is taken by value because the catalogue may replace its record while the dialog is open.
QCoro::Task<void> ProductsScreen::_receive(Json product) {
  if (!App::I().can(QStringLiteral("canManageStock"))) {
    kit::toast(this, txt("Нет права менять остатки"), true);
    co_return;
  }
  const Guard g = guard();
  co_await products_screen::stockDialog(this, std::move(product));
  // The dialog had the keyboard; the next scan belongs in the field.
  if (g.screen) g.screen->refocus();
}

QCoro::Task<void> ProductsScreen::edit(std::optional<Json> product, std::optional<QString> barcode) {
  const Guard g = guard();
  co_await products_screen::editProduct(this, std::move(product), std::move(barcode));
  // The form had the keyboard; the next scan belongs in the field.
  if (g.screen) g.screen->refocus();
}

void ProductsScreen::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Done at the first showing only. Without a store there is no field yet; focused_ then stays
  // false and the next showing tries again.
  if (focused_ || !search_) return;
  // The field keeps the keyboard from the start: a scanner may type at once.
  focused_ = true;
  search_->setFocus(Qt::OtherFocusReason);
}

void ProductsScreen::refocus() {
  if (!search_) return;
  search_->setFocus(Qt::OtherFocusReason);
  // The search stays for the user to see, but the next key or scan takes
  // its place instead of joining it.
  search_->selectAll();
}
