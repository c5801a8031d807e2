#pragma once
// The window layer: the application's end of the window channel to the host
// (move, minimise, maximise, close, quit, tray, kiosk, start with login), the
// loading of the window mode, the quit flow and "window.log". The window
// parts screens use (mode, buttons, drag area, clock line) live in the kit
// and reach the host through this layer.

#include "core/base/async.h"
#include "core/base/json.h"
#include "engine/codec.h"
#include "ui/kit/window_parts.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class Layers;

class Win {
 public:
  static constexpr const char* kChannel = "tarvell/window";
  static constexpr int kRetries = 50;
  // The smallest window the screens are laid out for: the rail's eight
  // sections one above the other, and the catalogue beside the cart panel.
  static constexpr int kMinWidth = 1024;
  static constexpr int kMinHeight = 700;
  static constexpr async::ms kRetryWait{100};
  static constexpr qint64 kLogLimit = 65536;
  static constexpr async::ms kQuitSyncWait{8000};
  static constexpr async::ms kQuitPause{300};

  // The window mode, with this layer installed as its way to the host.
  static WinMode& mode();
  // Reads the mode from the preferences and hands it to the host.
  static QCoro::Task<void> loadMode();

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
