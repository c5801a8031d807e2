/*
 * Pins down the accent table and the colours a palette derives from it. An id goes through
 * Accents::byId, which resolves aliases and unknown names, and Pal::make combines the accent found
 * with the light or dark mode. The text colours, the gradient and the comparison of two looks are
 * then checked on that result. Expected colours are written as 0xAARRGGBB.
 */
#include "core/look/palette.h"

#include <gtest/gtest.h>

namespace {

// byId gives a usable accent for any of these ids, so a caller that must tell a real id from a
// fallback has to ask known(). An alias counts as known.
TEST(Accents, by_id_resolves_aliases_and_falls_back_to_the_first) {
  EXPECT_EQ(Accents::byId("sun").id, QStringLiteral("gold"));
  EXPECT_EQ(Accents::byId("").id, QStringLiteral("tarvell"));
  EXPECT_EQ(Accents::byId("nope").id, QStringLiteral("tarvell"));
  EXPECT_EQ(Accents::byId("ocean").id, QStringLiteral("ocean"));
  EXPECT_TRUE(Accents::known("sun"));
  EXPECT_TRUE(Accents::known("graffiti"));
  EXPECT_FALSE(Accents::known("nope"));
  EXPECT_FALSE(Accents::known(""));
}

TEST(Accents, table_has_sixteen_accents_in_settings_order) {
  const char* ids[] = {"tarvell", "emerald", "graphite", "black",    "silver",   "ocean",     "midnight",  "amethyst",
                       "gold",    "mocha",   "ruby",     "sakura",   "rosegold", "turquoise", "instagram", "graffiti"};
  ASSERT_EQ(Accents::all().size(), 16);
  // Position matters as well as content: moving or inserting an accent fails here.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Accents::all()[i].id, QString::fromLatin1(ids[i]));
  EXPECT_EQ(Accents::byId("graffiti").lightGradient.size(), 5);
}

struct OnCase {
  const char* accent;
  bool dark;
  QRgb primary;
  QRgb onPrimary;
  QRgb onGradient;
};

class PalColours : public ::testing::TestWithParam<OnCase> {};

TEST_P(PalColours, text_on_primary_and_gradient_follows_luminance_or_fixed_colours) {
  const auto& c = GetParam();
  const Pal p = Pal::make(c.dark, c.accent);
  EXPECT_EQ(p.primary().rgba(), c.primary);
  EXPECT_EQ(p.onPrimary().rgba(), c.onPrimary);
  EXPECT_EQ(p.onGradient().rgba(), c.onGradient);
}

// Light primaries take dark text and dark ones take white. Black in dark mode shows that the two
// text colours are separate: its primary is light and needs dark text, but its gradient keeps
// white.
INSTANTIATE_TEST_SUITE_P(
    Pal, PalColours,
    ::testing::Values(OnCase{"graphite", true, 0xFFF3F4F6, 0xFF111827, 0xFF111827},
                      OnCase{"graphite", false, 0xFF111827, 0xFFFFFFFF, 0xFFFFFFFF},
                      OnCase{"black", true, 0xFFF5F5F5, 0xFF111827, 0xFFFFFFFF},
                      OnCase{"black", false, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF},
                      OnCase{"tarvell", false, 0xFF12B76A, 0xFFFFFFFF, 0xFFFFFFFF},
                      OnCase{"silver", true, 0xFFCBD5E1, 0xFF111827, 0xFF111827},
                      OnCase{"gold", true, 0xFFE0B04B, 0xFF111827, 0xFFFFFFFF}),
    [](const auto& info) { return std::string(info.param.accent) + (info.param.dark ? "_dark" : "_light"); });

TEST(Pal, gradient_direction_is_horizontal_only_for_two_accents) {
  const QRectF r(0, 0, 100, 50);
  for (const auto& a : Accents::all()) {
    const QLinearGradient g = a.gradient(false, r);
    // Equal heights at both ends mean a horizontal gradient; the others run from the bottom left
    // corner to the top right.
    const bool horizontal = g.start().y() == g.finalStop().y();
    EXPECT_EQ(horizontal, a.id == "instagram" || a.id == "graffiti") << a.id.toStdString();
    if (!horizontal) {
      EXPECT_EQ(g.start(), r.bottomLeft());
      EXPECT_EQ(g.finalStop(), r.topRight());
    }
    EXPECT_EQ(g.stops().size(), a.lightGradient.size());
    // Stops are spread over the full length, so the last colour sits at the very end.
    EXPECT_DOUBLE_EQ(g.stops().last().first, 1.0);
  }
}

TEST(Pal, soft_primary_opacity_and_same_look) {
  EXPECT_NEAR(Pal::make(true, "ocean").primarySoft().alphaF(), 0.18, 0.01);
  EXPECT_NEAR(Pal::make(false, "ocean").primarySoft().alphaF(), 0.10, 0.01);
  // An alias is resolved before looks are compared, so "sun" equals "gold"; mode and accent both
  // count.
  EXPECT_TRUE(Pal::make(true, "sun").sameLook(Pal::make(true, "gold")));
  EXPECT_FALSE(Pal::make(true, "gold").sameLook(Pal::make(false, "gold")));
  EXPECT_FALSE(Pal::make(true, "gold").sameLook(Pal::make(true, "ruby")));
}

}  // namespace
