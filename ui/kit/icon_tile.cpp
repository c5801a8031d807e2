/*
 * Paints the icon tile and lays out a grid without a QLayout. ColumnGrid measures and positions in
 * one routine, place(): heightForWidth() and sizeHint() run it dry and resizeEvent() applies it,
 * so the reported height and the placed rows follow the same sums.
 */
#include "ui/kit/icon_tile.h"

#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"

#include <QPainter>
#include <QResizeEvent>

IconTile::IconTile(char32_t icon, int size, double iconPx, bool on, QWidget* parent)
    : QWidget(parent), icon_(icon), iconPx_(iconPx), on_(on) {
  setFixedSize(size, size);
}

void IconTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Pal pal = kit::pal(this);
  p.setPen(Qt::NoPen);
  p.setBrush(on_ ? pal.primarySoft() : st::c(pal.neutral().fill));
  p.drawRoundedRect(QRectF(rect()), 12, 12);
  st::drawIcon(p, QRectF(rect()), icon_, iconPx_, on_ ? pal.primary() : st::c(pal.neutral().mutedText));
}

ColumnGrid::ColumnGrid(std::function<int(int)> columnsFor, int gap, int rowHeight, QWidget* parent)
    : QWidget(parent), columnsFor_(std::move(columnsFor)), gap_(gap), rowHeight_(rowHeight) {
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}

void ColumnGrid::add(QWidget* child) {
  child->setParent(this);
  children_.push_back(child);
  // setParent() hides a widget, so it has to be shown again.
  child->show();
  updateGeometry();
}

// Walks the children row by row and returns the total height, moving them only when apply is set.
// Width 600 with 3 columns and a gap of 12 gives cells of (600 - 24) / 3 = 192 at x 0, 204 and
// 408.
int ColumnGrid::place(int width, bool apply) const {
  const int cols = columnsAt(width);
  const double cell = (width - (cols - 1) * gap_) / double(cols);
  int y = 0;
  for (size_t start = 0; start < children_.size(); start += size_t(cols)) {
    int h = rowHeight_;
    const size_t end = std::min(children_.size(), start + size_t(cols));
    // A rowHeight_ above 0 is used as it is; otherwise the tallest child of the row decides.
    if (h <= 0)
      for (size_t i = start; i < end; ++i) {
        QWidget* c = children_[i];
        h = std::max(h, c->hasHeightForWidth() ? c->heightForWidth(int(cell)) : c->sizeHint().height());
      }
    if (apply)
      for (size_t i = start; i < end; ++i) {
        const int col = int(i - start);
        const int x = int(col * (cell + gap_));
        children_[i]->setGeometry(x, y, int(cell), h);
      }
    y += h + gap_;
  }
  // The loop adds a gap after each row, so the last one is taken off.
  return children_.empty() ? 0 : y - gap_;
}

int ColumnGrid::heightForWidth(int width) const { return place(width, false); }

QSize ColumnGrid::sizeHint() const {
  const int w = width() > 0 ? width() : 600;
  return {w, place(w, false)};
}

void ColumnGrid::resizeEvent(QResizeEvent* e) {
  place(e->size().width(), true);
  QWidget::resizeEvent(e);
}
