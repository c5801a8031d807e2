// Read-only queries of Store over table rec: order lists and counters, client
// and shift figures, and period reports. They aggregate in the database using
// the columns that every order write derives; values are always bound.

#include "core/store/store.h"
#include "core/base/util.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <string>
#include <unordered_map>

namespace {

const QString kOrdersC = QStringLiteral("orders");

void bindAll(sql::Stmt* st, const QList<QString>& params, int first = 1) {
  int i = first;
  for (const QString& p : params) st->bind(i++, p);
}

QList<QString> notLive() {
  QList<QString> out;
  for (const char* s : records::kNotLive) out << QString::fromLatin1(s);
  return out;
}

// The column's value as the text form of a JSON value: whole reals print
// without a point, as textOf would print them.
QString keyText(const sql::Stmt* st, int col) {
  switch (st->type(col)) {
    case sql::Type::Null:
      return {};
    case sql::Type::Integer:
      return QString::number(st->i64(col));
    case sql::Type::Real:
      return textOf(Json(st->real(col)));
    default:
      return st->text(col);
  }
}

// Sums under a handful of keys (payment methods, sources, staff), found by
// a look along the list: cheaper than hashing on every row.
template <typename T>
struct Few {
  std::vector<std::pair<std::string, T>> entries;
  T& at(std::string_view key) {
    for (auto& s : entries)
      if (s.first == key) return s.second;
    entries.emplace_back(std::string(key), T{});
    return entries.back().second;
  }
  void into(QMap<QString, T>& to) const {
    for (const auto& s : entries) to.insert(qs(s.first), s.second);
  }
};

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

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
  return QStringLiteral("%1-%2-%3").arg(y, 4, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0')).arg(d, 2, 10, QLatin1Char('0'));
}

// Minutes since 1970-01-01T00:00 of a stored time ("2025-03-08T20:30:00.000Z",
// the one form the store writes), shifted by the shop's offset. Seconds do
// not move an hour or a day, so they are not read.
std::optional<int64_t> shiftedMinutes(std::string_view t, int offsetMinutes) {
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
  return daysFromCivil(y, mo, d) * 24 * 60 + h * 60 + mi + offsetMinutes;
}

}  // namespace

template <typename T>
std::optional<T> Store::finish(sql::Stmt* st, T value) {
  const bool failed = st->failed();
  st->reset();
  if (failed) {
    failDb();
    return std::nullopt;
  }
  return value;
}

QString Store::orderWhere(const std::optional<QString>& actor, const QString& filter,
                          const std::optional<QString>& from, const QString& query,
                          const std::optional<QString>& client, QList<QString>& params) const {
  QStringList parts{QStringLiteral("c='orders'"), QStringLiteral("deleted=0")};
  if (from) {
    parts << QStringLiteral("created >= ?");
    params << *from;
  }
  if (actor) {
    parts << QStringLiteral("actor = ?");
    params << *actor;
  }
  if (client) {
    parts << QStringLiteral("client = ?");
    params << *client;
  }
  if (filter == QLatin1String("unpaid")) {
    parts << QStringLiteral("paid=0 AND status NOT IN (?,?,?)");
    params << notLive();
  } else if (filter == QLatin1String("offline")) {
    parts << QStringLiteral("source='offline'");
  } else if (filter == QLatin1String("canceled")) {
    parts << QStringLiteral("status IN ('canceled','returned')");
  }
  const QString q = query.trimmed().toLower();
  if (!q.isEmpty()) {
    // A literal match: "%", "_" and "\\" stand for themselves, and case
    // does not count since the search text and the query are lower-cased.
    // instr compares bytes where LIKE would decode text that is not ASCII
    // a character at a time.
    parts << QStringLiteral("instr(hay, ?) > 0");
    params << q;
  }
  return parts.join(QStringLiteral(" AND "));
}

QString Store::ordersFrom(const std::optional<QString>& clientId, const QString& query) {
  // A search reads the search index alone; the planner, which cannot tell
  // how rare a text is, would walk the records by date instead. A client's
  // orders have an index of their own.
  if (!clientId && !query.trimmed().isEmpty()) return QStringLiteral(" FROM rec INDEXED BY rec_find WHERE ");
  return QStringLiteral(" FROM rec WHERE ");
}

std::optional<std::vector<Rec>> Store::orders(const std::optional<QString>& actor,
                                               const std::optional<QString>& clientId, const QString& filter,
                                               const std::optional<QString>& from, int64_t limit,
                                               const QString& query) {
  if (closed_) {
    refuse("closed");
    return std::nullopt;
  }
  QList<QString> params = notLive();
  const QString where = orderWhere(actor, filter, from, query, clientId, params);
  // The page also reads what the summary adds up: a page shorter than its
  // limit holds every match, and the summary asked for next is then known
  // without a second walk.
  auto* st = db_.cached(QStringLiteral("SELECT j, CASE WHEN status NOT IN (?,?,?) THEN total ELSE 0 END") +
                        ordersFrom(clientId, query) + where +
                        QStringLiteral(" ORDER BY created DESC LIMIT ? OFFSET ?"));
  if (st) {
    bindAll(st, params);
    st->bind(int(params.size()) + 1, limit).bind(int(params.size()) + 2, int64_t(0));
  }
  int64_t matched = 0;
  double sum = 0;
  auto out = rows(st, [&](const sql::Stmt* row) {
    ++matched;
    sum += row->real(1);
  });
  tally_.reset();
  // Inside a batch the rows may still be rolled back under the same count
  // of writes.
  const bool whole = limit < 0 || matched < limit;
  if (out && whole && !clientId && !undo_)
    tally_ = Tally{actor, filter, from, query, writes_, {matched, util::round2(sum)}};
  return out;
}

std::optional<std::pair<int64_t, double>> Store::ordersSummary(const std::optional<QString>& actor,
                                                               const QString& filter,
                                                               const std::optional<QString>& from,
                                                               const QString& query) {
  if (closed_) {
    refuse("closed");
    return std::nullopt;
  }
  if (tally_ && tally_->writes == writes_ && tally_->actor == actor && tally_->filter == filter &&
      tally_->from == from && tally_->query == query)
    return tally_->summary;
  QList<QString> params = notLive();
  const QString where = orderWhere(actor, filter, from, query, std::nullopt, params);
  auto* st = db_.cached(
      QStringLiteral("SELECT COUNT(*) n, COALESCE(SUM(CASE WHEN status NOT IN (?,?,?) THEN total ELSE 0 END),0) s") +
      ordersFrom(std::nullopt, query) + where);
  if (!st) {
    failDb();
    return std::nullopt;
  }
  bindAll(st, params);
  std::pair<int64_t, double> out{0, 0.0};
  if (st->step()) out = {st->i64(0), util::round2(st->real(1))};
  return finish(st, out);
}

std::optional<int64_t> Store::maxOrderCode(const std::optional<QString>& fromUtc) {
  if (closed_) {
    refuse("closed");
    return std::nullopt;
  }
  QString text = QStringLiteral("SELECT MAX(code) m FROM rec WHERE c='orders' AND code < ?");
  if (fromUtc) text += QStringLiteral(" AND created >= ?");
  auto* st = db_.cached(text);
  if (!st) {
    failDb();
    return std::nullopt;
  }
  st->bind(1, kCodeCeiling);
  if (fromUtc) st->bind(2, *fromUtc);
  int64_t m = 0;
  if (st->step() && !st->isNull(0)) m = st->i64(0);
  return finish(st, m);
}

std::optional<Rec> Store::lastOrder() {
  if (closed_) {
    refuse("closed");
    return std::nullopt;
  }
  auto got = rows(db_.cached(
      QStringLiteral("SELECT j FROM rec WHERE c='orders' AND deleted=0 ORDER BY created DESC LIMIT 1")));
  if (!got) return std::nullopt;
  return got->empty() ? Rec() : got->front();
}

std::optional<std::vector<Rec>> Store::notesFor(const QString& orderId) {
  if (closed_) {
    refuse("closed");
    return std::nullopt;
  }
  auto* st = db_.cached(QStringLiteral("SELECT j FROM rec WHERE c='orderNotes' AND ref=? AND deleted=0 ORDER BY created"));
  if (st) st->bind(1, orderId);
  return rows(st);
}

std::optional<std::vector<Rec>> Store::touchedBetween(const QString& collection, const QString& from,
                                                      const std::optional<QString>& to) {
  int ci = 0;
  if (!usable(collection, &ci)) return std::nullopt;
  const QString upTo = to.value_or(QStringLiteral("9999"));
  auto* st = db_.cached(QStringLiteral(
      "SELECT j FROM rec WHERE c=? AND ((created >= ? AND created <= ?) OR (paid_at >= ? AND paid_at <= ?))"));
  if (st) bindAll(st, {collection, from, upTo, from, upTo});
  return rows(st);
}

std::optional<ClientStats> Store::clientStats(const QString& clientId) {
  ClientStats out;
  if (closed_) {
    refuse("closed");
    return std::nullopt;
  }
  auto* st = db_.cached(QStringLiteral(
      "SELECT COUNT(*) n, COALESCE(SUM(total),0) s, COALESCE(SUM(CASE WHEN paid=0 THEN MAX(total-prepaid,0) ELSE 0 "
      "END),0) d FROM rec WHERE c='orders' AND client=? AND deleted=0 AND status NOT IN (?,?,?)"));
  if (!st) {
    failDb();
    return std::nullopt;
  }
  bindAll(st, QList<QString>{clientId} + notLive());
  if (st->step()) {
    out.count = st->i64(0);
    out.spent = util::round2(st->real(1));
    out.debt = util::round2(st->real(2));
  }
  return finish(st, out);
}

std::optional<QHash<QString, ClientStats>> Store::allClientStats() {
  QHash<QString, ClientStats> out;
  if (closed_) {
    refuse("closed");
    return std::nullopt;
  }
  auto* st = db_.cached(QStringLiteral(
      "SELECT client, COUNT(*) n, COALESCE(SUM(total),0) s, COALESCE(SUM(CASE WHEN paid=0 THEN MAX(total-prepaid,0) "
      "ELSE 0 END),0) d FROM rec WHERE c='orders' AND client IS NOT NULL AND deleted=0 AND status NOT IN (?,?,?) "
      "GROUP BY client"));
  if (!st) {
    failDb();
    return std::nullopt;
  }
  bindAll(st, notLive());
  while (st->step()) {
    ClientStats cs;
    cs.count = util::toI(st->text(1));
    cs.spent = util::round2(st->real(2));
    cs.debt = util::round2(st->real(3));
    out.insert(keyText(st, 0), cs);
  }
  return finish(st, std::move(out));
}

std::optional<StoreReport> Store::report(const std::optional<QString>& actor, const QString& from,
                                         int offsetMinutes, const QString& to) {
  StoreReport r;
  if (closed_) {
    refuse("closed");
    return std::nullopt;
  }
  QString base = QStringLiteral("c='orders' AND deleted=0 AND created >= ? AND created < ?");
  QList<QString> baseParams{from, to};
  if (actor) {
    base += QStringLiteral(" AND actor = ?");
    baseParams << *actor;
  }

  auto query = [&](const QString& text, const QList<QString>& params, const std::function<void(sql::Stmt*)>& row) {
    auto* st = db_.cached(text);
    if (!st) return failDb();
    bindAll(st, params);
    while (st->step()) row(st);
    return finish(st, true).has_value();
  };

  // Two passes, summed up here rather than grouped by the database: the
  // figures from the created index alone (it holds every column they read),
  // the lines from table lines; sorting the rows for a GROUP BY costs more
  // than adding them up.
  // Group 0 holds live orders, 1 canceled and returned ones, 2 the rest.
  const QString figures = QStringLiteral(
      "SELECT CASE WHEN status IN (?,?,?) THEN (CASE WHEN status IN ('canceled','returned') THEN 1 ELSE 2 END) "
      "ELSE 0 END, CASE WHEN method IN ('cash','card','online') THEN method ELSE 'cash' END, source, created, "
      "actor, total, discount, CASE WHEN paid=0 THEN total-prepaid ELSE 0 END FROM rec WHERE ") +
      base;
  Few<double> byMethod, bySource;
  Few<StaffTotals> byStaff;
  std::array<double, 24> byHour{};
  std::array<bool, 24> hourSeen{};
  std::map<int64_t, double> byDay;  // days since 1970-01-01 in the shop's offset
  double noTime = 0;
  bool anyNoTime = false;
  const bool figuresRead = query(figures, notLive() + baseParams, [&](sql::Stmt* st) {
    const int64_t group = st->i64(0);
    if (group == 1) ++r.canceled;
    if (group != 0) return;
    const double total = st->real(5);
    ++r.count;
    r.revenue += total;
    r.discount += st->real(6);
    r.unpaid += st->real(7);
    byMethod.at(st->view(1)) += total;
    bySource.at(st->view(2)) += total;
    StaffTotals& staff = byStaff.at(st->view(4));
    ++staff.count;
    staff.sum += total;
    if (const auto m = shiftedMinutes(st->view(3), offsetMinutes)) {
      const int64_t day = floorDiv(*m, 24 * 60);
      const int hour = int((*m - day * 24 * 60) / 60);
      byHour[size_t(hour)] += total;
      hourSeen[size_t(hour)] = true;
      byDay[day] += total;
    } else {
      // Not a time the database reads: it groups such orders under no hour
      // and no day.
      noTime += total;
      anyNoTime = true;
    }
  });
  if (!figuresRead) return std::nullopt;
  byMethod.into(r.byMethod);
  bySource.into(r.bySource);
  byStaff.into(r.byStaff);
  for (int h = 0; h < 24; ++h)
    if (hourSeen[size_t(h)]) r.byHour.insert(QString::number(h), byHour[size_t(h)]);
  for (const auto& [day, sum] : byDay) r.byDay.insert(dayKey(day), sum);
  if (anyNoTime) {
    r.byHour.insert(QString(), noTime);
    r.byDay.insert(QString(), noTime);
  }

  // Order lines come from table lines, which every order write keeps: only
  // live orders' object lines of an "items" list, their numbers already read
  // as the till reads numbers everywhere ("1,5" is one and a half), so that a
  // damaged line cannot take the whole report down. They are added up by
  // their key number; the keys are read once at the end.
  QString lines =
      QStringLiteral("SELECT k, qty, price, cost FROM lines WHERE created >= ? AND created < ?");
  QList<QString> lineParams{from, to};
  if (actor) {
    lines += QStringLiteral(" AND actor = ?");
    lineParams << *actor;
  }
  struct Sums {
    bool seen = false;
    double qty = 0, sum = 0, cost = 0, withCost = 0;
    int64_t missing = 0;
  };
  std::vector<Sums> byKey;
  const bool linesRead = query(lines, lineParams, [&](sql::Stmt* st) {
    const int64_t k = st->i64(0);
    if (k < 0) return;
    if (size_t(k) >= byKey.size()) byKey.resize(std::max(size_t(k) + 1, byKey.size() * 2));
    Sums& a = byKey[size_t(k)];
    a.seen = true;
    const double q = st->real(1), p = st->real(2), c = st->real(3);
    a.qty += q;
    a.sum += q * p;
    if (c > 0) {
      a.cost += c * q;
      a.withCost += p * q;
    } else {
      ++a.missing;
    }
  });
  if (!linesRead) return std::nullopt;

  // The greatest name and label as the database orders values: numbers
  // before texts, texts by their bytes.
  struct Greatest {
    bool set = false;
    bool isText = false;
    double number = 0;
    std::string text;
    void take(const sql::Stmt* st, int col) {
      switch (st->type(col)) {
        case sql::Type::Null:
          return;
        case sql::Type::Integer:
        case sql::Type::Real: {
          const double d = st->real(col);
          if (!set || (!isText && d > number)) {
            set = true;
            number = d;
          }
          return;
        }
        default: {
          const std::string_view t = st->view(col);
          if (!set || !isText || t > std::string_view(text)) {
            set = true;
            isText = true;
            text.assign(t);
          }
        }
      }
    }
    std::optional<QString> value() const {
      if (!set) return std::nullopt;
      return isText ? qs(text) : textOf(Json(number));
    }
  };
  struct Line {
    ReportItem item;
    Greatest name, label;
    std::string pidKey, vidKey;
    bool vidNull = true;
  };
  std::vector<Line> found;
  std::unordered_map<std::string, size_t> at;
  std::string key;
  const bool keysRead = byKey.empty() || query(QStringLiteral("SELECT k, pid, vid, name, label FROM lineKeys"), {},
                                               [&](sql::Stmt* st) {
    const int64_t k = st->i64(0);
    if (k < 0 || size_t(k) >= byKey.size() || !byKey[size_t(k)].seen) return;
    const Sums& a = byKey[size_t(k)];
    const bool vidNull = st->isNull(2);
    const std::string_view pid = st->view(1);
    const std::string_view vid = vidNull ? std::string_view() : st->view(2);
    key.assign(pid);
    key += '\0';
    key += vidNull ? 'n' : 'v';
    key.append(vid);
    auto slot = at.find(key);
    if (slot == at.end()) {
      slot = at.emplace(key, found.size()).first;
      Line l;
      l.pidKey.assign(pid);
      l.vidKey.assign(vid);
      l.item.pid = qs(l.pidKey);
      if (!vidNull) l.item.vid = qs(l.vidKey);
      l.vidNull = vidNull;
      found.push_back(std::move(l));
    }
    Line& l = found[slot->second];
    l.name.take(st, 3);
    l.label.take(st, 4);
    l.item.qty += a.qty;
    l.item.sum += a.sum;
    l.item.cost += a.cost;
    l.item.withCost += a.withCost;
    l.item.missing += a.missing;
  });
  if (!keysRead) return std::nullopt;
  std::sort(found.begin(), found.end(), [](const Line& a, const Line& b) {
    if (a.pidKey != b.pidKey) return a.pidKey < b.pidKey;
    if (a.vidNull != b.vidNull) return a.vidNull;
    return a.vidKey < b.vidKey;
  });
  r.items.reserve(found.size());
  for (Line& l : found) {
    l.item.name = l.name.value().value_or(QString());
    l.item.label = l.label.value();
    r.items.push_back(std::move(l.item));
  }
  return r;
}
