#pragma once
// A drop-down list over the window, under (or above) the control that opened
// it: rows of 48 px the caller builds, the current one marked, scrolling past
// the height cap. Esc and a click outside close it without a choice.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QScrollArea;

namespace kit {

inline constexpr int kMenuRow = 48;

struct MenuOptions {
  int current = -1;     // the marked row, -1 for none
  int minWidth = 0;     // at least the anchor's width, and this
  int maxHeight = 460;  // scrolls beyond
};

// Shows rows (taken over) under anchor and waits; the chosen row's index, or
// nothing when dismissed or when anchor has no window of ours.
QCoro::Task<std::optional<int>> menu(QWidget* anchor, std::vector<QWidget*> rows, MenuOptions options = {});

}  // namespace kit

// The layer behind kit::menu; public for tests that pick a row.
class MenuLayer : public QWidget {
  Q_OBJECT

 public:
  MenuLayer(QWidget* anchor, std::vector<QWidget*> rows, kit::MenuOptions options, QWidget* parent = nullptr);
  ~MenuLayer() override;

  void choose(int index);
  void dismiss();
  int rowCount() const { return int(rows_.size()); }
  QWidget* row(int i) const { return rows_.at(size_t(i)); }
  QWidget* card() const { return card_; }
  std::optional<int> chosen() const { return chosen_; }

  void relayout();

  // Fires when the layer leaves the window (after a choice or a dismissal).
  std::function<void()> onGone;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  QPointer<QWidget> anchor_;
  std::vector<QWidget*> rows_;
  kit::MenuOptions o_;
  QWidget* card_;
  QScrollArea* scroll_;
  std::optional<int> chosen_;
  bool shownCurrent_ = false;
  bool done_ = false;
};
