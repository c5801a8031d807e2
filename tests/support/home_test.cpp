/*
 * Points TARVELL_POS_HOME at a temporary folder for each test and restores it afterwards,
 * resetting Prefs and ShopClock both times.
 */
#include "tests/support/home_test.h"

#include "core/base/prefs.h"
#include "core/base/shop_clock.h"
#include "tests/support/run_task.h"

#include <QDir>

void HomeTest::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  // Kept apart from the value, since qgetenv reads the same for unset and empty.
  hadHome_ = qEnvironmentVariableIsSet("TARVELL_POS_HOME");
  savedHome_ = qgetenv("TARVELL_POS_HOME");
  qputenv("TARVELL_POS_HOME", dir_.path().toUtf8());
  Prefs::unload();
  ShopClock::reset();
}

void HomeTest::TearDown() {
  Prefs::unload();
  ShopClock::reset();
  if (hadHome_) {
    qputenv("TARVELL_POS_HOME", savedHome_);
  } else {
    qunsetenv("TARVELL_POS_HOME");
  }
}

QString HomeTest::at(const QString& name) const { return QDir(dir_.path()).filePath(name); }

void HomeTest::loadPrefs() { ASSERT_TRUE(runTask(Prefs::load())); }
