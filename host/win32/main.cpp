/*
 * Enters the program and returns RunHost's result as exit code.
 */
#include <windows.h>

#include "host/win32/start_up.h"

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) { return RunHost(); }
