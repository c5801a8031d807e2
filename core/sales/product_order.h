#pragma once
// The catalogue as the back office lists it: every product not deleted, by
// lower-case name, products of equal names in the store's order (the order
// of Biz::products(false)), with what the filter chips count of each.
//
// The names and facts come from the table the store keeps with its
// products (ProductKeys), so a large catalogue's records are not read
// again. The products are put in order only as far as a screen reads them:
// the first screenful costs a look at every key, not a sort of all of them.
// The rest is ordered a step at a time on idle, or at once when something
// needs the whole list (a filter, a search).

#include "core/base/json.h"
#include "core/store/product_keys.h"
#include "core/store/records.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class ProductOrder {
 public:
  using Facts = ProductKeys::Facts;
  // The chips' counts; low leaves hidden products out.
  struct Counts {
    int64_t all = 0, low = 0, noCode = 0, hidden = 0;
  };
  // Products ordered per step on idle: the step looks at every product not
  // yet ordered, so larger steps mean fewer looks.
  static constexpr size_t kStep = 4096;

  ProductOrder();
  // The store's product records, deleted ones included; their keys are
  // worked out here.
  explicit ProductOrder(std::vector<Rec> raw);
  // The same with the keys the store keeps of them (keys.size() == raw.size()).
  ProductOrder(std::vector<Rec> raw, const ProductKeys& keys);
  // One owner orders the shared list.
  ProductOrder(const ProductOrder&) = delete;
  ProductOrder& operator=(const ProductOrder&) = delete;
  ProductOrder(ProductOrder&&) = default;
  ProductOrder& operator=(ProductOrder&&) = default;

  // The records it was made of, as given.
  const std::vector<Rec>& raw() const { return raw_; }
  size_t size() const { return entries_.size(); }
  const Counts& counts() const { return counts_; }
  bool complete() const { return done_ == entries_.size(); }

  // The products in order, at least the first n of them (all when there are
  // fewer). The list grows in place as more is ordered: a holder sees the
  // same first products, and more of them later.
  std::shared_ptr<const std::vector<Rec>> first(size_t n);
  std::shared_ptr<const std::vector<Rec>> all() { return first(entries_.size()); }
  // The facts of the ordered products, by position in the list.
  const std::vector<Facts>& facts() const { return facts_; }
  // Orders the next step's products; false when all were in order.
  bool step();

  // Records replaced by newer ones of the same uuid, name and deletion
  // (a receipt, a sale): they take the old ones' places, and their facts
  // and the counts follow.
  void replace(const std::unordered_map<const Json*, Rec>& newer);

  static Facts factsOf(const Json& product) { return ProductKeys::factsOf(product); }
  static bool hidden(const Json& product) { return ProductKeys::hidden(product); }
  static bool withoutCode(const Json& product) { return ProductKeys::withoutCode(product); }
  // The lower-case name the list is ordered by, as QString::toLower makes it.
  static QString sortKey(const Json& name) { return ProductKeys::sortKey(name); }

 private:
  struct Entry {
    uint32_t keyAt = 0, keyLength = 0;  // in keys_
    uint32_t pos = 0;                   // in raw_: equal names keep that order
  };
  void take(const ProductKeys& keys);
  void orderUpTo(size_t n);
  void count();

  std::vector<Rec> raw_;
  std::vector<Facts> rawFacts_;  // by position in raw_
  // By position in raw_: where the record stands in list_, once ordered.
  static constexpr uint32_t kUnlisted = UINT32_MAX;
  std::vector<uint32_t> listAt_;
  std::u16string keys_;
  std::vector<Entry> entries_;  // the first done_ in order, the rest not
  size_t done_ = 0;
  std::shared_ptr<std::vector<Rec>> list_;  // the records of the first done_
  std::vector<Facts> facts_;
  Counts counts_;
};
