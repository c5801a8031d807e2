#pragma once
// Controls of the stand-in engine, which implements engine/engine.h on plain
// Win32 for the host's tests: a child window as the view, a first frame after
// each redraw request, a messenger that the test drives as the application's
// side, recorded registrar names and a DPI of the test's choosing.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#if defined(TARVELL_ENGINE_BUILDING)
#define STAND_IN_EXPORT __declspec(dllexport)
#else
#define STAND_IN_EXPORT __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum { kStandInFailNone = 0, kStandInFailEngine = 1, kStandInFailView = 2 };

// Forgets everything recorded; the DPI goes back to 96. The environment variable
// TARVELL_STANDIN_FAIL ("engine" or "view") sets the failure for whole programs.
STAND_IN_EXPORT void StandInReset(void);
STAND_IN_EXPORT void StandInSetDpi(unsigned int dpi);
STAND_IN_EXPORT void StandInSetFailure(int what);

STAND_IN_EXPORT int StandInRegistrarCount(void);
STAND_IN_EXPORT const char* StandInRegistrarName(int index);
STAND_IN_EXPORT int StandInFontReloads(void);
// How often a top-level window message was offered to the engine's hook.
STAND_IN_EXPORT int StandInOfferedCount(unsigned int message);
// Calls made on a messenger whose engine had already ended.
STAND_IN_EXPORT int StandInStaleCalls(void);
STAND_IN_EXPORT bool StandInEngineAlive(void);
// 0 assets, 1 ICU data, 2 application library of the last project.
STAND_IN_EXPORT const wchar_t* StandInProjectPath(int which);
STAND_IN_EXPORT int StandInArgCount(void);
STAND_IN_EXPORT const char* StandInArg(int index);

// The application's side of the messenger.
typedef void (*StandInReplySink)(const uint8_t* reply, size_t size, void* user);
// Delivers a message to the host's handler of the channel; false when the host
// has none. The sink gets the host's answer.
STAND_IN_EXPORT bool StandInAppCall(const char* channel, const uint8_t* message, size_t size, StandInReplySink sink,
                                    void* user);
typedef void (*StandInAppHandler)(const uint8_t* message, size_t size, void* user);
// Receives what the host sends on the channel.
STAND_IN_EXPORT void StandInAppSetHandler(const char* channel, StandInAppHandler handler, void* user);

#ifdef __cplusplus
}
#endif
