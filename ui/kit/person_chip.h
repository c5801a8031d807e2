#pragma once
// A rounded chip for a person: a circle in the accent colour with an initial,
// then a name over a smaller second line. A tap acts; a right click or a long
// press calls onHold instead (at once, without a question).

#include <QTimer>
#include <QWidget>
#include <functional>

class PersonChip : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHoldMs = 500;

  PersonChip(const QString& initial, const QString& title, const QString& sub, std::function<void()> onTap,
             std::function<void()> onHold, QWidget* parent = nullptr);

  const QString& initial() const { return initial_; }
  const QString& title() const { return title_; }
  // Taps do nothing while disabled; a hold still counts.
  void setTapEnabled(bool on) { tapOn_ = on; update(); }

  QSize sizeHint() const override;

  // The first character a reader sees (a grapheme) that can stand as an
  // initial (kit::initialGraphemes), upper-cased; "?" when there is none.
  static QString initialOf(const QString& text);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  QString initial_;
  QString title_;
  QString sub_;
  std::function<void()> onTap_;
  std::function<void()> onHold_;
  bool tapOn_ = true;
  bool held_ = false;
  QTimer hold_;
};
