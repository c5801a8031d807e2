#include "ui/frame/pos_app.h"

#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/session/session.h"
#include "ui/kit/parts.h"
#include "ui/kit/layers.h"
#include "ui/frame/language.h"
#include "ui/frame/shell.h"
#include "ui/kit/theme.h"
#include "ui/kit/motion.h"
#include "ui/frame/win.h"
#include "ui/signin/login_screen.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>

namespace {

enum HomeKind { kSignIn = 0, kShell = 1 };

}  // namespace

PosApp::PosApp(QWidget* parent) : QWidget(parent) {
  // The window that holds the root goes no smaller than the screens need.
  setMinimumSize(Win::kMinWidth, Win::kMinHeight);
  theme::systemDark();
  layers_ = Layers::root(this, &scope_);
  Win::setNavKey(layers_);
  connect(&App::I(), &App::notified, this, &PosApp::rebuild);
  // The "system" theme follows the system while the till runs, not only at start.
  new theme::SystemLookWatch(this, [this] { rebuild(); });
  theme::apply(theme::buildTheme(palette()));
  rebuild();
}

bool PosApp::darkMode() {
  const QString mode = App::I().themeMode();
  if (mode == QStringLiteral("dark")) return true;
  return mode == QStringLiteral("system") && theme::systemDark();
}

Pal PosApp::palette() { return Pal::make(darkMode(), App::I().shownAccentId()); }

bool PosApp::signedIn() {
  const App& app = App::I();
  return app.token().has_value() && !app.token()->isEmpty() && app.store() != nullptr;
}

QWidget* PosApp::home() const { return layers_->page(); }

void PosApp::rebuild() {
  const Pal pal = palette();
  const bool newLook = !pal.sameLook(scope_->pal());
  // The old look fades out over the new one; the new one is live at once.
  const QPixmap old = newLook && scope_->isVisible() ? scope_->grab() : QPixmap();
  if (newLook) theme::apply(theme::buildTheme(pal));
  scope_->setPal(pal);
  motion::crossFade(scope_, old, motion::kThemeMs);

  language::apply();

  // The platform's own text size has no say; only the user's scale counts.
  const double scale = App::I().fontScale();
  if (scale != scale_) {
    scale_ = scale;
    st::setTextScale(scale);
    theme::apply(theme::buildTheme(pal));
    for (QWidget* w : findChildren<QWidget*>()) {
      w->updateGeometry();
      w->update();
    }
  }

  const int kind = signedIn() ? kShell : kSignIn;
  if (kind == homeKind_) return;
  homeKind_ = kind;
  if (kind == kShell) {
    layers_->setPage(new Shell);
  } else {
    layers_->setPage(new LoginScreen);
  }
}
