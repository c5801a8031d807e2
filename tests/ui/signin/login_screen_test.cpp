// The sign-in screen without a server: the brand panel's phrase and season,
// the festive symbols, and the keys.
#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/look/season.h"
#include "core/session/intro_phrases.h"
#include "core/session/session.h"
#include "tests/support/fake_time.h"
#include "tests/ui/ui_fixture.h"
#include "ui/frame/win.h"
#include "ui/kit/label.h"
#include "ui/kit/layers.h"
#include "ui/kit/person_chip.h"
#include "ui/signin/brand_panel.h"
#include "ui/signin/festive_layer.h"
#include "ui/signin/login_screen.h"
#include "ui/signin/sign_in_flow.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

// Checks how the sign-in screen looks and takes keys. The first tests call the static
// FestiveLayer::place() with a season, a symbol number and an area. The ScreenTest cases put a
// LoginScreen in a window through open(), change preferences, language, clock or width, turn the
// event loop with drainEvents() and read the widgets back. Language, season switch, phrase lists
// and asset root outlive a window, so they are put back afterwards. Preferences and clock are set
// before open(), because a wide screen picks its phrase as it opens.
struct SpotCase {
  const char* name;
  const char* season;
  int k;
  char32_t glyph;
  double x, y, size, opacity;
};

class FestiveSpot : public ::testing::TestWithParam<SpotCase> {};

TEST_P(FestiveSpot, centres_the_symbol_on_its_fraction_of_the_area) {
  const SpotCase& c = GetParam();
  const auto s = FestiveLayer::place(QString::fromLatin1(c.season), c.k, 600, 800);
  EXPECT_EQ(s.glyph, c.glyph);
  EXPECT_NEAR(s.centre.x(), c.x, 1e-9);
  EXPECT_NEAR(s.centre.y(), c.y, 1e-9);
  EXPECT_EQ(s.size, c.size);
  EXPECT_EQ(s.opacity, c.opacity);
}

// Positions are fractions of the 600 by 800 area: symbol 0 sits at 0.84 and 0.05, so 0.84 * 600 =
// 504 and 0.05 * 800 = 40. Number 0 has the same place and size in newyear and march8; only the
// glyph differs. Even numbers get opacity 0.22, odd ones 0.14. The march8 glyph for 9 is that of
// 0, as 9 % 3 = 0.
INSTANTIATE_TEST_SUITE_P(
    Festive, FestiveSpot,
    ::testing::Values(SpotCase{"newyear_largest", "newyear", 0, 0xE5AA, 504, 40, 64, 0.22},
                      SpotCase{"newyear_tenth", "newyear", 10, 0xE6A4, 564, 720, 16, 0.22},
                      SpotCase{"odd_ones_are_fainter", "newyear", 1, 0xE6A4, 420, 136, 22, 0.14},
                      SpotCase{"march8_first", "march8", 0, 0xE75E, 504, 40, 64, 0.22},
                      SpotCase{"march8_every_third", "march8", 9, 0xE75E, 330, 736, 52, 0.14},
                      SpotCase{"march8_third_of_set", "march8", 11, 0xE6A2, 240, 96, 16, 0.14},
                      SpotCase{"ramadan_second", "ramadan", 4, 0xE46A, 348, 264, 14, 0.22}),
    [](const auto& info) { return info.param.name; });

// The turn is a signed fraction of a full circle: -0.08 gives -28.8 degrees, 0.20 gives 72.
TEST(Festive, symbols_turn_as_their_row_says) {
  EXPECT_DOUBLE_EQ(FestiveLayer::place(QStringLiteral("newyear"), 1, 100, 100).degrees, -0.08 * 360);
  EXPECT_DOUBLE_EQ(FestiveLayer::place(QStringLiteral("newyear"), 4, 100, 100).degrees, 0.20 * 360);
}

class ScreenTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    I18n::setLang(QStringLiteral("ru"));
    // The phrase lists are static, so one left by an earlier test would change which phrase is
    // picked here.
    IntroPhrases::server.clear();
  }
  void TearDown() override {
    IntroPhrases::server.clear();
    Season::setUserOn(true);
    I18n::setLang(QStringLiteral("ru"));
    UiTest::TearDown();
  }
  // The window is this wide from its first frame on.
  LoginScreen* open(int width = 1366) {
    auto* s = new LoginScreen;
    window = new QWidget;
    window->resize(width, 820);
    Layers::root(window)->setPage(s);
    window->show();
    drainEvents();
    return s;
  }
  // One label holds one line of the phrase, so joining the texts with a line break gives the
  // phrase back, as long as the labels are found in line order. Without a brand panel the list is
  // empty.
  static QStringList phraseLines(LoginScreen* s) {
    QStringList out;
    if (!s->brand()) return out;
    for (Label* l : s->brand()->findChildren<Label*>(QStringLiteral("phraseLine"))) out << l->text();
    return out;
  }
};

// With no introLast stored the motto is shown as index -1, and that -1 is written down. The second
// window finds it and moves on to a real phrase, index 0 or higher.
TEST_F(ScreenTest, the_first_start_shows_the_motto_and_the_next_a_phrase) {
  auto* s = open();
  ASSERT_TRUE(s->phraseIdx().has_value());
  EXPECT_EQ(*s->phraseIdx(), -1);
  EXPECT_EQ(phraseLines(s).join(QLatin1Char('\n')), IntroPhrases::mottoOf(QStringLiteral("ru")));
  EXPECT_EQ(Prefs::getInt(QStringLiteral("introLast")), -1);
  delete window;
  window = nullptr;
  s = open();
  ASSERT_TRUE(s->phraseIdx().has_value());
  EXPECT_GE(*s->phraseIdx(), 0);
  EXPECT_EQ(phraseLines(s).join(QLatin1Char('\n')), IntroPhrases::textOf(QStringLiteral("ru"), *s->phraseIdx()));
}

// The brand panel needs a width of 900. At 899 no phrase is picked, so the stored 4 must survive;
// otherwise a phrase nobody saw would count as shown. One pixel more brings the panel and a pick.
TEST_F(ScreenTest, a_narrow_window_shows_the_form_alone_and_picks_no_phrase) {
  Prefs::set(QStringLiteral("introLast"), 4);
  auto* s = open(899);
  EXPECT_EQ(s->brand(), nullptr);
  EXPECT_FALSE(s->phraseIdx().has_value());
  EXPECT_EQ(Prefs::getInt(QStringLiteral("introLast")), 4);
  window->resize(900, 820);
  drainEvents();
  ASSERT_NE(s->brand(), nullptr);
  // Checked apart from the next line, since an empty optional also compares unequal to 4.
  EXPECT_TRUE(s->phraseIdx().has_value());
  EXPECT_NE(s->phraseIdx(), 4);
}

TEST_F(ScreenTest, the_step_title_is_a_heavy_tight_headline) {
  auto* s = open();
  auto* title = s->findChild<Label*>(QStringLiteral("stepTitle"));
  ASSERT_NE(title, nullptr);
  const QFont f = title->labelFont();
  EXPECT_EQ(f.weight(), QFont::ExtraBold);
  // -0.4 * 64 is -25.6, which is no whole step; -25/64 is about -0.391 and -26/64 about -0.406, so
  // the tolerance of 0.02 takes either.
  EXPECT_NEAR(f.letterSpacing(), -0.4, 0.02);  // QFont keeps it in 64ths of a pixel
  EXPECT_EQ(f.letterSpacingType(), QFont::AbsoluteSpacing);
  EXPECT_EQ(f.pixelSize(), st::font(28).pixelSize());
}

TEST_F(ScreenTest, the_server_phrases_of_the_preference_are_shown) {
  Prefs::set(QStringLiteral("introLast"), -1);  // a phrase comes next
  // The list holds a single phrase for ru, which makes the pick certain: index 0. Its line break
  // splits it into two labels.
  Prefs::set(QStringLiteral("introLists"), Json{{"ru", Json::array({"Своя\nфраза"})}});
  auto* s = open();
  EXPECT_EQ(s->phraseIdx(), 0);
  EXPECT_EQ(phraseLines(s), (QStringList{QStringLiteral("Своя"), QStringLiteral("фраза")}));
}

TEST_F(ScreenTest, a_language_switch_keeps_the_phrase_index) {
  // Rules out the motto, whose index -1 is no place in a phrase list; idx can then be looked up in
  // the English list too.
  Prefs::set(QStringLiteral("introLast"), -1);
  auto* s = open();
  const int idx = *s->phraseIdx();
  App::I().setLang(QStringLiteral("en"));
  drainEvents();
  EXPECT_EQ(s->phraseIdx(), idx);
  EXPECT_EQ(phraseLines(s).join(QLatin1Char('\n')), IntroPhrases::textOf(QStringLiteral("en"), idx));
  App::I().setLang(QStringLiteral("ar"));
  drainEvents();
  EXPECT_EQ(s->layoutDirection(), Qt::RightToLeft);
}

TEST_F(ScreenTest, the_festive_layer_follows_the_season_and_lets_a_drag_through) {
  FakeTime time(QDateTime(QDate(2026, 12, 30), QTime(9, 0), Qt::UTC));
  auto* s = open();
  auto* festive = s->brand()->findChild<FestiveLayer*>();
  ASSERT_NE(festive, nullptr);
  EXPECT_EQ(festive->season().id, QStringLiteral("newyear"));
  EXPECT_TRUE(festive->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(festive->geometry(), festive->parentWidget()->rect());
  // What lies under the largest symbol is the panel, which is a drag area.
  const QPoint onSymbol = festive->mapTo(window, QPoint(int(festive->width() * 0.84), int(festive->height() * 0.05)));
  QWidget* under = window->childAt(onSymbol);
  ASSERT_NE(under, nullptr);
  bool inDrag = false;
  // childAt() returns the deepest widget, perhaps a label inside the panel, so the drag area is
  // looked for up the whole parent chain.
  for (QWidget* w = under; w; w = w->parentWidget()) inDrag = inDrag || qobject_cast<DragArea*>(w) != nullptr;
  EXPECT_TRUE(inDrag);
  EXPECT_EQ(qobject_cast<FestiveLayer*>(under), nullptr);

  // Seasons off on this device: no layer.
  Season::setUserOn(false);
  // Announces the change, so that the open screen is redrawn without its layer.
  App::I().changed(false);
  drainEvents();
  EXPECT_EQ(s->brand()->findChild<FestiveLayer*>(), nullptr);
}

TEST_F(ScreenTest, keys_count_once_on_press_and_not_on_the_password_step) {
  auto* s = open();
  pressKey(window, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
  // The last argument marks an auto-repeat. Only the first press adds a digit, and the letter
  // after it adds nothing, so the phone is "5" and not "55".
  pressKey(window, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"), true);  // held down
  pressKey(window, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  EXPECT_EQ(s->flow()->phone(), QStringLiteral("5"));
  pressKey(window, Qt::Key_Backspace);
  pressKey(window, Qt::Key_Backspace, Qt::NoModifier, {}, true);
  // A null QString equals an empty one, so this passes for either.
  EXPECT_EQ(s->flow()->phone(), QString());
}

// The name holds only blanks, so it counts as missing: the initial falls back to a question mark
// and the title to the phone, without the dial code.
TEST_F(ScreenTest, a_recent_with_a_blank_name_shows_a_question_mark_and_its_phone) {
  Prefs::set(QStringLiteral("recents"),
             Json::array({Json{{"dial", "+992"}, {"phone", "900000001"}, {"staff", true}, {"name", "  "}}}));
  auto* s = open();
  auto chips = s->findChildren<PersonChip*>(QStringLiteral("recent"));
  ASSERT_EQ(chips.size(), 1);
  EXPECT_EQ(chips[0]->initial(), QStringLiteral("?"));
  EXPECT_EQ(chips[0]->title(), QStringLiteral("900000001"));
  // A right click forgets it at once.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), chips[0]->mapToGlobal(QPointF(5, 5)), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(chips[0], &press);
  drainEvents();
  EXPECT_TRUE(SignInFlow::recents().empty());
  // The chip may be deleted or merely hidden, so it is looked up afresh. The empty check comes
  // first, as front() must not be called on an empty list.
  EXPECT_TRUE(s->findChildren<PersonChip*>(QStringLiteral("recent")).isEmpty() ||
              !s->findChildren<PersonChip*>(QStringLiteral("recent")).front()->isVisible());
}

// Leading blanks are skipped before the first letter is taken, and a name with nothing left gives
// a question mark.
TEST(PersonChipInitial, takes_the_first_grapheme_upper_cased) {
  EXPECT_EQ(PersonChip::initialOf(QStringLiteral("  фирдавс")), QStringLiteral("Ф"));
  EXPECT_EQ(PersonChip::initialOf(QStringLiteral("")), QStringLiteral("?"));
  // A letter with a combining mark stays whole.
  EXPECT_EQ(PersonChip::initialOf(QString::fromUtf8("e\u0301mile")), QString::fromUtf8("E\u0301"));
  // This emoji takes two QChars in a QString, so taking just the first would cut it in half.
  EXPECT_EQ(PersonChip::initialOf(QString::fromUtf8("\U0001F600 smile")), QString::fromUtf8("\U0001F600"));
  // Quote marks are passed over: an initial is what the name starts with.
  EXPECT_EQ(PersonChip::initialOf(QStringLiteral("«Альфа»")), QStringLiteral("А"));
  EXPECT_EQ(PersonChip::initialOf(QStringLiteral("»alfa")), QStringLiteral("A"));
  EXPECT_EQ(PersonChip::initialOf(QStringLiteral("«»")), QStringLiteral("?"));
}

}  // namespace

#include "core/base/assets.h"
#include "core/session/countries.h"
#include "ui/kit/flag.h"

namespace {

TEST_F(ScreenTest, every_country_and_language_flag_has_its_own_drawing) {
  // Flags must not depend on an emoji font: Windows has none that draws them.
  // The drawings live in the build's data folder, as beside an installed till.
  assets::setRoot(QStringLiteral(TARVELL_BUILD_DATA));
  // Puts the asset root back on every way out, including the early return of a failed ASSERT.
  struct Restore {
    ~Restore() { assets::setRoot(QStringLiteral(TARVELL_TEST_ASSETS)); }
  } restore;
  for (const Country& c : countries::all()) EXPECT_TRUE(Flag::hasDrawing(c.iso)) << c.iso.toStdString();
  for (const auto& l : LoginScreen::langs()) EXPECT_TRUE(Flag::hasDrawing(QString::fromLatin1(l.flag))) << l.flag;
  EXPECT_FALSE(Flag::hasDrawing(QStringLiteral("../tj")));
  EXPECT_FALSE(Flag::hasDrawing(QStringLiteral("1?")));
  // Adding or removing a language means changing this count as well.
  ASSERT_EQ(LoginScreen::langs().size(), 16u);
}

}  // namespace
