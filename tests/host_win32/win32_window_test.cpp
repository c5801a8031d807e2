#include "host/win32/win32_window.h"

#include <string>

#include "tests/host_win32/host_support.h"
#include "tests/host_win32/stand_in_engine.h"

namespace {

struct DpiCase {
  unsigned dpi;
  RECT expected;  // left, top, right, bottom
};

class DpiScaling : public ::testing::TestWithParam<DpiCase> {};

// The engine reports the monitor's DPI; the stand-in lets the test choose it.
TEST_P(DpiScaling, places_the_default_window_in_physical_pixels) {
  StandInReset();
  // Has to come after the reset, which puts the DPI back to 96, and before the window is created,
  // which is when the scale is applied.
  StandInSetDpi(GetParam().dpi);
  Win32Window window;
  ASSERT_TRUE(window.CreateTopLevel(L"scaled", {40, 30}, {1366, 820}));
  RECT r{};
  GetWindowRect(window.GetHandle(), &r);
  const RECT& e = GetParam().expected;
  EXPECT_EQ(r.left, e.left);
  EXPECT_EQ(r.top, e.top);
  EXPECT_EQ(r.right - r.left, e.right - e.left);
  EXPECT_EQ(r.bottom - r.top, e.bottom - e.top);
}

// Position and size are multiplied by dpi / 96 and fractions are dropped. At 120 the factor is
// 1.25: top 30 gives 37.5 and becomes 37, width 1366 gives 1707.5 and becomes 1707, height 820
// gives exactly 1025.
INSTANTIATE_TEST_SUITE_P(Window, DpiScaling,
                         ::testing::Values(DpiCase{96, {40, 30, 40 + 1366, 30 + 820}},
                                           DpiCase{120, {50, 37, 50 + 1707, 37 + 1025}},
                                           DpiCase{144, {60, 45, 60 + 2049, 45 + 1230}},
                                           DpiCase{192, {80, 60, 80 + 2732, 60 + 1640}}),
                         [](const auto& info) { return "dpi" + std::to_string(info.param.dpi); });

class Recording : public Win32Window {
 public:
  int contentEnded = 0;

 protected:
  void DestroyContent() override { ++contentEnded; }
};

TEST(Window, size_and_activate_without_a_child_answer_zero) {
  StandInReset();
  Recording window;
  ASSERT_TRUE(window.CreateTopLevel(L"plain", {10, 10}, {300, 200}));
  EXPECT_EQ(SendMessageW(window.GetHandle(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 200)), 0);
  EXPECT_EQ(SendMessageW(window.GetHandle(), WM_ACTIVATE, WA_ACTIVE, 0), 0);
}

TEST(Window, messages_after_destroy_still_reach_the_default_handling_of_their_window) {
  StandInReset();
  Recording window;
  ASSERT_TRUE(window.CreateTopLevel(L"twelve chars", {10, 10}, {300, 200}));
  // Counts from here on, so that only the WM_DESTROY below is measured.
  window.contentEnded = 0;
  HWND w = window.GetHandle();
  // The object lets go of its handle at WM_DESTROY; what follows must still be
  // answered for the window it was sent to, not for no window.
  SendMessageW(w, WM_DESTROY, 0, 0);
  EXPECT_EQ(window.GetHandle(), nullptr);
  EXPECT_EQ(window.contentEnded, 1);
  // The title has twelve characters, so 12 can only come from this window's own text.
  EXPECT_EQ(SendMessageW(w, WM_GETTEXTLENGTH, 0, 0), 12);
  // WM_DESTROY sent by hand leaves the real window in place, and the object has already given up
  // its handle, so the test ends the window itself.
  DestroyWindow(w);
}

TEST(Window, dpi_change_applies_exactly_the_suggested_rectangle) {
  StandInReset();
  Win32Window window;
  ASSERT_TRUE(window.CreateTopLevel(L"moving", {40, 30}, {600, 400}));
  // The size is 600 x 400 times 1.25, but the corner is not the scaled 40, 30. A window that
  // scaled its own position would miss it.
  RECT suggested{101, 57, 101 + 750, 57 + 500};
  EXPECT_EQ(SendMessageW(window.GetHandle(), WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested)),
            0);
  RECT now{};
  GetWindowRect(window.GetHandle(), &now);
  EXPECT_TRUE(EqualRect(&now, &suggested));
}

TEST(Window, view_is_kept_filling_the_client_area) {
  StandInReset();
  Win32Window window;
  ASSERT_TRUE(window.CreateTopLevel(L"with view", {10, 10}, {400, 300}));
  // Starts at 10 x 10, so a view that is not resized cannot pass.
  HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window.GetHandle(), nullptr,
                               nullptr, nullptr);
  window.AttachView(child);
  SetWindowPos(window.GetHandle(), nullptr, 0, 0, 500, 350, SWP_NOMOVE | SWP_NOZORDER);
  RECT client = window.GetClientArea();
  RECT childRect{};
  GetClientRect(child, &childRect);
  EXPECT_EQ(childRect.right, client.right - client.left);
  EXPECT_EQ(childRect.bottom, client.bottom - client.top);
}

}  // namespace
