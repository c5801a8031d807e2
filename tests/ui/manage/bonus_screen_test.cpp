// The bonus rules screen: cards with their live state, the templates for a
// first rule, staff seeing everything read-only, and what each outcome of
// sending the rules to the server tells the owner.

#include "core/base/prefs.h"
#include "core/loyalty/bonuses.h"
#include "core/session/api.h"
#include "tests/support/script_server.h"
#include "tests/ui/kit/drawn_text.h"
#include "tests/ui/manage/manage_fixture.h"
#include "ui/kit/buttons.h"
#include "ui/kit/icon_tile.h"
#include "ui/kit/parts.h"
#include "ui/kit/toggle_switch.h"
#include "ui/manage/bonus_screen.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace {

// What the editor was opened with, and what it answers.
std::vector<Json> edited;
// Empty stands for an editor the owner dismissed. It is not used up by a call, so it holds until a
// test changes it.
std::optional<Json> editorAnswer;

// Stands in for the real dialog: it notes the rule the screen passed in and answers at once, so
// these tests cover the screen without driving the editor's fields.
QCoro::Task<std::optional<Json>> fakeEditor(QWidget*, Json rule) {
  edited.push_back(rule);
  co_return editorAnswer;
}

// Runs the real screen, Bonuses and Api against a scripted local server. What a test sees thus
// depends on three things set before open(): who is signed in, the rules stored on this till and
// what the server answers.
class BonusScreenTest : public ManageTest {
 protected:
  void SetUp() override {
    ManageTest::SetUp();
    // A Wednesday at 11:00 in the shop.
    time_ = std::make_unique<FakeTime>(QDateTime(QDate(2026, 5, 20), QTime(6, 0), Qt::UTC));
    // Bonuses keeps its state outside any object, so it is reset both before and after each test
    // to keep rules from leaking into the next one.
    Bonuses::resetForTests();
    Api::setBase(QString::fromStdString(server.base()));
    Api::setToken(QStringLiteral("t"));
    // An empty list is the starting answer, so a test that sets nothing else opens a screen
    // without rules.
    answerRules(200, R"({"ok":true,"rules":[]})");
    edited.clear();
    editorAnswer.reset();
  }
  void TearDown() override {
    ManageTest::TearDown();
    Api::setToken(std::nullopt);
    Bonuses::resetForTests();
    time_.reset();
  }
  void answerRules(int status, const char* body) {
    server.answer(ScriptServer::json(status, body));
  }
  // Writes the list straight into the stored preferences and clears the unsent mark, as if the
  // server already had it. A list without that mark is replaced by what the load on opening
  // brings, so tests give the server the same rules through answerRules.
  void setRules(const char* rules) {
    Prefs::set(Bonuses::_key(), J(rules));
    Prefs::set(Bonuses::_dirty(), Json());
  }
  BonusesScreen* open(int width = 1366) {
    screen = new BonusesScreen;
    // The fake must be in place before the screen is shown and tapped, or a tap would open the
    // real editor.
    screen->editor = fakeEditor;
    showScreen(screen);
    window->resize(width, 820);
    // The load on opening has answered and the screen shows what it brought.
    spinUntil([&] { return screen->loaded(); });
    settle();
    settle();
    return screen;
  }
  // Finds widgets by name and leaves out hidden ones, which findChildren would return too.
  // Visibility is judged relative to the screen, so a widget merely scrolled out of view still
  // counts.
  template <typename W = QWidget>
  std::vector<W*> shown(const char* name) {
    std::vector<W*> out;
    for (W* w : screen->findChildren<W*>(QString::fromLatin1(name)))
      if (w->isVisibleTo(screen)) out.push_back(w);
    return out;
  }
  // No visible notice reads as an empty string, which is how the save cases below write "no notice
  // expected".
  QString notice() {
    auto n = shown<Label>("bonusNotice");
    return n.empty() ? QString() : n[0]->text();
  }

  BonusesScreen* screen = nullptr;
  ScriptServer server;
  std::unique_ptr<FakeTime> time_;
};

TEST_F(BonusScreenTest, an_owner_without_rules_starts_from_sixteen_templates) {
  open();
  // Without rules the templates lie on the page itself, so the button that opens them in a dialog
  // is not shown.
  EXPECT_TRUE(shown<Button>("bonusNew").empty());
  EXPECT_TRUE(texts(screen).contains(QStringLiteral("ВЫБЕРИТЕ, С ЧЕГО НАЧАТЬ")));
  EXPECT_EQ(shown("bonusTemplate").size(), 16u);
}

struct ColumnsCase {
  int width;
  int columns;
};

// Needs no window or server, because templateColumns works from the width alone.
class TemplateColumns : public ::testing::TestWithParam<ColumnsCase> {};

TEST_P(TemplateColumns, the_width_chooses_four_two_or_one_columns) {
  EXPECT_EQ(BonusesScreen::templateColumns(GetParam().width), GetParam().columns);
}

// The values sit on both sides of each limit: 1100 is the narrowest width with four columns and
// 640 the narrowest with two.
INSTANTIATE_TEST_SUITE_P(Bonuses, TemplateColumns,
                         ::testing::Values(ColumnsCase{1400, 4}, ColumnsCase{1100, 4}, ColumnsCase{1099, 2},
                                           ColumnsCase{640, 2}, ColumnsCase{639, 1}));

TEST_F(BonusScreenTest, template_tiles_are_laid_in_the_columns_of_their_width) {
  open();
  auto tiles = shown("bonusTemplate");
  ASSERT_EQ(tiles.size(), 16u);
  const int firstRow = tiles[0]->y();
  int inRow = 0;
  // Tiles level with the first one form the first row; each comparison adds 1 or 0, so the sum is
  // the number of columns really laid out.
  for (QWidget* t : tiles) inRow += t->y() == firstRow;
  auto* grid = shown<ColumnGrid>("bonusTemplates")[0];
  // The columns follow the grid's own width, which need not equal the window's.
  EXPECT_EQ(inRow, BonusesScreen::templateColumns(grid->width()));
  EXPECT_EQ(tiles[0]->height(), BonusesScreen::kTileHeight);
}

TEST_F(BonusScreenTest, staff_without_rules_see_only_the_empty_state) {
  // The sign-in comes before open(), so the screen is built for staff from the start.
  signIn(staff());
  open();
  EXPECT_TRUE(texts(screen).contains(QStringLiteral("Бонусов пока нет")));
  EXPECT_TRUE(shown("bonusTemplate").empty());
}

TEST_F(BonusScreenTest, staff_see_cards_without_controls) {
  signIn(staff());
  setRules(R"([{"id":"a","kind":"scope_discount","pct":5}])");
  answerRules(200, R"({"ok":true,"rules":[{"id":"a","kind":"scope_discount","pct":5}]})");
  open();
  ASSERT_EQ(shown("bonusCard").size(), 1u);
  EXPECT_TRUE(shown("bonusCardSwitch").empty());
  EXPECT_TRUE(shown("bonusCardDelete").empty());
  // Missing buttons are not enough: a tap on the card itself must not open the editor for staff
  // either.
  tap(shown("bonusCard")[0]);
  settle();
  EXPECT_TRUE(edited.empty());
}

TEST_F(BonusScreenTest, cards_tell_on_off_and_whether_the_rule_applies_now) {
  // It is 11:00 in the shop. Rule a has no "active" field and counts as on, b is switched off, and
  // c is on but its 20:00–22:00 window has not come, so three different states are expected.
  const char* rules = R"([{"id":"a","kind":"scope_discount","pct":5},
                          {"id":"b","kind":"scope_discount","pct":5,"active":false},
                          {"id":"c","kind":"scope_discount","pct":5,"hourFrom":"20:00","hourTo":"22:00","title":"Вечер"}])";
  setRules(rules);
  answerRules(200, (std::string(R"({"ok":true,"rules":)") + rules + "}").c_str());
  open();
  auto status = shown<Label>("bonusCardStatus");
  ASSERT_EQ(status.size(), 3u);
  EXPECT_EQ(status[0]->text(), QStringLiteral("Действует сейчас"));
  EXPECT_EQ(status[1]->text(), QStringLiteral("Выключен"));
  EXPECT_EQ(status[2]->text(), QStringLiteral("Сейчас не действует"));
  auto titles = shown<Label>("bonusCardTitle");
  EXPECT_EQ(titles[2]->text(), QStringLiteral("Вечер"));
  auto lines = shown<Label>("bonusCardLine");
  EXPECT_EQ(lines[0]->text(), QStringLiteral("Скидка на категорию или товар"));
  EXPECT_TRUE(lines[2]->text().startsWith(QStringLiteral("все товары: скидка 5% · 20:00–22:00")));
  EXPECT_FALSE(shown<ToggleSwitch>("bonusCardSwitch")[1]->isOn());
}

TEST_F(BonusScreenTest, a_long_title_takes_two_lines_at_most) {
  QString longTitle;
  // Forty repeats are far more than two lines can hold, so the second title has to be cut when
  // drawn.
  for (int i = 0; i < 40; ++i) longTitle += QStringLiteral("Скидка выходного дня ");
  Json rules = J(R"([{"id":"a","kind":"scope_discount","pct":5,"title":"Скидка"},
                     {"id":"b","kind":"scope_discount","pct":5}])");
  rules[1]["title"] = longTitle.toStdString();
  Prefs::set(Bonuses::_key(), rules);
  Prefs::set(Bonuses::_dirty(), Json());
  answerRules(200, (R"({"ok":true,"rules":)" + rules.dump() + "}").c_str());
  open();
  auto titles = shown<Label>("bonusCardTitle");
  ASSERT_EQ(titles.size(), 2u);
  // Heights are compared with the label's own line height, so the check does not depend on the
  // font. Below 1.5 lines means one line; between 1.5 and 2.5 means two.
  const double line = QFontMetricsF(titles[0]->labelFont()).height();
  EXPECT_LT(titles[0]->height(), 1.5 * line);
  EXPECT_GT(titles[1]->height(), 1.5 * line);
  EXPECT_LT(titles[1]->height(), 2.5 * line);
  // Each repeat ends in a space, so the expected text is the title without its last one.
  EXPECT_EQ(titles[1]->text(), longTitle.trimmed()) << "the whole title stays the label's text";
}

struct IconCase {
  const char* rule;
  char32_t icon;
};

class RuleIcon : public ::testing::TestWithParam<IconCase> {};

// An empty hourFrom counts as no hours and keeps the discount's own icon. A discount with hours,
// an unknown kind and a rule with no kind at all share 0xE19A.
TEST_P(RuleIcon, scope_discounts_without_hours_get_their_own_icon) {
  EXPECT_EQ(BonusesScreen::ruleIcon(parseJson(GetParam().rule).value()), GetParam().icon);
}

INSTANTIATE_TEST_SUITE_P(Bonuses, RuleIcon,
                         ::testing::Values(IconCase{R"({"kind":"scope_discount"})", 0xE464},
                                           IconCase{R"({"kind":"scope_discount","hourFrom":""})", 0xE464},
                                           IconCase{R"({"kind":"scope_discount","hourFrom":"10:00"})", 0xE19A},
                                           IconCase{R"({"kind":"vip"})", 0xE614},
                                           IconCase{R"({"kind":"bundle"})", 0xE2E2},
                                           IconCase{R"({"kind":"mystery"})", 0xE19A},
                                           IconCase{R"({})", 0xE19A}));

TEST_F(BonusScreenTest, a_template_opens_the_editor_and_a_dismissed_editor_adds_nothing) {
  open();
  auto tiles = shown("bonusTemplate");
  ASSERT_EQ(tiles.size(), 16u);
  // The seventh template is the discount from 10:00 to 12:00, whose fields are compared below.
  tap(tiles[6]);
  settle();
  ASSERT_EQ(edited.size(), 1u);
  Json got = edited[0];
  // The id is made when the template is opened and cannot be known beforehand, so it is only
  // checked for being there and then removed, leaving the rest to be compared exactly.
  EXPECT_FALSE(textOf(got["id"]).isEmpty());
  got.erase("id");
  EXPECT_EQ(got, J(R"({"kind":"scope_discount","scope":"all","pct":10,"hourFrom":"10:00","hourTo":"12:00","active":true})"));
  // The editor's answer was left empty, so opening a template must not store a rule by itself.
  EXPECT_TRUE(Bonuses::all().empty());
}

struct PickerWindow {
  const char* name;
  int width, height;
};

// Runs the fixture once for each window size; the name in each case becomes the test's suffix.
class TemplatePicker : public BonusScreenTest, public ::testing::WithParamInterface<PickerWindow> {};

// The "Новый бонус" picker keeps inside the window and scrolls: every tile
// is drawn whole, and each one, the last included, can be brought into view
// and is painted there.
TEST_P(TemplatePicker, fits_the_window_and_reaches_every_tile) {
  // One rule must exist, because only then does the screen offer the button that opens the picker.
  setRules(R"([{"id":"r1","kind":"vip","minTotal":5000,"dkind":"pct","value":5,"active":true}])");
  answerRules(200, R"({"ok":true,"rules":[{"id":"r1","kind":"vip","minTotal":5000,"dkind":"pct","value":5,"active":true}]})");
  open(GetParam().width);
  // open() sets the width but fixes the height at 820, so the height of this case has to be
  // applied afterwards.
  window->resize(GetParam().width, GetParam().height);
  settle();
  auto add = shown<Button>("bonusNew");
  ASSERT_EQ(add.size(), 1u);
  tap(add[0]);
  settle();
  Dialog* d = top();
  ASSERT_TRUE(d);
  QWidget* card = d->card();
  // The card's geometry is in the dialog's coordinates, so it is compared with the dialog's
  // rectangle moved to the origin.
  EXPECT_TRUE(QRect(QPoint(), d->size()).contains(card->geometry()));
  auto* scroll = d->findChild<QScrollArea*>();
  ASSERT_TRUE(scroll) << "the picker does not scroll";
  const auto tiles = d->findChildren<Box*>(QStringLiteral("bonusTemplate"));
  ASSERT_EQ(tiles.size(), 16u);
  // Tiles and templates are matched by index, so the dialog has to lay the tiles out in the order
  // of this list.
  const std::vector<BonusTemplate> templates = BonusesScreen::templates();
  for (qsizetype i = 0; i < tiles.size(); ++i) {
    Box* tile = tiles[i];
    EXPECT_EQ(tile->height(), BonusesScreen::kTileHeight) << i;
    // With zero margins the tile is brought only just into view, which is the tightest case for
    // the check that it is seen whole.
    scroll->ensureWidgetVisible(tile, 0, 0);
    settle();
    // The tile and the visible part of the scroll area are both mapped to the card, because
    // rectangles can be compared only in one coordinate system.
    const QRect inCard(tile->mapTo(card, QPoint()), tile->size());
    const QRect seen(scroll->viewport()->mapTo(card, QPoint()), scroll->viewport()->size());
    EXPECT_TRUE(seen.contains(inCard) && card->rect().contains(inCard)) << "tile " << i << " out of reach";
    // Its title is painted on it, inside the part of the card that shows
    // (Qt paints a text word by word: its first word is looked for).
    const QString first = templates[i].title.section(QLatin1Char(' '), 0, 0);
    bool painted = false;
    // Several titles may begin with the same word, so a match counts only if it is drawn inside
    // this tile, and also inside the part of the card that shows.
    for (const DrawnText& t : drawnTexts(card))
      if (t.text.trimmed() == first && inCard.contains(t.at.toPoint())) painted = painted || seen.contains(t.at.toPoint());
    EXPECT_TRUE(painted) << "the title of tile " << i << " is not painted where it shows";
  }
  // The picker is still open here, so it is closed before the teardown.
  d->finish();
  settle();
}

INSTANTIATE_TEST_SUITE_P(Bonuses, TemplatePicker,
                         ::testing::Values(PickerWindow{"w1366x820", 1366, 820}, PickerWindow{"w1440x900", 1440, 900},
                                           PickerWindow{"w1024x700", 1024, 700}),
                         [](const auto& info) { return std::string(info.param.name); });

class BonusTitleOrder : public BonusScreenTest, public ::testing::WithParamInterface<NameCase> {
 protected:
  void TearDown() override {
    // The language outlives the test, so it is set back to Russian before the rest is taken down.
    useRussian();
    BonusScreenTest::TearDown();
  }
};

// A title the owner typed is a name: it reads in the direction of its first
// strong letter, its quote marks kept around the words they enclose.
TEST_P(BonusTitleOrder, reads_in_its_own_direction) {
  const NameCase& c = GetParam();
  useLanguage(QString::fromLatin1(c.lang));
  Json rule = J(R"({"id":"r1","kind":"vip","minTotal":5000,"dkind":"pct","value":5,"active":true})");
  rule["title"] = c.name;
  setRules(Json::array({rule}).dump().c_str());
  answerRules(200, (R"({"ok":true,"rules":)" + Json::array({rule}).dump() + "}").c_str());
  open();
  auto titles = shown<Label>("bonusCardTitle");
  ASSERT_EQ(titles.size(), 1u);
  // The stored characters must stay in the order they were typed; only the painted positions
  // checked next may differ.
  ASSERT_EQ(titles[0]->text(), QString::fromUtf8(c.name));
  expectReadingOrder(drawnTexts(titles[0]), c, "bonus card title");
}

// The first strong letter decides, not the language of the till: «Альфа» keeps its title left to
// right in Arabic, while «عرض» turns its title right to left in English.
INSTANTIATE_TEST_SUITE_P(
    Bonuses, BonusTitleOrder,
    ::testing::Values(NameCase{"cyrillic_quoted_first_in_arabic", "ar", "«Альфа» عرض", "Альфа", "عرض", true},
                      NameCase{"latin_quoted_first_in_persian", "fa", "«Alfa» تخفیف", "Alfa", "تخفیف", true},
                      NameCase{"arabic_quoted_first_in_english", "en", "«عرض» Alfa", "عرض", "Alfa", false},
                      NameCase{"cyrillic_in_russian", "ru", "Скидка «Весна»", "Скидка", "Весна", true}),
    [](const auto& info) { return std::string(info.param.id); });

class BonusHoursOrder : public BonusScreenTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void TearDown() override {
    useRussian();
    BonusScreenTest::TearDown();
  }
};

// The hours a rule applies read from the first to the last in every
// language: 16:00 before 18:00, left to right.
TEST_P(BonusHoursOrder, read_from_the_first_hour_to_the_last) {
  // The language is set before the screen is built, so the card's line is composed in it.
  useLanguage(QString::fromLatin1(GetParam()));
  const char* rules =
      R"([{"id":"r1","kind":"qty_discount","scope":"all","minQty":3,"pct":10,"hourFrom":"16:00","hourTo":"18:00","active":true}])";
  setRules(rules);
  answerRules(200, (std::string(R"({"ok":true,"rules":)") + rules + "}").c_str());
  open();
  auto lines = shown<Label>("bonusCardLine");
  ASSERT_EQ(lines.size(), 1u);
  const auto drawn = drawnTexts(lines[0]);
  // Both hours must be found among the painted texts before their positions can be read and
  // compared; a smaller x lies further to the left.
  const auto first = xOf(drawn, QStringLiteral("16")), last = xOf(drawn, QStringLiteral("18"));
  ASSERT_TRUE(first && last) << "the hours are not painted in " << lines[0]->text().toStdString();
  EXPECT_LT(*first, *last) << lines[0]->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Bonuses, BonusHoursOrder, ::testing::Values("ru", "ar", "fa"),
                         [](const auto& info) { return std::string(info.param); });

// One server reply to a save and the two texts the owner should then see: the passing toast and
// the notice that stays on the screen. An empty notice means none is shown.
struct SaveCase {
  const char* name;
  int status;
  const char* body;
  const char* toast;
  const char* notice;
};

class BonusSaveOutcome : public BonusScreenTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(BonusSaveOutcome, the_toast_and_notice_tell_where_the_rules_are_and_reopening_keeps_them) {
  const SaveCase& c = GetParam();
  open();
  // The status and body are copied so that the server's handler owns what it uses and can run at
  // any later moment.
  const int status = c.status;
  const std::string body = c.body;
  // The server's own list, which a load would bring, holds another rule.
  server.answerBy([status, body](const ScriptServer::Seen& s) {
    // Loads and saves are told apart by method. The loaded list holds the id "server" and the
    // saved one "n", so the ids show later which list won.
    if (s.method == "GET") return ScriptServer::json(200, R"({"ok":true,"rules":[{"id":"server","kind":"vip"}]})");
    return ScriptServer::json(status, body);
  });
  editorAnswer = J(R"({"id":"n","kind":"scope_discount","pct":10})");
  tap(shown("bonusTemplate")[0]);
  // The toast appears once the save has its outcome, so waiting for it replaces a fixed delay.
  ASSERT_TRUE(spinUntil([&] { return !toastText().isEmpty(); }));
  settle();
  EXPECT_EQ(toastText(), QString::fromUtf8(c.toast));
  EXPECT_EQ(notice(), QString::fromUtf8(c.notice));
  ASSERT_EQ(Bonuses::all().size(), 1u);  // kept on this till whatever the server said
  EXPECT_EQ(Bonuses::all()[0]["id"], "n");

  // Opening the section again loads: an unsent list is sent again, never
  // replaced by the server's.
  delete window;
  // The pointer is cleared because the window it named has just been deleted, and open() needs a
  // new one.
  window = nullptr;
  settle();
  open();
  ASSERT_EQ(Bonuses::all().size(), 1u);
  // After a 200 the list counts as sent, so the load replaces "n" with "server". After any other
  // status here, "n" is sent again, gets the same refusal and stays, and so does the notice.
  EXPECT_EQ(Bonuses::all()[0]["id"], status == 200 ? "server" : "n");
  EXPECT_EQ(notice(), QString::fromUtf8(c.notice));
}

constexpr const char* kUnsent = "Изменения ещё не отправлены на сервер — уйдут, когда появится интернет";
constexpr const char* kSavedHere = "Сохранено на этой кассе. На сервер уйдёт, когда появится интернет";

// Only 404 has texts of its own, as it tells that the server has no place for the rules yet. The
// other seven failures, from a refused sign-in to a server fault, all promise a later send.
INSTANTIATE_TEST_SUITE_P(
    Bonuses, BonusSaveOutcome,
    ::testing::Values(
        SaveCase{"saved", 200, R"({"ok":true})", "Сохранено", ""},
        SaveCase{"no_service", 404, "", "Сохранено на этой кассе. На другие кассы бонусы попадут после обновления сервера Tarvell",
                 "Бонусы пока работают только на этой кассе — на другие попадут после обновления сервера Tarvell"},
        SaveCase{"unauthorized", 401, R"({"ok":false,"code":"unauthorized"})", kSavedHere, kUnsent},
        SaveCase{"refused", 403, R"({"ok":false,"code":"owner_only"})", kSavedHere, kUnsent},
        SaveCase{"timed_out", 408, "", kSavedHere, kUnsent},
        SaveCase{"unprocessable", 422, R"({"ok":false})", kSavedHere, kUnsent},
        SaveCase{"too_many", 429, R"({"ok":false,"error":"rate"})", kSavedHere, kUnsent},
        SaveCase{"server_fault", 500, "", kSavedHere, kUnsent},
        SaveCase{"unavailable", 503, "", kSavedHere, kUnsent}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BonusScreenTest, offline_saves_promise_a_later_send) {
  open();
  // Changed only after open(), so the first load succeeds and just the save meets a dead address.
  // The owner must read the same texts as after a server fault.
  Api::setBase(QStringLiteral("http://127.0.0.1:1/sapi"));  // nothing answers there
  editorAnswer = J(R"({"id":"n","kind":"scope_discount","pct":10})");
  tap(shown("bonusTemplate")[0]);
  ASSERT_TRUE(spinUntil([&] { return !toastText().isEmpty(); }));
  settle();
  EXPECT_EQ(toastText(), QStringLiteral("Сохранено на этой кассе. На сервер уйдёт, когда появится интернет"));
  EXPECT_EQ(notice(), QStringLiteral("Изменения ещё не отправлены на сервер — уйдут, когда появится интернет"));
}

TEST_F(BonusScreenTest, deleting_asks_first) {
  const char* rules = R"([{"id":"a","kind":"scope_discount","pct":5},{"id":"b","kind":"vip","minTotal":10,"value":1}])";
  setRules(rules);
  answerRules(200, (std::string(R"({"ok":true,"rules":)") + rules + "}").c_str());
  open();
  tap(shown("bonusCardDelete")[0]);
  settle();
  ASSERT_TRUE(top());
  // The question repeats the rule's own description, so the owner can see which card is about to
  // go.
  EXPECT_EQ(find<Label>("confirmText")->text(), QStringLiteral("все товары: скидка 5%"));
  tap(find<Button>("confirmCancel"));
  settle();
  // Cancelling must leave both rules, and the second tap below has to ask again from the start.
  EXPECT_EQ(Bonuses::all().size(), 2u);
  tap(shown("bonusCardDelete")[0]);
  settle();
  tap(find<Button>("confirmYes"));
  ASSERT_TRUE(spinUntil([&] { return !toastText().isEmpty(); }));
  ASSERT_EQ(Bonuses::all().size(), 1u);
  EXPECT_EQ(Bonuses::all()[0]["id"], "b");
}

TEST_F(BonusScreenTest, the_switch_stores_the_new_state_before_the_server_answers) {
  const char* rules = R"([{"id":"a","kind":"scope_discount","pct":5}])";
  setRules(rules);
  answerRules(200, (std::string(R"({"ok":true,"rules":)") + rules + "}").c_str());
  open();
  // The rule has no "active" field and so starts as on; one toggle must store an explicit false.
  shown<ToggleSwitch>("bonusCardSwitch")[0]->toggle();
  // Checked straight after the toggle, with no event loop run in between, so the new state has to
  // be stored at once and not when the reply arrives.
  EXPECT_EQ(Bonuses::all()[0]["active"], false);
  ASSERT_TRUE(spinUntil([&] { return !toastText().isEmpty(); }));
  settle();
  EXPECT_EQ(shown<Label>("bonusCardStatus")[0]->text(), QStringLiteral("Выключен"));
}

}  // namespace
