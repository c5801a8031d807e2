#pragma once
// Small file helpers shared by everything that keeps files in the home folder.

#include <QByteArray>
#include <QString>
#include <optional>

class QFile;

namespace files {

// Writes bytes to path + tmpSuffix, flushes them to disk and renames the
// result over path, so path only ever holds a complete file. False on any
// failure; path then keeps its old content.
bool writeAtomic(const QString& path, const QByteArray& bytes, const QString& tmpSuffix = QStringLiteral(".tmp"));

// Renames from over to, replacing an existing file.
bool replace(const QString& from, const QString& to);

// The whole file, or nullopt when it cannot be read.
std::optional<QByteArray> readAll(const QString& path);

// Makes path a folder that only this user can enter (mode 0700 where the
// system has modes), creating it when missing. False when what is there is a
// link, not a folder, or another user's: files kept in it could be swapped
// by someone else.
bool makePrivateFolder(const QString& path);

// Opens a new, empty file at path for writing, removing whatever was there
// first; a link at path is removed, never followed.
bool createNew(QFile& file, const QString& path);

// Opens path for reading unless it is a link.
bool openUnlinked(QFile& file, const QString& path);

// Joins folder and name with the platform's separator handling.
QString join(const QString& folder, const QString& name);

}  // namespace files
