/*
 * Measures and places with the same routine: heightForWidth runs flow without moving anything, and
 * setGeometry runs it again to place the items. Sharing the row-breaking rule keeps the promised
 * height in step with the rows really made. The layout owns its items from addItem until takeAt
 * hands them out.
 */
#include "ui/kit/wrap.h"

#include <QStyle>
#include <QWidget>
#include <vector>

Wrap::Wrap(int hSpacing, int vSpacing, QWidget* parent) : QLayout(parent), h_(hSpacing), v_(vSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

// Relies on takeAt returning null once the list is empty. Only the layout items are deleted, not
// the widgets they hold.
Wrap::~Wrap() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void Wrap::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* Wrap::itemAt(int i) const { return i >= 0 && i < items_.size() ? items_[i] : nullptr; }

QLayoutItem* Wrap::takeAt(int i) { return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr; }

int Wrap::heightForWidth(int width) const { return flow(QRect(0, 0, width, 0), false); }

QSize Wrap::sizeHint() const { return minimumSize(); }

QSize Wrap::minimumSize() const {
  QSize size;
  // The widest and the tallest item set the minimum, since in the narrowest case each item gets a
  // row of its own.
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void Wrap::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  flow(rect, true);
}

int Wrap::flow(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  const QWidget* owner = parentWidget();
  const Qt::LayoutDirection dir = owner ? owner->layoutDirection() : Qt::LeftToRight;
  struct Placed {
    QLayoutItem* item;
    QRect at;
  };
  std::vector<Placed> row;
  int x = area.x();
  int y = area.y();
  int rowHeight = 0;
  // Items of one row share its middle line (a caption beside a taller
  // control); a right-to-left row starts at the right.
  const auto endRow = [&] {
    if (apply) {
      for (Placed& p : row) {
        p.at.moveTop(y + (rowHeight - p.at.height()) / 2);
        p.item->setGeometry(QStyle::visualRect(dir, area, p.at));
      }
    }
    row.clear();
  };
  for (QLayoutItem* item : items_) {
    if (item->widget() && item->widget()->isHidden()) continue;
    QSize hint = item->sizeHint();
    // A wrapped text inside may need more than its one-line hint.
    if (item->hasHeightForWidth()) hint.setHeight(std::max(hint.height(), item->heightForWidth(hint.width())));
    // QRect::right() is x + width - 1, hence the + 1. In a width of 100 with spacing 8, items of
    // 40, 40 and 30 start at 0, 48 and 96; 96 + 30 passes 100, so the third opens a new row. The
    // first test keeps an item wider than the area from leaving an empty row above it.
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      endRow();
      x = area.x();
      y += rowHeight + v_;
      rowHeight = 0;
    }
    if (apply) row.push_back({item, QRect(QPoint(x, y), hint)});
    x += hint.width() + h_;
    rowHeight = std::max(rowHeight, hint.height());
  }
  endRow();
  const QMargins m = contentsMargins();
  // y started below the top margin, so only the bottom one is added; an empty layout gives just
  // its margins.
  return y + rowHeight - rect.y() + m.bottom();
}
