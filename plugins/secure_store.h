#pragma once
// The per-user secure value store (the session token). On Windows one file
// encrypted with the user's data-protection key; elsewhere one file that only
// the user may read. Failures are values; callers decide what they mean.

#include <QString>
#include <optional>

namespace secure_store {

std::optional<QString> read(const QString& key);
bool write(const QString& key, const QString& value);
bool remove(const QString& key);

// Where the files live; the per-user configuration folder unless set (tests).
void setFolder(const QString& folder);
QString folder();

}  // namespace secure_store
