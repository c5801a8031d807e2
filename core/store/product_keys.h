#pragma once
// What the catalogue is ordered and counted by, per product of the store's
// products cache: the lower-case name and a few facts. Worked out once, as
// each record is stored (when it is fresh in memory), so that ordering or
// counting a large catalogue reads this compact table rather than every
// record again, whose objects lie all over memory.

#include "core/base/json.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <string>
#include <vector>

class ProductKeys {
 public:
  struct Facts {
    bool deleted = false;  // "deleted" is exactly true
    bool hidden = false;   // "active" is exactly false
    bool low = false;      // records::lowStock
    bool noCode = false;   // the barcode, trimmed, is empty
  };

  size_t size() const { return slots_.size(); }
  void clear();
  void reserve(size_t n);
  // The product at pos, which is at most size() (then it is added).
  void set(size_t pos, const Json& product);
  // Drops the last product.
  void pop();

  QStringView key(size_t pos) const {
    const Slot& s = slots_[pos];
    return QStringView(keys_.data() + s.keyAt, qsizetype(s.keyLength));
  }
  const Facts& facts(size_t pos) const { return slots_[pos].facts; }
  // The whole key text, for copying at once: key(pos) lies at keyAt(pos).
  const std::u16string& keyText() const { return keys_; }
  uint32_t keyAt(size_t pos) const { return slots_[pos].keyAt; }
  uint32_t keyLength(size_t pos) const { return slots_[pos].keyLength; }

  static Facts factsOf(const Json& product);
  static bool hidden(const Json& product);
  static bool withoutCode(const Json& product);
  // The lower-case name, as QString::toLower makes it.
  static QString sortKey(const Json& name);
  // Appends the sort key of a name to `to`.
  static void appendKey(const Json& name, std::u16string& to);

 private:
  struct Slot {
    uint32_t keyAt = 0, keyLength = 0;  // in keys_
    Facts facts;
  };
  // A renamed product's old key stays in keys_ until the dead text is as
  // long as the live text; then keys_ is written anew.
  void compact();

  std::u16string keys_;
  std::vector<Slot> slots_;
  size_t dead_ = 0;  // characters of keys_ no slot points at
};
