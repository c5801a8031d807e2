#pragma once
// Faint holiday symbols sprinkled over the sign-in brand panel during a
// season: twelve glyphs at fixed relative places, scaled with the area. Pure
// decoration: every pointer event goes through to what lies beneath.

#include "core/look/season.h"

#include <QColor>
#include <QPointF>
#include <QWidget>
#include <array>

class FestiveLayer : public QWidget {
  Q_OBJECT

 public:
  struct Spot {
    double x, y;  // centre, as fractions of the width and height
    double size;  // px
    double turns; // clockwise
  };
  static const std::array<Spot, 12>& spots();
  // The three symbols of a season's set ("TarvellPhosphorFill").
  static std::array<char32_t, 3> symbols(const QString& seasonId);

  struct Placed {
    char32_t glyph;
    QPointF centre;
    double size;
    double degrees;
    double opacity;
  };
  // Where symbol k goes in an area of w x h.
  static Placed place(const QString& seasonId, int k, double w, double h);

  FestiveLayer(Season season, QColor color, QWidget* parent = nullptr);

  const Season& season() const { return season_; }
  void setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Season season_;
  QColor color_;
};
