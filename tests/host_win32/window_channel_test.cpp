/*
 * Plays the application's side of the window channel and checks what the host answers and what its
 * window and tray icon do. A test opens the host, sends a method call or raw bytes, looks at the
 * decoded reply, then lets pending messages run before it inspects the window, because an effect
 * may follow the answer. The tray tests read the host's stored texts and the recorded icon
 * requests. The last group tests the argument helpers alone, without a window.
 */
#include "host/win32/window_channel.h"

#include <functional>
#include <string>

#include "tests/host_win32/host_support.h"

namespace {

using codec::List;
using codec::Map;
using codec::Reply;
using codec::Value;

bool Visible(HWND w) { return IsWindowVisible(w) != FALSE; }

// One row of the method table: the state to prepare, the call to make, and the reply and window
// state to expect.
struct MethodCase {
  const char* name;
  const char* method;
  bool kiosk;  // kiosk mode on before the call
  std::function<void(HWND)> before;
  Reply::Kind kind;
  Value value;  // the success value
  // Gets the window rectangle as it was just before the call.
  std::function<void(HWND, RECT before)> check;
};

void Nothing(HWND) {}
void NoCheck(HWND, RECT) {}

// The window starts maximized; this brings it to a normal state with a known rectangle.
void Restore(HWND w) {
  ShowWindow(w, SW_RESTORE);
  SetWindowPos(w, nullptr, 100, 100, 800, 600, SWP_NOZORDER);
}

// Compares the rectangle and also rules out a minimized window. The message lists both rectangles,
// since EqualRect alone would only say that they differ.
void Unmoved(HWND w, RECT before) {
  RECT now{};
  GetWindowRect(w, &now);
  EXPECT_TRUE(EqualRect(&before, &now)) << before.left << "," << before.top << "," << before.right << ","
                                        << before.bottom << " -> " << now.left << "," << now.top << "," << now.right
                                        << "," << now.bottom;
  EXPECT_FALSE(IsIconic(w));
}

class Methods : public HostTest, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(Methods, answer_once_as_the_table_says) {
  const MethodCase& c = GetParam();
  Open();
  // Goes through the channel like any other call, and comes before the row's own preparation so
  // that this runs in kiosk mode.
  if (c.kiosk) CallHost("setKiosk", Map{{"on", true}});
  c.before(window());
  RECT before{};
  // Taken after all preparation, so that only changes made by the call itself count as movement.
  GetWindowRect(window(), &before);
  HostReply r = CallHost(c.method);
  ASSERT_TRUE(r.delivered);
  // Exactly one answer is required; a second one, or none, fails the row even if its content is
  // right.
  EXPECT_EQ(r.replies, 1);
  ASSERT_TRUE(r.reply.has_value());
  EXPECT_EQ(r.reply->kind, c.kind);
  // Only a success carries a value to compare.
  if (c.kind == Reply::Kind::Success) {
    EXPECT_EQ(r.reply->value, c.value);
  }
  // Lets posted work finish first. The quit row, for example, expects the window to be gone by the
  // time of its check.
  PumpPending();
  c.check(window(), before);
}

const auto kSuccess = Reply::Kind::Success;
const auto kNotImplemented = Reply::Kind::NotImplemented;

// The rows come mostly in pairs: the same method in normal and in kiosk mode, or from a maximized
// and a restored window. In kiosk mode minimize, toggle, drag and close still answer success but
// leave the window where it is. Method names must match exactly, so "Minimize" and "QUIT" are not
// implemented, and neither is a name that the host itself sends.
INSTANTIATE_TEST_SUITE_P(
    Host, Methods,
    ::testing::Values(
        MethodCase{"minimize", "minimize", false, Nothing, kSuccess, Value(),
                   [](HWND w, RECT) { EXPECT_TRUE(IsIconic(w)); }},
        MethodCase{"minimize_in_kiosk", "minimize", true, Nothing, kSuccess, Value(), Unmoved},
        MethodCase{"toggle_restores_maximized", "toggleMaximize", false, Nothing, kSuccess, Value(),
                   [](HWND w, RECT) { EXPECT_FALSE(IsZoomed(w)); }},
        MethodCase{"toggle_maximizes_restored", "toggleMaximize", false, Restore, kSuccess, Value(),
                   [](HWND w, RECT) { EXPECT_TRUE(IsZoomed(w)); }},
        MethodCase{"toggle_in_kiosk", "toggleMaximize", true, Nothing, kSuccess, Value(), Unmoved},
        MethodCase{"drag_in_kiosk", "drag", true, Nothing, kSuccess, Value(), Unmoved},
        MethodCase{"drag_when_maximized", "drag", false, Nothing, kSuccess, Value(), Unmoved},
        MethodCase{"close_hides_to_tray", "close", false, Nothing, kSuccess, Value(),
                   [](HWND w, RECT) {
                     // Closing only hides the window here, as close to tray is on after the start.
                     EXPECT_TRUE(IsWindow(w));
                     EXPECT_FALSE(Visible(w));
                   }},
        MethodCase{"close_in_kiosk", "close", true, Nothing, kSuccess, Value(),
                   [](HWND w, RECT) { EXPECT_TRUE(Visible(w)); }},
        MethodCase{"quit", "quit", false, Nothing, kSuccess, Value(), [](HWND w, RECT) { EXPECT_FALSE(IsWindow(w)); }},
        MethodCase{"show_hidden", "show", false, [](HWND w) { ShowWindow(w, SW_HIDE); }, kSuccess, Value(),
                   [](HWND w, RECT) {
                     // Being hidden must not cost the window its maximized state.
                     EXPECT_TRUE(Visible(w));
                     EXPECT_TRUE(IsZoomed(w));
                   }},
        MethodCase{"show_minimized", "show", false, [](HWND w) { ShowWindow(w, SW_MINIMIZE); }, kSuccess, Value(),
                   [](HWND w, RECT) {
                     // A minimized window comes back maximized, not merely restored.
                     EXPECT_FALSE(IsIconic(w));
                     EXPECT_TRUE(IsZoomed(w));
                   }},
        MethodCase{"is_maximized", "isMaximized", false, Nothing, kSuccess, Value(true), NoCheck},
        MethodCase{"is_maximized_restored", "isMaximized", false, Restore, kSuccess, Value(false), NoCheck},
        MethodCase{"state_after_start", "state", false, Nothing, kSuccess,
                   Value(Map{{"visible", true},
                             {"kiosk", false},
                             {"topmost", false},
                             {"fullScreen", false},
                             {"tray", false},
                             {"trayOnClose", true}}),
                   NoCheck},
        MethodCase{"state_hidden_to_tray", "state", false,
                   [](HWND w) {
                     // Closing puts the window into the tray. The resize that follows must not
                     // make it count as visible again.
                     SendMessageW(w, WM_CLOSE, 0, 0);
                     SetWindowPos(w, nullptr, 10, 10, 300, 300, SWP_NOZORDER | SWP_NOACTIVATE);
                   },
                   kSuccess,
                   Value(Map{{"visible", false},
                             {"kiosk", false},
                             {"topmost", false},
                             {"fullScreen", false},
                             {"tray", true},
                             {"trayOnClose", true}}),
                   NoCheck},
        MethodCase{"unknown", "fullscreen", false, Nothing, kNotImplemented, Value(), Unmoved},
        MethodCase{"capital_first_letter", "Minimize", false, Nothing, kNotImplemented, Value(), Unmoved},
        MethodCase{"upper_case", "QUIT", false, Nothing, kNotImplemented, Value(),
                   [](HWND w, RECT) { EXPECT_TRUE(IsWindow(w)); }},
        MethodCase{"empty_name", "", false, Nothing, kNotImplemented, Value(), NoCheck},
        MethodCase{"host_to_application_name", "quitRequested", false, Nothing, kNotImplemented, Value(),
                   [](HWND w, RECT) { EXPECT_TRUE(IsWindow(w)); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, undecodable_message_gets_the_empty_reply_and_changes_nothing) {
  Open();
  // The samples are no bytes at all, two broken messages, and a valid quit call that is spoiled by
  // a trailing byte. The last one shows that a message is decoded completely before it is acted
  // on.
  for (const codec::Bytes& junk : {codec::Bytes{}, codec::Bytes{7, 4, 'q', 'u'}, codec::Bytes{3, 1, 0, 0, 0, 0},
                                   codec::encodeMethodCall({"quit", Value()}) /* then one byte too many: */}) {
    codec::Bytes bytes = junk;
    // The samples written out above have 0, 4 and 6 bytes, so they stay as they are; the extra
    // byte is meant for the encoded quit call.
    if (bytes.size() > 6) bytes.push_back(0);
    HostReply r = SendRawToHost(bytes);
    ASSERT_TRUE(r.delivered);
    EXPECT_EQ(r.replies, 1);
    ASSERT_TRUE(r.reply.has_value());
    // The empty reply is what the application reads as "not implemented".
    EXPECT_EQ(r.reply->kind, Reply::Kind::NotImplemented);
  }
  // If the spoiled quit call had been accepted, its effect would show after this.
  PumpPending();
  EXPECT_TRUE(IsWindow(window()));
  EXPECT_FALSE(host_->quitting());
}

// ---- setTray -------------------------------------------------------------------

struct TrayTexts {
  bool onClose;
  std::wstring tip, open, quit, hint;
};

// Compares the stored settings through the getters, not what the tray icon shows.
void ExpectTexts(const HostWindow& h, const TrayTexts& t) {
  EXPECT_EQ(h.trayOnClose(), t.onClose);
  EXPECT_EQ(h.trayTip(), t.tip);
  EXPECT_EQ(h.openLabel(), t.open);
  EXPECT_EQ(h.quitLabel(), t.quit);
  EXPECT_EQ(h.trayHint(), t.hint);
}

// The steps build on each other, since one host keeps its settings through the whole loop. Each
// row therefore lists the complete state after it, not just what it changed.
TEST_F(HostTest, set_tray_keeps_what_is_missing_empty_or_of_the_wrong_type) {
  Open();
  ExpectTexts(*host_, {true, L"Tarvell POS", L"Open", L"Quit", L""});
  struct Step {
    Value argument;
    TrayTexts after;
  };
  // The state after the first step. The next four steps must leave it alone: empty texts, no
  // argument, a list instead of a map, and values of the wrong type, such as the text "true" for a
  // bool.
  const TrayTexts set{false, L"Касса", L"Открыть кассу", L"Выйти", L"Касса работает дальше."};
  // The last two steps show that a map may name a single setting and keep the rest, and that a
  // byte which is not valid UTF-8 turns into U+FFFD while the text around it survives.
  const Step steps[] = {
      {Map{{"onClose", false},
           {"tip", "Касса"},
           {"open", "Открыть кассу"},
           {"quit", "Выйти"},
           {"hint", "Касса работает дальше."}},
       set},
      {Map{{"tip", ""}, {"open", ""}, {"quit", ""}, {"hint", ""}}, set},
      {Value(), set},
      {List{Value("tip"), Value("x")}, set},
      {Map{{"onClose", "true"}, {"tip", 5}, {"hint", Value()}}, set},
      {Map{{"onClose", true}}, {true, L"Касса", L"Открыть кассу", L"Выйти", L"Касса работает дальше."}},
      {Map{{"hint", std::string("bad \xFF byte")}},
       {true, L"Касса", L"Открыть кассу", L"Выйти", L"bad \xFFFD byte"}},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    // Adds the step's index to failure messages, as the checks are the same for all steps.
    SCOPED_TRACE(i);
    HostReply r = CallHost("setTray", steps[i].argument);
    ASSERT_TRUE(r.reply.has_value());
    EXPECT_EQ(r.reply->kind, Reply::Kind::Success);
    EXPECT_EQ(r.reply->value, Value());
    ExpectTexts(*host_, steps[i].after);
  }
  // Every setTray puts the icon up to date; the first one adds it.
  EXPECT_EQ(TrayRequests(NIM_ADD).size(), 1u);
  // Seven steps give one add and six changes, so even a step that alters no setting refreshes the
  // icon.
  EXPECT_EQ(TrayRequests(NIM_MODIFY).size(), std::size(steps) - 1);
  EXPECT_EQ(TrayRequests(NIM_MODIFY).back().tip, L"Касса");
}

TEST_F(HostTest, set_tray_with_close_to_tray_off_makes_the_next_close_quit) {
  Open();
  CallHost("setTray", Map{{"onClose", false}});
  // Posted, so the window handles it in the pump below, as it would a close request from the
  // system.
  PostMessageW(window(), WM_CLOSE, 0, 0);
  PumpPending();
  EXPECT_FALSE(IsWindow(window()));
}

// The tray record has room for 128, 64 and 256 characters for tip, balloon title and balloon text,
// each with its ending null. That leaves 127, 63 and 255. The balloon takes its title from the
// tip, so the same 300 letters are cut twice, to different lengths.
TEST_F(HostTest, tray_tip_is_cut_to_what_the_record_holds) {
  Open();
  const std::string longTip(300, 'a');
  CallHost("setTray", Map{{"tip", longTip}, {"hint", std::string(400, 'h')}});
  PostMessageW(window(), WM_CLOSE, 0, 0);
  PumpPending();
  EXPECT_EQ(TrayRequests(NIM_ADD).at(0).tip, std::wstring(127, L'a'));
  ASSERT_EQ(Balloons(), 1);
  // The balloon is the last tray request that the close causes.
  const TrayRequest& balloon = tray_.back();
  EXPECT_EQ(balloon.infoTitle, std::wstring(63, L'a'));
  EXPECT_EQ(balloon.info, std::wstring(255, L'h'));
}

// ---- argument helpers ------------------------------------------------------------

struct ArgCase {
  const char* name;
  Value argument;
  bool boolResult;            // GetBoolArgument(argument, "k", false)
  std::wstring stringResult;  // GetStringArgument(argument, "k", L"keep")
};

// Needs no host window, as the helpers are plain functions of the argument.
class Arguments : public ::testing::TestWithParam<ArgCase> {};

TEST_P(Arguments, only_a_map_is_searched_and_only_the_right_type_counts) {
  const ArgCase& c = GetParam();
  EXPECT_EQ(GetBoolArgument(c.argument, "k", false), c.boolResult);
  EXPECT_EQ(GetStringArgument(c.argument, "k", L"keep"), c.stringResult);
}

// Each row runs both helpers on one argument, so a bool under the key must still give the text
// fallback "keep", and a text must give false. The number 1 does not count as true, and an empty
// text counts as missing. Keys are compared with their case. A map can hold the same key twice,
// and the first entry is used.
INSTANTIATE_TEST_SUITE_P(
    Host, Arguments,
    ::testing::Values(ArgCase{"null", Value(), false, L"keep"},
                      ArgCase{"list_holding_the_key", List{Value("k"), Value(true)}, false, L"keep"},
                      ArgCase{"text_argument", Value("k"), false, L"keep"},
                      ArgCase{"key_missing", Map{{"other", true}}, false, L"keep"},
                      ArgCase{"bool_true", Map{{"k", true}}, true, L"keep"},
                      ArgCase{"number", Map{{"k", 1}}, false, L"keep"},
                      ArgCase{"null_value", Map{{"k", Value()}}, false, L"keep"},
                      ArgCase{"empty_text", Map{{"k", ""}}, false, L"keep"},
                      ArgCase{"text", Map{{"k", "ок"}}, false, L"ок"},
                      ArgCase{"key_of_other_case", Map{{"K", true}}, false, L"keep"},
                      ArgCase{"first_equal_key_wins", Map{{"k", "a"}, {"k", "b"}}, false, L"a"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
