#pragma once
// One answer that a coroutine waits for, given later by a callback (a dialog
// button, a host reply). Keep it in a shared_ptr local of the coroutine and
// co_await wait(ptr.get()); the waiter is resumed from the event loop, never
// from inside the callback that gave the answer.

#include "core/base/async.h"

#include <coroutine>
#include <memory>
#include <optional>

template <typename T>
struct Pending {
  std::optional<T> value;
  std::coroutine_handle<> waiter;

  // The first answer counts.
  void set(T v) {
    if (value) return;
    value = std::move(v);
    if (waiter) {
      auto h = waiter;
      waiter = {};
      async::post([h] { h.resume(); });
    }
  }
};

template <typename T>
struct PendingAwaiter {
  Pending<T>* p;
  bool await_ready() const noexcept { return p->value.has_value(); }
  void await_suspend(std::coroutine_handle<> h) noexcept { p->waiter = h; }
  T await_resume() { return std::move(*p->value); }
};

template <typename T>
PendingAwaiter<T> wait(Pending<T>* p) {
  return PendingAwaiter<T>{p};
}
