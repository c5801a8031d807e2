/*
 * Resolves asset names against one process-wide root, looked up anew on each call.
 */
#include "core/base/assets.h"

#include "core/base/files.h"

#include <QCoreApplication>

namespace assets {
namespace {
QString g_root;
}

void setRoot(const QString& folder) { g_root = folder; }

QString root() {
  // An empty root counts as unset and selects the default folder.
  if (!g_root.isEmpty()) return g_root;
  return files::join(QCoreApplication::applicationDirPath(), QStringLiteral("data"));
}

QString path(const QString& name) { return files::join(root(), name); }

std::optional<QByteArray> read(const QString& name) { return files::readAll(path(name)); }

}  // namespace assets
