/*
 * Maps a colour set onto Qt's palette roles, pairs it with a base font, and installs both
 * application-wide. buildTheme returns the result as a value; apply is the step that hands it to
 * Qt.
 */
#include "ui/theme.h"

#include "ui/style.h"

#include <QApplication>
#include <QToolTip>

namespace theme {

Theme buildTheme(const Pal& pal) {
  const Neutral& n = pal.neutral();
  Theme t;
  QPalette& p = t.palette;
  const QColor strong = st::c(n.strongText), surface = st::c(n.surface), bg = st::c(n.background);
  p.setColor(QPalette::Window, bg);
  p.setColor(QPalette::WindowText, strong);
  p.setColor(QPalette::Base, st::c(n.fill));
  p.setColor(QPalette::AlternateBase, surface);
  p.setColor(QPalette::Text, strong);
  p.setColor(QPalette::PlaceholderText, st::c(n.mutedText));
  p.setColor(QPalette::Button, st::c(n.fill));
  p.setColor(QPalette::ButtonText, strong);
  p.setColor(QPalette::Highlight, pal.primary());
  p.setColor(QPalette::HighlightedText, pal.onPrimary());
  p.setColor(QPalette::ToolTipBase, st::c(n.toastBackground));
  p.setColor(QPalette::ToolTipText, QColor(Qt::white));
  p.setColor(QPalette::Link, pal.primary());
  p.setColor(QPalette::Mid, st::c(n.divider));
  p.setColor(QPalette::Midlight, st::c(n.divider));
  p.setColor(QPalette::Dark, st::c(n.divider));
  p.setColor(QPalette::Light, surface);
  p.setColor(QPalette::Shadow, QColor(0, 0, 0, 80));
  // The calls above name no group, so they set every group, Disabled included. These three must
  // come after them, or the muted text would be overwritten with the strong colour.
  p.setColor(QPalette::Disabled, QPalette::Text, st::c(n.mutedText));
  p.setColor(QPalette::Disabled, QPalette::WindowText, st::c(n.mutedText));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, st::c(n.mutedText));
  t.font = st::font(15, 400);
  return t;
}

void apply(const Theme& t) {
  QApplication::setPalette(t.palette);
  // Tooltips have a palette of their own, so it is set as well as the application's.
  QToolTip::setPalette(t.palette);
  QApplication::setFont(t.font);
}

}  // namespace theme
