/*
 * Checks how a source text becomes the text shown: the language and context pick a dictionary
 * entry, the source stands in when there is none, and placeholders are then filled. Tests hand a
 * dictionary over directly with setDictionary, or write it as a file under a temporary asset root
 * and call load. Dictionary, language and asset root are shared by the whole process, so the
 * fixture resets them around its tests.
 */
#include "core/base/i18n.h"

#include "core/base/assets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class I18nTest : public ::testing::Test {
 protected:
  // Starts from an empty dictionary and Russian, so a test that sets neither sees source texts.
  void SetUp() override {
    I18n::setDictionary({});
    I18n::setLang("ru");
  }
  // The temporary folder goes away with the fixture, so the asset root must leave it here, before
  // another test reads an asset.
  void TearDown() override {
    I18n::setDictionary({});
    I18n::setLang("ru");
    assets::setRoot(QStringLiteral(TARVELL_TEST_ASSETS));
  }
  // Points the asset root at a temporary folder holding this dictionary text.
  void useDictionary(const QByteArray& text) {
    ASSERT_TRUE(dir_.isValid());
    QDir(dir_.path()).mkpath("assets");
    QFile f(QDir(dir_.path()).filePath("assets/i18n.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    // Closing flushes the buffered text to disk, so load finds the whole file.
    f.close();
    assets::setRoot(dir_.path());
  }
  QTemporaryDir dir_;
};

// The "ru" entry differs from its source only to show that it is ignored, "n" is a number in place
// of a text, and "tg" holds a list where an object of entries belongs.
const char* kDict = R"({"en":{"Привет, {name}":"Hello, {name}","Итого":"Total","n":5},"ru":{"Итого":"ИТОГО"},"tg":[1]})";

TEST_F(I18nTest, translates_into_the_current_language) {
  useDictionary(kDict);
  I18n::load();
  I18n::setLang("en");
  EXPECT_EQ(i18n::t("Итого"), QStringLiteral("Total"));
  EXPECT_EQ(i18n::t("Привет, {name}", {{"name", "Ann"}}), QStringLiteral("Hello, Ann"));
  EXPECT_EQ(i18n::t("n"), QStringLiteral("5"));  // a non-text translation in its text form
}

// SetUp left the language at "ru". The dictionary would turn the word into capitals, so getting it
// back unchanged shows that no lookup took place.
TEST_F(I18nTest, russian_never_consults_the_dictionary) {
  useDictionary(kDict);
  I18n::load();
  EXPECT_EQ(i18n::t("Итого"), QStringLiteral("Итого"));
}

TEST_F(I18nTest, missing_language_or_entry_shows_the_source_with_placeholders_filled) {
  useDictionary(kDict);
  I18n::load();
  I18n::setLang("tg");  // its member is not an object: skipped
  EXPECT_EQ(i18n::t("Привет, {name}", {{"name", "Анна"}}), QStringLiteral("Привет, Анна"));
  I18n::setLang("en");
  EXPECT_EQ(i18n::t("Нет такого {x}", {{"x", 3}}), QStringLiteral("Нет такого 3"));
}

TEST_F(I18nTest, arguments_fill_in_order_and_later_ones_see_earlier_results) {
  // Filling {a} first gives "{b} и {b}", and filling {b} then replaces both, which makes "два и
  // два". The other order of arguments would leave a "{b}" standing.
  EXPECT_EQ(i18n::t("{a} и {b}", {{"a", "{b}"}, {"b", "два"}}), QStringLiteral("два и два"));
  EXPECT_EQ(i18n::t("{a}{a}", {{"a", 1.5}}), QStringLiteral("1.51.5"));
  // A null argument fills in as empty text, while a placeholder with no argument at all stays
  // visible as written.
  EXPECT_EQ(i18n::t("{a}", {{"a", nullptr}}), QString());
  EXPECT_EQ(i18n::t("{missing}"), QStringLiteral("{missing}"));
}

// A value filled into Arabic or Persian text keeps its own reading order:
// money after an Arabic word must not turn into ".сом 646".
TEST_F(I18nTest, values_in_right_to_left_text_are_isolated_and_elsewhere_plain) {
  I18n::setDictionary({{"ar", {{"Оплатить {sum}", QStringLiteral("الدفع {sum}")}}},
                       {"en", {{"Оплатить {sum}", "Pay {sum}"}}}});
  // U+2068 opens an isolate that takes its direction from its own first strong character, and
  // U+2069 closes it. They must come as a pair around the value.
  const QString fsi(QChar(0x2068)), pdi(QChar(0x2069));
  I18n::setLang("ar");
  EXPECT_EQ(i18n::t("Оплатить {sum}", {{"sum", "646 сом."}}), QStringLiteral("الدفع ") + fsi + "646 сом." + pdi);
  // An empty value gets no isolate marks, so no invisible characters are left at the end of the
  // text.
  EXPECT_EQ(i18n::t("Оплатить {sum}", {{"sum", ""}}), QStringLiteral("الدفع "));
  I18n::setLang("fa");
  // The dictionary has no "fa" member, so the source text is used, yet the value is still
  // isolated: the current language decides this, not a found translation.
  EXPECT_EQ(i18n::t("{a}", {{"a", 5}}), fsi + "5" + pdi);
  for (const char* lang : {"en", "ru"}) {
    I18n::setLang(lang);
    EXPECT_FALSE(i18n::t("Оплатить {sum}", {{"sum", "646 сом."}}).contains(fsi)) << lang;
  }
}

// One Russian text may read two ways ("Возврат" an order status and a
// button): an entry for the text in its context comes first, the plain entry
// stands in for a context the language does not tell apart.
struct InContext {
  const char* lang;
  const char* context;
  const char* source;
  const char* shown;
};

class I18nContext : public I18nTest, public ::testing::WithParamInterface<InContext> {};

TEST_P(I18nContext, looks_up_the_text_in_its_context_first) {
  // An entry for one context has the key "context|text". The plain key is the fallback, so both
  // kinds can stand side by side for the same source.
  I18n::setDictionary({{"en",
                        {{"status|Возврат", "Returned"},
                         {"Возврат", "Return"},
                         {"cart|Промокод {code}", "Code {code}"},
                         {"Промокод {code}", "Promo code {code}"}}}});
  I18n::setLang(GetParam().lang);
  EXPECT_EQ(i18n::in(GetParam().context, GetParam().source, {{"code", "SALE5"}}), QString::fromUtf8(GetParam().shown));
}

// "action" and "title" have no entry of their own and fall back to the plain one. "Выполнен" has
// neither and shows its source, as does "tr", which has no dictionary. In no case may the
// "status|" prefix reach the shown text.
INSTANTIATE_TEST_SUITE_P(
    I18n, I18nContext,
    ::testing::Values(InContext{"en", "status", "Возврат", "Returned"}, InContext{"en", "action", "Возврат", "Return"},
                      InContext{"en", "cart", "Промокод {code}", "Code SALE5"},
                      InContext{"en", "title", "Промокод {code}", "Promo code SALE5"},
                      InContext{"en", "status", "Выполнен", "Выполнен"},
                      InContext{"ru", "status", "Возврат", "Возврат"}, InContext{"tr", "status", "Возврат", "Возврат"}),
    [](const auto& info) {
      // Test names must be unique within a suite, and "en_status" occurs twice, so the index is
      // added.
      return std::string(info.param.lang) + "_" + info.param.context + "_" + std::to_string(info.index);
    });

struct BadDict {
  const char* name;
  const char* text;
};

class I18nBad : public I18nTest, public ::testing::WithParamInterface<BadDict> {};

// The good dictionary is set before the bad file is loaded. A load that cleared the old entries
// before checking the new text would show "Итого" here.
TEST_P(I18nBad, keeps_the_dictionary_it_had) {
  I18n::setDictionary({{"en", {{"Итого", "Total"}}}});
  useDictionary(GetParam().text);
  I18n::load();
  I18n::setLang("en");
  EXPECT_EQ(i18n::t("Итого"), QStringLiteral("Total"));
}

// "list" and "number" are valid JSON whose root is not an object, and "broken" does not parse at
// all. These are separate ways for a load to be refused.
INSTANTIATE_TEST_SUITE_P(I18n, I18nBad,
                         ::testing::Values(BadDict{"list", "[{\"en\":{}}]"}, BadDict{"broken", "{\"en\":"},
                                           BadDict{"number", "7"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(I18nTest, missing_asset_keeps_source_texts) {
  assets::setRoot(QStringLiteral("/nonexistent-folder"));
  I18n::load();
  I18n::setLang("en");
  EXPECT_EQ(i18n::t("Итого"), QStringLiteral("Итого"));
}

TEST_F(I18nTest, shipped_dictionary_is_an_object_of_language_objects) {
  auto bytes = assets::read(QStringLiteral("assets/i18n.json"));
  ASSERT_TRUE(bytes);
  auto dict = parseJson(bytes->toStdString());
  ASSERT_TRUE(dict);
  ASSERT_TRUE(dict->is_object());
  // A language whose member is not an object is skipped at lookup without an error, so a wrong
  // shape would only show up as untranslated text. This check makes it fail here, with the
  // language code in the message.
  for (const auto& [lang, entries] : dict->items()) EXPECT_TRUE(entries.is_object()) << lang;
}

TEST_F(I18nTest, material_locale_for_languages_the_toolkit_lacks) {
  struct Case {
    const char* lang;
    const char* language;
    const char* country;
  };
  // Tajik and Kyrgyz borrow "ru", "br" becomes "pt" with the country "BR", and "tl" becomes "fil".
  // The last two cases pass through unchanged, and only "br" carries a country.
  for (auto c : {Case{"tg", "ru", nullptr}, Case{"ky", "ru", nullptr}, Case{"br", "pt", "BR"}, Case{"tl", "fil", nullptr},
                 Case{"en", "en", nullptr}, Case{"ru", "ru", nullptr}}) {
    I18n::setLang(c.lang);
    const auto loc = I18n::material();
    EXPECT_EQ(loc.language, QString::fromLatin1(c.language)) << c.lang;
    EXPECT_EQ(loc.country.has_value(), c.country != nullptr) << c.lang;
    // The EXPECT above does not stop the test, so both sides are tested before they are read.
    if (c.country && loc.country) {
      EXPECT_EQ(*loc.country, QString::fromLatin1(c.country));
    }
  }
}

}  // namespace
