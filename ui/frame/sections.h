#pragma once
// The pages of the shell's sections, one factory each. A section whose screen
// is not built yet shows an empty page with its name; each screen replaces
// its line here when it lands.

#include <QWidget>

namespace pages {
QWidget* sale();
QWidget* orders();
QWidget* products();
QWidget* clients();
QWidget* bonuses();
QWidget* shift();
QWidget* reports();
QWidget* settings();
}  // namespace pages
