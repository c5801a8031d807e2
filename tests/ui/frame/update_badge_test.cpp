// The update badge on the Settings item of the section rail: shown while the
// updater offers a release newer than this build, following its notifications.

#include "core/session/updater.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/ui/ui_fixture.h"
#include "ui/frame/shell.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class UpdateBadge : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Updater::I().resetForTests();
    qputenv("TARVELL_POS_FEED_FILE", feed_.filePath(QStringLiteral("feed.json")).toLocal8Bit());
    configure(Json{{"role", "owner"}});
  }
  void TearDown() override {
    qunsetenv("TARVELL_POS_FEED_FILE");
    Updater::I().resetForTests();
    UiTest::TearDown();
  }
  // The site offers this build (or nothing), and the updater checks.
  void offer(std::optional<int> build) {
    QFile f(feed_.filePath(QStringLiteral("feed.json")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    if (build)
      f.write(QStringLiteral(R"({"windows":{"version":"1.1.%1","build":%1,"setup":"%2/assets/downloads/S.exe","size":5,"sha256":"%3"}})")
                  .arg(*build)
                  .arg(Updater::siteBase(), QString(64, QLatin1Char('a')))
                  .toUtf8());
    else
      f.write("{}");
    f.close();
    runTask(Updater::I().check());
    drainEvents();
  }
  bool badge(Shell* shell) {
    QWidget* item = shell->findChild<QWidget*>(QStringLiteral("rail_%1").arg(shell->sectionCount() - 1));
    EXPECT_TRUE(item);
    return item && item->property("updateBadge").toBool();
  }
  QTemporaryDir feed_;
};

TEST_F(UpdateBadge, follows_the_offered_build) {
  FakeTime time;
  auto* shell = new Shell;
  show(shell);
  EXPECT_FALSE(badge(shell));
  offer(15);
  EXPECT_TRUE(badge(shell));
  // Only the Settings item carries it.
  for (int i = 0; i + 1 < shell->sectionCount(); ++i)
    EXPECT_FALSE(shell->findChild<QWidget*>(QStringLiteral("rail_%1").arg(i))->property("updateBadge").toBool());
  offer(14);
  EXPECT_FALSE(badge(shell));
  offer(16);
  EXPECT_TRUE(badge(shell));
  offer(std::nullopt);
  EXPECT_FALSE(badge(shell));
}

}  // namespace
