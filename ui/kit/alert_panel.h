#pragma once
// A panel tinted in one colour with a border of it (the update notice), and
// a thin progress line with round ends.

#include <QColor>
#include <QMargins>
#include <QWidget>

class AlertPanel : public QWidget {
  Q_OBJECT

 public:
  AlertPanel(QWidget* child, QColor color, QMargins padding, double radius, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor color_;
  double radius_;
};

class ProgressLine : public QWidget {
  Q_OBJECT

 public:
  ProgressLine(double fraction, double height, QColor color, QWidget* parent = nullptr);
  double fraction() const { return fraction_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double fraction_;
  QColor color_;
};
