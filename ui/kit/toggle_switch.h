#pragma once
// An on/off switch, and the settings-style line that holds one: a title, an
// optional second line, the switch at the right; a tap anywhere flips it.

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

class SwitchLine : public QWidget {
  Q_OBJECT

 public:
  SwitchLine(const QString& title, std::optional<QString> sub, bool on, std::function<void(bool)> onChanged,
             QWidget* parent = nullptr);
  ToggleSwitch* toggle() const { return switch_; }

 protected:
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  ToggleSwitch* switch_;
};
