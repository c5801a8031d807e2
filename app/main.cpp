// The application's entry: prepares the toolkit side, runs the start-up
// sequence in its fixed order and only then shows the root view.

#include "core/base/assets.h"
#include "core/loyalty/bonuses.h"
#include "core/docs/printer.h"
#include "core/loyalty/promos.h"
#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/session/session.h"
#include "core/session/updater.h"
#include "engine/bridge.h"
#include "plugins/printing.h"
#include "plugins/secure_store.h"
#include "ui/frame/pos_app.h"
#include "ui/kit/style.h"
#include "ui/frame/win.h"

#include <QCoreApplication>
#include <QPointer>

namespace app_main {

// Leaves through the host, which takes the tray icon away and ends keep-awake;
// without a host that answers, the application ends by itself, so the
// installer never finds the till still running.
QCoro::Task<void> leaveForInstaller() {
  if (!co_await Win::_call(QStringLiteral("quit"))) QCoreApplication::quit();
}

void startUpdater() {
  Updater::I().setExit([] { leaveForInstaller(); });
  Updater::I().start();
}

QCoro::Task<void> startup() {
  co_await Prefs::load();
  co_await I18n::load();
  Win::init();
  co_await App::I().init();
  startUpdater();
}

QCoro::Task<void> run() {
  co_await startup();
  bridge::setRoot(new PosApp);
}

}  // namespace app_main

extern "C" __attribute__((visibility("default"))) void TarvellAppMain(int, const char**) {
  // The host's arguments are not read.
  assets::setRoot(bridge::dataFolder());
  st::loadFonts(assets::path(QStringLiteral("assets/fonts")));
  App::setSecureStore(SecureValues{secure_store::read, secure_store::write, secure_store::remove});
  Printers::setService(printing::service());
  Bonuses::install();
  Promos::install();
  app_main::run();
}
