// Promo codes: the body a save sends, the list's details line, the code
// generator, and the editor driven against the scripted server.

#include "core/base/prefs.h"
#include "core/loyalty/promos.h"
#include "core/session/api.h"
#include "tests/support/script_server.h"
#include "tests/ui/manage/manage_fixture.h"
#include "ui/kit/buttons.h"
#include "ui/kit/parts.h"
#include "ui/kit/switch_row.h"
#include "ui/manage/promo_codes.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QSet>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Checks promo codes from the plain functions up to the editor dialog talking to a local scripted
// server. The table tests run drafts and stored records through saveBody() and details() and
// compare exact text. The editor tests build on PromoEditorTest, whose server handler answers the
// list request from listAnswer and other paths from next, so a test sets these before the step
// that sends the request. It then works the dialog through widget names, spins the event loop
// until the outcome shows, and reads what was sent through posts().
TEST(PromoCode, six_characters_from_the_alphabet_drawn_anew_each_time) {
  QSet<QString> seen;
  const QString alphabet = QString::fromLatin1(promo_codes::kAlphabet);
  ASSERT_EQ(alphabet.size(), 32);
  for (int i = 0; i < 200; ++i) {
    const QString c = promo_codes::genCode();
    ASSERT_EQ(c.size(), 6);
    for (QChar ch : c) ASSERT_TRUE(alphabet.contains(ch)) << c.toStdString();
    seen.insert(c);
  }
  // 32 characters in six places give 32^6, about 1.07 billion codes, so even one repeat in 200
  // even draws is very unlikely. The bound leaves room for chance and still catches a generator
  // that repeats itself.
  EXPECT_GT(seen.size(), 190);
}

// One draft as typed into the fields, all text except the date and the switch, with the outcome
// expected of it.
struct BodyCase {
  const char* name;
  const char* code;
  const char* kind;
  const char* value;
  const char* min;
  const char* uses;
  // No date is sent as an empty "valid_until" and not left out of the body.
  std::optional<QDate> until;
  bool active;
  const char* body;   // exact text, keys in order; "" when refused
  // Compared only when body is empty.
  const char* error;
};

class PromoBody : public ManageTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(PromoBody, the_save_body_in_its_order_and_form) {
  const BodyCase& c = GetParam();
  promo_codes::Draft d;
  d.code = QString::fromUtf8(c.code);
  d.kind = QString::fromUtf8(c.kind);
  d.value = QString::fromUtf8(c.value);
  d.minTotal = QString::fromUtf8(c.min);
  d.maxUses = QString::fromUtf8(c.uses);
  d.validUntil = c.until;
  d.active = c.active;
  const promo_codes::Body b = promo_codes::saveBody(d);
  // Looks at the first character: an empty expected body marks a case that must be refused.
  if (*c.body) {
    ASSERT_TRUE(b.body);
    // Comparing the dumped text pins the key order and the number form as well: an empty minimum
    // becomes the real 0.0, while an empty limit becomes the integer 0.
    EXPECT_EQ(b.body->dump(), c.body);
  } else {
    EXPECT_FALSE(b.body);
    EXPECT_EQ(b.error.value_or(QString()), QString::fromUtf8(c.error));
  }
}

// In the first case " ab c1 " loses its inner space too and becomes ABC1, and the comma in "12,5"
// is read as a decimal point. "1e3" is refused although it could be read as a real number, and the
// twenty nines are beyond any 64-bit integer; both get the same message.
INSTANTIATE_TEST_SUITE_P(
    Promo, PromoBody,
    ::testing::Values(
        BodyCase{"spaces_and_case", " ab c1 ", "percent", "12,5", "", "", std::nullopt, true,
                 R"({"code":"ABC1","kind":"percent","value":12.5,"min_total":0.0,"valid_until":"","max_uses":0,"active":true})", ""},
        BodyCase{"all_set", "SPRING", "amount", "300", "1000", "10", QDate(2027, 3, 5), false,
                 R"({"code":"SPRING","kind":"amount","value":300.0,"min_total":1000.0,"valid_until":"2027-03-05","max_uses":10,"active":false})", ""},
        BodyCase{"unreadable_limit_is_refused", "X1Y2", "percent", "5", "", "1e3", std::nullopt, true, "",
                 "Сколько раз можно — целым числом"},
        BodyCase{"huge_limit_is_refused", "X1Y2", "percent", "5", "", "99999999999999999999", std::nullopt, true, "",
                 "Сколько раз можно — целым числом"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DetailsCase {
  const char* name;
  const char* promo;
  const char* text;
};

// The ₸ in the expected text is the currency symbol of the shop that the fixture signs in.
class PromoDetails : public ManageTest, public ::testing::WithParamInterface<DetailsCase> {};

TEST_P(PromoDetails, the_row_tells_minimum_end_uses_and_off) {
  EXPECT_EQ(promo_codes::details(J(GetParam().promo)), QString::fromUtf8(GetParam().text));
}

// The first record has no "active" and counts as switched off. A limit of 0 reads like a missing
// one, with the colon form "использован: 0". Real numbers lose their fraction without rounding up:
// 2.7 of 10.0 shows as 2 of 10. The thousands are parted by a narrow no-break space, so a plain
// space would not match.
INSTANTIATE_TEST_SUITE_P(
    Promo, PromoDetails,
    ::testing::Values(
        DetailsCase{"everything", R"({"kind":"percent","minTotal":1000,"validUntil":"2027-03-05","uses":3,"maxUses":10})",
                    "от 1\u202F000 ₸ · до 05.03.2027 · использован 3 из 10 · выключен"},
        DetailsCase{"no_limit", R"({"uses":3,"active":true})", "использован: 3"},
        DetailsCase{"zero_limit_is_no_limit", R"({"uses":0,"maxUses":0,"active":true})", "использован: 0"},
        DetailsCase{"real_limit_shown_whole", R"({"uses":2.7,"maxUses":10.0,"active":true})", "использован 2 из 10"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PromoLimit, a_stored_whole_real_shows_without_decimals) {
  EXPECT_EQ(promo_codes::limitText(Json(10.0)), QStringLiteral("10"));
  // A null limit gives empty text, which saveBody() in turn sends as 0.
  EXPECT_EQ(promo_codes::limitText(Json()), QString());
  EXPECT_EQ(promo_codes::limitText(Json(7)), QStringLiteral("7"));
}

class PromoEditorTest : public ManageTest {
 protected:
  void SetUp() override {
    ManageTest::SetUp();
    Promos::resetForTests();
    Api::setBase(QString::fromStdString(server.base()));
    Api::setToken(QStringLiteral("t"));
    listAnswer = R"({"ok":true,"promos":[]})";
    // The handler reads listAnswer and next at each request, so a test can change either one
    // midway and the following request gets the new answer.
    server.answerBy([this](const ScriptServer::Seen& s) {
      if (s.path == "/sapi/pos/promos") return ScriptServer::json(200, listAnswer);
      return next;
    });
    // An empty page is enough to host the dialogs; a test that needs the list adds it here itself.
    layers = show(new QWidget);
  }
  void TearDown() override {
    ManageTest::TearDown();
    Api::setToken(std::nullopt);
    Promos::resetForTests();
  }
  // Leaves the editor open and its task waiting in the member, so the test can work the dialog.
  // Without a promo it opens for a new code.
  void openEditor(std::optional<Json> promo = std::nullopt) {
    task = std::make_unique<QCoro::Task<void>>(promo_codes::editPromo(layers->page(), std::move(promo)));
    settle();
    ASSERT_TRUE(top());
  }
  // Picks requests by path alone and returns copies, so the result does not grow with later
  // requests.
  std::vector<ScriptServer::Seen> posts(const char* path) {
    std::vector<ScriptServer::Seen> out;
    for (auto& s : server.seen())
      if (s.path == path) out.push_back(s);
    return out;
  }

  ScriptServer server;
  ScriptServer::Answer next = ScriptServer::json(200, R"({"ok":true})");
  std::string listAnswer;
  // A member so that the task outlives openEditor(). Being declared last, it is destroyed before
  // the server.
  std::unique_ptr<QCoro::Task<void>> task;
};

TEST_F(PromoEditorTest, a_new_code_starts_with_a_fresh_code_ten_percent_and_on) {
  openEditor();
  const QString first = find<QLineEdit>("promoCode")->text();
  EXPECT_EQ(first.size(), 6);
  EXPECT_FALSE(find<QLineEdit>("promoCode")->isReadOnly());
  EXPECT_EQ(find<QLineEdit>("promoValue")->text(), QStringLiteral("10"));
  EXPECT_TRUE(find<SwitchRow>("promoActive")->isOn());
  EXPECT_EQ(find<Label>("promoUntil")->text(), QStringLiteral("Без срока"));
  // find() returns null for a hidden widget as well as for a missing one, so either would pass.
  EXPECT_EQ(find("promoDelete"), nullptr);
  // Moved off the default of 10 first, to show that drawing another code leaves the other fields
  // alone.
  find<QLineEdit>("promoValue")->setText(QStringLiteral("15"));
  tap(find("promoAnother"));
  EXPECT_NE(find<QLineEdit>("promoCode")->text(), first);
  EXPECT_EQ(find<QLineEdit>("promoValue")->text(), QStringLiteral("15"));
}

TEST_F(PromoEditorTest, an_existing_code_keeps_its_code_and_shows_its_limit_whole) {
  // The limit is stored as the real 10.0 and must show as 10, while the value keeps its fraction,
  // 12.5.
  openEditor(J(R"({"code":"SPRING","kind":"amount","value":12.5,"maxUses":10.0,"uses":1})"));
  EXPECT_TRUE(find<QLineEdit>("promoCode")->isReadOnly());
  EXPECT_EQ(find("promoAnother"), nullptr);
  EXPECT_TRUE(find("promoDelete"));
  EXPECT_EQ(find<QLineEdit>("promoValue")->text(), QStringLiteral("12.5"));
  EXPECT_EQ(find<QLineEdit>("promoMaxUses")->text(), QStringLiteral("10"));
  EXPECT_FALSE(find<SwitchRow>("promoActive")->isOn());  // no "active": off
}

TEST_F(PromoEditorTest, a_typed_code_is_sent_trimmed_and_upper_cased_and_the_list_reloads) {
  FakeTime time;  // the toast stays until the test has read it
  // Set before the list is made, so that its first load brings OLD9 and the later change to ABC1
  // can be told apart.
  listAnswer = R"({"ok":true,"promos":[{"code":"OLD9","kind":"percent","value":5,"active":true}]})";
  auto* list = new PromoList;
  layers->page()->setLayout(new QVBoxLayout);
  layers->page()->layout()->addWidget(list);
  // Collects the codes of the rows not hidden within the list. The waits below compare the whole
  // result, so ABC1 standing beside a leftover OLD9 would not pass.
  const auto shownCodes = [list] {
    QStringList codes;
    for (Label* l : list->findChildren<Label*>(QStringLiteral("promoRowCode")))
      if (l->isVisibleTo(list)) codes << l->text();
    return codes;
  };
  ASSERT_TRUE(spinUntil([&] { return shownCodes() == QStringList{QStringLiteral("OLD9")}; }));
  // Only a list asked for after the save holds the new code.
  listAnswer = R"({"ok":true,"promos":[{"code":"ABC1","kind":"percent","value":10,"active":true}]})";
  openEditor();
  find<QLineEdit>("promoCode")->setText(QStringLiteral(" ab c1 "));
  tap(find<Button>("promoSave"));
  // Waits for both effects of the save, the closed dialog and the reloaded list, as they need not
  // come in the same turn of the loop.
  ASSERT_TRUE(spinUntil([&] { return !top() && shownCodes() == QStringList{QStringLiteral("ABC1")}; }));
  const auto saves = posts("/sapi/pos/promos/save");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(J(saves[0].body.c_str())["code"], "ABC1");
  EXPECT_EQ(toastText(), QStringLiteral("Промокод сохранён"));
}

struct RefusalCase {
  const char* name;
  int status;
  const char* body;
  const char* message;
};

class PromoRefusal : public PromoEditorTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PromoRefusal, a_refused_save_keeps_the_dialog_with_the_reason) {
  next = ScriptServer::json(GetParam().status, GetParam().body);
  openEditor();
  // A value other than the default 10 shows that the refusal keeps what was typed.
  find<QLineEdit>("promoValue")->setText(QStringLiteral("33"));
  tap(find<Button>("promoSave"));
  // The label is looked up anew on each turn inside the top dialog, so a dialog that closed by
  // mistake makes the wait fail.
  ASSERT_TRUE(spinUntil([&] { return find<Label>("promoError") && !find<Label>("promoError")->text().isEmpty(); }));
  EXPECT_EQ(find<Label>("promoError")->text(), QString::fromUtf8(GetParam().message));
  EXPECT_EQ(find<QLineEdit>("promoValue")->text(), QStringLiteral("33"));
  EXPECT_TRUE(find<Button>("promoSave")->isEnabled());
}

// A known code has its own message, an unknown one is shown in brackets, and a 404 with an empty
// body is told as a service that is not there yet.
INSTANTIATE_TEST_SUITE_P(Promo, PromoRefusal,
                         ::testing::Values(RefusalCase{"bad_code", 400, R"({"ok":false,"code":"bad_code"})",
                                                       "Код: от 3 до 32 латинских букв или цифр"},
                                           RefusalCase{"unknown", 400, R"({"ok":false,"code":"weird"})",
                                                       "Не удалось сохранить (weird)"},
                                           RefusalCase{"no_service", 404, "", "Промокоды ещё не включены на сервере"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PromoEditorTest, saving_offline_keeps_the_dialog) {
  // Replaces the base set in SetUp, so the scripted server gets no save; the editor must still
  // open, and the failure shows at the save.
  Api::setBase(QStringLiteral("http://127.0.0.1:1/sapi"));
  openEditor();
  tap(find<Button>("promoSave"));
  ASSERT_TRUE(spinUntil([&] { return find<Label>("promoError") && !find<Label>("promoError")->text().isEmpty(); }));
  EXPECT_EQ(find<Label>("promoError")->text(), QStringLiteral("Нет связи с интернетом"));
}

TEST_F(PromoEditorTest, a_delete_asks_and_keeps_save_disabled_until_it_is_answered) {
  next = ScriptServer::json(200, R"({"ok":true})");
  next.held = true;  // until the test has seen the dialog wait for it
  openEditor(J(R"({"code":"OLD1","kind":"percent","value":5,"active":true})"));
  tap(find<Button>("promoDelete"));
  settle();
  // The question lies above the editor, so top() and find() now work on it until it is answered.
  EXPECT_EQ(top()->objectName(), QStringLiteral("confirm"));
  tap(find<Button>("confirmCancel"));
  settle();
  EXPECT_EQ(top()->objectName(), QStringLiteral("promoEditor"));
  EXPECT_TRUE(posts("/sapi/pos/promos/delete").empty());
  tap(find<Button>("promoDelete"));
  settle();
  tap(find<Button>("confirmYes"));
  settle();
  ASSERT_TRUE(top());
  // The delete is still held by the server, so this sees the dialog in the middle of the request:
  // open, with saving disabled.
  EXPECT_FALSE(find<Button>("promoSave")->isEnabled());
  server.release();
  ASSERT_TRUE(spinUntil([&] { return !top(); }));
  // Gives a late toast the chance to appear before the test checks that there is none.
  settle();
  EXPECT_EQ(toastText(), QString());  // no toast for a delete
  const auto deletes = posts("/sapi/pos/promos/delete");
  ASSERT_EQ(deletes.size(), 1u);
  // Compared as parsed values, so spacing does not matter, but a field besides the code would
  // fail.
  EXPECT_EQ(J(deletes[0].body.c_str()), J(R"({"code":"OLD1"})"));
}

TEST_F(PromoEditorTest, an_empty_list_after_a_missing_service_says_so) {
  // Removes the handler from SetUp, so the list request gets the plain 404 below.
  server.answerBy({});
  server.answer(ScriptServer::json(404, ""));
  auto* list = new PromoList;
  // loadResult() is empty until the load has ended; the hint is read after that.
  ASSERT_TRUE(spinUntil([&] { return list->loadResult().has_value(); }));
  auto* hint = list->findChild<Label*>(QStringLiteral("promoHint"));
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->text(), QStringLiteral("Промокоды ещё не включены на сервере"));
  // The list was never given a parent or put in the window, so the test has to delete it.
  delete list;
}

}  // namespace
