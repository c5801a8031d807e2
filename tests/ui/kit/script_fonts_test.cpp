// The UI font list draws the letters of every script the till speaks,
// whatever the system has installed: the faces ship with the build.

#include "tests/ui/ui_fixture.h"
#include "ui/kit/style.h"

#include <gtest/gtest.h>
#include <QRawFont>

namespace {

struct ScriptCase {
  const char* name;
  const char* text;
};

class ScriptFonts : public UiTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptFonts, some_face_of_the_ui_families_draws_every_letter) {
  std::vector<QRawFont> faces;
  for (const QString& family : st::uiFamilies()) faces.push_back(QRawFont::fromFont(QFont(family)));
  for (const char32_t c : QString::fromUtf8(GetParam().text).toUcs4()) {
    if (QChar::isSpace(c)) continue;
    const bool drawn =
        std::any_of(faces.begin(), faces.end(), [c](const QRawFont& f) { return f.supportsCharacter(c); });
    EXPECT_TRUE(drawn) << "U+" << std::hex << uint32_t(c);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptFonts,
    ::testing::Values(ScriptCase{"arabic", "الدفع نقداً ٠١٢٣"}, ScriptCase{"persian", "پرداخت نقدی گ چ ژ ۱۲۳"},
                      ScriptCase{"hindi", "नकद भुगतान रसीद"}, ScriptCase{"thai", "ชำระเงินสด ใบเสร็จ"},
                      ScriptCase{"latin_and_cyrillic", "Ödeme Қазақ Тоҷикӣ ñ ã ₸ ₽"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
