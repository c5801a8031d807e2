/*
 * Draws a field for one choice out of a list and runs the popup it is chosen from. open() builds a
 * ListPopup around a scroll area with a Rows widget, fits it to the room in the window and keeps
 * it in list_; a click on a row goes through a lambda to choose(), which closes the popup, moves
 * selected_ and calls onChosen_. Rows reads items_ through a pointer into the field, so items_ has
 * to stay in place while the list is open. Flags, item texts and the arrow are placed left to
 * right first and then passed through kit::mirrored.
 */
#include "ui/kit/drop_down.h"

#include "ui/kit/direction.h"
#include "ui/kit/flag.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kFieldH = 52;
constexpr int kLabelH = 22;
// Painting, hit testing, the popup height and the scroll position all divide or multiply by this,
// so rows must keep one height.
constexpr int kRowH = 48;
constexpr int kListGap = 4;
constexpr double kFlagPx = 24;

// The rows of the open list, painted in one widget so a long list stays cheap.
class Rows : public QWidget {
 public:
  Rows(const std::vector<DropDown::Item>* items, int selected, std::function<void(int)> onPick, QWidget* parent)
      : QWidget(parent), items_(items), selected_(selected), onPick_(std::move(onPick)) {
    setMouseTracking(true);
    setFixedHeight(static_cast<int>(items->size()) * kRowH);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Pal pal = kit::pal(this);
    const Neutral& n = pal.neutral();
    // Only rows touching the dirty area are painted: a strip from y 100 to 200 gives rows 2 to 4.
    // The clamps keep the indexes inside items_, and an empty vector gives last = -1, so the loop
    // does nothing.
    const int first = std::max(0, e->rect().top() / kRowH);
    const int last = std::min(static_cast<int>(items_->size()) - 1, e->rect().bottom() / kRowH);
    for (int i = first; i <= last; ++i) {
      const QRectF r(0, i * kRowH, width(), kRowH);
      if (i == hover_ || i == selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(i == selected_ ? pal.primarySoft() : st::c(n.fill));
        p.drawRoundedRect(r.adjusted(4, 2, -4, -2), 10, 10);
      }
      double x = 16;
      const DropDown::Item& item = (*items_)[i];
      if (!item.flag.isEmpty()) {
        const QImage flag = Flag::image(item.flag, kFlagPx, devicePixelRatioF());
        const QSizeF fs(kFlagPx, kFlagPx * 0.7);
        p.drawImage(kit::mirrored(this, QRectF(QPointF(x, r.center().y() - fs.height() / 2), fs)), flag);
        x += kFlagPx + 10;
      }
      p.setFont(st::font(15, i == selected_ ? 600 : 400));
      p.setPen(st::c(n.strongText));
      kit::drawText(p, this, kit::mirrored(this, QRectF(x, r.top(), r.width() - x - 12, r.height())),
                    Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, item.text);
    }
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    const int h = static_cast<int>(e->position().y()) / kRowH;
    if (h != hover_) {
      hover_ = h;
      update();
    }
  }
  void leaveEvent(QEvent*) override {
    hover_ = -1;
    update();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const int i = static_cast<int>(e->position().y()) / kRowH;
    if (e->button() == Qt::LeftButton && i >= 0 && i < static_cast<int>(items_->size()) && onPick_) onPick_(i);
  }

 private:
  const std::vector<DropDown::Item>* items_;
  int selected_;
  int hover_ = -1;
  std::function<void(int)> onPick_;
};

// The popup card that holds the rows; it takes the palette of the field it opened from.
class ListPopup : public PalScope {
 public:
  explicit ListPopup(QWidget* parent) : PalScope(parent) {
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing deletes the popup by deleteLater, after which the QPointer list_ in DropDown reads
    // null and open() works again.
    setAttribute(Qt::WA_DeleteOnClose);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Neutral& n = pal().neutral();
    p.setPen(QPen(st::c(n.divider), 1));
    p.setBrush(st::c(n.surface));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  }
};

}  // namespace

DropDown::DropDown(std::optional<QString> label, std::vector<Item> items, std::optional<QString> value,
                   std::function<void(QString)> onChosen, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), items_(std::move(items)), onChosen_(std::move(onChosen)) {
  if (value) {
    // The first item with a matching value wins; with no match selected_ stays -1 and the hint
    // shows.
    for (int i = 0; i < static_cast<int>(items_.size()); ++i)
      if (items_[i].value == *value) {
        selected_ = i;
        break;
      }
  }
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(kFieldH + (label_ ? kLabelH : 0));
}

QString DropDown::shownText() const { return selected_ >= 0 ? items_[selected_].text : hint_; }

QSize DropDown::sizeHint() const {
  const QFontMetricsF fm(st::font(15, 400));
  double w = fm.horizontalAdvance(hint_);
  for (const Item& i : items_) w = std::max(w, fm.horizontalAdvance(i.text) + (i.flag.isEmpty() ? 0 : kFlagPx + 10));
  // The 64 covers the 16 before the text and the 40 kept for the arrow, with 8 to spare.
  return {static_cast<int>(std::ceil(w)) + 64, kFieldH + (label_ ? kLabelH : 0)};
}

QRectF DropDown::fieldRect() const { return QRectF(0, label_ ? kLabelH : 0, width(), kFieldH); }

void DropDown::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Pal pal = kit::pal(this);
  const Neutral& n = pal.neutral();
  if (label_) {
    p.setFont(st::font(13, 500));
    p.setPen(st::c(n.secondaryText));
    kit::drawText(p, this, QRectF(4, 0, width() - 8, kLabelH - 4),
                  Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, *label_);
  }
  const QRectF f = fieldRect();
  p.setPen(hasFocus() ? QPen(pal.primary(), 1.5) : Qt::NoPen);
  p.setBrush(st::c(n.fill));
  p.drawRoundedRect(f.adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
  double x = f.left() + 16;
  if (selected_ >= 0 && !items_[selected_].flag.isEmpty()) {
    const QSizeF fs(kFlagPx, kFlagPx * 0.7);
    p.drawImage(kit::mirrored(this, QRectF(QPointF(x, f.center().y() - fs.height() / 2), fs)),
                Flag::image(items_[selected_].flag, kFlagPx, devicePixelRatioF()));
    x += kFlagPx + 10;
  }
  p.setFont(st::font(15, 400));
  p.setPen(st::c(selected_ >= 0 ? n.strongText : n.mutedText));
  // The text ends 40 before the right edge, where the arrow sits: a 300 wide field without a flag
  // leaves 300 - 40 - 16 = 244.
  const QRectF textRect = kit::mirrored(this, QRectF(x, f.top(), f.right() - 40 - x, f.height()));
  kit::drawText(p, this, textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                p.fontMetrics().elidedText(shownText(), Qt::ElideRight, static_cast<int>(textRect.width())));
  st::drawIcon(p, kit::mirrored(this, QRectF(f.right() - 40, f.top(), 28, f.height())), 0xE136, 16,
               st::c(n.secondaryText));
}

void DropDown::mouseReleaseEvent(QMouseEvent* e) {
  // The label strip above the field is not part of fieldRect(), so a release there opens nothing.
  if (e->button() == Qt::LeftButton && fieldRect().contains(e->position())) open();
}

void DropDown::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Down) {
    open();
    return;
  }
  QWidget::keyPressEvent(e);
}

void DropDown::open() {
  // A second call while the popup exists would stack another list, and an empty one has nothing to
  // choose.
  if (list_ || items_.empty()) return;
  auto* popup = new ListPopup(this);
  popup->setPal(kit::pal(this));
  auto* l = new QVBoxLayout(popup);
  l->setContentsMargins(0, 6, 0, 6);
  auto* scroll = new QScrollArea(popup);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPointer<DropDown> self(this);
  // self turns null if the field is destroyed, so a late click calls nothing.
  scroll->setWidget(new Rows(&items_, selected_, [self](int i) { if (self) self->choose(i); }, scroll));
  scroll->viewport()->setAutoFillBackground(false);
  l->addWidget(scroll);
  // The 12 is the layout's margins, 6 above and 6 below: 3 items ask for 156, while 10 items ask
  // for 492 and get the default cap of 360.
  int h = std::min(maxList_, static_cast<int>(items_.size()) * kRowH + 12);
  const QRectF f = fieldRect();
  const int top = static_cast<int>(f.top()) - kListGap;
  const int bottom = static_cast<int>(f.bottom()) + kListGap;
  // The list stays inside the window: it opens upwards when there is more
  // room above the field, and scrolls within the room it has.
  const QWidget* win = window();
  const int roomBelow = win->height() - kListGap - mapTo(win, QPoint(0, bottom)).y();
  const int roomAbove = mapTo(win, QPoint(0, top)).y() - kListGap;
  const bool up = h > roomBelow && roomAbove > roomBelow;
  // With h 360, 200 below and 300 above, the list opens upwards at 300. The second term keeps one
  // row and the margins, 60 in all, however little room there is, unless h itself is smaller.
  h = std::max(std::min(h, up ? roomAbove : roomBelow), std::min(h, kRowH + 12));
  popup->setFixedSize(width(), h);
  popup->move(mapToGlobal(QPoint(0, up ? top - h : bottom)));
  if (selected_ >= 0) scroll->ensureVisible(0, selected_ * kRowH + kRowH / 2, 0, h / 2);
  list_ = popup;
  popup->show();
}

// Closes the list and updates the field before the handler runs, since the handler may destroy
// this object; it is called through a copy of onChosen_, and no member is touched afterwards. An
// index out of range is ignored.
void DropDown::choose(int i) {
  if (i < 0 || i >= static_cast<int>(items_.size())) return;
  // close() defers the deletion, so the Rows whose click led here is not destroyed inside its own
  // event handler.
  if (list_) list_->close();
  selected_ = i;
  update();
  // The handler may rebuild the screen around this field.
  if (auto fn = onChosen_) fn(items_[i].value);
}
