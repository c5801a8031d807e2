/*
 * Finds SQLite at run time and wraps its C functions as a connection and its statements. The first
 * question about the library loads it and fills one table of function pointers shared by the whole
 * process; openWith() checks that this worked, so a Db holding a handle calls through the table
 * without asking again. Statements come from prepare(), owned by the caller, or from cached(),
 * owned by the Db. Values are bound, then step() or run() executes, and errors go back through
 * noteFailure() into the Db, which must therefore outlive its statements.
 */
#include "core/store/sqlite_lib.h"

#include <QLibrary>
#include <QStringList>
#include <sqlite3.h>

namespace sql {
namespace {

// The header is used for types and constants only; every call goes through
// these pointers, filled from the library found at run time.
struct Api {
  decltype(&sqlite3_open_v2) open_v2 = nullptr;
  decltype(&sqlite3_close_v2) close_v2 = nullptr;
  decltype(&sqlite3_exec) exec = nullptr;
  decltype(&sqlite3_prepare_v2) prepare_v2 = nullptr;
  decltype(&sqlite3_step) step = nullptr;
  decltype(&sqlite3_reset) reset = nullptr;
  decltype(&sqlite3_clear_bindings) clear_bindings = nullptr;
  decltype(&sqlite3_finalize) finalize = nullptr;
  decltype(&sqlite3_bind_text) bind_text = nullptr;
  decltype(&sqlite3_bind_int64) bind_int64 = nullptr;
  decltype(&sqlite3_bind_double) bind_double = nullptr;
  decltype(&sqlite3_bind_null) bind_null = nullptr;
  decltype(&sqlite3_bind_blob) bind_blob = nullptr;
  decltype(&sqlite3_column_type) column_type = nullptr;
  decltype(&sqlite3_column_text) column_text = nullptr;
  decltype(&sqlite3_column_bytes) column_bytes = nullptr;
  decltype(&sqlite3_column_blob) column_blob = nullptr;
  decltype(&sqlite3_column_int64) column_int64 = nullptr;
  decltype(&sqlite3_column_double) column_double = nullptr;
  decltype(&sqlite3_errmsg) errmsg = nullptr;
  decltype(&sqlite3_get_autocommit) get_autocommit = nullptr;
};

struct Loaded {
  Api api;
  bool ok = false;
  QString error;
  QLibrary lib;
};

QStringList candidates() {
#if defined(Q_OS_WIN)
  return {QStringLiteral("sqlite3.dll"), QStringLiteral("winsqlite3.dll")};
#elif defined(Q_OS_MACOS)
  return {QStringLiteral("libsqlite3.dylib")};
#else
  return {QStringLiteral("libsqlite3.so.0"), QStringLiteral("libsqlite3.so")};
#endif
}

// Notes just the first missing name but still fills later slots, so the caller can resolve the
// whole table and check missing once at the end.
template <typename F>
bool resolve(QLibrary& lib, F& slot, const char* name, QString& missing) {
  slot = reinterpret_cast<F>(lib.resolve(name));
  if (!slot && missing.isEmpty()) missing = QString::fromLatin1(name);
  return slot != nullptr;
}

Loaded& loaded() {
  // Runs once: the outcome, failure included, holds until the process ends. The object is not
  // deleted, so the pointers still work for a Db destroyed late during exit.
  static Loaded* L = [] {
    auto* l = new Loaded;
    QString lastError;
    for (const QString& name : candidates()) {
      l->lib.setFileName(name);
      if (!l->lib.load()) {
        lastError = l->lib.errorString();
        continue;
      }
      QString missing;
      Api& a = l->api;
      resolve(l->lib, a.open_v2, "sqlite3_open_v2", missing);
      resolve(l->lib, a.close_v2, "sqlite3_close_v2", missing);
      resolve(l->lib, a.exec, "sqlite3_exec", missing);
      resolve(l->lib, a.prepare_v2, "sqlite3_prepare_v2", missing);
      resolve(l->lib, a.step, "sqlite3_step", missing);
      resolve(l->lib, a.reset, "sqlite3_reset", missing);
      resolve(l->lib, a.clear_bindings, "sqlite3_clear_bindings", missing);
      resolve(l->lib, a.finalize, "sqlite3_finalize", missing);
      resolve(l->lib, a.bind_text, "sqlite3_bind_text", missing);
      resolve(l->lib, a.bind_int64, "sqlite3_bind_int64", missing);
      resolve(l->lib, a.bind_double, "sqlite3_bind_double", missing);
      resolve(l->lib, a.bind_null, "sqlite3_bind_null", missing);
      resolve(l->lib, a.bind_blob, "sqlite3_bind_blob", missing);
      resolve(l->lib, a.column_type, "sqlite3_column_type", missing);
      resolve(l->lib, a.column_text, "sqlite3_column_text", missing);
      resolve(l->lib, a.column_bytes, "sqlite3_column_bytes", missing);
      resolve(l->lib, a.column_blob, "sqlite3_column_blob", missing);
      resolve(l->lib, a.column_int64, "sqlite3_column_int64", missing);
      resolve(l->lib, a.column_double, "sqlite3_column_double", missing);
      resolve(l->lib, a.errmsg, "sqlite3_errmsg", missing);
      resolve(l->lib, a.get_autocommit, "sqlite3_get_autocommit", missing);
      if (missing.isEmpty()) {
        l->ok = true;
        return l;
      }
      // The pointers found so far are zeroed along with the unloading, as they would lead into
      // code that is gone; the next candidate starts with an empty table.
      lastError = name + QStringLiteral(" lacks ") + missing;
      l->api = Api{};
      l->lib.unload();
    }
    // With several candidates this is the error of the last one tried.
    l->error = lastError.isEmpty() ? QStringLiteral("no SQLite library found") : lastError;
    return l;
  }();
  return *L;
}

const Api& api() { return loaded().api; }

}  // namespace

bool available() { return loaded().ok; }
QString loadError() { return loaded().error; }

Db::~Db() { close(); }

void Db::noteFailure(int rc) {
  // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 & 0xff
  // gives 10, SQLITE_IOERR. The mask has to come before the comparison below, or extended forms of
  // SQLITE_CORRUPT would be missed. The corruption flag stays set through close() and a later
  // open.
  code_ = rc & 0xff;
  if (code_ == SQLITE_CORRUPT || code_ == SQLITE_NOTADB) sawCorruption_ = true;
  message_ = db_ ? QString::fromUtf8(api().errmsg(db_)) : QStringLiteral("not open");
}

bool Db::open(const QString& path) { return openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); }

bool Db::openToRead(const QString& path) { return openWith(path, SQLITE_OPEN_READONLY); }

bool Db::openWith(const QString& path, int flags) {
  close();
  if (!available()) {
    code_ = SQLITE_CANTOPEN;
    message_ = loadError();
    return false;
  }
  const QByteArray p = path.toUtf8();
  // NOMUTEX leaves out the library's own locking of the connection, so one thread at a time may
  // use it and its statements.
  const int rc = api().open_v2(p.constData(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle. It carries the message, so it is read first and
    // closed after.
    noteFailure(rc);
    if (db_) api().close_v2(db_);
    db_ = nullptr;
    return false;
  }
  return true;
}

void Db::close() {
  cache_.clear();  // statements go before the connection
  // Statements from prepare() may still be alive here; close_v2 then puts off the real closing
  // until the last of them is finalized.
  if (db_) api().close_v2(db_);
  db_ = nullptr;
}

bool Db::exec(const char* sqlText) {
  if (!db_) return false;
  const int rc = api().exec(db_, sqlText, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    noteFailure(rc);
    return false;
  }
  return true;
}

std::unique_ptr<Stmt> Db::prepare(const QString& sqlText) {
  if (!db_) return nullptr;
  const QByteArray t = sqlText.toUtf8();
  sqlite3_stmt* s = nullptr;
  const int rc = api().prepare_v2(db_, t.constData(), int(t.size()), &s, nullptr);
  if (rc != SQLITE_OK || !s) {
    // Text holding no statement, such as an empty string or a lone comment, gives SQLITE_OK and no
    // statement. It is reported as SQLITE_ERROR so that nullptr comes with a failure code.
    noteFailure(rc == SQLITE_OK ? SQLITE_ERROR : rc);
    if (s) api().finalize(s);
    return nullptr;
  }
  return std::unique_ptr<Stmt>(new Stmt(this, s));
}

Stmt* Db::cached(const QString& sqlText) {
  // A hit is handed out reset and without bindings. Callers using the same text share one
  // statement, so asking again ends a run still in progress. The pointer stays valid until
  // close(), even when the vector grows, because the entries own their statements through
  // unique_ptr.
  for (auto& [text, stmt] : cache_)
    if (text == sqlText) return &stmt->reset();
  auto s = prepare(sqlText);
  if (!s) return nullptr;
  cache_.emplace_back(sqlText, std::move(s));
  return cache_.back().second.get();
}

// False inside an open transaction, and also when no database is open.
bool Db::autocommit() const { return db_ && api().get_autocommit(db_) != 0; }

Stmt::~Stmt() {
  if (s_) api().finalize(s_);
}

Stmt& Stmt::reset() {
  api().reset(s_);
  // The library's reset keeps the bindings; without this a parameter left unbound would carry its
  // value from the run before.
  api().clear_bindings(s_);
  failed_ = false;
  return *this;
}

Stmt& Stmt::bind(int i, const QString& v) { return bind(i, v.toUtf8()); }

Stmt& Stmt::bind(int i, const QByteArray& utf8) {
  // SQLITE_TRANSIENT makes the library copy the bytes during the call. The QString overload passes
  // a temporary that is gone before the statement runs.
  api().bind_text(s_, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
  return *this;
}

Stmt& Stmt::bind(int i, const std::string& utf8) {
  api().bind_text(s_, i, utf8.data(), int(utf8.size()), SQLITE_TRANSIENT);
  return *this;
}

Stmt& Stmt::bind(int i, int64_t v) {
  api().bind_int64(s_, i, v);
  return *this;
}

Stmt& Stmt::bind(int i, double v) {
  api().bind_double(s_, i, v);
  return *this;
}

Stmt& Stmt::bindBlob(int i, std::string_view bytes) {
  // A zero-length blob is still a blob, not NULL.
  static const char kNone = 0;
  api().bind_blob(s_, i, bytes.empty() ? &kNone : bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
  return *this;
}

Stmt& Stmt::bindNull(int i) {
  api().bind_null(s_, i);
  return *this;
}

bool Stmt::step() {
  const int rc = api().step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) {
    // Stays set until reset(), so a caller can tell the end of the rows from an error after its
    // loop.
    failed_ = true;
    db_->noteFailure(rc);
    api().reset(s_);  // releases read locks held by a failed run
  }
  return false;
}

bool Stmt::run() {
  // Rows, if there are any, are stepped over and dropped.
  while (step()) {
  }
  // Ends the run so that the statement holds no lock while it waits to be used again; the bindings
  // remain.
  api().reset(s_);
  return !failed_;
}

Type Stmt::type(int col) const { return static_cast<Type>(api().column_type(s_, col)); }

QByteArray Stmt::bytes(int col) const {
  // The text is asked for before its length: column_text may convert the value to UTF-8, and
  // column_bytes then counts the converted form. NULL comes out as an empty array.
  const auto* p = reinterpret_cast<const char*>(api().column_text(s_, col));
  const int n = api().column_bytes(s_, col);
  return p ? QByteArray(p, n) : QByteArray();
}

std::string_view Stmt::view(int col) const {
  const auto* p = reinterpret_cast<const char*>(api().column_text(s_, col));
  const int n = api().column_bytes(s_, col);
  return p ? std::string_view(p, size_t(n)) : std::string_view();
}

std::string_view Stmt::blob(int col) const {
  // A zero-length blob gives a null pointer just as NULL does, so both come out empty; isNull()
  // tells them apart.
  const auto* p = static_cast<const char*>(api().column_blob(s_, col));
  const int n = api().column_bytes(s_, col);
  return p ? std::string_view(p, size_t(n)) : std::string_view();
}

QString Stmt::text(int col) const { return QString::fromUtf8(bytes(col)); }

int64_t Stmt::i64(int col) const { return api().column_int64(s_, col); }

double Stmt::real(int col) const { return api().column_double(s_, col); }

}  // namespace sql
