/*
 * Keeps integers by string key in one process-wide hash, built on first use; a missing key reads
 * as nullopt, not as zero.
 */
#include "ui/kit/page_storage.h"

#include <QHash>

namespace kit::page_storage {
namespace {

QHash<QString, int>& kept() {
  static QHash<QString, int> values;
  return values;
}

}  // namespace

std::optional<int> read(const QString& key) {
  const auto it = kept().constFind(key);
  if (it == kept().constEnd()) return std::nullopt;
  return *it;
}

void write(const QString& key, int value) { kept().insert(key, value); }

void clear() { kept().clear(); }

}  // namespace kit::page_storage
