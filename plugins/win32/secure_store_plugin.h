#pragma once
// Registration entry point of the native secure store plug-in.

#include "engine/engine.h"

inline constexpr char kSecureStorePluginName[] = "SecureStorePlugin";

void RegisterSecureStorePlugin(TarvellPluginRegistrarRef registrar);
