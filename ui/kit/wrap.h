#pragma once
// A layout that places its items in reading order (right to left in a
// right-to-left layout) and starts a new row when the next one does not fit
// (chip groups, boxes of choices); the items of a row are centred on its
// middle line.

#include <QLayout>
#include <QList>

class Wrap : public QLayout {
 public:
  Wrap(int hSpacing, int vSpacing, QWidget* parent = nullptr);
  ~Wrap() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int i) const override;
  QLayoutItem* takeAt(int i) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Lays the items out in rect; moves them only when apply is true. Returns the height used.
  int flow(const QRect& rect, bool apply) const;
  QList<QLayoutItem*> items_;
  int h_;
  int v_;
};
