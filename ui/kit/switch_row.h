#pragma once
// A settings line: title, optional grey subtitle and the kit's ToggleSwitch
// at the right. The whole row is the tap target, also by keyboard; a disabled
// row still shows its state. Its texts can be read back. A compact row sits
// among a dialog's fields; a roomy one on a settings page.

#include <QWidget>
#include <functional>
#include <optional>

class Label;
class ToggleSwitch;

class SwitchRow : public QWidget {
  Q_OBJECT

 public:
  enum class Density { Roomy, Compact };
  SwitchRow(const QString& title, std::optional<QString> subtitle, bool on, std::function<void(bool)> onToggled,
            QWidget* parent = nullptr, Density density = Density::Roomy);

  bool isOn() const;
  QString title() const;
  QString subtitle() const;
  // Flips the switch as a tap would (nothing while disabled).
  void toggle();

 protected:
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  void changed(bool on);

  Label* title_;
  Label* subtitle_ = nullptr;
  ToggleSwitch* switch_;
  std::function<void(bool)> onToggled_;
};
