/*
 * Reads, creates and replaces files through Qt, using system calls where data must reach the disk
 * or a link must not be followed. writeAtomic fills a neighbouring temporary file and passes it to
 * replace; the other functions work alone, and no state is shared. Failures come back as false or
 * nullopt without a reason.
 */
#include "core/base/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#endif

namespace files {

bool replace(const QString& from, const QString& to) {
#ifdef Q_OS_WIN
  return MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(from).utf16()),
                     reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

bool writeAtomic(const QString& path, const QByteArray& bytes, const QString& tmpSuffix) {
  // Appending to the full path keeps both names in one folder, so the rename stays within one file
  // system. The suffix must not be empty, or the open below would truncate path itself.
  const QString tmp = path + tmpSuffix;
  {
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    if (f.write(bytes) != bytes.size() || !f.flush()) return false;
#ifndef Q_OS_WIN
    if (::fsync(f.handle()) != 0) return false;
#else
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(f.handle())))) return false;
#endif
    f.close();
    // Checked before the rename, so an error reported on closing leaves path untouched.
    if (f.error() != QFileDevice::NoError) return false;
  }
  return replace(tmp, path);
}

std::optional<QByteArray> readAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray data = f.readAll();
  if (f.error() != QFileDevice::NoError) return std::nullopt;
  return data;
}

bool makePrivateFolder(const QString& path) {
  const QFileInfo info(path);
  if (!QDir().mkpath(info.absolutePath())) return false;
#ifdef Q_OS_WIN
  // The temporary folder is the user's own on Windows; a link could still
  // lead elsewhere.
  if (!info.exists() && !QDir().mkdir(path)) return false;
  // A fresh QFileInfo, since info may hold what it cached before mkdir.
  const QFileInfo made(path);
  return made.isDir() && !made.isSymLink() && !made.isJunction();
#else
  const QByteArray name = QFile::encodeName(path);
  if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return false;
  // Checked and changed through one handle, so the folder cannot be swapped
  // between the check and the change.
  const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // Ownership is tested before the mode: the user's own folder with 0755 is changed to 0700,
  // another user's is refused unchanged.
  const bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
                  ((st.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
  ::close(fd);
  return ok;
#endif
}

bool createNew(QFile& file, const QString& path) {
  // Removing a link removes the link itself; a new file never opens through
  // one (an existing name, a link included, fails the open).
  QFile::remove(path);
  // A failed removal needs no check: the name remains and NewOnly refuses it.
  file.setFileName(path);
  return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

bool openUnlinked(QFile& file, const QString& path) {
#ifdef Q_OS_WIN
  if (QFileInfo(path).isSymLink()) return false;
  file.setFileName(path);
  return file.open(QIODevice::ReadOnly);
#else
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // On success file owns fd and closes it; on failure it is still ours to close.
  if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return true;
  ::close(fd);
  return false;
#endif
}

QString join(const QString& folder, const QString& name) { return QDir(folder).filePath(name); }

}  // namespace files
