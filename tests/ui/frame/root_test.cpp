#include "core/base/prefs.h"
#include "core/session/session.h"
#include "core/base/shop_clock.h"
#include "tests/support/fake_time.h"
#include "tests/ui/ui_fixture.h"
#include "tests/support/run_task.h"
#include "ui/kit/label.h"
#include "ui/frame/pos_app.h"
#include "ui/signin/login_screen.h"
#include "ui/kit/style.h"
#include "ui/frame/win.h"

#include <QFile>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

struct ModeCase {
  const char* name;
  std::optional<const char*> mode;
  bool dark;
};

class RootMode : public UiTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(RootMode, only_dark_or_a_dark_system_gives_the_dark_look) {
  if (GetParam().mode) Prefs::set(QStringLiteral("mode"), *GetParam().mode);
  // The offscreen platform looks light, so "system" is light here.
  EXPECT_EQ(PosApp::darkMode(), GetParam().dark);
}

INSTANTIATE_TEST_SUITE_P(Root, RootMode,
                         ::testing::Values(ModeCase{"absent", std::nullopt, false}, ModeCase{"light", "light", false},
                                           ModeCase{"dark", "dark", true}, ModeCase{"system", "system", false},
                                           ModeCase{"unknown", "sepia", false}),
                         [](const auto& info) { return info.param.name; });

class RootTest : public UiTest {};

TEST_F(RootTest, a_token_without_an_open_store_shows_the_sign_in_page) {
  configure(Json{{"role", "owner"}});
  auto* root = new PosApp;
  show(root);
  EXPECT_FALSE(PosApp::signedIn());
  ASSERT_NE(root->home(), nullptr);
  EXPECT_EQ(root->home()->objectName(), QStringLiteral("signIn"));
  EXPECT_EQ(Win::navKey(), root->layers());
}

struct ClockCase {
  const char* name;
  const char* now;  // shop wall time, UTC zone
  qint64 waitMs;
};

class ShopTimeArm : public UiTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ShopTimeArm, redraws_50_ms_after_the_next_full_minute) {
  FakeTime time(QDateTime::fromString(QString::fromLatin1(GetParam().now), Qt::ISODateWithMs));
  ShopClock::setZone(QStringLiteral("UTC"));
  EXPECT_EQ(ShopTime::untilNextMinute().count(), GetParam().waitMs);
}

INSTANTIATE_TEST_SUITE_P(Win, ShopTimeArm,
                         ::testing::Values(ClockCase{"late_in_the_minute", "2025-03-08T09:59:59.960Z", 90},
                                           ClockCase{"on_the_minute", "2025-03-08T10:00:00.000Z", 60050},
                                           ClockCase{"just_after_the_redraw", "2025-03-08T10:00:00.050Z", 60000}),
                         [](const auto& info) { return info.param.name; });

TEST_F(RootTest, the_clock_line_changes_at_the_minute) {
  FakeTime time(QDateTime::fromString(QStringLiteral("2025-03-08T09:59:59.960Z"), Qt::ISODateWithMs));
  ShopClock::setZone(QStringLiteral("UTC"));
  auto* clock = new ShopTime(14, 600);
  show(clock);
  EXPECT_TRUE(clock->text().startsWith(QStringLiteral("09:59")));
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
  WinMode& m = Win::mode();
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
  m.kiosk = false;
  m.trayOnClose = true;
}

INSTANTIATE_TEST_SUITE_P(Win, WindowButtonsFollow,
                         ::testing::Values(ButtonsCase{"tray", false, true, 3, "Свернуть к часам"},
                                           ButtonsCase{"quit", false, false, 3, "Закрыть"},
                                           ButtonsCase{"kiosk_gap", true, true, 0, ""}),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

TEST_F(RootTest, a_home_folder_that_cannot_be_made_is_named_on_the_sign_in_page) {
  const QByteArray saved = qgetenv("TARVELL_POS_HOME");
  // A folder below a plain file can never be made.
  QFile plain(at(QStringLiteral("plain")));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  qputenv("TARVELL_POS_HOME", (plain.fileName() + QStringLiteral("/home")).toUtf8());
  Prefs::unload();
  EXPECT_FALSE(runTask(Prefs::load()));
  qputenv("TARVELL_POS_HOME", saved);
  auto* page = new LoginScreen;
  show(page);
  bool named = false;
  for (Label* l : page->findChildren<Label*>()) {
    named = named || l->text().startsWith(QStringLiteral("Не удалось открыть папку данных кассы"));
  }
  EXPECT_TRUE(named);
}

}  // namespace

namespace {

TEST_F(RootTest, the_text_scale_follows_the_user_and_stops_at_its_limit) {
  Prefs::set(QStringLiteral("fontScale"), 2.0);
  show(new PosApp);
  EXPECT_DOUBLE_EQ(st::textScale(), 1.4);
  EXPECT_EQ(st::font(10).pixelSize(), 14);
  st::setTextScale(1.0);
}

}  // namespace

namespace {

// The window that holds the root refuses to go smaller than the screens are
// laid out for, as the engine's view holds it.
TEST_F(RootTest, the_window_of_the_root_goes_no_smaller_than_the_screens_need) {
  auto* holder = new QWidget;
  auto* box = new QVBoxLayout(holder);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(new PosApp);
  window = holder;
  holder->resize(1366, 820);
  holder->show();
  drainEvents();
  holder->resize(800, 560);
  drainEvents();
  EXPECT_EQ(holder->size(), QSize(Win::kMinWidth, Win::kMinHeight));
  holder->resize(1100, 760);
  drainEvents();
  EXPECT_EQ(holder->size(), QSize(1100, 760));
}

}  // namespace
