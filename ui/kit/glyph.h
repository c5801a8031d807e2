#pragma once
// Icons as widgets of the view kit: one glyph in a tone of the palette, a
// glyph on a disc of the accent gradient, and the small turning spinner that
// stands for work under way.

#include "ui/kit/label.h"

#include <QTimer>
#include <QWidget>
#include <optional>

class Glyph : public QWidget {
  Q_OBJECT

 public:
  Glyph(char32_t icon, double px, Tone tone = Tone::Strong, QWidget* parent = nullptr);
  // A fixed colour instead of the tone.
  void setColor(std::optional<QColor> color);
  // The filled face of the icon font instead of the regular one.
  void setFill(bool fill) {
    fill_ = fill;
    update();
  }
  char32_t icon() const { return icon_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  char32_t icon_;
  double px_;
  Tone tone_;
  std::optional<QColor> color_;
  bool fill_ = false;
};

// A round badge in the accent gradient with the glyph in the gradient's text colour.
class GlyphDisc : public QWidget {
  Q_OBJECT

 public:
  GlyphDisc(char32_t icon, double size, double iconPx, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  char32_t icon_;
  double iconPx_;
};

class Spinner : public QWidget {
  Q_OBJECT

 public:
  explicit Spinner(double size, Tone tone = Tone::Primary, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Tone tone_;
  int angle_ = 0;
  QTimer turn_;
};
