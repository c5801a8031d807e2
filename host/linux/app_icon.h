#pragma once
// The program's icon, drawn at run time: nothing to ship or keep in sync.

#include <QIcon>

QIcon appIcon();
