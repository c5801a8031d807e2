#pragma once
// The window as screens see it: its mode (close to the tray, kiosk, start
// with the system), the buttons and drag area of a top row, and the shop
// clock line. What must reach the host program goes through the one
// WindowHost the window layer installs at start-up; screens never talk to
// the window layer themselves.

#include "core/base/async.h"

#include <QObject>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class Label;

// What the window layer does for the parts below.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual QCoro::Task<void> minimize() = 0;
  virtual QCoro::Task<void> toggleMaximize() = 0;
  // Hides the window to the tray.
  virtual QCoro::Task<void> close() = 0;
  virtual QCoro::Task<void> drag() = 0;
  // Asks, then quits the program.
  virtual QCoro::Task<void> askQuit() = 0;
  // Hands the host the tray texts and the close-to-tray mode.
  virtual QCoro::Task<void> applyTray() = 0;
  virtual QCoro::Task<void> setKiosk(bool on) = 0;
  // True once the host has set the start-with-the-system entry.
  virtual QCoro::Task<bool> setAutostart(bool on) = 0;
};

class WinMode : public QObject {
  Q_OBJECT

 public:
  bool trayOnClose = true;
  bool kiosk = false;
  bool autostart = false;

  // The one window mode of the program.
  static WinMode& I();
  // The window layer's calls; none in a test of a single screen, where the
  // switches change only the mode.
  static void setHost(WindowHost* host);
  static WindowHost* host();

  QCoro::Task<void> setTrayOnClose(bool on);
  QCoro::Task<void> setKiosk(bool on);
  QCoro::Task<bool> setAutostart(bool on);

  void notify() { emit notified(); }

 signals:
  void notified();
};

// The window buttons of the top row: minimise, maximise, close; an 8 px gap in kiosk mode.
class WindowButtons : public QWidget {
  Q_OBJECT

 public:
  explicit WindowButtons(QWidget* parent = nullptr);

 private:
  void rebuild();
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
