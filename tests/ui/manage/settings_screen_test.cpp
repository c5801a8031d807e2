/*
 * Drives the real settings page through its widgets and checks what it shows, stores and asks for.
 * A test usually fills the preferences and the session first, then calls open(), acts on named
 * widgets and drains the events before it looks again, because changes can rebuild the page. The
 * base fixture points the API at a port where nobody listens; the PIN fixtures replace that with a
 * scripted server. Printers, the window host and the clock are faked where a case depends on them.
 * Process-wide state such as the language has to be put back for the tests that follow.
 */
#include "ui/manage/settings_screen.h"

#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/docs/printer.h"
#include "core/session/api.h"
#include "core/session/session.h"
#include "core/session/settings_lock.h"
#include "core/store/file_check.h"
#include "core/store/store.h"
#include "engine/codec.h"
#include "tests/support/damaged_shop.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/support/script_server.h"
#include "tests/ui/kit/drawn_text.h"
#include "tests/ui/ui_fixture.h"
#include "ui/frame/shell.h"
#include "ui/frame/win.h"
#include "ui/kit/dialog.h"
#include "ui/kit/drop_down.h"
#include "ui/kit/glyph.h"
#include "ui/kit/layers.h"
#include "ui/kit/parts.h"
#include "ui/kit/pin_field.h"
#include "ui/kit/switch_row.h"
#include "ui/kit/accent_swatch.h"
#include "ui/manage/pin_dialog.h"
#include "ui/manage/promo_codes.h"

#include <QDir>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>
#include <map>
#include <sqlite3.h>  // result codes

namespace {

// The host's end of the window channel, answering each method as told (null otherwise).
struct FakeHost {
  // Keyed by method name, with the values already encoded as the channel sends them.
  std::map<std::string, codec::Bytes> replies;
  // A plain function pointer goes to the messenger, so the host object comes back through self.
  static void onMessage(TarvellMessengerRef m, const TarvellChannelMessage* msg, void* self) {
    auto* host = static_cast<FakeHost*>(self);
    auto call = codec::decodeMethodCall({msg->message, msg->messageSize});
    // The default also covers a message that can't be decoded, so each call gets a response and
    // the page isn't left waiting.
    codec::Bytes reply = codec::encodeSuccess(nullptr);
    if (call)
      if (auto it = host->replies.find(call->method); it != host->replies.end()) reply = it->second;
    TarvellMessengerSendResponse(m, msg->response, reply.data(), reply.size());
  }
  // The messenger keeps the bare address of this object, so the host must not move or go away
  // while calls can still arrive.
  void install(TarvellEngineRef engine) {
    TarvellMessengerSetCallback(TarvellEngineGetMessenger(engine), Win::kChannel, &FakeHost::onMessage, this);
  }
};

template <typename T>
T* named(QWidget* root, const char* name) {
  return root->findChild<T*>(QString::fromLatin1(name));
}

// Joins the labels of the toasts on screen with "|", so two toasts at once would not equal the
// single text a test expects. With no toast the result is empty, which the tests use to wait for
// one.
QString toastText(Layers* layers) {
  QStringList texts;
  for (QWidget* t : layers->findChildren<QWidget*>(QStringLiteral("toast")))
    for (Label* l : t->findChildren<Label*>()) texts << l->text();
  return texts.join(QLatin1Char('|'));
}

class SettingsTest : public UiTest {
 protected:
  // The order matters to the derived fixtures: they call this first and then set their own API
  // address over the dead one.
  void SetUp() override {
    UiTest::SetUp();
    // Nothing listens there: what the page asks of the server fails at once.
    Api::setBase(QStringLiteral("http://127.0.0.1:1/sapi"));
    Printers::setService({});
    // A reference to state shared by the process, so a switch flipped in one test would otherwise
    // carry over to the next.
    WinMode& m = Win::mode();
    m.trayOnClose = true;
    m.kiosk = false;
    m.autostart = false;
  }
  // The fake services belong to single tests, so the printer service goes back to an empty one
  // before the base fixture cleans up.
  void TearDown() override {
    Printers::setService({});
    UiTest::TearDown();
  }
  // Call configure() and set the preferences first, since the page reads them as it is built. The
  // default width gives two columns. A second call replaces both screen and layers.
  SettingsScreen* open(int width = 1366) {
    screen = new SettingsScreen;
    layers = show(screen);
    window->resize(width, 820);
    drainEvents();
    return screen;
  }
  // Searches afresh on each call, because a rebuild may have replaced the row. Gives null when the
  // page has no such row.
  SwitchRow* row(const char* name) { return named<SwitchRow>(screen, name); }
  // Points into the window that the last open() filled, so it dangles once a test deletes that
  // window.
  SettingsScreen* screen = nullptr;
  Layers* layers = nullptr;
};

// ---------- layout ----------

struct WidthCase {
  const char* name;
  int width;
  // Whether the appearance section stands beside the printer section rather than below it.
  bool two;
};

class SettingsWidth : public SettingsTest, public ::testing::WithParamInterface<WidthCase> {};

// The cases sit on both sides of the limit: 1180 gives two columns and 1179 gives one.
TEST_P(SettingsWidth, two_columns_from_1180_pixels) {
  configure(Json{{"role", "owner"}});
  open(GetParam().width);
  EXPECT_EQ(screen->twoColumns(), GetParam().two);
  QWidget* printer = named<QWidget>(screen, "section_printer");
  QWidget* look = named<QWidget>(screen, "section_appearance");
  ASSERT_TRUE(printer && look);
  // Both corners are mapped to the page, since sections in different columns may have different
  // parents and their own positions could not be compared.
  const QPoint p = printer->mapTo(screen, QPoint()), a = look->mapTo(screen, QPoint());
  if (GetParam().two) {
    EXPECT_GT(a.x(), p.x() + printer->width());
    EXPECT_EQ(a.y(), p.y());
  } else {
    EXPECT_EQ(a.x(), p.x());
    EXPECT_GT(a.y(), p.y());
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsWidth,
                         ::testing::Values(WidthCase{"exactly_1180", 1180, true}, WidthCase{"one_less", 1179, false},
                                           WidthCase{"wide", 1366, true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SettingsTest, the_page_opens_where_it_was_left) {
  configure(Json{{"role", "owner"}});
  open(900);
  QScrollBar* bar = named<QScrollArea>(screen, "settingsScroll")->verticalScrollBar();
  // The bar clamps its value to its range, so on a shorter page 400 would not be reached and the
  // checks below would mean nothing.
  ASSERT_GT(bar->maximum(), 400) << "one column is taller than the window";
  bar->setValue(400);
  drainEvents();
  // Deleting the window takes the first page with it, so the position can only come back from
  // somewhere outside the widgets. The pointer is cleared so that nothing uses the deleted window.
  delete window;
  window = nullptr;
  open(900);
  QScrollBar* again = named<QScrollArea>(screen, "settingsScroll")->verticalScrollBar();
  EXPECT_EQ(again->value(), 400);
  // A notification rebuilds the page where it stands.
  App::I().changed(false);
  drainEvents();
  EXPECT_EQ(again->value(), 400);
}

TEST_F(SettingsTest, staff_see_neither_protection_nor_a_kiosk_switch_they_can_use) {
  configure(Json{{"role", "staff"}, {"employee_perms", {{"canSendSms", false}}}});
  open();
  EXPECT_EQ(named<QWidget>(screen, "section_protection"), nullptr);
  EXPECT_EQ(named<QWidget>(screen, "section_promos"), nullptr);
  ASSERT_NE(row("kiosk"), nullptr);
  EXPECT_FALSE(row("kiosk")->isEnabled());
  EXPECT_EQ(row("kiosk")->subtitle(), QStringLiteral("Включает и выключает владелец"));
  EXPECT_TRUE(row("autostart")->isEnabled());
  EXPECT_TRUE(row("trayOnClose")->isEnabled());
  ASSERT_NE(named<Label>(screen, "smsDenied"), nullptr);
  // The line is split at " · ", and all that follows the first separator must be the role,
  // whatever name stands before it.
  EXPECT_EQ(named<Label>(screen, "actorLine")->text().section(QStringLiteral(" · "), 1), QStringLiteral("сотрудник"));
}

TEST_F(SettingsTest, the_promo_list_is_made_once_and_kept_across_rebuilds) {
  configure(Json{{"role", "owner"}});
  open();
  // A QPointer turns null if the list is destroyed. A raw pointer could match a new list made at
  // the same address and hide the loss.
  QPointer<PromoList> list = named<PromoList>(screen, "promoList");
  ASSERT_FALSE(list.isNull());
  // Every notification rebuilds the page; the list must not ask the server again each time.
  App::I().changed(false);
  drainEvents();
  EXPECT_EQ(named<PromoList>(screen, "promoList"), list.data());
  EXPECT_TRUE(list->isVisible());
  // Being the same object is not enough: the kept list must also have been placed into the rebuilt
  // section.
  EXPECT_TRUE(named<QWidget>(screen, "section_promos")->isAncestorOf(list));
}

// ---------- stored settings ----------

TEST_F(SettingsTest, switching_off_keeps_auto_print_false_but_drops_the_sale_keys) {
  configure(Json{{"role", "owner"}});
  Prefs::set(QStringLiteral("sellOos"), true);
  Prefs::set(QStringLiteral("orderEdit"), true);
  open();
  // No value is stored beforehand and the switch starts on, so a single toggle turns it off.
  row("autoPrint")->toggle();
  drainEvents();
  // A missing key would read as on again.
  EXPECT_EQ(Prefs::getBool(QStringLiteral("autoPrint")), std::optional<bool>(false));
  row("sellOos")->toggle();
  drainEvents();
  // Off is the default for the sale switches, so here a missing key and "off" mean the same and
  // the key is removed.
  EXPECT_TRUE(Prefs::value(QStringLiteral("sellOos")).is_null());
  row("orderEdit")->toggle();
  drainEvents();
  EXPECT_TRUE(Prefs::value(QStringLiteral("orderEdit")).is_null());
  EXPECT_FALSE(row("sellOos")->isOn());
  // Only the first 22 characters are compared, which leaves the rest of the sentence free to
  // change.
  EXPECT_EQ(row("sellOos")->subtitle().left(22), QStringLiteral("Товаров без остатка не"));
}

TEST_F(SettingsTest, receipt_texts_are_stored_trimmed_while_the_field_keeps_the_blanks) {
  configure(Json{{"role", "owner"}});
  open();
  QLineEdit* address = screen->addressField();
  address->setFocus();
  address->setText(QStringLiteral("  ул. Рудаки 5 "));
  // Read straight after setText, with no draining in between: the value has to be stored as the
  // text changes, not when the field loses focus.
  EXPECT_EQ(Prefs::getText(QStringLiteral("rcptAddress")), QStringLiteral("ул. Рудаки 5"));
  // A rebuild in the middle of typing leaves the field, its text and the focus alone.
  App::I().changed(false);
  drainEvents();
  // The same widget must survive, because a new field would lose the cursor and, filled from the
  // stored value, the blanks too.
  EXPECT_EQ(screen->addressField(), address);
  EXPECT_EQ(address->text(), QStringLiteral("  ул. Рудаки 5 "));
  EXPECT_TRUE(address->isVisible());
  screen->footerField()->setText(QStringLiteral(" Рахмат "));
  EXPECT_EQ(Prefs::getText(QStringLiteral("footer")), QStringLiteral("Рахмат"));
  screen->footerField()->setText(QString());
  EXPECT_EQ(Prefs::getText(QStringLiteral("footer")), QString());
}

// ---------- printers ----------

struct PrinterCase {
  // One state of the printer service together with the stored name, and what the drop-down makes
  // of them.
  const char* name;
  std::vector<const char*> printers;  // empty with failing: the service fails
  bool failing;
  const char* stored;
  // Index into the listed printers, or -1 when none is selected.
  int selected;
  // Text shown in place of a printer. An empty one skips the check, as in the case where a printer
  // is selected.
  const char* hint;
};

class SettingsPrinter : public SettingsTest, public ::testing::WithParamInterface<PrinterCase> {};

// The stored name is looked up in the service's list: "Office" in {"XP-80", "Office"} gives index
// 1, while "Gone" gives -1 and a prompt to choose. An empty list and a failed listing show the
// same hint.
TEST_P(SettingsPrinter, shows_the_stored_printer_or_says_why_not) {
  const PrinterCase& c = GetParam();
  PrintService service;
  const bool failing = c.failing;
  std::vector<PrinterInfo> list;
  for (const char* n : c.printers) list.push_back({QString::fromUtf8(n), true});
  // Captures copies, so the function doesn't depend on the locals of this test. No value means
  // that the listing failed, which is different from an empty list.
  service.list = [list, failing]() -> std::optional<std::vector<PrinterInfo>> {
    if (failing) return std::nullopt;
    return list;
  };
  Printers::setService(service);
  Prefs::set(QStringLiteral("printer"), QString::fromUtf8(c.stored));
  configure(Json{{"role", "owner"}});
  open();
  auto* pick = named<DropDown>(screen, "printerPick");
  ASSERT_NE(pick, nullptr);
  // open() has drained the events, so the listing must have finished by now, even when it failed.
  EXPECT_FALSE(screen->loading());
  EXPECT_EQ(pick->selected(), c.selected);
  if (*c.hint) {
    EXPECT_EQ(pick->shownText(), QString::fromUtf8(c.hint));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsPrinter,
    ::testing::Values(PrinterCase{"known_printer", {"XP-80", "Office"}, false, "Office", 1, ""},
                      PrinterCase{"unknown_printer", {"XP-80"}, false, "Gone", -1, "Выберите принтер"},
                      PrinterCase{"no_printers", {}, false, "XP-80", -1, "Принтеры не найдены"},
                      PrinterCase{"failing_listing", {}, true, "", -1, "Принтеры не найдены"}),
    [](const auto& info) { return info.param.name; });

TEST_F(SettingsTest, test_print_to_an_unknown_printer_says_none_is_chosen) {
  PrintService service;
  service.list = []() -> std::optional<std::vector<PrinterInfo>> { return std::vector<PrinterInfo>{{"XP-80", true}}; };
  Printers::setService(service);
  // With a dry-run folder the page would go to a file even without a printer, as the next test
  // shows, and the message would not appear.
  qunsetenv("TARVELL_POS_PRINT_DRY");
  Prefs::set(QStringLiteral("printer"), QStringLiteral("Gone"));
  configure(Json{{"role", "owner"}});
  open();
  runTask(screen->_testPrint());
  EXPECT_EQ(toastText(layers), QStringLiteral("Принтер чеков не выбран. Выберите его в настройках."));
}

TEST_F(SettingsTest, with_a_dry_run_folder_and_no_printer_the_test_page_becomes_a_file) {
  const QString dry = at(QStringLiteral("dry"));
  qputenv("TARVELL_POS_PRINT_DRY", dry.toUtf8());
  configure(Json{{"role", "owner"}});
  open();
  runTask(screen->_testPrint());
  // Cleared before the checks, so that a failing one can't leave the variable set for later tests.
  qunsetenv("TARVELL_POS_PRINT_DRY");
  EXPECT_EQ(toastText(layers), QStringLiteral("Отправлено на принтер"));
  // The toast alone would not prove that anything was written, so the folder is searched for the
  // file as well.
  const QStringList files = QDir(dry).entryList({QStringLiteral("*Tarvell-test.pdf")}, QDir::Files);
  EXPECT_EQ(files.size(), 1);
}

// ---------- protection ----------

class SettingsPin : public SettingsTest {
 protected:
  // Runs after the base SetUp, which would otherwise set the dead address over the scripted
  // server's.
  void SetUp() override {
    SettingsTest::SetUp();
    Api::setBase(QString::fromStdString(server.base()));
    Api::setToken(QStringLiteral("t"));
  }
  // Opens the PIN dialog as the page does and returns it, or null if none came up. The screen must
  // already be open.
  Dialog* dialog() {
    screen->_setPin();
    drainEvents();
    return Dialog::top(screen);
  }
  ScriptServer server;
};

// Two entries that must be refused, and the error they have to give.
struct PinCase {
  const char* name;
  const char* first;
  const char* second;
  const char* error;
};

class SettingsPinEntries : public SettingsPin, public ::testing::WithParamInterface<PinCase> {};

// A refusal is settled in the dialog itself: the same dialog stays on top, shows the error, and no
// save request reaches the server.
TEST_P(SettingsPinEntries, refuses_to_save_and_stays_open) {
  configure(Json{{"role", "owner"}});
  open();
  Dialog* d = dialog();
  ASSERT_NE(d, nullptr);
  named<PinField>(d, "pinFirst")->insert(QString::fromUtf8(GetParam().first));
  named<PinField>(d, "pinSecond")->insert(QString::fromUtf8(GetParam().second));
  tap(named<QWidget>(d, "pinSave"));
  drainEvents();
  EXPECT_EQ(Dialog::top(screen), d);
  EXPECT_EQ(named<Label>(d, "pinError")->text(), QString::fromUtf8(GetParam().error));
  for (const auto& seen : server.seen()) EXPECT_NE(seen.path, "/sapi/pos/settings-pin/save");
}

// The length is checked on what the field kept: "12a456" loses its letter and leaves the five
// digits 12456. A second entry that is short or empty counts as a mismatch when the first has six
// digits.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsPinEntries,
    ::testing::Values(PinCase{"five_digits", "12345", "12345", "Нужно ровно 6 цифр"},
                      PinCase{"a_pasted_letter_is_dropped", "12a456", "12456", "Нужно ровно 6 цифр"},
                      PinCase{"differ_in_one_digit", "123456", "123457", "ПИН-коды не совпадают"},
                      PinCase{"second_empty", "123456", "", "ПИН-коды не совпадают"}),
    [](const auto& info) { return info.param.name; });

// An outcome of the save request and the toast it leads to.
struct SaveCase {
  const char* name;
  int status;  // 0: no server answers
  const char* toast;
};

class SettingsPinSave : public SettingsPin, public ::testing::WithParamInterface<SaveCase> {};

// The dialog closes in all four cases, including the failed ones, so the toast is what tells the
// user how the save went.
TEST_P(SettingsPinSave, enter_in_the_second_field_saves_and_says_how_it_went) {
  const SaveCase& c = GetParam();
  FakeTime time;  // the toast stays until the test has read it
  // Replaces the address set by the fixture, so the request finds nobody there.
  if (c.status == 0) Api::setBase(QStringLiteral("http://127.0.0.1:1/sapi"));
  // On success the reply carries the PIN's hash under "pin", made by the same pinHash the other
  // tests use to store one.
  if (c.status == 200) server.answer(ScriptServer::json(200, Json{{"pin", pinHash(QStringLiteral("246810"))}}.dump()));
  else server.answer(ScriptServer::json(c.status, R"({"error":"x"})"));
  configure(Json{{"role", "owner"}});
  open();
  Dialog* d = dialog();
  ASSERT_NE(d, nullptr);
  named<PinField>(d, "pinFirst")->insert(QStringLiteral("246810"));
  auto* second = named<PinField>(d, "pinSecond");
  second->insert(QStringLiteral("246810"));
  second->setFocus();
  // Return in the second field has to do what the save button does, without a tap.
  pressKey(second, Qt::Key_Return);
  // The reply comes over a real socket, so one round of draining might be too early.
  ASSERT_TRUE(spinUntil([&] { return !toastText(layers).isEmpty(); }));
  drainEvents();  // the page is rebuilt from a posted call, after the toast
  EXPECT_EQ(Dialog::top(screen), nullptr);
  EXPECT_EQ(toastText(layers), QString::fromUtf8(c.toast));
  // A 404 is taken as a server that lacks this feature, not as a failed save: the lock notes it
  // and the button is disabled.
  if (c.status == 404) {
    EXPECT_TRUE(SettingsLock::I().notReady());
    EXPECT_FALSE(named<QWidget>(screen, "pinSet")->isEnabled());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsPinSave,
    ::testing::Values(SaveCase{"saved", 200, "ПИН-код задан"},
                      SaveCase{"server_without_the_feature", 404, "ПИН настроек заработает после обновления сервера Tarvell"},
                      SaveCase{"server_error", 500, "Не удалось сохранить ПИН"},
                      SaveCase{"offline", 0, "Нет связи — ПИН можно задать, когда касса в сети"}),
    [](const auto& info) { return info.param.name; });

TEST_F(SettingsTest, without_a_pin_the_guards_are_disabled_and_keep_their_state) {
  configure(Json{{"role", "owner"}});
  // Without a shop in the session the keys end in 0. The guard for reports is stored while no PIN
  // is, which is the state under test.
  Prefs::set(QStringLiteral("pinSections:0"), Json::array({"reports"}));
  open();
  EXPECT_FALSE(row("guard_clients")->isEnabled());
  EXPECT_FALSE(row("guard_reports")->isEnabled());
  // Disabled but still on: the stored choice is shown and not cleared, so it counts again once
  // there is a PIN.
  EXPECT_TRUE(row("guard_reports")->isOn());
  EXPECT_EQ(row("guard_clients")->subtitle(), QStringLiteral("Сначала задайте ПИН-код"));
  // Written directly to the preferences instead of through the dialog, so the test rebuilds the
  // page itself below.
  Prefs::set(QStringLiteral("settingsPin:0"), pinHash(QStringLiteral("246810")));
  SettingsLock::I().unlocked();
  screen->rebuild();
  EXPECT_TRUE(row("guard_clients")->isEnabled());
  row("guard_clients")->toggle();
  EXPECT_TRUE(SettingsLock::I().guards(QStringLiteral("clients")));
}

TEST_F(SettingsTest, hiding_a_section_takes_it_off_the_rail_at_once) {
  configure(Json{{"role", "owner"}});
  auto* shell = new Shell;
  show(shell);
  const int before = shell->sectionCount();
  // Settings is the last section, so its index is one less than the count.
  Shell::tab().set(before - 1);
  drainEvents();
  auto* page = named<SettingsScreen>(shell, "settingsScreen");
  ASSERT_NE(page, nullptr);
  named<SwitchRow>(page, "shown_bonuses")->toggle();
  drainEvents();
  // With one section gone, settings moves down an index. If there were 10 sections, it goes from 9
  // to 8, and the selected tab has to follow or it would point past the end.
  EXPECT_EQ(shell->sectionCount(), before - 1);
  for (const Section& s : Shell::sections()) EXPECT_NE(s.icon, st::icon::kBonuses);
  // The settings page stays on screen while the rail changes under it.
  EXPECT_EQ(shell->shownIcon(), std::optional<char32_t>(st::icon::kSettings));
  // Looked up again because the change to the rail may have replaced the page, and the old pointer
  // could then dangle.
  page = named<SettingsScreen>(shell, "settingsScreen");
  ASSERT_NE(page, nullptr);
  named<SwitchRow>(page, "shown_bonuses")->toggle();
  drainEvents();
  EXPECT_EQ(shell->sectionCount(), before);
}

// ---------- appearance ----------

struct SizeCase {
  const char* name;
  // No value means that the key is not stored at all, which selects the normal size.
  std::optional<double> stored;
  int selected;
};

class SettingsTextSize : public SettingsTest, public ::testing::WithParamInterface<SizeCase> {};

// A stored scale need not equal one of the options: the closest is marked, and 1.075, halfway
// between two, goes to the smaller.
TEST_P(SettingsTextSize, selects_the_nearest_option) {
  if (GetParam().stored) Prefs::set(QStringLiteral("fontScale"), *GetParam().stored);
  configure(Json{{"role", "owner"}});
  open();
  EXPECT_EQ(named<Seg>(screen, "textSizeSeg")->selected(), GetParam().selected);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsTextSize,
                         ::testing::Values(SizeCase{"none_is_normal", std::nullopt, 1}, SizeCase{"s1_2_is_large", 1.2, 2},
                                           SizeCase{"s1_4_is_very_large", 1.4, 3},
                                           SizeCase{"a_tie_takes_the_smaller", 1.075, 1}),
                         [](const auto& info) { return info.param.name; });

// Where a text is painted under a widget: its left and right ends and the
// middle of its letters' height, over the runs that make it up.
struct Painted {
  // The ends start far outside any real position, so the first matching run replaces both.
  double left = 1e9, right = -1e9, middle = 0;
  bool found = false;
};

// A text may be painted in several runs, so a run counts when the wanted text contains it, and the
// ends are stretched over all that match. The middle comes from the last of them. If nothing
// matches, found stays false and the numbers mean nothing.
Painted paintedIn(const std::vector<DrawnText>& drawn, const QString& text) {
  Painted out;
  for (const DrawnText& d : drawn) {
    const QString run = d.text.trimmed();
    // Any text contains the empty string, so without the first test a blank run elsewhere in the
    // row would stretch the ends.
    if (run.isEmpty() || !text.contains(run)) continue;
    const QFontMetricsF fm(d.font);
    out.left = std::min(out.left, d.at.x());
    out.right = std::max(out.right, d.at.x() + d.width);
    // The painted position is the baseline. With the baseline at 100, an ascent of 16 and a
    // descent of 4, the text spans 84 to 104 and its middle is 94.
    out.middle = d.at.y() - (fm.ascent() - fm.descent()) / 2;
    out.found = true;
  }
  return out;
}

struct CaptionCase {
  const char* lang;
  bool rtl;
};

class SettingsCaption : public SettingsTest, public ::testing::WithParamInterface<CaptionCase> {
 protected:
  // The language outlives the window, and other tests compare Russian texts, so it goes back
  // before the base fixture cleans up.
  void TearDown() override {
    useRussian();
    SettingsTest::TearDown();
  }
};

// "Размер текста" stands before its choices in the reading direction, as
// "Тема" and "Язык" do, and on the same middle line as the choices.
TEST_P(SettingsCaption, the_text_size_caption_leads_its_choices_on_their_middle_line) {
  // Set before the page is built, so that its texts and direction are laid out in this language
  // from the start.
  useLanguage(QString::fromLatin1(GetParam().lang));
  configure(Json{{"role", "owner"}});
  open(1800);  // wide enough for the caption and its choices on one line
  auto* seg = named<Seg>(screen, "textSizeSeg");
  ASSERT_TRUE(seg);
  // Drawing the shared parent puts the caption and the choices into one coordinate system, which
  // makes their positions comparable.
  QWidget* row = seg->parentWidget();
  const auto drawn = drawnTexts(row);
  const Painted caption = paintedIn(drawn, i18n::t(QStringLiteral("Размер текста")));
  ASSERT_TRUE(caption.found) << "the caption is not painted";
  for (const QString& option : seg->labels()) {
    const Painted choice = paintedIn(drawn, option);
    ASSERT_TRUE(choice.found) << option.toStdString();
    // Read from right to left, the caption comes first when its left end lies beyond the right end
    // of each choice.
    if (GetParam().rtl) {
      EXPECT_GT(caption.left, choice.right) << option.toStdString() << " stands right of the caption";
    } else {
      EXPECT_LT(caption.right, choice.left) << option.toStdString() << " stands left of the caption";
    }
    // Two pixels of tolerance leave room for rounding and for differences between the fonts.
    EXPECT_NEAR(caption.middle, choice.middle, 2.0) << option.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsCaption,
                         ::testing::Values(CaptionCase{"ru", false}, CaptionCase{"en", false}, CaptionCase{"ar", true},
                                           CaptionCase{"fa", true}),
                         [](const auto& info) { return std::string(info.param.lang); });

struct LangListCase {
  const char* name;
  // Height of the window in pixels; the width is 1366 in all the cases.
  int height;
  double fieldAt;  // where the page puts the language field, as a share of the window's height; < 0: as opened
};

class SettingsLanguageList : public SettingsTest, public ::testing::WithParamInterface<LangListCase> {};

// The open language list lies inside the window, wherever the page was
// scrolled to, and shows at least a few languages.
TEST_P(SettingsLanguageList, opens_inside_the_window) {
  const LangListCase& c = GetParam();
  configure(Json{{"role", "owner"}});
  open();
  window->resize(1366, c.height);
  drainEvents();
  auto* lang = named<DropDown>(screen, "langPick");
  ASSERT_TRUE(lang);
  if (c.fieldAt >= 0) {
    auto* scroll = screen->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    const int now = lang->mapTo(window, QPoint()).y();
    // Scrolls by the distance between where the field is and where it should be. With a window 700
    // high and a share of 0.5 the target is 350, so a field at 900 with the bar at 100 sets it to
    // 650 and moves the field up by 550. The bar clamps the value at the ends of the page.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->value() + now -
                                          int(c.fieldAt * window->height()));
    drainEvents();
  }
  lang->open();
  drainEvents();
  QWidget* list = lang->list();
  ASSERT_TRUE(list);
  // Both rectangles are in global coordinates, so the comparison holds even if the list is a
  // window of its own.
  const QRect inWindow(window->mapToGlobal(QPoint()), window->size());
  const QRect shown(list->mapToGlobal(QPoint()), list->size());
  EXPECT_TRUE(inWindow.contains(shown)) << "list " << shown.top() << ".." << shown.bottom() << " in a window "
                                        << inWindow.top() << ".." << inWindow.bottom();
  // A list squeezed to a sliver would also lie inside the window, so it must be at least 144
  // pixels high.
  EXPECT_GE(shown.height(), 3 * 48);
  list->close();
  drainEvents();
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsLanguageList,
                         ::testing::Values(LangListCase{"as_opened_820", 820, -1}, LangListCase{"as_opened_700", 700, -1},
                                           LangListCase{"field_low_on_the_page", 820, 0.8},
                                           LangListCase{"field_in_the_middle", 700, 0.5}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SettingsTest, as_in_the_app_drops_this_shops_own_accent) {
  configure(Json{{"role", "owner"}, {"shop", {{"id", 5}, {"app_accent", "ocean"}}}});
  open();
  // The shop's accent comes from the session and this till has none of its own yet, so there is
  // nothing to reset.
  EXPECT_EQ(named<QWidget>(screen, "accentReset"), nullptr);
  tap(named<QWidget>(screen, "accent_ruby"));
  drainEvents();
  // The choice is kept per shop, under the id 5 configured above.
  EXPECT_EQ(Prefs::getText(QStringLiteral("accent:5")), QStringLiteral("ruby"));
  EXPECT_TRUE(named<AccentSwatch>(screen, "accent_ruby")->selected());
  ASSERT_NE(named<QWidget>(screen, "accentReset"), nullptr);
  EXPECT_EQ(named<Label>(screen, "accentSource")->text(), QStringLiteral("У этой кассы свой цвет"));
  named<Button>(screen, "accentReset")->click();
  drainEvents();
  // Resetting removes the key instead of storing "ocean", so the till follows the session's accent
  // again.
  EXPECT_TRUE(Prefs::value(QStringLiteral("accent:5")).is_null());
  EXPECT_EQ(App::I().ownAccent(), std::nullopt);
  EXPECT_EQ(App::I().accentId(), QStringLiteral("ocean"));
  EXPECT_TRUE(named<AccentSwatch>(screen, "accent_ocean")->selected());
  EXPECT_EQ(named<QWidget>(screen, "accentReset"), nullptr);
}

TEST_F(SettingsTest, choosing_a_language_redraws_the_page_in_it) {
  configure(Json{{"role", "owner"}});
  open();
  auto* lang = named<DropDown>(screen, "langPick");
  // An assertion, because the loop below reads 16 items by index.
  ASSERT_EQ(lang->items().size(), 16u);
  EXPECT_EQ(lang->shownText(), QStringLiteral("Русский"));
  // Found by its code, not its place, so the order of the list may change. If it were missing, -1
  // would be passed on and the checks below would fail.
  int ar = -1;
  for (int i = 0; i < 16; ++i)
    if (lang->items()[i].value == QLatin1String("ar")) ar = i;
  lang->choose(ar);
  drainEvents();
  EXPECT_EQ(Prefs::getText(QStringLiteral("lang")), QStringLiteral("ar"));
  EXPECT_EQ(named<DropDown>(screen, "langPick")->shownText(), QStringLiteral("العربية"));
  // The language is shared by the process, and the tests after this one expect Russian.
  App::I().setLang(QStringLiteral("ru"));
}

TEST_F(SettingsTest, a_showing_season_accent_is_the_one_marked_until_another_is_chosen) {
  FakeTime time;
  // The shop's time zone is UTC, so it is 30 December there too, a day on which the season's ruby
  // is shown instead of the session's ocean.
  time.setNow(QDateTime(QDate(2026, 12, 30), QTime(12, 0), Qt::UTC));
  configure(Json{{"role", "owner"}, {"shop", {{"id", 5}, {"timezone", "UTC"}, {"app_accent", "ocean"}}}});
  open();
  EXPECT_TRUE(named<AccentSwatch>(screen, "accent_ruby")->selected());
  EXPECT_FALSE(named<AccentSwatch>(screen, "accent_ocean")->selected());
  // An accent picked by hand wins over the season's, even while the season lasts.
  tap(named<QWidget>(screen, "accent_emerald"));
  drainEvents();
  EXPECT_TRUE(named<AccentSwatch>(screen, "accent_emerald")->selected());
  EXPECT_FALSE(named<AccentSwatch>(screen, "accent_ruby")->selected());
  EXPECT_EQ(App::I().shownAccentId(), QStringLiteral("emerald"));
}

// ---------- window ----------

struct AutostartCase {
  const char* name;
  // What the host answers: true if the autostart was changed, false if it was refused.
  bool reply;
};

class SettingsAutostart : public SettingsTest, public ::testing::WithParamInterface<AutostartCase> {};

TEST_P(SettingsAutostart, follows_the_hosts_answer) {
  FakeTime time;  // a refusal's toast stays until the test has read it
  // Declared before the page opens and kept until the test ends, since the channel holds its
  // address.
  FakeHost host;
  host.install(engine);
  host.replies["setAutostart"] = codec::encodeSuccess(GetParam().reply);
  configure(Json{{"role", "owner"}});
  open();
  row("autostart")->toggle();
  // The host's answer has come: the switch is on, or the refusal is told.
  ASSERT_TRUE(spinUntil([&] { return GetParam().reply ? Win::mode().autostart : !toastText(layers).isEmpty(); }));
  drainEvents();
  // A refusal must leave the switch off although the user has just toggled it.
  EXPECT_EQ(row("autostart")->isOn(), GetParam().reply);
  EXPECT_EQ(toastText(layers), GetParam().reply ? QString() : QStringLiteral("Windows не разрешил изменить автозапуск"));
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsAutostart,
                         ::testing::Values(AutostartCase{"allowed", true}, AutostartCase{"refused", false}),
                         [](const auto& info) { return info.param.name; });

// ---------- account ----------

TEST_F(SettingsTest, sign_out_names_the_changes_not_yet_sent) {
  configure(Json{{"role", "owner"}, {"shop", {{"id", 3}, {"name", "Чайхана"}}}});
  std::shared_ptr<Store> store = App::I().store();
  ASSERT_NE(store, nullptr);
  // Nothing answers at the API address, so the three records stay in the queue and are counted as
  // pending.
  for (const char* name : {"Алия", "Бахром", "Вера"}) ASSERT_TRUE(store->put(QStringLiteral("clients"), Json{{"name", name}}));
  ASSERT_EQ(store->pendingCount(), 3);
  open();
  EXPECT_EQ(named<Label>(screen, "syncLine")->text(), QStringLiteral("Ещё не синхронизировано · ждут отправки: 3"));
  screen->_signOut();
  drainEvents();
  Dialog* d = Dialog::top(screen);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(named<Label>(d, "confirmText")->text(),
            QStringLiteral("3 изменений ещё не отправлены. Они сохранятся на этом компьютере и уйдут после следующего входа."));
  tap(named<QWidget>(d, "confirmCancel"));
  drainEvents();
  // After cancelling, the user must still be signed in: a token or an open store is left.
  EXPECT_TRUE(App::I().token().has_value() || App::I().store());
}

// While a check of the shop file keeps failing, the row says what holds the
// exchange back, beside the time of the last real one.
TEST_F(SettingsTest, the_sync_row_says_what_holds_the_exchange_back) {
  // The forced read error holds for the whole process. A destructor lifts it even when an
  // assertion leaves the test early.
  struct Heal {
    ~Heal() { FileCheck::_failReadsWith(0); }
  } heal;
  FakeTime time;
  // Set before configure(), so the shop file is already failing to read when its store is opened.
  FileCheck::_failReadsWith(SQLITE_IOERR);
  configure(Json{{"role", "owner"}, {"shop", {{"id", 3}}}});
  std::shared_ptr<Store> store = App::I().store();
  ASSERT_TRUE(store->put(QStringLiteral("clients"), Json{{"name", "Алия"}}));
  // Forty steps of 100 ms let four seconds of fake time pass, enough for a check to have run and
  // failed.
  for (int i = 0; i < 40; ++i) time.advance(async::ms(100));
  ASSERT_TRUE(store->checkFailing());
  open();
  EXPECT_EQ(named<Label>(screen, "syncLine")->text(),
            QStringLiteral("Ещё не синхронизировано · Обмен остановлен: не удаётся проверить файл магазина (ошибка чтения "
                           "с диска) · ждут отправки: 1"));
  EXPECT_EQ(named<Glyph>(screen, "syncIcon")->icon(), st::icon::kError);

  FileCheck::_failReadsWith(0);
  // Stops as soon as a check succeeds and gives up after 100 seconds of fake time, so a store that
  // never recovers fails the test and doesn't hang it.
  for (int i = 0; i < 1000 && !store->checked(); ++i) time.advance(async::ms(100));
  drainEvents();
  // The page was not opened again: the row has to follow the store's state by itself. The record
  // is still pending because no server has taken it.
  EXPECT_EQ(named<Label>(screen, "syncLine")->text(), QStringLiteral("Ещё не синхронизировано · ждут отправки: 1"));
  EXPECT_EQ(named<Glyph>(screen, "syncIcon")->icon(), st::icon::kAllSent);
}

// A damaged shop file sends nothing until someone looks at it: the row says
// the exchange is stopped, not that all is well.
TEST_F(SettingsTest, the_sync_row_says_a_damaged_file_holds_the_exchange_back) {
  FakeTime time;
  // The damaged file must lie under the name the store will look for before configure() opens that
  // store, or a fresh file would be used.
  ASSERT_TRUE(damaged_shop::place(damaged_shop::kCases[0].file, App::_dataDir(),
                                  Store::dbFileName(damaged_shop::kShop)));
  configure(Json{{"role", "owner"}, {"shop", {{"id", damaged_shop::kShop}, {"timezone", "UTC"}}}});
  std::shared_ptr<Store> store = App::I().store();
  ASSERT_NE(store, nullptr);
  // The check runs in the background of the fake clock, and the store can only be called damaged
  // once it has finished.
  for (int i = 0; i < 1000 && !store->checked(); ++i) time.advance(async::ms(10));
  ASSERT_TRUE(store->damaged());
  open();
  EXPECT_TRUE(named<Label>(screen, "syncLine")->text().contains(QStringLiteral("Обмен остановлен: файл магазина повреждён")))
      << named<Label>(screen, "syncLine")->text().toStdString();
  EXPECT_EQ(named<Glyph>(screen, "syncIcon")->icon(), st::icon::kError);
}

TEST_F(SettingsTest, sign_out_with_nothing_pending_asks_without_a_text) {
  configure(Json{{"role", "owner"}, {"shop", {{"id", 3}}}});
  open();
  screen->_signOut();
  drainEvents();
  Dialog* d = Dialog::top(screen);
  ASSERT_NE(d, nullptr);
  // The label is left out altogether, not shown empty or with a count of zero.
  EXPECT_EQ(named<Label>(d, "confirmText"), nullptr);
  d->finish();
  drainEvents();
}

struct ShopsCase {
  const char* name;
  const char* role;
  // How many shops the session lists; the current one is the first.
  int shops;
  bool button;
};

class SettingsShops : public SettingsTest, public ::testing::WithParamInterface<ShopsCase> {};

// Both conditions have to hold: an owner with one shop has nowhere to switch to, and staff don't
// get the button even with two.
TEST_P(SettingsShops, another_shop_only_for_owners_of_several) {
  Json shops = Json::array();
  for (int i = 1; i <= GetParam().shops; ++i)
    shops.push_back(Json{{"uuid", "s" + std::to_string(i)}, {"name", "Магазин " + std::to_string(i)}});
  configure(Json{{"role", GetParam().role}, {"shop", {{"uuid", "s1"}, {"name", "Магазин 1"}}}, {"shops", shops}});
  open();
  EXPECT_EQ(named<QWidget>(screen, "otherShop") != nullptr, GetParam().button);
}

TEST_F(SettingsTest, a_shop_switch_the_server_refused_says_so_and_keeps_the_shop) {
  configure(Json{{"role", "owner"},
                 {"shop", {{"uuid", "s1"}, {"name", "Магазин 1"}}},
                 {"shops", Json::array({Json{{"uuid", "s1"}, {"name", "Магазин 1"}}, Json{{"uuid", "s2"}, {"name", "Магазин 2"}}})}});
  open();
  // The base fixture's address has no listener, so the request for the switch fails and the
  // session must stay on s1.
  runTask(screen->_switchShop(QStringLiteral("s2")));
  EXPECT_EQ(toastText(layers), QStringLiteral("Не удалось переключить магазин"));
  EXPECT_EQ(textOf(member(App::I().shop(), "uuid")), QStringLiteral("s1"));
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsShops,
                         ::testing::Values(ShopsCase{"owner_one_shop", "owner", 1, false},
                                           ShopsCase{"owner_two_shops", "owner", 2, true},
                                           ShopsCase{"staff_two_shops", "staff", 2, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
