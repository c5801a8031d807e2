#pragma once
// The till's main window: carries the engine's view with a frame of the
// application's own drawing, keeps the tray icon with its menu and balloon,
// hides to the tray on close, covers the monitor in kiosk mode, decides which
// close requests really end the program, and answers the window channel.

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "host/win32/engine_project.h"
#include "host/win32/win32_window.h"
#include "host/win32/window_channel.h"

inline constexpr wchar_t kWindowTitle[] = L"Tarvell POS";
inline constexpr wchar_t kShowMessageName[] = L"TarvellPosShow";
inline constexpr UINT kTrayCallbackMessage = WM_APP + 41;
inline constexpr UINT kTrayIconId = 1;
inline constexpr UINT kTrayOpenCommand = 1001;
inline constexpr UINT kTrayQuitCommand = 1002;

class HostWindow : public Win32Window {
 public:
  // The smallest window the application's screens are laid out for, in
  // logical pixels (96 DPI); dragging the frame stops there.
  static constexpr Size kMinSize{1024, 700};

  // Shell_NotifyIconW by default; tests watch the tray requests through it.
  using NotifyIconFunction = std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)>;

  explicit HostWindow(const EngineProject& project);
  ~HostWindow() override;

  void HandleWindowCall(const codec::MethodCall& call, MethodResult& result);
  void UpdateTrayIcon();
  void ShowTrayMenu();
  // Carries out a command of the tray menu (0 when it was dismissed).
  void RunTrayCommand(UINT command);
  void ShowAndFocus();
  void ApplyKiosk(bool on);
  HICON LoadAppIcon(int size) const;

  void SetNotifyIconFunction(NotifyIconFunction notify) { notifyIcon_ = std::move(notify); }

  bool trayOnClose() const { return trayOnClose_; }
  bool trayIconAdded() const { return trayIconAdded_; }
  bool balloonShown() const { return balloonShown_; }
  bool quitting() const { return quitting_; }
  bool kiosk() const { return kiosk_; }
  bool shown() const { return shown_; }
  const std::wstring& trayTip() const { return trayTip_; }
  const std::wstring& openLabel() const { return openLabel_; }
  const std::wstring& quitLabel() const { return quitLabel_; }
  const std::wstring& trayHint() const { return trayHint_; }
  TarvellEngineRef engine() const;

 protected:
  LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
  bool CreateContent() override;
  void DestroyContent() override;

 private:
  static void OnFirstFrame(void* self);
  codec::Value WindowState() const;
  void ShowBalloon();
  void RemoveTrayIcon();
  NOTIFYICONDATAW TrayRecord() const;

  EngineProject project_;
  TarvellViewControllerRef viewController_ = nullptr;
  std::unique_ptr<MethodChannel> channel_;
  bool trayOnClose_ = true;
  bool trayIconAdded_ = false;
  bool balloonShown_ = false;
  bool quitting_ = false;
  std::wstring trayTip_ = L"Tarvell POS";
  std::wstring openLabel_ = L"Open";
  std::wstring quitLabel_ = L"Quit";
  std::wstring trayHint_;
  UINT taskbarCreatedMessage_ = 0;
  UINT showMessage_ = 0;
  bool kiosk_ = false;
  bool shown_ = false;
  // The window the icon was added for: by the time the window's content is
  // ended its handle field is already cleared, and an icon deleted for no
  // window would stay in the notification area after the process is gone.
  HWND trayWindow_ = nullptr;
  NotifyIconFunction notifyIcon_;
};

// Registers the native plug-ins with the engine, each under its registration name.
void RegisterPlugins(TarvellEngineRef engine);
