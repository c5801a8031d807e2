#pragma once
// Store: every business record of one shop, on the device, so the till keeps
// selling without a network. One SQLite file per shop ("shop_<id>.db" in the
// data folder); the reference collections live whole in memory, the log
// collections (orders, notes, operations, supplier operations, activity) are
// read by query through a small recently-used cache. Local writes are marked
// dirty for the sync engine; pulled records merge in through applyRemote.
//
// Everything runs synchronously on the UI loop: a batch runs to its end
// before anything else happens. Opening, flush and close are tasks only
// because callers await them between other waits.
//
// Failures are values: a refused or failed call returns a null Rec or false,
// and error() names the reason ("closed", "collection", "not_object", "db").
// Queries and reports answer none when they could not run, so that a failed
// read is never taken for an empty list or a period without sales. A closed
// store refuses every call.
//
// Records are shared immutable values (Rec). A change never edits a handed-out
// object: put, applyRemote and stock operations store a new object in its
// place. Whatever a caller remembers per record object (search keys, labels)
// may therefore be keyed by the object's identity, held weakly, and stays
// valid exactly as long as the object is the stored one or still referenced.

#include "core/base/async.h"
#include "core/base/json.h"
#include "core/store/file_check.h"
#include "core/store/order_index.h"
#include "core/store/product_keys.h"
#include "core/store/records.h"
#include "core/store/sqlite_lib.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <array>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

class Store;
namespace report_lines {
struct Keys;
struct Line;
class Fold;
class Parts;
}  // namespace report_lines

// The outcome of Store::open: the store, or a short reason why it is not
// there: "sqlite_missing", "unwritable", "locked", "corrupt",
// "newer_version" (a file format this library cannot write), "failed".
struct StoreOpen {
  std::shared_ptr<Store> store;
  QString error;
  QString detail;  // the library's own message, for logs
  explicit operator bool() const { return store != nullptr; }
};

struct ClientStats {
  int64_t count = 0;  // live orders of the client
  double debt = 0;    // unpaid live orders, max(total - prepaid, 0) each, cents
  double spent = 0;   // totals of live orders, cents
};

struct StaffTotals {
  int64_t count = 0;
  double sum = 0;
};

struct ReportItem {
  QString pid;
  std::optional<QString> vid;
  QString name;
  std::optional<QString> label;
  double qty = 0;
  double sum = 0;       // qty x price
  double cost = 0;      // cost x qty over lines with a cost above 0
  double withCost = 0;  // price x qty over the same lines
  int64_t missing = 0;  // lines without a cost above 0
};

// Period figures; money is not rounded here (the screens round it).
struct StoreReport {
  int64_t count = 0;
  double revenue = 0;
  double discount = 0;
  double unpaid = 0;
  int64_t canceled = 0;
  QMap<QString, double> byMethod;  // "cash", "card", "online"
  QMap<QString, double> bySource;  // "" for orders without one
  QMap<QString, double> byHour;    // "0".."23" in the shop's offset
  QMap<QString, double> byDay;     // "2025-03-09" in the shop's offset
  QMap<QString, StaffTotals> byStaff;  // "" for owners' orders
  std::vector<ReportItem> items;
};

// The records a reader saw: which opening of a shop (Store::serial) and how
// far it had written. Whatever is kept from them stays true while this stays.
struct StoreVersion {
  uint64_t serial = 0;
  int64_t writes = 0;
  bool operator==(const StoreVersion&) const = default;
};

class Store {
 public:
  static constexpr size_t kLogCacheSize = 3000;
  static constexpr async::ms kMetaSaveDelay{400};
  // After this many record writes the write log is copied into the file
  // once writes pause (SQLite copies it itself, inside a commit, at about
  // 4 MB: some hundred order writes).
  static constexpr int64_t kIdleCheckpointWrites = 25;
  // Order codes at or above this are not numbers the till gave.
  static constexpr int64_t kCodeCeiling = 999999999;
  // What one slice of the check after opening reads: records (each text
  // decoded), or entries of an index. A fixed amount, a few milliseconds.
  static constexpr int64_t kCheckRows = 500;
  static constexpr int64_t kCheckEntries = 4000;
  // The one-time fill of the report's table reads at most this many orders
  // per slice and, once it has read kFillFloor, stops a slice after
  // kFillBudget, pausing kFillPause between slices, so that typing and
  // scanning go on meanwhile. Work that stops on the clock alone would get
  // nothing done on a machine that takes the processor away mid-slice.
  static constexpr int64_t kFillRows = 200;
  static constexpr int64_t kFillFloor = 50;
  static constexpr async::ms kFillBudget{4};
  static constexpr async::ms kFillPause{1};
  // A slice of the check that met a failure that is not damage (a busy
  // file, a read error from the disk, a connection that cannot open, no
  // memory) is tried again after kCheckRetryFirst, and after twice as long
  // each time it fails again, up to kCheckRetryMost: a file that stays
  // unreadable is not read for ever every second. Until the check ends
  // nothing leaves the file, so after kCheckFailsTold failures the user is
  // told (checkFailing()).
  static constexpr async::ms kCheckRetryFirst{1000};
  static constexpr async::ms kCheckRetryMost{120000};
  static constexpr int kCheckFailsTold = 3;

  // Opens (creating folder and file as needed) the database of one shop,
  // imports an older shop file once when one lies beside it, and loads the
  // cached collections. Never throws; a failure comes back as a reason.
  static QCoro::Task<StoreOpen> open(QString dataDir, qint64 shopId);
  static QString dbFileName(qint64 shopId);
  static QString legacyFileName(qint64 shopId);

  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  qint64 shopId() const { return shopId_; }
  // Which opening of a shop this store is: counted over the whole run and
  // never given twice, so that a store opened later is never taken for
  // this one, even at the same address and with the same count of writes.
  uint64_t serial() const { return serial_; }
  bool isClosed() const { return closed_; }
  QString error() const { return error_; }
  // The file is damaged: a read met corruption, a record's text no longer
  // decodes, or the check after opening failed. Nothing is cleared on top of
  // a damaged file; the user is told. onDamage runs once when it is found.
  bool damaged() const { return damaged_ || db_.sawCorruption(); }
  // Records whose text the check after opening could not read.
  int64_t unreadable() const { return unreadable_; }
  // Whether the check after opening has ended: it read every row, or the
  // file is damaged. Until then nothing should leave the file (a damaged
  // index reads without a word).
  bool checked() const { return checkDone_ || damaged(); }
  // Runs the check's next slice now rather than on its turn, for a caller
  // that waits for its end; also while the check waits out a failure. False
  // when the file could not be read now: the check tries again on its own
  // back-off.
  bool checkNow();
  // Why the check could not read the file: "busy" (another program holds
  // it), "disk" (a read error), "cantopen" (it does not open for reading),
  // "memory", "failed" (another error of the library); the library's result
  // code; and how often it failed since it began.
  struct CheckFailure {
    QString reason;
    int code = 0;
    int times = 0;
  };
  // The check keeps failing: it failed kCheckFailsTold times or more since
  // it began (this is the last failure) and has not ended, so nothing has
  // left the file since it opened. None otherwise.
  std::optional<CheckFailure> checkFailing() const;
  // The check failed and waits out its back-off before it reads again.
  bool checkWaiting() const;
  void setOnDamage(std::function<void()> fn) { onDamage_ = std::move(fn); }
  // Runs (on a later turn of the event loop) when checkFailing() begins, and
  // when a check that failed has ended.
  void setOnCheck(std::function<void()> fn) { onCheck_ = std::move(fn); }
  // Whether a row exists for the record, readable or not.
  bool hasRow(const QString& collection, const QString& uuid);

  // ---- records ----
  // Local write: merges map over the stored record, stamps the envelope,
  // marks it dirty. The given map is never changed. Null when refused.
  Rec put(const QString& collection, const Json& map);
  // Soft delete; false when refused or unknown (then nothing changes).
  bool remove(const QString& collection, const QString& uuid);
  // Null for an empty uuid, an unknown one and a deleted record.
  Rec get(const QString& collection, const QString& uuid);
  // Deleted records included.
  Rec rawGet(const QString& collection, const QString& uuid);
  // Records not deleted; cached ones in first-written order.
  std::vector<Rec> all(const QString& collection);
  // Every record, deleted ones included.
  std::vector<Rec> raw(const QString& collection);
  // The server's copy in, unless a local change not older than it waits to
  // be sent. Products get the pending stock operations re-applied.
  bool applyRemote(const QString& collection, const Json& pulled);
  bool applyRemote(const QString& collection, const Json& pulled, const std::vector<Json>& pendingOps);
  // One transaction around fn. It fails when fn returns false, throws, or a
  // write inside it fails; then the database and the memory (caches, dirty
  // sets, stock queue) are both as they were before. Nested calls join the
  // outer transaction.
  bool batch(const std::function<bool()>& fn);

  // The first product, in first-written order and not deleted, whose
  // "barcode" text, trimmed, is code; null when none. Answered from an
  // index the store keeps with the cached products (writes, pulled
  // records, stock operations and rolled-back batches included).
  Rec productByBarcode(const QString& code) const;
  // The sort keys and facts of the cached products, position by position as
  // raw("products") lists them; kept in step with every change the same way.
  const ProductKeys& productKeys() const { return productKeys_; }

  // ---- meta values and timing ----
  void touch();  // save meta 400 ms after the last call
  QCoro::Task<void> flush();
  QCoro::Task<void> close();  // only the first call does anything
  int64_t pendingCount() const;
  // Moves with every record written, local or pulled: figures a screen keeps
  // stay true while it stands still.
  int64_t writes() const { return writes_; }
  StoreVersion version() const { return {serial_, writes_}; }
  QDateTime nowUtc() const;
  QString nowIso() const;
  // A time text in the one stored form; none when it is not a time.
  static std::optional<QString> utcIso(const Json& value);

  // ---- what the sync engine reads and writes ----
  // Uuids written locally and not yet accepted; equal to the dirty column.
  const QSet<QString>& dirty(const QString& collection) const;
  // Clears one record's dirty mark in memory and in its row.
  bool markClean(const QString& collection, const QString& uuid);
  // Clears every dirty mark of a collection (changes that are never sent).
  bool markAllClean(const QString& collection);
  std::optional<QString> since() const { return since_; }
  void setSince(const std::optional<QString>& s) { since_ = s; }
  int64_t clockOffsetMs() const { return clockOffsetMs_; }
  void setClockOffsetMs(int64_t ms) { clockOffsetMs_ = ms; }
  int64_t rev() const { return rev_; }
  void setRev(int64_t r) { rev_ = r; }

  // ---- stock operation queue ----
  // The pending operations in order; equal to table ops.
  const std::vector<Json>& ops() const { return ops_; }
  // Builds, queues and applies a new operation; set wins over delta.
  // Returns the operation (null when refused).
  Json stockOp(const QString& kind, const QString& productId, const std::optional<QString>& variationId,
               std::optional<double> delta, std::optional<double> set);
  // Queues op and applies it to the cached product.
  bool addStockOp(const Json& op);
  // Queues op only: the writer already stored the stock in the product.
  bool queueStockOp(const Json& op);
  // Stock after the operations in order; none stays none under deltas.
  static std::optional<double> applyOps(std::optional<double> stock, const std::vector<Json>& ops);
  // Folds operations of the same product, variation and kind. Operations
  // already sent once keep their uuid (the server may have them already).
  bool foldStockOps();
  // Forgets operations the server accepted.
  bool dropOps(const QSet<QString>& uuids);
  // Notes that these operations went out in a request; from then on a fold
  // leaves them (and anything queued before them for the same stock) alone.
  // marked, when given, receives the ones that were not marked before.
  bool markOpsSent(const QSet<QString>& uuids, QSet<QString>* marked = nullptr);
  // Takes the mark back from operations whose request provably never left.
  bool clearOpsSent(const QSet<QString>& uuids);
  // The operation as the server gets it (local marks removed).
  static Json wireOp(const Json& op) { return records::wireForm(op); }
  // Re-applies the product's pending operations to a pulled product copy.
  static void mergeStock(Json& product, const std::vector<Json>& pendingOps);

  // ---- queries and reports (orders and other log collections) ----
  // Each answers none when the store could not run it (error() says why);
  // an empty list or zero figures are a true answer.
  // filter: "unpaid", "offline", "canceled", anything else = all.
  std::optional<std::vector<Rec>> orders(const std::optional<QString>& actor, const std::optional<QString>& clientId,
                                         const QString& filter, const std::optional<QString>& from, int64_t limit,
                                         const QString& query);
  std::optional<std::pair<int64_t, double>> ordersSummary(const std::optional<QString>& actor, const QString& filter,
                                                          const std::optional<QString>& from, const QString& query);
  // The uuids of the orders orders() lists without a client, in its order:
  // a long list reads the records of the rows it shows.
  std::optional<std::vector<QString>> orderIds(const std::optional<QString>& actor, const QString& filter,
                                               const std::optional<QString>& from, int64_t limit,
                                               const QString& query);
  // 0 when there is no order yet.
  std::optional<int64_t> maxOrderCode(const std::optional<QString>& fromUtc = std::nullopt);
  // A null Rec when there is no order yet.
  std::optional<Rec> lastOrder();
  std::optional<std::vector<Rec>> notesFor(const QString& orderId);
  // Records created or paid within [from, to], deleted ones included; an
  // order with a payment log also when any part of it may have been paid
  // within.
  std::optional<std::vector<Rec>> touchedBetween(const QString& collection, const QString& from,
                                                 const std::optional<QString>& to = std::nullopt);
  std::optional<ClientStats> clientStats(const QString& clientId);
  std::optional<QHash<QString, ClientStats>> allClientStats();
  // Figures of the orders created in [from, to); offsetMinutes shifts hours
  // and days to the shop's clock. Answered from table sales; while a file
  // from an older version is still being filled, the orders not yet in it
  // are read from their records, so the figures are the same meanwhile.
  std::optional<StoreReport> report(const std::optional<QString>& actor, const QString& from, int offsetMinutes,
                                    const QString& to);
  // Whether table sales holds every order (the fill after opening an older
  // file has finished).
  bool salesReady() const { return !salesBelow_; }
  // Order lists and summaries without a client are answered from an index
  // of every order in memory once it has been read in (at once for a shop
  // of fewer than kIndexRows orders, else a slice per turn of the event loop
  // after opening); until then, inside a batch, and while turned off they
  // walk the rows.
  static constexpr int64_t kIndexRows = 5000;  // read per slice at most
  static constexpr int64_t kIndexFloor = 1000;  // read per slice before the clock counts
  bool ordersIndexed() const { return !ordersFillTop_; }
  // Tests compare the answers of the index with those of the rows; a
  // summary the index added up is dropped with it.
  void _useOrderIndex(bool on) {
    useOrderIndex_ = on;
    tally_.reset();
  }

  // The search text of an order as written to its row.
  static QString hay(const Json& order);

 private:
  Store(qint64 shopId);

  struct Cached {
    std::vector<Rec> items;        // first-written order
    QHash<QString, size_t> index;  // uuid -> position
  };
  struct LogEntry {
    QString key;
    Rec rec;
  };

  bool refuse(const char* reason);
  bool usable(const QString& collection, int* index);
  // Connection settings, then the schema, the report tables and the loads
  // in one transaction, then the journal mode: false when the file is
  // refused, which it then is before anything was written to it.
  bool setUp();
  bool schema();
  bool load();
  bool importJson(const QString& path);
  std::optional<QString> meta(const char* key);
  bool setMeta(const char* key, const std::optional<QString>& value);
  // stored, when given, is what the row holds now (a null Rec: no row), so
  // that the write need not read it again.
  bool write(const QString& collection, const Json& rec, bool dirty, const Rec* stored = nullptr);
  // The stored record of a usable collection, deleted ones included: a null
  // Rec when there is none, none when it could not be read.
  std::optional<Rec> lookup(int index, const QString& collection, const QString& uuid);
  // Drops the order's row of table sales, found under its stored created
  // (read from the row unless the stored record is given).
  bool dropSale(const QString& uuid, const Rec* stored, std::optional<int64_t>* wasCode);
  // Keeps the highest order code below kCodeCeiling in step with a written
  // order that had code `was` (none when new) and now has `now`.
  void followCode(std::optional<int64_t> was, int64_t now);
  // Writes the order's row of table sales (its figures and packed lines).
  bool writeSale(const Json& order);
  // The columns of an order's row that the order index keeps.
  static OrderIndex::Row orderRow(const Json& order);
  // Moves the order index with an order written (a batch may take it back).
  void indexOrder(const OrderIndex::Row& row, bool deleted);
  // Reads the orders written before the open into the order index, a slice
  // per turn of the event loop; true when the slice ran.
  void fillOrders();
  // floor: rows read whatever the clock says (the slice at opening reads a
  // whole slice).
  bool fillOrdersSlice(int64_t floor = kIndexFloor);
  // Starts reading the order index anew when writes left it needing a
  // layout; outside a batch only.
  void layOutOrders();
  bool indexAnswers(const std::optional<QString>& from) const;
  std::optional<OrderIndex::Found> findOrders(const std::optional<QString>& actor, const QString& filter,
                                              const std::optional<QString>& from, int64_t limit,
                                              const QString& query);
  // Puts orders of one creation time in the order their rows are listed in.
  bool listTies(std::vector<OrderIndex::Hit>& page);
  // The page of a list answered by the index, in the list's order.
  std::optional<std::vector<OrderIndex::Hit>> indexedPage(const std::optional<QString>& actor,
                                                          const QString& filter, const std::optional<QString>& from,
                                                          int64_t limit, const QString& query);
  // The stored orders of these uuids in their order, from the recently used
  // ones or their rows; a row that no longer decodes is left out, as a list
  // leaves it out.
  std::optional<std::vector<Rec>> ordersNamed(const std::vector<OrderIndex::Hit>& hits);
  // The number of a line's key in lineKeys, added when new.
  std::optional<uint32_t> lineKey(const report_lines::Line& line);
  // Reads lineKeys into memory.
  bool loadKeys();
  // Line keys given since n are taken back (a write rolled back).
  void dropKeysFrom(size_t n);
  // A report's query over [from, to), narrowed to the employee when asked,
  // bound and ready to step; null when it could not be prepared.
  sql::Stmt* periodRows(QString sqlText, const std::optional<QString>& actor, const QString& from, const QString& to);
  // Adds table sales' rows of [from, to) to fold; false when the read failed.
  bool foldSales(report_lines::Fold& fold, const std::optional<QString>& actor, const QString& from,
                 const QString& to);
  // Sets up table sales for a file written before it (or in an older form)
  // and notes that every order is still to be read into it.
  bool resetSales();
  // Reads the next orders into table sales, newest first, a slice per turn
  // of the event loop.
  void fillSales();
  bool fillSlice();
  void remember(int index, const QString& collection, const Rec& rec);
  // Resets a finished query: value, or none (and error() "db") when it failed.
  template <typename T>
  std::optional<T> finish(sql::Stmt* st, T value);
  // Every decodable record of a query's first column; none when it failed.
  // each, when given, sees every row, decodable or not.
  std::optional<std::vector<Rec>> rows(sql::Stmt* st, const std::function<void(const sql::Stmt*)>& each = {});
  void changed();
  void save();
  bool insertOp(const Json& op);
  // Queues a copy of op (given a uuid when it has none): 1 queued, 0 already
  // queued, -1 failed.
  int enqueue(const Json& op, Json* queued);
  bool applyToProduct(const Json& op);
  bool failDb();
  // Saves the sync values once and lets go of the statements and the file.
  void shutDown();
  void noteDamage();
  void tellCheck();
  // The next slice of the check after opening on a later turn of the event
  // loop; the order index is read in first.
  void checkLater(async::ms delay);
  // The highest row number of table rec (0 when empty); none when it could
  // not be read.
  std::optional<int64_t> lastRow();
  void journal(std::function<void()> undo);
  void setCached(int index, const Rec& rec);
  // Moves the barcode index of the product at pos from was to now (either
  // may be null).
  void indexBarcode(size_t pos, const Rec& was, const Rec& now);
  static QString barcodeOf(const Json& product);
  void addDirty(int index, const QString& uuid);
  void removeDirty(int index, const QString& uuid);
  void replaceOps(std::vector<Json> ops);
  void indexOps();
  // " FROM rec ... WHERE " of an order list or summary: the index it reads.
  static QString ordersFrom(const std::optional<QString>& clientId, const QString& query);
  QString orderWhere(const std::optional<QString>& actor, const QString& filter, const std::optional<QString>& from,
                     const QString& query, const std::optional<QString>& client, QList<QString>& params) const;

  qint64 shopId_ = 0;
  uint64_t serial_ = 0;
  sql::Db db_;
  sql::Stmt* insertStmt_ = nullptr;
  sql::Stmt* createdStmt_ = nullptr;
  sql::Stmt* dropSaleStmt_ = nullptr;
  sql::Stmt* insertSaleStmt_ = nullptr;
  sql::Stmt* addKeyStmt_ = nullptr;
  // The line keys of lineKeys, kept here so a write finds a key's number
  // and a report names its items without reading the table.
  std::unique_ptr<report_lines::Keys> keys_;
  // What stretches of time added up to in earlier reports; a write of an
  // order drops the stretch it falls in.
  std::unique_ptr<report_lines::Parts> parts_;
  // Orders created before this are not yet in table sales (the fill after
  // opening an older file runs); none when every order is.
  std::optional<QString> salesBelow_;
  async::Timer fillTimer_;
  std::array<Cached, 13> cache_;
  std::array<QSet<QString>, 13> dirty_;
  // Trimmed barcode -> positions (ascending) of the live products in the
  // products cache that carry it.
  QHash<QString, std::vector<size_t>> barcodes_;
  ProductKeys productKeys_;
  int productsIndex_ = -1;
  std::vector<Json> ops_;
  // The uuids of ops_: an offline till queues thousands of operations, and
  // each new one is checked against the queue without walking it.
  QSet<QString> opIds_;
  std::optional<QString> since_;
  int64_t clockOffsetMs_ = 0;
  int64_t rev_ = -1;
  std::list<LogEntry> logCache_;  // oldest first
  QHash<QString, std::list<LogEntry>::iterator> logIndex_;
  async::Timer saveTimer_;
  async::Timer checkTimer_;
  std::unique_ptr<FileCheck> check_;
  bool checkDone_ = false;
  // Failures of the check since it began, the last of them, and when it
  // reads again after it.
  int checkFails_ = 0;
  CheckFailure checkFailure_;
  std::optional<QDateTime> checkRetryAt_;
  std::function<void()> onCheck_;
  bool closed_ = false;
  bool damaged_ = false;
  bool damageTold_ = false;
  int64_t unreadable_ = 0;
  // The check after opening read every record: with no damage found, every
  // record decodes (the store writes none that does not).
  bool rowsChecked_ = false;
  std::function<void()> onDamage_;
  int64_t writes_ = 0;
  QString error_;
  // The summary of the last order page that held every match, true while
  // no record is written.
  struct Tally {
    std::optional<QString> actor;
    QString filter;
    std::optional<QString> from;
    QString query;
    int64_t writes = 0;
    std::pair<int64_t, double> summary;
  };
  std::optional<Tally> tally_;
  OrderIndex orderIndex_;
  // Rows up to this one are still to be read into the order index (later
  // ones are put by their writes); none once every order is in.
  std::optional<int64_t> ordersFillTop_ = -1;
  // Where the read stands: the last row read, and its time (none while the
  // orders without a time are read, first).
  int64_t ordersFillAfter_ = 0;
  std::optional<QByteArray> ordersFillCreated_;
  // The uuids of the orders to read, by row number, read before the orders.
  struct FillIds {
    std::string text;  // one after another
    QHash<int64_t, std::pair<uint32_t, uint32_t>> at;  // row -> (start, length) in text
    std::optional<QByteArray> after;  // the last one read; none before the first
    bool done = false;
  };
  FillIds fillIds_;
  async::Timer ordersFillTimer_;
  bool useOrderIndex_ = true;
  // The highest order code below kCodeCeiling over every order, deleted ones
  // too: read once, then kept in step by each order write, so that a sale
  // needs no index by code. None until read, or after the order holding it
  // took a lower code.
  std::optional<int64_t> topCode_;
  int64_t checkpointedAt_ = 0;  // writes_ at the last copy of the log
  // Undo steps of the open batch, newest last; null outside a batch.
  std::vector<std::function<void()>>* undo_ = nullptr;
  bool batchFailed_ = false;
};
