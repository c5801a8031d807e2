#pragma once
// SQLite reached through the system's own library, opened by name at run time
// (the till ships no copy of it). Only the C functions the store needs are
// resolved; everything here is synchronous and single-threaded.
//
// Db and Stmt are thin owners: a Stmt is prepared once and reused (reset and
// re-bound for every run); values always go in as bound parameters.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace sql {

// Loads the library on first use. False when it cannot be found or lacks a
// function we need; loadError() then tells which.
bool available();
QString loadError();

class Stmt;

class Db {
 public:
  Db() = default;
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Opens (creating as needed) a database file for reading and writing.
  // On failure the primary result code of the library is kept in code().
  bool open(const QString& path);
  // Opens an existing database file for reading only.
  bool openToRead(const QString& path);
  void close();
  bool isOpen() const { return db_ != nullptr; }

  // Runs one statement without parameters (pragmas, schema, BEGIN/COMMIT).
  bool exec(const char* sqlText);
  // Prepares a statement owned by the caller; nullptr on failure.
  std::unique_ptr<Stmt> prepare(const QString& sqlText);
  // Prepares once and keeps the statement for later calls with the same text.
  Stmt* cached(const QString& sqlText);

  bool autocommit() const;
  // Primary result code and message of the last failure.
  int code() const { return code_; }
  QString message() const { return message_; }
  // Whether any call on this connection met a damaged file.
  bool sawCorruption() const { return sawCorruption_; }

  sqlite3* handle() const { return db_; }
  void noteFailure(int rc);

 private:
  friend class Stmt;
  bool openWith(const QString& path, int flags);
  sqlite3* db_ = nullptr;
  int code_ = 0;
  bool sawCorruption_ = false;
  QString message_;
  std::vector<std::pair<QString, std::unique_ptr<Stmt>>> cache_;
};

// Column kinds as the library reports them.
enum class Type { Integer = 1, Real = 2, Text = 3, Blob = 4, Null = 5 };

class Stmt {
 public:
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  // Resets the statement and drops earlier bindings, ready for a new run.
  Stmt& reset();
  // Parameters are numbered from 1.
  Stmt& bind(int i, const QString& v);
  Stmt& bind(int i, const QByteArray& utf8);
  Stmt& bind(int i, const std::string& utf8);
  Stmt& bind(int i, const char* utf8) = delete;  // say which text type is meant
  Stmt& bind(int i, int64_t v);
  Stmt& bind(int i, double v);
  Stmt& bindBlob(int i, std::string_view bytes);
  Stmt& bindNull(int i);
  template <typename T>
  Stmt& bind(int i, const std::optional<T>& v) {
    return v ? bind(i, *v) : bindNull(i);
  }

  // One step: true while a row is ready; check failed() after false.
  bool step();
  // Runs a statement that returns no rows; false on failure.
  bool run();
  bool failed() const { return failed_; }

  Type type(int col) const;
  QByteArray bytes(int col) const;
  // The column's text in place, valid until the next step or reset.
  std::string_view view(int col) const;
  // The column's bytes as a blob in place, valid until the next step or reset.
  std::string_view blob(int col) const;
  QString text(int col) const;
  int64_t i64(int col) const;
  double real(int col) const;
  bool isNull(int col) const { return type(col) == Type::Null; }

 private:
  friend class Db;
  Stmt(Db* db, sqlite3_stmt* s) : db_(db), s_(s) {}
  Db* db_;
  sqlite3_stmt* s_;
  bool failed_ = false;
};

}  // namespace sql
