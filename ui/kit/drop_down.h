#pragma once
// A drop-down field: a label above a rounded field that shows the chosen
// item (or a grey hint) and opens a scrolling list of items under it, or
// above it where the window has more room there; the list keeps inside the
// window. Items may carry a country flag. Choosing calls back with the item's value.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class DropDown : public QWidget {
  Q_OBJECT

 public:
  struct Item {
    QString value;
    QString text;
    QString flag;  // ISO country code, or empty for none
  };

  DropDown(std::optional<QString> label, std::vector<Item> items, std::optional<QString> value,
           std::function<void(QString)> onChosen, QWidget* parent = nullptr);

  // Shown while no item is selected.
  void setHint(const QString& hint) { hint_ = hint; update(); }
  // The open list is never taller than this.
  void setMaxListHeight(int px) { maxList_ = px; }

  // The selected item's position, or -1 when the value is not among the items.
  int selected() const { return selected_; }
  const std::vector<Item>& items() const { return items_; }
  // What the field shows: the selected item's text, else the hint.
  QString shownText() const;
  // Opens the list; the list is a popup of the window, gone when it closes.
  void open();
  QWidget* list() const { return list_; }
  // Chooses the item at i as a tap in the list would.
  void choose(int i);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  QRectF fieldRect() const;
  std::optional<QString> label_;
  std::vector<Item> items_;
  int selected_ = -1;
  QString hint_;
  int maxList_ = 360;
  std::function<void(QString)> onChosen_;
  QPointer<QWidget> list_;
};
