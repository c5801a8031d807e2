#pragma once
// Start-up of the host process: single instance, console, COM, keep-awake,
// the engine project, the main window and the message loop.

#include <string>
#include <vector>

inline constexpr wchar_t kHomeVariable[] = L"TARVELL_POS_HOME";
inline constexpr wchar_t kSingleInstanceMutex[] = L"Local\\TarvellPosSingle";

// The whole program; the exit code: 0 after a normal end or when another
// instance runs, 1 when the window or its engine view cannot be made.
int RunHost();

// True when another instance holds the mutex: it has been asked to show itself
// and this process should end. Skipped while TARVELL_POS_HOME exists, even empty.
bool HandOverToRunningInstance();

// Gives the process a console of its own, for runs under a debugger.
void AttachOrCreateConsole();

// The arguments after the program name, in UTF-8; an argument that is no valid
// UTF-16 stays in its place as the empty text.
std::vector<std::string> CommandLineToUtf8Args(const wchar_t* commandLine);
