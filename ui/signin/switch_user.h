#pragma once
// Changing the cashier: the shell's name button and the account settings
// both ask this way, then sign out so that the next cashier signs in.

#include <QWidget>
#include <qcoro/qcorotask.h>

namespace signin {
// Asks (saying how many records still wait to be sent), then signs the
// cashier out so the next one can sign in.
QCoro::Task<void> switchUser(QWidget* context);
}  // namespace signin
