#pragma once
// The till's main window on Linux: frameless, holds the engine's view, answers
// the window channel, keeps the tray icon, close-to-tray and kiosk mode.

#include "engine/codec.h"
#include "engine/engine.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class QSystemTrayIcon;
class QMenu;

class HostWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kChannel = "tarvell/window";
  static constexpr int kWidth = 1366, kHeight = 820;
  // The smallest window the application's screens are laid out for.
  static constexpr int kMinWidth = 1024, kMinHeight = 700;

  explicit HostWindow(QString programPath);
  ~HostWindow() override;

  // Makes the engine's view and the channel; false when the view cannot be made.
  bool createContent(TarvellEngineRef engine);
  // The answer to one call on the window channel: a success envelope, or empty when not implemented.
  codec::Bytes handleWindowCall(const codec::MethodCall& call);
  void showAndFocus();
  // The tray menu's quit entry: the application asks first when it can.
  void requestQuit();
  // Ends the program without asking, as the channel's "quit" does.
  void quitNow();

  bool kiosk() const { return kiosk_; }
  bool trayOnClose() const { return trayOnClose_; }
  bool trayIconAdded() const { return trayIcon_ != nullptr; }
  const QString& trayTip() const { return tip_; }
  const QString& trayHint() const { return hint_; }
  const QString& openLabel() const { return openLabel_; }
  const QString& quitLabel() const { return quitLabel_; }
  bool quitting() const { return quitting_; }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  static void onMessage(TarvellMessengerRef messenger, const TarvellChannelMessage* message, void* self);
  static void onFirstFrame(void* self);
  void showFirst();
  void applyKiosk(bool on);
  void updateTrayIcon();
  void postClose();

  QString program_;
  TarvellViewControllerRef controller_ = nullptr;
  TarvellMessengerRef messenger_ = nullptr;
  bool shown_ = false;
  bool kiosk_ = false;
  bool quitting_ = false;
  bool trayOnClose_ = true;
  bool hintShown_ = false;
  QString tip_ = QStringLiteral("Tarvell POS");
  QString openLabel_ = QStringLiteral("Open");
  QString quitLabel_ = QStringLiteral("Quit");
  QString hint_;
  QSystemTrayIcon* trayIcon_ = nullptr;
  std::unique_ptr<QMenu> trayMenu_;
};
