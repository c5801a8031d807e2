#pragma once
// The flag of a country by its ISO 3166 alpha-2 code, from the system's
// colour emoji font; a rounded box with the code where the font has none.

#include <QImage>
#include <QWidget>

class Flag : public QWidget {
  Q_OBJECT

 public:
  Flag(const QString& code, double size, QWidget* parent = nullptr);

  // The picture, size wide and 0.7 x size high, corners rounded by 3.
  static QImage image(const QString& code, double size, qreal ratio = 1.0);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString code_;
  double size_;
};
