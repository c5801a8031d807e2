#pragma once
// The calendar date picker over the window: a month grid limited to a first
// and a last day. Gives the picked day, or none when closed without one.

#include <QDate>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

namespace date_pick {

QCoro::Task<std::optional<QDate>> pickDate(QWidget* context, QDate first, QDate last, QDate initial);

}  // namespace date_pick
