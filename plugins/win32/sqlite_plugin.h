#pragma once
// Registration entry point of the native sqlite plug-in.

#include "engine/engine.h"

inline constexpr char kSqlitePluginName[] = "SqlitePlugin";

void RegisterSqlitePlugin(TarvellPluginRegistrarRef registrar);
