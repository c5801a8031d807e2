#pragma once
// The sale screen's own dialogs: variation picker, quantity, line editor and
// receipt discount.

#include "core/sales/cart.h"
#include "core/base/json.h"

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace sale_dialogs {

// The chosen variation map, or none when closed without a choice.
QCoro::Task<std::optional<Json>> pickVariation(QWidget* context, Json product, std::vector<Json> variations);
// The typed quantity, or none when closed without a value.
QCoro::Task<std::optional<double>> askQty(QWidget* context, Json product);
// Edits the line of the cart with this key (quantity, price, removal) and applies the answer itself.
QCoro::Task<void> editLine(QWidget* context, Carts::CartPtr cart, QString lineKey);

// The answer of the discount dialog: "amount", "pct", "promo" or "none".
struct DiscountAnswer {
  QString kind;
  double value = 0;
  Json promo;
};
// None when closed with Esc or a click outside. Typed codes are checked against
// the stored promo codes; the caller starts Promos::load before opening it.
QCoro::Task<std::optional<DiscountAnswer>> askDiscount(QWidget* context, Carts::CartPtr cart);
// Applies an answer: clamps an amount to the items total, a percent to 0..100.
void applyDiscount(Cart& cart, const DiscountAnswer& answer);

}  // namespace sale_dialogs
