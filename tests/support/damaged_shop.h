#pragma once
// Files of shop 7 (200 clients, 300 products, 600 orders, every product and
// order unsent, 40 stock operations queued) with one page damaged, as a bad
// sector leaves them: tests/core/store/fixtures/damaged-shop/README.md says
// what each one shows. The last passes SQLite's own checks: one bit of an
// order's text changed its "uuid", and only the till can tell. A test opens a copy, never the file itself: the
// store writes to what it opens.

#include <QDir>
#include <QFile>
#include <QString>

namespace damaged_shop {

inline constexpr qint64 kShop = 7;
inline constexpr int kDirtyRows = 900;
inline constexpr int kQueuedOps = 40;

struct Case {
  const char* name;
  const char* file;
};

inline constexpr Case kCases[] = {
    {"an_index_page_that_hides_orders", "index-page-rec-created.db"},
    {"an_index_page_that_no_longer_reads", "index-page-malformed.db"},
    {"a_uuid_index_page_that_loses_unsent_records", "tree-page-offset.db"},
    {"a_record_text_that_names_another_uuid", "record-text-names-another-uuid.db"},
};

// Copies the file into dataDir as the shop's database; false when it could
// not be copied.
inline bool place(const char* file, const QString& dataDir, const QString& dbName) {
  const QString from = QStringLiteral(TARVELL_TEST_ASSETS "/tests/core/store/fixtures/damaged-shop/") +
                       QString::fromLatin1(file);
  if (!QDir().mkpath(dataDir)) return false;
  const QString to = QDir(dataDir).filePath(dbName);
  QFile::remove(to);
  if (!QFile::copy(from, to)) return false;
  return QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
}

}  // namespace damaged_shop
