#pragma once
// Orders the local edits and the server round trips of a per-shop list kept
// in the preferences, so that the answer to an older request never replaces
// something newer: a fetch that started before a local edit, or before a
// fetch that was already applied, is dropped; a push accepted by the server
// clears the dirty flag only when nothing was edited since it was sent.

#include <QHash>
#include <QtGlobal>

class Freshness {
 public:
  // Marks the start of a fetch or push; its stamp.
  qint64 begin() { return ++tick_; }
  // A local edit of the shop's list.
  void edited(qint64 shop) { edited_[shop] = ++tick_; }
  // Whether the shop's list was edited after stamp.
  bool editedSince(qint64 shop, qint64 stamp) const { return edited_.value(shop) > stamp; }
  // Whether a fetch of stamp may replace the shop's list; remembers it when so.
  bool accept(qint64 shop, qint64 stamp) {
    if (editedSince(shop, stamp) || applied_.value(shop) > stamp) return false;
    applied_[shop] = stamp;
    return true;
  }
  void reset() { *this = Freshness(); }

 private:
  qint64 tick_ = 0;
  QHash<qint64, qint64> edited_;
  QHash<qint64, qint64> applied_;
};
