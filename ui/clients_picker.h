#pragma once
// The client picker: find a client by name or phone, or add one.

#include "core/json.h"

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

namespace clients_picker {

// A client map when one was chosen or created; an empty map when "Убрать
// клиента" was pressed; none when the dialog was closed without a choice.
QCoro::Task<std::optional<Json>> pickClient(QWidget* context, std::optional<Json> current, bool requirePhone = false,
                                            bool startNew = false);

}  // namespace clients_picker
