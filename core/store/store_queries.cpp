// Read-only queries of Store over table rec: order lists and counters, client
// and shift figures, and period reports. They aggregate in the database using
// the columns that every order write derives (period reports read table
// sales, see report_lines.h); values are always bound.

#include "core/store/store.h"
#include "core/base/util.h"
#include "core/store/report_lines.h"

#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <climits>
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
  // A search reads the created index alone, which holds the search text; the
  // planner, which cannot tell how rare a text is, would walk the records by
  // date instead. A client's orders have an index of their own.
  if (!clientId && !query.trimmed().isEmpty()) return QStringLiteral(" FROM rec INDEXED BY rec_created WHERE ");
  return QStringLiteral(" FROM rec WHERE ");
}

std::optional<int64_t> Store::lastRow() {
  auto* st = db_.cached(QStringLiteral("SELECT MAX(rowid) FROM rec"));
  if (!st) {
    failDb();
    return std::nullopt;
  }
  const int64_t max = st->step() && !st->isNull(0) ? st->i64(0) : 0;
  return finish(st, max);
}

void Store::fillOrders() {
  ordersFillTimer_.start(kFillPause, [this] {
    if (closed_ || !ordersFillTop_) return;
    if (fillOrdersSlice()) {
      if (ordersFillTop_) {
        fillOrders();
      } else {
        // Writes during the read that upset the order start another;
        // else the till's own orders written meanwhile are sorted in, in a
        // turn of their own, before a list asks.
        ordersFillTimer_.start(kFillPause, [this] {
          if (closed_) return;
          if (orderIndex_.needsLayout()) {
            layOutOrders();
          } else {
            orderIndex_.tidy();
          }
        });
      }
      return;
    }
    // A busy file tries again later; a damaged one keeps the lists on the
    // rows, which say what they cannot read.
    if (!damaged()) ordersFillTimer_.start(async::ms(1000), [this] { fillOrders(); });
  });
}

bool Store::fillOrdersSlice(int64_t floor) {
  // Rows written after the start are in already: every order write puts its
  // order, and a write makes a row of a higher number than any before it,
  // so the rows up to the top are the rest. They are read in time order
  // (orders without a time first), so that the index needs no layout once
  // they are in.
  if (*ordersFillTop_ < 0) {
    const std::optional<int64_t> top = lastRow();
    if (!top) return false;
    ordersFillTop_ = *top;
  }
  QElapsedTimer spent;
  spent.start();
  // The uuids come first, by row number: the index by time does not hold
  // them, and a look-up in the table for each order would cost more than
  // the rest of the read together.
  if (!fillIds_.done) {
    auto* st = fillIds_.after ? db_.cached(QStringLiteral("SELECT rowid, uuid FROM rec WHERE c='orders' AND "
                                                          "uuid > ?1 AND rowid <= ?2 ORDER BY uuid LIMIT ?3"))
                              : db_.cached(QStringLiteral("SELECT rowid, uuid FROM rec WHERE c='orders' AND "
                                                          "rowid <= ?2 ORDER BY uuid LIMIT ?3"));
    if (!st) return false;
    if (fillIds_.after) st->bind(1, *fillIds_.after);
    st->bind(2, *ordersFillTop_).bind(3, kIndexRows);
    int64_t ids = 0;
    bool more = false;
    size_t lastAt = 0;
    while (st->step()) {
      const std::string_view id = st->view(1);
      lastAt = fillIds_.text.size();
      fillIds_.at.insert(st->i64(0), {uint32_t(lastAt), uint32_t(id.size())});
      fillIds_.text.append(id);
      if (++ids == kIndexRows || (ids >= floor && spent.elapsed() >= kFillBudget.count())) {
        more = true;
        break;
      }
    }
    if (!finish(st, true)) return false;
    if (ids > 0) fillIds_.after = QByteArray(fillIds_.text.data() + lastAt, qsizetype(fillIds_.text.size() - lastAt));
    if (more) return true;
    fillIds_.done = true;
  }
  auto* idOfRow = db_.cached(QStringLiteral("SELECT uuid FROM rec WHERE rowid=?"));
  if (!idOfRow) return false;
  constexpr const char* kColumns = "SELECT rowid, created, status, actor, source, paid, total, hay FROM rec ";
  int64_t rows = 0;
  for (;;) {
    auto* st = ordersFillCreated_
                   ? db_.cached(QString::fromLatin1(kColumns) +
                                QStringLiteral("INDEXED BY rec_created WHERE c='orders' AND created >= ?1 AND "
                                               "(created > ?1 OR rowid > ?2) AND deleted=0 AND rowid <= ?3 "
                                               "ORDER BY created, rowid LIMIT ?4"))
                   : db_.cached(QString::fromLatin1(kColumns) +
                                QStringLiteral("INDEXED BY rec_created WHERE c='orders' AND created IS NULL AND "
                                               "rowid > ?2 AND deleted=0 AND rowid <= ?3 ORDER BY rowid LIMIT ?4"));
    if (!st) return false;
    if (ordersFillCreated_) st->bind(1, *ordersFillCreated_);
    st->bind(2, ordersFillAfter_).bind(3, *ordersFillTop_).bind(4, kIndexRows - rows);
    bool more = false;  // stopped before the end
    int64_t last = ordersFillAfter_;
    std::optional<QByteArray> lastCreated = ordersFillCreated_;
    while (st->step()) {
      last = st->i64(0);
      OrderIndex::Row row;
      const auto id = fillIds_.at.constFind(last);
      if (id != fillIds_.at.constEnd()) {
        row.uuid = QByteArray(fillIds_.text.data() + id->first, qsizetype(id->second));
      } else {
        // A row the read of the uuids did not list: its uuid on its own.
        idOfRow->reset().bind(1, last);
        if (idOfRow->step()) row.uuid = idOfRow->bytes(0);
        if (!finish(idOfRow, true)) return false;
      }
      if (!st->isNull(1)) row.created = st->bytes(1);
      row.status = st->bytes(2);
      row.actor = st->bytes(3);
      row.source = st->bytes(4);
      row.paid = st->i64(5) != 0;
      row.total = st->real(6);
      row.hay = st->bytes(7);
      lastCreated = row.created;
      if (!row.uuid.isEmpty()) orderIndex_.fill(row);
      if (++rows == kIndexRows || (rows >= floor && spent.elapsed() >= kFillBudget.count())) {
        more = true;
        break;
      }
    }
    if (!finish(st, true)) return false;
    ordersFillAfter_ = last;
    if (more) {
      if (ordersFillCreated_) ordersFillCreated_ = lastCreated;
      return true;
    }
    if (ordersFillCreated_) break;
    // The orders without a time are in; those with one follow from the start.
    ordersFillCreated_ = QByteArray();
    ordersFillAfter_ = 0;
  }
  ordersFillTop_.reset();
  fillIds_ = FillIds();
  // A check that waited for the index goes on now.
  if (check_ && !checkDone_ && !checkTimer_.isActive()) checkLater(async::ms(0));
  return true;
}

void Store::layOutOrders() {
  // Long runs of writes leave the index out of time order, or holding many
  // replaced texts. Laying 200 000 orders out again at once would hold the
  // event loop for a tenth of a second, so the index is read anew from the
  // rows in slices, as after opening, and the lists read the rows meanwhile.
  if (closed_ || undo_ || ordersFillTop_ || !orderIndex_.needsLayout()) return;
  orderIndex_.clear();
  ordersFillTop_ = -1;
  ordersFillAfter_ = 0;
  ordersFillCreated_.reset();
  tally_.reset();
  fillOrders();
}

bool Store::indexAnswers(const std::optional<QString>& from) const {
  // Inside a batch the index holds writes that may still be rolled back,
  // and it is put in order only between batches.
  return useOrderIndex_ && !ordersFillTop_ && !undo_ && orderIndex_.exact() &&
         (!from || OrderIndex::timeKey(from->toStdString()));
}

std::optional<OrderIndex::Found> Store::findOrders(const std::optional<QString>& actor, const QString& filter,
                                                   const std::optional<QString>& from, int64_t limit,
                                                   const QString& query) {
  OrderIndex::Query q;
  if (actor) q.actor = actor->toUtf8();
  if (filter == QLatin1String("unpaid")) {
    q.filter = OrderIndex::Filter::Unpaid;
  } else if (filter == QLatin1String("offline")) {
    q.filter = OrderIndex::Filter::Offline;
  } else if (filter == QLatin1String("canceled")) {
    q.filter = OrderIndex::Filter::Canceled;
  }
  if (from) q.from = from->toUtf8();
  q.needle = query.trimmed().toLower().toUtf8();
  q.limit = limit;
  // The index holds what each order's row says; whether its record still
  // decodes is read once, when the order would first be listed, unless the
  // check after opening already read every record and found nothing wrong.
  const auto readable = [this](const QByteArray& uuid) -> std::optional<bool> {
    if (rowsChecked_ && !damaged()) return true;
    if (logIndex_.contains(kOrdersC + QLatin1Char('|') + QString::fromUtf8(uuid))) return true;
    auto* st = db_.cached(QStringLiteral("SELECT j FROM rec WHERE c='orders' AND uuid=?"));
    if (!st) return std::nullopt;
    st->bind(1, uuid);
    const std::optional<bool> ok = st->step() ? std::optional<bool>(isJsonObjectText(st->view(0))) : std::nullopt;
    st->reset();
    if (ok == false) noteDamage();
    return ok;
  };
  std::optional<OrderIndex::Found> found = orderIndex_.find(q, readable);
  if (found) tally_ = Tally{actor, filter, from, query, writes_, {found->count, util::round2(found->sum)}};
  return found;
}

bool Store::listTies(std::vector<OrderIndex::Hit>& page) {
  // Orders of one time come as the list query walks its index: backwards
  // over every column of it, down to the row number.
  auto* st = db_.cached(QStringLiteral(
      "SELECT uuid FROM rec INDEXED BY rec_created WHERE c='orders' AND deleted=0 AND created IS ? "
      "ORDER BY created DESC, deleted DESC, status DESC, actor DESC, method DESC, source DESC, total DESC, "
      "discount DESC, paid DESC, prepaid DESC, hay DESC, code DESC, rowid DESC"));
  for (size_t at = 0; at < page.size();) {
    size_t end = at + 1;
    while (end < page.size() && page[end].created == page[at].created) ++end;
    if (end - at > 1) {
      if (!st) {
        failDb();
        return false;
      }
      if (page[at].created == OrderIndex::kNoTime) {
        st->bindNull(1);
      } else {
        st->bind(1, OrderIndex::timeText(page[at].created));
      }
      QHash<QByteArray, int> place;
      while (st->step()) place.insert(st->bytes(0), int(place.size()));
      if (!finish(st, true)) return false;
      std::stable_sort(page.begin() + qsizetype(at), page.begin() + qsizetype(end),
                       [&](const OrderIndex::Hit& a, const OrderIndex::Hit& b) {
                         return place.value(a.uuid, INT_MAX) < place.value(b.uuid, INT_MAX);
                       });
    }
    at = end;
  }
  return true;
}

std::optional<std::vector<OrderIndex::Hit>> Store::indexedPage(const std::optional<QString>& actor,
                                                               const QString& filter,
                                                               const std::optional<QString>& from, int64_t limit,
                                                               const QString& query) {
  std::optional<OrderIndex::Found> found = findOrders(actor, filter, from, limit, query);
  if (!found || !listTies(found->page)) return std::nullopt;
  if (limit >= 0 && int64_t(found->page.size()) > limit) found->page.resize(size_t(limit));
  return std::move(found->page);
}

std::optional<std::vector<QString>> Store::orderIds(const std::optional<QString>& actor, const QString& filter,
                                                    const std::optional<QString>& from, int64_t limit,
                                                    const QString& query) {
  if (closed_) {
    refuse("closed");
    return std::nullopt;
  }
  std::vector<QString> out;
  if (indexAnswers(from)) {
    const std::optional<std::vector<OrderIndex::Hit>> page = indexedPage(actor, filter, from, limit, query);
    if (!page) return std::nullopt;
    out.reserve(page->size());
    for (const OrderIndex::Hit& h : *page) out.push_back(QString::fromUtf8(h.uuid));
    return out;
  }
  const std::optional<std::vector<Rec>> list = orders(actor, std::nullopt, filter, from, limit, query);
  if (!list) return std::nullopt;
  out.reserve(list->size());
  for (const Rec& r : *list) out.push_back(records::uuidOf(*r));
  return out;
}

std::optional<std::vector<Rec>> Store::ordersNamed(const std::vector<OrderIndex::Hit>& hits) {
  int ci = 0;
  if (!usable(kOrdersC, &ci)) return std::nullopt;
  auto* st = db_.cached(QStringLiteral("SELECT j FROM rec WHERE c='orders' AND uuid=?"));
  if (!st) {
    failDb();
    return std::nullopt;
  }
  std::vector<Rec> out;
  out.reserve(hits.size());
  for (const OrderIndex::Hit& h : hits) {
    const QString uuid = QString::fromUtf8(h.uuid);
    auto known = logIndex_.constFind(kOrdersC + QLatin1Char('|') + uuid);
    if (known != logIndex_.constEnd()) {
      out.push_back((*known)->rec);
      continue;
    }
    st->reset().bind(1, h.uuid);
    std::optional<Json> j;
    if (st->step()) j = parseJson(st->view(0));
    if (!finish(st, true)) return std::nullopt;
    if (!j || !j->is_object()) continue;
    Rec r = std::make_shared<const Json>(std::move(*j));
    remember(ci, kOrdersC, r);
    out.push_back(std::move(r));
  }
  return out;
}

std::optional<std::vector<Rec>> Store::orders(const std::optional<QString>& actor,
                                               const std::optional<QString>& clientId, const QString& filter,
                                               const std::optional<QString>& from, int64_t limit,
                                               const QString& query) {
  if (closed_) {
    refuse("closed");
    return std::nullopt;
  }
  if (!clientId && indexAnswers(from)) {
    const std::optional<std::vector<OrderIndex::Hit>> page = indexedPage(actor, filter, from, limit, query);
    return page ? ordersNamed(*page) : std::nullopt;
  }
  QList<QString> params = notLive();
  const QString where = orderWhere(actor, filter, from, query, clientId, params);
  // The page also reads what the summary adds up: a page shorter than its
  // limit holds every match, and the summary asked for next is then known
  // without a second walk.
  auto* st = db_.cached(QStringLiteral("SELECT j, CASE WHEN status NOT IN (?,?,?) THEN total ELSE 0 END") +
                        ordersFrom(clientId, query) + where +
                        QStringLiteral(" ORDER BY created DESC LIMIT ? OFFSET ?"));
  int64_t matched = 0;
  double sum = 0;
  bool whole = limit < 0;  // every match was stepped over
  std::optional<std::vector<Rec>> out;
  // A row whose record no longer decodes is left out and not counted
  // towards the limit (as the index leaves it out): the page reads on past
  // it, which a sound file never needs.
  for (int64_t offset = 0, want = limit;;) {
    if (st) {
      bindAll(st, params);
      st->bind(int(params.size()) + 1, want).bind(int(params.size()) + 2, offset);
    }
    int64_t stepped = 0;
    auto got = rows(st, [&](const sql::Stmt* row) {
      ++stepped;
      sum += row->real(1);
    });
    if (!got) {
      out.reset();
      break;
    }
    matched += stepped;
    const int64_t unread = stepped - int64_t(got->size());
    if (!out) {
      out = std::move(got);
    } else {
      out->insert(out->end(), got->begin(), got->end());
    }
    if (stepped < want) whole = true;
    if (whole || unread <= 0) break;
    offset += stepped;
    want = unread;
  }
  tally_.reset();
  // Inside a batch the rows may still be rolled back under the same count
  // of writes.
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
  if (indexAnswers(from))
    if (findOrders(actor, filter, from, 0, query)) return tally_->summary;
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
  if (!fromUtc && topCode_) return topCode_;
  // A day's codes are a short walk of the created index; the codes of all
  // time are read once (a walk of every order) and then followed by writes.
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
  const auto out = finish(st, m);
  if (out && !fromUtc) {
    topCode_ = out;
    // A sale asks inside its own batch, so the first answer is kept there
    // too; the rows read may still be rolled back, and then the next ask
    // reads again.
    journal([this] { topCode_.reset(); });
  }
  return out;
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
  // A record paid at the moment it was made is found by its created time;
  // the payment-time index holds only the others, under the last moment
  // each took money. An order that keeps a log of its payments may have
  // taken a part within the window and more after it: made before the
  // window and last paid after it (never so for a window that is still
  // open or has just closed). Apart, so that each part reads its index.
  auto* st = db_.cached(QStringLiteral(
      "SELECT j FROM rec WHERE c=?1 AND ((created >= ?2 AND created <= ?3) OR "
      "(paid_at >= ?2 AND paid_at <= ?3 AND paid_at IS NOT created)) "
      "UNION ALL SELECT j FROM rec WHERE c=?1 AND paid_at > ?3 AND paid_at IS NOT created AND created < ?2 "
      "AND instr(j, '\"paymentLog\"') > 0"));
  if (st) bindAll(st, {collection, from, upTo});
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

sql::Stmt* Store::periodRows(QString sqlText, const std::optional<QString>& actor, const QString& from,
                            const QString& to) {
  QList<QString> params{from, to};
  if (actor) {
    sqlText += QStringLiteral(" AND actor = ?");
    params << *actor;
  }
  auto* st = db_.cached(sqlText);
  if (st) {
    bindAll(st, params);
  } else {
    failDb();
  }
  return st;
}

bool Store::foldSales(report_lines::Fold& fold, const std::optional<QString>& actor, const QString& from,
                      const QString& to) {
  auto* st = periodRows(QStringLiteral("SELECT live, method, source, created, actor, total, discount, unpaid, b "
                                       "FROM sales WHERE created >= ? AND created < ?"),
                        actor, from, to);
  if (!st) return false;
  while (st->step()) {
    const bool live = st->i64(0) != 0;
    fold.order(live, st->view(1), st->view(2), st->view(3), st->view(4), st->real(5), st->real(6), st->real(7));
    if (live) fold.packed(st->blob(8));
  }
  return finish(st, true).has_value();
}

std::optional<StoreReport> Store::report(const std::optional<QString>& actor, const QString& from,
                                         int offsetMinutes, const QString& to) {
  if (closed_) {
    refuse("closed");
    return std::nullopt;
  }
  report_lines::Fold fold(offsetMinutes, keys_.get());

  if (!salesBelow_) {
    // A report reads the whole stretches of its period once; later reports
    // over periods that cover them (the next day's year, the comparison, a
    // rebuild after a sale elsewhere in the year) add up what was kept.
    const std::vector<report_lines::Parts::Stretch> stretches = report_lines::Parts::within(from, to);
    if (!stretches.empty()) {
      if (parts_->bytes() > report_lines::Parts::kMaxBytes) parts_->clear();
      const report_lines::Parts::Scope scope{actor, offsetMinutes};
      // The whole days at either end are kept too: a period moved by a day
      // reads one day anew, not the ends up to the stretches.
      std::vector<report_lines::Parts::Stretch> whole =
          report_lines::Parts::within(from, stretches.front().from, 1);
      whole.insert(whole.end(), stretches.begin(), stretches.end());
      const std::vector<report_lines::Parts::Stretch> after = report_lines::Parts::within(stretches.back().to, to, 1);
      whole.insert(whole.end(), after.begin(), after.end());
      std::vector<const report_lines::Part*> use;
      // Inside a batch the rows may yet be rolled back: nothing is kept.
      std::deque<report_lines::Part> passing;
      for (const report_lines::Parts::Stretch& s : whole) {
        const report_lines::Part* part = parts_->find(scope, s);
        if (!part) {
          if (!foldSales(fold, actor, s.from, s.to)) return std::nullopt;
          report_lines::Part made = fold.takePart();
          part = undo_ || parts_->bytes() > report_lines::Parts::kMaxBytes
                     ? &passing.emplace_back(std::move(made))
                     : parts_->put(scope, s, std::move(made));
        }
        use.push_back(part);
      }
      if (!foldSales(fold, actor, from, whole.front().from)) return std::nullopt;
      for (const report_lines::Part* part : use) fold.add(*part);
      if (!foldSales(fold, actor, whole.back().to, to)) return std::nullopt;
      return fold.finish();
    }
  }

  // While the fill after opening an older file runs, the orders created
  // before its mark are read from their records; the rest from table sales.
  const QString split = salesBelow_ ? std::clamp(*salesBelow_, from, std::max(from, to)) : from;
  if (!foldSales(fold, actor, split, to)) return std::nullopt;

  if (split > from) {
    auto* old = periodRows(
        QStringLiteral("SELECT j FROM rec WHERE c='orders' AND deleted=0 AND created >= ? AND created < ?"), actor,
        from, split);
    if (!old) return std::nullopt;
    while (old->step()) {
      const auto j = parseJson(old->view(0));
      if (!j || !j->is_object()) continue;
      const auto sale = report_lines::saleOf(*j);
      if (!sale) continue;
      const QByteArray method = sale->method.toUtf8(), source = sale->source.toUtf8(),
                       created = sale->created.toUtf8(), who = sale->actor.toUtf8();
      fold.order(sale->live, std::string_view(method.constData(), size_t(method.size())),
                 std::string_view(source.constData(), size_t(source.size())),
                 std::string_view(created.constData(), size_t(created.size())),
                 std::string_view(who.constData(), size_t(who.size())), sale->total, sale->discount, sale->unpaid);
      for (const report_lines::Line& l : sale->lines) fold.line(l);
    }
    if (!finish(old, true)) return std::nullopt;
  }
  return fold.finish();
}
