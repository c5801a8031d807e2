#include "plugins/win32/sqlite_plugin.h"

// The application loads the SQLite library by name itself ("sqlite3.dll", else
// the system's "winsqlite3.dll"); the host only announces the plug-in.
void RegisterSqlitePlugin(TarvellPluginRegistrarRef registrar) { (void)registrar; }
