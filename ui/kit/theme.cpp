/*
 * Turns a palette into the look of Qt's own controls, and tells whether the system is dark.
 * buildTheme() only computes and apply() changes the application, so a new palette or text scale
 * shows after both have run again. systemDark() asks the reader set from outside first, then the
 * Windows setting, then the palette found at the start. SystemLookWatch compares that answer with
 * its last one whenever a window reports a theme change.
 */
#include "ui/kit/theme.h"

#include "ui/kit/style.h"

#include <QApplication>
#include <QSettings>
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
  // Setting a role without a group writes it for all groups, so the disabled colours must come
  // after the general ones or they would be overwritten.
  p.setColor(QPalette::Disabled, QPalette::Text, st::c(n.mutedText));
  p.setColor(QPalette::Disabled, QPalette::WindowText, st::c(n.mutedText));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, st::c(n.mutedText));
  t.font = st::font(15, 400);
  // The form with alpha (#AARRGGBB) keeps see-through colours such as the soft primary intact in
  // the style sheet.
  auto css = [](const QColor& c) { return c.name(QColor::HexArgb); };
  QColor focus = st::c(n.fill);
  const QColor soft = pal.primarySoft();
  // Lays the soft primary over the field's fill by hand, which gives one opaque colour that does
  // not depend on what lies behind the field. With a fill channel of 1.0, a soft channel of 0.2
  // and an alpha of 0.1 the result is 0.9 + 0.02 = 0.92.
  focus = QColor::fromRgbF(focus.redF() * (1 - soft.alphaF()) + soft.redF() * soft.alphaF(),
                           focus.greenF() * (1 - soft.alphaF()) + soft.greenF() * soft.alphaF(),
                           focus.blueF() * (1 - soft.alphaF()) + soft.blueF() * soft.alphaF());
  // The arguments fill %1 to %8 by position, so a new one must keep that order. One call with all
  // of them replaces in a single pass, and inserted text is not searched for markers again. The
  // size is fixed here: at a text scale of 1.4, 16 px becomes 22. Each family name gets its own
  // quotes, since the names contain spaces.
  t.styleSheet = QStringLiteral(
                     "QLineEdit, QPlainTextEdit, QTextEdit { background: %1; color: %2; border: none;"
                     " border-radius: 12px; padding: 16px; font-family: %8; font-size: %7px;"
                     " selection-background-color: %3; }"
                     "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { background: %4; }"
                     "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                     "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
                     "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }"
                     "QScrollBar::handle { background: %5; border-radius: 3px; min-height: 32px; min-width: 32px; }"
                     "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
                     "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
                     "QToolTip { background: %6; color: white; border: none; padding: 6px 8px; }")
                     .arg(css(st::c(n.fill)), css(strong), css(soft), css(focus), css(st::c(n.divider)),
                          css(st::c(n.toastBackground)), QString::number(qRound(16 * st::textScale())),
                          QLatin1Char('"') + st::uiFamilies().join(QStringLiteral("\", \"")) + QLatin1Char('"'));
  return t;
}

// Tooltips keep a palette of their own, so the application's does not reach them. The style sheet
// can only be set on an application object, and is left out when there is none.
void apply(const Theme& t) {
  QApplication::setPalette(t.palette);
  QToolTip::setPalette(t.palette);
  QApplication::setFont(t.font);
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) app->setStyleSheet(t.styleSheet);
}

namespace {

// Returned by reference so that setSystemDarkReader() can replace it; being local, it is ready
// however early the first call comes.
std::function<bool()>& reader() {
  static std::function<bool()> read;
  return read;
}

// The platform's own palette, taken before the first theme of ours is applied.
bool startPaletteDark() {
  // Read once, at the first call, and kept. That call must come before apply(), or it would
  // measure our own window colour. A lightness of 127 counts as dark, 128 as light.
  static const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
  return dark;
}

}  // namespace

bool systemDark() {
  if (reader()) return reader()();
#ifdef Q_OS_WIN
  const QSettings personalize(
      QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
      QSettings::NativeFormat);
  const QVariant light = personalize.value(QStringLiteral("AppsUseLightTheme"));
  // 0 means that apps are dark. When the value is missing the answer comes from the start palette
  // below.
  if (light.isValid()) return light.toInt() == 0;
#endif
  return startPaletteDark();
}

void setSystemDarkReader(std::function<bool()> read) { reader() = std::move(read); }

// Takes the present look as the starting point, so onChange is called for later changes only. The
// owner is the parent and deletes the watch with itself; the filter sits on the application to see
// the events of all windows.
SystemLookWatch::SystemLookWatch(QObject* owner, std::function<void()> onChange)
    : QObject(owner), onChange_(std::move(onChange)), last_(systemDark()) {
  if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

SystemLookWatch::~SystemLookWatch() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

bool SystemLookWatch::eventFilter(QObject* watched, QEvent* event) {
  // The system tells every window; one reading per change is enough.
  if (event->type() == QEvent::ThemeChange && watched->isWindowType()) {
    const bool dark = systemDark();
    if (dark != last_) {
      // Stored before the call: if onChange_ sets off further theme events, they find the same
      // reading and do not call it again.
      last_ = dark;
      if (onChange_) onChange_();
    }
  }
  // The event is only observed here; the windows still get it.
  return QObject::eventFilter(watched, event);
}

}  // namespace theme
