/*
 * Puts product records in name order piece by piece. The constructors turn the keys into small
 * entries, and first() and step() both go through orderUpTo(), which sorts the next piece and
 * appends its records to the shared list. Entries point into the key text and the raw records by
 * offset, so those two must stay aligned with them.
 */
#include "core/sales/product_order.h"

#include <algorithm>

ProductOrder::ProductOrder() : list_(std::make_shared<std::vector<Rec>>()) {}

ProductOrder::ProductOrder(std::vector<Rec> raw) : ProductOrder() {
  ProductKeys keys;
  keys.reserve(raw.size());
  // The keys are read before raw is moved away below.
  for (size_t i = 0; i < raw.size(); ++i) keys.set(i, *raw[i]);
  raw_ = std::move(raw);
  take(keys);
}

ProductOrder::ProductOrder(std::vector<Rec> raw, const ProductKeys& keys) : ProductOrder() {
  // Facts and keys are matched to records by position, so a table of another size is dropped and
  // the keys are worked out afresh.
  if (keys.size() != raw.size()) {
    *this = ProductOrder(std::move(raw));
    return;
  }
  raw_ = std::move(raw);
  take(keys);
}

void ProductOrder::take(const ProductKeys& keys) {
  // Only the compact table is read: one copy of the key text, and a small
  // entry per product.
  keys_ = keys.keyText();
  rawFacts_.resize(keys.size());
  listAt_.assign(keys.size(), kUnlisted);
  entries_.reserve(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    const Facts& f = keys.facts(i);
    rawFacts_[i] = f;
    // Deleted products keep their slot in rawFacts_ and stay kUnlisted, so positions still match
    // raw_.
    if (f.deleted) continue;
    entries_.push_back(Entry{keys.keyAt(i), keys.keyLength(i), uint32_t(i)});
  }
  count();
}

void ProductOrder::count() {
  counts_ = {};
  for (const Entry& e : entries_) {
    const Facts& f = rawFacts_[e.pos];
    ++counts_.all;
    if (f.low && !f.hidden) ++counts_.low;
    if (f.noCode) ++counts_.noCode;
    if (f.hidden) ++counts_.hidden;
  }
}

std::shared_ptr<const std::vector<Rec>> ProductOrder::first(size_t n) {
  orderUpTo(std::min(n, entries_.size()));
  return list_;
}

bool ProductOrder::step() {
  if (complete()) return false;
  orderUpTo(done_ + kStep);
  return true;
}

void ProductOrder::orderUpTo(size_t n) {
  if (n <= done_) return;
  // Ordered in pieces of at least a few hundred: the look at every product
  // left is what a piece costs, whatever its size.
  constexpr size_t kLeast = 256;
  // With 10,000 products, first(50) orders 256; steps then reach 4352, 8448 and 10,000.
  const size_t upTo = std::min(entries_.size(), std::max(n, done_ + kLeast));
  const char16_t* keys = keys_.data();
  auto less = [keys](const Entry& a, const Entry& b) {
    const int c = QStringView(keys + a.keyAt, a.keyLength).compare(QStringView(keys + b.keyAt, b.keyLength));
    // The position breaks ties because neither nth_element nor sort is stable; without it equal
    // names could land in the wrong piece.
    return c < 0 || (c == 0 && a.pos < b.pos);
  };
  const auto from = entries_.begin() + ptrdiff_t(done_);
  const auto to = entries_.begin() + ptrdiff_t(upTo);
  // Brings the smallest remaining entries into this piece, so the ordered part never has to be
  // revisited. The last piece takes everything left and needs only the sort.
  if (to != entries_.end()) std::nth_element(from, to, entries_.end(), less);
  std::sort(from, to, less);
  list_->reserve(entries_.size());
  facts_.reserve(entries_.size());
  for (auto it = from; it != to; ++it) {
    listAt_[it->pos] = uint32_t(list_->size());
    list_->push_back(raw_[it->pos]);
    facts_.push_back(rawFacts_[it->pos]);
  }
  done_ = upTo;
}

// The map is keyed by the address of the old record. Keys and entries are left alone, which is why
// the name and deletion must not change.
void ProductOrder::replace(const std::unordered_map<const Json*, Rec>& newer) {
  if (newer.empty()) return;
  for (size_t pos = 0; pos < raw_.size(); ++pos) {
    const auto it = newer.find(raw_[pos].get());
    if (it == newer.end()) continue;
    raw_[pos] = it->second;
    rawFacts_[pos] = ProductKeys::factsOf(*it->second);
    // A product not yet listed needs nothing more: orderUpTo() will copy its new record and facts
    // from the raw tables.
    if (const uint32_t at = listAt_[pos]; at != kUnlisted) {
      (*list_)[at] = raw_[pos];
      facts_[at] = rawFacts_[pos];
    }
  }
  count();
}
