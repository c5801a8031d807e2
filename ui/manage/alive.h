#pragma once
// What a management screen checks after every wait before it touches itself:
// the widget is still shown and the shop it was built for is still open.

#include "core/session/session.h"
#include "core/store/store.h"

#include <QPointer>

template <typename W>
struct Alive {
  QPointer<W> w;
  const Store* store = nullptr;

  explicit Alive(W* widget) : w(widget), store(App::I().store().get()) {}
  explicit operator bool() const { return w && App::I().holds(store); }
  W* operator->() const { return w.data(); }
  W* get() const { return w.data(); }
};
