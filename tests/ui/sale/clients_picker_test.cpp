/*
 * Drives the client picker against a real store: its list and search, the new-client form, and the
 * answer it hands back. open() starts the dialog in a coroutine that writes to outcome once the
 * dialog is answered; a test then works the widgets by their object names and reads outcome or the
 * store. Clients and debts are stored before open(), under a fake time that makes each client
 * newer than the last, so rows are numbered from the newest. The parameterised suites cover the
 * phone rules, the way search text enters the form, and clients that already exist.
 */
#include "ui/sale/clients_picker.h"

#include "core/base/prefs.h"
#include "core/session/session.h"
#include "core/store/sqlite_lib.h"
#include "core/store/store.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/buttons.h"
#include "ui/kit/dialog.h"
#include "ui/kit/label.h"
#include "ui/kit/layers.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace std::chrono_literals;
using clients_picker::pickClient;

// The dialog's answer once it has gone: outer none while it is open.
using Outcome = std::optional<std::optional<Json>>;

// The arguments are taken by value, as the coroutine outlives the call that starts it; out has to
// stay valid until the dialog is answered, which the fixture's member does.
QCoro::Task<void> runPicker(QWidget* ctx, std::optional<Json> current, bool requirePhone, bool startNew, Outcome* out) {
  *out = co_await pickClient(ctx, std::move(current), requirePhone, startNew);
}

class PickerTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    time_ = std::make_unique<FakeTime>();
    configure(Json{{"role", "owner"}, {"shop", {{"id", 7}, {"currency_symbol", "с."}}}});
    ASSERT_TRUE(App::I().store()) << App::I().storeError().toStdString();
    layers = show(new QWidget);
  }
  void TearDown() override {
    task_.reset();
    if (auto s = App::I().store()) runTask(s->close());
    UiTest::TearDown();
    // The fake time came after the base set-up and goes after the base tear-down, so everything in
    // between, closing the store included, runs on it.
    time_.reset();
  }

  // Stores a client; each one is newer than the one before.
  Json client(Json map) {
    // The tests count rows from the newest client, so clients stored at the same instant would
    // have no sure order.
    time_->advance(1s);
    Rec r = App::I().store()->put(QStringLiteral("clients"), map);
    EXPECT_TRUE(r);
    return r ? *r : Json();
  }
  size_t clientCount() { return App::I().store()->all(QStringLiteral("clients")).size(); }

  void open(std::optional<Json> current = std::nullopt, bool requirePhone = false, bool startNew = false) {
    // The coroutine is left waiting for the dialog. outcome is not cleared here: after a second
    // open() it holds the first answer until the next one arrives.
    task_ = std::make_unique<QCoro::Task<void>>(runPicker(layers->page(), std::move(current), requirePhone, startNew, &outcome));
    drainEvents();
    picker = Dialog::top(layers->page());
    // This leaves only open(), not the test; part() then answers null for the missing picker.
    ASSERT_NE(picker, nullptr);
  }
  template <typename W = QWidget>
  W* part(const char* name) {
    return picker ? picker->findChild<W*>(QString::fromLatin1(name)) : nullptr;
  }
  bool visible(const char* name) {
    QWidget* w = part(name);
    return w && w->isVisible();
  }
  void tap(const char* name) {
    auto* b = part<Button>(name);
    ASSERT_NE(b, nullptr) << name;
    b->click();
    settle();
  }
  void type(const char* field, const QString& text) {
    auto* f = part<QLineEdit>(field);
    ASSERT_NE(f, nullptr) << field;
    // setText() replaces the whole text and works on a field that is not shown, so the form can be
    // filled while the list is up.
    f->setText(text);
    drainEvents();
  }
  void enter(const char* field) {
    auto* f = part<QLineEdit>(field);
    ASSERT_NE(f, nullptr) << field;
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(f, &down);
    settle();
  }
  // A closed dialog is deleted later, and its waiter resumed after that.
  static void settle() {
    drainEvents();
    drainEvents();
  }
  QAbstractItemModel* rows() { return part<QListView>("clientList")->model(); }
  QString rowText(int row, int role = Qt::DisplayRole) { return rows()->index(row, 0).data(role).toString(); }
  bool rowEnabled(int row) { return rows()->index(row, 0).flags().testFlag(Qt::ItemIsEnabled); }
  QString title() { return picker->findChild<Label*>(QStringLiteral("dialogTitle"))->text(); }
  bool closed() { return Dialog::top(layers->page()) == nullptr; }
  QString chosenName() {
    if (!outcome || !*outcome) return QStringLiteral("<none>");
    return textOf(member(**outcome, "name"));
  }

  Layers* layers = nullptr;
  // Set by open() and not cleared when the dialog closes, so part(), tap() and title() may be used
  // again only after the next open().
  QWidget* picker = nullptr;
  // Has four states: none while the dialog is open, an inner none when it was closed without a
  // choice, an empty object when the current client is to be removed, and otherwise the chosen
  // client's record.
  Outcome outcome;

 private:
  std::unique_ptr<FakeTime> time_;
  std::unique_ptr<QCoro::Task<void>> task_;
};

struct PhoneCase {
  const char* name;
  const char* dial;  // "" leaves the preference absent
  const char* phone;
  const char* clientName;
  const char* storedPhone;  // "" when the phone is refused
  const char* storedName;
};

class PickerPhone : public PickerTest, public ::testing::WithParamInterface<PhoneCase> {};

TEST_P(PickerPhone, saves_the_phone_by_the_rules_or_refuses_it) {
  const PhoneCase& c = GetParam();
  if (*c.dial) Prefs::set(QStringLiteral("dial"), c.dial);
  open(std::nullopt, false, true);
  type("clientPhone", QString::fromUtf8(c.phone));
  type("clientName", QString::fromUtf8(c.clientName));
  tap("clientSave");
  // An empty storedPhone marks a refusal: the form stays open with its error and nothing may reach
  // the store.
  if (!*c.storedPhone) {
    EXPECT_FALSE(closed());
    EXPECT_TRUE(visible("clientError"));
    EXPECT_EQ(part<Label>("clientError")->text(), QStringLiteral("Проверьте номер телефона"));
    EXPECT_EQ(clientCount(), 0u);
    return;
  }
  ASSERT_TRUE(closed());
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_EQ(textOf(member(**outcome, "phone")), QString::fromUtf8(c.storedPhone));
  EXPECT_EQ(textOf(member(**outcome, "name")), QString::fromUtf8(c.storedName));
  ASSERT_EQ(clientCount(), 1u);
  // The whole record is compared, so the answer must match what the store holds, not just the two
  // typed fields.
  EXPECT_EQ(*App::I().store()->all(QStringLiteral("clients"))[0], **outcome);
}

// A short number without a plus loses its spaces and dashes and gets the dial code before it: " 90
// 123-45-67 " is stored as +992 901234567, and a "dial" of +7 turns 7012345 into +7 7012345. One
// typed with a plus, or with eleven digits, is stored as typed. Too few digits are refused, with a
// plus or without. A blank name is replaced by the phone in its stored form.
INSTANTIATE_TEST_SUITE_P(
    Picker, PickerPhone,
    ::testing::Values(
        PhoneCase{"nine_digits_get_the_default_dial", "", "901234567", "Алия", "+992 901234567", "Алия"},
        PhoneCase{"spaced_local_digits_are_joined", "", " 90 123-45-67 ", "Алия", "+992 901234567", "Алия"},
        PhoneCase{"the_dial_preference_leads", "+7", "7012345", "Алия", "+7 7012345", "Алия"},
        PhoneCase{"plus_and_eleven_digits_kept_as_typed", "", "+7 701-234-56-78", "Алия", "+7 701-234-56-78", "Алия"},
        PhoneCase{"eleven_digits_without_plus_kept", "", "87012345678", "Алия", "87012345678", "Алия"},
        PhoneCase{"empty_name_takes_the_phone", "", "901234567", "   ", "+992 901234567", "+992 901234567"},
        PhoneCase{"name_is_trimmed", "", "901234567", "  Алия Каримова ", "+992 901234567", "Алия Каримова"},
        PhoneCase{"five_digits_refused", "", "12345", "Алия", "", ""},
        PhoneCase{"six_digits_with_plus_refused", "", "+123456", "Алия", "", ""}),
    [](const auto& info) { return info.param.name; });

struct RouteCase {
  const char* name;
  const char* search;
  bool toPhone;
};

class PickerNewRoute : public PickerTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(PickerNewRoute, new_puts_the_search_text_where_it_belongs) {
  open();
  // Both fields hold text before the switch, so the test sees which one is replaced by the search
  // text and that the other is left alone.
  type("clientName", QStringLiteral("kept"));
  type("clientPhone", QStringLiteral("kept"));
  type("clientSearch", QString::fromUtf8(GetParam().search));
  tap("clientNew");
  EXPECT_EQ(title(), QStringLiteral("Новый клиент"));
  EXPECT_TRUE(visible("clientPhone"));
  const QString text = QString::fromUtf8(GetParam().search).trimmed();
  EXPECT_EQ(part<QLineEdit>("clientPhone")->text(), GetParam().toPhone ? text : QStringLiteral("kept"));
  EXPECT_EQ(part<QLineEdit>("clientName")->text(), GetParam().toPhone ? QStringLiteral("kept") : text);
}

// A search goes to the phone field when it consists of digits and phone signs and is not too
// short: " 90 123 45 " arrives there as "90 123 45", while "1234" becomes a name. An empty search
// also goes to the name, wiping the text there.
INSTANTIATE_TEST_SUITE_P(Picker, PickerNewRoute,
                         ::testing::Values(RouteCase{"digits_and_spaces", " 90 123 45 ", true},
                                           RouteCase{"plus_brackets_dashes", "+7 (701) 234-56", true},
                                           RouteCase{"four_characters_are_a_name", "1234", false},
                                           RouteCase{"letters_are_a_name", "Алия 90", false},
                                           RouteCase{"empty_clears_the_name", "", false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PickerTest, require_phone_greys_phoneless_clients_and_enter_skips_them) {
  client(Json{{"name", "С номером"}, {"phone", "+992 900000001"}});
  client(Json{{"name", "Без номера"}, {"phone", "  "}});
  open(std::nullopt, true);
  ASSERT_EQ(rows()->rowCount(), 2);
  EXPECT_EQ(rowText(0), QStringLiteral("Без номера"));  // the newest first
  EXPECT_EQ(rowText(0, clients_picker::kSubtitleRole), QStringLiteral("Без телефона"));
  EXPECT_FALSE(rowEnabled(0));
  EXPECT_TRUE(rowEnabled(1));
  // Enter takes the first row that can be chosen, not simply the first: row 0 is greyed, so the
  // older client in row 1 is returned.
  enter("clientSearch");
  EXPECT_EQ(chosenName(), QStringLiteral("С номером"));
}

TEST_F(PickerTest, without_require_phone_enter_takes_the_first_client) {
  client(Json{{"name", "С номером"}, {"phone", "+992 900000001"}});
  client(Json{{"name", "Без номера"}});
  open();
  EXPECT_TRUE(rowEnabled(0));
  enter("clientSearch");
  EXPECT_EQ(chosenName(), QStringLiteral("Без номера"));
}

TEST_F(PickerTest, forbidden_clients_are_greyed_untappable_and_skipped) {
  client(Json{{"name", "Алия"}, {"phone", "+992 900000001"}});
  client(Json{{"name", "Запрет"}, {"phone", "+992 900000002"}, {"forbidSale", true}});
  open();
  EXPECT_EQ(rowText(0, clients_picker::kSubtitleRole), QStringLiteral("Продажа запрещена"));
  EXPECT_FALSE(rowEnabled(0));
  auto* view = part<QListView>("clientList");
  // The signal is emitted by hand, past the view's own handling of disabled rows, so the picker's
  // handler has to refuse the row itself.
  emit view->clicked(rows()->index(0, 0));
  drainEvents();
  EXPECT_FALSE(closed());
  enter("clientSearch");
  EXPECT_EQ(chosenName(), QStringLiteral("Алия"));
}

TEST_F(PickerTest, a_debt_the_store_cannot_read_says_so_and_clears_nobody) {
  const Json owes = client(Json{{"name", "Должник"}, {"phone", "+992 900000001"}});
  ASSERT_TRUE(App::I().store()->put(QStringLiteral("orders"), Json{{"clientId", member(owes, "uuid")},
                                                                    {"status", "done"},
                                                                    {"paid", false},
                                                                    {"total", 150}}));
  // The order table out of reach, as an I/O error would leave it; the
  // clients themselves are kept in memory.
  sql::Db peek;
  // A second connection to the same file, named after the shop id 7 from SetUp. The rename has to
  // follow the last put() and come before open(), which needs the orders for the debt.
  ASSERT_TRUE(peek.open(QDir(at(QStringLiteral("data"))).filePath(Store::dbFileName(7))));
  ASSERT_TRUE(peek.exec("ALTER TABLE rec RENAME TO rec_away"));
  open(owes);
  ASSERT_EQ(rows()->rowCount(), 1);
  EXPECT_EQ(rowText(0, clients_picker::kDebtRole), QStringLiteral("Долг не прочитан"));
  // The client is the current one, yet is not marked: a debt that could not be read is not taken
  // for no debt.
  EXPECT_FALSE(rows()->index(0, 0).data(clients_picker::kCurrentRole).toBool());
}

TEST_F(PickerTest, a_debt_shows_instead_of_the_current_mark) {
  const Json owes = client(Json{{"name", "Должник"}, {"phone", "+992 900000001"}});
  const Json clear = client(Json{{"name", "Чистый"}, {"phone", "+992 900000002"}});
  // The unpaid 150 less the prepaid 50 leaves a debt of 100.
  ASSERT_TRUE(App::I().store()->put(QStringLiteral("orders"), Json{{"clientId", member(owes, "uuid")},
                                                                    {"status", "done"},
                                                                    {"paid", false},
                                                                    {"total", 150},
                                                                    {"prepaid", 50}}));
  open(owes);
  ASSERT_EQ(rows()->rowCount(), 2);
  EXPECT_EQ(rowText(1), QStringLiteral("Должник"));
  EXPECT_EQ(rowText(1, clients_picker::kDebtRole), QStringLiteral("долг ") + App::I().m(100));
  EXPECT_FALSE(rows()->index(1, 0).data(clients_picker::kCurrentRole).toBool());
  EXPECT_EQ(rowText(0, clients_picker::kDebtRole), QString());
  tap("clientClose");
  open(clear);
  // This second opening shows that the mark does appear for a current client with no debt, so its
  // absence above is due to the debt.
  EXPECT_TRUE(rows()->index(0, 0).data(clients_picker::kCurrentRole).toBool());
  EXPECT_FALSE(rows()->index(1, 0).data(clients_picker::kCurrentRole).toBool());
}

TEST_F(PickerTest, lists_at_most_sixty_clients_also_after_a_search) {
  // The last client, number 74, has the phone +992 900010074. All 75 phones contain 9000, so that
  // search still meets the limit of 60, while 900010074 fits just one.
  for (int i = 0; i < 75; ++i)
    client(Json{{"name", "Клиент " + std::to_string(i)}, {"phone", "+992 9000" + std::to_string(10000 + i)}});
  open();
  ASSERT_EQ(rows()->rowCount(), 60);
  EXPECT_EQ(rowText(0), QStringLiteral("Клиент 74"));
  type("clientSearch", QStringLiteral("9000"));
  EXPECT_EQ(rows()->rowCount(), 60);
  type("clientSearch", QStringLiteral("900010074"));
  ASSERT_EQ(rows()->rowCount(), 1);
  EXPECT_EQ(rowText(0), QStringLiteral("Клиент 74"));
}

TEST_F(PickerTest, nothing_found_shows_the_empty_notice) {
  client(Json{{"name", "Алия"}, {"phone", "+992 900000001"}});
  open();
  EXPECT_FALSE(visible("clientEmpty"));
  type("clientSearch", QStringLiteral("Зарина"));
  EXPECT_TRUE(visible("clientEmpty"));
  EXPECT_FALSE(visible("clientList"));
}

TEST_F(PickerTest, start_new_opens_the_form_and_back_leads_to_every_client) {
  client(Json{{"name", "Алия"}, {"phone", "+992 900000001"}});
  client(Json{{"name", "Бахром"}, {"phone", "+992 900000002"}});
  open(std::nullopt, false, true);
  EXPECT_EQ(title(), QStringLiteral("Новый клиент"));
  EXPECT_TRUE(visible("clientPhone"));
  EXPECT_FALSE(visible("clientList"));
  EXPECT_EQ(QApplication::focusWidget(), part("clientPhone"));
  type("clientPhone", QStringLiteral("12"));
  tap("clientBack");
  EXPECT_EQ(title(), QStringLiteral("Клиент"));
  EXPECT_TRUE(visible("clientList"));
  // The 12 typed as a phone is not taken as a search: neither client has it, so a filter would
  // leave no rows.
  EXPECT_EQ(rows()->rowCount(), 2);
  tap("clientNew");
  EXPECT_EQ(part<QLineEdit>("clientPhone")->text(), QStringLiteral("12"));  // texts survive the switch
  tap("clientBack");
  tap("clientClose");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, std::nullopt);
}

TEST_F(PickerTest, remove_is_offered_only_with_a_current_client) {
  const Json alia = client(Json{{"name", "Алия"}, {"phone", "+992 900000001"}});
  open();
  // Without a current client the button is not there at all, rather than hidden.
  EXPECT_EQ(part("clientRemove"), nullptr);
  tap("clientClose");
  open(alia);
  tap("clientRemove");
  ASSERT_TRUE(outcome && *outcome);
  // An empty object, not none, so that the caller can tell removing the client from closing the
  // dialog.
  EXPECT_EQ(**outcome, Json::object());
}

TEST_F(PickerTest, a_tap_on_a_row_returns_the_stored_client) {
  client(Json{{"name", "Алия"}, {"phone", "+992 900000001"}});
  open();
  emit part<QListView>("clientList")->clicked(rows()->index(0, 0));
  settle();
  ASSERT_TRUE(closed());
  EXPECT_EQ(**outcome, *App::I().store()->all(QStringLiteral("clients"))[0]);
}

struct ExistingCase {
  const char* name;
  const char* existing;
  bool requirePhone;
};

class PickerFormExisting : public PickerTest, public ::testing::WithParamInterface<ExistingCase> {};

// The form finds an existing client by its phone and hands it back as it is,
// the typed name not applied; a client whose sale is forbidden too, since a
// sale to it is refused at the payment, and the clients screen that opens
// the form only wants the client.
TEST_P(PickerFormExisting, an_existing_client_comes_back_unchanged) {
  const Json existing = client(parseJson(GetParam().existing).value());
  open(std::nullopt, GetParam().requirePhone, true);
  type("clientPhone", QStringLiteral("901234567"));
  type("clientName", QStringLiteral("Другое имя"));
  tap("clientSave");
  ASSERT_TRUE(closed());
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_EQ(**outcome, existing);
  EXPECT_EQ(clientCount(), 1u);
}

// The typed 901234567 stands for +992 901234567 by the default dial code. The last case has it
// stored as 992901234567, so the match is made on the digits and not on the text as written.
INSTANTIATE_TEST_SUITE_P(
    Picker, PickerFormExisting,
    ::testing::Values(ExistingCase{"allowed_in_debt_mode", R"({"name":"Алия","phone":"+992 901234567"})", true},
                      ExistingCase{"forbidden_sale", R"({"name":"Запрет","phone":"+992 901234567","forbidSale":true})",
                                   false},
                      ExistingCase{"forbidden_sale_in_debt_mode",
                                   R"({"name":"Запрет","phone":"992901234567","forbidSale":true})", true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
