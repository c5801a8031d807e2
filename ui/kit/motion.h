#pragma once
// The view kit's motion: how long each eased change takes and the two helpers
// that ease it. State always changes at once; only the painting follows.

#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace motion {

inline constexpr int kThemeMs = 200;     // cross-fade of the old look into the new one
inline constexpr int kRailIconMs = 160;  // the selected rail icon growing to its size
inline constexpr int kRailBarMs = 180;   // the rail's selection bar and colours
inline constexpr int kWinBtnMs = 120;    // a window button's hover background
inline constexpr int kSegMs = 160;       // a segmented selector's fill and label colours

// A value from 0 to 1 that eases to its target and repaints its owner on each
// step. target() is the state; value() is what to paint now.
class Fade {
 public:
  Fade(QWidget* owner, int ms, double start = 0);
  Fade(const Fade&) = delete;
  Fade& operator=(const Fade&) = delete;

  void to(double target);
  double value() const { return value_; }
  double target() const { return target_; }
  bool running() const { return anim_.state() == QAbstractAnimation::Running; }
  int duration() const { return anim_.duration(); }

 private:
  QPointer<QWidget> owner_;
  QVariantAnimation anim_;
  double value_;
  double target_;
};

// Lays a picture of the old look over w and fades it out over ms, so a change
// of theme eases in. The cover lets every click through and removes itself.
QWidget* crossFade(QWidget* w, const QPixmap& old, int ms = kThemeMs);

// Mixes two colours: t = 0 gives a, t = 1 gives b.
QColor mix(const QColor& a, const QColor& b, double t);

}  // namespace motion
