#pragma once
// The payment dialog: takes a held receipt to a recorded sale, then prints
// and sends its receipt.

#include "core/cart.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

namespace pay_dialog {

// True when the dialog closed after a sale was recorded; false otherwise.
// The dialog changes only the cart's client; it never clears the cart.
QCoro::Task<bool> showPayDialog(QWidget* context, Carts::CartPtr cart);

}  // namespace pay_dialog
