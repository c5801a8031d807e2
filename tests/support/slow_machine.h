#pragma once
// What a heavily loaded machine does to the one UI thread: while a
// SlowMachine lives, the thread that made it is held off the processor for
// 5 ms after every 0.2 ms of its own processor time, so that a slice of work
// that stops on the clock finds its time used up after a fraction of a
// millisecond of its own work.
// Work done is what a slice must be judged by, never the clock.

#include <ctime>

class SlowMachine {
 public:
  SlowMachine();
  ~SlowMachine();
  SlowMachine(const SlowMachine&) = delete;
  SlowMachine& operator=(const SlowMachine&) = delete;

 private:
  timer_t timer_{};
  bool armed_ = false;
};
