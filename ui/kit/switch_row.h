#pragma once
// A settings line: title, optional grey subtitle and an on/off switch at the
// right. The whole row is the tap target; a disabled row still shows its state.

#include <QWidget>
#include <functional>
#include <optional>

class Label;

class SwitchRow : public QWidget {
  Q_OBJECT

 public:
  SwitchRow(const QString& title, std::optional<QString> subtitle, bool on, std::function<void(bool)> onToggled,
            QWidget* parent = nullptr);

  bool isOn() const { return on_; }
  QString title() const;
  QString subtitle() const;
  // Flips the switch as a tap would (nothing while disabled).
  void toggle();

 protected:
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  class Knob;
  Label* title_;
  Label* subtitle_ = nullptr;
  Knob* knob_;
  bool on_;
  std::function<void(bool)> onToggled_;
};
