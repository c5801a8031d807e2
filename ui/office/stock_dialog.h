#pragma once
// The stock dialog: a receipt of goods (adds, may set the purchase cost) or
// a recount (replaces the figure) for one product or one of its variations.
// Nothing is written while it is open; one write follows a save.

#include "core/base/json.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

namespace products_screen {

// Opens the dialog for product, waits until it closes and writes the
// change when the user saved; the confirmation toast only while context lives.
QCoro::Task<void> stockDialog(QWidget* context, Json product);

}  // namespace products_screen
