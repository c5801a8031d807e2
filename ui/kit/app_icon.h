#pragma once
// The till's own icon, drawn rather than loaded: a rounded tile in the
// brand gradient with a white receipt slip on it. It stays sharp at any size.

#include <QImage>
#include <QWidget>

class AppIcon : public QWidget {
  Q_OBJECT

 public:
  AppIcon(double size, double radius, QWidget* parent = nullptr);

  static void paint(QPainter& p, const QRectF& r, double radius);
  static QImage image(double size, double radius, qreal ratio = 1.0);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double radius_;
};
