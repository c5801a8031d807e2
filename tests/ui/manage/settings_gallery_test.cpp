// Renders the settings page, the PIN dialog, the update card and the language
// list to PNG files for review when TARVELL_GALLERY_DIR names a folder.

#include "core/base/prefs.h"
#include "core/session/session.h"
#include "core/session/updater.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/dialog.h"
#include "ui/kit/drop_down.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/pin_field.h"
#include "ui/kit/theme.h"
#include "ui/manage/settings_screen.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// The parameter is the dark flag: true draws with the "ocean" accent and false with "tarvell", so
// one run of a test leaves a light and a dark picture side by side.
class SettingsGallery : public UiTest, public ::testing::WithParamInterface<bool> {
 protected:
  // GTEST_SKIP returns from here, so without a folder neither the resets below nor the test body
  // run. TearDown still does.
  void SetUp() override {
    UiTest::SetUp();
    dir_ = galleryDir();
    if (dir_.isEmpty()) GTEST_SKIP() << "TARVELL_GALLERY_DIR is not set";
    Updater::I().resetForTests();
    Printers::setService({});
  }
  // The feed variable, the updater and the theme belong to the whole process. They are put back
  // here so that later tests in the same binary don't inherit them.
  void TearDown() override {
    qunsetenv("TARVELL_POS_FEED_FILE");
    Updater::I().resetForTests();
    theme::apply(theme::buildTheme(Pal{}));
    UiTest::TearDown();
  }
  bool darkLook() const { return GetParam(); }
  // Needs a window that already has its PalScope, so call it after show(). The theme and the scope
  // take the same palette.
  void look() {
    const Pal pal = Pal::make(darkLook(), darkLook() ? QStringLiteral("ocean") : QStringLiteral("tarvell"));
    theme::apply(theme::buildTheme(pal));
    window->findChild<PalScope*>()->setPal(pal);
    drainEvents();
  }
  // For example, "staff_narrow" in the dark look becomes settings_staff_narrow_dark.png in the
  // gallery folder.
  QString file(const char* name) const {
    return dir_ + QStringLiteral("/settings_") + QString::fromLatin1(name) +
           (darkLook() ? QStringLiteral("_dark.png") : QStringLiteral("_light.png"));
  }
  // A failed assertion here ends only this helper. The test is marked as failed but goes on to its
  // next picture.
  void save(QWidget* w, const char* name) {
    drainEvents();
    ASSERT_TRUE(w->grab().save(file(name))) << file(name).toStdString();
  }
  // Call this before the page is built: the check runs to its end here, so the page finds the
  // release already known.
  void offerRelease() {
    Updater::setSiteBase(QStringLiteral("https://tarvell.example"));
    const QString path = at(QStringLiteral("feed.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"version":"1.1.3","build":15,"setup":"https://tarvell.example/S.exe","size":100,"sha256":")" +
            QByteArray(64, 'a') + R"(","notes":{"ru":"Быстрее поиск товаров и печать чеков на 58 мм"}})");
    f.close();
    qputenv("TARVELL_POS_FEED_FILE", path.toUtf8());
    runTask(Updater::I().check());
  }
  // The whole page, however long: the window grows to hold it.
  SettingsScreen* page(int width) {
    auto* s = new SettingsScreen;
    show(s);
    window->resize(width, 820);
    look();
    drainEvents();
    QWidget* content = s->findChild<QWidget*>(QStringLiteral("settingsContent"));
    // Wrapped text makes the height depend on the width, so the size hint alone could fall short.
    // A content of 1500 pixels gives a window of 1540.
    const int tall = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    window->resize(width, std::max(tall, content->sizeHint().height()) + 40);
    drainEvents();
    return s;
  }
  QString dir_;
};

TEST_P(SettingsGallery, owner_wide_page_with_the_update_card) {
  configure(Json{{"role", "owner"},
                 {"merchant", {{"name", "Фирдавс Тарвелл"}}},
                 {"shop", {{"id", 7}, {"uuid", "s1"}, {"name", "Чайхана «Рохат»"}}},
                 {"shops", Json::array({Json{{"uuid", "s1"}, {"name", "Чайхана «Рохат»"}}, Json{{"uuid", "s2"}, {"name", "Кофейня"}}})}});
  // The 7 in the key is the shop id configured above.
  Prefs::set(QStringLiteral("settingsPin:7"), pinHash(QStringLiteral("246810")));
  Prefs::set(QStringLiteral("rcptAddress"), QStringLiteral("Душанбе, пр. Рудаки 12"));
  Prefs::set(QStringLiteral("footer"), QStringLiteral("Рахмат за покупку!"));
  offerRelease();
  SettingsScreen* s = page(1366);
  save(window, "owner_wide");
  save(s->findChild<QWidget*>(QStringLiteral("updateCard")), "update_card");
}

TEST_P(SettingsGallery, staff_narrow_page) {
  configure(Json{{"role", "staff"}, {"staff_name", "Мадина"}, {"employee_perms", {{"canSendSms", false}}},
                 {"shop", {{"name", "Чайхана «Рохат»"}}}});
  // 1000 pixels is below the 1180 where two columns begin, so this picture shows the single
  // column.
  page(1000);
  save(window, "staff_narrow");
}

TEST_P(SettingsGallery, pin_dialog_with_its_error) {
  configure(Json{{"role", "owner"}});
  SettingsScreen* s = new SettingsScreen;
  show(s);
  look();
  s->_setPin();
  drainEvents();
  Dialog* d = Dialog::top(s);
  ASSERT_NE(d, nullptr);
  d->findChild<PinField*>(QStringLiteral("pinFirst"))->insert(QStringLiteral("246810"));
  // One digit short of the first entry, so saving is refused and the dialog stays open with its
  // error for the picture.
  d->findChild<PinField*>(QStringLiteral("pinSecond"))->insert(QStringLiteral("24681"));
  tap(d->findChild<QWidget*>(QStringLiteral("pinSave")));
  save(window, "pin_dialog");
  d->finish();
  drainEvents();
}

TEST_P(SettingsGallery, language_list) {
  configure(Json{{"role", "owner"}});
  SettingsScreen* s = new SettingsScreen;
  show(s);
  look();
  auto* lang = s->findChild<DropDown*>(QStringLiteral("langPick"));
  lang->open();
  drainEvents();
  ASSERT_NE(lang->list(), nullptr);
  // Grabbing the list itself keeps the page out of the picture.
  save(lang->list(), "language_list");
  lang->list()->close();
  drainEvents();
}

// The names end in /light or /dark, which lets a test filter pick one look.
INSTANTIATE_TEST_SUITE_P(Gallery, SettingsGallery, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

}  // namespace
