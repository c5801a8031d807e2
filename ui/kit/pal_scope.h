#pragma once
// PalScope hands one palette to every widget below it. Kit widgets read it at
// paint time, so a new palette shows on the next repaint of the subtree.

#include "core/look/palette.h"

#include <QWidget>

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

 signals:
  void palChanged();

 private:
  Pal pal_;
};

namespace kit {
inline Pal pal(const QWidget* context) { return PalScope::of(context); }
}  // namespace kit
