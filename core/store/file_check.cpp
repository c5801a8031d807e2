#include "core/store/file_check.h"

#include "core/base/json.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace {

uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// One value as a number that does not depend on how it was stored: a REAL
// column may keep a whole number as an integer, so a whole real and the
// integer it equals are one value; texts and blobs count by their bytes.
uint64_t valueKey(const sql::Stmt& st, int col) {
  switch (st.type(col)) {
    case sql::Type::Null:
      return 0x5bd1e995ull;
    case sql::Type::Integer:
      return mix(uint64_t(st.i64(col)));
    case sql::Type::Real: {
      const double d = st.real(col);
      if (d == std::floor(d) && std::fabs(d) < 9.0e18) return mix(uint64_t(int64_t(d)));
      uint64_t bits = 0;
      std::memcpy(&bits, &d, sizeof bits);
      return mix(bits ^ 0x7265616cull);
    }
    default: {
      const std::string_view bytes = st.blob(col);
      uint64_t h = 0xcbf29ce484222325ull;
      for (const char c : bytes) h = (h ^ uint8_t(c)) * 0x100000001b3ull;
      return mix(h ^ uint64_t(bytes.size()));
    }
  }
}

// A row of an index as a number: its row number and values in order.
// The sum of these over the table's rows and over the index's entries
// agree exactly when both hold the same rows with the same values.
template <typename Columns>
uint64_t rowKey(const sql::Stmt& st, int64_t rowid, const Columns& columns) {
  uint64_t h = mix(uint64_t(rowid));
  for (const int c : columns) h = mix(h ^ valueKey(st, c));
  return h;
}

QString quoted(const QString& name) {
  QString q = name;
  q.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + q + QLatin1Char('"');
}

int readFault = 0;  // tests: the code every step fails with

}  // namespace

struct FileCheck::Index {
  QString name;
  QStringList columns;
  QString where;            // empty: the index lists every row
  std::vector<int> inTable;  // where its columns are in the table walk's rows
  int condition = -1;        // where its condition's value is, -1 when none
  uint64_t tableSum = 0, indexSum = 0;
  int64_t tableRows = 0, indexRows = 0;
};

FileCheck::FileCheck(QString path, int64_t rows, int64_t entries)
    : path_(std::move(path)), rows_(rows), entries_(entries) {}

FileCheck::~FileCheck() { stop(); }

void FileCheck::_failReadsWith(int code) { readFault = code; }

FileCheck::Step FileCheck::step() {
  if (readFault != 0 && phase_ != Phase::Finished) {
    db_.noteFailure(readFault);
    return failed();
  }
  switch (phase_) {
    case Phase::Start:
      return begin();
    case Phase::Table:
      return walkTable();
    case Phase::Indexes:
      return walkIndex();
    case Phase::Finished:
      break;
  }
  return Step::Done;
}

void FileCheck::stop() {
  table_.reset();
  walk_.reset();
  db_.close();  // ends the read transaction
}

FileCheck::Step FileCheck::failed() {
  const bool damaged = db_.sawCorruption();
  if (damaged) return finish(Step::Damaged);
  failedCode_ = db_.code();
  stop();
  phase_ = Phase::Start;  // the next step begins again
  return Step::Later;
}

FileCheck::Step FileCheck::finish(Step last) {
  stop();
  phase_ = Phase::Finished;
  return last;
}

FileCheck::Step FileCheck::begin() {
  indexes_.clear();
  afterRow_ = 0;
  at_ = 0;
  if (!db_.openToRead(path_)) return failed();
  {
    auto mode = db_.prepare(QStringLiteral("PRAGMA journal_mode"));
    if (!mode || !mode->step()) return failed();
    wal_ = mode->text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
  }
  if (wal_ && !db_.exec("BEGIN")) return failed();
  for (const char* check : {"PRAGMA quick_check(ops)", "PRAGMA quick_check(meta)"}) {
    auto st = db_.prepare(QString::fromLatin1(check));
    if (!st) return failed();
    const bool ok = st->step() && st->text(0) == QLatin1String("ok") && !st->step();
    if (st->failed()) return failed();
    if (!ok) return finish(Step::Damaged);
  }
  if (wal_) {
    auto list = db_.prepare(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='index' AND tbl_name='rec'"));
    if (!list) return failed();
    while (list->step()) {
      Index ix;
      ix.name = list->text(0);
      const QString text = list->text(1);
      const qsizetype where = text.indexOf(QLatin1String(" WHERE "), 0, Qt::CaseInsensitive);
      if (where >= 0) ix.where = text.mid(where + 7);
      indexes_.push_back(std::move(ix));
    }
    if (list->failed()) return failed();
    for (auto it = indexes_.begin(); it != indexes_.end();) {
      auto info = db_.prepare(QStringLiteral("PRAGMA index_info(%1)").arg(quoted(it->name)));
      if (!info) return failed();
      bool plain = true;
      while (info->step()) {
        if (info->isNull(2)) plain = false;  // an expression: nothing to compare it with
        it->columns << info->text(2);
      }
      if (info->failed()) return failed();
      if (plain && !it->columns.isEmpty()) {
        ++it;
      } else {
        it = indexes_.erase(it);
      }
    }
  }
  // The table walk reads every column an index holds and whether each
  // partial index takes the row, beside the record's text and uuid.
  QStringList select{QStringLiteral("rowid"), QStringLiteral("j"), quoted(QStringLiteral("uuid"))};
  for (Index& ix : indexes_) {
    for (const QString& c : ix.columns) {
      const QString q = quoted(c);
      qsizetype at = select.indexOf(q);
      if (at < 0) {
        at = select.size();
        select << q;
      }
      ix.inTable.push_back(int(at));
    }
    if (!ix.where.isEmpty()) {
      ix.condition = int(select.size());
      select << QLatin1Char('(') + ix.where + QLatin1Char(')');
    }
  }
  table_ = db_.prepare(QStringLiteral("SELECT ") + select.join(QLatin1String(", ")) +
                       QStringLiteral(" FROM rec WHERE rowid > ?1 ORDER BY rowid LIMIT ?2"));
  if (!table_) return failed();
  phase_ = Phase::Table;
  return Step::More;
}

FileCheck::Step FileCheck::walkTable() {
  table_->reset().bind(1, afterRow_).bind(2, rows_);
  int64_t n = 0;
  while (table_->step()) {
    ++n;
    const int64_t row = table_->i64(0);
    afterRow_ = row;
    // Each text is judged as the readers decode it, not by SQLite's JSON
    // functions: those stop the whole statement at the first text that is
    // not JSON, and pass texts with broken UTF-8 that no reader can read.
    // The row's uuid is what the text must name: the store writes the one
    // from the other, so they differ only where the file changed under it.
    if (row > counted_) {
      counted_ = row;
      if (!isJsonObjectText(table_->view(1), "uuid", &named_) || named_ != table_->view(2)) ++unreadable_;
    }
    for (Index& ix : indexes_) {
      if (ix.condition >= 0 && table_->i64(ix.condition) == 0) continue;
      ix.tableSum += rowKey(*table_, row, ix.inTable);
      ++ix.tableRows;
    }
  }
  if (table_->failed()) return failed();
  table_->reset();
  if (n == rows_) return Step::More;
  table_.reset();
  if (indexes_.empty()) {
    return finish(Step::Done);
  }
  phase_ = Phase::Indexes;
  return Step::More;
}

FileCheck::Step FileCheck::walkIndex() {
  Index& ix = indexes_[at_];
  const int width = int(ix.columns.size());
  if (!walk_) {
    QStringList select;
    for (const QString& c : ix.columns) select << quoted(c);
    select << QStringLiteral("rowid");
    QString text = QStringLiteral("SELECT ") + select.join(QLatin1String(", ")) + QStringLiteral(" FROM rec INDEXED BY ") +
                   quoted(ix.name);
    if (!ix.where.isEmpty()) text += QStringLiteral(" WHERE ") + ix.where;
    walk_ = db_.prepare(text);
    if (!walk_) return failed();
  }
  std::vector<int> columns;
  for (int c = 0; c < width; ++c) columns.push_back(c);
  int64_t n = 0;
  while (n < entries_ && walk_->step()) {
    ++n;
    ix.indexSum += rowKey(*walk_, walk_->i64(width), columns);
    ++ix.indexRows;
  }
  if (walk_->failed()) return failed();
  if (n == entries_) return Step::More;
  walk_.reset();
  if (ix.indexSum != ix.tableSum || ix.indexRows != ix.tableRows) {
    return finish(Step::Damaged);
  }
  if (++at_ < indexes_.size()) return Step::More;
  return finish(Step::Done);
}
