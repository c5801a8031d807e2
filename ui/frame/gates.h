#pragma once
// The PIN gates: a guarded section shows the owner PIN page instead of its
// screen while it is locked. The screen is built only once it is open, and
// leaving the section locks it again.

#include "core/base/async.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class Label;

class PinScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr async::ms kCheckPause{60};
  static constexpr int kDigits = 6;

  PinScreen(QString section, QString title, QWidget* parent = nullptr);

  void _type(const QString& digit);
  void _back();
  // The keyboard rule: digits and Backspace; true when taken.
  bool _onKey(QKeyEvent* e);

  const QString& pin() const { return pin_; }
  const std::optional<QString>& error() const { return error_; }
  bool busy() const { return busy_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent*) override;

 private:
  friend QCoro::Task<void> checkPin(QPointer<PinScreen> page);
  void setError(std::optional<QString> error);
  void tick();
  void startCountdown();
  QString section_;
  QString pin_;
  std::optional<QString> error_;
  bool busy_ = false;
  async::Timer waitTimer_;
  Label* errorLine_ = nullptr;
  QWidget* dots_ = nullptr;
};

class SectionGate : public QWidget {
  Q_OBJECT

 public:
  using Factory = std::function<QWidget*()>;
  SectionGate(QString section, QString title, Factory child, QWidget* parent = nullptr);
  ~SectionGate() override;

  const QString& section() const { return section_; }
  // The guarded screen while it is shown; null while the PIN page is.
  QWidget* child() const { return child_; }
  PinScreen* pinScreen() const { return pinPage_; }

 private:
  void follow();
  QString section_, title_;
  Factory factory_;
  QPointer<QWidget> child_;
  QPointer<PinScreen> pinPage_;
};

// The settings section: always behind the owner PIN when one is set.
class SettingsGate : public SectionGate {
  Q_OBJECT

 public:
  explicit SettingsGate(Factory settingsScreen, QWidget* parent = nullptr);
};
