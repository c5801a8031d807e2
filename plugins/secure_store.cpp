/*
 * Keeps text values in a folder, one file per key. read, write and remove first turn the key into
 * a path with pathFor and stop if it refuses the key. On Windows the bytes pass through protect in
 * both directions; elsewhere the file holds the UTF-8 text itself. The folder is looked up on each
 * call, so setFolder must run before the first access that should use it.
 */
#include "plugins/secure_store.h"

#include "core/base/files.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#include <dpapi.h>
#endif

namespace secure_store {
namespace {

QString g_folder;

// Keys become file names: only a plain, fixed set of characters is allowed,
// so a key can never reach outside the folder.
std::optional<QString> pathFor(const QString& key) {
  static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_.-]{1,100}$"));
  // The allowed set includes the dot, so names that begin with one, such as "..", need this second
  // check. A key "token" gives "token.secret".
  if (!safe.match(key).hasMatch() || key.startsWith(QLatin1Char('.'))) return std::nullopt;
  return files::join(folder(), key + QStringLiteral(".secret"));
}

#ifdef Q_OS_WIN
std::optional<QByteArray> protect(const QByteArray& plain, bool encrypt) {
  DATA_BLOB in{DWORD(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB out{};
  // UI_FORBIDDEN makes the call fail instead of showing a prompt.
  const BOOL ok = encrypt ? CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
                          : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  if (!ok) return std::nullopt;
  QByteArray result(reinterpret_cast<const char*>(out.pbData), int(out.cbData));
  // Windows allocated this buffer, so it is freed with LocalFree once the copy is taken. It is
  // wiped first because after decryption it holds the plain value.
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return result;
}
#endif

}  // namespace

void setFolder(const QString& f) { g_folder = f; }

QString folder() {
  if (!g_folder.isEmpty()) return g_folder;
  return files::join(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                     QStringLiteral("tarvell-pos"));
}

std::optional<QString> read(const QString& key) {
  auto path = pathFor(key);
  if (!path) return std::nullopt;
  auto bytes = files::readAll(*path);
  if (!bytes) return std::nullopt;
#ifdef Q_OS_WIN
  bytes = protect(*bytes, false);
  if (!bytes) return std::nullopt;
#endif
  return QString::fromUtf8(*bytes);
}

bool write(const QString& key, const QString& value) {
  auto path = pathFor(key);
  if (!path) return false;
  if (!QDir().mkpath(folder())) return false;
  QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QByteArray bytes = value.toUtf8();
#ifdef Q_OS_WIN
  auto sealed = protect(bytes, true);
  if (!sealed) return false;
  bytes = *sealed;
#endif
  // The temporary file is made owner-only before the secret goes into it.
  const QString tmp = *path + QStringLiteral(".tmp");
  {
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    if (!f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
      f.close();
      QFile::remove(tmp);
      return false;
    }
  }
  if (!files::writeAtomic(*path, bytes)) {
    QFile::remove(tmp);
    return false;
  }
  return true;
}

bool remove(const QString& key) {
  auto path = pathFor(key);
  if (!path) return false;
  // A file that is already gone counts as removed, so a second call also returns true.
  return !QFile::exists(*path) || QFile::remove(*path);
}

}  // namespace secure_store
