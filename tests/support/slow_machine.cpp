#include "tests/support/slow_machine.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int64_t kHeldOffNs = 5'000'000;
constexpr int64_t kRunNs = 200'000;  // the thread's own processor time between two

std::atomic<bool> g_holding{false};
std::atomic<int64_t> g_ranTo{0};  // the thread's processor time after the last hold

int64_t threadNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Runs on the thread itself, every 0.2 ms of the wall clock. Once the thread
// has had 0.2 ms of processor time since the last hold, it sleeps 5 ms: time
// its clock sees pass without its work going on, as when the machine runs
// other processes. Counting the thread's own time keeps the holds from
// piling up when the machine is loaded in earnest.
void hold(int) {
  if (!g_holding.load()) return;
  if (threadNs() - g_ranTo.load() < kRunNs) return;
  timespec left{0, kHeldOffNs};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
  }
  g_ranTo = threadNs();
}

}  // namespace

SlowMachine::SlowMachine() {
  struct sigaction sa {};
  sa.sa_handler = hold;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  if (sigaction(SIGRTMIN, &sa, nullptr) != 0) return;
  sigevent ev{};
  ev.sigev_notify = SIGEV_THREAD_ID;
  ev.sigev_signo = SIGRTMIN;
  ev._sigev_un._tid = pid_t(syscall(SYS_gettid));
  if (timer_create(CLOCK_MONOTONIC, &ev, &timer_) != 0) return;
  armed_ = true;
  g_ranTo = threadNs();
  g_holding = true;
  itimerspec period{};
  period.it_value.tv_nsec = kRunNs;
  period.it_interval.tv_nsec = kRunNs;
  timer_settime(timer_, 0, &period, nullptr);
}

SlowMachine::~SlowMachine() {
  // The handler stays: a signal still pending finds it and returns at once.
  g_holding = false;
  if (armed_) timer_delete(timer_);
}
