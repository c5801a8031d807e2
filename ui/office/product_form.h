#pragma once
// The product form: creates or edits one catalogue product (name, prices,
// barcode, unit, category, stock keeping, variations, visibility) and can
// delete it. It is the one place a product map is put together for
// Biz::saveProduct, and it decides which stock figures become "set"
// operations: only those the user changed, measured against the record as
// stored at the moment of saving.

#include "core/base/json.h"

#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

namespace products_screen {

// Opens the form for product (none: a new product, its barcode field holding
// barcode when given) and completes when it has closed.
QCoro::Task<void> editProduct(QWidget* context, std::optional<Json> product = std::nullopt,
                              std::optional<QString> barcode = std::nullopt);

}  // namespace products_screen

namespace product_form {
// The units offered by the form, in order.
const QStringList& units();
}  // namespace product_form
