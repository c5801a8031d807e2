#pragma once
// Base of the host's top-level window: registers the window class, creates a
// window sized in logical pixels for the DPI of its monitor, binds the window
// procedure to the object, keeps one child (the engine view) filling the
// client area and follows DPI and colour-mode changes.

#include <windows.h>

#include <string>

inline constexpr wchar_t kWindowClassName[] = L"POS_RUNNER_WIN32_WINDOW";
inline constexpr int kAppIconId = 101;

class Win32Window {
 public:
  struct Point {
    int x;
    int y;
  };
  struct Size {
    int width;
    int height;
  };

  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window hidden, replacing an earlier one; true when it exists and
  // its content could be made.
  bool CreateTopLevel(const std::wstring& title, Point origin, Size size);
  void DestroyTopLevel();
  void AttachView(HWND content);

  HWND GetHandle() const { return windowHandle_; }
  RECT GetClientArea() const;
  void SetQuitOnDestroy(bool quit) { quitOnDestroy_ = quit; }

  static void ApplyDarkTitleBar(HWND window);
  static LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 protected:
  virtual LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  virtual bool CreateContent() { return true; }
  virtual void DestroyContent() {}

 private:
  static void UnregisterWhenLast();

  bool quitOnDestroy_ = false;
  HWND windowHandle_ = nullptr;
  HWND childContent_ = nullptr;

  static int activeWindowCount_;
  static bool classRegistered_;
};
