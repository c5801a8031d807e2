/*
 * Checks the window's clock line and its row of buttons. The clock cases freeze time with FakeTime
 * and set the shop zone to UTC before they ask for a wait or a text, so the results don't hang on
 * the machine's own clock. The button cases change the shared WinMode and call notify(), after
 * which a row already on show must match the new mode.
 */
#include "core/base/shop_clock.h"
#include "tests/support/fake_time.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/window_parts.h"

#include <gtest/gtest.h>

namespace {

class WindowParts : public UiTest {};

struct ClockCase {
  const char* name;
  const char* now;  // shop wall time, UTC zone
  // The time left in the minute plus 50 ms: at 09:59:59.960 that is 40 + 50 = 90, on the full
  // minute 60000 + 50 = 60050.
  qint64 waitMs;
};

class ShopTimeArm : public UiTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ShopTimeArm, redraws_50_ms_after_the_next_full_minute) {
  FakeTime time(QDateTime::fromString(QString::fromLatin1(GetParam().now), Qt::ISODateWithMs));
  ShopClock::setZone(QStringLiteral("UTC"));
  EXPECT_EQ(ShopTime::untilNextMinute().count(), GetParam().waitMs);
}

INSTANTIATE_TEST_SUITE_P(WindowParts, ShopTimeArm,
                         ::testing::Values(ClockCase{"late_in_the_minute", "2025-03-08T09:59:59.960Z", 90},
                                           ClockCase{"on_the_minute", "2025-03-08T10:00:00.000Z", 60050},
                                           ClockCase{"just_after_the_redraw", "2025-03-08T10:00:00.050Z", 60000}),
                         [](const auto& info) { return info.param.name; });

TEST_F(WindowParts, the_clock_line_changes_at_the_minute) {
  FakeTime time(QDateTime::fromString(QStringLiteral("2025-03-08T09:59:59.960Z"), Qt::ISODateWithMs));
  ShopClock::setZone(QStringLiteral("UTC"));
  auto* clock = new ShopTime(14, 600);
  show(clock);
  EXPECT_TRUE(clock->text().startsWith(QStringLiteral("09:59")));
  // Now 10:00:00.040: the minute has turned, but the redraw is due 90 ms after the start, so the
  // old text still stands. The next 10 ms reach it.
  time.advance(async::ms(80));
  EXPECT_TRUE(clock->text().startsWith(QStringLiteral("09:59")));
  time.advance(async::ms(10));
  EXPECT_TRUE(clock->text().startsWith(QStringLiteral("10:00"))) << clock->text().toStdString();
}

struct ButtonsCase {
  const char* name;
  bool kiosk;
  bool tray;
  int buttons;
  const char* closeTip;
};

class WindowButtonsFollow : public UiTest, public ::testing::WithParamInterface<ButtonsCase> {};

TEST_P(WindowButtonsFollow, the_window_mode) {
  const ButtonsCase& c = GetParam();
  WinMode& m = WinMode::I();
  // A known mode before the row is built, so that the case's own mode reaches it through notify().
  m.kiosk = false;
  m.trayOnClose = true;
  auto* buttons = new WindowButtons;
  show(buttons);
  m.kiosk = c.kiosk;
  m.trayOnClose = c.tray;
  m.notify();
  drainEvents();
  const auto shown = buttons->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  EXPECT_EQ(shown.size(), c.buttons);
  if (QWidget* close = buttons->findChild<QWidget*>(QStringLiteral("winClose"))) {
    EXPECT_EQ(close->toolTip(), QString::fromUtf8(c.closeTip));
  }
  // WinMode outlives the test, so the mode goes back to what it was at the start.
  m.kiosk = false;
  m.trayOnClose = true;
}

INSTANTIATE_TEST_SUITE_P(WindowParts, WindowButtonsFollow,
                         ::testing::Values(ButtonsCase{"tray", false, true, 3, "Свернуть к часам"},
                                           ButtonsCase{"quit", false, false, 3, "Закрыть"},
                                           ButtonsCase{"kiosk_gap", true, true, 0, ""}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
