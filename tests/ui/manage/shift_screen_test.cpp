// The shift screen driven as a cashier would: the states it shows, the
// keypad dialogs of opening and closing, expenses, and the case where the
// shift on the card was closed on another till meanwhile.

#include "core/base/iso_time.h"
#include "core/base/prefs.h"
#include "core/base/util.h"
#include "core/sales/biz.h"
#include "core/sales/shifts.h"
#include "core/store/records.h"
#include "tests/support/script_server.h"
#include "tests/ui/manage/manage_fixture.h"
#include "core/session/api.h"
#include "core/session/sync.h"
#include "ui/kit/buttons.h"
#include "ui/kit/parts.h"
#include "ui/manage/shift_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

class ShiftScreenTest : public ManageTest {
 protected:
  // The clock stands at 06:00 UTC on 8 March 2025, after the times closedShift() writes, and moves
  // only when a test advances it.
  void SetUp() override {
    ManageTest::SetUp();
    time_ = std::make_unique<FakeTime>(QDateTime(QDate(2025, 3, 8), QTime(6, 0), Qt::UTC));
    // Printing goes to a folder: no printer is needed for the Z report.
    qputenv("TARVELL_POS_PRINT_DRY", at(QStringLiteral("dry")).toUtf8());
  }
  // The fake clock goes last, so the base class still tears down under the same time the test ran
  // in.
  void TearDown() override {
    qunsetenv("TARVELL_POS_PRINT_DRY");
    ManageTest::TearDown();
    time_.reset();
  }
  ShiftScreen* open() { return screen = showScreen(new ShiftScreen); }
  QString cash() const { return find<Label>("cashDisplay")->text(); }
  // Keys go to the topmost dialog, so one must be open when this is called.
  void key(int k, const char* text) { pressKey(top(), k, Qt::NoModifier, QString::fromLatin1(text)); }
  // Writes a finished shift straight to the store. Its leftCash is what the next opening dialog
  // offers.
  void closedShift(double left) {
    Json s = J(R"({"openedAt":"2025-03-07T04:00:00.000Z","closedAt":"2025-03-07T12:00:00.000Z","openedBy":"Айгуль"})");
    s["leftCash"] = left;
    ASSERT_TRUE(store().put(QStringLiteral("shifts"), s));
  }
  // The keypad takes the keyboard only while no text field has it.
  static void leaveField() {
    if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
  }
  // Spins the event loop until the condition holds (at most 10 s).
  static bool waitFor(const std::function<bool()>& done) {
    // QElapsedTimer follows the system clock, not the fake one, so the limit runs out even while
    // the test's time stands still.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition met in the last slice of events still counts.
    return done();
  }
  void advance(int seconds) { time_->advance(async::ms(seconds * 1000)); }

  ShiftScreen* screen = nullptr;
  std::unique_ptr<FakeTime> time_;
};

// One account with shifts off: staff or owner, the features it is given, a piece of the text
// expected and whether the switch is offered.
struct OffCase {
  const char* name;
  bool staff;
  const char* features;
  const char* text;
  bool button;
};

class ShiftsOff : public ShiftScreenTest, public ::testing::WithParamInterface<OffCase> {};

// The features replace whatever the account had. Staff get no switch, an owner does, and an owner
// whose features say "shifts": false loses it again while keeping the owner's wording.
TEST_P(ShiftsOff, shows_only_the_empty_state_and_the_owners_switch) {
  const OffCase& c = GetParam();
  Json cfg = c.staff ? staff("{}", "{}") : owner("{}");
  cfg["features"] = J(c.features);
  signIn(cfg);
  open();
  const QString shown = texts(screen);
  EXPECT_TRUE(shown.contains(QStringLiteral("Кассовые смены выключены")));
  EXPECT_TRUE(shown.contains(QString::fromUtf8(c.text))) << shown.toStdString();
  EXPECT_EQ(find<Button>("enableShifts", screen) != nullptr, c.button);
  EXPECT_EQ(find<Button>("shiftExpense", screen), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Shift, ShiftsOff,
    ::testing::Values(OffCase{"staff", true, "{}", "Их включает владелец магазина", false},
                      OffCase{"owner", false, "{}", "Со сменами видно, кто работал", true},
                      OffCase{"owner_without_feature", false, R"({"shifts":false})", "Со сменами видно", false}),
    [](const auto& info) { return std::string(info.param.name); });

// What the last shift left is offered as the opening cash: confirmed as it
// stands, or typed over from the first key.
struct OpeningCase {
  const char* name;
  std::vector<const char*> keys;  // "<" for Backspace
  const char* shown;
  double opened;
};

class OpeningCash : public ShiftScreenTest, public ::testing::WithParamInterface<OpeningCase> {};

// The offered 1500 acts like selected text. The first digit replaces it, so "5" gives 5 and not
// 15005, and later digits append, so 2, 0, 0, 0 gives 2000. Backspace as the first key clears the
// whole amount to 0, while after 1, 2 it takes off just the last digit and leaves 1.
TEST_P(OpeningCash, takes_or_types_over_what_the_last_shift_left) {
  const OpeningCase& c = GetParam();
  closedShift(1500);
  open();
  tap(find<Button>("openShift", screen));
  ASSERT_TRUE(top());
  EXPECT_EQ(cash(), QStringLiteral("1500 ₸"));
  for (const char* k : c.keys) {
    if (k[0] == '<') {
      key(Qt::Key_Backspace, "");
    } else {
      // Qt numbers Key_0 to Key_9 in a row, so the distance from '0' picks the key: '5' gives
      // Key_5. This holds for digits only.
      key(Qt::Key_0 + (k[0] - '0'), k);
    }
  }
  EXPECT_EQ(cash(), QString::fromUtf8(c.shown));
  tap(find<Button>("cashConfirm"));
  settle();
  // Read back from the current shift, so the amount is checked as recorded and not just as
  // displayed.
  Rec cur = Shifts::current();
  ASSERT_TRUE(cur);
  EXPECT_EQ(util::toD(member(*cur, "openingCash")), c.opened);
  EXPECT_EQ(toastText(), QStringLiteral("Смена открыта"));
  EXPECT_TRUE(find<QWidget>("shiftOpenCard", screen));
}

INSTANTIATE_TEST_SUITE_P(Shift, OpeningCash,
                         ::testing::Values(OpeningCase{"as_it_stands", {}, "1500 ₸", 1500},
                                           OpeningCase{"a_digit_starts_a_new_amount", {"5"}, "5 ₸", 5},
                                           OpeningCase{"typed_over", {"2", "0", "0", "0"}, "2000 ₸", 2000},
                                           OpeningCase{"erased_first", {"<"}, "0 ₸", 0},
                                           OpeningCase{"erased_after_typing", {"1", "2", "<"}, "1 ₸", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A count typed over the expected cash is the count recorded: appended to
// 948,5, the 940 counted would be kept as 948,59 and the Z report would
// show a shortfall of 0,09 instead of 8,50.
TEST_F(ShiftScreenTest, the_counted_cash_is_recorded_as_typed_over_the_expected) {
  // Nothing is sold or spent afterwards, so the cash expected at closing stays at the opening
  // 948,5.
  ASSERT_TRUE(Shifts::open(948.5));
  open();
  tap(find<Button>("closeShift", screen));
  ASSERT_TRUE(top());
  EXPECT_EQ(cash(), QStringLiteral("948,5 ₸"));
  for (const char* d : {"9", "4", "0"}) key(Qt::Key_0 + (d[0] - '0'), d);
  EXPECT_EQ(cash(), QStringLiteral("940 ₸"));
  tap(find<Button>("cashConfirm"));
  settle();
  // Confirming the count brings a second step, the amount left in the drawer, which starts at the
  // 940 just counted.
  ASSERT_TRUE(top());
  EXPECT_EQ(cash(), QStringLiteral("940 ₸"));
  key(Qt::Key_5, "5");  // the amount left is typed over the same way
  EXPECT_EQ(cash(), QStringLiteral("5 ₸"));
  tap(find<Button>("cashConfirm"));
  const QDir dry(at(QStringLiteral("dry")));
  // The report file appears only after further events have run, so the test waits for it before it
  // reads the closed shift.
  EXPECT_TRUE(waitFor([&] { return dry.entryList(QDir::Files).size() == 1; }));
  settle();
  const std::vector<Rec> all = Shifts::all();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(util::toD(member(*all[0], "countedCash")), 940);
  // 5 differs from the 940 counted, which shows that the two steps are recorded in separate
  // fields.
  EXPECT_EQ(util::toD(member(*all[0], "leftCash")), 5);
  Label* diff = find<Label>("shiftDiff", screen);
  ASSERT_TRUE(diff);
  // 940 − 948,5 = −8,5. The label has a true minus sign (U+2212), not a hyphen, and two decimals.
  EXPECT_EQ(diff->text(), QStringLiteral("\u22128,50 ₸"));
}

// A currency written with a dot ends the closing hint's sentence by itself.
class CloseHint : public ShiftScreenTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // The language outlives the test, and the other tests compare Russian texts, so it is put back
  // first.
  void TearDown() override {
    useRussian();
    ShiftScreenTest::TearDown();
  }
};

TEST_P(CloseHint, ends_on_one_dot_after_a_currency_with_a_dot) {
  useLanguage(QString::fromLatin1(GetParam()));
  signIn(owner(R"({"shifts_enabled":true,"currency_symbol":"сом."})"));
  ASSERT_TRUE(Shifts::open(948.5));
  open();
  tap(find<Button>("closeShift", screen));
  ASSERT_TRUE(top());
  Label* hintLabel = find<Label>("cashHint");
  ASSERT_TRUE(hintLabel);
  const QString hint = hintLabel->text();
  // The hint writes the amount with two decimals, 948,50, unlike the keypad display, which shows
  // 948,5.
  EXPECT_TRUE(hint.contains(QStringLiteral("948,50 сом."))) << hint.toStdString();
  // The bidi isolates U+2068 and U+2069 are invisible but can stand between the currency's dot and
  // a following one. Left in, they would keep "сом.." from being found though the reader sees two
  // dots.
  QString bare = hint;
  bare.remove(QChar(0x2068)).remove(QChar(0x2069));
  EXPECT_FALSE(bare.contains(QStringLiteral("сом.."))) << hint.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Shift, CloseHint, ::testing::Values("ru", "en", "ar"),
                         [](const auto& info) { return std::string(info.param); });

// No earlier shift exists, so there is nothing to offer and the amount is 0. Enter confirms the
// dialog just as its button does.
TEST_F(ShiftScreenTest, a_first_shift_opens_with_zero) {
  open();
  tap(find<Button>("openShift", screen));
  EXPECT_EQ(cash(), QStringLiteral("0 ₸"));
  key(Qt::Key_Return, "\r");
  settle();
  ASSERT_TRUE(Shifts::current());
  EXPECT_EQ(util::toD(member(*Shifts::current(), "openingCash")), 0);
}

TEST_F(ShiftScreenTest, a_screen_left_while_the_dialog_is_open_still_opens_the_shift_quietly) {
  open();
  tap(find<Button>("openShift", screen));
  ASSERT_TRUE(top());
  // Kept to prove that this very dialog outlives the page change, and not that another one has
  // taken its place.
  Dialog* dialog = top();
  layers->setPage(new QWidget);  // another section was chosen
  settle();
  ASSERT_EQ(top(), dialog);
  tap(find<Button>("cashConfirm"));
  settle();
  // The opening is completed without the screen that started it: the shift is recorded, but no
  // message appears over the section chosen since.
  EXPECT_TRUE(Shifts::current());
  EXPECT_EQ(toastText(), QString());
}

TEST_F(ShiftScreenTest, an_opening_the_store_refuses_says_so) {
  open();
  // Set before the dialog is confirmed, so the first attempt to write the shift fails. The message
  // then has to match the store, which holds no current shift.
  failWritesOf("shifts");
  tap(find<Button>("openShift", screen));
  tap(find<Button>("cashConfirm"));
  settle();
  EXPECT_FALSE(Shifts::current());
  EXPECT_EQ(toastText(), QStringLiteral("Не удалось открыть смену"));
}

TEST_F(ShiftScreenTest, closing_keeps_at_most_the_counted_cash_and_prints_the_z_report) {
  ASSERT_TRUE(Shifts::open(0.0));
  open();
  tap(find<Button>("closeShift", screen));
  ASSERT_TRUE(top());
  EXPECT_EQ(cash(), QStringLiteral("0 ₸"));
  for (const char* d : {"9", "0", "0"}) key(Qt::Key_0 + (d[0] - '0'), d);
  tap(find<Button>("cashConfirm"));
  settle();
  ASSERT_TRUE(top());
  EXPECT_EQ(cash(), QStringLiteral("900 ₸"));  // the second step starts at the counted amount
  // Clears the offered 900 before 1200 is typed. That is more than was counted, so leftCash is
  // held down to 900: no more can stay in the drawer than was found there.
  for (int i = 0; i < 3; ++i) key(Qt::Key_Backspace, "");
  for (const char* d : {"1", "2", "0", "0"}) key(Qt::Key_0 + (d[0] - '0'), d);
  tap(find<Button>("cashConfirm"));
  settle();
  const QDir dry(at(QStringLiteral("dry")));
  // Closing with a count also prints, so the single file in the folder stands for one Z report.
  EXPECT_TRUE(waitFor([&] { return dry.entryList(QDir::Files).size() == 1; }));
  settle();
  EXPECT_FALSE(Shifts::current());
  const std::vector<Rec> all = Shifts::all();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(util::toD(member(*all[0], "countedCash")), 900);
  EXPECT_EQ(util::toD(member(*all[0], "leftCash")), 900);
  EXPECT_EQ(toastText(), QStringLiteral("Смена закрыта"));  // a dry-run print adds no message
  EXPECT_TRUE(find<QWidget>("shiftHistoryRow", screen));
}

TEST_F(ShiftScreenTest, a_shift_closed_on_another_till_is_not_closed_in_its_place) {
  Rec seen = Shifts::open(100.0);
  ASSERT_TRUE(seen);
  open();
  tap(find<Button>("closeShift", screen));
  // Takes the count step as offered, which leaves the dialog at its second step with the first
  // shift still in view.
  tap(find<Button>("cashConfirm"));
  settle();
  // While the cashier counts, the sync brings the closing from another till
  // and a sale opens the next shift.
  ASSERT_TRUE(Shifts::close(100, 100));
  // Gives the next shift an opening time of its own, a minute after the first one's.
  advance(60);
  Rec next = Shifts::open(100.0);
  ASSERT_TRUE(next);
  ASSERT_TRUE(top());
  tap(find<Button>("cashConfirm"));
  settle();
  Rec cur = Shifts::current();
  ASSERT_TRUE(cur);
  // The dialog was begun for the first shift. Closing whatever is current at the confirmation
  // would end the next one, so that shift must still be open under its own uuid.
  EXPECT_EQ(records::uuidOf(*cur), records::uuidOf(*next));
  EXPECT_EQ(toastText(), QStringLiteral("Смена уже закрыта на другой кассе"));
}

// A debt made before shifts were on, paid off in parts through the clients
// screen: the parts taken during the shift are expected in the drawer, and
// a count above that is recorded as the surplus it is.
TEST_F(ShiftScreenTest, debt_collected_during_the_shift_is_expected_in_the_drawer) {
  Rec client = store().put(QStringLiteral("clients"), Json{{"name", "Зарина"}, {"phone", "+992900000111"}});
  ASSERT_TRUE(client);
  const QString clientId = records::uuidOf(*client);
  // 340 on debt, 100 paid at the sale and 100 more collected since.
  ASSERT_TRUE(store().put(QStringLiteral("orders"),
                          Json{{"code", 1}, {"clientId", clientId.toStdString()}, {"total", 340}, {"status", "done"},
                               {"paid", false}, {"prepaid", 200}, {"paidAt", nullptr}, {"paymentMethod", "cash"}}));
  // Puts an hour between the order and the opening, so the 200 prepaid lies before the shift and
  // must not count as its cash.
  advance(3600);
  ASSERT_TRUE(Shifts::open(1000.0));
  advance(60);
  // The second order is paid at a moment within the shift, so its 180 belongs in the drawer.
  const std::string now = store().nowIso().toStdString();
  ASSERT_TRUE(store().put(QStringLiteral("orders"), Json{{"code", 2}, {"total", 180}, {"status", "done"}, {"paid", true},
                                                         {"prepaid", 0}, {"paidAt", now}, {"paymentMethod", "cash"}}));
  ASSERT_TRUE(Biz::addExpense(QStringLiteral("Вода"), 150));
  advance(60);
  // The result is the sum actually taken. This part leaves 100 of the debt open, so the order is
  // still unpaid when the next part comes.
  ASSERT_EQ(Biz::collectDebt(clientId, QStringLiteral("cash"), 40), 40);
  advance(60);
  ASSERT_EQ(Biz::collectDebt(clientId, QStringLiteral("cash"), 100), 100);  // settles the order

  open();
  tap(find<Button>("closeShift", screen));
  ASSERT_TRUE(top());
  // 1000 + 180 + 40 + 100 − 150
  const QString hint = find<Label>("cashHint")->text();
  // The hint groups thousands with a narrow no-break space (U+202F), while the keypad display
  // writes the digits together.
  EXPECT_TRUE(hint.contains(QStringLiteral("1\u202F170 ₸"))) << hint.toStdString();
  EXPECT_EQ(cash(), QStringLiteral("1170 ₸"));
  for (int i = 0; i < 4; ++i) key(Qt::Key_Backspace, "");
  for (const char* d : {"1", "3", "0", "0"}) key(Qt::Key_0 + (d[0] - '0'), d);
  tap(find<Button>("cashConfirm"));
  settle();
  ASSERT_TRUE(top());
  // The amount left is accepted as offered. The difference depends on the count alone.
  tap(find<Button>("cashConfirm"));
  const QDir dry(at(QStringLiteral("dry")));
  EXPECT_TRUE(waitFor([&] { return dry.entryList(QDir::Files).size() == 1; }));
  settle();
  Label* diff = find<Label>("shiftDiff", screen);
  ASSERT_TRUE(diff);
  // 1300 counted − 1170 expected = +130.
  EXPECT_EQ(diff->text(), QStringLiteral("+130 ₸"));
  const Json figures = member(*Shifts::all().front(), "summary");
  // The takings of the shift: 180 + 40 + 100 = 320. With the opening 1000 added and the expense of
  // 150 taken off, this gives the 1170 below.
  EXPECT_EQ(util::toD(member(figures, "cash")), 320);
  EXPECT_EQ(util::toD(member(figures, "expectedCash")), 1170);
}

// Without the right to close, the button gives way to a line naming the owner. The X report stays
// available, and this account is offered no expense button either.
TEST_F(ShiftScreenTest, staff_without_the_right_cannot_close_but_can_print_x) {
  signIn(staff(R"({"canCloseShift":false})"));
  ASSERT_TRUE(Shifts::open(0.0));
  open();
  EXPECT_EQ(find<Button>("closeShift", screen), nullptr);
  ASSERT_TRUE(find<Label>("closeOwnerOnly", screen));
  EXPECT_EQ(find<Label>("closeOwnerOnly", screen)->text(), QStringLiteral("Закрыть смену может владелец"));
  EXPECT_TRUE(find<Button>("printX", screen));
  EXPECT_EQ(find<Button>("shiftExpense", screen), nullptr);
}

TEST_F(ShiftScreenTest, an_expense_lowers_the_cash_expected) {
  ASSERT_TRUE(Shifts::open(1000.0));
  open();
  tap(find<Button>("shiftExpense", screen));
  ASSERT_TRUE(top());
  find<QLineEdit>("expenseTitle")->setText(QStringLiteral("Вода"));
  // Needed before the digits: while the title has the focus they would go into its text and the
  // amount would stay at 0.
  leaveField();
  for (const char* d : {"2", "5", "0"}) pressKey(top(), Qt::Key_0 + (d[0] - '0'), Qt::NoModifier, QString::fromLatin1(d));
  EXPECT_EQ(find<Label>("expenseDisplay")->text(), QStringLiteral("250 ₸"));
  tap(find<Button>("expenseSave"));
  settle();
  EXPECT_EQ(toastText(), QStringLiteral("Расход записан"));
  // 1000 − 250 = 750, computed anew from the stored records of the open shift.
  EXPECT_EQ(Shifts::summary(*Shifts::current())->expectedCash, 750);
  settle();
  // The expense is written in the tooltip of one of the figures, so all of them are searched and
  // one match is enough.
  bool shown = false;
  for (Kpi* k : screen->findChildren<Kpi*>()) shown = shown || k->toolTip().contains(QStringLiteral("расходы: 250 ₸"));
  EXPECT_TRUE(shown);
}

TEST_F(ShiftScreenTest, an_expense_the_store_refuses_keeps_the_dialog_and_the_amount) {
  ASSERT_TRUE(Shifts::open(1000.0));
  open();
  // Only expenses are refused. The shift was opened before this, so the failure can come from
  // nothing but the save.
  failWritesOf("expenses");
  tap(find<Button>("shiftExpense", screen));
  find<QLineEdit>("expenseTitle")->setText(QStringLiteral("Вода"));
  leaveField();
  pressKey(top(), Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
  tap(find<Button>("expenseSave"));
  settle();
  // The dialog stays open with the 7 still entered, so the cashier can save again without
  // retyping.
  ASSERT_TRUE(top());
  EXPECT_EQ(find<Label>("expenseError")->text(), QStringLiteral("Не удалось записать расход"));
  EXPECT_EQ(find<Label>("expenseDisplay")->text(), QStringLiteral("7 ₸"));
  EXPECT_NE(toastText(), QStringLiteral("Расход записан"));
}

TEST_F(ShiftScreenTest, history_lists_at_most_thirty_with_the_cash_difference) {
  // 32 shifts, one a day from 1 February to 4 March, are two more than the list may show. Only the
  // last two have a count, so the rows on top are the ones with a difference to compute.
  for (int i = 0; i < 32; ++i) {
    Json s = J(R"({"openedBy":"Айгуль","summary":{"salesCount":1,"sales":100,"expectedCash":1000}})");
    s["openedAt"] = iso::format(QDateTime(QDate(2025, 2, 1).addDays(i), QTime(4, 0), Qt::UTC)).toStdString();
    s["closedAt"] = iso::format(QDateTime(QDate(2025, 2, 1).addDays(i), QTime(12, 0), Qt::UTC)).toStdString();
    if (i == 31) s["countedCash"] = 990;
    if (i == 30) s["countedCash"] = 1000;
    ASSERT_TRUE(store().put(QStringLiteral("shifts"), s));
  }
  open();
  int rows = 0;
  // isVisibleTo leaves out rows that are hidden within the screen, so the count is of what the
  // list shows and not of every row widget that exists.
  for (QWidget* w : screen->findChildren<QWidget*>(QStringLiteral("shiftHistoryRow")))
    if (w->isVisibleTo(screen)) ++rows;
  EXPECT_EQ(rows, ShiftScreen::kHistoryMax);
  const auto diffs = screen->findChildren<Label*>(QStringLiteral("shiftDiff"));
  ASSERT_GE(diffs.size(), 2);
  // 990 − 1000 = −10 for 4 March. The shift of 3 March counted exactly 1000, and its label is
  // there but empty instead of showing a zero.
  EXPECT_EQ(diffs[0]->text(), QStringLiteral("\u221210 ₸"));  // newest first: a shortage
  EXPECT_EQ(diffs[1]->text(), QString());                     // exactly what was expected
}

// Signs in through a scripted server, as switching shifts on takes a request and a reload of the
// shop and not just a local change.
class ShiftsSwitch : public ShiftScreenTest {
 protected:
  void SetUp() override {
    ShiftScreenTest::SetUp();
    Api::setBase(QString::fromStdString(server.base()));
    server.answer(ScriptServer::json(200, "{}"));
    // Two answers in order: the sign-in gets a shop with shifts off, the reload after switching
    // gets one with them on. Swapped, the switch would not be on the screen at all.
    server.answerPath("/sapi/bootstrap", {ScriptServer::json(200, owner("{}").dump()),
                                          ScriptServer::json(200, owner().dump())});
    ASSERT_EQ(runTask(App::I().signIn(QStringLiteral("t"), Json::object())), std::nullopt);
    // Checks the starting point, as the tests below tap a button that is there only while shifts
    // are off.
    ASSERT_FALSE(App::I().shiftsEnabled());
  }
  // The sync state and the token are shared by the whole process and would carry this sign-in into
  // later tests.
  void TearDown() override {
    Sync::resetForTests();
    Api::setToken(std::nullopt);
    ShiftScreenTest::TearDown();
  }
  ScriptServer server;
};

TEST_F(ShiftsSwitch, switching_on_posts_the_flag_and_reloads_the_shop) {
  server.answerPath("/sapi/shop/save", {ScriptServer::json(200, R"({"ok":true})")});
  open();
  tap(find<Button>("enableShifts", screen));
  // The tap returns while the request is still under way, so the screen must already be busy here.
  EXPECT_TRUE(screen->busy());
  ASSERT_TRUE(waitFor([&] { return !screen->busy(); }));
  settle();
  EXPECT_EQ(toastText(), QStringLiteral("Смены включены"));
  // The button to open a shift needs the second bootstrap answer, so it proves the shop was loaded
  // again and not just the flag sent.
  EXPECT_TRUE(find<Button>("openShift", screen));
  // Without this flag the check in the loop would pass unnoticed if no request had been made.
  bool posted = false;
  for (const auto& s : server.seen())
    if (s.path == "/sapi/shop/save") {
      posted = true;
      // Compared as parsed JSON: spacing doesn't matter, but any further field in the body would
      // fail.
      EXPECT_EQ(J(s.body.c_str()), J(R"({"shifts_enabled":true})"));
    }
  EXPECT_TRUE(posted);
}

// A refusal with 403 ends the busy state, gives the same message as a lost connection and leaves
// the switch in place for another try.
TEST_F(ShiftsSwitch, a_refused_switch_says_there_is_no_connection) {
  server.answerPath("/sapi/shop/save", {ScriptServer::json(403, R"({"ok":false,"code":"owner_only"})")});
  open();
  tap(find<Button>("enableShifts", screen));
  ASSERT_TRUE(waitFor([&] { return !screen->busy(); }));
  settle();
  EXPECT_EQ(toastText(), QStringLiteral("Не удалось — нет связи с сервером"));
  EXPECT_TRUE(find<Button>("enableShifts", screen));
}

}  // namespace
