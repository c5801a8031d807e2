// The sale screen's grid reads the matches of a search a screenful at a
// time, and only that much is put in order. What it shows must be exactly
// what a full sort of the same search gives, whatever the query, and the
// one-letter and two-letter shortcuts of the index must place a needle just
// as a plain search of each text does.

#include "tests/core/sales/sales_fixture.h"
#include "tests/support/cases.h"

#include <algorithm>

namespace {

QStringList namesOf(const std::vector<Rec>& found) {
  QStringList out;
  for (const Rec& r : found) out << textOf(member(*r, "name"));
  return out;
}

const char* const kWords[] = {"Молоко", "Хлеб", "Сметана", "Шоколад", "Чай", "Кофе", "Сыр", "Масло",
                              "Йогурт", "Кефир", "Мёд", "Сок", "Вода", "Печенье", "Colgate", "Nescafe"};
const char* const kKinds[] = {"домашний", "ржаной", "зелёный", "молочный", "classic", "мини", "эко", "xl"};

class SearchRank : public SalesTest {
 protected:
  static constexpr int kProducts = 1500;
  void SetUp() override {
    SalesTest::SetUp();
    std::vector<QString> cats;
    ASSERT_TRUE(store().batch([&] {
      for (int c = 0; c < 6; ++c)
        cats.push_back(records::uuidOf(
            *store().put(QStringLiteral("categories"), Json{{"name", std::string(kKinds[c]) + " отдел"}})));
      for (int i = 0; i < kProducts; ++i) {
        const std::string name = std::string(kWords[(i * 7) % 16]) + " " + kKinds[(i * 5) % 8] + " " + std::to_string(i);
        Json p{{"name", name},
               {"price", 10 + i % 90},
               {"barcode", std::to_string(4600000000000LL + i * 37)},
               {"desc", i % 3 ? "Описание: " + name + ", хранить в сухом месте" : ""}};
        if (i % 4) p["categoryId"] = cats[size_t(i) % cats.size()].toStdString();
        if (i % 50 == 0)
          p["variations"] = Json::array({Json{{"id", "v1"}, {"barcode", "77" + std::to_string(i)}, {"price", 5}}});
        store().put(QStringLiteral("products"), p);
      }
      return true;
    }));
    items_ = Biz::products();
    ASSERT_EQ(items_.size(), size_t(kProducts));
  }
  std::vector<Rec> items_;
};

struct RankCase {
  const char* query;
};
void PrintTo(const RankCase& c, std::ostream* os) { *os << c.query; }

class RankedScreenful : public SearchRank, public ::testing::WithParamInterface<RankCase> {};

TEST_P(RankedScreenful, the_first_screenful_is_the_full_sorts_first_screenful) {
  const QString q = QString::fromUtf8(GetParam().query);
  const std::vector<Rec> full = Biz::findProducts(items_, q);
  const Search::Ranked ranked = Biz::rankProducts(items_, q);
  ASSERT_EQ(ranked.size(), full.size()) << GetParam().query;
  const size_t screen = std::min(ranked.size(), Search::Ranked::kFirst);
  for (size_t i = 0; i < screen; ++i)
    ASSERT_EQ(items_[ranked.at(i)], full[i]) << GetParam().query << " at " << i;
  // Only the screenful was put in order, however many matched.
  EXPECT_EQ(ranked._ordered(), screen);
  // Scrolling on orders the rest the same way.
  for (size_t i = 0; i < ranked.size(); ++i) ASSERT_EQ(items_[ranked.at(i)], full[i]) << GetParam().query << " at " << i;
}

TEST_P(RankedScreenful, a_read_far_down_first_keeps_every_place) {
  const QString q = QString::fromUtf8(GetParam().query);
  const std::vector<Rec> full = Biz::findProducts(items_, q);
  const Search::Ranked ranked = Biz::rankProducts(items_, q);
  if (full.empty()) {
    EXPECT_EQ(ranked.size(), 0u);
    return;
  }
  EXPECT_EQ(items_[ranked.at(full.size() - 1)], full.back());
  EXPECT_EQ(items_[ranked.at(full.size() / 2)], full[full.size() / 2]);
  for (size_t i = 0; i < ranked.size(); ++i) ASSERT_EQ(items_[ranked.at(i)], full[i]) << GetParam().query << " at " << i;
}

// The index's answer against the plain search of every record, which
// neither lays texts out in runs nor uses their letter sets.
TEST_P(RankedScreenful, the_index_finds_what_the_plain_search_finds) {
  const QString q = QString::fromUtf8(GetParam().query);
  QHash<QString, QString> names;
  for (const Rec& c : store().all(QStringLiteral("categories")))
    names.insert(records::uuidOf(*c), textOf(member(*c, "name")));
  const QString lower = q.trimmed().toLower();
  auto inCodes = [&](const Json& p) {
    QStringList codes{textOf(member(p, "barcode"))};
    for (const Json& v : Biz::variations(p)) codes << textOf(member(v, "barcode"));
    return std::any_of(codes.begin(), codes.end(),
                       [&](const QString& c) { return !c.isEmpty() && c.toLower().contains(lower); });
  };
  auto more = [&](const Rec& r) { return &Biz::_more(r, names); };
  EXPECT_EQ(namesOf(Biz::findProducts(items_, q)), namesOf(Search::pick(items_, q.trimmed(), inCodes, more)))
      << GetParam().query;
}

INSTANTIATE_TEST_SUITE_P(
    Search, RankedScreenful,
    ::testing::Values(RankCase{"м"}, RankCase{"о"}, RankCase{"s"}, RankCase{"4"}, RankCase{"x"}, RankCase{"ё"},
                      RankCase{"-"}, RankCase{"мо"}, RankCase{"sh"}, RankCase{"46"}, RankCase{"ок"}, RankCase{"молоко"},
                      RankCase{"молоко дом"}, RankCase{"shokolad"}, RankCase{"vjkjrj"}, RankCase{"сметнаа"},
                      RankCase{"4600000000037"}, RankCase{"770"}, RankCase{"чай зел"}, RankCase{"хранить"},
                      RankCase{"эко отдел"}, RankCase{"qqqzzz"}),
    CaseIndexName());

// Rankings hand their lists back for the next search to reuse; one still
// shown must never share its list with one made after it.
TEST_F(SearchRank, rankings_alive_together_keep_their_own_matches) {
  const char* const queries[] = {"м", "хлеб", "s", "460", "о"};
  struct Alive {
    const char* query;
    std::unique_ptr<Search::Ranked> ranked;
  };
  std::vector<Alive> alive;
  for (int round = 0; round < 3; ++round) {
    for (const char* q : queries) {
      alive.push_back({q, std::make_unique<Search::Ranked>(Biz::rankProducts(items_, QString::fromUtf8(q)))});
      if (alive.size() > 3) alive.erase(alive.begin());  // an older one given back meanwhile
      for (const Alive& a : alive) {
        const std::vector<Rec> full = Biz::findProducts(items_, QString::fromUtf8(a.query));
        ASSERT_EQ(a.ranked->size(), full.size()) << a.query;
        for (size_t i = 0; i < full.size(); i += 7) ASSERT_EQ(items_[a.ranked->at(i)], full[i]) << a.query << " at " << i;
      }
    }
  }
}

// ---- where a needle stands in each item's texts ----

// The place as a plain search of each text gives it: 0 at the start of the
// item, 1 at the start of a word or of a later text, 2 inside a word.
int plainPlace(const QStringList& texts, const QString& needle) {
  int best = -1;
  for (qsizetype t = 0; t < texts.size(); ++t) {
    std::optional<int> p = Search::_place(texts[t], needle);
    if (!p) continue;
    const int at = t > 0 && *p == 0 ? 1 : *p;
    if (best < 0 || at < best) best = at;
  }
  return best;
}

TEST(SearchRuns, one_and_two_letter_needles_are_placed_as_a_plain_search_places_them) {
  const std::vector<QStringList> items = {
      {QStringLiteral("молоко")},         {QStringLiteral("сухое молоко")},  {QStringLiteral("ммолоко-м")},
      {QStringLiteral("x-молоко 2")},      {QString()},                       {QStringLiteral(""), QStringLiteral("мо")},
      {QStringLiteral("12"), QStringLiteral("21")}, {QStringLiteral("ёлка ёж")}, {QStringLiteral("éclair мо")},
      {QStringLiteral("a\u00A0мо")},       {QStringLiteral("м")},             {QStringLiteral("Молоко")},
  };
  Search::Runs runs;
  for (const QStringList& texts : items) runs.add(texts);
  // In typing order, so that longer needles also start from kept shorter ones.
  const char* const needles[] = {"м", "мо", "мол", "о", "ол", "-", "-м", "2", "21", "1", "ё", "ёж",
                                 "é", "éc", "x", "\u00A0", "М", "а", "ко", "ко ", "о м"};
  for (const char* n : needles) {
    const QString needle = QString::fromUtf8(n);
    const std::vector<int8_t> got = runs.places(needle);
    ASSERT_EQ(got.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i)
      EXPECT_EQ(got[i], plainPlace(items[i], needle)) << "needle «" << n << "» item " << i;
  }
}

}  // namespace
