// Read-only queries of Store over table rec: order lists and counters, client
// and shift figures, and period reports. They aggregate in the database using
// the columns that every order write derives; values are always bound.

#include "core/store/store.h"
#include "core/base/util.h"

#include <algorithm>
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

QString Store::likePattern(const QString& text) {
  QString e = text;
  e.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  e.replace(QLatin1Char('%'), QStringLiteral("\\%"));
  e.replace(QLatin1Char('_'), QStringLiteral("\\_"));
  return QLatin1Char('%') + e + QLatin1Char('%');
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
    parts << QStringLiteral("hay LIKE ? ESCAPE '\\'");
    params << likePattern(q);
  }
  return parts.join(QStringLiteral(" AND "));
}

std::optional<std::vector<Rec>> Store::orders(const std::optional<QString>& actor,
                                               const std::optional<QString>& clientId, const QString& filter,
                                               const std::optional<QString>& from, int64_t limit,
                                               const QString& query) {
  if (closed_) {
    refuse("closed");
    return std::nullopt;
  }
  QList<QString> params;
  const QString where = orderWhere(actor, filter, from, query, clientId, params);
  auto* st = db_.cached(QStringLiteral("SELECT j FROM rec WHERE ") + where +
                        QStringLiteral(" ORDER BY created DESC LIMIT ? OFFSET ?"));
  if (st) {
    bindAll(st, params);
    st->bind(int(params.size()) + 1, limit).bind(int(params.size()) + 2, int64_t(0));
  }
  return rows(st);
}

std::optional<std::pair<int64_t, double>> Store::ordersSummary(const std::optional<QString>& actor,
                                                               const QString& filter,
                                                               const std::optional<QString>& from,
                                                               const QString& query) {
  if (closed_) {
    refuse("closed");
    return std::nullopt;
  }
  QList<QString> params = notLive();
  const QString where = orderWhere(actor, filter, from, query, std::nullopt, params);
  auto* st = db_.cached(
      QStringLiteral("SELECT COUNT(*) n, COALESCE(SUM(CASE WHEN status NOT IN (?,?,?) THEN total ELSE 0 END),0) s "
                     "FROM rec WHERE ") +
      where);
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
  // The shift goes in as a bound modifier text such as "+300 minutes".
  const QString modifier = (offsetMinutes >= 0 ? QStringLiteral("+") : QString()) + QString::number(offsetMinutes) +
                           QStringLiteral(" minutes");

  auto query = [&](const QString& text, const QList<QString>& params, const std::function<void(sql::Stmt*)>& row) {
    auto* st = db_.cached(text);
    if (!st) return failDb();
    bindAll(st, params);
    while (st->step()) row(st);
    return finish(st, true).has_value();
  };

  // Two passes over the period's rows, summed up here rather than grouped by
  // the database: reading an order row means reading its whole record, so
  // every extra pass costs as much as the first, and sorting the rows for a
  // GROUP BY costs more than adding them up in a hash.
  // Group 0 holds live orders, 1 canceled and returned ones, 2 the rest.
  const QString figures = QStringLiteral(
      "SELECT CASE WHEN status IN (?,?,?) THEN (CASE WHEN status IN ('canceled','returned') THEN 1 ELSE 2 END) "
      "ELSE 0 END, CASE WHEN method IN ('cash','card','online') THEN method ELSE 'cash' END, source, "
      "CAST(strftime('%H', created, ?) AS INTEGER), strftime('%Y-%m-%d', created, ?), actor, total, discount, "
      "CASE WHEN paid=0 THEN total-prepaid ELSE 0 END FROM rec WHERE ") +
      base;
  QHash<QByteArray, double> byMethod, bySource, byHour, byDay;
  QHash<QByteArray, StaffTotals> byStaff;
  const QList<QString> figureParams = notLive() + QList<QString>{modifier, modifier} + baseParams;
  const bool figuresRead = query(figures, figureParams, [&](sql::Stmt* st) {
    const int64_t group = st->i64(0);
    if (group == 1) ++r.canceled;
    if (group != 0) return;
    const double total = st->real(6);
    ++r.count;
    r.revenue += total;
    r.discount += st->real(7);
    r.unpaid += st->real(8);
    byMethod[st->bytes(1)] += total;
    bySource[st->bytes(2)] += total;
    byHour[st->bytes(3)] += total;
    byDay[st->bytes(4)] += total;
    StaffTotals& staff = byStaff[st->bytes(5)];
    ++staff.count;
    staff.sum += total;
  });
  if (!figuresRead) return std::nullopt;
  auto into = [](const QHash<QByteArray, double>& from, QMap<QString, double>& to) {
    for (auto it = from.begin(); it != from.end(); ++it) to.insert(QString::fromUtf8(it.key()), it.value());
  };
  into(byMethod, r.byMethod);
  into(bySource, r.bySource);
  into(byHour, r.byHour);
  into(byDay, r.byDay);
  for (auto it = byStaff.begin(); it != byStaff.end(); ++it) r.byStaff.insert(QString::fromUtf8(it.key()), it.value());

  // Lines are read only when they are objects of an "items" list (json_each
  // gives list elements integer keys), and their numbers as the till reads
  // numbers everywhere ("1,5" is one and a half): a damaged line must not
  // take the whole report down. One extraction per line hands over all
  // seven fields as a small JSON list.
  const QString lines = QStringLiteral(
      "SELECT json_extract(i.value,'$.productId','$.variationId','$.name','$.label','$.qty','$.price','$.cost') "
      "FROM rec, json_each(rec.j, '$.items') i WHERE ") +
      base + QStringLiteral(" AND status NOT IN (?,?,?) AND typeof(i.key) = 'integer' AND i.type = 'object'");

  // The greatest name and label as the database orders values: numbers
  // before texts, texts by their bytes.
  struct Greatest {
    bool set = false;
    bool isText = false;
    double number = 0;
    std::string text;
    void take(const Json& v) {
      if (v.is_null()) return;
      if (v.is_number()) {
        const double d = v.get<double>();
        if (!set || (!isText && d > number)) {
          set = true;
          number = d;
        }
        return;
      }
      std::string t = textOfStd(v);
      if (!set || !isText || t > text) {
        set = true;
        isText = true;
        text = std::move(t);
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
  const bool linesRead = query(lines, baseParams + notLive(), [&](sql::Stmt* st) {
    const QByteArray text = st->bytes(0);
    const auto parsed = parseJson(std::string_view(text.constData(), size_t(text.size())));
    if (!parsed || !parsed->is_array() || parsed->size() != 7) return;
    const Json& f = *parsed;
    const bool vidNull = f[1].is_null();
    std::string pid = textOfStd(f[0]);
    std::string vid = textOfStd(f[1]);
    std::string key = pid;
    key += '\0';
    key += vidNull ? std::string("n") : "v" + vid;
    auto slot = at.find(key);
    if (slot == at.end()) {
      slot = at.emplace(std::move(key), found.size()).first;
      Line l;
      l.item.pid = qs(pid);
      if (!vidNull) l.item.vid = qs(vid);
      l.pidKey = std::move(pid);
      l.vidKey = std::move(vid);
      l.vidNull = vidNull;
      found.push_back(std::move(l));
    }
    Line& l = found[slot->second];
    l.name.take(f[2]);
    l.label.take(f[3]);
    const double q = util::toD(f[4]), p = util::toD(f[5]), c = util::toD(f[6]);
    l.item.qty += q;
    l.item.sum += q * p;
    if (c > 0) {
      l.item.cost += c * q;
      l.item.withCost += p * q;
    } else {
      ++l.item.missing;
    }
  });
  if (!linesRead) return std::nullopt;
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
