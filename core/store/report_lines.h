#pragma once
// What a period report needs of one order, read out of its record once, as
// the store keeps it in table sales beside the record: the figure columns and
// the order lines packed into one blob. The same reading serves the orders
// the table does not hold yet (a file being filled after an upgrade), so a
// report adds them up the same way either way.
//
// A line is counted under what it is of: product, variation, name and label.
// The store numbers each such key once (table lineKeys); a packed line names
// its key by that number.

#include "core/base/json.h"
#include "core/store/store.h"  // StoreReport

#include <QString>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace report_lines {

// A name or label as the database orders values: none, then numbers, then
// texts by their bytes.
struct Value {
  enum Kind : uint8_t { None, Number, Text };
  Kind kind = None;
  double number = 0;
  std::string text;

  static Value of(const Json& v);
  // The greater of this and other in the database's order.
  void takeGreater(const Value& other);
  // The same for values held elsewhere (either may be null).
  static const Value* greater(const Value* a, const Value* b);
  std::optional<QString> shown() const;
};

struct Key {
  std::string pid;
  bool hasVid = false;
  std::string vid;
  Value name, label;

  // Product and variation: the report's item.
  std::string group() const;
  // The whole key, equal exactly for equal keys.
  std::string id() const;
};

struct Line {
  Key key;
  double qty = 0, price = 0, cost = 0;
};

// An order as the report reads it.
struct Sale {
  QString created;  // the stored form
  bool live = true;  // false: canceled or returned (counted, nothing summed)
  QString method;    // "cash", "card" or "online"
  QString source;
  QString actor;
  double total = 0, discount = 0, unpaid = 0;
  std::vector<Line> lines;  // live orders' object lines of an "items" list
};

// None for an order no report reads: deleted, without a time, reserved.
std::optional<Sale> saleOf(const Json& order);

// Packed lines: per line the key number and quantity, price and cost, in the
// byte order of the machine (the file never leaves it; the table is derived
// and filled anew when its form changes).
constexpr size_t kPackedLine = sizeof(uint32_t) + 3 * sizeof(double);
void pack(std::string& to, uint32_t key, const Line& line);

// What a report item's lines add up to.
struct Sums {
  double qty = 0, sum = 0, cost = 0, withCost = 0;
  int64_t missing = 0;
  void add(double q, double p, double c);
  void add(const Sums& other);
};

// One report item as it is added up: its lines' sums and the greatest name
// and label among them (pointing into the keys, or into the report). One
// cache line each: a long period adds each line to an item somewhere in a
// big catalogue's worth of them.
struct alignas(64) ItemSums {
  static constexpr uint32_t kNoKey = UINT32_MAX;
  Sums sums;
  const Value* name = nullptr;
  const Value* label = nullptr;
  // The numbered keys the name and the label are of (kNoKey: read from a
  // record).
  uint32_t nameKey = kNoKey;
  uint32_t labelKey = kNoKey;
  // Takes a name and label when greater than the ones held.
  void takeName(const Value* name, const Value* label, uint32_t key) { take(name, key, label, key); }
  void take(const Value* name, uint32_t nameKey, const Value* label, uint32_t labelKey);
};
static_assert(sizeof(ItemSums) == 64);

// The numbered keys, kept in memory beside the store: key k is the group
// groupOf[k] with the name and label byNumber[k] (a gap holds nothing anybody
// finds), numbers finds a key's number.
// Each key belongs to a group (its product and variation: a report item);
// groups are numbered in memory only and kept in the report's order.
struct Keys {
  struct Group {
    std::string pid;
    bool hasVid = false;
    std::string vid;
  };
  // A group as the report hands it out, with the name it handed out last
  // and the key that is of (kNoKey: none yet). Variations and labels, the
  // fewer, are made anew each time: every byte here is kept for every
  // product a report showed.
  struct Shown {
    QString pid;
    QString name;
    uint32_t nameKey = ItemSums::kNoKey;
    bool hasVid = false;
  };
  struct Named {
    Value name, label;
  };
  std::vector<Named> byNumber;
  std::vector<bool> used;
  std::vector<uint32_t> groupOf;
  std::unordered_map<std::string, uint32_t> numbers;
  std::vector<Group> groups;
  std::unordered_map<std::string, uint32_t> groupNumbers;

  std::optional<uint32_t> find(const std::string& id) const;
  // Room for n keys (and as many groups), taken before loading them.
  void reserve(size_t n);
  // Sets key k; the caller has stored it.
  void put(uint32_t k, Key key, std::string id);
  // Forgets every key numbered n or above (a write rolled back).
  void dropFrom(size_t n);
  // Group numbers by product, then no variation before any, then variation:
  // the order the database groups them in.
  const std::vector<uint32_t>& sorted() const;
  // The group at position i of sorted(), as the report hands it out. Made
  // when a report first asks, so that they lie in memory in the order
  // reports read them (texts scattered over a big catalogue's memory cost
  // far more to reach than to make), and kept while the groups grow.
  Shown& shownAt(size_t i) const;

  // A report's working space, kept from one report to the next so that a
  // report allocates little beyond its answer (fresh memory is paid for
  // page by page). A report takes it and hands it back cleared.
  struct Scratch {
    std::vector<uint8_t> keySeen;     // by key number
    bool anySeen = false;
    std::vector<uint32_t> groupSlot;  // by group: 0, or its position + 1 in items
    std::vector<ItemSums> items;
    std::vector<uint32_t> slotGroup;  // by position in items: the group
    struct Ordered {
      const Group* group;
      Shown* shown;  // kept for the next report when of the keys
      const ItemSums* item;
    };
    std::vector<Ordered> ordered;
  };
  mutable Scratch scratch;

 private:
  // Forgets every Shown (a key number is given again).
  void forgetShown() const;

  mutable std::vector<uint32_t> sorted_;
  // By position in sorted_: 0, or the position + 1 of its Shown in shown_.
  mutable std::vector<uint32_t> shownAt_;
  mutable std::deque<Shown> shown_;  // stays in place: reports point into it
};

// What the orders of a stretch of time add up to, before the names of its
// items are made: kept so that a later report over a period that covers the
// stretch adds it up at once instead of reading its orders again. Items name
// their greatest name and label by key number.
struct Part {
  struct Item {
    uint32_t group = 0;
    uint32_t nameKey = ItemSums::kNoKey;
    uint32_t labelKey = ItemSums::kNoKey;
    Sums sums;
  };
  int64_t count = 0, canceled = 0;
  double revenue = 0, discount = 0, unpaid = 0;
  std::vector<std::pair<std::string, double>> byMethod, bySource;
  std::vector<std::pair<std::string, StaffTotals>> byStaff;
  double byHour[24] = {};
  bool hourSeen[24] = {};
  std::vector<std::pair<int64_t, double>> byDay;
  double noTime = 0;
  bool anyNoTime = false;
  std::vector<Item> items;

  // About what it holds in memory.
  size_t bytes() const;
};

// The parts of past reports, by stretch of time: stretches of kDays days of
// UTC on one grid, each held once per employee asked for and shop offset.
// A write of an order drops the stretch its time falls in, so a part always
// adds up what reading the stretch again would.
class Parts {
 public:
  static constexpr int kDays = 16;
  // Beyond this the parts are dropped before a report (a big shop's year
  // is some megabytes).
  static constexpr size_t kMaxBytes = size_t(32) << 20;

  struct Stretch {
    QString from, to;  // stored times, [from, to)
    int days = kDays;  // which grid: kDays, or single days
  };
  // The whole stretches of the grid of that many days inside [from, to),
  // in time order; none when the bounds are not stored times.
  static std::vector<Stretch> within(const QString& from, const QString& to, int days = kDays);

  // Who and which offset a part was added up for.
  struct Scope {
    std::optional<QString> actor;
    int offsetMinutes = 0;
    bool operator==(const Scope&) const = default;
  };
  const Part* find(const Scope& scope, const Stretch& at) const;
  // Keeps the part; it stays in place until it is dropped.
  const Part* put(const Scope& scope, const Stretch& at, Part part);
  // An order at this stored time was written, changed or removed.
  void drop(const QString& created);
  void clear();
  size_t bytes() const { return bytes_; }

 private:
  struct Held {
    QString to;
    std::vector<std::pair<Scope, std::unique_ptr<Part>>> parts;
  };
  // The kDays grid, and single days (the ends of a period that the long
  // stretches leave out).
  std::map<QString, Held> byFrom_, byDay_;
  size_t bytes_ = 0;
  std::map<QString, Held>& grid(int days) { return days == kDays ? byFrom_ : byDay_; }
  const std::map<QString, Held>& grid(int days) const { return days == kDays ? byFrom_ : byDay_; }
  void drop(std::map<QString, Held>& grid, const QString& created);
};

// The period's figures, added up order by order.
class Fold {
 public:
  Fold(int offsetMinutes, const Keys* keys);
  ~Fold();
  Fold(const Fold&) = delete;
  Fold& operator=(const Fold&) = delete;

  // One order's figures; lines follow through packed() or line().
  void order(bool live, std::string_view method, std::string_view source, std::string_view created,
             std::string_view actor, double total, double discount, double unpaid);
  // Packed lines read from table sales (keys numbered by the store).
  void packed(std::string_view bytes);
  // A line read from an order's record.
  void line(const Line& l);
  // Everything added so far, as a part (only lines of numbered keys may have
  // been read); the fold starts again empty.
  Part takePart();
  // A part read before, added as its orders would be.
  void add(const Part& part);

  StoreReport finish();

 private:
  // A report item of a key the store has not numbered (read from a record).
  struct Extra {
    std::string groupId;
    Keys::Group group;
    Keys::Shown shown;
    Value name, label;
    ItemSums item;
  };
  template <typename T>
  struct Few {
    std::vector<std::pair<std::string, T>> entries;
    T& at(std::string_view key);
  };
  // The position + 1 in the items of a numbered group's item, made when
  // first needed.
  uint32_t itemOf(uint32_t group);
  // Adds the lines of the order before (see pending_).
  void addPending();
  // Gives the items of the numbered keys seen their greatest names.
  void nameSeen();

  int offset_;
  const Keys* keys_;
  StoreReport r_;
  Few<double> byMethod_, bySource_;
  Few<StaffTotals> byStaff_;
  double byHour_[24] = {};
  bool hourSeen_[24] = {};
  std::vector<std::pair<int64_t, double>> byDay_;  // days since 1970 in the shop's offset
  double noTime_ = 0;
  bool anyNoTime_ = false;
  // The items and the marks of the keys seen, in the keys' working space.
  Keys::Scratch scratch_;
  // The lines of the last order read, added when the next one comes: the
  // items they go to are fetched from memory meanwhile.
  struct Pending {
    uint32_t slot;
    double qty, price, cost;
  };
  std::vector<Pending> pending_;
  std::deque<Extra> extras_;  // stays in place: items point into it
  std::unordered_map<std::string, size_t> extraAt_;
};

}  // namespace report_lines
