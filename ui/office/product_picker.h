#pragma once
// The product picker: one catalogue product chosen by name or barcode, hidden
// products included. It hands back the product, never one of its variations;
// a caller that needs a variation asks for it afterwards.

#include "core/base/json.h"

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

namespace product_picker {

// Rows listed at most; a longer result waits for a narrower search.
inline constexpr int kMaxRows = 80;

// What the picker's list model gives for a row beside its name (Qt::DisplayRole).
enum Role : int {
  kSubtitleRole = Qt::UserRole + 1,  // "Вариантов: {n}" for a product with variations, else empty
  kPriceRole,                        // the product's own price as money
};

// The chosen product's record map as the catalogue holds it; none when the
// dialog was closed without a choice.
QCoro::Task<std::optional<Json>> pickProduct(QWidget* context);

}  // namespace product_picker
