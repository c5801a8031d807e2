/*
 * Checks how the host prepares its start and how the finished program behaves as a process of its
 * own. The first part compares pure results: argument lists, UTF-8 text and the paths of the
 * engine project. The second part first sets the scene in the test process, with a named mutex and
 * sometimes a window, then starts the program with a controlled environment and judges it by its
 * exit code and visible window. While it waits, the test keeps handling messages, because the
 * window that plays the running instance belongs to the test's own thread.
 */
#include "host/win32/start_up.h"

#include <string>
#include <vector>

#include "host/win32/engine_project.h"
#include "host/win32/utf.h"
#include "tests/host_win32/host_support.h"
#include "tests/host_win32/stand_in_engine.h"

namespace {

// ---- arguments ------------------------------------------------------------------

struct ArgsCase {
  const char* name;
  const wchar_t* commandLine;
  std::vector<std::string> expected;
};

class CommandLine : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(CommandLine, hands_the_arguments_after_the_program_name_as_utf8) {
  EXPECT_EQ(CommandLineToUtf8Args(GetParam().commandLine), GetParam().expected);
}

// Arguments keep their positions: an empty quoted one stays as an empty string, and one that
// cannot be converted turns into an empty string instead of being dropped. So x, a lone surrogate
// and y give three entries, with y still the third.
INSTANTIATE_TEST_SUITE_P(
    StartUp, CommandLine,
    ::testing::Values(
        ArgsCase{"run_entry", L"\"C:\\Program Files\\Tarvell\\TarvellPOS.exe\" --autostart", {"--autostart"}},
        ArgsCase{"program_only", L"TarvellPOS.exe", {}},
        ArgsCase{"quoted_and_cyrillic", L"p.exe a \"b c\" \x043A\x0430\x0441\x0441\x0430", {"a", "b c", "касса"}},
        ArgsCase{"empty_quoted_argument", L"p.exe \"\" x", {"", "x"}},
        ArgsCase{"unpaired_surrogate_becomes_empty_in_place", L"p.exe x \xD800 y", {"x", "", "y"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartUp, wide_to_utf8_reads_at_most_32767_units) {
  EXPECT_EQ(WideToUtf8(nullptr), "");
  const std::wstring longText(40000, L'w');
  // Longer text is cut, not refused: 40000 units in, the first 32767 out.
  EXPECT_EQ(WideToUtf8(longText.c_str()), std::string(32767, 'w'));
  EXPECT_EQ(WideToUtf8(L"\x20AC"), "\xE2\x82\xAC");
}

TEST(StartUp, project_names_the_data_folder_beside_the_program) {
  const EngineProject p = EngineProject::InFolder(L"C:\\Till", {"--autostart"});
  EXPECT_EQ(p.assetsPath, L"C:\\Till\\data\\assets");
  EXPECT_EQ(p.icuDataPath, L"C:\\Till\\data\\icudtl.dat");
  EXPECT_EQ(p.appLibraryPath, L"C:\\Till\\data\\app.so");
  EXPECT_EQ(p.entrypoint, "");
  EXPECT_EQ(p.entrypointArguments, std::vector<std::string>{"--autostart"});
}

// ---- whole program ------------------------------------------------------------------

struct Child {
  PROCESS_INFORMATION info{};
  bool started = false;

  // Ends a child that a failed test left running, so that it cannot disturb the next test. The
  // wait with timeout 0 only polls; WAIT_TIMEOUT means that the process still runs. Without a
  // successful start there are no handles to close.
  ~Child() {
    if (!started) return;
    if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info.hProcess, 99);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }

  // Waits for the end while handling this thread's messages; -1 when it did not end.
  long Wait() {
    const bool ended = PumpUntil([this] { return WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0; }, 30000);
    if (!ended) return -1;
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    return static_cast<long>(code);
  }
};

// Environment of this process without the variables the program reacts to, plus `extra`.
std::wstring Environment(const std::vector<std::wstring>& extra) {
  std::wstring block;
  wchar_t* env = GetEnvironmentStringsW();
  // The block is a row of null-terminated strings closed by an empty one, so each step skips the
  // text and its null. The names are compared with their "=", which lets longer names with the
  // same beginning through.
  for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
    const std::wstring entry(p);
    if (entry.rfind(L"TARVELL_POS_HOME=", 0) == 0 || entry.rfind(L"TARVELL_STANDIN_FAIL=", 0) == 0) continue;
    block += entry;
    block.push_back(L'\0');
  }
  FreeEnvironmentStringsW(env);
  for (const auto& e : extra) {
    block += e;
    block.push_back(L'\0');
  }
  // This second null in a row marks the end of the block for CreateProcessW.
  block.push_back(L'\0');
  return block;
}

void Start(Child& child, const std::vector<std::wstring>& extraEnvironment) {
  const std::wstring exe = ProgramFolder() + L"\\" + Utf8ToWide(TARVELL_HOST_EXE);
  // Quoted, since the folder may contain spaces. The string is not const because CreateProcessW
  // may write into the command line buffer.
  std::wstring commandLine = L"\"" + exe + L"\"";
  std::wstring env = Environment(extraEnvironment);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // The environment block holds wide characters, and without CREATE_UNICODE_ENVIRONMENT it would
  // be read as ANSI text.
  child.started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                                 env.data(), nullptr, &startup, &child.info) != FALSE;
  ASSERT_TRUE(child.started) << GetLastError();
}

// The window of the host class that a process shows.
HWND ShownWindowOf(DWORD processId) {
  struct Search {
    DWORD pid;
    HWND found;
  } search{processId, nullptr};
  // The callback captures nothing, as a Win32 callback must be a plain function, so the search
  // record travels through the LPARAM. Returning FALSE stops the enumeration at the first match.
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        wchar_t cls[64] = {};
        GetClassNameW(w, cls, 64);
        if (pid == s->pid && std::wstring(cls) == kWindowClassName && IsWindowVisible(w)) {
          s->found = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The running instance as a second start sees it: the mutex and a window of the class and title.
class FirstInstance : public Win32Window {
 public:
  int showRequests = 0;

 protected:
  LRESULT HandleWindowMessage(HWND w, UINT m, WPARAM wp, LPARAM lp) override {
    // Windows hands out the same number for the same name to both processes, so the name is all
    // they have to share.
    if (m == RegisterWindowMessageW(kShowMessageName)) {
      ++showRequests;
      return 0;
    }
    return Win32Window::HandleWindowMessage(w, m, wp, lp);
  }
};

class Processes : public ::testing::Test {
 protected:
  void SetUp() override { StandInReset(); }
  void HoldMutex() {
    mutex_ = CreateMutexW(nullptr, TRUE, kSingleInstanceMutex);
    ASSERT_NE(mutex_, nullptr);
  }
  // A named mutex disappears with its last handle. Closing it here lets the next test start
  // without a running instance.
  void TearDown() override {
    if (mutex_) CloseHandle(mutex_);
  }
  HANDLE mutex_ = nullptr;
};

TEST_F(Processes, second_start_asks_the_running_instance_to_show_and_exits_0) {
  HoldMutex();
  FirstInstance first;
  ASSERT_TRUE(first.CreateTopLevel(kWindowTitle, {0, 0}, {200, 100}));
  Child child;
  Start(child, {});
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(PumpUntil([&] { return first.showRequests == 1; }));
}

TEST_F(Processes, second_start_exits_0_when_the_running_instance_has_no_window_yet) {
  HoldMutex();
  Child child;
  Start(child, {});
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(Processes, home_variable_even_empty_skips_the_rule_and_a_normal_end_exits_0) {
  HoldMutex();
  FirstInstance first;
  ASSERT_TRUE(first.CreateTopLevel(kWindowTitle, {0, 0}, {200, 100}));
  // The mutex and the window are both there, as in the first test; only the variable makes the
  // program start its own window.
  Child child;
  Start(child, {L"TARVELL_POS_HOME="});
  HWND shown = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (shown = ShownWindowOf(child.info.dwProcessId)) != nullptr; }, 30000));
  EXPECT_EQ(first.showRequests, 0);
  // As when Windows ends the session: the close request then ends the program.
  PostMessageW(shown, WM_QUERYENDSESSION, 0, 0);
  // Posted after WM_QUERYENDSESSION and therefore handled after it. The order matters: by default
  // a close request alone hides the window to the tray, and the program would go on running.
  PostMessageW(shown, WM_CLOSE, 0, 0);
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(Processes, exits_1_without_a_window_when_the_engine_view_cannot_be_made) {
  Child child;
  Start(child, {L"TARVELL_POS_HOME=C:\\nowhere", L"TARVELL_STANDIN_FAIL=view"});
  EXPECT_EQ(child.Wait(), 1);
}

}  // namespace
