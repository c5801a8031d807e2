/*
 * Lets the user pick one product from a searchable list and hands the picked record back to a
 * coroutine. Each change of the search text runs the search again and replaces the model's rows,
 * and the delegate paints a row from the model's name, subtitle and price roles. A click copies
 * the record into an optional that the dialog and the coroutine share, then closes the dialog. The
 * coroutine reads the optional after the dialog has ended, so it is still empty when no row was
 * clicked.
 */
#include "ui/office/product_picker.h"

#include "core/base/i18n.h"
#include "core/base/util.h"
#include "core/sales/biz.h"
#include "core/session/session.h"
#include "ui/kit/dialog.h"
#include "ui/kit/direction.h"
#include "ui/kit/parts.h"
#include "ui/sale/sale_catalogue.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <memory>

namespace product_picker {
namespace {

constexpr int kContentWidth = 520;
constexpr int kContentHeight = 520;
constexpr int kFieldHeight = 52;
constexpr int kListGap = 10;
constexpr int kRowHeight = 60;

using i18n::txt;

// Every product, hidden ones included, matched against the search text; the
// first kMaxRows of the result.
std::vector<Rec> listOf(const QString& query) {
  std::vector<Rec> found = Biz::findProducts(Biz::products(false), query);
  // The cut comes after the search, not before it, so a product far down the catalogue can still
  // be found: 200 matches are listed as 80, while 30 matches are all listed.
  if (found.size() > size_t(kMaxRows)) found.resize(kMaxRows);
  return found;
}

class PickModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  void setProducts(std::vector<Rec> rows) {
    // The whole model is reset, since a new search can change any row. rows_ may be replaced only
    // between the two calls, or the view would keep indexes into the old rows.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }
  // There is no range check here: data() and the click handler compare the row with rowCount()
  // before they call it.
  const Rec& at(int row) const { return rows_[size_t(row)]; }

  // The list is flat, so a valid parent has no children and gets 0.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Json& p = *at(index.row());
    switch (role) {
      case Qt::DisplayRole: return textOf(member(p, "name"));
      case kSubtitleRole: {
        const size_t n = Biz::variations(p).size();
        // An empty subtitle makes the delegate leave out the second line and centre the name
        // alone.
        if (n == 0) return QString();
        Json args = Json::object();
        args["n"] = int64_t(n);
        return i18n::t(QStringLiteral("Вариантов: {n}"), args);
      }
      case kPriceRole: return App::I().m(util::toD(member(p, "price")));
      default: return {};
    }
  }

 private:
  std::vector<Rec> rows_;
};

class PickDelegate : public QStyledItemDelegate {
 public:
  explicit PickDelegate(QWidget* view) : QStyledItemDelegate(view), view_(view) {}

  // The same height for each row is what setUniformItemSizes(true) on the list relies on.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return QSize(option.rect.width(), kRowHeight);
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const Neutral& n = kit::pal(view_).neutral();
    // Two pixels off the top and the bottom leave a gap of 4 between neighbouring hover
    // backgrounds: a row of 60 paints 56.
    const QRectF r = QRectF(option.rect).adjusted(0, 2, 0, -2);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (option.state.testFlag(QStyle::State_MouseOver)) {
      p->setPen(Qt::NoPen);
      p->setBrush(st::c(n.fill));
      p->drawRoundedRect(r, 12, 12);
    }

    // Laid out left to right, then mirrored inside the row for right-to-left layouts.
    const auto place = [&](const QRectF& x) { return kit::mirroredIn(view_, x, r); };
    const QString price = kit::ltrIn(view_, index.data(kPriceRole).toString());
    const QFont priceFont = st::font(15, 600);
    // The price is measured first because the name gets the room that is left. In a row 520 wide
    // starting at 0, right is 508; a price 72 wide leaves the name 508 - 72 - 12 - 12 = 412.
    const double pw = QFontMetricsF(priceFont).horizontalAdvance(price) + 2;
    const double right = r.right() - 12;
    p->setFont(priceFont);
    p->setPen(st::c(n.mutedText));
    kit::drawText(*p, view_, place(QRectF(right - pw, r.top(), pw, r.height())), Qt::AlignRight | Qt::AlignVCenter,
                  price);

    const double left = r.left() + 12;
    const double width = std::max(0.0, right - pw - 12 - left);
    const QString sub = index.data(kSubtitleRole).toString();
    const QFont title = st::font(16, 600);
    const QFont subFont = st::font(13.5);
    const double th = QFontMetricsF(title).height();
    const double sh = sub.isEmpty() ? 0 : QFontMetricsF(subFont).height() + 2;
    // Name and subtitle are centred as one block: heights of 20 and 18 start 19 above the middle,
    // a name alone starts 10 above it.
    const double top = r.center().y() - (th + sh) / 2;
    p->setFont(title);
    p->setPen(st::c(n.strongText));
    // A name reads as whoever keyed it in wrote it: "Апельсины «Свежесть»"
    // keeps its closing quote at its end in Arabic and Persian.
    kit::drawName(*p, view_, place(QRectF(left, top, width, th)), Qt::AlignLeft | Qt::AlignVCenter,
                  QFontMetricsF(title).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
    if (!sub.isEmpty()) {
      p->setFont(subFont);
      p->setPen(st::c(n.secondaryText));
      kit::drawText(*p, view_, place(QRectF(left, top + th + 2, width, sh - 2)), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetricsF(subFont).elidedText(sub, Qt::ElideRight, width));
    }
    p->restore();
  }

 private:
  QWidget* view_;
};

class ProductPick : public Dialog {
 public:
  explicit ProductPick(std::shared_ptr<std::optional<Json>> answer)
      : Dialog(txt("Выбрать товар"), kContentWidth + 48), answer_(std::move(answer)) {
    setObjectName(QStringLiteral("productPick"));
    auto* content = new QWidget;
    content->setFixedHeight(kContentHeight);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(kListGap);

    // Enter has nothing of its own to do here: the field only narrows the list.
    search_ = new SearchField([this] { search_->clear(); }, content);
    search_->setObjectName(QStringLiteral("productPickSearch"));
    search_->setMinimumHeight(kFieldHeight);
    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
    col->addWidget(search_);

    list_ = new QListView(content);
    list_->setObjectName(QStringLiteral("productPickList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // Without focus of its own the list leaves the keyboard in the search field while the user
    // scrolls or clicks.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setMouseTracking(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // The view does not take ownership of its delegate or its model, so each gets a QObject parent
    // that deletes it.
    list_->setItemDelegate(new PickDelegate(list_));
    model_ = new PickModel(this);
    list_->setModel(model_);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
      if (!index.isValid() || index.row() >= model_->rowCount()) return;
      *answer_ = *model_->at(index.row());
      // The answer has to be written before this call, because closing the dialog lets pickProduct
      // go on and read it.
      finish();
    });
    col->addWidget(list_, 1);
    body()->addWidget(content);
    setFocusTarget(search_);
    // Fills the list before anything is typed. It reads search_ and model_, so it comes after both
    // are made.
    refresh();
  }

 private:
  void refresh() { model_->setProducts(listOf(search_->text())); }

  std::shared_ptr<std::optional<Json>> answer_;
  SearchField* search_ = nullptr;
  QListView* list_ = nullptr;
  PickModel* model_ = nullptr;
};

}  // namespace

// The coroutine keeps its own share of the answer, so reading it does not depend on the dialog
// still existing.
QCoro::Task<std::optional<Json>> pickProduct(QWidget* context) {
  auto answer = std::make_shared<std::optional<Json>>();
  auto* picker = new ProductPick(answer);
  co_await Dialog::exec(context, picker);
  co_return *answer;
}

}  // namespace product_picker
