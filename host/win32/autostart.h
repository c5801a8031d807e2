#pragma once
// The start-with-Windows entry: a text value under the current user's Run key.

inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kRunValueName[] = L"Tarvell POS";

// True when the value exists as text, whichever program it names.
bool ReadAutostartEntry();
// On: writes the quoted path of this program and " --autostart"; off: deletes the
// value, a missing one counting as success.
bool WriteAutostartEntry(bool on);
