/*
 * Stands in for photo storage: the feature reads as off, lookups give nothing and no id passes.
 */
#include "core/photos.h"

// Placeholder until the photo cache lands.
bool Photos::enabled() { return false; }
std::optional<QByteArray> Photos::cached(const std::optional<QString>&) { return std::nullopt; }
QCoro::Task<std::optional<QByteArray>> Photos::get(std::optional<QString>) { co_return std::nullopt; }
bool Photos::_okId(const QString&) { return false; }
