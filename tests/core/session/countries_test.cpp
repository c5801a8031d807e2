/*
 * Checks the country table through its two lookups, by dial code and by ISO code, and then walks
 * the table itself. The parameterised suite sends each row to one of the lookups and compares only
 * the ISO code of the answer, so a fallback shows up as plain TJ. The other tests check the size,
 * order and uniqueness of the rows and a few native names, letter by letter.
 */
#include "core/session/countries.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

// byIso decides which lookup receives key. name becomes part of the test's name, so it must differ
// between rows and hold nothing but letters, digits and underscores.
struct Lookup {
  const char* name;
  bool byIso;
  const char* key;
  const char* iso;
};

class CountryLookup : public ::testing::TestWithParam<Lookup> {};

TEST_P(CountryLookup, finds_the_country_or_falls_back_to_tajikistan) {
  const Lookup& c = GetParam();
  const QString key = QString::fromUtf8(c.key);
  const Country& found = c.byIso ? countries::countryByIso(key) : countries::countryByDial(key);
  EXPECT_EQ(found.iso.toStdString(), c.iso);
}

INSTANTIATE_TEST_SUITE_P(
    Countries, CountryLookup,
    ::testing::Values(Lookup{"plus7_is_kazakhstan_not_russia", false, "+7", "KZ"},
                      Lookup{"plus1_is_the_united_states", false, "+1", "US"},
                      Lookup{"last_row", false, "+998", "UZ"},
                      Lookup{"dial_without_plus_is_the_default", false, "992", "TJ"},
                      Lookup{"empty_dial_is_the_default", false, "", "TJ"},
                      Lookup{"unknown_dial_is_the_default", false, "+49", "TJ"},
                      Lookup{"lower_case_iso", true, "ru", "RU"},
                      Lookup{"russia_by_iso", true, "RU", "RU"},
                      Lookup{"unknown_iso_is_tajikistan", true, "FR", "TJ"},
                      Lookup{"empty_iso_is_tajikistan", true, "", "TJ"}),
    [](const auto& info) { return info.param.name; });

TEST(Countries, the_table_holds_37_countries_in_dial_order_each_once) {
  const auto& all = countries::all();
  ASSERT_EQ(all.size(), 37u);
  QSet<QString> seen;
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_TRUE(all[i].dial.startsWith(QLatin1Char('+')));
    EXPECT_EQ(all[i].iso.size(), 2);
    EXPECT_FALSE(seen.contains(all[i].iso)) << all[i].iso.toStdString();
    seen.insert(all[i].iso);
    if (i > 0) {
      // The plus is cut off and the rest compared as a number, since as text +49 would sort before
      // +7. Equal neighbours pass, so countries that share a dial code may stand side by side.
      EXPECT_LE(all[i - 1].dial.mid(1).toInt(), all[i].dial.mid(1).toInt()) << i;
    }
  }
  EXPECT_EQ(all.front().iso, QStringLiteral("US"));
  EXPECT_EQ(all.back().iso, QStringLiteral("UZ"));
}

TEST(Countries, native_names_keep_their_own_letters) {
  // The Uzbek name is written with the turned comma (U+02BB), not an apostrophe.
  EXPECT_EQ(countries::countryByIso(QStringLiteral("UZ")).name, QString::fromUtf8("O\u02BBzbekiston"));
  EXPECT_EQ(countries::countryByIso(QStringLiteral("TJ")).name, QString::fromUtf8("\u0422\u043E\u04B7\u0438\u043A\u0438\u0441\u0442\u043E\u043D"));
  EXPECT_EQ(countries::countryByIso(QStringLiteral("AM")).name, QString::fromUtf8("\u0540\u0561\u0575\u0561\u057D\u057F\u0561\u0576"));
  EXPECT_EQ(countries::countryByIso(QStringLiteral("TH")).name.left(2), QString::fromUtf8("\u0E1B\u0E23"));
}

}  // namespace
