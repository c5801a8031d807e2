// Renders the management screens and dialogs to PNG files for review when
// TARVELL_GALLERY_DIR names a folder; skipped otherwise.

#include "core/base/iso_time.h"
#include "core/base/prefs.h"
#include "core/base/shop_clock.h"
#include "core/docs/printer.h"
#include "core/docs/shift_report.h"
#include "core/loyalty/bonuses.h"
#include "core/loyalty/promos.h"
#include "core/sales/biz.h"
#include "core/sales/shifts.h"
#include "core/session/api.h"
#include "plugins/printing.h"
#include "tests/ui/manage/manage_fixture.h"
#include "ui/kit/buttons.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/theme.h"
#include "ui/manage/bonus_editor.h"
#include "ui/manage/bonus_screen.h"
#include "ui/manage/promo_codes.h"
#include "ui/manage/shift_screen.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Draws the management screens and dialogs over a shop filled with fixed data and grabs the window
// into picture files. A test seeds records or prefs first, shows a widget, then passes a name to
// both(), which calls save() once in the light look and once in the dark one; the report page
// skips that path and is written straight from rendered bytes. No picture is compared with a
// stored one: the assertions cover seeding, rendering and writing. The fixture holds the clock,
// the theme and an unreachable server base steady, so the data shown comes from the local store
// and prefs.
class ManageGallery : public ManageTest {
 protected:
  void SetUp() override {
    ManageTest::SetUp();
    dir_ = galleryDir();
    // The skip returns from SetUp here, so nothing below is applied. googletest still runs
    // TearDown afterwards, which then meets a null time_.
    if (dir_.isEmpty()) GTEST_SKIP() << "TARVELL_GALLERY_DIR is not set";
    // 07:30 UTC is 12:30 on 20 May in the shop's Asia/Tashkent zone, so the shifts that closed()
    // stores for days 18 and 19 lie on the two days before.
    time_ = std::make_unique<FakeTime>(QDateTime(QDate(2026, 5, 20), QTime(7, 30), Qt::UTC));
    Api::setBase(QStringLiteral("http://127.0.0.1:1/sapi"));  // nothing answers: the stored copies show
    Bonuses::resetForTests();
    Promos::resetForTests();
    theme::apply(theme::buildTheme(Pal{}));
  }
  void TearDown() override {
    theme::apply(theme::buildTheme(Pal{}));
    bonus_editor::resetPickers();
    // The window goes and the store closes while the fake clock is still in place; the clock is
    // dropped last.
    ManageTest::TearDown();
    time_.reset();
  }
  void wait(int ms = 300) {
    QElapsedTimer t;
    // Turns the event loop for at least ms of real time, even when no event is pending. With the
    // default, a call to both() takes 600 ms or more.
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    drainEvents();
  }
  void save(const QString& name) {
    wait();
    const QString path = dir_ + QLatin1Char('/') + name + QStringLiteral(".png");
    // The file type follows from the .png ending. A folder that does not exist is not created, so
    // the save returns false and the test fails with the path.
    ASSERT_TRUE(window->grab().save(path)) << path.toStdString();
  }
  // The same view in the light look and in the dark one.
  void both(const QString& name) {
    // A failed assert inside save() leaves save() alone, so the light look is still put back at
    // the end.
    save(name);
    const Pal pal = Pal::make(true, QStringLiteral("ocean"));
    theme::apply(theme::buildTheme(pal));
    // The palette has to reach both the application theme and the scope inside the window. This
    // needs a window on show that already holds a PalScope.
    window->findChild<PalScope*>()->setPal(pal);
    save(name + QStringLiteral("_dark"));
    theme::apply(theme::buildTheme(Pal{}));
    window->findChild<PalScope*>()->setPal(Pal{});
  }
  // Stores a finished shift. Its sales of 58400 are the sum of cash 31200, card 21700 and online
  // 5500, while the counted and expected cash come from the caller: 35800 against 36000 makes a
  // shift that is 200 short.
  void closed(int day, double counted, double expected, const char* by) {
    Json s = J(R"({"openedBy":"Айгуль","summary":{"salesCount":42,"sales":58400,"cash":31200,"card":21700,
                   "online":5500,"unpaid":0,"canceled":1,"expenses":1200,"opening":5000}})");
    s["closedBy"] = by;
    s["summary"]["expectedCash"] = expected;
    s["countedCash"] = counted;
    s["leftCash"] = 5000;
    // The hours are UTC: 03:00 to 15:30 is 08:00 to 20:30 in the shop.
    s["openedAt"] = iso::format(QDateTime(QDate(2026, 5, day), QTime(3, 0), Qt::UTC)).toStdString();
    s["closedAt"] = iso::format(QDateTime(QDate(2026, 5, day), QTime(15, 30), Qt::UTC)).toStdString();
    ASSERT_TRUE(store().put(QStringLiteral("shifts"), s));
  }
  // An order is "done" even when paid is false, which gives the screen a finished but unpaid sale.
  void sale(double total, const char* method, bool paid = true) {
    Json o{{"code", ++code_}, {"total", total}, {"status", "done"}, {"paid", paid}, {"prepaid", 0},
           {"paymentMethod", method}, {"createdAt", iso::format(ShopClock::nowUtc()).toStdString()}};
    ASSERT_TRUE(store().put(QStringLiteral("orders"), o));
  }

  QString dir_;
  std::unique_ptr<FakeTime> time_;
  int code_ = 0;
};

TEST_F(ManageGallery, renders_the_shift_screen) {
  // The empty object replaces the default that turns shifts on, so the first picture has no
  // shifts_enabled in the shop.
  signIn(owner("{}"));
  showScreen(new ShiftScreen);
  both(QStringLiteral("shift_off"));
  // The screen is not built again after this sign-in. The later pictures rely on the same widget
  // following the new settings and records.
  signIn(owner());
  closed(18, 36000, 36000, "Айгуль");
  closed(19, 35800, 36000, "Дана");
  drainEvents();
  both(QStringLiteral("shift_closed"));
  ASSERT_TRUE(Shifts::open(5000.0));
  sale(1250, "cash");
  sale(3400, "card");
  sale(780, "online");
  sale(2100, "cash", false);
  Biz::addExpense(QStringLiteral("Вода"), 300);
  drainEvents();
  both(QStringLiteral("shift_open"));
  auto* screen = window->findChild<ShiftScreen*>();
  // The screen is passed as root because find() otherwise looks in the top dialog, and none is
  // open yet.
  tap(find<Button>("closeShift", screen));
  both(QStringLiteral("shift_closing"));
}

TEST_F(ManageGallery, renders_an_x_report_page) {
  Printers::setService(printing::service());
  ASSERT_TRUE(Shifts::open(5000.0));
  sale(1250, "cash");
  sale(3400, "card");
  // Needs the shift opened above: current() is dereferenced and value() expects a report.
  const ShiftReportPage page = ShiftReport::of(*Shifts::current()).value();
  QByteArray pdf;
  {
    auto t = Printers::testPdf(page.title, page.lines, 80);
    pdf = runTask(std::move(t));
  }
  const auto png = runTask(Printers::renderPng(pdf, 0, 576));
  // Taken back before the result is checked, since a failed assert leaves the test at once and
  // later tests would inherit the service.
  Printers::setService({});
  ASSERT_TRUE(png.has_value());
  QFile f(dir_ + QStringLiteral("/shift_report_x.png"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(*png);
}

TEST_F(ManageGallery, renders_the_bonus_rules_screen) {
  showScreen(new BonusesScreen);
  both(QStringLiteral("bonus_empty"));
  delete window;
  // TearDown deletes window too, so the pointer must not keep the address of the deleted one.
  window = nullptr;
  // The uuids "cup" and "c1" are the ones that rules c and d below refer to as giftId and scopeId.
  store().put(QStringLiteral("products"), J(R"({"uuid":"cup","name":"Капучино"})"));
  store().put(QStringLiteral("categories"), J(R"({"uuid":"c1","name":"Выпечка"})"));
  Prefs::set(Bonuses::_key(), J(R"([
    {"id":"a","kind":"spend_discount","minTotal":5000,"dkind":"pct","value":5,"active":true},
    {"id":"b","kind":"scope_discount","scope":"all","pct":10,"hourFrom":"10:00","hourTo":"12:00","title":"Счастливые часы"},
    {"id":"c","kind":"spend_gift","minTotal":3000,"giftId":"cup","giftQty":1,"days":[6,7]},
    {"id":"d","kind":"qty_discount","scope":"category","scopeId":"c1","minQty":5,"pct":10,"active":false},
    {"id":"e","kind":"loyal_nth","nth":5,"dkind":"pct","value":20}])"));
  Prefs::set(Bonuses::_dirty(), true);
  showScreen(new BonusesScreen);
  both(QStringLiteral("bonus_rules"));
}

TEST_F(ManageGallery, renders_the_bonus_rule_editor) {
  store().put(QStringLiteral("products"),
              J(R"({"uuid":"cup","name":"Кружка","hasVariations":true,"variations":[{"id":"v1","opt1":"Белая"},{"id":"v2","opt1":"Синяя"}]})"));
  store().put(QStringLiteral("products"), J(R"({"uuid":"tea","name":"Чай зелёный"})"));
  layers = show(new QWidget);
  const char* rules[] = {
      R"({"id":"1","kind":"spend_discount","minTotal":500,"dkind":"pct","value":5,"active":true,"days":[1,2,3,4,5]})",
      R"({"id":"2","kind":"product_gift","triggerId":"tea","triggerQty":2,"giftId":"cup","giftVariationId":"v2","giftQty":1,
          "from":"2026-06-01","until":"2026-08-31"})",
      R"({"id":"3","kind":"bundle","items":["tea","cup"],"value":990,"hourFrom":"9:00","hourTo":"13:00"})"};
  const char* names[] = {"bonus_editor_spend_discount", "bonus_editor_product_gift", "bonus_editor_bundle"};
  // rules and names are paired by index, so a new rule needs a name at the same place and a higher
  // bound here.
  for (int i = 0; i < 3; ++i) {
    auto t = std::make_unique<QCoro::Task<std::optional<Json>>>(bonus_editor::editRule(layers->page(), J(rules[i])));
    drainEvents();
    both(QString::fromLatin1(names[i]));
    // Closing the dialog and draining lets the waiting editor task go on before t leaves scope,
    // and the next round starts with no dialog on top.
    if (Dialog* d = top()) d->finish();
    drainEvents();
  }
}

TEST_F(ManageGallery, renders_the_promo_codes) {
  // With no server answering, the list draws on this stored copy: a code with a term and a limit,
  // one without either, and one used up at 40 of 40 and switched off.
  Prefs::set(Promos::_key(), J(R"([
    {"code":"SPRING10","kind":"percent","value":10,"minTotal":1000,"validUntil":"2026-06-30","uses":14,"maxUses":100,"active":true},
    {"code":"MINUS300","kind":"amount","value":300,"uses":3,"active":true},
    {"code":"OLDCODE","kind":"percent","value":15,"uses":40,"maxUses":40,"active":false}])"));
  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(24, 24, 24, 24);
  col->addWidget(new PromoList);
  col->addStretch(1);
  layers = show(page);
  both(QStringLiteral("promo_list"));
  auto t = std::make_unique<QCoro::Task<void>>(promo_codes::editPromo(layers->page(), J(R"({"code":"SPRING10","kind":"percent",
      "value":10,"minTotal":1000,"validUntil":"2026-06-30","uses":14,"maxUses":100,"active":true})")));
  drainEvents();
  both(QStringLiteral("promo_editor"));
  if (Dialog* d = top()) d->finish();
  drainEvents();
  // Called without a promo, the editor opens for a new code instead of filling in an existing one.
  auto t2 = std::make_unique<QCoro::Task<void>>(promo_codes::editPromo(layers->page()));
  drainEvents();
  both(QStringLiteral("promo_new"));
  if (Dialog* d = top()) d->finish();
  drainEvents();
}

}  // namespace
