/*
 * The UI engine's C interface: the one boundary between a host program and
 * the engine that runs the application library `app`.
 *
 * Plain C so that the Windows host (mingw-w64, no Qt) and the Linux host can
 * both use it, whatever the engine is built with. Every object is an opaque
 * handle owned by the engine; window and monitor handles are passed as
 * `void*` because their meaning is the platform's (HWND / HMONITOR on
 * Windows). All calls are made on the host's main (UI) thread, and every
 * callback the engine makes comes back on that thread.
 *
 * Texts on channels and in names are UTF-8; file paths are `wchar_t` texts
 * (UTF-16 on Windows, UTF-32 elsewhere) so a Windows host never has to
 * convert a path it got from the system.
 */
#ifndef TARVELL_ENGINE_ENGINE_H
#define TARVELL_ENGINE_ENGINE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#if defined(_WIN32)
#if defined(TARVELL_ENGINE_BUILDING)
#define TARVELL_ENGINE_EXPORT __declspec(dllexport)
#else
#define TARVELL_ENGINE_EXPORT __declspec(dllimport)
#endif
#else
#define TARVELL_ENGINE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handles. */
typedef struct TarvellEngine_* TarvellEngineRef;
typedef struct TarvellViewController_* TarvellViewControllerRef;
typedef struct TarvellView_* TarvellViewRef;
typedef struct TarvellMessenger_* TarvellMessengerRef;
typedef struct TarvellPluginRegistrar_* TarvellPluginRegistrarRef;
/* One pending reply to a message received on a channel; see TarvellMessengerSendResponse. */
typedef struct TarvellResponseHandle_* TarvellResponseHandleRef;

/*
 * What the engine is started with. Relative paths are resolved by the engine
 * against the folder of the running program, never the working directory.
 * The engine copies what it needs: the structure and its texts may go once
 * TarvellEngineCreate returns.
 */
typedef struct {
  size_t structSize;              /* sizeof(TarvellEngineProject) */
  const wchar_t* assetsPath;      /* the engine's asset folder */
  const wchar_t* icuDataPath;     /* the ICU data file ("icudtl.dat") */
  const wchar_t* appLibraryPath;  /* the application library ("app.so") */
  const char* entrypoint;         /* NULL or "": the application's default entry point */
  int entrypointArgc;             /* arguments handed to the entry point, UTF-8 */
  const char** entrypointArgv;
} TarvellEngineProject;

/* Creates an engine for the project, not yet running; NULL when it cannot be made. */
TARVELL_ENGINE_EXPORT TarvellEngineRef TarvellEngineCreate(const TarvellEngineProject* project);

/* Ends and frees an engine that no view controller owns. Answers false for NULL. */
TARVELL_ENGINE_EXPORT bool TarvellEngineDestroy(TarvellEngineRef engine);

/*
 * Creates a view of width x height physical pixels for the engine and starts
 * the engine in it. The controller takes the engine over in every case: on
 * failure (NULL) the engine is already destroyed.
 */
TARVELL_ENGINE_EXPORT TarvellViewControllerRef TarvellViewControllerCreate(int width, int height,
                                                                          TarvellEngineRef engine);

/* Destroys the view and with it the engine it runs. NULL is ignored. */
TARVELL_ENGINE_EXPORT void TarvellViewControllerDestroy(TarvellViewControllerRef controller);

/* The controller's engine and view; valid until the controller is destroyed. */
TARVELL_ENGINE_EXPORT TarvellEngineRef TarvellViewControllerGetEngine(TarvellViewControllerRef controller);
TARVELL_ENGINE_EXPORT TarvellViewRef TarvellViewControllerGetView(TarvellViewControllerRef controller);

/* Asks for a new frame even when nothing changed, so a pending next-frame callback fires. */
TARVELL_ENGINE_EXPORT void TarvellViewControllerForceRedraw(TarvellViewControllerRef controller);

/*
 * Offers a message of the host's top-level window to the engine before the
 * host's default handling. Answers true when the engine handled it; then
 * *result holds the window procedure's answer. `window` is the top-level
 * window (HWND on Windows).
 */
TARVELL_ENGINE_EXPORT bool TarvellViewControllerHandleTopLevelWindowProc(TarvellViewControllerRef controller,
                                                                        void* window, unsigned int message,
                                                                        uintptr_t wparam, intptr_t lparam,
                                                                        intptr_t* result);

/* The native window of the view (HWND on Windows), which the host makes its child. */
TARVELL_ENGINE_EXPORT void* TarvellViewGetWindowHandle(TarvellViewRef view);

/* The engine's messenger, on which channels are made; owned by the engine. */
TARVELL_ENGINE_EXPORT TarvellMessengerRef TarvellEngineGetMessenger(TarvellEngineRef engine);

/* A reply to a message sent with TarvellMessengerSend; size 0 means nobody answered it. */
typedef void (*TarvellReplyCallback)(const uint8_t* reply, size_t replySize, void* userData);

/*
 * Sends a message on a channel to the application. With a reply callback,
 * the callback runs exactly once with the reply (possibly later). Answers
 * false when the message could not be delivered (no handler on that channel,
 * engine gone); the callback then never runs.
 */
TARVELL_ENGINE_EXPORT bool TarvellMessengerSend(TarvellMessengerRef messenger, const char* channel,
                                               const uint8_t* message, size_t messageSize,
                                               TarvellReplyCallback reply, void* userData);

/* A message that arrived on a channel; valid for the duration of the callback only. */
typedef struct {
  size_t structSize;  /* sizeof(TarvellChannelMessage) */
  const char* channel;
  const uint8_t* message;
  size_t messageSize;
  TarvellResponseHandleRef response; /* must be answered exactly once */
} TarvellChannelMessage;

typedef void (*TarvellMessageCallback)(TarvellMessengerRef messenger, const TarvellChannelMessage* message,
                                       void* userData);

/*
 * Answers a received message. An empty answer (size 0) tells the sender that
 * the method is not implemented. The handle is spent by this call; it may be
 * answered after the message callback returned.
 */
TARVELL_ENGINE_EXPORT bool TarvellMessengerSendResponse(TarvellMessengerRef messenger,
                                                       TarvellResponseHandleRef response, const uint8_t* data,
                                                       size_t dataSize);

/* Installs (or with NULL removes) the handler of one channel, replacing any previous one. */
TARVELL_ENGINE_EXPORT void TarvellMessengerSetCallback(TarvellMessengerRef messenger, const char* channel,
                                                      TarvellMessageCallback callback, void* userData);

/* The registrar through which the native plug-in of that registration name registers itself. */
TARVELL_ENGINE_EXPORT TarvellPluginRegistrarRef TarvellEngineGetPluginRegistrar(TarvellEngineRef engine,
                                                                               const char* pluginName);

/* Makes the engine read the system's fonts again (after the system's font list changed). */
TARVELL_ENGINE_EXPORT void TarvellEngineReloadSystemFonts(TarvellEngineRef engine);

typedef void (*TarvellVoidCallback)(void* userData);

/* Runs the callback once, after the next frame the engine shows; replaces a pending one. */
TARVELL_ENGINE_EXPORT void TarvellEngineSetNextFrameCallback(TarvellEngineRef engine, TarvellVoidCallback callback,
                                                            void* userData);

/* Dots per inch of a monitor (HMONITOR on Windows); 96 means no scaling. */
TARVELL_ENGINE_EXPORT unsigned int TarvellEngineGetDpiForMonitor(void* monitor);

/* Makes the engine's own output streams follow the process's standard handles again. */
TARVELL_ENGINE_EXPORT void TarvellEngineResyncOutputStreams(void);

#ifdef __cplusplus
}
#endif

#endif /* TARVELL_ENGINE_ENGINE_H */
