#include "host/linux/quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quit_signals {
namespace {

// A signal handler may only do async-signal-safe work: it writes one byte,
// and the event loop does the rest when it reads it.
int g_fds[2] = {-1, -1};

void onSignalRaw(int) {
  const char byte = 1;
  const int saved = errno;
  [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &byte, 1);
  errno = saved;
}

}  // namespace

bool install(std::function<void()> onSignal) {
  if (g_fds[0] >= 0 || !QCoreApplication::instance()) return false;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0) return false;
  ::fcntl(g_fds[0], F_SETFL, ::fcntl(g_fds[0], F_GETFL) | O_NONBLOCK);
  auto* notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onSignal = std::move(onSignal)] {
    char buffer[16];
    while (::read(g_fds[1], buffer, sizeof buffer) == sizeof buffer) {
    }
    if (onSignal) onSignal();
  });
  struct sigaction action {};
  action.sa_handler = onSignalRaw;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

}  // namespace quit_signals
