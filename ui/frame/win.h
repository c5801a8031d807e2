#pragma once
// The window layer: the application's end of the window channel to the host
// (move, minimise, maximise, close, quit, tray, kiosk, start with login), the
// window mode the settings switch, the quit flow, "window.log", and the frame
// controls the top rows of the shell and the sign-in screen use.

#include "core/base/async.h"
#include "core/base/json.h"
#include "engine/codec.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class Label;
class Layers;

class WinMode : public QObject {
  Q_OBJECT

 public:
  bool trayOnClose = true;
  bool kiosk = false;
  bool autostart = false;

  QCoro::Task<void> _load();
  QCoro::Task<void> setTrayOnClose(bool on);
  QCoro::Task<void> setKiosk(bool on);
  QCoro::Task<bool> setAutostart(bool on);

  void notify() { emit notified(); }

 signals:
  void notified();
};

class Win {
 public:
  static constexpr const char* kChannel = "tarvell/window";
  static constexpr int kRetries = 50;
  static constexpr async::ms kRetryWait{100};
  static constexpr qint64 kLogLimit = 65536;
  static constexpr async::ms kQuitSyncWait{8000};
  static constexpr async::ms kQuitPause{300};

  static WinMode& mode();

  // Installs the handler for calls from the host, then loads the window mode in the background.
  static void init();
  // One call to the host, tried again while the host has no handler yet. Never fails: none instead.
  static QCoro::Task<std::optional<codec::Value>> _call(QString method, Json argument = nullptr);
  static void log(const QString& text);
  static QCoro::Task<void> askQuit();
  static QCoro::Task<void> applyTray();
  static QCoro::Task<void> minimize();
  static QCoro::Task<void> toggleMaximize();
  static QCoro::Task<void> close();
  static QCoro::Task<void> drag();
  static bool _isTestRun();

  // The root of the application's layers; where the quit flow shows its dialog and toast.
  static void setNavKey(Layers* root);
  static Layers* navKey();
};

// The window buttons of the top row: minimise, maximise, close; an 8 px gap in kiosk mode.
class WindowButtons : public QWidget {
  Q_OBJECT

 public:
  explicit WindowButtons(QWidget* parent = nullptr);

 private:
  void rebuild();
  QString lang_;
};

// Makes its content act as the window caption: drag moves, double click maximises.
class DragArea : public QWidget {
  Q_OBJECT

 public:
  explicit DragArea(QWidget* child, QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;

 private:
  std::optional<QPoint> pressAt_;
};

// The shop clock line; redrawn 50 ms after each full minute of the shop clock.
class ShopTime : public QWidget {
  Q_OBJECT

 public:
  ShopTime(double px, int weight, QWidget* parent = nullptr);
  static QString line();
  // The wait until 50 ms after the next full minute of the shop clock.
  static async::ms untilNextMinute();
  QString text() const;

 private:
  void refresh();
  Label* label_;
  async::Timer timer_;
};
