/*
 * Checks text search from the bottom up: first the pure string helpers for folding, normalizing,
 * layout swapping and edit distance, then the ranking and picking that rest on them. Each list
 * test wraps plain names in shared, immutable JSON records, runs a query and compares the returned
 * names as one ordered list, so a wrong order fails just like a wrong hit. Letter rules and edit
 * limits are held in parameter tables, where a new rule needs only a new row.
 */
#include "core/sales/search.h"
#include "tests/support/cases.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

Rec item(const char* name) { return std::make_shared<const Json>(Json{{"name", name}}); }

std::vector<Rec> itemsOf(std::initializer_list<const char*> names) {
  std::vector<Rec> out;
  for (const char* n : names) out.push_back(item(n));
  return out;
}

// The third argument of pick, a predicate on the record, is left empty here, so only text matching
// decides. The order pick returns is kept.
QStringList picked(const std::vector<Rec>& items, const char* query, const Search::More& more = {}) {
  QStringList out;
  for (const Rec& r : Search::pick(items, QString::fromUtf8(query), {}, more)) out << textOf(member(*r, "name"));
  return out;
}

QStringList L(std::initializer_list<const char*> names) {
  QStringList out;
  for (const char* n : names) out << QString::fromUtf8(n);
  return out;
}

struct FoldCase {
  const char* a;
  const char* b;  // folds the same as a
  const char* folded;
};

class Fold : public ::testing::TestWithParam<FoldCase> {};

// Both spellings are compared with a literal, not with each other, so a fold that brings them
// together on a wrong form still fails.
TEST_P(Fold, russian_and_latin_spellings_meet) {
  const FoldCase& c = GetParam();
  EXPECT_EQ(Search::fold(QString::fromUtf8(c.a)), QString::fromUtf8(c.folded));
  EXPECT_EQ(Search::fold(QString::fromUtf8(c.b)), QString::fromUtf8(c.folded));
}

// Folding loses detail on purpose of meeting: ж, zh, ч and ch all become j, and doubled letters
// shrink to one, so "Zhanna" gives "jana". A leading x reads as h ("xleb") but an inner one as ks
// ("Taxi"). An apostrophe vanishes without splitting the word, while a spaced hyphen leaves a
// single space.
INSTANTIATE_TEST_SUITE_P(
    Search, Fold,
    ::testing::Values(FoldCase{"Шоколад", "shokolad", "shokolad"}, FoldCase{"Жанна", "Zhanna", "jana"},
                      FoldCase{"Чай", "Chay", "jai"}, FoldCase{"Хлеб", "xleb", "hleb"},
                      FoldCase{"Щука", "Schuka", "shuka"}, FoldCase{"Цемент", "tsement", "zement"},
                      FoldCase{"Йогурт", "yogurt", "iogurt"}, FoldCase{"Coffee", "Кофи", "kofi"},
                      FoldCase{"Объём  -  2л", "obem 2l", "obem 2l"}, FoldCase{"Ўзбек қовун", "ozbek kovun", "ozbek kovun"},
                      FoldCase{"Сок «Яблоко»", "sok iabloko", "sok iabloko"}, FoldCase{"Фото", "photo", "foto"},
                      FoldCase{"Мясо", "Miaso", "miaso"}, FoldCase{"Taxi", "такси", "taksi"},
                      FoldCase{"Д'Артаньян", "dartanian", "dartanian"}),
    CaseIndexName());

// With the first text, kMemoMax + 11 distinct strings are folded, yet at most kMemoMax + 1 may be
// held, so at least ten entries must have been dropped. The first text must fold the same whether
// it is still held or worked out again.
TEST(Search, fold_is_stable_across_memo_flushes) {
  const QString first = Search::fold(QStringLiteral("Щётка зубная"));
  for (int i = 0; i < int(Search::kMemoMax) + 10; ++i) Search::fold(QStringLiteral("w%1").arg(i));
  EXPECT_LE(Search::_memoSize(), Search::kMemoMax + 1);
  EXPECT_EQ(Search::fold(QStringLiteral("Щётка зубная")), first);
}

// Tabs and no-break spaces count as spaces: runs become one and the ends are trimmed. Unlike fold,
// norm keeps the Cyrillic letters.
TEST(Search, norm_lowers_yo_and_collapses_odd_spaces) {
  EXPECT_EQ(Search::norm(QStringLiteral("  ЁЖИК\tв  тумане\u00A0")), QStringLiteral("ежик в тумане"));
  EXPECT_EQ(Search::norm(QStringLiteral("Ёлка")), QStringLiteral("елка"));
  EXPECT_TRUE(Search::_oddSpaces(QStringLiteral("a  b")));
  EXPECT_FALSE(Search::_oddSpaces(QStringLiteral("a b")));
}

// Letters are swapped by their key position and come out in lower case. Text without letters gives
// an empty string, which tells the caller there is no other reading to try.
TEST(Search, other_layout_swaps_both_ways) {
  EXPECT_EQ(Search::otherLayout(QStringLiteral("ghbdtn")), QStringLiteral("привет"));
  EXPECT_EQ(Search::otherLayout(QStringLiteral("Руддщ")), QStringLiteral("hello"));
  EXPECT_EQ(Search::otherLayout(QStringLiteral("123")), QString());
}

struct DistanceCase {
  const char* a;
  const char* b;
  // Largest distance of interest. Anything beyond it is reported as bound + 1, not as the true
  // figure: "ab" to "abcdef" needs four edits but gives 3 under a bound of 2.
  int bound;
  int d;
};

class Distance : public ::testing::TestWithParam<DistanceCase> {};

// Swapping two neighbouring letters costs one edit, as in "mlik", but a swapped pair may not be
// edited again. That is why "ca" to "abc" costs 3 and not 2.
TEST_P(Distance, optimal_string_alignment_with_cut_offs) {
  const DistanceCase& c = GetParam();
  EXPECT_EQ(Search::distance(QString::fromUtf8(c.a), QString::fromUtf8(c.b), c.bound), c.d);
}

INSTANTIATE_TEST_SUITE_P(Search, Distance,
                         ::testing::Values(DistanceCase{"milk", "milk", 2, 0}, DistanceCase{"milk", "mlik", 2, 1},
                                           DistanceCase{"milk", "silk", 1, 1}, DistanceCase{"milk", "mil", 1, 1},
                                           DistanceCase{"kitten", "sitting", 3, 3},
                                           DistanceCase{"kitten", "sitting", 2, 3}, DistanceCase{"ab", "abcdef", 2, 3},
                                           DistanceCase{"", "ab", 2, 2}, DistanceCase{"abc", "", 3, 3},
                                           DistanceCase{"ca", "abc", 3, 3}),
                         CaseIndexName());

struct FitCase {
  const char* w;
  const char* k;
  // Edits needed, 0 for a plain prefix; nullopt means the word does not fit at all, so it must not
  // be read as 0.
  std::optional<int> fit;
};

class WordFit : public ::testing::TestWithParam<FitCase> {};

// The typed word may fit just the beginning of the key: "nolok" is one edit from "molok", though
// two from the whole "moloko". A differing first letter is refused at four letters ("nolo") but
// passes at five with one edit. "xokoladka", two edits away with another first letter, is refused,
// while "smetana" may use two because its first letter agrees.
TEST_P(WordFit, allowed_edits_grow_with_word_length) {
  const FitCase& c = GetParam();
  EXPECT_EQ(Search::_wordFit(QString::fromUtf8(c.w), QString::fromUtf8(c.k)), c.fit);
}

INSTANTIATE_TEST_SUITE_P(
    Search, WordFit,
    ::testing::Values(FitCase{"mol", "moloko", 0}, FitCase{"mok", "moloko", std::nullopt},  // 3 letters: prefix only
                      FitCase{"mila", "milk", 1}, FitCase{"nolo", "moloko", std::nullopt},  // first letter, 4 letters
                      FitCase{"noloko", "moloko", 1},                                        // 6 letters, one edit
                      FitCase{"nolok", "moloko", 1},                                         // 5 letters, one edit
                      FitCase{"mloko", "moloko", 1}, FitCase{"smetana", "smitanka", 2},
                      FitCase{"smetanna", "moloko", std::nullopt}, FitCase{"shokoladka", "shokalatka", 2},
                      FitCase{"xokoladka", "shokoladka", std::nullopt}),
    CaseIndexName());

TEST(Search, places_prefix_word_start_and_inside_with_ties_in_input_order) {
  const auto items = itemsOf({"Хлеб ржаной", "Ржаной хлеб", "Сухарики ржаные", "Ржаная мука", "Кекс"});
  // The folded forms are left empty, so these three ranks come from the text as typed. Lower is
  // better: 0 at the start of the name, 1 at the start of a later word, 4 inside a word.
  EXPECT_EQ(Search::rank(QStringLiteral("ржаной хлеб"), {}, QStringLiteral("ржан"), {}, false), 0);
  EXPECT_EQ(Search::rank(QStringLiteral("хлеб ржаной"), {}, QStringLiteral("ржан"), {}, false), 1);
  EXPECT_EQ(Search::rank(QStringLiteral("пржаной"), {}, QStringLiteral("ржан"), {}, false), 4);
  EXPECT_EQ(picked(items, "ржан"), L({"Ржаной хлеб", "Ржаная мука", "Хлеб ржаной", "Сухарики ржаные"}));
}

TEST(Search, latin_spelling_finds_the_russian_name) {
  const auto items = itemsOf({"Кефир", "Шоколад молочный", "Молоко"});
  EXPECT_EQ(picked(items, "shokolad"), L({"Шоколад молочный"}));
  // The Latin query cannot occur in the Cyrillic text, so only the folded forms can meet. A later
  // word matched that way ranks 3, behind the same match as typed (1) but ahead of one inside a
  // word (4).
  EXPECT_EQ(Search::rank(Search::norm(QStringLiteral("Шоколад молочный")), Search::fold(QStringLiteral("шоколад молочный")),
                         QStringLiteral("moloch"), Search::fold(QStringLiteral("moloch")), false),
            3);
}

TEST(Search, the_wrong_layout_is_tried_only_when_the_typed_query_finds_nothing_good) {
  const auto items = itemsOf({"Молоко", "Мыло", "vjkjrj tea"});
  // "vjkjrj" is "молоко" typed on the Latin layout; the typed text itself
  // also matches the third item, so the swap is not tried.
  EXPECT_EQ(picked(items, "vjkjrj"), L({"vjkjrj tea"}));
  // Without the Latin-named item nothing matches as typed, so the swapped query gets its turn.
  const auto russian = itemsOf({"Молоко", "Мыло"});
  EXPECT_EQ(picked(russian, "vjkjrj"), L({"Молоко"}));
  // Short queries are never swapped.
  EXPECT_TRUE(picked(russian, "vs").isEmpty());
}

TEST(Search, fuzzy_hits_far_behind_the_best_are_dropped) {
  // Eleven letters allow three edits; the one-edit hit keeps the two-edit one
  // and drops the three-edit one.
  const auto items = itemsOf({"abrokodobra", "abrakodabra", "abrokodabra", "kadabra"});
  // The names stand 3, 1 and 2 edits away in input order, so the result is sorted by closeness,
  // not by input. "kadabra" is four letters short, beyond the three edits allowed.
  EXPECT_EQ(picked(items, "abrakadabra"), L({"abrakodabra", "abrokodabra"}));
}

TEST(Search, a_description_match_does_not_stop_the_fuzzy_passes) {
  const auto items = itemsOf({"Хлеб", "Сметана"});
  SearchKeys desc{{}, Search::keyOf(QStringLiteral("хлеб и смитана"))};
  // Returns a pointer to the extra keys of an item, or null when it has none. The keys are a local
  // captured by reference, so they must outlive the pick call.
  Search::More more = [&](const Rec& r) -> const SearchKeys* {
    return textOf(member(*r, "name")) == QStringLiteral("Хлеб") ? &desc : nullptr;
  };
  // Found as typed in the description (201), and one edit away in the name
  // "Сметана" by the fuzzy pass (12), which ranks ahead.
  EXPECT_EQ(picked(items, "смитана", more), L({"Сметана", "Хлеб"}));
}

TEST(Search, any_word_fallback_lists_items_fitting_more_words_first) {
  const auto items = itemsOf({"Сыр твёрдый", "Сыр плавленый", "Масло сливочное", "Хлеб"});
  // No item fits all three words. "Сыр плавленый" fits two and moves ahead of "Сыр твёрдый", which
  // fits one; items fitting none are left out.
  EXPECT_EQ(picked(items, "плавленый сыр колбасный"), L({"Сыр плавленый", "Сыр твёрдый"}));
  EXPECT_TRUE(picked(items, "колбаса").isEmpty());
}

TEST(Search, blank_query_keeps_every_item_in_order_and_spaces_count_once) {
  const auto items = itemsOf({"Б", "А"});
  EXPECT_EQ(picked(items, " \t "), L({"Б", "А"}));
  const auto tea = itemsOf({"Чай зелёный", "Чай черный"});
  // Both words must fit here: "Чай черный" matches the first alone and is dropped, because another
  // item matches the whole query.
  EXPECT_EQ(picked(tea, "ЧАЙ\t  ЗЕЛЁ"), L({"Чай зелёный"}));
}

TEST(Search, a_test_hit_is_good_enough_to_skip_the_fuzzy_passes) {
  const auto items = itemsOf({"Молоко", "Творог"});
  auto tvorog = [](const Json& r) { return textOf(member(r, "name")) == QStringLiteral("Творог"); };
  // The typo is one edit from "Молоко", yet only the item accepted by the predicate comes back.
  const auto out = Search::pick(items, QStringLiteral("молако"), tvorog);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(textOf(member(*out[0], "name")), QStringLiteral("Творог"));
  // Without the test hit the typo finds the name.
  EXPECT_EQ(picked(items, "молако"), L({"Молоко"}));
}

TEST(Search, name_keys_follow_the_record_object) {
  Rec a = item("Молоко");
  const SearchKey& k = Search::nameKey(a);
  EXPECT_EQ(k.text, QStringLiteral("молоко"));
  EXPECT_EQ(k.folded, QStringLiteral("moloko"));
  // A changed record is a new object and gets its own keys.
  Rec b = std::make_shared<const Json>(Json{{"name", "Кефир"}});
  EXPECT_EQ(Search::nameKey(b).folded, QStringLiteral("kefir"));
  // Asking for the first record again after the second shows that one record's keys do not replace
  // another's.
  EXPECT_EQ(Search::nameKey(a).folded, QStringLiteral("moloko"));
}

}  // namespace
