#pragma once
// Finding products and clients as the user types: in Russian or Latin
// letters, with typing errors, in the wrong keyboard layout, or spelling a
// Russian name in Latin letters. Cheap exact passes run first; the costly
// fuzzy passes only while nothing good has been found.

#include "core/base/json.h"
#include "core/store/records.h"

#include <QString>
#include <bitset>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// A searchable text: normalised, and its phonetic Latin fold.
struct SearchKey {
  QString text;
  QString folded;
  std::vector<QString> words;  // the folded text split at spaces, empty words left out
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
  T& get(const Rec& rec, Make&& make) {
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
  // Room for this many records: growing the table of a large catalogue one
  // record at a time rehashes tens of thousands of entries at once.
  void reserve(size_t n) {
    if (map_.bucket_count() < n) map_.reserve(n);
    sweepAt_ = std::max(sweepAt_, n + n / 4);
  }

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

  // The keys of one item, looked up ahead: a caller searching the same list
  // keystroke after keystroke keeps these instead of looking each record up
  // again every time.
  struct Prepared {
    const SearchKey* name = nullptr;
    const SearchKeys* extra = nullptr;  // none
  };
  // Texts of one kind of every item of a list, in one run, for finding a
  // needle in all of them with one scan. Typing extends the query one
  // character at a time, so the places of the last needles are kept: a
  // longer needle only checks where its beginning was found.
  class Runs {
   public:
    // Makes room for this many items at once: growing a run of a large list
    // copies megabytes, a stall in the middle of a slice of idle work.
    void expect(size_t items);
    // Adds the next item's texts (several texts of one item never join).
    void add(const QStringList& texts);
    size_t size() const { return start_.size(); }
    bool empty(size_t item) const { return len_[item] == 0; }
    // Per item: 0 the needle starts the text, 1 it starts a word, 2 it is
    // inside a word, -1 not there.
    std::vector<int8_t> places(const QString& needle) const;

   private:
    static constexpr char16_t kSeparator = 0xFFFF;
    static constexpr size_t kKept = 4;
    // Digits, Latin and Russian lower-case letters, one bit each.
    static constexpr int kLetters = 69;
    static int letterBit(char16_t c);
    // A one-letter needle occurs in nearly every long text: the letters of
    // each item answer it without a scan of the run.
    std::vector<int8_t> letterPlaces(char16_t c, int bit) const;
    static constexpr size_t kSample = 256;  // items whose length sizes the run
    size_t expected_ = 0;
    QString all_;
    std::vector<qsizetype> start_, len_;
    std::vector<std::bitset<kLetters>> letters_, wordStarts_;
    struct Found {
      QString needle;
      std::vector<qsizetype> at;
    };
    mutable std::vector<Found> kept_;  // most recent last
  };

  // The prepared keys of a whole list laid out for scanning: every text of
  // one kind in one run, and key words as numbers. Built once per list.
  class Index;
  static std::shared_ptr<const Index> index(std::vector<Prepared> keys);
  // The same index laid out item by item, so that a long list can be done
  // a slice at a time.
  class IndexBuilder {
   public:
    IndexBuilder();
    ~IndexBuilder();
    IndexBuilder(IndexBuilder&&) noexcept;
    IndexBuilder& operator=(IndexBuilder&&) noexcept;
    // Makes room for a list of this many items.
    void expect(size_t items);
    void add(const Prepared& keys);
    std::shared_ptr<const Index> finish();

   private:
    struct State;
    std::unique_ptr<State> s_;
  };
  // pick() over an index of the same list; test gets the item's position.
  static std::vector<Rec> pickIndexed(const std::vector<Rec>& items, const Index& index, const QString& query,
                                      const std::function<bool(size_t)>& test);

  struct Hit {
    int score;
    size_t pos;
  };
  // The matches of one search in pick()'s order, put in order only as far
  // as they are read: a query of a letter or two matches most of a large
  // list, and a grid shows a screenful of it.
  class Ranked {
   public:
    static constexpr size_t kFirst = 120;  // ordered at the first read
    Ranked() = default;
    explicit Ranked(std::vector<Hit> hits) : hits_(std::move(hits)) {}
    Ranked(Ranked&&) noexcept = default;
    Ranked& operator=(Ranked&&) noexcept = default;
    ~Ranked();
    size_t size() const { return hits_.size(); }
    // The position in the searched list of the match at place i.
    size_t at(size_t i) const;
    // How many places are in order so far (tests).
    size_t _ordered() const { return ordered_; }

   private:
    mutable std::vector<Hit> hits_;
    mutable size_t ordered_ = 0;
  };
  // Room for searching a list of n items, made now: the lists a search
  // keeps as long as the searched list are reused from one search to the
  // next, and memory touched for the first time on a keystroke costs more
  // than the search itself.
  static void expectMatches(size_t n);
  // pickIndexed() without putting more in order than is read.
  static Ranked rankIndexed(const std::vector<Rec>& items, const Index& index, const QString& query,
                            const std::function<bool(size_t)>& test);

  static QString norm(const QString& s);
  static QString fold(const QString& s);
  // The text as typed on the other keyboard layout; empty when nothing changes.
  static QString otherLayout(const QString& s);
  // Place of a query in one key: 0..5 exact, 10..29 fuzzy, none.
  static std::optional<int> rank(const QString& key, const QString& fkey, const QString& q, const QString& fq,
                                 bool fuzzy);
  static std::optional<int> _place(QStringView hay, QStringView needle);
  static std::optional<int> _wordFit(QStringView w, QStringView k);
  // Optimal-string-alignment distance, bound + 1 once it is above bound.
  static int distance(QStringView a, QStringView b, int bound);
  static bool _oddSpaces(const QString& s);

  // The name key of a record: its "name" normalised, and folded.
  static const SearchKey& nameKey(const Rec& rec);
  // Room for the name keys of this many records.
  static void expectNameKeys(size_t n);
  // A key made from any text.
  static SearchKey keyOf(const QString& text);

  // Entries in the fold memo (tests).
  static size_t _memoSize();

  static std::vector<Hit> _anyWord(const std::vector<Rec>& items, const More& more, const QString& fq);
};
