#pragma once
// The flag of a country by its ISO 3166 alpha-2 code: the SVG drawing the
// data folder ships ("assets/flags"), which looks the same on every system;
// without one, the colour emoji font's flag, else a rounded box with the code.

#include <QImage>
#include <QWidget>

class Flag : public QWidget {
  Q_OBJECT

 public:
  Flag(const QString& code, double size, QWidget* parent = nullptr);

  // The picture, size wide and 0.7 x size high, corners rounded by 3.
  static QImage image(const QString& code, double size, qreal ratio = 1.0);
  // True when the data folder has a drawing of this flag.
  static bool hasDrawing(const QString& code);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString code_;
  double size_;
};
