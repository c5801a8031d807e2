#pragma once
// The debt payment dialog of the order detail and the clients screen: the
// debt, the method, the amount on a keypad. The amount starts as the whole
// debt; the first key typed replaces it, so typing 500 over 1250 means 500.

#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

namespace payment_dialog {

struct Payment {
  double amount = 0;
  QString method;  // "cash", "card" or "online"
};

// The amount and method accepted; none when closed, or for an amount that is
// not above 0. The amount is as typed: the caller cuts what is above the debt.
QCoro::Task<std::optional<Payment>> askPayment(QWidget* context, QString title, double debt);

}  // namespace payment_dialog
