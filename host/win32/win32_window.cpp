/*
 * Ties a native window to its C++ object and handles an end that begins on either side.
 * CreateTopLevel passes the object through CreateWindowExW; StaticWindowProc stores it in the
 * window's user data at WM_NCCREATE and from then on sends messages to the virtual
 * HandleWindowMessage. DestroyTopLevel ends the content and then triggers WM_DESTROY, which ends
 * it again, so DestroyContent overrides must bear repeated calls. The window count and class flag
 * are shared by the objects and take no lock, so windows belong on one thread.
 */
#include "host/win32/win32_window.h"

#include <dwmapi.h>

#include "engine/engine.h"

namespace {

constexpr DWORD kDwmUseImmersiveDarkMode = 20;
constexpr double kLogicalDpi = 96.0;

// Truncates: 1366 at scale 1.25 is 1707.5 and becomes 1707.
int Scale(int logical, double scale) { return static_cast<int>(logical * scale); }

}  // namespace

int Win32Window::activeWindowCount_ = 0;
bool Win32Window::classRegistered_ = false;

Win32Window::Win32Window() { ++activeWindowCount_; }

Win32Window::~Win32Window() {
  // Counted down first, so that UnregisterWhenLast can see 0. The derived part is already gone
  // here: virtual calls reach this class's empty DestroyContent, so a derived class must end its
  // content in its own destructor.
  --activeWindowCount_;
  DestroyTopLevel();
}

bool Win32Window::CreateTopLevel(const std::wstring& title, Point origin, Size size) {
  DestroyTopLevel();

  if (!classRegistered_) {
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = StaticWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(kAppIconId));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kWindowClassName;
    RegisterClassW(&wc);
    // A failed registration shows up as a failed CreateWindowExW below.
    classRegistered_ = true;
  }

  const POINT at{origin.x, origin.y};
  HMONITOR monitor = MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST);
  // At 144 DPI the scale is 1.5: a size of 1366 x 820 becomes 2049 x 1230 pixels.
  const double scale = TarvellEngineGetDpiForMonitor(monitor) / kLogicalDpi;

  HWND window = CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, Scale(origin.x, scale),
                                Scale(origin.y, scale), Scale(size.width, scale), Scale(size.height, scale), nullptr,
                                nullptr, GetModuleHandleW(nullptr), this);
  if (!window) return false;
  ApplyDarkTitleBar(window);
  // windowHandle_ was set during WM_NCCREATE, so CreateContent can already use it. When it fails,
  // the window stays until DestroyTopLevel.
  return CreateContent();
}

void Win32Window::DestroyTopLevel() {
  DestroyContent();
  if (windowHandle_) {
    HWND window = windowHandle_;
    windowHandle_ = nullptr;
    DestroyWindow(window);
  }
  // Comes after DestroyWindow, since a class cannot be unregistered while a window of it exists.
  UnregisterWhenLast();
}

void Win32Window::UnregisterWhenLast() {
  if (activeWindowCount_ == 0) {
    UnregisterClassW(kWindowClassName, nullptr);
    classRegistered_ = false;
  }
}

void Win32Window::AttachView(HWND content) {
  childContent_ = content;
  SetParent(content, windowHandle_);
  const RECT r = GetClientArea();
  MoveWindow(content, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  SetFocus(content);
}

RECT Win32Window::GetClientArea() const {
  RECT r{};
  GetClientRect(windowHandle_, &r);
  return r;
}

void Win32Window::ApplyDarkTitleBar(HWND window) {
  DWORD lightTheme = 1;
  DWORD size = sizeof lightTheme;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &lightTheme, &size) != ERROR_SUCCESS) {
    return;
  }
  const BOOL dark = lightTheme == 0;
  DwmSetWindowAttribute(window, kDwmUseImmersiveDarkMode, &dark, sizeof dark);
}

LRESULT CALLBACK Win32Window::StaticWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Win32Window*>(create->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    // Present from Windows 10 1607; where it is missing the frame simply does not scale.
    if (HMODULE user32 = LoadLibraryA("User32.dll")) {
      using EnableFn = BOOL(WINAPI*)(HWND);
      auto enable = reinterpret_cast<EnableFn>(reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
      if (enable) enable(window);
      FreeLibrary(user32);
    }
    self->windowHandle_ = window;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // WM_GETMINMAXINFO arrives before WM_NCCREATE, when no object is stored yet; the default
  // procedure takes it.
  if (self) return self->HandleWindowMessage(window, message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      windowHandle_ = nullptr;
      DestroyContent();
      UnregisterWhenLast();
      if (quitOnDestroy_) PostQuitMessage(0);
      return 0;
    case WM_SIZE: {
      RECT r{};
      GetClientRect(window, &r);
      if (childContent_) MoveWindow(childContent_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
      return 0;
    }
    case WM_ACTIVATE:
      if (childContent_) SetFocus(childContent_);
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // The suggested rectangle already suits the new DPI; the resulting WM_SIZE refits the child.
      // Without SWP_NOZORDER the null handle would mean HWND_TOP and raise the window.
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      ApplyDarkTitleBar(window);
      return 0;
  }
  // The handle field is cleared at WM_DESTROY, yet WM_NCDESTROY and others still
  // follow: they need the window they were sent to.
  return DefWindowProcW(window, message, wparam, lparam);
}
