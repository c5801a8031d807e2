#pragma once
// A row of chips that scrolls sideways (held receipts, categories): the mouse
// wheel moves it, the selected chip is brought into view whenever the row is
// set or resized, and no scrollbar takes room from the chips or covers them.

#include <QPointer>
#include <QScrollArea>

class ChipRow : public QScrollArea {
 public:
  // How far one notch of the wheel moves the row.
  static constexpr int kWheelStep = 48;
  // Room kept beside the selected chip when it is brought into view.
  static constexpr int kRevealMargin = 12;

  explicit ChipRow(QWidget* parent = nullptr);

  // Shows row in place of the one before (deleted after the current event:
  // one of its chips may be the one being tapped) and brings selected, one
  // of its chips or null, into view.
  void setRow(QWidget* row, QWidget* selected);
  QWidget* selected() const { return selected_; }

 protected:
  void wheelEvent(QWheelEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void reveal();

  QPointer<QWidget> selected_;
};
