/*
 * Checks how the settings screen offers an update: the card and status line for a found build, the
 * label of the install button, the choice of release note, and the return to a retry after a
 * rejected download. The screen tests go through one chain: configure() sets the role, feed()
 * writes a local feed and runs the check, open() builds the screen, and widgets are then read by
 * object name. The updater is a process-wide singleton, so the fixture resets it on both sides of
 * each test. The label and note tables call plain functions and need no fixture.
 */
#include "core/base/i18n.h"
#include "core/session/updater.h"
#include "tests/support/fake_time.h"
#include "tests/support/raw_peer.h"
#include "tests/support/run_task.h"
#include "tests/support/script_server.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/alert_panel.h"
#include "ui/kit/layers.h"
#include "ui/kit/parts.h"
#include "ui/manage/settings_screen.h"
#include "ui/manage/settings_sections.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// findChild searches the whole subtree and gives nullptr when nothing matches, so the same helper
// serves to prove that a widget is absent.
template <typename T>
T* named(QWidget* root, const char* name) {
  return root->findChild<T*>(QString::fromLatin1(name));
}

// Has the 64 hex digits of a SHA-256 but is not the digest of the bytes the download test serves,
// so that download can't pass as the installer.
const std::string kDigest(64, 'a');

class SettingsUpdate : public UiTest {
 protected:
  // The site base points at the local server and the launcher only counts its calls, so a test
  // neither leaves this machine nor starts a process.
  void SetUp() override {
    UiTest::SetUp();
    Updater::I().resetForTests();
    Updater::setSiteBase(QStringLiteral("http://127.0.0.1:") + QString::number(server.port()));
    Updater::I().setLauncher([this](const QString&, const QStringList&) {
      ++launched;
      return true;
    });
  }
  // The variable belongs to the process: left set, it would hand this test's feed to the next one.
  void TearDown() override {
    qunsetenv("TARVELL_POS_FEED_FILE");
    Updater::I().resetForTests();
    UiTest::TearDown();
  }
  // Offers the release through a local feed file, as a check finds it.
  void feed(int build, const char* notes = R"({"ru":"Быстрее касса"})") {
    const QString path = at(QStringLiteral("feed.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The setup address is built from the site base as it stands now, so a test that moves the
    // base has to do so before feed().
    const std::string site = Updater::siteBase().toStdString();
    f.write(QByteArray::fromStdString(R"({"version":"1.1.3","build":)" + std::to_string(build) + R"(,"setup":")" + site +
                                      R"(/S.exe","size":100,"sha256":")" + kDigest + R"(","notes":)" + notes + "}"));
    // Closing flushes the text to disk before the check reads it.
    f.close();
    qputenv("TARVELL_POS_FEED_FILE", path.toUtf8());
    runTask(Updater::I().check());
  }
  SettingsScreen* open() {
    screen = new SettingsScreen;
    show(screen);
    drainEvents();
    return screen;
  }
  ScriptServer server;
  SettingsScreen* screen = nullptr;
  int launched = 0;
};

struct BuildCase {
  const char* name;
  int build;
  bool card;
  const char* status;
};

class SettingsUpdateBuild : public SettingsUpdate, public ::testing::WithParamInterface<BuildCase> {};

// Both feeds name version 1.1.3 and differ only in the build, 14 or 15, so the build number
// decides about the card, not the version text.
TEST_P(SettingsUpdateBuild, only_a_newer_build_shows_the_card) {
  configure(Json{{"role", "owner"}});
  feed(GetParam().build);
  open();
  EXPECT_EQ(named<AlertPanel>(screen, "updateCard") != nullptr, GetParam().card);
  EXPECT_EQ(named<Label>(screen, "updateStatus")->text(), QString::fromUtf8(GetParam().status));
  if (GetParam().card) {
    EXPECT_EQ(named<Label>(screen, "updateTitle")->text(), QStringLiteral("Вышло обновление 1.1.3"));
    EXPECT_EQ(named<Label>(screen, "updateNote")->text(), QStringLiteral("Быстрее касса"));
    EXPECT_EQ(named<Button>(screen, "updateInstall")->text(), QStringLiteral("Обновить"));
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsUpdateBuild,
                         ::testing::Values(BuildCase{"same_build", 14, false, "Установлена последняя версия"},
                                           BuildCase{"newer_build", 15, true, "Доступна версия 1.1.3"}),
                         [](const auto& info) { return info.param.name; });

// Without feed() no check has run, which is a third state beside "latest installed" and "new
// version available".
TEST_F(SettingsUpdate, before_any_check_the_status_says_updates_check_themselves) {
  configure(Json{{"role", "owner"}});
  open();
  EXPECT_EQ(named<Label>(screen, "updateStatus")->text(), QStringLiteral("Обновления проверяются сами"));
  EXPECT_EQ(named<AlertPanel>(screen, "updateCard"), nullptr);
}

struct LabelCase {
  const char* name;
  std::optional<double> progress;
  const char* label;
};

class InstallLabel : public ::testing::TestWithParam<LabelCase> {};

// 0.125 is exact in binary, so 12.5 is a true half and must give 13, where rounding to even would
// give 12. No progress at all gives the button's ordinary text, unlike 0.0, which gives "0%".
TEST_P(InstallLabel, percent_rounded_halves_away_from_zero) {
  EXPECT_EQ(settings_sections::installLabel(GetParam().progress), QString::fromUtf8(GetParam().label));
}

INSTANTIATE_TEST_SUITE_P(Settings, InstallLabel,
                         ::testing::Values(LabelCase{"idle", std::nullopt, "Обновить"}, LabelCase{"half", 0.5, "50%"},
                                           LabelCase{"start", 0.0, "0%"}, LabelCase{"half_percent_up", 0.125, "13%"},
                                           LabelCase{"almost", 0.994, "99%"}, LabelCase{"done", 1.0, "100%"}),
                         [](const auto& info) { return info.param.name; });

struct NoteCase {
  const char* name;
  std::map<QString, QString> notes;
  const char* lang;
  const char* note;
};

class ReleaseNote : public ::testing::TestWithParam<NoteCase> {};

// The "russian_next" row has "en" sorting before "ru" in the map, so taking the first entry would
// fail. A note in none of the three languages gives an empty text, not the foreign note.
TEST_P(ReleaseNote, own_language_then_russian_then_english) {
  EXPECT_EQ(settings_sections::releaseNote(GetParam().notes, QString::fromLatin1(GetParam().lang)),
            QString::fromUtf8(GetParam().note));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ReleaseNote,
    ::testing::Values(NoteCase{"own", {{"tg", "Тоҷикӣ"}, {"ru", "Рус"}}, "tg", "Тоҷикӣ"},
                      NoteCase{"russian_next", {{"en", "Eng"}, {"ru", "Рус"}}, "tg", "Рус"},
                      NoteCase{"english_only", {{"en", "Eng"}}, "tg", "Eng"},
                      NoteCase{"none_of_them", {{"fr", "Fr"}}, "tg", ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(SettingsUpdate, a_download_shows_its_progress_then_a_failed_check_lets_it_try_again) {
  // The site holds its answer until the test has seen the download under way.
  RawPeer site;
  site.script = [](size_t, const QByteArray&) { return RawPeer::Script{{}, false}; };
  // Set before feed(), which copies the base into the setup address; otherwise the download would
  // go to the fixture's server.
  Updater::setSiteBase(QStringLiteral("http://127.0.0.1:") + QString::number(site.port()));
  configure(Json{{"role", "owner"}});
  feed(15);
  open();
  tap(named<QWidget>(screen, "updateInstall"));
  // Once the request has arrived the download is under way with no byte received, hence "0%" and a
  // disabled button.
  ASSERT_TRUE(spinUntil([&] { return site.requests().size() == 1; }));
  auto* button = named<Button>(screen, "updateInstall");
  EXPECT_EQ(button->text(), QStringLiteral("0%"));
  EXPECT_FALSE(button->isEnabled());
  ASSERT_NE(named<ProgressLine>(screen, "updateProgress"), nullptr);
  // Not the installer the feed names.
  site.write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 100\r\n\r\n" +
             QByteArray(100, 'x'));
  // The 100 bytes agree with the size in the feed, so it is the digest that turns them down.
  ASSERT_TRUE(spinUntil([] { return Updater::I().error().has_value(); }));
  drainEvents();
  EXPECT_EQ(launched, 0);
  EXPECT_EQ(named<Label>(screen, "updateError")->text(),
            QStringLiteral("Не удалось скачать. Проверьте интернет и попробуйте ещё раз."));
  // Looked up anew rather than through the earlier pointer, since the card may have been rebuilt
  // after the error.
  EXPECT_EQ(named<Button>(screen, "updateInstall")->text(), QStringLiteral("Обновить"));
  EXPECT_TRUE(named<Button>(screen, "updateInstall")->isEnabled());
  EXPECT_EQ(named<ProgressLine>(screen, "updateProgress"), nullptr);
}

}  // namespace
