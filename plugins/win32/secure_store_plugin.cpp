#include "plugins/win32/secure_store_plugin.h"

// The application keeps its secure values itself, as one file sealed with the
// user's data-protection key; on this engine the plug-in has nothing to set up
// in the host process. Registering it under its name is what tells the engine
// that the host carries it.
void RegisterSecureStorePlugin(TarvellPluginRegistrarRef registrar) { (void)registrar; }
