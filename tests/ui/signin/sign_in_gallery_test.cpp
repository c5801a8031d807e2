// Renders the sign-in screen in its steps, looks and languages to PNG files
// named sign_in_*.png when TARVELL_GALLERY_DIR names a folder; skipped otherwise.
#include "core/base/assets.h"
#include "core/look/season.h"
#include "tests/ui/signin/sign_in_fixture.h"
#include "ui/kit/buttons.h"
#include "ui/kit/layers.h"
#include "ui/kit/menu.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/theme.h"

#include <QDir>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

using namespace signin_test;

// Walks one sign-in window per test through its states and saves a picture of each. It builds on
// SignInTest, whose local service answers the phone step, so idle() is awaited after a number is
// sent and before the next picture. The tests check little beyond the steps being reached and the
// files being written; the pictures are for people to look at. Each state starts from the one
// before, so the order of the calls matters.
class SignInGallery : public SignInTest {
 protected:
  void SetUp() override {
    dir_ = galleryDir();
    if (dir_.isEmpty()) GTEST_SKIP() << "TARVELL_GALLERY_DIR is not set";
    // Flags as an installed till draws them, from the build's data folder.
    assets::setRoot(QStringLiteral(TARVELL_BUILD_DATA));
    // Runs only when a folder is set; a skip returns before the service, clock and window exist.
    SignInTest::SetUp();
  }
  void TearDown() override {
    // TearDown runs after a skip too, and the base class would then stop a service that was never
    // made.
    if (dir_.isEmpty()) return;
    theme::apply(theme::buildTheme(Pal{}));
    Season::setUserOn(true);
    SignInTest::TearDown();
    assets::setRoot(QStringLiteral(TARVELL_TEST_ASSETS));
  }
  // Two weeks before the new year: no season on the brand panel.
  QDateTime startTime() const override { return QDateTime(QDate(2026, 12, 10), QTime(9, 0), Qt::UTC); }

  void save(const char* name) {
    drainEvents();
    const QString path = dir_ + QStringLiteral("/sign_in_") + QString::fromLatin1(name) + QStringLiteral(".png");
    // A failed ASSERT here ends only save(), so the remaining pictures are still attempted.
    ASSERT_TRUE(window->grab().save(path)) << path.toStdString();
  }
  // The palette goes both to the application theme and to the window's PalScope, so a window must
  // be open.
  void look(bool dark) {
    const Pal pal = Pal::make(dark, QStringLiteral("ocean"));
    theme::apply(theme::buildTheme(pal));
    window->findChild<PalScope*>()->setPal(pal);
  }
  QString dir_;
};

TEST_F(SignInGallery, renders_every_step) {
  Prefs::set(QStringLiteral("recents"),
             Json::array({Json{{"dial", "+992"}, {"phone", "900000001"}, {"staff", false}, {"name", "Фирдавс Тарвелл"}},
                          Json{{"dial", "+992"}, {"phone", "900000002"}, {"staff", true}, {"name", "Парвина Кассир"}},
                          Json{{"dial", "+7"}, {"phone", "7011234567"}, {"staff", false}, {"name", " "}}}));
  Prefs::set(QStringLiteral("introLast"), 3);
  open();
  type(QStringLiteral("90000"));
  save("phone");
  // Five digits are refused on the spot, so draining events is enough.
  enter();
  drainEvents();
  save("phone_error");

  // Dark look with the staff switch on.
  look(true);
  tap(find<Button>("staffToggle"));
  save("staff_dark");
  tap(find<Button>("staffToggle"));
  look(false);

  // Adds to the five digits still in the field, making 900000001.
  type(QStringLiteral("0001"));
  enter();
  ASSERT_TRUE(idle());
  // Only part of the code, so the step stays open for its picture.
  type(QStringLiteral("12"));
  save("code");
  look(true);
  save("code_dark");
  look(false);

  flow()->back();
  // back() keeps the phone, so its nine digits are erased one by one.
  for (int i = 0; i < 9; ++i) flow()->key(QStringLiteral("<"));
  type(QStringLiteral("900000004"));
  enter();
  ASSERT_TRUE(idle());
  if (auto* field = find<QLineEdit>("password")) field->setText(QStringLiteral("demo"));
  save("password");

  flow()->back();
  for (int i = 0; i < 9; ++i) flow()->key(QStringLiteral("<"));
  flow()->toggleStaff();
  type(QStringLiteral("900000002"));
  enter();
  ASSERT_TRUE(idle());
  type(QStringLiteral("123"));
  save("pin");
}

TEST_F(SignInGallery, renders_the_menus_a_right_to_left_language_a_season_and_a_narrow_window) {
  open();
  screen()->openCountries();
  drainEvents();
  save("countries");
  if (auto* m = window->findChild<MenuLayer*>()) m->dismiss();
  drainEvents();
  screen()->openLangs();
  drainEvents();
  save("languages");
  if (auto* m = window->findChild<MenuLayer*>()) m->choose(2);  // العربية
  drainEvents();
  type(QStringLiteral("501234567"));
  save("rtl");
  App::I().setLang(QStringLiteral("ru"));

  // The new year's symbols over the brand panel.
  time->setNow(QDateTime(QDate(2026, 12, 30), QTime(9, 0), Qt::UTC));
  // The clock was moved under an open screen; this has it look at the season again.
  App::I().changed(false);
  save("newyear");

  // Below the width of 900 the form stands alone, without the brand panel.
  window->resize(820, 760);
  drainEvents();
  save("narrow");
}

}  // namespace
