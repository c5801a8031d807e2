#pragma once
// The application-wide look made from a palette: the toolkit palette and the
// default font. The kit paints itself from the palette directly; this covers
// what Qt draws on its own (scroll bars, text fields, tooltips).

#include "core/look/palette.h"

#include <QFont>
#include <QObject>
#include <QPalette>
#include <functional>

namespace theme {

struct Theme {
  QPalette palette;
  QFont font;
  // Qt's own controls: text fields, scroll bars, tooltips, scroll areas.
  QString styleSheet;
};

Theme buildTheme(const Pal& pal);
void apply(const Theme& t);

// Whether the system is set to a dark look now. On Windows the user's app
// mode is read afresh each time; elsewhere the platform's palette as it was
// before our theme replaced it.
bool systemDark();
// Tests stand in for the system (an empty function: the system again).
void setSystemDarkReader(std::function<bool()> read);

// Calls onChange when the system reports a change of its look and the
// reading of systemDark() differs from the last one.
class SystemLookWatch : public QObject {
 public:
  SystemLookWatch(QObject* owner, std::function<void()> onChange);
  ~SystemLookWatch() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> onChange_;
  bool last_;
};

}  // namespace theme
