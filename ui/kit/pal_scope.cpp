/*
 * Stores one palette for a widget subtree and finds it by walking up the parents, so the nearest
 * scope wins.
 */
#include "ui/kit/pal_scope.h"

PalScope::PalScope(QWidget* parent) : QWidget(parent) {}

void PalScope::setPal(const Pal& pal) {
  const Pal old = pal_;
  pal_ = pal;
  // Compares the new pal_ with old, so pal_ must be replaced first.
  if (!updateShouldNotify(old)) return;
  update();
  for (QWidget* w : findChildren<QWidget*>()) w->update();
  emit palChanged();
}

PalScope* PalScope::above(const QWidget* w) {
  for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget()) {
    if (auto* scope = qobject_cast<PalScope*>(p)) return scope;
  }
  return nullptr;
}

bool PalScope::follow(QWidget* w, std::function<void()> fn) {
  PalScope* scope = above(w);
  if (!scope) return false;
  QObject::connect(scope, &PalScope::palChanged, w, std::move(fn));
  return true;
}

Pal PalScope::of(const QWidget* w) {
  // A scope uses its own palette here; above() starts at the parent.
  if (auto* scope = qobject_cast<const PalScope*>(w)) return scope->pal();
  const PalScope* scope = above(w);
  return scope ? scope->pal() : Pal{};
}
