#include "ui/kit/pal_scope.h"

PalScope::PalScope(QWidget* parent) : QWidget(parent) {}

void PalScope::setPal(const Pal& pal) {
  const Pal old = pal_;
  pal_ = pal;
  if (!updateShouldNotify(old)) return;
  update();
  for (QWidget* w : findChildren<QWidget*>()) w->update();
  emit palChanged();
}

Pal PalScope::of(const QWidget* w) {
  for (const QWidget* p = w; p; p = p->parentWidget()) {
    if (auto* scope = qobject_cast<const PalScope*>(p)) return scope->pal();
  }
  return Pal{};
}
