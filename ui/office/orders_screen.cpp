/*
 * Shows the stored orders as a painted list beside the detail of the selected one. A change of
 * period, filter, search text, selection or row limit sets a field and calls rebuild, which asks
 * Biz for the matching ids and their count and sum, hands the ids to OrderRows and puts the
 * selected order into the right pane. OrderRows reads a record when a row needs it, and
 * OrderDelegate paints from those records. The model and the detail pane both compare store
 * versions to tell whether what they hold was read before a later write, and a session
 * notification makes both start afresh.
 */
#include "ui/office/orders_screen.h"

#include "core/base/answer.h"
#include "core/base/i18n.h"
#include "core/base/shop_clock.h"
#include "core/base/util.h"
#include "core/sales/biz.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "ui/kit/direction.h"
#include "ui/kit/parts.h"
#include "ui/office/office_parts.h"
#include "ui/office/order_detail.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QHash>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

constexpr int kRowHeight = 74;  // card 68 + 6 below
// Paint leaves 12 above and 4 below the button within this height, so the button itself is 44
// high.
constexpr int kMoreHeight = 60;
constexpr qint64 kWeekBack = 518400;  // today and the six days before it
constexpr char32_t kOrdersIcon = 0xE3EC;

using i18n::txt;

// A missing value, a null, a number or a text counts as false here, so an order without a boolean
// "paid" is painted as a debt.
bool isTrue(const Json& v) { return v.is_boolean() && v.get<bool>(); }

}  // namespace

// The list's rows: the orders, then one "Показать ещё" row when the list
// came back full. An order's record is read when its row is first shown.
class OrderRows : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  // False when the rows stayed the same orders: then only what changed is
  // painted again, and a keystroke that leaves the page as it was costs no
  // repaint at all. The records read so far are kept only while the store
  // has written nothing since (a sync merges its pages without a notice
  // until its end); after a notice (stale) everything is painted again.
  bool set(std::vector<QString> ids, bool more, std::optional<QString> selected, StoreVersion version, bool stale) {
    // The same ids with the same last row mean that no row moved, so a model reset can be avoided.
    // The selection may still differ, and that alone asks for a repaint without dropping the
    // records.
    if (ids == ids_ && more == more_) {
      const bool picked = selected != selected_;
      const bool written = version != readAt_;
      selected_ = std::move(selected);
      readAt_ = version;
      // Emptying the slots makes at() read each order again when it is next painted. The slots
      // must stay as many as the ids, because at() indexes both with the same row.
      if (stale || written) recs_.assign(ids_.size(), nullptr);
      if ((stale || written || picked) && rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
      return false;
    }
    // The ids, the record slots and the last row change together between the begin and end calls,
    // so the view never asks for rows while they disagree.
    beginResetModel();
    ids_ = std::move(ids);
    recs_.assign(ids_.size(), nullptr);
    more_ = more;
    selected_ = std::move(selected);
    readAt_ = version;
    endResetModel();
    return true;
  }
  const std::vector<QString>& ids() const { return ids_; }
  // The order of a row as stored now; null once it is gone.
  Rec at(int row) const {
    // The row must be below ids_.size(), so callers test isMore first. A null slot means not read
    // yet or not found, and it is looked up again at the next call. A record once found stays as
    // it was read until set() empties the slots.
    Rec& r = recs_[size_t(row)];
    if (!r)
      if (Store* store = Biz::s()) r = store->get(QStringLiteral("orders"), ids_[size_t(row)]);
    return r;
  }
  // Reads the orders not read so far, so a call over a long list costs one store lookup for each
  // missing record. Orders that are gone are left out, so an index here need not match the row in
  // the list. The result is a shared buffer that the next call fills again.
  const std::vector<Rec>& rows() const {
    all_.clear();
    for (int i = 0; i < int(ids_.size()); ++i)
      if (Rec r = at(i)) all_.push_back(std::move(r));
    return all_;
  }
  bool more() const { return more_; }
  // The extra row sits right after the orders: with 200 ids, rows 0 to 199 are orders and row 200
  // is the button. This says nothing of whether that row exists, which is what more_ holds.
  bool isMore(int row) const { return row == int(ids_.size()); }
  // The bound is tested first because the delegate may ask for a row past the ids, where indexing
  // would be out of range.
  bool isSelected(int row) const { return row < int(ids_.size()) && selected_ && ids_[size_t(row)] == *selected_; }

  int rowCount(const QModelIndex& parent = {}) const override {
    // A list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(ids_.size()) + (more_ ? 1 : 0);
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // The delegate draws orders from their records and takes text from here for the last row.
    // Other roles get an empty value.
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    if (isMore(index.row())) return txt("Показать ещё");
    const Rec r = at(index.row());
    return r ? textOf(member(*r, "code")) : QString();
  }

 private:
  std::vector<QString> ids_;
  mutable std::vector<Rec> recs_;
  mutable std::vector<Rec> all_;
  bool more_ = false;
  std::optional<QString> selected_;
  StoreVersion readAt_;  // the records recs_ were read from
};

namespace {

// The chips of a row (where it came from, its state, a debt) are a handful
// of texts in a handful of colours: each is painted once into a picture
// and copied from there, rather than laid out and painted on every row of
// every repaint.
class Pills {
 public:
  // Paints the chip with its left edge at x, centred on centreY; its width.
  double paint(QPainter& p, double x, double centreY, const QString& text, const QColor& color) {
    // The scale of the target and the font size are part of the key, so a window moved to a screen
    // with another scale gets its own sharp picture instead of a stretched one.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QFont f = st::font(12, 700);
    const QString key = text + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|') +
                        QString::number(dpr) + QLatin1Char('|') + QString::number(f.pixelSize());
    auto it = cache_.constFind(key);
    if (it == cache_.constEnd()) {
      // The whole cache goes at 64 pictures rather than the oldest entry. The chips still in use
      // are painted again as their rows come up, and this keeps memory bounded when texts, colours
      // or scales change.
      if (cache_.size() >= kMost) cache_.clear();
      const QFontMetricsF fm(f);
      const QSizeF size(fm.horizontalAdvance(text) + 16, fm.height() + 4);
      // toSize rounds to the nearest pixel, so 50.4 would become 50 and cut the right edge. The
      // extra pixel leaves room for it, and the unrounded size is kept beside the picture for
      // placing the next chip.
      QPixmap pic((size * dpr).toSize() + QSize(1, 1));
      pic.setDevicePixelRatio(dpr);
      pic.fill(Qt::transparent);
      QPainter pp(&pic);
      pp.setRenderHint(QPainter::Antialiasing);
      office::paintPill(pp, 0, size.height() / 2, text, color);
      pp.end();
      it = cache_.insert(key, Pill{pic, size});
    }
    p.drawPixmap(QPointF(x, centreY - it->size.height() / 2), it->pic);
    // The gap to the next chip is not included, so the caller adds its own.
    return it->size.width();
  }

 private:
  static constexpr int kMost = 64;
  struct Pill {
    QPixmap pic;
    QSizeF size;
  };
  QHash<QString, Pill> cache_;
};

// Draws the rows straight from the model's records and keeps no state but the chip pictures. Paint
// is const, which is why the chip cache is mutable. Heights must agree with the insets in paint,
// since both are fixed numbers.
class OrderDelegate : public QStyledItemDelegate {
 public:
  OrderDelegate(QListView* view, OrderRows* model) : QStyledItemDelegate(view), view_(view), model_(model) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(option.rect.width(), model_->isMore(index.row()) ? kMoreHeight : kRowHeight);
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const Pal pal = kit::pal(view_);
    const Neutral& n = pal.neutral();
    // Pen, brush and font are changed below, so each way out of this method restores the painter;
    // otherwise the next row would start with this row's settings.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (model_->isMore(index.row())) {
      const QRectF r = QRectF(option.rect).adjusted(0, 12, 0, -4);
      p->setPen(QPen(pal.primary(), 1.5));
      p->setBrush(Qt::NoBrush);
      // Half of the 1.5 wide pen falls outside the path, so the path is drawn in by 0.75 to keep
      // the outline within the rectangle.
      p->drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
      p->setFont(st::font(15, 700));
      p->setPen(pal.primary());
      p->drawText(r, Qt::AlignCenter, index.data().toString());
      p->restore();
      return;
    }
    const Rec rec = model_->at(index.row());
    // An order deleted since the ids were read leaves its row blank until the next rebuild takes
    // the id out.
    if (!rec) {
      p->restore();
      return;
    }
    const Json& o = *rec;
    const QRectF card = QRectF(option.rect).adjusted(0, 0, 0, -6);
    p->setPen(Qt::NoPen);
    p->setBrush(model_->isSelected(index.row()) ? pal.primarySoft() : st::c(n.surface));
    p->drawRoundedRect(card, 16, 16);
    // A row of 74 less the gap of 6 gives a card of 68, and 12 off at top and bottom leaves 44 for
    // the two lines of text.
    const QRectF in = card.adjusted(14, 12, -14, -12);
    const bool gone = OrderDetail::isVoid(o);

    // Total at the right. An amount reads as one unit in a right-to-left
    // window too, the currency after the figure.
    const QString total = kit::ltrIn(view_, App::I().m(util::toD(member(o, "total"))));
    QFont tf = st::font(16, 800);
    tf.setStrikeOut(gone);
    // The total is measured first because the second line has to end before it. In a card with 332
    // inside and a total 80 wide, that line gets 332 - 80 - 12 = 240 and is cut with dots beyond
    // that.
    const double tw = QFontMetricsF(tf).horizontalAdvance(total) + 2;
    p->setFont(tf);
    p->setPen(st::c(gone ? n.mutedText : n.strongText));
    p->drawText(QRectF(in.right() - tw, in.top(), tw, in.height()), Qt::AlignRight | Qt::AlignVCenter, total);
    const double width = in.width() - tw - 12;

    // First line: number and chips.
    const QFont nf = st::font(16, 800);
    const QFontMetricsF nfm(nf);
    const double lineH = nfm.height();
    const QString code = kit::ltrIn(view_, QStringLiteral("№") + textOf(member(o, "code")));
    const double cw = nfm.horizontalAdvance(code) + 1;
    p->setFont(nf);
    p->setPen(st::c(n.strongText));
    p->drawText(QRectF(in.left(), in.top(), cw, lineH), Qt::AlignLeft | Qt::AlignVCenter, code);
    // From here x moves along the first line: past the number and 8 of space, then past each chip
    // and 6 more.
    double x = in.left() + cw + 8;
    const double cy = in.top() + lineH / 2;
    x += pills_.paint(*p, x, cy, Biz::sourceLabel(textOf(member(o, "source"))), st::c(n.mutedText)) + 6;
    // A void order shows its state and no debt chip, even when it was not paid, and its total is
    // struck through.
    if (gone) {
      pills_.paint(*p, x, cy, Biz::statusLabel(textOf(member(o, "status"))), st::c(st::kDanger));
    } else if (!isTrue(member(o, "paid"))) {
      pills_.paint(*p, x, cy, txt("Долг"), st::c(n.strongText));
    }

    // Second line: when, and for whom.
    QStringList parts;
    if (const std::optional<QDateTime> t = ShopClock::parse(member(o, "createdAt")))
      parts << util::dateStr(*t) + QLatin1Char(' ') + util::timeStr(*t);
    const QString client = textOf(member(o, "clientName"));
    // A name without a client id is not shown, so both must be present for the second line to name
    // the client.
    if (!textOf(member(o, "clientId")).isEmpty() && !client.isEmpty()) parts << client;
    const QFont sf = st::font(13);
    const QFontMetricsF sfm(sf);
    p->setFont(sf);
    p->setPen(st::c(n.mutedText));
    p->drawText(QRectF(in.left(), in.top() + lineH + 4, width, sfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                sfm.elidedText(parts.join(QString::fromUtf8(Biz::kSeparator)), Qt::ElideRight, width));
    p->restore();
  }

 private:
  QListView* view_;
  OrderRows* model_;
  mutable Pills pills_;
};

}  // namespace

// Builds the parts that last as long as the screen and leaves hint, selectors and the empty text
// unset, since showTexts writes them in the first rebuild that finds a store. rebuild must
// therefore come last, when the model, the list and the stack exist.
OrdersScreen::OrdersScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ordersScreen"));
  const office::TwoPane panes = office::twoPane(this);
  body_ = panes.body;
  right_ = panes.detail;
  QVBoxLayout* col = panes.list;
  search_ = office::searchField("ordersSearch", QString());
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { setQuery(text); });
  col->addWidget(search_);
  segs_ = new QVBoxLayout;
  segs_->setContentsMargins(0, 0, 0, 0);
  segs_->setSpacing(10);
  col->addLayout(segs_);
  summary_ = new Label(QString(), 14, 500, Tone::Muted);
  summary_->setObjectName(QStringLiteral("ordersSummary"));
  col->addWidget(summary_);

  listStack_ = new QStackedWidget;
  model_ = new OrderRows(this);
  list_ = office::rowList("ordersList", model_);
  list_->setItemDelegate(new OrderDelegate(list_, model_));
  list_->setAutoFillBackground(false);
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
    // The last row has no id, so it has to be told apart before the ids are indexed.
    if (model_->isMore(index.row())) {
      more();
    } else if (index.row() < int(model_->ids().size())) {
      select(model_->ids()[size_t(index.row())]);
    }
  });
  listStack_->addWidget(list_);
  empty_ = new Empty(kOrdersIcon, QString());
  empty_->setObjectName(QStringLiteral("ordersEmpty"));
  listStack_->addWidget(empty_);
  col->addWidget(listStack_, 1);

  connect(&App::I(), &App::notified, this, &OrdersScreen::onApp);
  rebuild();
}

OrdersScreen::~OrdersScreen() = default;

std::optional<QDateTime> OrdersScreen::from() const {
  const QDateTime now = ShopClock::now();
  // The shop's date is carried as UTC, so a change to summer time on this machine cannot shift a
  // midnight.
  const QDateTime midnight(now.date(), QTime(0, 0), Qt::UTC);
  if (period_ == QLatin1String("today")) return midnight;
  // On the 10th this gives the 4th at 00:00: 518400 seconds are six days of 86400, which with
  // today makes seven.
  if (period_ == QLatin1String("week")) return midnight.addSecs(-kWeekBack);
  if (period_ == QLatin1String("month")) return QDateTime(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0), Qt::UTC);
  return std::nullopt;
}

void OrdersScreen::setPeriod(const QString& period) {
  period_ = period;
  // A new choice starts again from one page, so a limit raised by more() under the old one does
  // not carry over. The selection stays, and the right pane keeps its order even if the new list
  // lacks it.
  limit_ = kPage;
  placeSegs();
  rebuild();
}

void OrdersScreen::setFilter(const QString& filter) {
  filter_ = filter;
  limit_ = kPage;
  placeSegs();
  rebuild();
}

void OrdersScreen::setQuery(const QString& query) {
  // The field calls back through textChanged.
  if (search_->text() != query) {
    search_->setText(query);
    return;
  }
  // Reached when the field already shows this text, either from typing or from the callback of the
  // setText above. So query_ and the visible text cannot drift apart, and one change causes one
  // rebuild.
  query_ = query;
  limit_ = kPage;
  rebuild();
}

void OrdersScreen::select(const QString& uuid) {
  selected_ = uuid;
  rebuild();
}

void OrdersScreen::more() {
  // The list is asked for again from the start with the larger limit, not continued from the last
  // row.
  limit_ += kPage;
  rebuild();
}

const std::vector<Rec>& OrdersScreen::rows() const { return model_->rows(); }
OrderDetail* OrdersScreen::detail() const { return detail_; }
bool OrdersScreen::hasMore() const { return model_->more(); }
QString OrdersScreen::summary() const { return summary_->text(); }

// A notice may bring changes that the record version does not show, so everything on screen is
// treated as stale.
void OrdersScreen::onApp() { rebuild(true); }

// Throws both selectors away and makes them anew with the current period_ and filter_ as the
// chosen entries. Anything that changes one of these fields must call this, or the old choice
// stays marked.
void OrdersScreen::placeSegs() {
  while (QLayoutItem* item = segs_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // The old selector lives on until the event loop deletes it, so it is hidden at once to keep
      // it from showing beside the new one.
      w->hide();
      w->deleteLater();
    }
    // takeAt hands over the layout item, which does not own the widget, so the two are freed
    // separately.
    delete item;
  }
  // A tap rebuilds the selectors; the tapped one goes only after its event.
  auto later = [this](auto fn) { QMetaObject::invokeMethod(this, fn, Qt::QueuedConnection); };
  std::vector<std::pair<QString, QString>> periods{{QStringLiteral("today"), txt("Сегодня")},
                                                   {QStringLiteral("week"), txt("7 дней")},
                                                   {QStringLiteral("month"), txt("Месяц")},
                                                   {QStringLiteral("all"), txt("Все")}};
  auto* p = Seg::of<QString>(periods, period_, [this, later](QString v) { later([this, v] { setPeriod(v); }); }, true);
  p->setObjectName(QStringLiteral("ordersPeriod"));
  segs_->addWidget(p);
  std::vector<std::pair<QString, QString>> filters{{QStringLiteral("all"), txt("Все")},
                                                   {QStringLiteral("unpaid"), txt("Долги")},
                                                   {QStringLiteral("offline"), txt("С кассы")},
                                                   {QStringLiteral("canceled"), txt("Отмены")}};
  auto* f = Seg::of<QString>(filters, filter_, [this, later](QString v) { later([this, v] { setFilter(v); }); }, true);
  f->setObjectName(QStringLiteral("ordersFilter"));
  segs_->addWidget(f);
}

void OrdersScreen::showTexts() {
  // The parts made once are written again in another language.
  if (I18n::lang() == textsLang_) return;
  textsLang_ = I18n::lang();
  kit::setHint(search_, txt("Номер, клиент или товар"));
  empty_->setTexts(txt("Заказов нет"));
  if (placeholder_) placeholder_->setTexts(txt("Выберите заказ слева"));
  placeSegs();
}

// Brings the whole screen in line with the fields and the store. Without a store the body is
// hidden and the rest is left as it was until a later rebuild finds one.
void OrdersScreen::rebuild(bool stale) {
  Store* store = Biz::s();
  body_->setVisible(store != nullptr);
  if (!store) return;
  showTexts();
  day_.saw(ShopClock::now().date());
  // One start is used for both queries, so the count and sum cover the same period as the rows
  // even if midnight falls between them.
  const std::optional<QDateTime> start = from();
  const std::optional<std::vector<QString>> list = answerOf(Biz::orderIds(limit_, filter_, start, query_));
  const std::optional<std::pair<int64_t, double>> sum = answerOf(Biz::ordersSummary(filter_, start, query_));
  if (!list || !sum) {
    // A failed read empties the list but shows the list page, not the empty page, so that the
    // screen does not claim there are no orders. The error stands in the summary instead.
    model_->set({}, false, selected_, store->version(), stale);
    summary_->setText(txt("Не удалось прочитать заказы"));
    summary_->setColor(st::c(st::kDanger));
    listStack_->setCurrentIndex(0);
  } else {
    // A list as long as the limit may have more behind it. With exactly 200 matches the button
    // shows, and after a tap the limit is 400, 200 come back and the button goes.
    const bool full = int64_t(list->size()) >= limit_;
    model_->set(*list, full, selected_, store->version(), stale);
    // Takes back the danger colour that an earlier failed read may have left.
    summary_->setColor(std::nullopt);
    summary_->setText(i18n::t(QStringLiteral("Заказов: {n} на {sum}"),
                              Json{{"n", sum->first}, {"sum", App::I().m(sum->second)}}));
    listStack_->setCurrentIndex(list->empty() ? 1 : 0);
  }

  // The selected order as stored now, whatever the list shows.
  Rec order = selected_ ? store->get(QStringLiteral("orders"), *selected_) : nullptr;
  if (order) {
    // For the same order the pane is updated in place rather than replaced. The version is
    // compared because the pane shows other records too, which may have changed while the order
    // did not.
    if (detail_ && records::uuidOf(detail_->order()) == *selected_) {
      // The pane also shows what comes with a notice (rights, zone,
      // currency) and other records (notes, sellers' names).
      detail_->setOrder(*order, stale || store->version() != detailAt_);
    } else {
      if (detail_) {
        detail_->hide();
        detail_->deleteLater();
      }
      if (placeholder_) {
        placeholder_->hide();
        placeholder_->deleteLater();
      }
      detail_ = new OrderDetail(*order);
      right_->addWidget(detail_);
    }
    detailAt_ = store->version();
  } else {
    // The selection itself is kept, so if the order is found again at a later rebuild its detail
    // comes back. detail_ is cleared by hand because the pane still exists until the event loop
    // deletes it.
    if (detail_) {
      detail_->hide();
      detail_->deleteLater();
      detail_ = nullptr;
    }
    if (!placeholder_) {
      auto* e = new Empty(kOrdersIcon, txt("Выберите заказ слева"));
      e->setObjectName(QStringLiteral("ordersPick"));
      placeholder_ = e;
      right_->addWidget(e);
    }
  }
}
