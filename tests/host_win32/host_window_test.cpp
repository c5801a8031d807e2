#include "host/win32/host_window.h"

#include <string>

#include "tests/host_win32/host_support.h"
#include "tests/host_win32/stand_in_engine.h"

namespace {

using codec::Map;
using codec::Value;

bool Visible(HWND w) { return IsWindowVisible(w) != FALSE; }

codec::Value StateOf() {
  HostReply r = CallHost("state");
  EXPECT_TRUE(r.reply.has_value());
  return r.reply ? r.reply->value : Value();
}

// A missing key and a value that is not a boolean both read as false, so only a true result proves
// that the host reported the key.
bool Flag(const Value& state, const char* key) {
  const Value* v = state.find(key);
  return v && v->get<bool>() && *v->get<bool>();
}

// ---- first frame and content -------------------------------------------------

TEST_F(HostTest, shows_maximized_only_after_the_first_frame) {
  // Without the wait the frame message is still in the queue, which gives the test a moment in
  // which the window exists but must be hidden.
  Open(false);
  EXPECT_FALSE(Visible(window()));
  ASSERT_TRUE(PumpUntil([this] { return host_->shown(); }));
  EXPECT_TRUE(Visible(window()));
  EXPECT_TRUE(IsZoomed(window()));
}

TEST_F(HostTest, registers_the_three_plugins_in_order) {
  Open();
  ASSERT_EQ(StandInRegistrarCount(), 3);
  EXPECT_STREQ(StandInRegistrarName(0), "SecureStorePlugin");
  EXPECT_STREQ(StandInRegistrarName(1), "PrinterPlugin");
  EXPECT_STREQ(StandInRegistrarName(2), "SqlitePlugin");
}

TEST_F(HostTest, engine_is_given_paths_in_the_program_folder_whatever_the_working_directory) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // Relative paths would now lead to the temporary folder, so the checks below hold only if the
  // host builds them from the program's own folder. The change has to come before Open, which
  // creates the engine.
  ASSERT_TRUE(SetCurrentDirectoryW(temp));
  Open();
  const std::wstring data = ProgramFolder() + L"\\data\\";
  EXPECT_EQ(std::wstring(StandInProjectPath(0)), data + L"assets");
  EXPECT_EQ(std::wstring(StandInProjectPath(1)), data + L"icudtl.dat");
  EXPECT_EQ(std::wstring(StandInProjectPath(2)), data + L"app.so");
}

// Builds its own HostWindow because Open() asserts success. Reset comes before the failure is set,
// since it clears the chosen failure as well.
TEST_F(HostTest, fails_when_the_engine_view_cannot_be_made) {
  for (int failure : {kStandInFailEngine, kStandInFailView}) {
    StandInReset();
    StandInSetFailure(failure);
    HostWindow host(EngineProject::InFolder(ProgramFolder(), {}));
    EXPECT_FALSE(host.CreateTopLevel(kTestWindowTitle, {40, 30}, {1366, 820})) << failure;
    PumpPending();
    EXPECT_FALSE(host.shown());
    EXPECT_FALSE(Visible(host.GetHandle()));
  }
}

TEST_F(HostTest, restored_window_is_all_client_area) {
  Open();
  // The window starts maximized, so one toggle restores it.
  CallHost("toggleMaximize");
  ASSERT_FALSE(IsZoomed(window()));
  RECT outer{}, inner{};
  GetWindowRect(window(), &outer);
  GetClientRect(window(), &inner);
  // Equal sizes mean that Windows keeps no title bar or border for itself; the content fills the
  // window to its edges.
  EXPECT_EQ(inner.right - inner.left, outer.right - outer.left);
  EXPECT_EQ(inner.bottom - inner.top, outer.bottom - outer.top);
}

TEST_F(HostTest, maximized_client_area_is_inset_by_the_padded_border_and_frame) {
  Open();
  ASSERT_TRUE(IsZoomed(window()));
  const UINT dpi = GetDpiForWindow(window());
  // A maximized window reaches past the screen by its frame on every side, so the host has to take
  // that much off the client area. With a padded border of 4 and a frame of 4, x is 8 and the
  // client area is 16 pixels narrower than the window. The metrics are asked for the window's own
  // DPI, as other values apply on a scaled monitor.
  const int x = GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi) + GetSystemMetricsForDpi(SM_CXFRAME, dpi);
  const int y = GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi) + GetSystemMetricsForDpi(SM_CYFRAME, dpi);
  RECT outer{}, inner{};
  GetWindowRect(window(), &outer);
  GetClientRect(window(), &inner);
  EXPECT_EQ(inner.right - inner.left, outer.right - outer.left - 2 * x);
  EXPECT_EQ(inner.bottom - inner.top, outer.bottom - outer.top - 2 * y);
}

TEST_F(HostTest, dragging_the_frame_stops_at_the_smallest_window_the_screens_need) {
  Open();
  MINMAXINFO info{};
  SendMessageW(window(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  const int dpi = static_cast<int>(GetDpiForWindow(window()));
  // kMinSize is in units of 96 DPI and is scaled to the window's monitor: at 144 DPI a minimum of
  // 1000 becomes 1500 pixels.
  EXPECT_EQ(info.ptMinTrackSize.x, MulDiv(HostWindow::kMinSize.width, dpi, USER_DEFAULT_SCREEN_DPI));
  EXPECT_EQ(info.ptMinTrackSize.y, MulDiv(HostWindow::kMinSize.height, dpi, USER_DEFAULT_SCREEN_DPI));
}

TEST_F(HostTest, engine_hook_sees_what_the_host_lets_through_and_fonts_reload) {
  Open();
  CallHost("setKiosk", Map{{"on", true}});
  SendMessageW(window(), WM_CLOSE, 0, 0);  // ignored in kiosk mode
  SendMessageW(window(), kTrayCallbackMessage, 0, WM_MOUSEMOVE);
  // Messages that the host settles itself, a close it ignores and its own tray callback, must not
  // be offered to the engine. The font change is offered and also makes the host reload the fonts,
  // once.
  EXPECT_EQ(StandInOfferedCount(WM_CLOSE), 0);
  EXPECT_EQ(StandInOfferedCount(kTrayCallbackMessage), 0);
  SendMessageW(window(), WM_FONTCHANGE, 0, 0);
  EXPECT_EQ(StandInOfferedCount(WM_FONTCHANGE), 1);
  EXPECT_EQ(StandInFontReloads(), 1);
}

// ---- close rules -------------------------------------------------------------

enum class Outcome { Hidden, Closed, Ignored };

// One row of the close rules: the state set up before the request, the way the request arrives,
// and what must become of the window.
struct CloseCase {
  const char* name;
  bool quit;         // the request comes as the channel call "quit"
  bool kiosk;
  bool trayOnClose;
  UINT sessionEnd;   // WM_QUERYENDSESSION or WM_ENDSESSION first, or 0
  Outcome outcome;
};

class CloseRules : public HostTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseRules, decide_whether_a_close_request_hides_closes_or_is_ignored) {
  const CloseCase& c = GetParam();
  Open();
  // The hint is sent in every case, so the rows differ only in the fields of CloseCase.
  CallHost("setTray", Map{{"onClose", c.trayOnClose}, {"hint", "Still running"}});
  if (c.kiosk) CallHost("setKiosk", Map{{"on", true}});
  // The session end may be cancelled afterwards: the host stays set on quitting.
  if (c.sessionEnd) SendMessageW(window(), c.sessionEnd, FALSE, 0);
  if (c.quit) {
    EXPECT_EQ(CallHost("quit").reply->kind, codec::Reply::Kind::Success);
  } else {
    // Posted, not sent, so the close is handled from the message queue when PumpPending runs, like
    // one from the taskbar.
    PostMessageW(window(), WM_CLOSE, 0, 0);
  }
  PumpPending();
  switch (c.outcome) {
    case Outcome::Closed:
      EXPECT_TRUE(Closed());
      // A closed window must also have taken its engine down; a destroyed window with a live
      // engine would fail here.
      EXPECT_FALSE(StandInEngineAlive());
      break;
    case Outcome::Hidden:
      EXPECT_FALSE(Closed());
      EXPECT_FALSE(Visible(window()));
      EXPECT_TRUE(host_->trayIconAdded());
      break;
    case Outcome::Ignored:
      EXPECT_FALSE(Closed());
      EXPECT_TRUE(Visible(window()));
      break;
  }
}

// The rows fix which rule wins. A "quit" call or a session end closes whatever the other settings
// are; without those, kiosk mode ignores the close; and only then does trayOnClose choose between
// hiding and closing. So kiosk_ignores keeps the window although the tray is on, while
// session_end_closes_in_kiosk closes it with the same settings.
INSTANTIATE_TEST_SUITE_P(
    Host, CloseRules,
    ::testing::Values(CloseCase{"tray_hides", false, false, true, 0, Outcome::Hidden},
                      CloseCase{"no_tray_closes", false, false, false, 0, Outcome::Closed},
                      CloseCase{"kiosk_ignores", false, true, true, 0, Outcome::Ignored},
                      CloseCase{"kiosk_without_tray_ignores", false, true, false, 0, Outcome::Ignored},
                      CloseCase{"quit_closes_with_tray", true, false, true, 0, Outcome::Closed},
                      CloseCase{"quit_closes_in_kiosk", true, true, true, 0, Outcome::Closed},
                      CloseCase{"query_end_session_closes_with_tray", false, false, true, WM_QUERYENDSESSION,
                                Outcome::Closed},
                      CloseCase{"end_session_closes_with_tray", false, false, true, WM_ENDSESSION, Outcome::Closed},
                      CloseCase{"session_end_closes_in_kiosk", false, true, true, WM_QUERYENDSESSION,
                                Outcome::Closed}),
    [](const auto& info) { return std::string(info.param.name); });

// No setTray call has been made, so this shows the defaults: closing goes to the tray, the icon
// has a built-in tip, and without a hint there is no text for a balloon.
TEST_F(HostTest, first_close_before_the_application_spoke_hides_without_balloon) {
  Open();
  PostMessageW(window(), WM_CLOSE, 0, 0);
  PumpPending();
  EXPECT_FALSE(Visible(window()));
  auto adds = TrayRequests(NIM_ADD);
  ASSERT_EQ(adds.size(), 1u);
  EXPECT_EQ(adds[0].tip, L"Tarvell POS");
  EXPECT_TRUE(adds[0].hadIcon);
  EXPECT_EQ(TrayRequests(NIM_SETVERSION).size(), 1u);
  EXPECT_EQ(Balloons(), 0);
}

TEST_F(HostTest, balloon_shows_once_per_run_with_tip_and_hint) {
  Open();
  CallHost("setTray", Map{{"tip", "Касса"}, {"hint", "Открыть — значок у часов."}});
  // Hiding three times in one run has to bring the balloon once. "show" makes the window visible
  // again in between, so each close really hides it.
  for (int round = 0; round < 3; ++round) {
    PostMessageW(window(), WM_CLOSE, 0, 0);
    PumpPending();
    EXPECT_FALSE(Visible(window()));
    CallHost("show");
    EXPECT_TRUE(Visible(window()));
  }
  ASSERT_EQ(Balloons(), 1);
  for (const auto& r : tray_) {
    if (r.message != NIM_MODIFY || !(r.flags & NIF_INFO)) continue;
    // The flags are compared as a whole: the balloon request may not carry a new tip, icon or
    // callback message along with it.
    EXPECT_EQ(r.flags, static_cast<UINT>(NIF_INFO));
    EXPECT_EQ(r.infoTitle, L"Касса");
    EXPECT_EQ(r.info, L"Открыть — значок у часов.");
    EXPECT_EQ(r.infoFlags, static_cast<DWORD>(NIIF_USER | NIIF_NOSOUND | NIIF_LARGE_ICON));
  }
  EXPECT_TRUE(host_->balloonShown());
}

TEST_F(HostTest, failed_icon_add_shows_no_balloon_and_taskbar_restart_adds_it) {
  // Makes the hook refuse NIM_ADD, as the shell does when no taskbar is there to take the icon.
  trayAccepts_ = false;
  Open();
  CallHost("setTray", Map{{"hint", "hint"}});
  PostMessageW(window(), WM_CLOSE, 0, 0);
  PumpPending();
  EXPECT_FALSE(host_->trayIconAdded());
  EXPECT_EQ(Balloons(), 0);
  trayAccepts_ = true;
  SendMessageW(window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(host_->trayIconAdded());
  // Added again after a shell restart, though it was there already.
  SendMessageW(window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  // The two TaskbarCreated messages account for one add each, which leaves two for the refused
  // tries before them.
  EXPECT_EQ(TrayRequests(NIM_ADD).size(), 4u);
}

TEST_F(HostTest, closing_removes_the_tray_icon_of_the_window_it_belonged_to) {
  Open();
  CallHost("setTray", Map{{"onClose", true}});
  ASSERT_TRUE(host_->trayIconAdded());
  // The handle is noted while the window lives. The shell knows an icon by its window and id, so
  // the delete request has to carry this same handle even though the window is going away.
  const HWND w = window();
  CallHost("quit");
  PumpPending();
  ASSERT_TRUE(Closed());
  auto deletes = TrayRequests(NIM_DELETE);
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].window, w);
  EXPECT_FALSE(host_->trayIconAdded());
}

TEST_F(HostTest, channel_outliving_the_engine_never_reaches_the_ended_messenger) {
  Open();
  CallHost("quit");
  PumpPending();
  ASSERT_TRUE(Closed());
  host_->RunTrayCommand(kTrayQuitCommand);
  host_.reset();
  EXPECT_EQ(StandInStaleCalls(), 0);
}

// ---- tray menu and show message ----------------------------------------------

std::vector<std::string>& AppCalls() {
  static std::vector<std::string> calls;
  return calls;
}

// A message that does not decode is recorded under a marker, so it shows up in the list instead of
// going missing.
void RecordAppCall(const uint8_t* bytes, size_t size, void*) {
  auto call = codec::decodeMethodCall({bytes, size});
  AppCalls().push_back(call ? call->method : "<undecodable>");
}

TEST_F(HostTest, tray_quit_shows_the_window_and_asks_the_application) {
  // The handler has to be registered after SetUp, because the reset there forgets it.
  StandInAppSetHandler(kWindowChannelName, &RecordAppCall, nullptr);
  Open();
  ShowWindow(window(), SW_HIDE);
  host_->RunTrayCommand(kTrayQuitCommand);
  PumpPending();
  EXPECT_TRUE(Visible(window()));
  EXPECT_FALSE(Closed());
  // Quit from the tray is only a question to the application: the window comes into view and stays
  // open, and the host is not yet set on quitting.
  EXPECT_FALSE(host_->quitting());
  ASSERT_EQ(AppCalls().size(), 1u);
  EXPECT_EQ(AppCalls()[0], "quitRequested");
}

struct TrayEventCase {
  UINT event;
  bool shows;
};

class TrayEvents : public HostTest, public ::testing::WithParamInterface<TrayEventCase> {};

TEST_P(TrayEvents, show_the_hidden_window_on_clicks_and_selection) {
  Open();
  ShowWindow(window(), SW_HIDE);
  // Packs the event into the low word and the icon's id into the high word, the layout a version 4
  // notify icon uses.
  SendMessageW(window(), kTrayCallbackMessage, 0, MAKELPARAM(GetParam().event, kTrayIconId));
  EXPECT_EQ(Visible(window()), GetParam().shows);
}

INSTANTIATE_TEST_SUITE_P(Host, TrayEvents,
                         ::testing::Values(TrayEventCase{WM_LBUTTONUP, true}, TrayEventCase{WM_LBUTTONDBLCLK, true},
                                           TrayEventCase{NIN_SELECT, true}, TrayEventCase{NIN_KEYSELECT, true},
                                           TrayEventCase{WM_MOUSEMOVE, false}, TrayEventCase{WM_LBUTTONDOWN, false}),
                         [](const auto& info) { return "event_" + std::to_string(info.param.event); });

TEST_F(HostTest, show_message_in_kiosk_mode_applies_kiosk_again) {
  Open();
  CallHost("setKiosk", Map{{"on", true}});
  ShowWindow(window(), SW_HIDE);
  // Takes the window out of its kiosk form behind the host's back: hidden, no longer topmost and
  // small. The show message then has to bring back all three properties, not just make the window
  // visible.
  SetWindowPos(window(), HWND_NOTOPMOST, 0, 0, 300, 200, SWP_NOACTIVATE);
  SendMessageW(window(), RegisterWindowMessageW(kShowMessageName), 0, 0);
  const Value state = StateOf();
  EXPECT_TRUE(Flag(state, "visible"));
  EXPECT_TRUE(Flag(state, "topmost"));
  EXPECT_TRUE(Flag(state, "fullScreen"));
}

TEST_F(HostTest, show_keeps_a_visible_restored_window_where_it_is) {
  Open();
  CallHost("toggleMaximize");
  ASSERT_FALSE(IsZoomed(window()));
  // Gives the window a place and size that the host did not choose, so any move or new maximizing
  // by "show" would be seen.
  SetWindowPos(window(), nullptr, 100, 120, 640, 480, SWP_NOZORDER);
  RECT before{}, after{};
  GetWindowRect(window(), &before);
  CallHost("show");
  GetWindowRect(window(), &after);
  EXPECT_TRUE(EqualRect(&before, &after));
  EXPECT_FALSE(IsZoomed(window()));
}

// ---- kiosk -------------------------------------------------------------------

TEST_F(HostTest, kiosk_asked_before_the_first_frame_shows_directly_in_kiosk_form) {
  Open(false);
  CallHost("setKiosk", Map{{"on", true}});
  EXPECT_FALSE(Visible(window()));
  ASSERT_TRUE(PumpUntil([this] { return host_->shown(); }));
  const Value state = StateOf();
  EXPECT_TRUE(Flag(state, "visible"));
  EXPECT_TRUE(Flag(state, "kiosk"));
  EXPECT_TRUE(Flag(state, "topmost"));
  EXPECT_TRUE(Flag(state, "fullScreen"));
  EXPECT_FALSE(IsZoomed(window()));
  // Kiosk form is not the maximized state but a window without a caption that covers the screen.
  // WS_CAPTION consists of two style bits, and the result is 0 only if both are gone.
  EXPECT_EQ(GetWindowLongW(window(), GWL_STYLE) & WS_CAPTION, 0);
}

struct KioskOffCase {
  const char* name;
  Value argument;
};

class KioskOff : public HostTest, public ::testing::WithParamInterface<KioskOffCase> {};

TEST_P(KioskOff, after_the_first_frame_restores_a_normal_maximized_window) {
  Open();
  CallHost("setKiosk", Map{{"on", true}});
  // Confirms that kiosk took hold first; otherwise the checks after the second call would pass
  // without testing anything.
  ASSERT_TRUE(Flag(StateOf(), "topmost"));
  CallHost("setKiosk", GetParam().argument);
  const Value state = StateOf();
  EXPECT_FALSE(Flag(state, "kiosk"));
  EXPECT_FALSE(Flag(state, "topmost"));
  EXPECT_TRUE(Flag(state, "visible"));
  EXPECT_TRUE(IsZoomed(window()));
  EXPECT_NE(GetWindowLongW(window(), GWL_STYLE) & WS_CAPTION, 0);
}

// Anything but a boolean true under "on" switches kiosk off, including a missing argument, the
// number 1 and a list in place of a map.
INSTANTIATE_TEST_SUITE_P(Host, KioskOff,
                         ::testing::Values(KioskOffCase{"on_false", Map{{"on", false}}},
                                           KioskOffCase{"no_argument", Value()},
                                           KioskOffCase{"on_as_number", Map{{"on", 1}}},
                                           KioskOffCase{"argument_not_a_map", codec::List{Value(true)}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
