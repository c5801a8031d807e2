#pragma once
// Every order that is not deleted, held in memory with what the order lists
// filter and add up by (created, status, paid, source, actor, total) and its
// search text, so that a list and its summary need no walk over the rows:
// a search of a big shop reads every order, and SQLite takes tens of
// milliseconds for that on every keystroke.
//
// The store keeps it in step with every order it writes; a rolled-back
// batch takes the steps back (undo). Only the store touches it, on the UI
// thread.
//
// Texts are kept as the rows hold them (UTF-8), so that a search finds
// exactly what instr() over the row finds, and creation times as numbers
// that sort as their texts do.

#include <QByteArray>
#include <QHash>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class OrderIndex {
 public:
  // An order as its row holds it.
  struct Row {
    QByteArray uuid;
    std::optional<QByteArray> created;  // none: the order has no time
    QByteArray status;
    QByteArray actor;
    QByteArray source;
    bool paid = false;
    double total = 0;
    QByteArray hay;  // the lower-cased search text
    // The record's text is known to decode (it was just written); else it
    // is asked the first time the order would be listed.
    bool readable = false;
  };

  enum class Filter { All, Unpaid, Offline, Canceled };

  struct Query {
    std::optional<QByteArray> actor;
    Filter filter = Filter::All;
    std::optional<QByteArray> from;  // created at or after this time text
    QByteArray needle;               // trimmed and lower-cased; empty for none
    int64_t limit = 0;               // rows of the page; below 0 for every match
  };

  struct Hit {
    QByteArray uuid;
    int64_t created;  // kNoTime for none
  };

  struct Found {
    int64_t count = 0;  // every match
    double sum = 0;     // totals of the live matches, in list order, not rounded
    // The first `limit` matches, newest first; when the last of them shares
    // its time with the next matches, those follow too, so that the caller
    // can put orders of one time in the order the rows give them.
    std::vector<Hit> page;
  };

  static constexpr int64_t kNoTime = INT64_MIN;

 private:
  struct Slot {
    int64_t created = kNoTime;
    double total = 0;
    uint32_t hayAt = 0, hayLen = 0;  // in text_
    uint32_t idAt = 0;               // in ids_
    uint32_t actor = 0;              // in actors_
    uint32_t idLen = 0;
    uint8_t flags = 0;
  };

 public:
  // What put() changed, for undo(): steps are taken back newest first.
  struct Step {
    bool none = true;    // put() changed nothing
    bool added = false;  // the slot was new
    uint32_t slot = 0;
    Slot was;  // the slot as it was
    size_t text = 0, segments = 0, ids = 0, tail = 0, live = 0, listedDead = 0;
    bool resort = false;
  };

  // The number a stored time text sorts by; none for a text that is not in
  // the one stored form.
  static std::optional<int64_t> timeKey(std::string_view text);
  // The stored time text of a number from timeKey().
  static QByteArray timeText(int64_t key);

  // The order as written now; a deleted one (row null) leaves.
  Step put(const QByteArray& uuid, const Row* row);
  void undo(const Step& step);
  // Forgets every order, to be filled again.
  void clear();
  // An order read from its row while the index fills: added unless a write
  // already put it. Rows read in time order need no layout afterwards.
  void fill(const Row& row);
  // Writes left the orders so far out of time order, or so many texts
  // replaced or deleted, that the index should be filled anew; until then
  // find() lays it all out at once.
  bool needsLayout() const;
  // False once an order's time could not be kept as a number: every answer
  // must then come from the rows.
  bool exact() const { return exact_; }
  size_t size() const { return live_; }

  // Whether an order's stored text decodes; none when that could not be
  // found out now (then it is asked again next time).
  using Readable = std::function<std::optional<bool>(const QByteArray& uuid)>;
  // None when the query's time is not in the stored form. An order whose
  // record cannot be read is counted and summed as its row says, but left
  // out of the page (and not counted towards its limit), as a list of the
  // records would leave it out; readable is asked once per order.
  std::optional<Found> find(const Query& q, const Readable& readable = {});
  // Puts every order in time order and lays the texts out again once
  // writes left them out of order; find() does it when needed, so a caller
  // with time to spare does it ahead.
  void tidy();

 private:
  enum : uint8_t {
    kAlive = 1,     // not deleted
    kPaid = 2,
    kLive = 4,      // counts: not canceled, returned or reserved
    kVoid = 8,      // canceled or returned
    kOffline = 16,  // sold at the till
    kUnlisted = 32,  // in neither byTime_ nor tail_
    kChecked = 64,      // whether the record's text decodes is known
    kUnreadable = 128,  // it does not
  };
  std::optional<uint32_t> slotOf(std::string_view uuid) const;
  // Enters a new slot's uuid into table_ (grown as needed).
  void link(uint32_t slot);
  void unlink(uint32_t slot);
  uint32_t actorId(const QByteArray& actor);
  // Takes the row's fields into the slot, its search text appended.
  void set(uint32_t slot, const Row& row);
  // Lays every slot out anew in time order: slot numbers, texts and the
  // uuid table.
  void rebuild();
  // Which slots hold the needle: firstAt_ and matched_.
  void match(const QByteArray& needle);
  void scan(const QByteArray& needle);
  // Where in the needle its rarest pair of bytes starts.
  size_t rarestPair(const QByteArray& needle) const;
  // The first place at or after from where the needle starts in the n
  // bytes of hay, looked for by its pair at k; SIZE_MAX for none.
  static size_t findIn(const char* hay, size_t n, size_t from, const QByteArray& needle, size_t k);
  // place_: every listed slot's place in byTime_.
  void placeAll();
  std::string_view idOf(const Slot& s) const { return std::string_view(ids_.data() + s.idAt, s.idLen); }

  std::vector<Slot> slots_;
  size_t live_ = 0;
  // The search texts, each after one 0xFF byte (never in UTF-8): segment i
  // starts at segments_[i] and belongs to segmentSlot_[i] while that slot
  // still points there.
  std::string text_;
  std::vector<uint32_t> segments_, segmentSlot_;
  size_t textAtOrder_ = 0;  // text_ after the last layout: replaced texts grow it
  std::string ids_;
  // Open addressing over uuids: slot + 1, 0 free, kGone taken back.
  static constexpr uint32_t kGone = UINT32_MAX;
  std::vector<uint32_t> table_;
  size_t used_ = 0;
  QHash<QByteArray, uint32_t> actorIds_;
  // How often each pair of bytes occurs in the texts, as of the last
  // layout: a search looks for the needle's rarest pair first.
  std::vector<uint32_t> pairs_;
  // Slots by time, oldest first; written slots wait in tail_ until a search
  // sorts them in. resort_: a slot changed its time.
  std::vector<uint32_t> byTime_, tail_;
  bool resort_ = false;
  std::vector<uint32_t> place_;
  bool placed_ = false;
  size_t listedDead_ = 0;  // deleted slots still in byTime_
  bool exact_ = true;
  // Bumped by every change: a kept match is of the index as it was.
  uint64_t gen_ = 0;
  // The last needle's matches, for a needle typed on from it.
  QByteArray lastNeedle_;
  uint64_t lastGen_ = 0;
  std::vector<int32_t> firstAt_;   // per slot: where the needle starts in its text, -1 not there
  std::vector<uint32_t> matched_;  // the slots that hold it
};
