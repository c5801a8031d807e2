/*
 * Shows a drop-down list as a layer of the window and hands the picked row back to a waiting
 * coroutine. kit::menu wraps the given widgets in rows, pushes a MenuLayer and waits on an answer
 * shared with onGone. A tap goes through choose, which notes the index and calls dismiss; Esc and
 * a press outside the card call dismiss directly. dismiss fires onGone, which sets the answer, and
 * then takes the layer off.
 */
#include "ui/kit/menu.h"

#include "ui/kit/layers.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/pending.h"
#include "ui/kit/style.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kPad = 6;
constexpr int kRadius = 14;

// One row of a menu: hover and press tint, the current row marked.
class MenuRow : public QWidget {
 public:
  MenuRow(QWidget* content, bool current, std::function<void()> onTap)
      : current_(current), onTap_(std::move(onTap)) {
    // relayout counts on this height when it works out how tall the card should be.
    setFixedHeight(kit::kMenuRow);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(14, 0, 14, 0);
    l->addWidget(content);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Pal pal = kit::pal(this);
    QColor tint = pal.primary();
    tint.setAlphaF(current_ ? 0.12 : 0);
    if (underMouse()) tint = QColor::fromRgba(pal.neutral().fill);
    if (tint.alpha() == 0) return;
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 10, 10);
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
  }

 private:
  bool current_;
  std::function<void()> onTap_;
};

}  // namespace

MenuLayer::MenuLayer(QWidget* anchor, std::vector<QWidget*> rows, kit::MenuOptions options, QWidget* parent)
    : QWidget(parent), anchor_(anchor), o_(options) {
  setObjectName(QStringLiteral("menu"));
  setFocusPolicy(Qt::StrongFocus);
  card_ = new QWidget(this);
  card_->setObjectName(QStringLiteral("menuCard"));
  auto* cl = new QVBoxLayout(card_);
  cl->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(card_);
  scroll_ = scroll;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* list = new QWidget;
  list->setAutoFillBackground(false);
  auto* ll = new QVBoxLayout(list);
  ll->setContentsMargins(kPad, kPad, kPad, kPad);
  ll->setSpacing(0);
  for (int i = 0; i < int(rows.size()); ++i) {
    auto* row = new MenuRow(rows[size_t(i)], i == o_.current, [this, i] { choose(i); });
    rows_.push_back(row);
    ll->addWidget(row);
  }
  ll->addStretch(1);
  scroll->setWidget(list);
  cl->addWidget(scroll);
}

MenuLayer::~MenuLayer() {
  // A layer destroyed without a dismissal, for instance along with its window, still answers, with
  // no choice; otherwise the caller would wait for good.
  if (!done_ && onGone) onGone();
}

void MenuLayer::choose(int index) {
  if (done_) return;
  chosen_ = index;
  dismiss();
}

void MenuLayer::dismiss() {
  if (done_) return;
  // Set before onGone runs, so a call back into dismiss, or the destructor later, does not answer
  // twice.
  done_ = true;
  if (onGone) onGone();
  if (auto* layers = Layers::of(this)) {
    // pop defers the deletion, as the branch below does: this call may come from the mouse handler
    // of a row inside the layer.
    layers->pop(this);
  } else {
    hide();
    deleteLater();
  }
}

void MenuLayer::relayout() {
  if (width() <= 0 || height() <= 0) return;
  QRect a(QPoint(8, 8), QSize(0, 0));
  if (anchor_) a = QRect(mapFromGlobal(anchor_->mapToGlobal(QPoint(0, 0))), anchor_->size());
  const int w = std::min(std::max(a.width(), o_.minWidth), width() - 16);
  const int want = int(rows_.size()) * kit::kMenuRow + 2 * kPad;
  const int below = height() - a.bottom() - 12;
  const int above = a.top() - 12;
  int h = std::min(want, o_.maxHeight);
  int y = a.bottom() + 4;
  // Opens upward only when the list does not fit below and there is more room above. In a layer
  // 600 high, with the anchor from 500 to 539 and 5 rows, h is 252, below 49 and above 488, so y
  // becomes 244 and the card ends 4 px over the anchor.
  if (h > below && above > below) {
    h = std::min(h, above);
    y = a.top() - 4 - h;
  } else {
    // The room below counts as at least 60 px, one row and its padding, however low the anchor
    // sits.
    h = std::min(h, std::max(below, kit::kMenuRow + 2 * kPad));
  }
  int x = layoutDirection() == Qt::RightToLeft ? a.right() - w + 1 : a.left();
  x = std::clamp(x, 8, std::max(8, width() - w - 8));
  card_->setGeometry(x, std::max(8, y), w, h);
  // The current row in view when the menu opens.
  if (!shownCurrent_ && o_.current >= 0 && o_.current < int(rows_.size())) {
    // Once only, so a later resize leaves the user's scrolling alone.
    shownCurrent_ = true;
    // ensureWidgetVisible reads the row's position, which is settled only after both layouts have
    // run, the outer one first.
    card_->layout()->activate();
    scroll_->widget()->layout()->activate();
    scroll_->ensureWidgetVisible(rows_[size_t(o_.current)], 0, kit::kMenuRow);
  }
  update();
}

void MenuLayer::resizeEvent(QResizeEvent*) { relayout(); }

void MenuLayer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(card_->geometry());
  for (int i = 1; i <= 4; ++i) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 10));
    p.drawRoundedRect(r.adjusted(-i, -i + 2, i, i + 2), kRadius + i, kRadius + i);
  }
  p.setBrush(st::c(kit::pal(this).neutral().surface));
  p.drawRoundedRect(r, kRadius, kRadius);
}

void MenuLayer::mousePressEvent(QMouseEvent* e) {
  // A press that a row leaves unhandled climbs up to here too, so the position decides.
  if (!card_->geometry().contains(e->position().toPoint())) dismiss();
}

void MenuLayer::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    dismiss();
    return;
  }
  QWidget::keyPressEvent(e);
}

namespace kit {

QCoro::Task<std::optional<int>> menu(QWidget* anchor, std::vector<QWidget*> rows, MenuOptions options) {
  Layers* layers = anchor ? Layers::of(anchor) : nullptr;
  if (!layers) {
    // The rows were taken over, so they are freed here when no menu can show.
    for (QWidget* w : rows) delete w;
    co_return std::nullopt;
  }
  auto answer = std::make_shared<Pending<std::optional<int>>>();
  auto* layer = new MenuLayer(anchor, std::move(rows), options);
  QPointer<MenuLayer> guard(layer);
  layer->onGone = [answer, guard] { answer->set(guard ? guard->chosen() : std::nullopt); };
  layers->push(layer);
  // push has just given the layer its size, which the placing of the card depends on.
  layer->relayout();
  layer->setFocus(Qt::OtherFocusReason);
  co_return co_await wait(answer.get());
}

}  // namespace kit
