// Renders the receipt preview and the update badge to PNG files for review
// when TARVELL_GALLERY_DIR names a folder; skipped otherwise.

#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/docs/printer.h"
#include "core/session/session.h"
#include "core/session/updater.h"
#include "core/store/store.h"
#include "plugins/printing.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/ui/ui_fixture.h"
#include "ui/frame/shell.h"
#include "ui/kit/layers.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/theme.h"
#include "ui/preview/receipt_preview.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The printing service, the updater and the store are reached through global access points and not
// through the fixture, so what one test leaves in them could show in the next. SetUp fills them
// and TearDown puts them back.
class GalleryPreview : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    dir_ = galleryDir();
    if (dir_.isEmpty()) GTEST_SKIP() << "TARVELL_GALLERY_DIR is not set";
    I18n::setDictionary({});
    Printers::setService(printing::service());
    Updater::I().resetForTests();
    configure(parseJson(R"({"role":"owner","merchant":{"id":42,"name":"Фирдавс Тарвелл"},
                            "shop":{"id":7,"name":"Тарвелл Маркет","currency_symbol":"с."}})")
                  .value());
    theme::apply(theme::buildTheme(Pal{}));
  }
  void TearDown() override {
    // dir_ is empty when SetUp skipped; then none of this was set up, and only the base class has
    // work left.
    if (!dir_.isEmpty()) {
      // The window goes first, and events are worked off while the preview's task is still held.
      // The null pointer keeps the base TearDown from touching a deleted window.
      delete window;
      window = nullptr;
      drainEvents();
      task_.reset();
      qunsetenv("TARVELL_POS_FEED_FILE");
      Updater::I().resetForTests();
      Printers::setService({});
      if (auto s = App::I().store()) runTask(s->close());
      theme::apply(theme::buildTheme(Pal{}));
    }
    UiTest::TearDown();
  }
  void save(const char* name) {
    drainEvents();
    const QString path = dir_ + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
    ASSERT_TRUE(window->grab().save(path)) << path.toStdString();
  }
  // Needs a shown window and does not switch back; a test that goes on in light has to apply that
  // theme itself.
  void dark() {
    const Pal pal = Pal::make(true, QStringLiteral("ocean"));
    theme::apply(theme::buildTheme(pal));
    window->findChild<PalScope*>()->setPal(pal);
  }
  void preview(std::optional<Json> order = std::nullopt) {
    Layers* layers = show(new Shell);
    task_.emplace(receipt_view::showReceiptPreview(layers->page(), std::move(order)));
    drainEvents();
  }
  void putOrder() {
    // The lines add up to the total: 2 x 14.5 + 1 x 4 + 0.5 x 40 = 29 + 4 + 20 = 53.
    Json o = parseJson(R"({"code":"1042","status":"done","source":"offline","paymentMethod":"cash",
                           "createdAt":"2025-03-08T09:30:00.000Z","itemsTotal":53,"total":53,
                           "items":[{"name":"Чай зелёный","qty":2,"price":14.5},
                                    {"name":"Хлеб белый","qty":1,"price":4},
                                    {"name":"Сыр","qty":0.5,"price":40}]})")
                 .value();
    App::I().store()->put(QStringLiteral("orders"), o);
  }
  QString dir_;
  std::optional<QCoro::Task<void>> task_;
};

// No preview here is handed an order, so they differ only by look, store and preferences: first
// before an order is put, then after putOrder(), then with the paper at 58. The old window is
// deleted before each new preview, which replaces the task in task_.
TEST_F(GalleryPreview, renders_the_receipt_preview) {
  FakeTime time;
  Prefs::set(QStringLiteral("rcptAddress"), QStringLiteral("г. Душанбе, ул. Рудаки, 12"));
  Prefs::set(QStringLiteral("footer"), QStringLiteral("Спасибо за покупку!"));
  preview();
  save("preview_sample");
  dark();
  save("preview_sample_dark");
  delete window;
  window = nullptr;
  drainEvents();

  theme::apply(theme::buildTheme(Pal{}));
  putOrder();
  preview();
  save("preview_order");
  delete window;
  window = nullptr;
  drainEvents();

  Prefs::set(QStringLiteral("paper"), 58);
  preview();
  save("preview_58");
}

TEST_F(GalleryPreview, renders_the_update_badge) {
  FakeTime time;
  QTemporaryDir feed;
  const QString path = feed.filePath(QStringLiteral("feed.json"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QStringLiteral(R"({"windows":{"version":"1.1.3","build":15,"setup":"%1/assets/downloads/S.exe","size":5,"sha256":"%2"}})")
              .arg(Updater::siteBase(), QString(64, QLatin1Char('a')))
              .toUtf8());
  // Closing writes out what QFile still buffers, so that check() can read the whole feed.
  f.close();
  qputenv("TARVELL_POS_FEED_FILE", path.toLocal8Bit());
  // The check has to finish before the Shell is shown, so that the offer is there from the start;
  // the ASSERT stops the test before it saves a picture without one.
  runTask(Updater::I().check());
  ASSERT_TRUE(Updater::I().offersUpdate());
  show(new Shell);
  save("update_badge");
  dark();
  save("update_badge_dark");
}

}  // namespace
