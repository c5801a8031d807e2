#pragma once
// A thin SQLite layer whose failures are values: a failed statement marks the
// connection failed, and the request that caused it is rolled back and
// answered with a server error instead of half-applied state.

#include <sqlite3.h>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace svc {

class Db;

class Stmt {
 public:
  Stmt(Db& db, const char* sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int i, int64_t v);
  Stmt& bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }
  Stmt& bind(int i, double v);
  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  Stmt& bindNull(int i);

  bool step();  // true while a row is there
  void run();   // runs to the end, ignoring rows
  void reset();

  int64_t i64(int col) const;
  double real(int col) const;
  std::string text(int col) const;
  bool isNull(int col) const;

 private:
  Db& db_;
  sqlite3_stmt* st_ = nullptr;
};

class Db {
 public:
  Db() = default;
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  bool open(const std::string& path, std::string* error);
  void exec(const char* sql);
  int64_t lastId() const;
  int changes() const;

  bool failed() const { return !error_.empty(); }
  std::string takeError();
  void fail(const std::string& what);

  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  std::string error_;
};

}  // namespace svc
