#include "ui/clients_picker.h"

// Placeholder until the picker lands.
namespace clients_picker {
QCoro::Task<std::optional<Json>> pickClient(QWidget*, std::optional<Json>, bool, bool) { co_return std::nullopt; }
}  // namespace clients_picker
