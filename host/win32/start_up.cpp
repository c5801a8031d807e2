/*
 * Runs the host from the single-instance check to the exit code. RunHost first lets
 * HandOverToRunningInstance end a second start, before any console, COM or window exists. It then
 * builds the project from the program folder and the UTF-8 arguments, opens the window and pumps
 * messages until WM_QUIT, which the window posts when it is destroyed.
 */
#include "host/win32/start_up.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <io.h>
#include <iostream>

#include "engine/engine.h"
#include "host/win32/engine_project.h"
#include "host/win32/host_window.h"
#include "host/win32/utf.h"

namespace {

constexpr Win32Window::Point kOrigin{40, 30};
constexpr Win32Window::Size kSize{1366, 820};

}  // namespace

bool HandOverToRunningInstance() {
  // The call returns the length with the terminator: 1 for a variable set to empty text, 0 for a
  // missing one.
  if (GetEnvironmentVariableW(kHomeVariable, nullptr, 0) != 0) return false;
  // Held until the process ends; the system releases it then.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kSingleInstanceMutex);
  // The last error must be read before another call changes it: CreateMutexW also returns a handle
  // when the mutex already existed.
  if (!mutex || GetLastError() != ERROR_ALREADY_EXISTS) return false;
  if (HWND running = FindWindowW(kWindowClassName, kWindowTitle)) {
    // Only the running instance may take the foreground, not any process.
    DWORD processId = 0;
    GetWindowThreadProcessId(running, &processId);
    if (processId != 0) AllowSetForegroundWindow(processId);
    // The same registered name gives the same message number in both processes.
    PostMessageW(running, RegisterWindowMessageW(kShowMessageName), 0, 0);
  }
  return true;
}

void AttachOrCreateConsole() {
  if (!AllocConsole()) return;
  FILE* unused = nullptr;
  if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
  if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio();
  TarvellEngineResyncOutputStreams();
}

std::vector<std::string> CommandLineToUtf8Args(const wchar_t* commandLine) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(commandLine, &count);
  if (!argv) return args;
  for (int i = 1; i < count; ++i) args.push_back(WideToUtf8(argv[i]));
  LocalFree(argv);
  return args;
}

int RunHost() {
  if (HandOverToRunningInstance()) return 0;

  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) AttachOrCreateConsole();
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);

  int exitCode = 1;
  {
    const EngineProject project =
        EngineProject::InFolder(ProgramFolder(), CommandLineToUtf8Args(GetCommandLineW()));
    HostWindow window(project);
    if (window.CreateTopLevel(kWindowTitle, kOrigin, kSize)) {
      // Set only after success, so that a window whose content failed posts no WM_QUIT when
      // destroyed.
      window.SetQuitOnDestroy(true);
      MSG message;
      // GetMessageW answers -1 on failure; looping on it would spin forever.
      while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      SetThreadExecutionState(ES_CONTINUOUS);
      exitCode = 0;
    }
  }
  // The window object and the engine it owns may still use COM while they go.
  if (SUCCEEDED(com)) CoUninitialize();
  return exitCode;
}
