#pragma once
// Start with the desktop session: an XDG autostart entry that runs this
// program with "--autostart".

#include <QString>

namespace autostart {

// $XDG_CONFIG_HOME/autostart/tarvell-pos.desktop (~/.config when unset).
QString entryPath();
// The Exec value that starts the program at this path, quoted for the desktop entry format.
QString execLine(const QString& program);
bool write(bool on, const QString& program);
bool read();

}  // namespace autostart
