#pragma once
// The application's read-only assets ("assets/i18n.json", fonts), found under
// the asset root: the "data" folder beside the programs unless set otherwise.

#include <QByteArray>
#include <QString>
#include <optional>

namespace assets {

void setRoot(const QString& folder);
QString root();

// name is relative to the root, e.g. "assets/i18n.json".
QString path(const QString& name);
std::optional<QByteArray> read(const QString& name);

}  // namespace assets
