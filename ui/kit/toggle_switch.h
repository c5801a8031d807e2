#pragma once
// An on/off switch; SwitchRow (switch_row.h) is the line that holds one.

#include <QWidget>
#include <functional>
#include <optional>

class ToggleSwitch : public QWidget {
  Q_OBJECT

 public:
  ToggleSwitch(bool on, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
  bool isOn() const { return on_; }
  void setOn(bool on);
  // Flips the switch and tells the owner, as a tap does.
  void toggle();
  QSize sizeHint() const override { return {46, 28}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  bool on_;
  std::function<void(bool)> onChanged_;
};
