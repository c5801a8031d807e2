#pragma once
// Finding products and clients as the user types: in Russian or Latin
// letters, with typing errors, in the wrong keyboard layout, or spelling a
// Russian name in Latin letters. Cheap exact passes run first; the costly
// fuzzy passes only while nothing good has been found.

#include "core/json.h"
#include "core/records.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// A searchable text: normalised, and its phonetic Latin fold.
struct SearchKey {
  QString text;
  QString folded;
};
using SearchKeys = std::vector<SearchKey>;

// Values remembered per record object. A stored record never changes (a
// change makes a new object), so a value stays right for as long as its
// object lives; entries of objects that are gone are swept out as the memo
// grows.
template <typename T>
class IdentityMemo {
 public:
  template <typename Make>
  const T& get(const Rec& rec, Make&& make) {
    auto it = map_.find(rec.get());
    if (it != map_.end()) {
      if (!it->second.owner.expired()) return it->second.value;
      map_.erase(it);
    }
    if (map_.size() >= sweepAt_) sweep();
    auto& e = map_[rec.get()];
    e.owner = rec;
    e.value = make(*rec);
    return e.value;
  }
  size_t size() const { return map_.size(); }

 private:
  struct Entry {
    std::weak_ptr<const Json> owner;
    T value;
  };
  void sweep() {
    for (auto it = map_.begin(); it != map_.end();) it = it->second.owner.expired() ? map_.erase(it) : std::next(it);
    sweepAt_ = std::max<size_t>(1024, map_.size() * 2);
  }
  std::unordered_map<const Json*, Entry> map_;
  size_t sweepAt_ = 1024;
};

class Search {
 public:
  static constexpr size_t kMemoMax = 4000;
  static constexpr int kLayoutPenalty = 500;

  using Test = std::function<bool(const Json&)>;
  // Extra keys of an item: the first searched like a category name, the
  // second like a description. Null for none.
  using More = std::function<const SearchKeys*(const Rec&)>;

  // The matching items, best first; equal scores keep the input order.
  static std::vector<Rec> pick(const std::vector<Rec>& items, const QString& query, const Test& test,
                               const More& more = {});

  static QString norm(const QString& s);
  static QString fold(const QString& s);
  // The text as typed on the other keyboard layout; empty when nothing changes.
  static QString otherLayout(const QString& s);
  // Place of a query in one key: 0..5 exact, 10..29 fuzzy, none.
  static std::optional<int> rank(const QString& key, const QString& fkey, const QString& q, const QString& fq,
                                 bool fuzzy);
  static std::optional<int> _place(const QString& hay, const QString& needle);
  static std::optional<int> _wordFit(const QString& w, const QString& k);
  // Optimal-string-alignment distance, bound + 1 once it is above bound.
  static int distance(const QString& a, const QString& b, int bound);
  static bool _oddSpaces(const QString& s);

  // The name key of a record: its "name" normalised, and folded.
  static const SearchKey& nameKey(const Rec& rec);
  // A key made from any text.
  static SearchKey keyOf(const QString& text);

  // Entries in the fold memo (tests).
  static size_t _memoSize();

  struct Hit {
    int score;
    size_t pos;
  };
  static std::vector<Hit> _anyWord(const std::vector<Rec>& items, const More& more, const QString& fq);
};
