/*
 * Holds the fixed accent table and works out the colours drawn from it. A palette is a dark flag
 * plus a pointer into that table, which is built once on first use and never changed, so the
 * pointer stays good for the whole run. Text colours over an accent are either fixed in its row or
 * chosen by luminance: dark ink on light colours, white on the others.
 */
#include "core/look/palette.h"

#include <cmath>

namespace {

constexpr QRgb kDarkInk = 0xFF111827;
constexpr QRgb kWhite = 0xFFFFFFFF;

// Rows are filled by position and must follow the field order of AccentTheme. The first row is
// special: it is the default of Pal and the answer to an unknown id, so moving it changes both.
QVector<AccentTheme> buildTable() {
  // Reuses the light gradient in dark mode; a row without this wrapper has to give both gradients
  // itself.
  auto same = [](AccentTheme a) {
    a.darkGradient = a.lightGradient;
    return a;
  };
  return {
      same({"tarvell", 0xFF12B76A, 0xFF2FD27A, {0xFF12B76A, 0xFF34D399, 0xFF8CCB5E}, {}, kWhite, kWhite, false}),
      same({"emerald", 0xFF047857, 0xFF10B981, {0xFF065F46, 0xFF047857, 0xFF10B981}, {}, {}, {}, false}),
      {"graphite", 0xFF111827, 0xFFF3F4F6, {0xFF111827, 0xFF374151, 0xFF6B7280}, {0xFFD1D5DB, 0xFFE5E7EB, 0xFFFFFFFF}, {}, {}, false},
      {"black", 0xFF000000, 0xFFF5F5F5, {0xFF000000, 0xFF18181B, 0xFF3F3F46}, {0xFF1C1C1E, 0xFF2C2C2E, 0xFF48484A}, kWhite, {}, false},
      {"silver", 0xFF64748B, 0xFFCBD5E1, {0xFF64748B, 0xFF94A3B8, 0xFFCBD5E1}, {0xFF94A3B8, 0xFFCBD5E1, 0xFFF1F5F9}, {}, {}, false},
      same({"ocean", 0xFF2563EB, 0xFF60A5FA, {0xFF1D4ED8, 0xFF2563EB, 0xFF38BDF8}, {}, {}, {}, false}),
      {"midnight", 0xFF1E3A8A, 0xFF22D3EE, {0xFF0F172A, 0xFF1E3A8A, 0xFF0891B2}, {0xFF0F172A, 0xFF1E3A8A, 0xFF06B6D4}, {}, {}, false},
      same({"amethyst", 0xFF7C3AED, 0xFFA78BFA, {0xFF6D28D9, 0xFF7C3AED, 0xFFC084FC}, {}, {}, {}, false}),
      same({"gold", 0xFFB7791F, 0xFFE0B04B, {0xFF92400E, 0xFFB7791F, 0xFFF6C453}, {}, {}, {}, false}),
      same({"mocha", 0xFF7C4A2D, 0xFFD4A373, {0xFF4A2C17, 0xFF7C4A2D, 0xFFC08552}, {}, {}, {}, false}),
      same({"ruby", 0xFFBE123C, 0xFFFB7185, {0xFF9F1239, 0xFFE11D48, 0xFFFB7185}, {}, {}, {}, false}),
      same({"sakura", 0xFFDB2777, 0xFFF472B6, {0xFFBE185D, 0xFFEC4899, 0xFFF9A8D4}, {}, {}, {}, false}),
      same({"rosegold", 0xFFC0627A, 0xFFF4A6B8, {0xFFA8455E, 0xFFCF7184, 0xFFEBA592}, {}, {}, {}, false}),
      same({"turquoise", 0xFF0D9488, 0xFF2DD4BF, {0xFF0F766E, 0xFF0D9488, 0xFF5EEAD4}, {}, {}, {}, false}),
      same({"instagram", 0xFFEB3747, 0xFFF46B5E, {0xFFEB3747, 0xFFEF7B57, 0xFFF3A300}, {}, kWhite, kWhite, true}),
      same({"graffiti", 0xFFE6007E, 0xFFFF4FB0, {0xFFFF7A00, 0xFFF72585, 0xFFA23CD6, 0xFF5B6CF0, 0xFF00B4D8}, {}, kWhite,
            kWhite, true}),
  };
}

// Undoes the sRGB curve for one 0 to 255 channel, giving linear light from 0 to 1. Luminance
// weights are only valid on linear values.
double channel(int v) {
  const double c = v / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

QLinearGradient AccentTheme::gradient(bool dark, const QRectF& r) const {
  QLinearGradient g = horizontal ? QLinearGradient(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()))
                                 : QLinearGradient(r.bottomLeft(), r.topRight());
  const auto& s = stops(dark);
  for (int i = 0; i < s.size(); ++i) {
    // Spreads the stops evenly: three land at 0, 0.5 and 1, five at steps of 0.25. A single stop
    // goes to 0, as dividing by size minus one would be a division by zero.
    g.setColorAt(s.size() == 1 ? 0.0 : double(i) / double(s.size() - 1), QColor::fromRgba(s[i]));
  }
  return g;
}

const QVector<AccentTheme>& Accents::all() {
  static const QVector<AccentTheme> table = buildTable();
  return table;
}

const AccentTheme& Accents::byId(const QString& id) {
  // The alias has no row of its own, so it is resolved before the search; known() has to accept it
  // separately for the same reason.
  const QString wanted = id == QLatin1String("sun") ? QStringLiteral("gold") : id;
  for (const auto& a : all())
    if (a.id == wanted) return a;
  return all().front();
}

bool Accents::known(const QString& id) {
  if (id == QLatin1String("sun")) return true;
  for (const auto& a : all())
    if (a.id == id) return true;
  return false;
}

double relativeLuminance(QRgb c) {
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// The switch lies at a luminance of about 0.337. Emerald shows both sides: its light-mode colour
// is near 0.14 and gets white text, its dark-mode colour is near 0.36 and gets dark ink.
bool countsAsLight(double l) { return (l + 0.05) * (l + 0.05) > 0.15; }

const Neutral& Neutral::of(bool dark) {
  static const Neutral kDark{0xFFECEEF1, 0xFFA5ACB8, 0xFF767D8A, 0xFF22262E, 0xFF171A20,
                             0xFF0E1116, 0xFF2A2F38, 0xFF22262E, 0xFFF04438};
  static const Neutral kLight{0xFF101828, 0xFF475467, 0xFF7D8696, 0xFFEFF1F4, 0xFFFFFFFF,
                              0xFFF7F8FA, 0xFFEAECF0, 0xFF101828, 0xFFF04438};
  return dark ? kDark : kLight;
}

QColor Pal::primarySoft() const {
  QColor c = primary();
  c.setAlphaF(dark ? 0.18f : 0.10f);
  return c;
}

QColor Pal::onPrimary() const {
  const auto& fixed = dark ? accent->onDark : accent->onLight;
  if (fixed) return QColor::fromRgba(*fixed);
  return QColor::fromRgba(countsAsLight(relativeLuminance(primary().rgba())) ? kDarkInk : kWhite);
}

QColor Pal::onGradient() const {
  const auto& fixed = dark ? accent->onDark : accent->onLight;
  if (fixed) return QColor::fromRgba(*fixed);
  const auto& s = accent->stops(dark);
  double sum = 0;
  for (QRgb c : s) sum += relativeLuminance(c);
  // Averages the luminance over the stops, so one text colour serves the whole gradient. It can
  // differ from onPrimary(), which judges the single accent colour. Without stops the mean is 0,
  // which gives white.
  const double mean = s.isEmpty() ? 0 : sum / s.size();
  return QColor::fromRgba(countsAsLight(mean) ? kDarkInk : kWhite);
}
