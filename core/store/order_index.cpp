/*
 * Answers order searches from memory: rows go in through put() or fill(), and find() returns a
 * page, newest first, with the count and sum of all matches. Each order has a slot; its search
 * text lies in one shared buffer, text_, where replaced texts stay until rebuild() drops them.
 * Newly written slots wait in tail_ until tidy(), which find() calls first, sorts them into
 * byTime_. gen_ rises with each change, so match() knows whether the last search can be narrowed.
 * exact_ goes false once something cannot be held faithfully, and only clear() makes it true
 * again.
 */
#include "core/store/order_index.h"

#include "core/store/records.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The byte 0xFF occurs in no UTF-8 text, so a UTF-8 needle cannot match across two neighbouring
// texts.
constexpr char kSeparator = '\xFF';
// New slots sorted in one by one below this many; above it, all at once.
constexpr size_t kSortInOneByOne = 64;
// The stored time form: "2025-03-08T12:00:00.000Z".
constexpr std::string_view kTimeShape = "dddd-dd-ddTdd:dd:dd.dddZ";

bool isOneOf(const QByteArray& status, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (status == w) return true;
  return false;
}

// The first place at or after from where byte a is followed by byte b; n
// when there is none.
size_t findPair(const char* s, size_t from, size_t n, char a, char b) {
  size_t at = from;
#ifdef __SSE2__
  const __m128i wantA = _mm_set1_epi8(a);
  const __m128i wantB = _mm_set1_epi8(b);
  // Each round reads 16 bytes at at and 16 more one byte further, 17 in all, so the loop ends
  // while 17 are still left. The plain loop below takes the rest.
  for (; at + 17 <= n; at += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + 1));
    const unsigned mask =
        unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, wantA), _mm_cmpeq_epi8(next, wantB))));
    // Bit i of the mask stands for a pair starting at at + i, so the lowest set bit is the first
    // place.
    if (mask) return at + size_t(__builtin_ctz(mask));
  }
#endif
  for (; at + 1 < n; ++at)
    if (s[at] == a && s[at + 1] == b) return at;
  return n;
}

size_t findByte(const char* s, size_t from, size_t n, char a) {
  // Without this test n - from would wrap round to a huge length when from is past the end.
  if (from >= n) return n;
  const void* p = std::memchr(s + from, a, n - from);
  return p ? size_t(static_cast<const char*>(p) - s) : n;
}

}  // namespace

// Folds the digits of a stored time into one number that sorts as the text does:
// "2025-03-08T12:00:00.000Z" becomes 20250308120000000. Its 17 digits fit in 64 bits. A text of
// another length or shape has no key.
std::optional<int64_t> OrderIndex::timeKey(std::string_view text) {
  if (text.size() != kTimeShape.size()) return std::nullopt;
  int64_t key = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (kTimeShape[i] != 'd') {
      if (c != kTimeShape[i]) return std::nullopt;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    key = key * 10 + (c - '0');
  }
  return key;
}

// The inverse of timeKey(): digits are filled in from the last place to the first, and the fixed
// signs are copied from the shape.
QByteArray OrderIndex::timeText(int64_t key) {
  QByteArray out(qsizetype(kTimeShape.size()), '0');
  for (size_t i = kTimeShape.size(); i-- > 0;) {
    if (kTimeShape[i] != 'd') {
      out[qsizetype(i)] = kTimeShape[i];
      continue;
    }
    out[qsizetype(i)] = char('0' + key % 10);
    key /= 10;
  }
  return out;
}

std::optional<uint32_t> OrderIndex::slotOf(std::string_view uuid) const {
  if (table_.empty()) return std::nullopt;
  const size_t mask = table_.size() - 1;
  // Linear probing: an entry is the slot number plus one, so 0 means free and ends the search. A
  // kGone entry must be stepped over, as the wanted one may lie behind it. Deleted orders are
  // found too, since they keep their entry.
  for (size_t i = std::hash<std::string_view>{}(uuid)&mask;; i = (i + 1) & mask) {
    const uint32_t v = table_[i];
    if (v == 0) return std::nullopt;
    if (v != kGone && idOf(slots_[v - 1]) == uuid) return v - 1;
  }
}

void OrderIndex::link(uint32_t slot) {
  // At most half of the table is ever taken, so a probe always meets a free entry and ends. With
  // 1024 entries the 513th order triggers the rehash, and (513 + 1) * 4 = 2056 leads to a size of
  // 4096.
  if ((used_ + 1) * 2 > table_.size()) {
    // Rehashed without the entries taken back.
    size_t size = 1024;
    while (size < (slots_.size() + 1) * 4) size *= 2;
    table_.assign(size, 0);
    used_ = 0;
    for (uint32_t s = 0; s < slot; ++s) link(s);
  }
  const size_t mask = table_.size() - 1;
  size_t i = std::hash<std::string_view>{}(idOf(slots_[slot])) & mask;
  while (table_[i] != 0 && table_[i] != kGone) i = (i + 1) & mask;
  // used_ counts kGone entries as well, because they lengthen probes just as taken ones do;
  // reusing one therefore leaves the count as it is.
  if (table_[i] == 0) ++used_;
  table_[i] = slot + 1;
}

// The slot must be in the table, or this loop has no end. The entry becomes kGone rather than 0,
// which would cut off entries that were probed past it.
void OrderIndex::unlink(uint32_t slot) {
  const size_t mask = table_.size() - 1;
  for (size_t i = std::hash<std::string_view>{}(idOf(slots_[slot])) & mask;; i = (i + 1) & mask) {
    if (table_[i] == slot + 1) {
      table_[i] = kGone;
      return;
    }
  }
}

// Gives each distinct actor a small number, counted from 0 and kept until clear(), so that find()
// compares numbers instead of texts.
uint32_t OrderIndex::actorId(const QByteArray& actor) {
  auto it = actorIds_.constFind(actor);
  if (it != actorIds_.constEnd()) return *it;
  const auto id = uint32_t(actorIds_.size());
  actorIds_.insert(actor, id);
  return id;
}

// Fills a slot from its row. Counters, the tail and the table are the caller's work, and slots_
// itself never grows here, so references into it stay valid.
void OrderIndex::set(uint32_t slot, const Row& row) {
  Slot& s = slots_[slot];
  s.created = kNoTime;
  if (row.created) {
    const std::optional<int64_t> key = timeKey(std::string_view(row.created->constData(), size_t(row.created->size())));
    if (key) {
      s.created = *key;
    } else {
      exact_ = false;
    }
  }
  s.total = row.total;
  s.actor = actorId(row.actor);
  namespace st = records::status;
  // Only kUnlisted survives a rewrite. A verdict of unreadable falls away with the old row, and
  // unless the new row is known to be readable, find() asks again.
  uint8_t flags = kAlive | (s.flags & kUnlisted);
  if (row.readable) flags |= kChecked;
  if (row.paid) flags |= kPaid;
  // A reserved order is neither live nor void: it adds nothing to the sum and does not show under
  // the canceled filter.
  if (!isOneOf(row.status, {st::kCanceled, st::kReturned, st::kReserved})) flags |= kLive;
  if (isOneOf(row.status, {st::kCanceled, st::kReturned})) flags |= kVoid;
  if (row.source == "offline") flags |= kOffline;
  s.flags = flags;
  const std::string_view hay(row.hay.constData(), size_t(row.hay.size()));
  // An unchanged text stays where it is, so a change of payment or status does not make the buffer
  // grow.
  if (std::string_view(text_.data() + s.hayAt, s.hayLen) == hay) return;
  if (hay.empty()) {
    // No text ever starts at 0, since a separator precedes even the first, so scan() takes the old
    // text of this slot for a replaced one.
    s.hayAt = s.hayLen = 0;
    return;
  }
  if (text_.size() + hay.size() + 1 > UINT32_MAX) {
    exact_ = false;  // see put()
    return;
  }
  text_.push_back(kSeparator);
  segments_.push_back(uint32_t(text_.size()));
  segmentSlot_.push_back(slot);
  s.hayAt = uint32_t(text_.size());
  s.hayLen = uint32_t(hay.size());
  text_.append(hay);
}

// Writes one order, or deletes it when row is null, and returns what undo() needs to take it back:
// the sizes and counters from before, and the old slot if there was one.
OrderIndex::Step OrderIndex::put(const QByteArray& uuid, const Row* row) {
  Step step;
  step.text = text_.size();
  step.segments = segments_.size();
  step.ids = ids_.size();
  step.tail = tail_.size();
  step.live = live_;
  step.listedDead = listedDead_;
  step.resort = resort_;
  const std::string_view id(uuid.constData(), size_t(uuid.size()));
  const std::optional<uint32_t> found = slotOf(id);
  if (!found) {
    if (!row) return step;
    // Places in the texts are kept in 32 bits: beyond that the index could
    // not find what it holds, and every answer comes from the rows.
    if (ids_.size() + id.size() > UINT32_MAX || text_.size() + size_t(row->hay.size()) + 1 > UINT32_MAX ||
        slots_.size() >= UINT32_MAX - 1) {
      exact_ = false;
      return step;
    }
    const auto slot = uint32_t(slots_.size());
    Slot s;
    s.idAt = uint32_t(ids_.size());
    s.idLen = uint32_t(id.size());
    ids_.append(id);
    slots_.push_back(s);
    link(slot);
    set(slot, *row);
    tail_.push_back(slot);
    ++live_;
    ++gen_;
    step.none = false;
    step.added = true;
    step.slot = slot;
    return step;
  }
  const uint32_t slot = *found;
  Slot& s = slots_[slot];
  const bool wasAlive = s.flags & kAlive;
  // Deleting what is unknown or already deleted changes nothing, so gen_ stays and the last search
  // can still be narrowed.
  if (!row && !wasAlive) return step;
  step.none = false;
  step.slot = slot;
  step.was = s;
  ++gen_;
  const bool listed = !(s.flags & kUnlisted);
  if (!row) {
    // A deleted slot keeps its table entry and its place in byTime_ or tail_; find() passes over
    // it by its flags, and listedDead_ counts it until a layout.
    s.flags &= uint8_t(~kAlive);
    --live_;
    if (listed) ++listedDead_;
    return step;
  }
  set(slot, *row);
  if (!wasAlive) {
    ++live_;
    if (listed) {
      --listedDead_;
    } else {
      // An order that comes back after tidy() or rebuild() dropped it from the lists must be
      // queued again. One still listed must not be, or it would appear twice.
      s.flags &= uint8_t(~kUnlisted);
      tail_.push_back(slot);
    }
  }
  // A new time leaves a listed slot out of order, and the binary searches rely on that order, so
  // the next tidy() lays everything out anew.
  if (listed && s.created != step.was.created) resort_ = true;
  return step;
}

// Takes back one put(). Steps must be undone last first and before any tidy(): that empties tail_
// and may renumber the slots, after which the kept sizes and slot number no longer fit.
void OrderIndex::undo(const Step& step) {
  if (step.none) return;
  if (step.added) {
    // The table entry goes first, because finding it needs the slot and its uuid in ids_, both cut
    // off below.
    unlink(step.slot);
    slots_.pop_back();
  } else {
    slots_[step.slot] = step.was;
  }
  text_.resize(step.text);
  segments_.resize(step.segments);
  segmentSlot_.resize(step.segments);
  ids_.resize(step.ids);
  tail_.resize(step.tail);
  live_ = step.live;
  listedDead_ = step.listedDead;
  resort_ = step.resort;
  ++gen_;
}

void OrderIndex::clear() {
  // The count goes on across the reset, so a state from before clear() cannot be mistaken for a
  // later one.
  const uint64_t gen = gen_;
  *this = OrderIndex();
  gen_ = gen + 1;
}

// Bulk loading of rows. A uuid already known, even as deleted, is left alone, so a write made
// during the loading is not overwritten by the row read for it.
void OrderIndex::fill(const Row& row) {
  if (slotOf(std::string_view(row.uuid.constData(), size_t(row.uuid.size())))) return;
  const size_t textAt = text_.size();
  const Step step = put(row.uuid, &row);
  if (!step.added) return;
  // Read in time order, an order goes straight to its place (orders the
  // till writes meanwhile wait in the tail as ever), and its text is laid
  // after the texts before it: nothing is left to lay out at the end.
  const uint32_t slot = step.slot;
  if (!byTime_.empty() && slots_[slot].created < slots_[byTime_.back()].created) return;
  // put() has just queued this slot as the last of the tail, so it moves from there to the end of
  // byTime_.
  tail_.pop_back();
  byTime_.push_back(slot);
  placed_ = false;
  if (pairs_.empty()) pairs_.assign(65536, 0);
  for (size_t i = textAt; i + 1 < text_.size(); ++i) ++pairs_[uint8_t(text_[i]) << 8 | uint8_t(text_[i + 1])];
  textAtOrder_ += text_.size() - textAt;
}

// A full layout is due when a listed time changed, when deleted slots exceed about a quarter of
// the list, or when the text buffer has more than doubled. With 1000 listed, the 267th deleted one
// tips it (1068 > 1064); the fixed additions keep small shops from laying out again and again.
bool OrderIndex::needsLayout() const {
  return resort_ || listedDead_ * 4 > byTime_.size() + 64 || text_.size() > textAtOrder_ * 2 + 65536;
}

void OrderIndex::tidy() {
  if (needsLayout()) {
    rebuild();
    return;
  }
  if (tail_.empty()) return;
  const auto earlier = [&](uint32_t a, uint32_t b) { return slots_[a].created < slots_[b].created; };
  if (tail_.size() <= kSortInOneByOne) {
    for (const uint32_t slot : tail_) {
      Slot& s = slots_[slot];
      if (!(s.flags & kAlive)) {
        s.flags |= kUnlisted;
        --listedDead_;
        continue;
      }
      // upper_bound puts the slot behind those of equal time, so ties stay in the order they were
      // written.
      byTime_.insert(std::upper_bound(byTime_.begin(), byTime_.end(), slot, earlier), slot);
    }
  } else {
    // Many written since (a day of sales, a pull): sorted among themselves
    // and merged in one pass, which keeps them after the orders of the same
    // time that were there before, as one by one would.
    const size_t had = byTime_.size();
    for (const uint32_t slot : tail_) {
      Slot& s = slots_[slot];
      if (s.flags & kAlive) {
        byTime_.push_back(slot);
      } else {
        s.flags |= kUnlisted;
        --listedDead_;
      }
    }
    const auto middle = byTime_.begin() + std::ptrdiff_t(had);
    std::stable_sort(middle, byTime_.end(), earlier);
    std::inplace_merge(byTime_.begin(), middle, byTime_.end(), earlier);
  }
  tail_.clear();
  placed_ = false;
  ++gen_;
}

// Builds slots, texts, table and pair counts afresh. All slots get new numbers, so Steps, places
// and matches from before are void; the rise of gen_ makes match() scan again.
void OrderIndex::rebuild() {
  // Living laid in time order (write order within one time) take the
  // first numbers, so that a search walks the laid and their texts
  // front to back; deleted ones follow without a text.
  std::vector<std::pair<int64_t, uint32_t>> keyed;
  keyed.reserve(live_);
  for (uint32_t slot = 0; slot < slots_.size(); ++slot)
    if (slots_[slot].flags & kAlive) keyed.emplace_back(slots_[slot].created, slot);
  std::sort(keyed.begin(), keyed.end());
  std::vector<Slot> laid;
  laid.reserve(slots_.size());
  std::string text;
  text.reserve(text_.size() / 2 + 64);
  std::vector<uint32_t> segments, owners;
  segments.reserve(keyed.size());
  owners.reserve(keyed.size());
  for (const auto& [created, old] : keyed) {
    Slot s = slots_[old];
    s.flags &= uint8_t(~kUnlisted);
    if (s.hayLen > 0) {
      text.push_back(kSeparator);
      segments.push_back(uint32_t(text.size()));
      owners.push_back(uint32_t(laid.size()));
      text.append(text_, s.hayAt, s.hayLen);
      s.hayAt = segments.back();
    }
    laid.push_back(s);
  }
  byTime_.resize(laid.size());
  for (uint32_t i = 0; i < byTime_.size(); ++i) byTime_[i] = i;
  for (const Slot& old : slots_) {
    if (old.flags & kAlive) continue;
    // Deleted orders keep a slot so that their uuid is still known and a later put() revives it.
    Slot s = old;
    s.flags |= kUnlisted;
    s.hayAt = s.hayLen = 0;
    laid.push_back(s);
  }
  slots_ = std::move(laid);
  text_ = std::move(text);
  segments_ = std::move(segments);
  segmentSlot_ = std::move(owners);
  textAtOrder_ = text_.size();
  table_.clear();
  used_ = 0;
  for (uint32_t slot = 0; slot < slots_.size(); ++slot) link(slot);
  pairs_.assign(65536, 0);
  for (size_t i = 0; i + 1 < text_.size(); ++i) ++pairs_[uint8_t(text_[i]) << 8 | uint8_t(text_[i + 1])];
  tail_.clear();
  resort_ = false;
  listedDead_ = 0;
  placed_ = false;
  ++gen_;
}

// Searches the whole buffer in one pass and notes, per living slot, the first place of the needle
// within its text, or -1. The needle must not be empty, which find() sees to.
void OrderIndex::scan(const QByteArray& needle) {
  firstAt_.assign(slots_.size(), -1);
  matched_.clear();
  const size_t len = size_t(needle.size());
  const char* want = needle.constData();
  // The needle is looked for by its rarest pair of bytes, k bytes into it.
  const size_t k = rarestPair(needle);
  const char* t = text_.data();
  const size_t n = text_.size();
  const size_t segments = segments_.size();
  size_t seg = 0;
  size_t at = k;
  while (segments > 0) {
    at = len == 1 ? findByte(t, at, n, want[0]) : findPair(t, at, n, want[k], want[k + 1]);
    if (at >= n) break;
    while (seg + 1 < segments && segments_[seg + 1] <= at) ++seg;
    const size_t start = segments_[seg];
    // The next text starts one byte after its separator, so this one ends one byte before that
    // start.
    const size_t end = seg + 1 < segments ? segments_[seg + 1] - 1 : n;
    const uint32_t slot = segmentSlot_[seg];
    const Slot& s = slots_[slot];
    if (!(s.flags & kAlive) || s.hayAt != start) {
      at = end + k;  // a replaced text
      continue;
    }
    // The pair lies too near the start of the text for the k bytes before it to fit, and the
    // needle would begin in the separator or earlier.
    if (at < start + k) {
      ++at;
      continue;
    }
    const size_t from = at - k;
    if (from + len > end) {
      at = end + k;
      continue;
    }
    size_t i = 0;
    while (i < len && t[from + i] == want[i]) ++i;
    if (i < len) {
      ++at;
      continue;
    }
    firstAt_[slot] = int32_t(from - start);
    matched_.push_back(slot);
    // Only the first place in a text counts, so the search jumps to the next text and no slot is
    // listed twice.
    at = end + k;
  }
}

// Picks the pair of the needle that is rarest in the texts, so that few places need a full
// comparison. Texts added by put() alone are not counted until a rebuild, which can cost speed but
// never a match.
size_t OrderIndex::rarestPair(const QByteArray& needle) const {
  const size_t len = size_t(needle.size());
  const char* want = needle.constData();
  size_t k = 0;
  if (len >= 2 && !pairs_.empty()) {
    uint32_t fewest = UINT32_MAX;
    for (size_t i = 0; i + 1 < len; ++i) {
      const uint32_t n = pairs_[uint8_t(want[i]) << 8 | uint8_t(want[i + 1])];
      if (n < fewest) {
        fewest = n;
        k = i;
      }
    }
  }
  return k;
}

// Leaves the slots that hold the needle in matched_ and their first places in firstAt_, narrowing
// the last result when nothing changed and the needle only grew.
void OrderIndex::match(const QByteArray& needle) {
  const bool typedOn = lastGen_ == gen_ && !lastNeedle_.isEmpty() && needle.startsWith(lastNeedle_) &&
                       firstAt_.size() == slots_.size();
  const size_t known = size_t(lastNeedle_.size());
  lastNeedle_ = needle;
  lastGen_ = gen_;
  if (!typedOn) {
    scan(needle);
    return;
  }
  // Typed on: only where the shorter needle was can the longer one be, at
  // its first place or later in the same text; mostly it goes on right
  // there. Where it does not, the rest of that text is searched again,
  // unless that is most of the texts.
  const size_t len = size_t(needle.size());
  const char* want = needle.constData();
  const char* t = text_.data();
  const size_t most = slots_.size() / 8;
  std::vector<uint32_t> again;
  size_t kept = 0;
  for (const uint32_t slot : matched_) {
    const Slot& s = slots_[slot];
    const char* hay = t + s.hayAt;
    const size_t at = size_t(firstAt_[slot]);
    bool same = at + len <= s.hayLen;
    // The first known bytes matched last time, so only the added ones are compared. For "an" typed
    // on to "ann", "hannah" still matches at 1, while "banana ann" fails at 1 and is searched
    // again from 2, giving 7.
    for (size_t i = known; same && i < len; ++i) same = hay[at + i] == want[i];
    if (same) {
      // Kept slots are moved forward within the list being read; kept never passes the reading
      // place, so nothing unread is overwritten.
      matched_[kept++] = slot;
      continue;
    }
    again.push_back(slot);
    // Most of the first few going elsewhere: a new scan is quicker.
    if (again.size() > most || (again.size() > 256 && again.size() * 2 > kept + again.size())) {
      scan(needle);
      return;
    }
  }
  matched_.resize(kept);
  const size_t k = rarestPair(needle);
  for (const uint32_t slot : again) {
    const Slot& s = slots_[slot];
    const size_t later = findIn(t + s.hayAt, s.hayLen, size_t(firstAt_[slot]) + 1, needle, k);
    // The -1 matters as much as the removal from matched_, because the long walk in find() looks
    // at firstAt_ alone.
    firstAt_[slot] = later == SIZE_MAX ? -1 : int32_t(later);
    if (later != SIZE_MAX) matched_.push_back(slot);
  }
}

// The first place of the needle at or after from within one text, or SIZE_MAX. As in scan(), at
// points to the pair k bytes into the needle, so a candidate starts at at - k.
size_t OrderIndex::findIn(const char* hay, size_t n, size_t from, const QByteArray& needle, size_t k) {
  const size_t len = size_t(needle.size());
  const char* want = needle.constData();
  if (len == 1) {
    const size_t at = findByte(hay, from, n, want[0]);
    return at < n ? at : SIZE_MAX;
  }
  for (size_t at = from + k; from + len <= n;) {
    at = findPair(hay, at, n, want[k], want[k + 1]);
    if (at >= n || at - k + len > n) return SIZE_MAX;
    const size_t start = at - k;
    if (std::memcmp(hay + start, want, len) == 0) return start;
    ++at;
  }
  return SIZE_MAX;
}

// No value means that q.from is not in the stored time form and the index cannot answer. An empty
// Found is an answer: nothing matches.
std::optional<OrderIndex::Found> OrderIndex::find(const Query& q, const Readable& readable) {
  Found out;
  int64_t from = kNoTime;
  if (q.from) {
    const std::optional<int64_t> key = timeKey(std::string_view(q.from->constData(), size_t(q.from->size())));
    if (!key) return std::nullopt;
    from = *key;
  }
  tidy();
  uint32_t actor = 0;
  if (q.actor) {
    auto it = actorIds_.constFind(*q.actor);
    if (it == actorIds_.constEnd()) return out;
    actor = *it;
  }
  const bool search = !q.needle.isEmpty();
  if (search) match(q.needle);
  const size_t first =
      q.from ? size_t(std::lower_bound(byTime_.begin(), byTime_.end(), from,
                                       [&](uint32_t slot, int64_t t) { return slots_[slot].created < t; }) -
                      byTime_.begin())
             : 0;
  // What a slot's flags must hold to pass the filter.
  uint8_t need = kAlive, want = kAlive;
  switch (q.filter) {
    case Filter::Unpaid:
      // kPaid is put in the mask but not in the wanted bits, so it must be clear, while kLive must
      // be set.
      need |= kPaid | kLive;
      want |= kLive;
      break;
    case Filter::Offline:
      need |= kOffline;
      want |= kOffline;
      break;
    case Filter::Canceled:
      need |= kVoid;
      want |= kVoid;
      break;
    case Filter::All:
      break;
  }
  const size_t limit = q.limit < 0 ? std::numeric_limits<size_t>::max() : size_t(q.limit);
  bool paged = false;  // the page and the orders of its last time are in
  const auto take = [&](uint32_t slot) {
    Slot& s = slots_[slot];
    if ((s.flags & need) != want) return;
    if (q.actor && s.actor != actor) return;
    ++out.count;
    if (s.flags & kLive) out.sum += s.total;
    if (paged) return;
    // A page runs over its limit rather than split orders of one time. With limit 2 and times 30,
    // 20, 20, 10 it takes three, stops at 10, and the count is still 4. A limit of 0 is tested
    // first because the empty page has no last entry.
    if (out.page.size() >= limit && (limit == 0 || s.created != out.page.back().created)) {
      paged = true;
      return;
    }
    QByteArray uuid(ids_.data() + s.idAt, qsizetype(s.idLen));
    // Readability is asked only for orders about to enter the page, and the answer is kept in the
    // flags. Without an answer the order goes in and is asked about next time.
    if (!(s.flags & kChecked) && readable) {
      if (const std::optional<bool> ok = readable(uuid)) s.flags |= uint8_t(kChecked | (*ok ? 0 : kUnreadable));
    }
    // An unreadable order takes no room in the page, but the count and sum above already include
    // it.
    if (s.flags & kUnreadable) return;
    out.page.push_back(Hit{std::move(uuid), s.created});
  };
  if (search && matched_.size() < byTime_.size() / 16) {
    // Few matches: their places in time order, rather than a walk over
    // every order.
    placeAll();
    std::vector<uint32_t> at;
    at.reserve(matched_.size());
    // Matches are alive, and after tidy() every living slot is in byTime_, so each has a real
    // place here. matched_ itself is not in time order, hence the sort below.
    for (const uint32_t slot : matched_)
      if (place_[slot] >= first) at.push_back(place_[slot]);
    std::sort(at.begin(), at.end());
    for (size_t i = at.size(); i-- > 0;) take(byTime_[at[i]]);
    return out;
  }
  for (size_t i = byTime_.size(); i-- > first;) {
    const uint32_t slot = byTime_[i];
    if (search && firstAt_[slot] < 0) continue;
    take(slot);
  }
  return out;
}

// Inverts byTime_ so that a slot's place can be looked up; done once and kept until the list
// changes. Slots outside the list get UINT32_MAX.
void OrderIndex::placeAll() {
  if (placed_) return;
  place_.assign(slots_.size(), UINT32_MAX);
  for (uint32_t i = 0; i < byTime_.size(); ++i) place_[byTime_[i]] = i;
  placed_ = true;
}
