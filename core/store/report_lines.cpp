/*
 * Turns order records into a sales report: money totals by payment method, source, staff, hour and
 * day, and quantities and costs per product and variation. saleOf reads one record into a Sale
 * with its Lines; pack stores a line as a number from Keys plus three figures, so that reading it
 * back needs no text. A Fold adds orders, packed lines, unpacked lines and earlier Parts together,
 * and finish gives the report. takePart instead cuts off what was folded as a Part, which Parts
 * keeps by stretch of days and scope until a changed order drops it. Folds borrow their working
 * space from Keys and give it back when destroyed.
 */
#include "core/store/report_lines.h"

#include "core/base/util.h"
#include "core/store/records.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace report_lines {
namespace {

// Rounds down where plain division rounds toward zero, so that times before 1970 fall on the right
// day: -30 minutes over 1440 gives -1, not 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // The year is counted from March, so that a leap day comes last and cannot shift the months
  // after it. 2025-03-08 has era 5, year 25 of it and day 7, which gives 20155; 1970-01-01 gives
  // 0.
  y -= m <= 2;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Undoes daysFromCivil. Zero padding makes keys of four-digit years sort as text in date order,
// which Parts::within relies on for its bounds.
QString dayKey(int64_t days) {
  const int64_t z = days + 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2);
  return QStringLiteral("%1-%2-%3")
      .arg(y, 4, 10, QLatin1Char('0'))
      .arg(m, 2, 10, QLatin1Char('0'))
      .arg(d, 2, 10, QLatin1Char('0'));
}

// Minutes since 1970-01-01T00:00 of a stored time ("2025-03-08T20:30:00.000Z",
// the one form the store writes), shifted by the shop's offset. Seconds do
// not move an hour or a day, so they are not read.
std::optional<int64_t> shiftedMinutes(std::string_view t, int offsetMinutes) {
  // The length check comes first, so the fixed positions up to t[15] can be read without further
  // checks.
  if (t.size() < 16 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':') return std::nullopt;
  auto num = [&](size_t at, size_t n, int64_t* out) {
    int64_t v = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      v = v * 10 + (t[i] - '0');
    }
    *out = v;
    return true;
  };
  int64_t y = 0, mo = 0, d = 0, h = 0, mi = 0;
  if (!num(0, 4, &y) || !num(5, 2, &mo) || !num(8, 2, &d) || !num(11, 2, &h) || !num(14, 2, &mi)) return std::nullopt;
  // With an offset of 300, 20:30 on day 20155 becomes minute 90 of day 20156, so the order counts
  // at one in the morning of the next day.
  return daysFromCivil(y, mo, d) * 24 * 60 + h * 60 + mi + offsetMinutes;
}

// The length goes first so that joined texts cannot run together: "ab" with "c" and "a" with "bc"
// give different bytes. It is written in the machine's own byte order.
void appendSized(std::string& to, std::string_view s) {
  const auto n = uint32_t(s.size());
  to.append(reinterpret_cast<const char*>(&n), sizeof n);
  to.append(s);
}

// The kind byte keeps the number 5 apart from the text "5", and a missing value from an empty
// text. A number goes in as its raw bits, which is why Value::of must fold -0 into 0 first.
void appendValue(std::string& to, const Value& v) {
  to += char(v.kind);
  if (v.kind == Value::Number) to.append(reinterpret_cast<const char*>(&v.number), sizeof v.number);
  if (v.kind == Value::Text) appendSized(to, v.text);
}

}  // namespace

// Null becomes None, a number stays a number, and everything else, a boolean included, is kept as
// its text.
Value Value::of(const Json& v) {
  Value out;
  if (v.is_null()) return out;
  if (v.is_number()) {
    out.kind = Number;
    out.number = v.get<double>();
    // One zero: -0 and 0 are one value to the database.
    if (out.number == 0) out.number = 0;
    return out;
  }
  out.kind = Text;
  out.text = textOfStd(v);
  return out;
}

// Keeps the greater of two values, as a database's maximum would: None is passed over, a higher
// kind wins whatever its content, and within one kind numbers compare by size and texts byte by
// byte. Equal values leave this one as it is.
void Value::takeGreater(const Value& other) {
  if (other.kind == None) return;
  if (other.kind > kind) {
    *this = other;
    return;
  }
  if (other.kind < kind) return;
  if (kind == Number ? other.number > number : other.text > text) *this = other;
}

// The same order as takeGreater, on pointers, so that no text is copied. A null pointer counts as
// nothing. On a tie the answer is a, and ItemSums::take relies on that to see that nothing
// changed.
const Value* Value::greater(const Value* a, const Value* b) {
  if (!b || b->kind == None) return a;
  if (!a || b->kind > a->kind) return b;
  if (b->kind < a->kind) return a;
  return (a->kind == Number ? b->number > a->number : b->text > a->text) ? b : a;
}

std::optional<QString> Value::shown() const {
  switch (kind) {
    case Number:
      return textOf(Json(number));
    case Text:
      return qs(text);
    default:
      return std::nullopt;
  }
}

// Identifies a product and variation whatever the name on the line. The 'v' or 'n' mark keeps a
// line without a variation apart from one whose variation id is an empty text.
std::string Key::group() const {
  std::string g;
  appendSized(g, pid);
  g += hasVid ? 'v' : 'n';
  appendSized(g, vid);
  return g;
}

// Adds name and label to the group, so a product sold under two names has two ids, and two numbers
// in Keys, but one group where its sums meet.
std::string Key::id() const {
  std::string k = group();
  appendValue(k, name);
  appendValue(k, label);
  return k;
}

// Gives none for an order the report must not see at all: deleted, or without a readable creation
// time. A canceled or returned order does come back, with live false and just its time and actor
// filled in, because the report counts it.
std::optional<Sale> saleOf(const Json& order) {
  namespace o = records::order;
  namespace it = records::item;
  if (records::isDeleted(order)) return std::nullopt;
  const auto created = Store::utcIso(member(order, records::key::kCreatedAt));
  if (!created) return std::nullopt;
  const QString status = textOf(member(order, o::kStatus));
  Sale s;
  s.created = *created;
  s.actor = textOf(member(order, o::kActorEmployeeId));
  if (status == QLatin1String("canceled") || status == QLatin1String("returned")) {
    s.live = false;
    return s;
  }
  // Canceled and returned were handled above, so this leaves out the remaining status that is not
  // live, a reserved order, without counting it as canceled.
  if (!records::isLiveOrder(order)) return std::nullopt;
  s.method = textOf(member(order, o::kPaymentMethod));
  if (s.method != QLatin1String("cash") && s.method != QLatin1String("card") && s.method != QLatin1String("online"))
    s.method = QStringLiteral("cash");
  s.source = textOf(member(order, o::kSource));
  s.total = util::toD(member(order, o::kTotal));
  s.discount = util::toD(member(order, o::kDiscount));
  const Json& paid = member(order, o::kPaid);
  // Anything but an exact true counts as not paid. A total of 100 with 30 prepaid leaves 70
  // unpaid.
  if (!(paid.is_boolean() && paid.get<bool>())) s.unpaid = s.total - util::toD(member(order, o::kPrepaid));
  const Json& items = member(order, o::kItems);
  // An order without a list of items still counts with its total; it just adds no product lines.
  if (!items.is_array()) return s;
  for (const Json& line : items) {
    // A damaged line cannot take the whole report down; numbers are read as
    // the till reads them everywhere ("1,5" is one and a half).
    if (!line.is_object()) continue;
    Line l;
    l.key.pid = textOfStd(member(line, it::kProductId));
    const Json& vid = member(line, it::kVariationId);
    l.key.hasVid = !vid.is_null();
    if (l.key.hasVid) l.key.vid = textOfStd(vid);
    l.key.name = Value::of(member(line, it::kName));
    l.key.label = Value::of(member(line, it::kLabel));
    l.qty = util::toD(member(line, it::kQty));
    l.price = util::toD(member(line, it::kPrice));
    l.cost = util::toD(member(line, it::kCost));
    s.lines.push_back(std::move(l));
  }
  return s;
}

// Lays a line out as 4 bytes of key number, then quantity, price and cost of 8 bytes each, 28 in
// all. Fold::packed reads the same offsets, so the two must change together. Copying by memcpy is
// needed because the figures do not sit at aligned addresses.
void pack(std::string& to, uint32_t key, const Line& line) {
  char b[kPackedLine];
  std::memcpy(b, &key, sizeof key);
  std::memcpy(b + 4, &line.qty, 8);
  std::memcpy(b + 12, &line.price, 8);
  std::memcpy(b + 20, &line.cost, 8);
  to.append(b, sizeof b);
}

std::optional<uint32_t> Keys::find(const std::string& id) const {
  const auto it = numbers.find(id);
  if (it == numbers.end()) return std::nullopt;
  return it->second;
}

void Keys::reserve(size_t n) {
  byNumber.reserve(n);
  used.reserve(n);
  groupOf.reserve(n);
  numbers.reserve(n);
  groups.reserve(n);
  groupNumbers.reserve(n);
}

// Files a key under number k. The id must equal key.id(), since dropFrom builds it again from the
// stored pieces to erase it. Numbers skipped on the way stay marked unused: putting 5 into an
// empty table leaves 0 to 4 unused, and Fold passes over lines that carry them.
void Keys::put(uint32_t k, Key key, std::string id) {
  if (k < used.size() && used[k]) forgetShown();  // a number given again
  if (k >= byNumber.size()) {
    byNumber.resize(size_t(k) + 1);
    used.resize(size_t(k) + 1);
    groupOf.resize(size_t(k) + 1);
  }
  // A new group takes the next place in groups as its number. The group's text is made here,
  // before the pieces of the key are moved away below.
  auto [g, added] = groupNumbers.try_emplace(key.group(), uint32_t(groups.size()));
  if (added) groups.push_back(Group{std::move(key.pid), key.hasVid, std::move(key.vid)});
  groupOf[k] = g->second;
  byNumber[k] = Named{std::move(key.name), std::move(key.label)};
  used[k] = true;
  numbers[std::move(id)] = k;
}

// Forgets the keys numbered n and up. Their ids are erased from numbers first, while the names
// needed to rebuild them are still in the tables.
void Keys::dropFrom(size_t n) {
  // Groups stay: a group without keys is never seen by a report.
  for (size_t k = n; k < byNumber.size(); ++k) {
    if (!used[k]) continue;
    const Group& g = groups[groupOf[k]];
    numbers.erase(Key{g.pid, g.hasVid, g.vid, byNumber[k].name, byNumber[k].label}.id());
  }
  if (n < byNumber.size()) {
    // Their numbers will be given again, perhaps to other names.
    forgetShown();
    byNumber.resize(n);
    used.resize(n);
    groupOf.resize(n);
  }
}

// Gives the group numbers ordered by product id, then without a variation before with one, then by
// variation id. It is const but refreshes shared caches, so calls must not overlap.
const std::vector<uint32_t>& Keys::sorted() const {
  // Groups only grow: sorted again only after new ones came.
  if (sorted_.size() != groups.size()) {
    // What was made for the known groups moves with them to their new
    // places.
    std::vector<uint32_t> madeOf(sorted_.size(), 0);  // by group
    // shownAt_ goes by place in the sorted list, and the places are about to change. If group 4
    // stood at place 0 with entry 3, madeOf[4] becomes 3, and the entry is found again wherever
    // group 4 lands.
    for (size_t i = 0; i < shownAt_.size(); ++i) madeOf[sorted_[i]] = shownAt_[i];
    sorted_.resize(groups.size());
    for (uint32_t g = 0; g < groups.size(); ++g) sorted_[g] = g;
    std::sort(sorted_.begin(), sorted_.end(), [this](uint32_t a, uint32_t b) {
      const Group &x = groups[a], &y = groups[b];
      if (x.pid != y.pid) return x.pid < y.pid;
      if (x.hasVid != y.hasVid) return !x.hasVid;
      return x.vid < y.vid;
    });
    if (!shown_.empty()) {
      shownAt_.assign(sorted_.size(), 0);
      for (size_t i = 0; i < sorted_.size(); ++i)
        if (sorted_[i] < madeOf.size()) shownAt_[i] = madeOf[sorted_[i]];
    }
  }
  return sorted_;
}

// Gives the display texts of the group at place i of the sorted list, made on first use. shownAt_
// holds the entry's place plus one, so that 0 can mean not made yet. sorted() must have run first.
// Fold::finish holds on to these entries while asking for more, so shown_ must not move its
// elements as it grows.
Keys::Shown& Keys::shownAt(size_t i) const {
  if (shownAt_.size() != sorted_.size()) shownAt_.assign(sorted_.size(), 0);
  uint32_t& at = shownAt_[i];
  if (at == 0) {
    const Group& g = groups[sorted_[i]];
    Shown& s = shown_.emplace_back();
    s.pid = qs(g.pid);
    s.hasVid = g.hasVid;
    at = uint32_t(shown_.size());
  }
  return shown_[at - 1];
}

// A Shown remembers its name by key number, so once a number can stand for another name the old
// text would be shown. Both lists go together, since one holds places in the other.
void Keys::forgetShown() const {
  shownAt_.clear();
  shown_.clear();
}

// A cost of zero or less counts as unknown: the line is sold but goes to missing. withCost gathers
// the sales of just the lines with a cost, so it can be compared with cost. Two at 50 costing 30
// and one at 20 without a cost give sum 120, cost 60, withCost 100 and missing 1.
void Sums::add(double q, double p, double c) {
  qty += q;
  sum += q * p;
  if (c > 0) {
    cost += c * q;
    withCost += p * q;
  } else {
    ++missing;
  }
}

void Sums::add(const Sums& a) {
  qty += a.qty;
  sum += a.sum;
  cost += a.cost;
  withCost += a.withCost;
  missing += a.missing;
}

// Name and label are chosen separately, so they may come from different keys. The pointers are
// kept, not the values, so what they point to must outlive the sums; the key number changes just
// when its value does.
void ItemSums::take(const Value* n, uint32_t nk, const Value* l, uint32_t lk) {
  if (const Value* g = Value::greater(name, n); g != name) {
    name = g;
    nameKey = nk;
  }
  if (const Value* g = Value::greater(label, l); g != label) {
    label = g;
    labelKey = lk;
  }
}

// An estimate of the memory held, by capacity. Parts adds it on put and subtracts it on drop, so a
// Part must not change in between or the running total would drift.
size_t Part::bytes() const {
  size_t n = sizeof(Part) + items.capacity() * sizeof(Item) + byDay.capacity() * sizeof(byDay[0]);
  for (const auto& [key, sum] : byMethod) n += sizeof(std::pair<std::string, double>) + key.capacity();
  for (const auto& [key, sum] : bySource) n += sizeof(std::pair<std::string, double>) + key.capacity();
  for (const auto& [key, t] : byStaff) n += sizeof(std::pair<std::string, StaffTotals>) + key.capacity();
  return n;
}

// Lists the whole stretches of the given number of days that fit between from and to. They start
// at multiples of that number counted from 1970, not at from, so that different periods share the
// same stretches. Each includes its start and excludes its end; what is left over at either side
// is not listed.
std::vector<Parts::Stretch> Parts::within(const QString& from, const QString& to, int days) {
  std::vector<Stretch> out;
  // Stored times only ("2025-03-08T20:30:00.000Z"): the grid's bounds are
  // written the same way, so that they compare as the stored times do.
  auto dayOf = [](const QString& t) -> std::optional<int64_t> {
    if (t.size() < 11 || t[4] != u'-' || t[7] != u'-' || t[10] != u'T') return std::nullopt;
    bool okY = false, okM = false, okD = false;
    const int y = t.mid(0, 4).toInt(&okY), m = t.mid(5, 2).toInt(&okM), d = t.mid(8, 2).toInt(&okD);
    if (!okY || !okM || !okD || y < 1 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
    return daysFromCivil(y, m, d);
  };
  const auto first = dayOf(from), last = dayOf(to);
  if (!first || !last || !(from < to)) return out;
  auto bound = [](int64_t day) { return dayKey(day) + QStringLiteral("T00:00:00.000Z"); };
  static const int64_t kLastDay = daysFromCivil(9999, 12, 31);
  // Rounds up to the grid: for 7 days, 2025-03-08 is day 20155 and the first start is 20160,
  // 2025-03-13. That takes midnight for granted, so a from later on a day that is itself a start
  // moves one stretch further on the next line.
  int64_t day = floorDiv(*first + days - 1, days) * days;
  if (bound(day) < from) day += days;
  // Stops before the year 9999 ends, because a five-digit year would no longer compare correctly
  // as text.
  for (; day + days <= kLastDay; day += days) {
    QString start = bound(day), end = bound(day + days);
    if (end > to) break;
    out.push_back({std::move(start), std::move(end), days});
  }
  return out;
}

// Both ends must match, since a Part for a stretch of another length would hold other orders.
const Part* Parts::find(const Scope& scope, const Stretch& at) const {
  const std::map<QString, Held>& held = grid(at.days);
  const auto it = held.find(at.from);
  if (it == held.end() || it->second.to != at.to) return nullptr;
  for (const auto& [s, part] : it->second.parts)
    if (s == scope) return part.get();
  return nullptr;
}

// Adds without looking for an earlier Part of the same scope, so it is meant for a stretch where
// find gave null. The pointer returned stays good until the stretch is dropped or all is cleared,
// as each Part has its own allocation.
const Part* Parts::put(const Scope& scope, const Stretch& at, Part part) {
  Held& held = grid(at.days)[at.from];
  held.to = at.to;
  bytes_ += part.bytes();
  held.parts.emplace_back(scope, std::make_unique<Part>(std::move(part)));
  return held.parts.back().second.get();
}

void Parts::drop(const QString& created) {
  drop(byFrom_, created);
  drop(byDay_, created);
}

// Stretches of one grid do not overlap, so the last one starting at or before the time is the one
// that can hold it. A time equal to the stretch's end belongs to the next. The Parts of all scopes
// go, and their bytes are taken off before the erase.
void Parts::drop(std::map<QString, Held>& grid, const QString& created) {
  if (grid.empty()) return;
  auto it = grid.upper_bound(created);
  if (it == grid.begin()) return;
  --it;
  if (!(created < it->second.to)) return;
  for (const auto& [s, part] : it->second.parts) bytes_ -= part->bytes();
  grid.erase(it);
}

void Parts::clear() {
  byFrom_.clear();
  byDay_.clear();
  bytes_ = 0;
}

// Takes over the working space kept in Keys, so that a report reuses the memory of the one before.
// While this Fold lives, another on the same Keys starts with empty space.
Fold::Fold(int offsetMinutes, const Keys* keys) : offset_(offsetMinutes), keys_(keys) {
  if (keys_) scratch_ = std::move(keys_->scratch);
}

Fold::~Fold() {
  // A report that ends early leaves marks behind: cleared before the space
  // goes back.
  if (!scratch_.items.empty()) std::fill(scratch_.groupSlot.begin(), scratch_.groupSlot.end(), 0);
  if (scratch_.anySeen) std::fill(scratch_.keySeen.begin(), scratch_.keySeen.end(), 0);
  scratch_.anySeen = false;
  scratch_.items.clear();
  scratch_.slotGroup.clear();
  scratch_.ordered.clear();
  if (keys_) keys_->scratch = std::move(scratch_);
}

// Sums under a handful of keys (payment methods, sources, staff), found by
// a look along the list: cheaper than hashing on every order.
template <typename T>
T& Fold::Few<T>::at(std::string_view key) {
  for (auto& s : entries)
    if (s.first == key) return s.second;
  entries.emplace_back(std::string(key), T{});
  return entries.back().second;
}

void Fold::order(bool live, std::string_view method, std::string_view source, std::string_view created,
                 std::string_view actor, double total, double discount, double unpaid) {
  // A canceled order adds to one counter and nothing else: no money, no staff, no day.
  if (!live) {
    ++r_.canceled;
    return;
  }
  ++r_.count;
  r_.revenue += total;
  r_.discount += discount;
  r_.unpaid += unpaid;
  byMethod_.at(method) += total;
  bySource_.at(source) += total;
  StaffTotals& staff = byStaff_.at(actor);
  ++staff.count;
  staff.sum += total;
  if (const auto m = shiftedMinutes(created, offset_)) {
    // Rounding down keeps the hour between 0 and 23 before 1970 too: minute -30 is day -1, hour
    // 23.
    const int64_t day = floorDiv(*m, 24 * 60);
    const int hour = int((*m - day * 24 * 60) / 60);
    byHour_[hour] += total;
    // Kept apart from the sum, so that an hour whose orders come to zero is still listed.
    hourSeen_[hour] = true;
    // Orders come in time order mostly: the day is most often the last one.
    if (byDay_.empty() || byDay_.back().first != day) byDay_.emplace_back(day, 0.0);
    byDay_.back().second += total;
  } else {
    // Not a time the database reads: it groups such orders under no hour
    // and no day.
    noTime_ += total;
    anyNoTime_ = true;
  }
}

void Fold::packed(std::string_view bytes) {
  // Settles the lines queued by the previous call. Queuing gives the memory asked for by the
  // prefetch below time to arrive before the sums are touched.
  addPending();
  // A number the keys do not hold is a line of nothing (the key table and
  // the packed lines are written together, so only a damaged file has one).
  const size_t known = keys_ ? keys_->byNumber.size() : 0;
  if (scratch_.keySeen.size() < known) scratch_.keySeen.resize(known, 0);
  // A tail shorter than one packed line is not read.
  for (size_t at = 0; at + kPackedLine <= bytes.size(); at += kPackedLine) {
    uint32_t k = 0;
    double q = 0, p = 0, c = 0;
    std::memcpy(&k, bytes.data() + at, 4);
    std::memcpy(&q, bytes.data() + at + 4, 8);
    std::memcpy(&p, bytes.data() + at + 12, 8);
    std::memcpy(&c, bytes.data() + at + 20, 8);
    if (k >= known || !keys_->used[k]) continue;
    // Lines add up per group; which keys were seen decides the names at
    // the end.
    scratch_.keySeen[k] = 1;
    scratch_.anySeen = true;
    const uint32_t slot = itemOf(keys_->groupOf[k]);
    __builtin_prefetch(&scratch_.items[slot - 1]);
    // The slot is queued rather than an address, because items may move as it grows.
    pending_.push_back({slot, q, p, c});
  }
}

// Must run before the sums are read or handed over, so takePart, add and finish each begin with
// it.
void Fold::addPending() {
  for (const Pending& l : pending_) scratch_.items[l.slot - 1].sums.add(l.qty, l.price, l.cost);
  pending_.clear();
}

// Takes a line that has no key number. Its group is found by text, and finish later joins it to
// the numbered group of the same text if Keys has one.
void Fold::line(const Line& l) {
  std::string groupId = l.key.group();
  auto [slot, added] = extraAt_.try_emplace(groupId, extras_.size());
  if (added) {
    Extra e;
    e.groupId = std::move(groupId);
    e.group = Keys::Group{l.key.pid, l.key.hasVid, l.key.vid};
    e.shown.pid = qs(l.key.pid);
    e.shown.hasVid = l.key.hasVid;
    extras_.push_back(std::move(e));
  }
  Extra& e = extras_[slot->second];
  e.name.takeGreater(l.key.name);
  e.label.takeGreater(l.key.label);
  // These point inside the Extra itself, so they hold as long as it stays at its address.
  e.item.name = &e.name;
  e.item.label = &e.label;
  e.item.sums.add(l.qty, l.price, l.cost);
}

// Gives the group's place in items plus one, making the item on first use; 0 in groupSlot means
// none yet. slotGroup grows in step with items and leads back from place to group.
uint32_t Fold::itemOf(uint32_t group) {
  std::vector<uint32_t>& groupSlot = scratch_.groupSlot;
  if (groupSlot.size() <= group) groupSlot.resize(keys_->groups.size(), 0);
  uint32_t& slot = groupSlot[group];
  if (slot == 0) {
    // Room for every group, taken from the system only as it is used.
    std::vector<ItemSums>& items = scratch_.items;
    if (items.capacity() < keys_->groups.size()) items.reserve(keys_->groups.size() + keys_->groups.size() / 4);
    items.emplace_back();
    scratch_.slotGroup.push_back(group);
    slot = uint32_t(items.size());
  }
  return slot;
}

// Offers each key's name and label to its group once, however many lines carried it. The marks in
// groupSlot must still be in place, so this comes before takePart or finish clears them.
void Fold::nameSeen() {
  if (!scratch_.anySeen) return;
  // In number order, so that the keys' tables are read front to back.
  std::vector<uint8_t>& seen = scratch_.keySeen;
  for (uint32_t k = 0; k < seen.size(); ++k) {
    if (!seen[k]) continue;
    seen[k] = 0;
    const Keys::Named& key = keys_->byNumber[k];
    scratch_.items[scratch_.groupSlot[keys_->groupOf[k]] - 1].takeName(&key.name, &key.label, k);
  }
  scratch_.anySeen = false;
}

// Hands over what was folded so far and leaves the Fold ready for the next stretch. Lines given to
// line() stay behind in extras_. The Part holds group and key numbers instead of texts, so it has
// meaning just with the same Keys and while those numbers keep their names.
Part Fold::takePart() {
  addPending();
  nameSeen();
  Part p;
  p.count = r_.count;
  p.canceled = r_.canceled;
  p.revenue = r_.revenue;
  p.discount = r_.discount;
  p.unpaid = r_.unpaid;
  p.byMethod = std::move(byMethod_.entries);
  p.bySource = std::move(bySource_.entries);
  p.byStaff = std::move(byStaff_.entries);
  std::copy(std::begin(byHour_), std::end(byHour_), std::begin(p.byHour));
  std::copy(std::begin(hourSeen_), std::end(hourSeen_), std::begin(p.hourSeen));
  p.byDay = std::move(byDay_);
  p.noTime = noTime_;
  p.anyNoTime = anyNoTime_;
  std::vector<ItemSums>& items = scratch_.items;
  p.items.reserve(items.size());
  for (size_t s = 0; s < items.size(); ++s) {
    const uint32_t group = scratch_.slotGroup[s];
    p.items.push_back({group, items[s].nameKey, items[s].labelKey, items[s].sums});
    // Clearing the marks of the groups seen avoids a pass over the whole catalogue for each Part.
    scratch_.groupSlot[group] = 0;
  }
  items.clear();
  scratch_.slotGroup.clear();
  r_ = StoreReport();
  byMethod_ = {};
  bySource_ = {};
  byStaff_ = {};
  std::fill(std::begin(byHour_), std::end(byHour_), 0.0);
  std::fill(std::begin(hourSeen_), std::end(hourSeen_), false);
  byDay_ = {};
  noTime_ = 0;
  anyNoTime_ = false;
  return p;
}

void Fold::add(const Part& p) {
  addPending();
  r_.count += p.count;
  r_.canceled += p.canceled;
  r_.revenue += p.revenue;
  r_.discount += p.discount;
  r_.unpaid += p.unpaid;
  for (const auto& [key, sum] : p.byMethod) byMethod_.at(key) += sum;
  for (const auto& [key, sum] : p.bySource) bySource_.at(key) += sum;
  for (const auto& [key, t] : p.byStaff) {
    StaffTotals& staff = byStaff_.at(key);
    staff.count += t.count;
    staff.sum += t.sum;
  }
  for (int h = 0; h < 24; ++h) {
    byHour_[h] += p.byHour[h];
    hourSeen_[h] = hourSeen_[h] || p.hourSeen[h];
  }
  // The same day may now stand in the list more than once; finish adds such entries together.
  byDay_.insert(byDay_.end(), p.byDay.begin(), p.byDay.end());
  noTime_ += p.noTime;
  anyNoTime_ = anyNoTime_ || p.anyNoTime;
  const size_t known = keys_ ? keys_->byNumber.size() : 0;
  // A number Keys does not hold gives null, which take passes over, so the sums still count and
  // the name comes from elsewhere.
  auto named = [&](uint32_t k, bool name) -> const Value* {
    if (k >= known || !keys_->used[k]) return nullptr;
    return name ? &keys_->byNumber[k].name : &keys_->byNumber[k].label;
  };
  for (const Part::Item& it : p.items) {
    if (!keys_ || it.group >= keys_->groups.size()) continue;
    ItemSums& item = scratch_.items[itemOf(it.group) - 1];
    item.sums.add(it.sums);
    item.take(named(it.nameKey, true), it.nameKey, named(it.labelKey, false), it.labelKey);
  }
}

// Ends the Fold: the report is moved out and the lists by method, source, staff and day are not
// reset, so it is called once.
StoreReport Fold::finish() {
  // Lines of numbered keys went to their group while reading; lines read
  // from records join them by the group's text. Only the groups seen have
  // an item: a short period sees few of a big catalogue's products.
  addPending();
  std::vector<ItemSums>& byGroup = scratch_.items;
  nameSeen();
  std::vector<Keys::Scratch::Ordered>& items = scratch_.ordered;
  for (Extra& e : extras_) {
    if (keys_) {
      const auto known = keys_->groupNumbers.find(e.groupId);
      if (known != keys_->groupNumbers.end()) {
        ItemSums& i = byGroup[itemOf(known->second) - 1];
        // kNoKey says the name comes from a record, so handOut makes its text afresh instead of
        // storing it under a key number for later reports.
        i.takeName(&e.name, &e.label, ItemSums::kNoKey);
        i.sums.add(e.item.sums);
        continue;
      }
    }
    items.push_back({&e.group, &e.shown, &e.item});
  }
  auto handOut = [this](const Keys::Group* group, Keys::Shown* shown, const ItemSums* i) {
    ReportItem out;
    out.pid = shown->pid;
    if (shown->hasVid) out.vid = qs(group->vid);
    // A key's name is made once and shared by later reports.
    if (i->name) {
      if (i->nameKey == ItemSums::kNoKey) {
        out.name = i->name->shown().value_or(QString());
      } else {
        // The greatest name can differ from one report to the next, as each sees other keys, so
        // the stored text is used just when it was made from the same key.
        if (shown->nameKey != i->nameKey) {
          shown->name = i->name->shown().value_or(QString());
          shown->nameKey = i->nameKey;
        }
        out.name = shown->name;
      }
    }
    if (i->label) out.label = i->label->shown();
    out.qty = i->sums.qty;
    out.sum = i->sums.sum;
    out.cost = i->sums.cost;
    out.withCost = i->sums.withCost;
    out.missing = i->sums.missing;
    r_.items.push_back(std::move(out));
  };
  // Items of numbered groups come in the groups' order; with items read
  // from records among them, all are sorted together.
  const bool extraGroups = !items.empty();
  r_.items.reserve(items.size() + byGroup.size());
  if (keys_ && !byGroup.empty()) {
    std::vector<uint32_t>& groupSlot = scratch_.groupSlot;
    const std::vector<uint32_t>& sorted = keys_->sorted();
    // Walks all groups in sorted order and picks those with an item, so the usual case needs no
    // sorting here. Each mark is cleared on the way, which the next Fold depends on.
    for (size_t i = 0; i < sorted.size(); ++i)
      if (uint32_t& slot = groupSlot[sorted[i]]; slot != 0) {
        if (extraGroups)
          items.push_back({&keys_->groups[sorted[i]], &keys_->shownAt(i), &byGroup[slot - 1]});
        else
          handOut(&keys_->groups[sorted[i]], &keys_->shownAt(i), &byGroup[slot - 1]);
        slot = 0;
      }
  }
  if (extraGroups) {
    // Must be the same order as in Keys::sorted, so that the report reads alike with and without
    // items from records. No two entries share a group, since matching ones were joined above.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
      const Keys::Group &x = *a.group, &y = *b.group;
      if (x.pid != y.pid) return x.pid < y.pid;
      if (x.hasVid != y.hasVid) return !x.hasVid;
      return x.vid < y.vid;
    });
    for (const auto& [group, shown, i] : items) handOut(group, shown, i);
  }
  byGroup.clear();  // their marks in groupSlot are cleared above
  scratch_.slotGroup.clear();
  items.clear();

  for (const auto& [key, sum] : byMethod_.entries) r_.byMethod.insert(qs(key), sum);
  for (const auto& [key, sum] : bySource_.entries) r_.bySource.insert(qs(key), sum);
  for (const auto& [key, totals] : byStaff_.entries) r_.byStaff.insert(qs(key), totals);
  for (int h = 0; h < 24; ++h)
    if (hourSeen_[h]) r_.byHour.insert(QString::number(h), byHour_[h]);
  // Brings repeated days together: orders on days 20155, 20156 and 20155 left three entries and
  // give two here.
  std::map<int64_t, double> days;
  for (const auto& [day, sum] : byDay_) days[day] += sum;
  for (const auto& [day, sum] : days) r_.byDay.insert(dayKey(day), sum);
  // Orders without a readable time go under an empty key, so that the hours and the days still add
  // up to the revenue.
  if (anyNoTime_) {
    r_.byHour.insert(QString(), noTime_);
    r_.byDay.insert(QString(), noTime_);
  }

  return std::move(r_);
}

}  // namespace report_lines
