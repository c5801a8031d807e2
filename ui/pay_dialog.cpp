#include "ui/pay_dialog.h"

// Placeholder until the payment dialog lands.
namespace pay_dialog {
QCoro::Task<bool> showPayDialog(QWidget*, Carts::CartPtr) { co_return false; }
}  // namespace pay_dialog
