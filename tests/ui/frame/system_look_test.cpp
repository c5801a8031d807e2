/*
 * Tests that a running application follows a change of the system's look in "system" mode and
 * ignores it in "light" mode. A reader set through theme::setSystemDarkReader() stands in for the
 * system and returns the fixture's flag. A test flips the flag and then calls systemChanged(),
 * since the flag alone notifies nobody.
 */
#include "core/base/prefs.h"
#include "tests/support/fake_time.h"
#include "tests/ui/ui_fixture.h"
#include "ui/frame/pos_app.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/theme.h"

#include <QCoreApplication>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

class SystemLook : public UiTest {
 protected:
  void TearDown() override {
    // The reader set by the test captures the fixture, so it must be gone before the fixture is.
    theme::setSystemDarkReader({});
    theme::apply(theme::buildTheme(Pal{}));
    UiTest::TearDown();
  }
  // The system's word that its look changed, as it reaches every window.
  void systemChanged() {
    QEvent e(QEvent::ThemeChange);
    // windowHandle() is null until the widget has a native window, so this works only after
    // show().
    QCoreApplication::sendEvent(window->windowHandle(), &e);
    drainEvents();
  }
  // Reads the palette the widgets are given, which shows that the change has reached the screen
  // and not just the setting.
  bool shownDark(PosApp* app) { return app->findChild<PalScope*>()->pal().dark; }
  bool dark = false;
};

struct FollowCase {
  const char* name;
  const char* mode;
  bool darkAfter;
};

class SystemLookFollows : public SystemLook, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(SystemLookFollows, a_change_of_the_system_shows_while_running_only_in_system_mode) {
  theme::setSystemDarkReader([this] { return dark; });
  Prefs::set(QStringLiteral("mode"), QString::fromLatin1(GetParam().mode));
  auto* app = new PosApp;
  show(app);
  EXPECT_FALSE(shownDark(app));
  dark = true;
  systemChanged();
  EXPECT_EQ(shownDark(app), GetParam().darkAfter);
  // The way back is tested too, so a look that can only turn dark would fail.
  dark = false;
  systemChanged();
  EXPECT_FALSE(shownDark(app));
}

INSTANTIATE_TEST_SUITE_P(Root, SystemLookFollows,
                         ::testing::Values(FollowCase{"system", "system", true}, FollowCase{"light", "light", false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
