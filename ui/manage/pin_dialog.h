#pragma once
// The dialog that sets or changes the settings PIN: six digits twice. It
// returns the PIN, or nothing when closed without saving; it saves nothing.

#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

namespace pin_dialog {

inline constexpr int kDigits = 6;

// Why the two entries cannot be saved, or none when they can.
std::optional<QString> check(const QString& first, const QString& second);

// The message for a result code of SettingsLock::save (none: it was saved).
std::optional<QString> saveMessage(const std::optional<QString>& code);

QCoro::Task<std::optional<QString>> ask(QWidget* context);

}  // namespace pin_dialog
