#pragma once
// The bonus rule editor: a modal dialog over one rule map. It shows the
// fields of the rule's kind and the schedule every kind has, and closes with
// the completed rule once its checks pass; closed any other way it gives
// nothing. It never writes anything and never changes the map it was given.

#include "core/base/json.h"

#include <QDate>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace bonus_editor {

// The dialogs the editor opens, replaceable so that tests can answer them.
struct Pickers {
  std::function<QCoro::Task<std::optional<Json>>(QWidget*)> product;
  std::function<QCoro::Task<std::optional<QDate>>(QWidget*, QDate first, QDate last, QDate initial)> date;
};
Pickers& pickers();
void resetPickers();

QCoro::Task<std::optional<Json>> editRule(QWidget* context, Json rule);

// The bundle keeps at most this many products.
inline constexpr int kBundleMax = 6;

}  // namespace bonus_editor
