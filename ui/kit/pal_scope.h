#pragma once
// PalScope hands one palette to every widget below it. Kit widgets read it at
// paint time, so a new palette shows on the next repaint of the subtree.

#include "core/look/palette.h"

#include <QWidget>
#include <functional>

class PalScope : public QWidget {
  Q_OBJECT

 public:
  explicit PalScope(QWidget* parent = nullptr);

  const Pal& pal() const { return pal_; }
  // Repaints the subtree only when the look changed (dark flag or accent id).
  void setPal(const Pal& pal);
  bool updateShouldNotify(const Pal& old) const { return !pal_.sameLook(old); }

  // The palette of the nearest scope above w; the light default without one.
  static Pal of(const QWidget* w);
  // The nearest scope above w, once w stands in its window; null before.
  static PalScope* above(const QWidget* w);
  // For what takes colours when it is built: fn runs, for as long as w
  // lives, whenever the scope above w shows another look. False while w
  // stands under no scope yet (call again once it is shown).
  static bool follow(QWidget* w, std::function<void()> fn);

 signals:
  void palChanged();

 private:
  Pal pal_;
};

namespace kit {
inline Pal pal(const QWidget* context) { return PalScope::of(context); }
}  // namespace kit
