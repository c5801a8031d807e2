/*
 * Tests the shell that holds the section rail, the current page and the sync indicator. The
 * session set by configure() and the hidden sections in Prefs decide which sections exist, and the
 * shared Shell::tab() picks one of them by its place in that list. The tests change these from
 * outside, by keys, settings or store failures, and then read the shell's icon, page and dialogs.
 * Tests that wait for a store check or a deferred update run on FakeTime, which has to be moved on
 * before anything due later can happen.
 */
#include "core/base/prefs.h"
#include "core/session/settings_lock.h"
#include "core/session/session.h"
#include "core/store/file_check.h"
#include "core/store/store.h"
#include "tests/support/damaged_shop.h"
#include "tests/support/fake_time.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/layers.h"
#include "ui/frame/shell.h"
#include "ui/kit/style.h"
#include "ui/kit/dialog.h"
#include "ui/kit/label.h"

#include <sqlite3.h>  // result codes

#include <gtest/gtest.h>

namespace {

using namespace st::icon;

// One session and the rail it must give. The icons are compared as a whole list, so their order
// counts as well as their presence.
struct ListCase {
  const char* name;
  const char* cfg;     // bootstrap reply
  const char* hidden;  // hidden sections, JSON list
  std::vector<char32_t> icons;
};

class ShellSections : public UiTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ShellSections, follow_role_permission_and_hidden_sections) {
  const ListCase& c = GetParam();
  configure(*parseJson(c.cfg));
  // Stored before sections() is called, since the list is worked out from the session and this
  // preference together.
  Prefs::set(QStringLiteral("hiddenSections:0"), *parseJson(c.hidden));
  std::vector<char32_t> icons;
  for (const Section& s : Shell::sections()) icons.push_back(s.icon);
  EXPECT_EQ(icons, c.icons);
}

INSTANTIATE_TEST_SUITE_P(
    Shell, ShellSections,
    ::testing::Values(
        ListCase{"owner_sees_all", R"({"role":"owner"})", "[]",
                 {kSale, kOrders, kProducts, kClients, kBonuses, kShift, kReports, kSettings}},
        ListCase{"staff_without_finance", R"({"role":"staff"})", "[]",
                 {kSale, kOrders, kProducts, kClients, kBonuses, kShift, kSettings}},
        ListCase{"staff_with_finance", R"({"role":"staff","employee_perms":{"canSeeFinance":true}})", "[]",
                 {kSale, kOrders, kProducts, kClients, kBonuses, kShift, kReports, kSettings}},
        ListCase{"hidden_sections_left_out", R"({"role":"owner"})", R"(["clients","bonuses","reports"])",
                 {kSale, kOrders, kProducts, kShift, kSettings}},
        ListCase{"sale_and_settings_cannot_be_hidden", R"({"role":"owner"})", R"(["sale","settings","shift"])",
                 {kSale, kOrders, kProducts, kClients, kBonuses, kShift, kReports, kSettings}}),
    [](const auto& info) { return info.param.name; });

// One key press and the tab it must leave behind.
struct KeyCase {
  const char* name;
  int key;
  Qt::KeyboardModifiers mods;
  const char* text;
  int tab;  // the tab after the key; 2 when not handled
};

class ShellKeys : public UiTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ShellKeys, ctrl_digit_selects_a_section_that_exists) {
  configure(Json{{"role", "staff"}});  // seven sections
  // Starts on 2 because no handled key in the table leads there: they give 6, 0 and 3. A tab that
  // is still 2 therefore means the key was ignored.
  Shell::tab().set(2);
  auto* shell = new Shell;
  show(shell);
  // The cases depend on this count: with seven sections Ctrl+7 reaches the last one, index 6,
  // while Ctrl+8 would be index 7, which does not exist.
  ASSERT_EQ(shell->sectionCount(), 7);
  const KeyCase& c = GetParam();
  // The key goes to the window and not to the shell itself, so the shortcut has to work without
  // the shell being addressed.
  pressKey(window, c.key, c.mods, QString::fromUtf8(c.text));
  EXPECT_EQ(Shell::tab().value(), c.tab);
}

INSTANTIATE_TEST_SUITE_P(Shell, ShellKeys,
                         ::testing::Values(KeyCase{"ctrl_7_is_settings", Qt::Key_7, Qt::ControlModifier, "7", 6},
                                           KeyCase{"ctrl_1", Qt::Key_1, Qt::ControlModifier, "1", 0},
                                           KeyCase{"ctrl_without_text", Qt::Key_4, Qt::ControlModifier, "", 3},
                                           KeyCase{"ctrl_8_beyond_the_list", Qt::Key_8, Qt::ControlModifier, "8", 2},
                                           KeyCase{"ctrl_0", Qt::Key_0, Qt::ControlModifier, "0", 2},
                                           KeyCase{"digit_alone", Qt::Key_1, Qt::NoModifier, "1", 2},
                                           KeyCase{"altgr_is_ctrl_alt", Qt::Key_1, Qt::ControlModifier | Qt::AltModifier,
                                                   "1", 2}),
                         [](const auto& info) { return info.param.name; });

class ShellTest : public UiTest {};

TEST_F(ShellTest, ctrl_digit_waits_while_a_dialog_is_open) {
  configure(Json{{"role", "owner"}});
  auto* shell = new Shell;
  Layers* layers = show(shell);
  auto* dialog = new QWidget;
  // A bare widget is enough here: what holds the shortcut back is a layer on top, whatever it
  // contains.
  layers->push(dialog);
  pressKey(window, Qt::Key_2, Qt::ControlModifier, QStringLiteral("2"));
  EXPECT_EQ(Shell::tab().value(), 0);
  layers->pop(dialog);
  // The same key again after the layer is gone, which shows that the first press was held back by
  // the layer and was not queued: the tab goes from 0 to 1, one step for one press.
  pressKey(window, Qt::Key_2, Qt::ControlModifier, QStringLiteral("2"));
  EXPECT_EQ(Shell::tab().value(), 1);
}

TEST_F(ShellTest, the_shown_section_stays_on_screen_when_one_appears_before_it) {
  FakeTime time;
  configure(Json{{"role", "owner"}});
  SettingsLock::I().setShown(QStringLiteral("clients"), false);
  // An owner has eight sections. With clients hidden there are seven, so Settings, the last, sits
  // at index 6.
  Shell::tab().set(6);
  auto* shell = new Shell;
  show(shell);
  ASSERT_EQ(shell->shownIcon(), kSettings);
  // Kept to compare later: a rebuilt Settings page would show the same icon but be another widget.
  QWidget* page = shell->page();
  SettingsLock::I().setShown(QStringLiteral("clients"), true);
  // Time moves on before the checks, so an update of the list that is put off for a moment gets
  // its turn.
  time.advance(async::ms(10));
  EXPECT_EQ(shell->sectionCount(), 8);
  EXPECT_EQ(shell->shownIcon(), kSettings);
  // Clients comes in before Settings and pushes it from 6 to 7, so the tab must move along or the
  // screen would change under the user.
  EXPECT_EQ(Shell::tab().value(), 7);
  // Still the same screen, with its state.
  EXPECT_EQ(shell->page(), page);
}

TEST_F(ShellTest, a_tab_beyond_a_shorter_list_shows_the_last_section_and_keeps_its_value) {
  configure(Json{{"role", "staff"}});
  Prefs::set(QStringLiteral("hiddenSections:0"), Json::array({"clients", "bonuses"}));
  // Staff have seven sections and two are hidden, which leaves indexes 0 to 4. Tab 7 lies past the
  // end, so the last section is shown, but the stored 7 is not cut down to 4.
  Shell::tab().set(7);
  auto* shell = new Shell;
  show(shell);
  EXPECT_EQ(shell->sectionCount(), 5);
  EXPECT_EQ(shell->shownIcon(), kSettings);
  EXPECT_EQ(Shell::tab().value(), 7);
}

// A check of the shop file that keeps failing holds every exchange back:
// the shell says what failed once, and the sync indicator for as long as it
// lasts.
TEST_F(ShellTest, a_check_that_keeps_failing_is_told_once_and_shown_until_the_file_reads) {
  // The forced failure is static state of FileCheck. A failed ASSERT leaves the test early, and
  // the destructor still turns the failure off for the tests that follow.
  struct Heal {
    ~Heal() { FileCheck::_failReadsWith(0); }
  } heal;
  FakeTime time;
  // Set before configure() names the shop, so that the very first check of its file already meets
  // the busy result.
  FileCheck::_failReadsWith(SQLITE_BUSY);
  configure(Json{{"role", "owner"}, {"shop", {{"id", 3}}}});
  auto* shell = new Shell;
  show(shell);
  auto* dot = shell->findChild<SyncDot*>();
  ASSERT_NE(dot, nullptr);
  // Two failures: nothing said yet, a busy file often frees itself.
  for (int i = 0; i < 20; ++i) time.advance(async::ms(100));
  // 20 steps of 100 ms make 2 s, which covers two failed checks. The next 2 s bring the third, the
  // one that is reported.
  EXPECT_EQ(Dialog::top(shell), nullptr);
  EXPECT_EQ(dot->tip(), QStringLiteral("Всё отправлено"));
  // The third.
  for (int i = 0; i < 20; ++i) time.advance(async::ms(100));
  drainEvents();
  Dialog* d = Dialog::top(shell);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->objectName(), QStringLiteral("storeUnreadable"));
  auto* text = d->findChild<Label*>(QStringLiteral("noticeText"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), QStringLiteral("Касса не может прочитать файл магазина: файл занят другой программой. Пока она "
                                         "его не проверит, обмен с сервером остановлен. Продажи сохраняются на этой кассе "
                                         "и уйдут, когда проверка пройдёт; касса повторяет её сама."));
  // Compared twice, with the notice open and long after it is closed, because the indicator must
  // not depend on the dialog.
  const QString held = QStringLiteral("Обмен остановлен: не удаётся проверить файл магазина (файл занят другой программой)");
  EXPECT_EQ(dot->tip(), held);
  // Closed by hand, so that an empty Dialog::top() after the next 20 s proves that no second
  // notice came.
  d->finish();
  drainEvents();
  // Later failures change nothing on screen: told once per opening.
  for (int i = 0; i < 200; ++i) time.advance(async::ms(100));
  drainEvents();
  EXPECT_EQ(Dialog::top(shell), nullptr);
  EXPECT_EQ(dot->tip(), held);

  FileCheck::_failReadsWith(0);
  std::shared_ptr<Store> store = App::I().store();
  // The check is repeated on its own timer, so time has to run until one succeeds. The 1000 steps
  // are a bound of 100 s of virtual time that keeps a broken retry from looping for ever.
  for (int i = 0; i < 1000 && !store->checked(); ++i) time.advance(async::ms(100));
  drainEvents();
  EXPECT_TRUE(store->checked());
  EXPECT_EQ(dot->tip(), QStringLiteral("Всё отправлено"));
  EXPECT_EQ(Dialog::top(shell), nullptr);
}

// A damaged shop file holds every exchange back for good: the shell says so
// once, and the sync indicator keeps saying why nothing leaves the till
// rather than blame the server or count what waits as if it were on its way.
class ShellDamagedShop : public ShellTest, public ::testing::WithParamInterface<damaged_shop::Case> {};

TEST_P(ShellDamagedShop, is_told_once_and_the_indicator_says_the_exchange_is_stopped) {
  FakeTime time;
  // The damaged file must lie under the name the store uses for this shop before configure() runs,
  // or the store would start with a file of its own.
  ASSERT_TRUE(damaged_shop::place(GetParam().file, App::_dataDir(), Store::dbFileName(damaged_shop::kShop)));
  configure(Json{{"role", "owner"}, {"shop", {{"id", damaged_shop::kShop}, {"timezone", "UTC"}}}});
  std::shared_ptr<Store> store = App::I().store();
  ASSERT_NE(store, nullptr);
  // Here the check ends before the shell exists. The shell must therefore report damage it finds
  // already known, not just damage it is notified of.
  for (int i = 0; i < 1000 && !store->checked(); ++i) time.advance(async::ms(10));
  ASSERT_TRUE(store->damaged());
  auto* shell = new Shell;
  show(shell);
  drainEvents();
  Dialog* d = Dialog::top(shell);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->objectName(), QStringLiteral("storeDamaged"));
  // The notice is closed first, so that the last check below can tell whether the sync error
  // opened another one.
  d->finish();
  drainEvents();
  auto* dot = shell->findChild<SyncDot*>();
  ASSERT_NE(dot, nullptr);
  const QString held = QStringLiteral("Обмен остановлен: файл магазина повреждён");
  EXPECT_EQ(dot->tip(), held);
  // A failed pass sets the error state, whose own words blame the server.
  App::I().setSync(QStringLiteral("error"));
  drainEvents();
  EXPECT_EQ(dot->tip(), held);
  EXPECT_EQ(Dialog::top(shell), nullptr) << "told once per opening";
}

INSTANTIATE_TEST_SUITE_P(Shell, ShellDamagedShop, ::testing::ValuesIn(damaged_shop::kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, changing_section_builds_the_new_screen_afresh) {
  configure(Json{{"role", "owner"}});
  auto* shell = new Shell;
  show(shell);
  // A QPointer turns null when its widget is deleted. A plain pointer could not show this, as a
  // new page may get the same address.
  QPointer<QWidget> first = shell->page();
  Shell::tab().set(1);
  // Back to the first section before any events run: even a quick round trip must not bring the
  // old page back.
  Shell::tab().set(0);
  // Lets pending deletions happen, without which the old page could still be alive at the next
  // check.
  drainEvents();
  EXPECT_TRUE(first.isNull());
  EXPECT_NE(shell->page(), nullptr);
}

}  // namespace

namespace {

TEST_F(ShellTest, the_sync_dot_counts_unsent_records_and_stock_changes) {
  configure(Json{{"role", "owner"}, {"shop", {{"id", 3}}}});
  std::shared_ptr<Store> store = App::I().store();
  ASSERT_NE(store, nullptr);
  // The indicator is shown without a shell, so it has to read the store and the sync state from
  // the session by itself.
  auto* dot = new SyncDot;
  show(dot);
  EXPECT_EQ(dot->pendingShown(), 0);
  EXPECT_EQ(dot->tip(), QStringLiteral("Всё отправлено"));
  Json product = Json{{"name", "Чай"}, {"price", 10}, {"stock", 5}};
  const Rec p = store->put(QStringLiteral("products"), product);
  ASSERT_TRUE(p);
  ASSERT_TRUE(store->put(QStringLiteral("clients"), Json{{"name", "Алия"}}));
  // The stock change names its product by the uuid the store gave it, so the product has to be put
  // first.
  const QString productId = textOf(member(*p, "uuid"));
  ASSERT_FALSE(store->stockOp(QStringLiteral("receive"), productId, std::nullopt, 2.0, std::nullopt).is_null());
  App::I().setSync(QStringLiteral("offline"));
  // One product, one client and one stock change make 3. A stock change counts on its own,
  // although it concerns a product that is already counted.
  EXPECT_EQ(dot->pendingShown(), 3);
  // Being offline takes the place of the count in the tip. The same 3 records are named once the
  // state is idle again.
  EXPECT_EQ(dot->tip(), QStringLiteral("Нет связи. Продажи сохраняются и уйдут сами."));
  App::I().setSync(QStringLiteral("idle"));
  EXPECT_EQ(dot->tip(), QStringLiteral("Ждут отправки: 3"));
}

}  // namespace
