#include "core/store/store.h"

#include "core/base/shop_clock.h"

#include "core/base/files.h"
#include "core/base/iso_time.h"
#include "core/base/util.h"
#include "core/store/report_lines.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <sqlite3.h>  // result codes only; calls go through sql::

namespace {

// Holds every column the order counters, summaries and the orders search
// read, so that they read this index alone and never the
// records: newest first within a collection, with the order's search text
// (lower-cased code, client and item names). One index serves them all, so
// an order write keeps one index row in step here rather than several.
constexpr const char* kCreatedIndex =
    "CREATE INDEX IF NOT EXISTS rec_created ON rec (c, created, deleted, status, actor, method, source, total, "
    "discount, paid, prepaid, hay, code)";
// How many columns rec_created has; a file whose index has fewer gets it
// built anew once.
constexpr int kCreatedColumns = 13;

// One row per order a period report reads (not deleted, with a time, not
// reserved), derived from rec in the same transaction as each write of the
// order, so that a report reads one small row per order in created order
// instead of every order's whole record: the figures it adds up, and the
// order's lines packed into blob b (report_lines.h). Canceled and returned
// orders have a row without figures: the report counts them.
constexpr const char* kSalesTable =
    "CREATE TABLE IF NOT EXISTS sales (created TEXT NOT NULL, o TEXT NOT NULL, actor TEXT NOT NULL, "
    "live INTEGER NOT NULL, method TEXT, source TEXT, total REAL, discount REAL, unpaid REAL, b BLOB, "
    "PRIMARY KEY (created, o)) WITHOUT ROWID";
// What a line is of (product, variation, name, label), numbered once. Name
// and label keep their kind (a number stays a number).
constexpr const char* kLineKeysTable =
    "CREATE TABLE IF NOT EXISTS lineKeys (k INTEGER PRIMARY KEY, pid TEXT NOT NULL, vid TEXT, name, label)";

// Settings of this connection alone: none of them writes to the file.
constexpr const char* kConnection[] = {
    "PRAGMA busy_timeout=5000",
    "PRAGMA synchronous=NORMAL",
    "PRAGMA temp_store=MEMORY",
    // Reports and order writes walk index pages all over a big shop's file;
    // pages kept here instead of read again through the system on every
    // pass. Memory is taken only as pages are used.
    "PRAGMA cache_size=-32768",
};

constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS rec (c TEXT NOT NULL, uuid TEXT NOT NULL, j TEXT NOT NULL, created TEXT, "
    "updated TEXT, deleted INTEGER NOT NULL DEFAULT 0, dirty INTEGER NOT NULL DEFAULT 0, client TEXT, ref TEXT, "
    "status TEXT, paid INTEGER, paid_at TEXT, code INTEGER, total REAL, discount REAL, prepaid REAL, method TEXT, "
    "source TEXT, actor TEXT, hay TEXT, PRIMARY KEY (c, uuid))",
    // Superseded: the search reads rec_created, the code counter is kept in
    // memory, and orders paid when they were made need no index by payment
    // time.
    "DROP INDEX IF EXISTS rec_find",
    "DROP INDEX IF EXISTS rec_code",
    "DROP INDEX IF EXISTS rec_paid_at",
    kCreatedIndex,
    // Orders that took money at another moment than they were made: a debt
    // paid off later, an order paid online; paid_at holds the last such
    // moment. A sale paid at the till has one time for both and is found by
    // its created time, so its write skips this index.
    "CREATE INDEX IF NOT EXISTS rec_paid_apart ON rec (c, paid_at) "
    "WHERE paid_at IS NOT NULL AND paid_at IS NOT created",
    // A client's orders newest first straight from the index, without a walk
    // over every order by date; it holds what the client figures add up, so
    // that they never read the records. The narrower index it replaces is
    // dropped.
    "CREATE INDEX IF NOT EXISTS rec_client_orders ON rec (c, client, created, deleted, status, paid, total, prepaid) "
    "WHERE client IS NOT NULL",
    "DROP INDEX IF EXISTS rec_client",
    "CREATE INDEX IF NOT EXISTS rec_ref ON rec (c, ref) WHERE ref IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS rec_dirty ON rec (c) WHERE dirty = 1",
    "CREATE TABLE IF NOT EXISTS ops (seq INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT UNIQUE, j TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS meta (k TEXT PRIMARY KEY, v TEXT)",
    kSalesTable,
    kLineKeysTable,
};

// Bumped when what table sales holds changes: it is filled anew. Meta
// "lines" holds the version of a finished fill; "salesFill" the version of
// one under way, and "salesBelow" how far it came.
const QString kSalesVersion = QStringLiteral("sales-1");
// Sorts after every stored time: the mark of a fill that has read nothing.
const QString kAboveAllTimes = QStringLiteral("~");

const QString kInsertRec = QStringLiteral(
    "INSERT OR REPLACE INTO rec (c, uuid, j, created, updated, deleted, dirty, client, ref, status, paid, paid_at, "
    "code, total, discount, prepaid, method, source, actor, hay) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");

// Why an open failed, in words the start-up screen can turn into a message.
QString openReason(int code) {
  switch (code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return QStringLiteral("locked");
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return QStringLiteral("corrupt");
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_AUTH:
      return QStringLiteral("unwritable");
    default:
      return QStringLiteral("failed");
  }
}

// Why the check after opening could not read the file, in the words of
// Store::CheckFailure.
QString checkReason(int code) {
  switch (code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return QStringLiteral("busy");
    case SQLITE_IOERR:
    case SQLITE_FULL:
      return QStringLiteral("disk");
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return QStringLiteral("cantopen");
    case SQLITE_NOMEM:
      return QStringLiteral("memory");
    default:
      return QStringLiteral("failed");
  }
}

// Why a shop file must not be opened, read from its header without opening
// it; empty when it may be (a missing or empty file becomes a new shop file).
QString headerRefusal(const QString& path) {
  QFile f(path);
  if (!f.exists() || f.size() == 0) return {};
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("unwritable");
  const QByteArray head = f.read(100);
  if (head.size() < 100 || !head.startsWith(QByteArrayLiteral("SQLite format 3\0"))) return QStringLiteral("corrupt");
  // Bytes 18 and 19: the format versions needed to write and to read the file.
  const auto write = quint8(head[18]), read = quint8(head[19]);
  if (write < 1 || read < 1) return QStringLiteral("corrupt");
  if (write > 2 || read > 2) return QStringLiteral("newer_version");
  return {};
}

std::optional<Json> decode(const QByteArray& text) {
  auto j = parseJson(std::string_view(text.constData(), size_t(text.size())));
  if (!j || !j->is_object()) return std::nullopt;
  return j;
}

std::optional<QString> textOrNone(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return textOf(v);
}

}  // namespace

Store::Store(qint64 shopId) : shopId_(shopId), keys_(std::make_unique<report_lines::Keys>()) {
  static uint64_t opened = 0;
  serial_ = ++opened;
}

Store::~Store() { shutDown(); }

void Store::shutDown() {
  if (!closed_) {
    saveTimer_.stop();
    save();
    closed_ = true;
  }
  checkTimer_.stop();
  check_.reset();
  insertStmt_ = nullptr;
  createdStmt_ = nullptr;
  dropSaleStmt_ = nullptr;
  insertSaleStmt_ = nullptr;
  addKeyStmt_ = nullptr;
  db_.close();
}

QString Store::dbFileName(qint64 shopId) { return QStringLiteral("shop_%1.db").arg(shopId); }
QString Store::legacyFileName(qint64 shopId) { return QStringLiteral("shop_%1.json").arg(shopId); }

QCoro::Task<StoreOpen> Store::open(QString dataDir, qint64 shopId) {
  StoreOpen out;
  if (!sql::available()) {
    out.error = QStringLiteral("sqlite_missing");
    out.detail = sql::loadError();
    co_return out;
  }
  if (!QDir().mkpath(dataDir)) {
    out.error = QStringLiteral("unwritable");
    out.detail = QStringLiteral("cannot create ") + dataDir;
    co_return out;
  }
  std::shared_ptr<Store> s(new Store(shopId));
  const QString path = files::join(dataDir, dbFileName(shopId));
  // A file this till must refuse is refused before anything is written to
  // it (switching the journal mode alone rewrites its header).
  if (const QString why = headerRefusal(path); !why.isEmpty()) {
    out.error = why;
    out.detail = path;
    s->closed_ = true;
    co_return out;
  }
  if (!s->db_.open(path) || !s->db_.exec("SELECT count(*) FROM sqlite_master") || !s->setUp()) {
    out.error = openReason(s->db_.code());
    out.detail = s->db_.message();
    s->closed_ = true;  // nothing to save into a database that did not open
    co_return out;
  }

  const QString legacy = files::join(dataDir, legacyFileName(shopId));
  if (QFileInfo::exists(legacy) && !s->meta("migrated") && s->importJson(legacy) && !s->load()) {
    out.error = openReason(s->db_.code());
    out.detail = s->db_.message();
    s->closed_ = true;
    co_return out;
  }
  // Whatever the opening wrote (an index built anew, an import) is copied
  // into the file now, inside the open, rather than by the first commit
  // after it in the middle of a sale. The log keeps its length: written over
  // in place, it syncs faster than a log that grows anew.
  s->db_.exec("PRAGMA wal_checkpoint(PASSIVE)");
  s->checkpointedAt_ = s->writes_;
  // The order index reads the rows the file held when it opened: later
  // rows are the till's own writes, which put their orders themselves.
  if (const std::optional<int64_t> top = s->lastRow()) s->ordersFillTop_ = *top;
  s->check_ = std::make_unique<FileCheck>(path, kCheckRows, kCheckEntries);
  s->checkLater(async::ms(0));
  s->fillSales();
  // A small shop's orders are in the index before the first list asks,
  // however long the machine takes over them.
  if (s->fillOrdersSlice(kIndexRows) && s->ordersFillTop_) s->fillOrders();
  out.store = std::move(s);
  co_return out;
}

void Store::checkLater(async::ms delay) {
  checkTimer_.start(delay, [this] {
    // Found damage does not end it: every unreadable record is counted.
    if (closed_ || checkDone_) return;
    // The lists wait for the order index; the check waits for it too, and
    // the fill starts it again when it ends.
    if (ordersFillTop_) return;
    checkNow();
  });
}

bool Store::checkNow() {
  if (closed_ || checkDone_ || !check_) return true;
  const FileCheck::Step step = check_->step();
  // Every unreadable record is counted, also those after the first.
  unreadable_ = check_->unreadable();
  if (unreadable_ > 0) noteDamage();
  switch (step) {
    case FileCheck::Step::More:
      checkRetryAt_.reset();
      checkLater(async::ms(0));
      return true;
    case FileCheck::Step::Later: {
      // The count goes back to 0 only when the check ends: a file that
      // fails every time half-way through is as stuck as one that never
      // opens, since every failure starts the check again.
      ++checkFails_;
      const int code = check_->failedCode();
      checkFailure_ = {checkReason(code), code, checkFails_};
      const async::ms wait = std::min(kCheckRetryMost, kCheckRetryFirst * (int64_t(1) << std::min(checkFails_ - 1, 16)));
      checkRetryAt_ = async::nowUtc().addMSecs(wait.count());
      checkLater(wait);
      if (checkFails_ == kCheckFailsTold) tellCheck();
      return false;
    }
    case FileCheck::Step::Damaged:
      noteDamage();
      break;
    case FileCheck::Step::Done:
      rowsChecked_ = true;
      break;
  }
  checkDone_ = true;
  checkTimer_.stop();
  check_.reset();
  checkRetryAt_.reset();
  if (checkFails_ > 0) {
    checkFails_ = 0;
    tellCheck();
  }
  return true;
}

std::optional<Store::CheckFailure> Store::checkFailing() const {
  if (checkDone_ || checkFails_ < kCheckFailsTold) return std::nullopt;
  return checkFailure_;
}

bool Store::checkWaiting() const { return !checkDone_ && checkRetryAt_ && async::nowUtc() < *checkRetryAt_; }

void Store::tellCheck() {
  if (onCheck_) async::post(onCheck_);
}

void Store::noteDamage() {
  damaged_ = true;
  if (damageTold_) return;
  damageTold_ = true;
  if (onDamage_) async::post(onDamage_);
}

bool Store::hasRow(const QString& collection, const QString& uuid) {
  int ci = 0;
  if (!usable(collection, &ci)) return false;
  auto* st = db_.cached(QStringLiteral("SELECT 1 FROM rec WHERE c=? AND uuid=?"));
  if (!st) return failDb();
  st->bind(1, collection).bind(2, uuid);
  const bool found = st->step();
  if (st->failed()) failDb();
  st->reset();
  return found;
}

bool Store::setUp() {
  for (const char* st : kConnection)
    if (!db_.exec(st)) return false;
  // Everything that can refuse the file (tables of another program's shape,
  // say) runs in one transaction that a refusal rolls back, and the journal
  // mode changes only after it: switching it rewrites the file's header, and
  // a file this till will not open must stay as it was.
  if (!db_.exec("BEGIN")) return false;
  if (!schema() || !resetSales() || !loadKeys() || !load() || !db_.exec("COMMIT")) {
    // A failed commit may have ended the transaction itself; a rollback
    // then would only hide why the opening failed.
    if (!db_.autocommit()) db_.exec("ROLLBACK");
    return false;
  }
  return db_.exec("PRAGMA journal_mode=WAL");
}

bool Store::schema() {
  // A file from before the widest created index gets it built anew: one long
  // statement, once.
  if (auto st = db_.prepare(QStringLiteral("PRAGMA index_info(rec_created)"))) {
    int columns = 0;
    while (st->step()) ++columns;
    if (st->failed()) return false;
    if (columns > 0 && columns < kCreatedColumns && !db_.exec("DROP INDEX rec_created")) return false;
  } else {
    return false;
  }
  for (const char* st : kSchema)
    if (!db_.exec(st)) return false;
  return true;
}

bool Store::load() {
  auto* sel = db_.cached(QStringLiteral("SELECT uuid, j FROM rec WHERE c=?"));
  if (!sel) return false;
  for (size_t i = 0; i < records::kCollections.size(); ++i) {
    const QString c = QString::fromLatin1(records::kCollections[i]);
    if (records::isLogCollection(c)) continue;
    Cached fresh;
    sel->reset().bind(1, c);
    while (sel->step()) {
      auto j = decode(sel->bytes(1));
      if (!j) {
        noteDamage();
        continue;
      }
      const QString id = sel->text(0);
      auto rec = std::make_shared<const Json>(std::move(*j));
      auto it = fresh.index.find(id);
      if (it != fresh.index.end()) {
        fresh.items[*it] = rec;
      } else {
        fresh.index.insert(id, fresh.items.size());
        fresh.items.push_back(rec);
      }
    }
    if (sel->failed()) return false;
    cache_[i] = std::move(fresh);
  }
  productsIndex_ = records::collectionIndex(QString::fromLatin1(records::coll::kProducts));
  barcodes_.clear();
  productKeys_.clear();
  const auto& products = cache_[size_t(productsIndex_)].items;
  productKeys_.reserve(products.size());
  for (size_t pos = 0; pos < products.size(); ++pos) {
    indexBarcode(pos, nullptr, products[pos]);
    productKeys_.set(pos, *products[pos]);
  }

  for (auto& d : dirty_) d.clear();
  auto* dirtyRows = db_.cached(QStringLiteral("SELECT c, uuid FROM rec WHERE dirty=1"));
  if (!dirtyRows) return false;
  while (dirtyRows->step()) {
    const int ci = records::collectionIndex(dirtyRows->text(0));
    if (ci >= 0) dirty_[ci].insert(dirtyRows->text(1));
  }
  if (dirtyRows->failed()) return false;

  ops_.clear();
  auto* opRows = db_.cached(QStringLiteral("SELECT j FROM ops ORDER BY seq"));
  if (!opRows) return false;
  while (opRows->step()) {
    if (auto j = decode(opRows->bytes(0))) ops_.push_back(std::move(*j));
    else noteDamage();
  }
  if (opRows->failed()) return false;
  indexOps();

  since_ = meta("since");
  bool ok = false;
  const auto off = meta("clockOffsetMs");
  const qint64 offV = off ? off->toLongLong(&ok) : 0;
  clockOffsetMs_ = ok && std::llabs(offV) <= ShopClock::kMaxOffsetMs ? offV : 0;
  ok = false;
  const auto r = meta("rev");
  const qint64 revV = r ? r->toLongLong(&ok) : -1;
  rev_ = ok ? revV : -1;
  return true;
}

std::optional<QString> Store::meta(const char* key) {
  auto* st = db_.cached(QStringLiteral("SELECT v FROM meta WHERE k=?"));
  if (!st) return std::nullopt;
  st->bind(1, QString::fromLatin1(key));
  std::optional<QString> v;
  if (st->step() && !st->isNull(0)) v = st->text(0);
  st->reset();
  return v;
}

bool Store::setMeta(const char* key, const std::optional<QString>& value) {
  auto* st = db_.cached(QStringLiteral("INSERT OR REPLACE INTO meta (k, v) VALUES (?, ?)"));
  if (!st) return failDb();
  st->bind(1, QString::fromLatin1(key)).bind(2, value);
  return st->run() || failDb();
}

bool Store::refuse(const char* reason) {
  error_ = QString::fromLatin1(reason);
  return false;
}

bool Store::failDb() {
  error_ = QStringLiteral("db");
  if (db_.sawCorruption()) noteDamage();
  if (undo_) batchFailed_ = true;
  return false;
}

bool Store::usable(const QString& collection, int* index) {
  if (closed_) return refuse("closed");
  *index = records::collectionIndex(collection);
  if (*index < 0) return refuse("collection");
  return true;
}

std::optional<QString> Store::utcIso(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return iso::normalize(textOf(value));
}

QDateTime Store::nowUtc() const { return async::nowUtc().addMSecs(clockOffsetMs_); }
QString Store::nowIso() const { return iso::format(nowUtc()); }

QString Store::hay(const Json& order) {
  QStringList parts;
  auto add = [&](const Json& v) {
    if (v.is_null()) return;
    const QString t = textOf(v);
    if (!t.isEmpty()) parts << t;
  };
  add(member(order, records::order::kCode));
  add(member(order, records::order::kClientName));
  add(member(order, records::order::kClientPhone));
  const Json& items = member(order, records::order::kItems);
  if (items.is_array())
    for (const Json& it : items)
      if (it.is_object()) add(member(it, records::item::kName));
  return parts.join(QLatin1Char(' ')).toLower();
}

bool Store::write(const QString& collection, const Json& rec, bool dirty, const Rec* stored) {
  ++writes_;
  if (!insertStmt_) insertStmt_ = db_.cached(kInsertRec);
  if (!insertStmt_) return failDb();
  namespace o = records::order;
  auto* st = &insertStmt_->reset();
  const bool isOrder = collection == QLatin1String(records::coll::kOrders);
  const OrderIndex::Row row = isOrder ? orderRow(rec) : OrderIndex::Row();
  st->bind(1, collection);
  st->bind(2, records::uuidOf(rec));
  st->bind(3, dumpJson(rec));
  if (isOrder) {
    st->bind(4, row.created);
  } else {
    st->bind(4, utcIso(member(rec, records::key::kCreatedAt)));
  }
  st->bind(5, textOf(member(rec, records::key::kUpdatedAt)));
  st->bind(6, int64_t(records::isDeleted(rec) ? 1 : 0));
  st->bind(7, int64_t(dirty ? 1 : 0));
  st->bind(8, textOrNone(member(rec, o::kClientId)));
  if (collection == QLatin1String(records::coll::kOrderNotes)) {
    st->bind(9, textOrNone(member(rec, "orderId")));
  }
  if (isOrder) {
    st->bind(10, row.status);
    st->bind(11, int64_t(row.paid ? 1 : 0));
    // The last moment the order took money, so that a shift finds an old
    // debt paid off in parts during it.
    st->bind(12, records::lastPaymentAt(rec));
    st->bind(13, util::toI(member(rec, o::kCode)));
    st->bind(14, row.total);
    st->bind(15, util::toD(member(rec, o::kDiscount)));
    st->bind(16, util::toD(member(rec, o::kPrepaid)));
    st->bind(17, textOf(member(rec, o::kPaymentMethod)));
    st->bind(18, row.source);
    st->bind(19, row.actor);
    st->bind(20, row.hay);
    // The row and its report row change together, also outside a batch.
    const bool own = db_.autocommit();
    if (own && !db_.exec("BEGIN")) return failDb();
    const size_t keysBefore = keys_->byNumber.size();
    std::optional<int64_t> wasCode;
    const bool ok = dropSale(records::uuidOf(rec), stored, &wasCode) && st->run() && writeSale(rec);
    if (own) {
      if (ok && db_.exec("COMMIT")) {
        followCode(wasCode, util::toI(member(rec, o::kCode)));
        indexOrder(row, records::isDeleted(rec));
        return true;
      }
      db_.exec("ROLLBACK");
      dropKeysFrom(keysBefore);
      return failDb();
    }
    if (ok) {
      followCode(wasCode, util::toI(member(rec, o::kCode)));
      indexOrder(row, records::isDeleted(rec));
    }
    return ok || failDb();
  }
  return st->run() || failDb();
}

OrderIndex::Row Store::orderRow(const Json& order) {
  namespace o = records::order;
  OrderIndex::Row row;
  row.uuid = records::uuidOf(order).toUtf8();
  if (const auto created = utcIso(member(order, records::key::kCreatedAt))) row.created = created->toUtf8();
  row.status = textOf(member(order, o::kStatus)).toUtf8();
  row.actor = textOf(member(order, o::kActorEmployeeId)).toUtf8();
  row.source = textOf(member(order, o::kSource)).toUtf8();
  const Json& paid = member(order, o::kPaid);
  row.paid = paid.is_boolean() && paid.get<bool>();
  row.total = util::toD(member(order, o::kTotal));
  row.hay = hay(order).toUtf8();
  row.readable = true;  // written from this value just now
  return row;
}

void Store::indexOrder(const OrderIndex::Row& row, bool deleted) {
  const OrderIndex::Step step = orderIndex_.put(row.uuid, deleted ? nullptr : &row);
  if (!step.none) journal([this, step] { orderIndex_.undo(step); });
  layOutOrders();
}

bool Store::dropSale(const QString& uuid, const Rec* stored, std::optional<int64_t>* wasCode) {
  // The row sits under the created time the record had: taken from the
  // stored record when the caller has it, else read from the record's row,
  // where an index of sales by order would cost one more page on every
  // order write. The code it had goes to the code counter.
  if (!dropSaleStmt_) dropSaleStmt_ = db_.cached(QStringLiteral("DELETE FROM sales WHERE created=? AND o=?"));
  if (!dropSaleStmt_) return false;
  if (stored) {
    const auto created = *stored ? utcIso(member(**stored, records::key::kCreatedAt)) : std::nullopt;
    if (*stored) *wasCode = util::toI(member(**stored, records::order::kCode));
    if (created) parts_->drop(*created);
    return !created || dropSaleStmt_->reset().bind(1, *created).bind(2, uuid).run();
  }
  if (!createdStmt_)
    createdStmt_ = db_.cached(QStringLiteral("SELECT created, code FROM rec WHERE c='orders' AND uuid=?"));
  if (!createdStmt_) return false;
  auto* st = &createdStmt_->reset().bind(1, uuid);
  std::optional<QString> created;
  if (st->step()) {
    if (!st->isNull(0)) created = st->text(0);
    *wasCode = st->isNull(1) ? 0 : st->i64(1);
  }
  const bool failed = st->failed();
  st->reset();
  if (failed) return false;
  if (created) parts_->drop(*created);
  return !created || dropSaleStmt_->reset().bind(1, *created).bind(2, uuid).run();
}

void Store::followCode(std::optional<int64_t> was, int64_t now) {
  if (!topCode_) return;
  const int64_t before = *topCode_;
  const bool counts = now < kCodeCeiling;
  if (was && *was == before && (!counts || now < before)) {
    // The order that held the top code gave it up: the next ask reads the
    // codes again.
    topCode_.reset();
  } else if (counts && now > before) {
    topCode_ = now;
  } else {
    return;
  }
  journal([this, before] { topCode_ = before; });
}

bool Store::writeSale(const Json& order) {
  const auto sale = report_lines::saleOf(order);
  if (!sale) return true;
  if (!insertSaleStmt_)
    insertSaleStmt_ = db_.cached(QStringLiteral(
        "INSERT OR REPLACE INTO sales (created, o, actor, live, method, source, total, discount, unpaid, b) "
        "VALUES (?,?,?,?,?,?,?,?,?,?)"));
  if (!insertSaleStmt_) return false;
  std::string packed;
  packed.reserve(sale->lines.size() * report_lines::kPackedLine);
  for (const report_lines::Line& line : sale->lines) {
    const auto k = lineKey(line);
    if (!k) return false;
    report_lines::pack(packed, *k, line);
  }
  parts_->drop(sale->created);
  auto* st = &insertSaleStmt_->reset();
  st->bind(1, sale->created).bind(2, records::uuidOf(order)).bind(3, sale->actor);
  st->bind(4, int64_t(sale->live ? 1 : 0));
  if (sale->live) {
    st->bind(5, sale->method).bind(6, sale->source);
    st->bind(7, sale->total).bind(8, sale->discount).bind(9, sale->unpaid);
    st->bindBlob(10, packed);
  }
  return st->run();
}

std::optional<uint32_t> Store::lineKey(const report_lines::Line& line) {
  const report_lines::Key& key = line.key;
  std::string id = key.id();
  if (const auto k = keys_->find(id)) return k;
  if (!addKeyStmt_)
    addKeyStmt_ = db_.cached(QStringLiteral("INSERT INTO lineKeys (k, pid, vid, name, label) VALUES (?,?,?,?,?)"));
  if (!addKeyStmt_) return std::nullopt;
  const size_t n = keys_->byNumber.size();
  if (n >= size_t(UINT32_MAX)) return std::nullopt;
  auto bindValue = [](sql::Stmt* st, int col, const report_lines::Value& v) {
    switch (v.kind) {
      case report_lines::Value::Number:
        st->bind(col, v.number);
        break;
      case report_lines::Value::Text:
        st->bind(col, v.text);
        break;
      default:
        st->bindNull(col);
    }
  };
  auto* add = &addKeyStmt_->reset();
  add->bind(1, int64_t(n)).bind(2, key.pid);
  if (key.hasVid) {
    add->bind(3, key.vid);
  } else {
    add->bindNull(3);
  }
  bindValue(add, 4, key.name);
  bindValue(add, 5, key.label);
  if (!add->run()) return std::nullopt;
  keys_->put(uint32_t(n), key, std::move(id));
  journal([this, n] { dropKeysFrom(n); });
  return uint32_t(n);
}

bool Store::loadKeys() {
  keys_ = std::make_unique<report_lines::Keys>();
  parts_ = std::make_unique<report_lines::Parts>();
  if (auto* n = db_.cached(QStringLiteral("SELECT COALESCE(MAX(k), -1) + 1 FROM lineKeys"))) {
    if (n->step()) keys_->reserve(size_t(std::max<int64_t>(n->i64(0), 0)));
    n->reset();
  }
  auto* st = db_.cached(QStringLiteral("SELECT k, pid, vid, name, label FROM lineKeys ORDER BY k"));
  if (!st) return false;
  auto valueAt = [&](int col) {
    report_lines::Value v;
    switch (st->type(col)) {
      case sql::Type::Integer:
      case sql::Type::Real:
        v.kind = report_lines::Value::Number;
        v.number = st->real(col);
        break;
      case sql::Type::Null:
        break;
      default:
        v.kind = report_lines::Value::Text;
        v.text.assign(st->view(col));
    }
    return v;
  };
  while (st->step()) {
    const int64_t k = st->i64(0);
    if (k < 0 || k >= int64_t(UINT32_MAX)) continue;
    report_lines::Key key;
    key.pid.assign(st->view(1));
    key.hasVid = !st->isNull(2);
    if (key.hasVid) key.vid.assign(st->view(2));
    key.name = valueAt(3);
    key.label = valueAt(4);
    std::string id = key.id();
    keys_->put(uint32_t(k), std::move(key), std::move(id));
  }
  const bool failed = st->failed();
  st->reset();
  keys_->sorted();  // the first report finds the items' order ready
  return !failed;
}

bool Store::resetSales() {
  salesBelow_.reset();
  if (meta("lines") == kSalesVersion) return true;
  if (meta("salesFill") == kSalesVersion) {
    // A fill under way when the till last closed goes on where it stopped.
    salesBelow_ = meta("salesBelow").value_or(kAboveAllTimes);
    return true;
  }
  // A new file, or one from before this form of the table: the derived
  // tables start empty and every order is still to be read into them.
  // Nothing long happens here; the orders are read a slice at a time after
  // opening, and reports read the rest from the records meanwhile. The
  // opening's transaction holds these steps together.
  auto* any = db_.cached(QStringLiteral("SELECT 1 FROM rec WHERE c='orders' LIMIT 1"));
  bool ok = any != nullptr;
  const bool hasOrders = ok && any->step();
  if (any) {
    ok = ok && !any->failed();
    any->reset();
  }
  ok = ok && db_.exec("DROP TABLE IF EXISTS lines") && db_.exec("DROP TABLE IF EXISTS sales") &&
       db_.exec("DROP TABLE IF EXISTS lineKeys") && db_.exec(kSalesTable) && db_.exec(kLineKeysTable);
  if (hasOrders) {
    ok = ok && setMeta("lines", std::nullopt) && setMeta("salesFill", kSalesVersion) &&
         setMeta("salesBelow", kAboveAllTimes);
  } else {
    ok = ok && setMeta("lines", kSalesVersion);
  }
  if (!ok) return false;
  if (hasOrders) salesBelow_ = kAboveAllTimes;
  return true;
}

void Store::fillSales() {
  if (!salesBelow_) return;
  fillTimer_.start(kFillPause, [this] {
    if (closed_ || !salesBelow_) return;
    if (fillSlice()) {
      fillSales();
      return;
    }
    // A busy file tries again later; a damaged one is the check's to report,
    // and the reports keep reading the records meanwhile.
    if (!damaged()) fillTimer_.start(async::ms(1000), [this] { fillSales(); });
  });
}

bool Store::fillSlice() {
  // Newest first: the periods a shop looks at most are ready soonest. Orders
  // of one created time are read whole, so that everything at or after the
  // mark is in the table.
  auto* sel = db_.cached(QStringLiteral(
      "SELECT created, j FROM rec WHERE c='orders' AND deleted=0 AND created < ? ORDER BY created DESC LIMIT ?"));
  auto* same = db_.cached(QStringLiteral("SELECT j FROM rec WHERE c='orders' AND deleted=0 AND created = ?"));
  if (!sel || !same) return false;
  if (!db_.exec("BEGIN")) return false;
  const size_t keysBefore = keys_->byNumber.size();
  sel->reset().bind(1, *salesBelow_).bind(2, kFillRows);
  QElapsedTimer spent;
  spent.start();
  bool ok = true;
  bool more = false;  // stopped before the end: older orders may be left
  int64_t rows = 0;
  QString last;
  while (ok && sel->step()) {
    last = sel->text(0);
    if (auto j = decode(sel->bytes(1))) ok = writeSale(*j);
    if (++rows == kFillRows || (rows >= kFillFloor && spent.elapsed() >= kFillBudget.count())) {
      more = true;
      break;
    }
  }
  ok = ok && !sel->failed();
  sel->reset();
  std::optional<QString> below;
  if (ok && more) {
    same->reset().bind(1, last);
    while (ok && same->step())
      if (auto j = decode(same->bytes(0))) ok = writeSale(*j);
    ok = ok && !same->failed();
    same->reset();
    below = last;
  }
  if (below) {
    ok = ok && setMeta("salesBelow", below);
  } else {
    ok = ok && setMeta("lines", kSalesVersion) && setMeta("salesFill", std::nullopt) &&
         setMeta("salesBelow", std::nullopt);
  }
  if (ok && db_.exec("COMMIT")) {
    salesBelow_ = below;
    return true;
  }
  db_.exec("ROLLBACK");
  dropKeysFrom(keysBefore);
  return false;
}

void Store::dropKeysFrom(size_t n) {
  keys_->dropFrom(n);
  // Parts name their items by key number, and those numbers are given again.
  parts_->clear();
}

void Store::journal(std::function<void()> undo) {
  if (undo_) undo_->push_back(std::move(undo));
}

void Store::setCached(int index, const Rec& rec) {
  Cached& c = cache_[index];
  const bool products = index == productsIndex_;
  const QString id = records::uuidOf(*rec);
  auto it = c.index.find(id);
  if (it != c.index.end()) {
    const size_t pos = *it;
    Rec old = c.items[pos];
    c.items[pos] = rec;
    if (products) {
      indexBarcode(pos, old, rec);
      productKeys_.set(pos, *rec);
    }
    journal([this, index, pos, old, products] {
      Rec now = cache_[index].items[pos];
      cache_[index].items[pos] = old;
      if (products) {
        indexBarcode(pos, now, old);
        productKeys_.set(pos, *old);
      }
    });
  } else {
    const size_t pos = c.items.size();
    c.index.insert(id, pos);
    c.items.push_back(rec);
    if (products) {
      indexBarcode(pos, nullptr, rec);
      productKeys_.set(pos, *rec);
    }
    journal([this, index, id, products] {
      Cached& cc = cache_[index];
      if (products) {
        indexBarcode(cc.items.size() - 1, cc.items.back(), nullptr);
        productKeys_.pop();
      }
      cc.items.pop_back();
      cc.index.remove(id);
    });
  }
}

QString Store::barcodeOf(const Json& product) {
  if (records::isDeleted(product)) return {};
  return textOf(member(product, records::product::kBarcode)).trimmed();
}

void Store::indexBarcode(size_t pos, const Rec& was, const Rec& now) {
  const QString before = was ? barcodeOf(*was) : QString();
  const QString after = now ? barcodeOf(*now) : QString();
  if (before == after) return;
  if (!before.isEmpty()) {
    auto it = barcodes_.find(before);
    if (it != barcodes_.end()) {
      std::vector<size_t>& at = *it;
      at.erase(std::remove(at.begin(), at.end(), pos), at.end());
      if (at.empty()) barcodes_.erase(it);
    }
  }
  if (!after.isEmpty()) {
    std::vector<size_t>& at = barcodes_[after];
    at.insert(std::lower_bound(at.begin(), at.end(), pos), pos);
  }
}

Rec Store::productByBarcode(const QString& code) const {
  if (closed_ || productsIndex_ < 0) return nullptr;
  const auto it = barcodes_.constFind(code.trimmed());
  if (it == barcodes_.constEnd() || it->empty()) return nullptr;
  return cache_[size_t(productsIndex_)].items[it->front()];
}

void Store::addDirty(int index, const QString& uuid) {
  if (dirty_[index].contains(uuid)) return;
  dirty_[index].insert(uuid);
  journal([this, index, uuid] { dirty_[index].remove(uuid); });
}

void Store::removeDirty(int index, const QString& uuid) {
  if (!dirty_[index].remove(uuid)) return;
  journal([this, index, uuid] { dirty_[index].insert(uuid); });
}

void Store::replaceOps(std::vector<Json> ops) {
  if (undo_)
    journal([this, old = ops_] {
      ops_ = old;
      indexOps();
    });
  ops_ = std::move(ops);
  indexOps();
}

void Store::indexOps() {
  opIds_.clear();
  opIds_.reserve(qsizetype(ops_.size()));
  for (const Json& o : ops_) opIds_.insert(textOf(member(o, records::op::kUuid)));
}

void Store::remember(int index, const QString& collection, const Rec& rec) {
  if (!records::isLogCollection(collection)) {
    setCached(index, rec);
    return;
  }
  const QString key = collection + QLatin1Char('|') + records::uuidOf(*rec);
  auto it = logIndex_.find(key);
  if (it != logIndex_.end()) {
    logCache_.erase(*it);
    logIndex_.erase(it);
  }
  logCache_.push_back(LogEntry{key, rec});
  logIndex_.insert(key, std::prev(logCache_.end()));
  if (logCache_.size() > kLogCacheSize) {
    logIndex_.remove(logCache_.front().key);
    logCache_.pop_front();
  }
}

Rec Store::put(const QString& collection, const Json& map) {
  int ci = 0;
  if (!usable(collection, &ci)) return nullptr;
  if (!map.is_object()) {
    refuse("not_object");
    return nullptr;
  }
  namespace k = records::key;
  QString id = textOf(member(map, k::kUuid));
  if (id.isEmpty()) id = util::uuid4();
  const QString now = nowIso();
  // A stored version that could not be read must not be replaced by the
  // few fields given here.
  const std::optional<Rec> found = lookup(ci, collection, id);
  if (!found) return nullptr;
  const Rec& old = *found;

  Json rec = old ? *old : Json::object();
  for (auto it = map.begin(); it != map.end(); ++it) rec[it.key()] = it.value();
  rec[k::kUuid] = id;
  rec[k::kUpdatedAt] = now;
  rec[k::kDeleted] = records::isDeleted(map);
  if (old && old->contains(k::kCreatedAt)) {
    rec[k::kCreatedAt] = (*old)[k::kCreatedAt];
  } else if (map.contains(k::kCreatedAt)) {
    rec[k::kCreatedAt] = map[k::kCreatedAt];
  } else {
    rec[k::kCreatedAt] = now;
  }

  if (!write(collection, rec, true, &old)) return nullptr;
  Rec stored = std::make_shared<const Json>(std::move(rec));
  remember(ci, collection, stored);
  addDirty(ci, id);
  changed();
  return stored;
}

bool Store::remove(const QString& collection, const QString& uuid) {
  int ci = 0;
  if (!usable(collection, &ci)) return false;
  Rec old = rawGet(collection, uuid);
  if (!old) return false;
  Json copy = *old;
  copy[records::key::kDeleted] = true;
  return put(collection, copy) != nullptr;
}

Rec Store::get(const QString& collection, const QString& uuid) {
  if (uuid.isEmpty()) return nullptr;
  Rec r = rawGet(collection, uuid);
  if (!r || records::isDeleted(*r)) return nullptr;
  return r;
}

Rec Store::rawGet(const QString& collection, const QString& uuid) {
  int ci = 0;
  if (!usable(collection, &ci)) return nullptr;
  return lookup(ci, collection, uuid).value_or(nullptr);
}

std::optional<Rec> Store::lookup(int ci, const QString& collection, const QString& uuid) {
  // A record marked unsent has a row (a mark is written with its row, and
  // rows are never deleted): when it cannot be found, the file has lost
  // track of its own rows.
  auto none = [&] {
    if (dirty_[ci].contains(uuid)) noteDamage();
    return Rec();
  };
  if (!records::isLogCollection(collection)) {
    const Cached& c = cache_[ci];
    auto it = c.index.find(uuid);
    return it == c.index.end() ? none() : c.items[*it];
  }
  auto hit = logIndex_.find(collection + QLatin1Char('|') + uuid);
  if (hit != logIndex_.end()) return (*hit)->rec;
  auto* st = db_.cached(QStringLiteral("SELECT j FROM rec WHERE c=? AND uuid=?"));
  if (!st) {
    failDb();
    return std::nullopt;
  }
  st->bind(1, collection).bind(2, uuid);
  std::optional<Json> j;
  bool found = false;
  if (st->step()) {
    found = true;
    j = decode(st->bytes(0));
  }
  const bool failed = st->failed();
  st->reset();
  if (failed) {
    failDb();
    return std::nullopt;
  }
  // A row whose text no longer decodes is damage, not "no such row": it
  // could not be read.
  if (found && !j) {
    noteDamage();
    return std::nullopt;
  }
  if (!j) return none();
  Rec r = std::make_shared<const Json>(std::move(*j));
  remember(ci, collection, r);
  return r;
}

std::optional<std::vector<Rec>> Store::rows(sql::Stmt* st, const std::function<void(const sql::Stmt*)>& each) {
  if (!st) {
    failDb();
    return std::nullopt;
  }
  std::vector<Rec> out;
  while (st->step()) {
    if (each) each(st);
    if (auto j = decode(st->bytes(0))) out.push_back(std::make_shared<const Json>(std::move(*j)));
  }
  const bool failed = st->failed();
  st->reset();
  if (failed) {
    failDb();
    return std::nullopt;
  }
  return out;
}

std::vector<Rec> Store::all(const QString& collection) {
  int ci = 0;
  if (!usable(collection, &ci)) return {};
  if (records::isLogCollection(collection)) {
    auto* st = db_.cached(QStringLiteral("SELECT j FROM rec WHERE c=? AND deleted=0"));
    if (st) st->bind(1, collection);
    return rows(st).value_or(std::vector<Rec>());
  }
  std::vector<Rec> out;
  out.reserve(cache_[ci].items.size());
  for (const Rec& r : cache_[ci].items)
    if (!records::isDeleted(*r)) out.push_back(r);
  return out;
}

std::vector<Rec> Store::raw(const QString& collection) {
  int ci = 0;
  if (!usable(collection, &ci)) return {};
  if (records::isLogCollection(collection)) {
    auto* st = db_.cached(QStringLiteral("SELECT j FROM rec WHERE c=?"));
    if (st) st->bind(1, collection);
    return rows(st).value_or(std::vector<Rec>());
  }
  return cache_[ci].items;
}

bool Store::applyRemote(const QString& collection, const Json& pulled) {
  return applyRemote(collection, pulled, ops_);
}

bool Store::applyRemote(const QString& collection, const Json& pulled, const std::vector<Json>& pendingOps) {
  int ci = 0;
  if (!usable(collection, &ci)) return false;
  if (!pulled.is_object()) return refuse("not_object");
  const QString id = records::uuidOf(pulled);
  // No identity, or one no record really has: nothing to merge it with.
  if (!records::keepsUuid(id)) return true;  // dropped
  if (dirty_[ci].contains(id)) {
    if (Rec local = rawGet(collection, id)) {
      const QString mine = textOf(member(*local, records::key::kUpdatedAt)).left(19);
      const Json& stamp = member(pulled, records::key::kUpdatedAt);
      // A stamp that is no time would sort after every real one as text: it
      // never beats a change that waits to be sent.
      const auto when = stamp.is_string() ? iso::parse(textOf(stamp)) : std::nullopt;
      if (!when || !when->hasTime) return true;
      const QString theirs = textOf(stamp).left(19);
      if (mine >= theirs) return true;  // the unsent local change wins
    }
  }
  Json copy = pulled;
  if (collection == QLatin1String(records::coll::kProducts)) mergeStock(copy, pendingOps);
  if (!write(collection, copy, false)) return false;
  removeDirty(ci, id);
  remember(ci, collection, std::make_shared<const Json>(std::move(copy)));
  return true;
}

bool Store::batch(const std::function<bool()>& fn) {
  if (closed_) return refuse("closed");
  if (undo_) {
    // Joins the open transaction; the outer batch decides.
    bool ok = false;
    try {
      ok = fn();
    } catch (...) {
      ok = false;
    }
    if (!ok) batchFailed_ = true;
    return ok;
  }
  if (!db_.exec("BEGIN")) return failDb();
  std::vector<std::function<void()>> undo;
  undo_ = &undo;
  batchFailed_ = false;
  bool fnOk = false;
  try {
    fnOk = fn();
  } catch (...) {
    fnOk = false;
  }
  const bool dbFailed = batchFailed_;
  undo_ = nullptr;
  batchFailed_ = false;
  if (fnOk && !dbFailed && !closed_ && db_.exec("COMMIT")) {
    layOutOrders();
    return true;
  }
  if (db_.isOpen()) db_.exec("ROLLBACK");
  // Memory follows the database back: undo in reverse order, and forget the
  // log cache (it refills from the rows on the next read).
  for (auto it = undo.rbegin(); it != undo.rend(); ++it) (*it)();
  logCache_.clear();
  logIndex_.clear();
  error_ = QString::fromLatin1(fnOk || dbFailed ? "db" : "batch");
  return false;
}

void Store::changed() { touch(); }

void Store::touch() {
  if (closed_) return;
  saveTimer_.start(kMetaSaveDelay, [this] { save(); });
}

void Store::save() {
  if (closed_) return;
  batch([this] {
    const QString off = QString::number(clockOffsetMs_);
    const QString rev = QString::number(rev_);
    return setMeta("since", since_) && setMeta("clockOffsetMs", off) && setMeta("rev", rev);
  });
  // The writes have paused: a good moment to copy the log into the file, so
  // that SQLite's own copy (run inside whichever commit finds the log long)
  // seldom lands in a sale. A short log waits for more: each copy syncs the
  // disk twice.
  if (writes_ - checkpointedAt_ >= kIdleCheckpointWrites) {
    db_.exec("PRAGMA wal_checkpoint(PASSIVE)");
    checkpointedAt_ = writes_;
  }
}

QCoro::Task<void> Store::flush() {
  saveTimer_.stop();
  save();
  co_return;
}

QCoro::Task<void> Store::close() {
  shutDown();
  co_return;
}

int64_t Store::pendingCount() const {
  int64_t n = int64_t(ops_.size());
  for (const auto& d : dirty_) n += d.size();
  return n;
}

const QSet<QString>& Store::dirty(const QString& collection) const {
  static const QSet<QString> none;
  const int ci = records::collectionIndex(collection);
  return ci < 0 ? none : dirty_[ci];
}

bool Store::markClean(const QString& collection, const QString& uuid) {
  int ci = 0;
  if (!usable(collection, &ci)) return false;
  auto* st = db_.cached(QStringLiteral("UPDATE rec SET dirty=0 WHERE c=? AND uuid=?"));
  if (!st) return failDb();
  st->bind(1, collection).bind(2, uuid);
  if (!st->run()) return failDb();
  removeDirty(ci, uuid);
  return true;
}

bool Store::markAllClean(const QString& collection) {
  int ci = 0;
  if (!usable(collection, &ci)) return false;
  auto* st = db_.cached(QStringLiteral("UPDATE rec SET dirty=0 WHERE c=? AND dirty=1"));
  if (!st) return failDb();
  st->bind(1, collection);
  if (!st->run()) return failDb();
  const QSet<QString> was = dirty_[ci];
  for (const QString& id : was) removeDirty(ci, id);
  return true;
}
