#pragma once
// The accent table and the palette every screen reads: a dark flag and one
// of sixteen accents, plus the neutral colours that go with light and dark.

#include <QColor>
#include <QLinearGradient>
#include <QRectF>
#include <QString>
#include <QVector>
#include <optional>

struct AccentTheme {
  QString id;
  QRgb light;
  QRgb dark;
  QVector<QRgb> lightGradient;
  QVector<QRgb> darkGradient;
  std::optional<QRgb> onLight;
  std::optional<QRgb> onDark;
  bool horizontal = false;

  // Evenly spaced stops over rect: centre-left to centre-right when
  // horizontal, else bottom-left to top-right.
  QLinearGradient gradient(bool dark, const QRectF& rect) const;
  const QVector<QRgb>& stops(bool dark) const { return dark ? darkGradient : lightGradient; }
};

class Accents {
 public:
  static const QVector<AccentTheme>& all();
  // Aliases resolved ("sun" is gold); unknown ids give the first accent.
  static const AccentTheme& byId(const QString& id);
  static bool known(const QString& id);
};

// WCAG 2.0 relative luminance and the light/dark test used for text colours.
double relativeLuminance(QRgb c);
bool countsAsLight(double luminance);

struct Neutral {
  QRgb strongText, secondaryText, mutedText, fill, surface, background, divider, toastBackground, danger;
  static const Neutral& of(bool dark);
};

struct Pal {
  bool dark = false;
  const AccentTheme* accent = &Accents::all().front();

  static Pal make(bool dark, const QString& accentId) { return Pal{dark, &Accents::byId(accentId)}; }

  QColor primary() const { return QColor::fromRgba(dark ? accent->dark : accent->light); }
  QColor primarySoft() const;
  QColor onPrimary() const;
  QColor onGradient() const;
  QLinearGradient gradient(const QRectF& rect) const { return accent->gradient(dark, rect); }
  const Neutral& neutral() const { return Neutral::of(dark); }

  // A new palette with the same flag and accent changes nothing on screen.
  bool sameLook(const Pal& o) const { return dark == o.dark && accent->id == o.accent->id; }
};
