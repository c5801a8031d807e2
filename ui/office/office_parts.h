#pragma once
// Small pieces the back-office screens share: the search field with its
// glyph, a thin divider, the list-beside-detail skeleton, and the pill label
// painted in list rows.

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QWidget>

class QAbstractItemDelegate;
class QAbstractItemModel;
class QLineEdit;
class QListView;
class QVBoxLayout;

namespace office {

inline constexpr int kListWidth = 460;
inline constexpr int kFieldHeight = 52;

// A search field with the search glyph in front.
QLineEdit* searchField(const char* name, const QString& hint, QWidget* parent = nullptr);
// A line 1 px thick in the divider colour; vertical for a pane border.
QWidget* divider(bool vertical = false);
// A list column of kListWidth beside a detail pane, built inside screen:
// `list` is the column's layout to fill top down, `detail` the pane's.
struct TwoPane {
  QWidget* body;
  QVBoxLayout* list;
  QVBoxLayout* detail;
};
TwoPane twoPane(QWidget* screen);
// A borderless list of painted rows that scrolls by pixel and selects nothing
// (a tap opens the row); delegate is parented to the list by the caller.
QListView* rowList(const char* name, QAbstractItemModel* model);
// A pill label: the text in the colour on that colour at 12 %; returns its width.
double paintPill(QPainter& p, double x, double centreY, const QString& text, const QColor& color);

}  // namespace office
