#pragma once
// Charts of the view kit, painted in the palette of their scope: a row of
// bars for the hours of a day and the thin share bar of a list row.

#include <QString>
#include <QWidget>
#include <array>

// 24 bars of equal width for the hours 0..23, each as tall as its share of
// the best hour's 120 px (an hour without sales has none); labels under
// every third hour.
class HourChart : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 150;
  static constexpr int kMaxBar = 120;

  // tips: the tooltip of each bar.
  HourChart(std::array<double, 24> values, std::array<QString, 24> tips, QWidget* parent = nullptr);
  // The height of a bar in px.
  double barHeight(int hour) const;
  QSize sizeHint() const override { return {480, kHeight}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent* e) override;

 private:
  QRectF slot(int hour) const;
  std::array<double, 24> values_;
  std::array<QString, 24> tips_;
  double max_ = 0;
};

// A bar 8 px high with round ends, filled to share (0..1) in the accent
// colour over a neutral track.
class ShareBar : public QWidget {
  Q_OBJECT

 public:
  explicit ShareBar(double share, QWidget* parent = nullptr);
  double share() const { return share_; }
  QSize sizeHint() const override { return {200, 8}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double share_;
};
