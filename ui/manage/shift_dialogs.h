#pragma once
// The shift screen's dialogs: an amount typed on the keypad, and cash taken
// out of the till with what it was for.

#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

namespace shift_dialogs {

// The confirmed amount (0 for an empty display), or none when closed without
// confirming. A prefilled amount above 0 is a suggestion: confirmed as it
// stands, or typed over from the first key (a digit appended to a counted
// 948,5 would record 948,59 and a wrong shortfall in the Z report).
QCoro::Task<std::optional<double>> askCash(QWidget* context, QString title, QString hint, QString confirm,
                                           double initial);

// Records an expense as the user confirms it; true only when one was stored.
// A blank title or a zero amount closes the dialog without recording; a
// store that refuses keeps the dialog open with the reason.
QCoro::Task<bool> recordExpense(QWidget* context);

// The keypad text of a prefilled amount ("" for 0 and below).
QString editable(double amount);

}  // namespace shift_dialogs
