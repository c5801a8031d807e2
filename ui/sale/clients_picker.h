#pragma once
// The client picker: find a client by name or phone, or add one.

#include "core/base/json.h"

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

namespace clients_picker {

// What the picker's list model gives for a row beside its name (Qt::DisplayRole).
// A client that cannot be chosen has no Qt::ItemIsEnabled flag.
enum Role : int {
  kSubtitleRole = Qt::UserRole + 1,  // the phone, or why there is none to use
  kDebtRole,                         // "долг {sum}" when the client owes, else empty
  kCurrentRole,                      // the current client's mark is shown
};

// A client map when one was chosen or created; an empty map when "Убрать
// клиента" was pressed; none when the dialog was closed without a choice.
QCoro::Task<std::optional<Json>> pickClient(QWidget* context, std::optional<Json> current, bool requirePhone = false,
                                            bool startNew = false);

}  // namespace clients_picker
