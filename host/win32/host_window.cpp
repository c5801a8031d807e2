/*
 * Runs the engine's view inside the main Windows window and turns window messages, tray clicks and
 * channel calls into changes of a few shared flags. CreateContent starts the engine, opens the
 * channel and registers the plugins; the first-frame callback then shows the window, and a kiosk
 * request made earlier is only recorded until then. A message meets the handling here first, then
 * the engine's, then the base class's. For WM_CLOSE, quitting_ lets it through, otherwise kiosk_
 * swallows it and trayOnClose_ turns it into hiding. On teardown the channel lets go of the
 * messenger before the engine ends.
 */
#include "host/win32/host_window.h"

#include <algorithm>

#include "host/win32/autostart.h"
#include "plugins/win32/printer_plugin.h"
#include "plugins/win32/secure_store_plugin.h"
#include "plugins/win32/sqlite_plugin.h"

namespace {

constexpr UINT kNotifyIconVersion4 = 4;
constexpr int kMaxBalloonIcon = 256;

// Copies as much of the text as the fixed field holds beside its terminating zero.
template <size_t N>
void CopyCut(wchar_t (&field)[N], const std::wstring& text, size_t maxChars) {
  // The smallest limit wins: 300 characters into a field of 256 with maxChars 255 copy 255, and
  // the zero lands at index 255. N - 1 keeps that zero inside the field whatever maxChars says.
  const size_t n = std::min({text.size(), maxChars, N - 1});
  std::copy_n(text.data(), n, field);
  field[n] = L'\0';
}

}  // namespace

// The shell learns from cbSize which fields the record has, and TrayRecord fills it from sizeof.
// 976 is the size in a 64-bit build, so a 32-bit build stops here.
static_assert(sizeof(NOTIFYICONDATAW) == 976, "the tray record must be the full current size");

HostWindow::HostWindow(const EngineProject& project)
    : project_(project), notifyIcon_([](DWORD message, NOTIFYICONDATAW* data) {
        return Shell_NotifyIconW(message, data);
      }) {}

// After DestroyContent has run, the tray and controller steps find nothing left to do; they matter
// when the object goes without it.
HostWindow::~HostWindow() {
  RemoveTrayIcon();
  channel_.reset();
  if (viewController_) {
    TarvellViewControllerRef controller = viewController_;
    viewController_ = nullptr;
    TarvellViewControllerDestroy(controller);
  }
}

TarvellEngineRef HostWindow::engine() const {
  return viewController_ ? TarvellViewControllerGetEngine(viewController_) : nullptr;
}

bool HostWindow::CreateContent() {
  if (!Win32Window::CreateContent()) return false;
  const RECT frame = GetClientArea();

  if (viewController_) {
    if (channel_) channel_->Detach();
    TarvellViewControllerDestroy(viewController_);
    viewController_ = nullptr;
  }
  // These pointers lead into project_'s own strings, which must not change while the engine is
  // being created.
  std::vector<const char*> argv;
  for (const std::string& a : project_.entrypointArguments) argv.push_back(a.c_str());
  TarvellEngineProject properties{};
  properties.structSize = sizeof properties;
  properties.assetsPath = project_.assetsPath.c_str();
  properties.icuDataPath = project_.icuDataPath.c_str();
  properties.appLibraryPath = project_.appLibraryPath.c_str();
  properties.entrypoint = project_.entrypoint.c_str();
  properties.entrypointArgc = static_cast<int>(argv.size());
  properties.entrypointArgv = argv.data();
  if (TarvellEngineRef created = TarvellEngineCreate(&properties)) {
    viewController_ = TarvellViewControllerCreate(frame.right - frame.left, frame.bottom - frame.top, created);
  }
  if (!viewController_) return false;
  TarvellEngineRef eng = TarvellViewControllerGetEngine(viewController_);
  TarvellViewRef view = TarvellViewControllerGetView(viewController_);
  if (!eng || !view) return false;

  channel_ = std::make_unique<MethodChannel>(TarvellEngineGetMessenger(eng), kWindowChannelName);
  channel_->SetMethodCallHandler(
      [this](const codec::MethodCall& call, MethodResult& result) { HandleWindowCall(call, result); });

  RegisterPlugins(eng);
  AttachView(static_cast<HWND>(TarvellViewGetWindowHandle(view)));

  // Every program that registers the same name gets the same number, which is how another process
  // can reach this window. Zero means failure, and HandleWindowMessage tests for it so that a
  // message numbered 0 is not mistaken for one of these.
  taskbarCreatedMessage_ = RegisterWindowMessageW(L"TaskbarCreated");
  showMessage_ = RegisterWindowMessageW(kShowMessageName);
  // Nothing moves or changes size; the call makes Windows send WM_NCCALCSIZE again, so that the
  // frame is worked out by the handler below.
  SetWindowPos(GetHandle(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);

  TarvellEngineSetNextFrameCallback(eng, &HostWindow::OnFirstFrame, this);
  // The engine may have drawn its first frame before the callback was set.
  TarvellViewControllerForceRedraw(viewController_);
  return true;
}

void HostWindow::OnFirstFrame(void* self) {
  auto* host = static_cast<HostWindow*>(self);
  // Must be set before ApplyKiosk, which otherwise records the mode and returns without showing
  // anything.
  host->shown_ = true;
  if (host->kiosk_) {
    host->ApplyKiosk(true);
  } else {
    ShowWindow(host->GetHandle(), SW_SHOWMAXIMIZED);
  }
}

void HostWindow::DestroyContent() {
  RemoveTrayIcon();
  if (viewController_) {
    // The channel outlives the engine until this object goes; it must not reach
    // a messenger that ended with the engine.
    if (channel_) channel_->Detach();
    // The member is cleared first, so a message that arrives while the controller is being
    // destroyed skips the engine in HandleWindowMessage.
    TarvellViewControllerRef controller = viewController_;
    viewController_ = nullptr;
    TarvellViewControllerDestroy(controller);
  }
  Win32Window::DestroyContent();
}

LRESULT HostWindow::HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Only with wparam set does lparam point to NCCALCSIZE_PARAMS. Its first rectangle comes in as
  // the proposed window and goes out as the client area, so returning 0 with it untouched leaves
  // no frame.
  if (message == WM_NCCALCSIZE && wparam) {
    // Restored (or kiosk): the whole window is client area, the application draws its own bar.
    if (!IsZoomed(window) || kiosk_) return 0;
    // Maximized windows reach past the monitor by the frame; keep the content on screen.
    auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
    const UINT dpi = GetDpiForWindow(window);
    // Windows has one padding metric for both directions, hence p in the vertical sums too. With a
    // padding of 4 and a frame of 4, a window from -8 to 1928 gets a client area from 0 to 1920.
    const int p = GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
    const int fx = GetSystemMetricsForDpi(SM_CXFRAME, dpi);
    const int fy = GetSystemMetricsForDpi(SM_CYFRAME, dpi);
    RECT& r = params->rgrc[0];
    r.left += p + fx;
    r.top += p + fy;
    r.right -= p + fx;
    r.bottom -= p + fy;
    return 0;
  }
  if (message == WM_GETMINMAXINFO) {
    // Sent also before the window has a DPI of its own.
    const UINT dpi = GetDpiForWindow(window);
    // The limits are in physical pixels: at 144 DPI a minimum of 1000 becomes 1000 * 144 / 96 =
    // 1500. A DPI of 0 counts as 96.
    const int scale = dpi ? static_cast<int>(dpi) : USER_DEFAULT_SCREEN_DPI;
    auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
    info->ptMinTrackSize.x = MulDiv(kMinSize.width, scale, USER_DEFAULT_SCREEN_DPI);
    info->ptMinTrackSize.y = MulDiv(kMinSize.height, scale, USER_DEFAULT_SCREEN_DPI);
    return 0;
  }
  if (message == WM_QUERYENDSESSION || message == WM_ENDSESSION) {
    quitting_ = true;
  } else if (message == WM_CLOSE && !quitting_) {
    // Kiosk mode comes before close-to-tray: the till stays on screen. The quit paths set
    // quitting_ before they post WM_CLOSE and so never get here.
    if (kiosk_) return 0;
    if (trayOnClose_) {
      // The icon comes before the hiding, as it is the user's way back to the window, and before
      // ShowBalloon, which does nothing without an icon.
      UpdateTrayIcon();
      ShowWindow(window, SW_HIDE);
      ShowBalloon();
      return 0;
    }
  } else if (message == kTrayCallbackMessage) {
    // Under version 4, which UpdateTrayIcon asks for, the low word holds the event and the high
    // word the icon's number, so the whole lparam would not match these cases.
    switch (LOWORD(lparam)) {
      case WM_CONTEXTMENU:
      case WM_RBUTTONUP:
        ShowTrayMenu();
        break;
      case WM_LBUTTONUP:
      case WM_LBUTTONDBLCLK:
      case NIN_SELECT:
      case NIN_KEYSELECT:
        ShowAndFocus();
        break;
    }
    return 0;
  } else if (showMessage_ != 0 && message == showMessage_) {
    ShowAndFocus();
    return 0;
  } else if (taskbarCreatedMessage_ != 0 && message == taskbarCreatedMessage_) {
    // The taskbar was created anew and no longer has the icon. With the flag still set,
    // UpdateTrayIcon would try to modify an icon that is gone instead of adding it.
    trayIconAdded_ = false;
    UpdateTrayIcon();
    return 0;
  }

  if (viewController_) {
    intptr_t result = 0;
    // A message the engine handles ends here with the engine's result; the font reload and the
    // base class see only those it leaves.
    if (TarvellViewControllerHandleTopLevelWindowProc(viewController_, window, message, wparam, lparam, &result)) {
      return result;
    }
    if (message == WM_FONTCHANGE) TarvellEngineReloadSystemFonts(engine());
  }
  return Win32Window::HandleWindowMessage(window, message, wparam, lparam);
}

// The shell knows an icon by its window and number together, so adding, changing and removing must
// all use the same pair.
NOTIFYICONDATAW HostWindow::TrayRecord() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = GetHandle();
  data.uID = kTrayIconId;
  return data;
}

// The icon is loaded without LR_SHARED, so the caller owns it and must destroy it; null when
// loading fails.
HICON HostWindow::LoadAppIcon(int size) const {
  return static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconId), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

void HostWindow::UpdateTrayIcon() {
  NOTIFYICONDATAW data = TrayRecord();
  // Version 4 hides the standard tooltip unless NIF_SHOWTIP is set.
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kTrayCallbackMessage;
  const UINT dpi = GetDpiForWindow(GetHandle());
  data.hIcon = LoadAppIcon(GetSystemMetricsForDpi(SM_CXSMICON, dpi));
  CopyCut(data.szTip, trayTip_, 127);
  if (trayIconAdded_) {
    // A failed add leaves trayIconAdded_ false, so the next call tries to add again.
    notifyIcon_(NIM_MODIFY, &data);
  } else if (notifyIcon_(NIM_ADD, &data)) {
    trayIconAdded_ = true;
    trayWindow_ = data.hWnd;
    data.uVersion = kNotifyIconVersion4;
    notifyIcon_(NIM_SETVERSION, &data);
  }
  if (data.hIcon) DestroyIcon(data.hIcon);
}

void HostWindow::ShowBalloon() {
  // Shown once in the life of this object. An empty hint returns before the flag is set, so a hint
  // that "setTray" brings later can still appear.
  if (balloonShown_ || !trayIconAdded_ || trayHint_.empty()) return;
  balloonShown_ = true;
  NOTIFYICONDATAW data = TrayRecord();
  data.uFlags = NIF_INFO;
  CopyCut(data.szInfoTitle, trayTip_, 63);
  CopyCut(data.szInfo, trayHint_, 255);
  data.dwInfoFlags = NIIF_USER | NIIF_NOSOUND | NIIF_LARGE_ICON;
  const UINT dpi = GetDpiForWindow(GetHandle());
  // Twice the system icon size, with a limit: 32 gives 64, while 160 would give 320 and is cut to
  // 256.
  data.hBalloonIcon = LoadAppIcon(std::min(2 * GetSystemMetricsForDpi(SM_CXICON, dpi), kMaxBalloonIcon));
  notifyIcon_(NIM_MODIFY, &data);
  if (data.hBalloonIcon) DestroyIcon(data.hBalloonIcon);
}

void HostWindow::RemoveTrayIcon() {
  if (!trayIconAdded_) return;
  NOTIFYICONDATAW data = TrayRecord();
  // Uses the window the icon was added with, since the current handle may differ by now and the
  // shell would not find the icon.
  data.hWnd = trayWindow_;
  notifyIcon_(NIM_DELETE, &data);
  trayIconAdded_ = false;
  trayWindow_ = nullptr;
}

void HostWindow::ShowTrayMenu() {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, kTrayOpenCommand, openLabel_.c_str());
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kTrayQuitCommand, quitLabel_.c_str());
  SetMenuDefaultItem(menu, kTrayOpenCommand, FALSE);
  POINT at{};
  GetCursorPos(&at);
  // Without the foreground, the menu would stay open when the user clicks elsewhere.
  SetForegroundWindow(GetHandle());
  // The menu runs a nested message loop: the window may change meanwhile, and
  // the command is carried out on the state as it is afterwards.
  const UINT command = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, GetHandle(), nullptr));
  DestroyMenu(menu);
  RunTrayCommand(command);
}

void HostWindow::RunTrayCommand(UINT command) {
  if (command == kTrayOpenCommand) {
    ShowAndFocus();
  } else if (command == kTrayQuitCommand) {
    // The window is shown first, because the application's question appears in it.
    ShowAndFocus();
    if (channel_ && channel_->IsAttached()) {
      // The application asks the user and answers with "quit" when it may go.
      channel_->InvokeMethod("quitRequested");
    } else if (GetHandle()) {
      // With no channel there is nobody to ask. The flag must be set before the message is
      // handled, or kiosk mode or close-to-tray would stop the close.
      quitting_ = true;
      PostMessageW(GetHandle(), WM_CLOSE, 0, 0);
    }
  }
}

void HostWindow::ShowAndFocus() {
  HWND window = GetHandle();
  // Kiosk mode is applied again in full, which puts the window back on top and over the whole
  // monitor. Otherwise a hidden or minimized window returns maximized, and one already on screen
  // keeps its size.
  if (kiosk_) {
    ShowWindow(window, SW_SHOW);
    ApplyKiosk(true);
  } else if (IsIconic(window) || !IsWindowVisible(window)) {
    ShowWindow(window, SW_SHOWMAXIMIZED);
  }
  SetForegroundWindow(window);
}

void HostWindow::ApplyKiosk(bool on) {
  // Set before the calls below, because they cause WM_NCCALCSIZE, whose handler reads kiosk_ to
  // decide whether to leave room for a frame.
  kiosk_ = on;
  if (!shown_) return;
  HWND window = GetHandle();
  constexpr LONG kFrameBits = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  if (on) {
    if (IsZoomed(window) || IsIconic(window)) ShowWindow(window, SW_RESTORE);
    SetWindowLongW(window, GWL_STYLE, (style & ~kFrameBits) | static_cast<LONG>(WS_POPUP));
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    // rcMonitor is the whole monitor, taskbar included; the work area would leave the taskbar
    // uncovered.
    const RECT& m = info.rcMonitor;
    SetWindowPos(window, HWND_TOPMOST, m.left, m.top, m.right - m.left, m.bottom - m.top,
                 SWP_SHOWWINDOW | SWP_FRAMECHANGED);
    SetForegroundWindow(window);
  } else {
    SetWindowLongW(window, GWL_STYLE, (style & ~(kFrameBits | static_cast<LONG>(WS_POPUP))) | WS_OVERLAPPEDWINDOW);
    // New style bits take effect on the frame only with SWP_FRAMECHANGED. The window then ends up
    // maximized, whatever its size was before kiosk mode.
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED);
    ShowWindow(window, SW_SHOWMAXIMIZED);
  }
}

codec::Value HostWindow::WindowState() const {
  HWND window = GetHandle();
  RECT rect{};
  GetWindowRect(window, &rect);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
  const RECT& m = info.rcMonitor;
  // Measured from the real rectangle, not taken from kiosk_, so the caller can see whether the
  // mode took effect. A maximized window that reaches past the monitor by its frame does not
  // count.
  const bool fullScreen =
      rect.left == m.left && rect.top == m.top && rect.right == m.right && rect.bottom == m.bottom;
  const bool topmost = (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  return codec::Map{{"visible", IsWindowVisible(window) != FALSE}, {"kiosk", kiosk_},
                    {"topmost", topmost},                        {"fullScreen", fullScreen},
                    {"tray", trayIconAdded_},                    {"trayOnClose", trayOnClose_}};
}

// Each branch answers result exactly once, and a new one must do the same. In kiosk mode
// "minimize", "toggleMaximize" and "drag" do nothing yet still report success.
void HostWindow::HandleWindowCall(const codec::MethodCall& call, MethodResult& result) {
  HWND window = GetHandle();
  const std::string& method = call.method;
  const codec::Value& argument = call.argument;
  const bool zoomed = IsZoomed(window) != FALSE;

  if (method == "minimize") {
    if (!kiosk_) ShowWindow(window, SW_MINIMIZE);
    result.Success();
  } else if (method == "toggleMaximize") {
    if (!kiosk_) ShowWindow(window, zoomed ? SW_RESTORE : SW_SHOWMAXIMIZED);
    result.Success();
  } else if (method == "close") {
    // Posted, not sent, so the reply is given before the close is handled. It may end in hiding or
    // in nothing, as the flags decide.
    PostMessageW(window, WM_CLOSE, 0, 0);
    result.Success();
  } else if (method == "quit") {
    quitting_ = true;
    PostMessageW(window, WM_CLOSE, 0, 0);
    result.Success();
  } else if (method == "show") {
    ShowAndFocus();
    result.Success();
  } else if (method == "drag") {
    if (!kiosk_ && !zoomed) {
      // The view may hold the mouse since the button went down; the system's move loop needs it
      // released.
      ReleaseCapture();
      // Runs the system's move loop until the mouse button is released; the reply waits for it.
      SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    }
    result.Success();
  } else if (method == "state") {
    result.Success(WindowState());
  } else if (method == "isMaximized") {
    result.Success(zoomed);
  } else if (method == "setTray") {
    // The current values are passed as fallbacks, so a call can change one setting and leave the
    // others. The icon is added here if it is not there yet, without waiting for a close.
    trayOnClose_ = GetBoolArgument(argument, "onClose", trayOnClose_);
    trayTip_ = GetStringArgument(argument, "tip", trayTip_);
    openLabel_ = GetStringArgument(argument, "open", openLabel_);
    quitLabel_ = GetStringArgument(argument, "quit", quitLabel_);
    trayHint_ = GetStringArgument(argument, "hint", trayHint_);
    UpdateTrayIcon();
    result.Success();
  } else if (method == "setKiosk") {
    ApplyKiosk(GetBoolArgument(argument, "on", false));
    result.Success();
  } else if (method == "setAutostart") {
    result.Success(WriteAutostartEntry(GetBoolArgument(argument, "on", false)));
  } else if (method == "getAutostart") {
    result.Success(ReadAutostartEntry());
  } else {
    result.NotImplemented();
  }
}

// The registrars belong to the engine passed in, so each newly created engine needs this call, as
// in CreateContent.
void RegisterPlugins(TarvellEngineRef engine) {
  RegisterSecureStorePlugin(TarvellEngineGetPluginRegistrar(engine, kSecureStorePluginName));
  RegisterPrinterPlugin(TarvellEngineGetPluginRegistrar(engine, kPrinterPluginName));
  RegisterSqlitePlugin(TarvellEngineGetPluginRegistrar(engine, kSqlitePluginName));
}
