#pragma once
// A picture from image bytes drawn on a ground colour at a set width, its
// height following the picture's proportions; a new width glides there.

#include <QByteArray>
#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QPropertyAnimation;

class Picture : public QWidget {
  Q_OBJECT
  Q_PROPERTY(double shownWidth READ shownWidth WRITE setShownWidth)

 public:
  static constexpr int kGlideMs = 200;

  // aspect: width divided by height.
  Picture(const QByteArray& bytes, double width, double aspect, QColor ground, QWidget* parent = nullptr);

  // The width to show; changes after the first one glide over kGlideMs.
  void setTargetWidth(double width);
  double targetWidth() const { return target_; }
  double shownWidth() const { return shown_; }
  void setShownWidth(double width);
  bool loaded() const { return !pixmap_.isNull(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPixmap pixmap_;
  double aspect_;
  double shown_;
  double target_;
  QColor ground_;
  QPointer<QPropertyAnimation> glide_;
};
