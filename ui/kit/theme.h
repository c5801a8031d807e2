#pragma once
// The application-wide look made from a palette: the toolkit palette and the
// default font. The kit paints itself from the palette directly; this covers
// what Qt draws on its own (scroll bars, text fields, tooltips).

#include "core/look/palette.h"

#include <QFont>
#include <QPalette>

namespace theme {

struct Theme {
  QPalette palette;
  QFont font;
  // Qt's own controls: text fields, scroll bars, tooltips, scroll areas.
  QString styleSheet;
};

Theme buildTheme(const Pal& pal);
void apply(const Theme& t);

}  // namespace theme
