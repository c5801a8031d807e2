#pragma once
// What a management screen checks after every wait before it touches itself:
// the widget is still shown and the shop it was built for is still open.

#include "core/session/session.h"
#include "core/store/store.h"

#include <QPointer>

template <typename W>
struct Alive {
  QPointer<W> w;
  uint64_t shop = 0;  // the serial of the store open when it was made

  explicit Alive(W* widget) : w(widget), shop(App::I().storeSerial()) {}
  explicit operator bool() const { return w && sameShop(); }
  // The shop is still the one open: a write begun before the wait still
  // belongs to it, even when the widget has gone.
  bool sameShop() const { return App::I().holds(shop); }
  W* operator->() const { return w.data(); }
  W* get() const { return w.data(); }
};
