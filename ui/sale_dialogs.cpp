#include "ui/sale_dialogs.h"

// Placeholder until the sale screen's dialogs land.
namespace sale_dialogs {
QCoro::Task<std::optional<Json>> pickVariation(QWidget*, Json, std::vector<Json>) { co_return std::nullopt; }
QCoro::Task<std::optional<double>> askQty(QWidget*, Json) { co_return std::nullopt; }
QCoro::Task<void> editLine(QWidget*, Carts::CartPtr, QString) { co_return; }
QCoro::Task<std::optional<DiscountAnswer>> askDiscount(QWidget*, Carts::CartPtr) { co_return std::nullopt; }
void applyDiscount(Cart&, const DiscountAnswer&) {}
}  // namespace sale_dialogs
