#include "plugins/win32/printer_plugin.h"

// Printing runs in the application through the engine's own print support; the
// host only announces the plug-in under its registration name.
void RegisterPrinterPlugin(TarvellPluginRegistrarRef registrar) { (void)registrar; }
