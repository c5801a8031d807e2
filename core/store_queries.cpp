// Read-only queries of Store over table rec: order lists and counters, client
// and shift figures, and period reports. They aggregate in the database using
// the columns that every order write derives; values are always bound.

#include "core/store.h"
#include "core/util.h"

namespace {

const QString kOrdersC = QStringLiteral("orders");

// SQLite numbers its parameters from 1, and the values go in strictly by position. The list must
// therefore be in the same order as the question marks in the SQL text.
void bindAll(sql::Stmt* st, const QList<QString>& params, int first = 1) {
  int i = first;
  for (const QString& p : params) st->bind(i++, p);
}

// The SQL texts spell out three placeholders, (?,?,?), wherever this list is bound. It must
// therefore hold exactly three statuses: one more or one less would shift every value bound after
// it.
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
      // A null gives an empty key, so in report() the orders with a null actor or source gather
      // under one empty-string entry instead of being dropped.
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

QString Store::likePattern(const QString& text) {
  QString e = text;
  // The backslash has to be doubled first, or it would also double the ones added for % and _.
  // Typing 5%_a gives the pattern %5\%\_a%, which finds that exact text anywhere in the column.
  e.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  e.replace(QLatin1Char('%'), QStringLiteral("\\%"));
  e.replace(QLatin1Char('_'), QStringLiteral("\\_"));
  return QLatin1Char('%') + e + QLatin1Char('%');
}

// Builds the condition shared by orders() and ordersSummary(). Only fixed fragments enter the
// text, and each value is appended to params in the same order as its question mark. The list may
// already hold values for placeholders that stand earlier in the statement, so it is added to and
// never cleared. An unknown filter name adds no condition.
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
    // An order that is not live owes nothing, so being unpaid is not enough to be listed here.
    parts << QStringLiteral("paid=0 AND status NOT IN (?,?,?)");
    params << notLive();
  } else if (filter == QLatin1String("offline")) {
    parts << QStringLiteral("source='offline'");
  } else if (filter == QLatin1String("canceled")) {
    parts << QStringLiteral("status IN ('canceled','returned')");
  }
  // SQLite's LIKE ignores case for ASCII letters only. Matching other letters relies on hay
  // holding lowercase text, as the query does after this line.
  const QString q = query.trimmed().toLower();
  if (!q.isEmpty()) {
    parts << QStringLiteral("hay LIKE ? ESCAPE '\\'");
    params << likePattern(q);
  }
  return parts.join(QStringLiteral(" AND "));
}

std::vector<Rec> Store::orders(const std::optional<QString>& actor, const std::optional<QString>& clientId,
                               const QString& filter, const std::optional<QString>& from, int64_t limit,
                               const QString& query) {
  if (closed_) {
    refuse("closed");
    return {};
  }
  QList<QString> params;
  const QString where = orderWhere(actor, filter, from, query, clientId, params);
  auto* st = db_.cached(QStringLiteral("SELECT j FROM rec WHERE ") + where +
                        QStringLiteral(" ORDER BY created DESC LIMIT ? OFFSET ?"));
  if (st) {
    bindAll(st, params);
    // Limit and offset take the two positions after the filter values. With a start date, a client
    // and the unpaid filter, the date is 1, the client 2, the statuses 3 to 5, the limit 6 and the
    // offset 7.
    st->bind(int(params.size()) + 1, limit).bind(int(params.size()) + 2, int64_t(0));
  }
  return rows(st);
}

// The count covers every order that matches, while the sum takes only the live ones. Two live
// orders of 100 and 50 and a canceled one of 70 give 3 and 150.
std::pair<int64_t, double> Store::ordersSummary(const std::optional<QString>& actor, const QString& filter,
                                                const std::optional<QString>& from, const QString& query) {
  if (closed_) {
    refuse("closed");
    return {0, 0.0};
  }
  // The statuses go in first because their placeholders stand in the SELECT list, ahead of the
  // WHERE clause. With the unpaid filter the same three are appended again for the condition
  // itself.
  QList<QString> params = notLive();
  const QString where = orderWhere(actor, filter, from, query, std::nullopt, params);
  auto* st = db_.cached(
      QStringLiteral("SELECT COUNT(*) n, COALESCE(SUM(CASE WHEN status NOT IN (?,?,?) THEN total ELSE 0 END),0) s "
                     "FROM rec WHERE ") +
      where);
  if (!st) {
    failDb();
    return {0, 0.0};
  }
  bindAll(st, params);
  std::pair<int64_t, double> out{0, 0.0};
  if (st->step()) out = {st->i64(0), util::round2(st->real(1))};
  if (st->failed()) failDb();
  // The single row was read without stepping on to the end, so the cached statement is still open.
  // The reset ends its read and leaves it ready for the next caller.
  st->reset();
  return out;
}

// Deleted orders are counted too, since there is no condition on deleted: a number that was once
// used still raises the maximum. Codes at or above kCodeCeiling are left out.
int64_t Store::maxOrderCode(const std::optional<QString>& fromUtc) {
  if (closed_) {
    refuse("closed");
    return 0;
  }
  QString text = QStringLiteral("SELECT MAX(code) m FROM rec WHERE c='orders' AND code < ?");
  if (fromUtc) text += QStringLiteral(" AND created >= ?");
  auto* st = db_.cached(text);
  if (!st) {
    failDb();
    return 0;
  }
  st->bind(1, kCodeCeiling);
  if (fromUtc) st->bind(2, *fromUtc);
  int64_t m = 0;
  // MAX over no rows still returns one row, holding null. That case keeps the 0, the same answer
  // as for a closed store or a database failure.
  if (st->step() && !st->isNull(0)) m = st->i64(0);
  if (st->failed()) failDb();
  st->reset();
  return m;
}

// The latest by creation time, not by code, and canceled orders qualify as well. The result is
// null when there is no order.
Rec Store::lastOrder() {
  if (closed_) {
    refuse("closed");
    return nullptr;
  }
  auto got = rows(db_.cached(
      QStringLiteral("SELECT j FROM rec WHERE c='orders' AND deleted=0 ORDER BY created DESC LIMIT 1")));
  return got.empty() ? nullptr : got.front();
}

std::vector<Rec> Store::notesFor(const QString& orderId) {
  if (closed_) {
    refuse("closed");
    return {};
  }
  auto* st = db_.cached(QStringLiteral("SELECT j FROM rec WHERE c='orderNotes' AND ref=? AND deleted=0 ORDER BY created"));
  if (st) st->bind(1, orderId);
  return rows(st);
}

// Finds records created or paid within the period, both ends included. Deleted ones are returned
// too, so the caller must check for them if they matter. A record that matches on both dates comes
// back once, and a null paid_at simply does not match.
std::vector<Rec> Store::touchedBetween(const QString& collection, const QString& from,
                                       const std::optional<QString>& to) {
  int ci = 0;
  if (!usable(collection, &ci)) return {};
  // The dates compare as text, so an open end needs a string that sorts after any real date:
  // "2031-05-01" is less than "9999".
  const QString upTo = to.value_or(QStringLiteral("9999"));
  auto* st = db_.cached(QStringLiteral(
      "SELECT j FROM rec WHERE c=? AND ((created >= ? AND created <= ?) OR (paid_at >= ? AND paid_at <= ?))"));
  if (st) bindAll(st, {collection, from, upTo, from, upTo});
  return rows(st);
}

ClientStats Store::clientStats(const QString& clientId) {
  ClientStats out;
  if (closed_) {
    refuse("closed");
    return out;
  }
  // Debt is cut off at zero for each order before summing, so an overpaid order cannot hide what
  // another one owes. Unpaid orders of 100 with 120 prepaid and of 50 with nothing prepaid give a
  // debt of 50, not 30. COALESCE turns the null sum of a client without orders into 0.
  auto* st = db_.cached(QStringLiteral(
      "SELECT COUNT(*) n, COALESCE(SUM(total),0) s, COALESCE(SUM(CASE WHEN paid=0 THEN MAX(total-prepaid,0) ELSE 0 "
      "END),0) d FROM rec WHERE c='orders' AND client=? AND deleted=0 AND status NOT IN (?,?,?)"));
  if (!st) {
    failDb();
    return out;
  }
  bindAll(st, QList<QString>{clientId} + notLive());
  if (st->step()) {
    out.count = st->i64(0);
    out.spent = util::round2(st->real(1));
    out.debt = util::round2(st->real(2));
  }
  if (st->failed()) failDb();
  st->reset();
  return out;
}

// The same figures as clientStats(), for all clients in one pass; the two conditions must stay
// alike or the numbers will disagree. A client without live orders has no entry, so callers must
// read a missing key as zeros.
QHash<QString, ClientStats> Store::allClientStats() {
  QHash<QString, ClientStats> out;
  if (closed_) {
    refuse("closed");
    return out;
  }
  auto* st = db_.cached(QStringLiteral(
      "SELECT client, COUNT(*) n, COALESCE(SUM(total),0) s, COALESCE(SUM(CASE WHEN paid=0 THEN MAX(total-prepaid,0) "
      "ELSE 0 END),0) d FROM rec WHERE c='orders' AND client IS NOT NULL AND deleted=0 AND status NOT IN (?,?,?) "
      "GROUP BY client"));
  if (!st) {
    failDb();
    return out;
  }
  bindAll(st, notLive());
  while (st->step()) {
    ClientStats cs;
    cs.count = util::toI(st->text(1));
    cs.spent = util::round2(st->real(2));
    cs.debt = util::round2(st->real(3));
    out.insert(keyText(st, 0), cs);
  }
  if (st->failed()) failDb();
  st->reset();
  return out;
}

// The period includes from and excludes to, so adjoining periods never count an order twice. A
// failed query is reported through failDb() but does not stop the method, so the report may come
// back partly filled. Its sums are not passed through round2.
StoreReport Store::report(const std::optional<QString>& actor, const QString& from, int offsetMinutes,
                          const QString& to) {
  StoreReport r;
  if (closed_) {
    refuse("closed");
    return r;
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
    if (!st) {
      failDb();
      return;
    }
    bindAll(st, params);
    while (st->step()) row(st);
    if (st->failed()) failDb();
    st->reset();
  };

  // Every order figure comes from one pass over the period's rows, grouped
  // finely enough to add up each figure here: reading an order row means
  // reading its whole record, so each extra pass costs as much as the first.
  // Group 0 holds live orders, 1 canceled and returned ones, 2 the rest.
  const QString figures = QStringLiteral(
      "SELECT CASE WHEN status IN (?,?,?) THEN (CASE WHEN status IN ('canceled','returned') THEN 1 ELSE 2 END) "
      "ELSE 0 END g, CASE WHEN method IN ('cash','card','online') THEN method ELSE 'cash' END m, source s, "
      "CAST(strftime('%H', created, ?) AS INTEGER) h, strftime('%Y-%m-%d', created, ?) d, actor a, COUNT(*) n, "
      "SUM(total) t, SUM(discount) disc, SUM(CASE WHEN paid=0 THEN total-prepaid ELSE 0 END) u FROM rec WHERE ") +
      base + QStringLiteral(" GROUP BY g, m, s, h, d, a");
  // The values follow the placeholders from left to right: three statuses, the modifier for the
  // hour, the modifier for the day, then the period and the optional actor.
  query(figures, notLive() + QList<QString>{modifier, modifier} + baseParams, [&](sql::Stmt* st) {
    const int64_t group = st->i64(0);
    const int64_t n = st->i64(6);
    if (group == 1) r.canceled += n;
    if (group != 0) return;
    const double total = st->real(7);
    r.count += n;
    r.revenue += total;
    r.discount += st->real(8);
    r.unpaid += st->real(9);
    r.byMethod[keyText(st, 1)] += total;
    r.bySource[keyText(st, 2)] += total;
    // Rows are split by day as well, so the same hour comes up once for each day and is added up
    // here. The hour was cast to an integer, which makes the key for nine o'clock "9" and not
    // "09".
    r.byHour[keyText(st, 3)] += total;
    r.byDay[keyText(st, 4)] += total;
    StaffTotals& staff = r.byStaff[keyText(st, 5)];
    staff.count += n;
    staff.sum += total;
  });

  // Lines are read only when they are objects of an "items" list (json_each
  // gives list elements integer keys), and their numbers as the till reads
  // numbers everywhere ("1,5" is one and a half): a damaged line must not
  // take the whole report down. Each field is read once per line.
  const QString items = QStringLiteral(
      "SELECT pid, vid, MAX(name), MAX(label), SUM(q), SUM(q * p), SUM(CASE WHEN c > 0 THEN c * q ELSE 0 END), "
      "SUM(CASE WHEN c > 0 THEN p * q ELSE 0 END), SUM(CASE WHEN c > 0 THEN 0 ELSE 1 END) FROM ("
      "SELECT json_extract(i.value,'$.productId') pid, json_extract(i.value,'$.variationId') vid, "
      "json_extract(i.value,'$.name') name, json_extract(i.value,'$.label') label, "
      "loose_num(json_extract(i.value,'$.qty')) q, loose_num(json_extract(i.value,'$.price')) p, "
      "loose_num(json_extract(i.value,'$.cost')) c FROM rec, json_each(rec.j, '$.items') i WHERE ") +
      base + QStringLiteral(" AND status NOT IN (?,?,?) AND typeof(i.key) = 'integer' AND i.type = 'object'"
                            ") GROUP BY pid, vid");
  // Here the status placeholders come after the period, so the order of the lists is the reverse
  // of the first query.
  query(items, baseParams + notLive(), [&](sql::Stmt* st) {
    ReportItem it;
    it.pid = keyText(st, 0);
    if (!st->isNull(1)) it.vid = keyText(st, 1);
    it.name = keyText(st, 2);
    if (!st->isNull(3)) it.label = keyText(st, 3);
    it.qty = st->real(4);
    it.sum = st->real(5);
    it.cost = st->real(6);
    it.withCost = st->real(7);
    it.missing = st->i64(8);
    r.items.push_back(std::move(it));
  });
  return r;
}
