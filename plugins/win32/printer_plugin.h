#pragma once
// Registration entry point of the native printer plug-in.

#include "engine/engine.h"

inline constexpr char kPrinterPluginName[] = "PrinterPlugin";

void RegisterPrinterPlugin(TarvellPluginRegistrarRef registrar);
