#pragma once
// A rounded square holding one icon: the soft primary colour with the icon in
// the accent colour, or grey for something switched off.

#include <QWidget>
#include <algorithm>
#include <functional>
#include <vector>

class IconTile : public QWidget {
  Q_OBJECT

 public:
  IconTile(char32_t icon, int size, double iconPx, bool on = true, QWidget* parent = nullptr);
  char32_t icon() const { return icon_; }
  bool isOn() const { return on_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  char32_t icon_;
  double iconPx_;
  bool on_;
};

// Children in equal columns that fill the width, the number of columns
// chosen by the width; rows as tall as their tallest child, or a fixed height.
class ColumnGrid : public QWidget {
  Q_OBJECT

 public:
  ColumnGrid(std::function<int(int width)> columnsFor, int gap, int rowHeight = 0, QWidget* parent = nullptr);
  void add(QWidget* child);
  int columnsAt(int width) const { return std::max(1, columnsFor_(width)); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  int place(int width, bool apply) const;
  std::function<int(int)> columnsFor_;
  int gap_;
  int rowHeight_;
  std::vector<QWidget*> children_;
};
