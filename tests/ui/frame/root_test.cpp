/*
 * Tests the root widget as it starts: the look it takes from the stored mode, the page it shows
 * when no store is open, the message about a data folder that cannot be made, the text scale and
 * the least window size. Settings go in through Prefs before the widget that depends on them is
 * built. The environment and the text scale outlast a widget, so the tests that change them put
 * them back.
 */
#include "core/base/prefs.h"
#include "core/session/session.h"
#include "tests/ui/ui_fixture.h"
#include "tests/support/fake_time.h"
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
  // With no mode the preference stays unset, which is a different state from a stored "light".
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

}  // namespace

namespace {

TEST_F(RootTest, a_home_folder_that_cannot_be_made_is_named_on_the_sign_in_page) {
  const QByteArray saved = qgetenv("TARVELL_POS_HOME");
  // A folder below a plain file can never be made.
  QFile plain(at(QStringLiteral("plain")));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  qputenv("TARVELL_POS_HOME", (plain.fileName() + QStringLiteral("/home")).toUtf8());
  // Drops what is already loaded, so that load() has to go to the folder named just now.
  Prefs::unload();
  EXPECT_FALSE(runTask(Prefs::load()));
  // Put back before the page is built: what the page reports comes from the failed load() above,
  // not from the variable.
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
  // The stored 2.0 is cut to 1.4, so a font of 10 comes out at 10 * 1.4 = 14 pixels.
  EXPECT_DOUBLE_EQ(st::textScale(), 1.4);
  EXPECT_EQ(st::font(10).pixelSize(), 14);
  // The scale belongs to st and not to the widget, so it would carry over into later tests.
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
  // A size above the limit is taken as it is, so the limit is a floor and not a fixed size.
  holder->resize(1100, 760);
  drainEvents();
  EXPECT_EQ(holder->size(), QSize(1100, 760));
}

}  // namespace
