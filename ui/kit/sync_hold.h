#pragma once
// Why nothing leaves the till while the shop file is damaged or its check
// cannot read it, in the user's words: the sync indicator, the settings and
// the shell's notice say the same.

#include "core/store/store.h"

#include <QString>

namespace sync_hold {

// What failed ("файл занят другой программой").
QString reason(const Store::CheckFailure& failure);
// "Обмен остановлен: …" while the open store is damaged or its check keeps
// failing; empty otherwise.
QString line();

}  // namespace sync_hold
