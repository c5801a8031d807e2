#pragma once
// The check of a shop file after opening. Every record's text must decode
// as the readers decode it, the small tables must pass SQLite's own check,
// and every index of the records must list exactly the rows the table holds,
// with the same values: a damaged index page reads without a word, and a
// list read through it leaves orders out, a record looked up through it
// seems not to exist.
//
// A record's text must also name the record of its row: a text whose
// "uuid" changed (one flipped bit) still decodes, and passes SQLite's own
// check, but every reader would take it for another record, and the sync
// would send it under that uuid.
//
// SQLite's own check of the records runs as one statement that cannot be
// cut short, seconds on a big shop. This one reads a fixed number of rows
// per step instead, on a read-only connection of its own, and compares
// order-free sums of what the table and each index hold. In write-ahead-log
// mode one read transaction spans every step, so the till's writes between
// steps go on and the check sees the file as it was when it began; in any
// other mode that transaction would hold the till's writes back, so each
// step reads on its own and only the records' texts are checked.

#include "core/store/sqlite_lib.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FileCheck {
 public:
  enum class Step {
    More,     // the next step goes on
    Done,     // every row was read (unreadable() says whether some would not decode)
    Damaged,  // the file is damaged
    Later,    // the file could not be read now (busy, say): try again later, from the start
  };

  // rows: records read per step; entries: index entries read per step.
  FileCheck(QString path, int64_t rows, int64_t entries);
  ~FileCheck();
  FileCheck(const FileCheck&) = delete;
  FileCheck& operator=(const FileCheck&) = delete;

  Step step();
  // Records whose text does not decode, or names another uuid than its
  // row's; each one counted once, also when the check starts over.
  int64_t unreadable() const { return unreadable_; }
  // Why the last step said Later: the library's primary result code.
  int failedCode() const { return failedCode_; }
  // Reads slices of the record walk only (the walk of the indexes follows).
  bool readingRecords() const { return phase_ == Phase::Table; }

  // Tests: from now on every step fails as a read that met this result code
  // of the library would (0: steps read again).
  static void _failReadsWith(int code);

 private:
  struct Index;
  enum class Phase { Start, Table, Indexes, Finished };

  Step begin();
  Step walkTable();
  Step walkIndex();
  // A failed read: damage, or a reason to start over later.
  Step failed();
  // Ends the check with its last step.
  Step finish(Step last);
  void stop();

  QString path_;
  int64_t rows_;
  int64_t entries_;
  sql::Db db_;
  Phase phase_ = Phase::Start;
  bool wal_ = false;
  std::vector<Index> indexes_;
  size_t at_ = 0;  // the index being walked
  std::unique_ptr<sql::Stmt> table_, walk_;
  int64_t afterRow_ = 0;  // the table walk has read every row up to this one
  int64_t counted_ = 0;   // unreadable texts are counted up to this row
  int64_t unreadable_ = 0;
  std::string named_;  // the "uuid" of the text being read
  int failedCode_ = 0;
};
