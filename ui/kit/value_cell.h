#pragma once
// A labelled number cell of a keypad dialog: its caption small and grey, its
// value large and bold, and a border in the primary colour while it is the
// cell the keypad edits. A tap selects it.

#include <QWidget>
#include <functional>

class Label;

class ValueCell : public QWidget {
  Q_OBJECT

 public:
  ValueCell(const QString& caption, std::function<void()> onTap, QWidget* parent = nullptr);

  void setValue(const QString& value);
  QString value() const;
  void setSelected(bool selected);
  bool selected() const { return selected_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  Label* value_;
  std::function<void()> onTap_;
  bool selected_ = false;
};
