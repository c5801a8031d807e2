/*
 * Runs SQLite statements and keeps the first error text on the connection. A Stmt is prepared from
 * a Db, bound, stepped and read; failures to prepare, step or exec end up in Db::fail. After a
 * failed prepare the Stmt does nothing: binds are ignored, step returns false and columns read as
 * zero or empty. A Stmt refers to its Db, which must outlive it.
 */
#include "service/db.h"

namespace svc {

Stmt::Stmt(Db& db, const char* sql) : db_(db) {
  if (sqlite3_prepare_v2(db.handle(), sql, -1, &st_, nullptr) != SQLITE_OK) {
    db_.fail(std::string("prepare: ") + sqlite3_errmsg(db.handle()));
    st_ = nullptr;
  }
}

Stmt::~Stmt() { sqlite3_finalize(st_); }

Stmt& Stmt::bind(int i, int64_t v) {
  if (st_) sqlite3_bind_int64(st_, i, v);
  return *this;
}

Stmt& Stmt::bind(int i, double v) {
  if (st_) sqlite3_bind_double(st_, i, v);
  return *this;
}

Stmt& Stmt::bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so v may go away right after the call.
  if (st_) sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  return *this;
}

Stmt& Stmt::bindNull(int i) {
  if (st_) sqlite3_bind_null(st_, i);
  return *this;
}

// False means either the end of the rows or a failure; Db::failed tells them apart.
bool Stmt::step() {
  if (!st_) return false;
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) db_.fail(std::string("step: ") + sqlite3_errmsg(db_.handle()));
  return false;
}

void Stmt::run() {
  while (step()) {
  }
}

void Stmt::reset() {
  if (!st_) return;
  sqlite3_reset(st_);
  // sqlite3_reset alone keeps the old bindings; after this call they are all NULL.
  sqlite3_clear_bindings(st_);
}

int64_t Stmt::i64(int col) const { return st_ ? sqlite3_column_int64(st_, col) : 0; }
double Stmt::real(int col) const { return st_ ? sqlite3_column_double(st_, col) : 0; }

std::string Stmt::text(int col) const {
  if (!st_) return {};
  const unsigned char* p = sqlite3_column_text(st_, col);
  // Taking the length from SQLite keeps text with zero bytes whole.
  return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(st_, col)) : std::string();
}

bool Stmt::isNull(int col) const { return !st_ || sqlite3_column_type(st_, col) == SQLITE_NULL; }

Db::~Db() { sqlite3_close(db_); }

bool Db::open(const std::string& path, std::string* error) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    if (error) *error = db_ ? sqlite3_errmsg(db_) : "cannot open";
    // SQLite can hand out a handle even when opening fails, so it is closed here, after its
    // message has been read.
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  sqlite3_busy_timeout(db_, 5000);
  return true;
}

void Db::exec(const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    fail(std::string("exec: ") + (msg ? msg : "?"));
    sqlite3_free(msg);
  }
}

int64_t Db::lastId() const { return sqlite3_last_insert_rowid(db_); }
int Db::changes() const { return sqlite3_changes(db_); }

std::string Db::takeError() {
  // The swap empties error_, so failed() is false again afterwards.
  std::string e;
  e.swap(error_);
  return e;
}

void Db::fail(const std::string& what) {
  if (error_.empty()) error_ = what;
}

}  // namespace svc
