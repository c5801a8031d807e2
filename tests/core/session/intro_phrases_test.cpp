/*
 * Checks where the intro texts come from and how the next one is chosen. The text tests read
 * mottos and phrases by language, with borrowed languages, indexes out of range and server lists
 * that take the place of the built-in phrases. The choice tests give the picker a scripted source
 * of draws, so that each result is fixed, and one also runs it on its own random source. Server
 * lists are shared by the whole process, which is why the fixture clears them before and after
 * each test.
 */
#include "core/session/intro_phrases.h"

#include <QSet>
#include <deque>
#include <gtest/gtest.h>

namespace {

// Draws from a fixed sequence and notes every bound it was asked for.
struct Draws {
  std::deque<int> next;
  std::vector<int> bounds;
  // The function keeps a pointer to this object, so the object must stay in place for as long as
  // the function is used.
  IntroPhrases::Random fn() {
    return [this](int bound) {
      bounds.push_back(bound);
      // Once the script has run out, the draws are 0, so a rule that draws more often than
      // expected still ends. The bound is noted but does not limit the scripted value.
      int v = next.empty() ? 0 : next.front();
      if (!next.empty()) next.pop_front();
      return v;
    };
  }
};

class IntroTest : public ::testing::Test {
 protected:
  void SetUp() override { IntroPhrases::server.clear(); }
  void TearDown() override { IntroPhrases::server.clear(); }
};

TEST_F(IntroTest, every_language_has_a_two_line_motto_and_15_two_line_phrases) {
  ASSERT_EQ(IntroPhrases::langs().size(), 16);
  for (const QString& lang : IntroPhrases::langs()) {
    EXPECT_EQ(IntroPhrases::mottoOf(lang).count(QLatin1Char('\n')), 1) << lang.toStdString();
    const QStringList phrases = IntroPhrases::of(lang);
    ASSERT_EQ(phrases.size(), 15) << lang.toStdString();
    for (const QString& p : phrases) EXPECT_EQ(p.count(QLatin1Char('\n')), 1) << lang.toStdString();
  }
}

struct FallbackCase {
  const char* lang;
  const char* mottoOf;
};

class IntroFallback : public IntroTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(IntroFallback, unknown_languages_borrow_russian_or_english) {
  const QString lang = QString::fromLatin1(GetParam().lang);
  const QString from = QString::fromLatin1(GetParam().mottoOf);
  EXPECT_EQ(IntroPhrases::mottoOf(lang), IntroPhrases::mottoOf(from));
  EXPECT_EQ(IntroPhrases::of(lang), IntroPhrases::of(from));
}

// An empty string cannot serve as a test name suffix, so the row with no language is named
// "empty".
INSTANTIATE_TEST_SUITE_P(Intro, IntroFallback,
                         ::testing::Values(FallbackCase{"de", "en"}, FallbackCase{"", "en"}, FallbackCase{"tg", "tg"},
                                           FallbackCase{"fa", "fa"}),
                         [](const auto& info) { return std::string(info.param.lang[0] ? info.param.lang : "empty"); });

TEST_F(IntroTest, built_in_texts_read_as_written) {
  // German has no texts of its own here, so this is the English motto reached through the
  // fallback.
  EXPECT_EQ(IntroPhrases::mottoOf(QStringLiteral("de")), QStringLiteral("Business is easy\nwith Tarvell by your side"));
  EXPECT_EQ(IntroPhrases::textOf(QStringLiteral("ru"), 0), QStringLiteral("Деньги\nлюбят счёт"));
  EXPECT_EQ(IntroPhrases::textOf(QStringLiteral("tr"), 14), QStringLiteral("Önce aile,\nsonra iş"));
  EXPECT_EQ(IntroPhrases::textOf(QStringLiteral("uz"), 0), QString::fromUtf8("Pul\nhisobni yaxshi ko\u02BBradi"));
}

TEST_F(IntroTest, persian_words_keep_their_zero_width_non_joiners) {
  // The character is invisible in an editor, so it is built from its code and joined in where it
  // belongs.
  const QChar zwnj(0x200C);
  EXPECT_TRUE(IntroPhrases::mottoOf(QStringLiteral("fa")).startsWith(QStringLiteral("کسب") + zwnj + QStringLiteral("وکار")));
  EXPECT_TRUE(IntroPhrases::textOf(QStringLiteral("fa"), 1).endsWith(QStringLiteral("می") + zwnj + QStringLiteral("آید")));
  EXPECT_TRUE(IntroPhrases::textOf(QStringLiteral("fa"), 14).endsWith(QStringLiteral("کسب") + zwnj + QStringLiteral("وکار")));
}

TEST_F(IntroTest, persian_texts_break_the_join_only_in_those_words) {
  const QChar zwnj(0x200C);
  int count = IntroPhrases::mottoOf(QStringLiteral("fa")).count(zwnj);
  for (int i = 0; i < 15; ++i) count += IntroPhrases::textOf(QStringLiteral("fa"), i).count(zwnj);
  // One in the motto and one each in phrases 1 and 14, the places the test above looks at.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(IntroPhrases::textOf(QStringLiteral("fa"), 5), QStringLiteral("مغازه کوچک،\nنقشههای بزرگ"));
  EXPECT_EQ(IntroPhrases::textOf(QStringLiteral("fa"), 14),
            QStringLiteral("خانواده\nمهمتر از کسب") + zwnj + QStringLiteral("وکار"));
}

TEST_F(IntroTest, an_index_out_of_range_shows_the_motto) {
  // With 15 phrases the valid indexes are 0 to 14, so -1 and 15 lie just outside on either side.
  // -1 is also what pick() returns for the motto, so its result can go straight into textOf().
  const QString motto = IntroPhrases::mottoOf(QStringLiteral("ru"));
  EXPECT_EQ(IntroPhrases::textOf(QStringLiteral("ru"), -1), motto);
  EXPECT_EQ(IntroPhrases::textOf(QStringLiteral("ru"), 15), motto);
  EXPECT_NE(IntroPhrases::textOf(QStringLiteral("ru"), 14), motto);
}

TEST_F(IntroTest, a_server_list_replaces_the_built_in_phrases_and_an_empty_one_does_not) {
  // The number 7 is kept as the text "7". The empty array for en and the bare string for kk do not
  // count as lists, so both languages keep their 15 phrases.
  IntroPhrases::takeServerLists(Json{{"ru", Json::array({"A\nB", "C\nD", 7})}, {"en", Json::array()}, {"kk", "x"}});
  EXPECT_EQ(IntroPhrases::of(QStringLiteral("ru")), (QStringList{QStringLiteral("A\nB"), QStringLiteral("C\nD"), QStringLiteral("7")}));
  EXPECT_EQ(IntroPhrases::of(QStringLiteral("en")).size(), 15);
  EXPECT_EQ(IntroPhrases::of(QStringLiteral("kk")).size(), 15);
  // The motto is never the server's.
  EXPECT_EQ(IntroPhrases::textOf(QStringLiteral("ru"), 3), IntroPhrases::mottoOf(QStringLiteral("ru")));
  // Anything but an object leaves the lists as they were.
  IntroPhrases::takeServerLists(Json::array());
  EXPECT_EQ(IntroPhrases::of(QStringLiteral("ru")).size(), 3);
}

// last is empty when nothing was shown before, -1 when it was the motto, and otherwise the index
// of a phrase. result uses -1 for the motto too.
struct PickCase {
  const char* name;
  int count;
  std::optional<int> last;
  std::vector<int> draws;
  int result;
};

class IntroPick : public IntroTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(IntroPick, follows_the_choice_rule) {
  const PickCase& c = GetParam();
  Draws d;
  d.next.assign(c.draws.begin(), c.draws.end());
  EXPECT_EQ(IntroPhrases::pick(c.count, c.last, d.fn()), c.result);
}

// Unless the motto came last, the first draw decides between motto (0) and phrase, and the second
// picks the phrase. With last 4, a draw of 3 stays 3, while 4 moves up to 5 and 13 to 14, so 4
// itself cannot come out. A stale last of 20 rules nothing out, so 14 stays 14. With a single
// phrase there is nothing to skip to, and it may repeat.
INSTANTIATE_TEST_SUITE_P(
    Intro, IntroPick,
    ::testing::Values(PickCase{"first_start_is_the_motto", 15, std::nullopt, {3, 3}, -1},
                      PickCase{"no_phrases_is_the_motto", 0, 4, {3, 3}, -1},
                      PickCase{"after_the_motto_always_a_phrase", 15, -1, {7}, 7},
                      PickCase{"a_zero_draw_gives_the_motto", 15, 4, {0, 9}, -1},
                      PickCase{"below_last_is_taken_as_is", 15, 4, {2, 3}, 3},
                      PickCase{"at_or_above_last_skips_it", 15, 4, {1, 4}, 5},
                      PickCase{"the_last_draw_reaches_the_end", 15, 4, {1, 13}, 14},
                      PickCase{"a_stale_index_draws_from_the_whole_list", 15, 20, {1, 14}, 14},
                      PickCase{"one_phrase_is_always_that_one", 1, 0, {1}, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(IntroTest, the_phrase_rule_never_repeats_a_phrase) {
  // Walk every draw the rule can ask for, for every last index.
  for (int count : {2, 3, 15}) {
    for (int last = 0; last < count; ++last) {
      for (int c = 0; c < count - 1; ++c) {
        Draws d;
        d.next = {c};
        const int got = IntroPhrases::pickIndex(count, last, d.fn());
        EXPECT_NE(got, last);
        EXPECT_GE(got, 0);
        EXPECT_LT(got, count);
        // Exactly one draw, from one value fewer than there are phrases, because last is left out.
        // For count 3 and last 1, the draws 0 and 1 give 0 and 2.
        ASSERT_EQ(d.bounds, std::vector<int>{count - 1});
      }
    }
  }
  // And with the process's own random source, many times over.
  std::optional<int> last = -1;
  for (int i = 0; i < 2000; ++i) {
    const int next = IntroPhrases::pick(15, last);
    // Only two phrases in a row are compared. After a motto the phrase before it may come back,
    // since the rule remembers just the last thing shown.
    if (next >= 0 && *last >= 0) {
      ASSERT_NE(next, *last);
    }
    ASSERT_GE(next, -1);
    ASSERT_LT(next, 15);
    last = next;
  }
}

}  // namespace
