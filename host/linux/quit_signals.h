#pragma once
// SIGTERM and SIGINT (a shutdown, `kill`, Ctrl+C in a terminal) end the till
// the way its own quit does: the event loop ends, and what is written at the
// end of a run (preferences, the shop file's sync values) is written.

#include <functional>

namespace quit_signals {

// Installs the handlers; onSignal runs on the event loop, never inside the
// signal handler. Call once, after the application object exists.
bool install(std::function<void()> onSignal);

}  // namespace quit_signals
