// A stand-in for the UI engine's DLL, for tests only: see stand_in_engine.h.

#include <windows.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/host_win32/stand_in_engine.h"

namespace {

// Stands for a drawn frame: a forced redraw posts it, and ViewProc answers it by running the
// next-frame callback.
constexpr UINT kFrameMessage = WM_APP + 1;
constexpr wchar_t kViewClass[] = L"TarvellStandInView";

struct HostHandler {
  TarvellMessageCallback callback = nullptr;
  void* user = nullptr;
};

struct AppHandler {
  StandInAppHandler handler = nullptr;
  void* user = nullptr;
};

// What the tests set and what the engine calls leave behind. It lives apart from the engine, so a
// test can still read it after the engine has been destroyed.
struct Recorded {
  unsigned dpi = 96;
  int failure = kStandInFailNone;
  std::vector<std::string> registrars;
  int fontReloads = 0;
  std::map<unsigned, int> offered;
  int staleCalls = 0;
  std::wstring paths[3];
  std::vector<std::string> args;
  std::map<std::string, AppHandler> appHandlers;
};

Recorded& recorded() {
  static Recorded r;
  return r;
}

// Addresses of the messengers whose engines exist. Entries are only compared, so an ended
// messenger can be looked up without touching its memory. The set is not part of Recorded, and a
// reset therefore leaves it alone.
std::set<const void*>& liveMessengers() {
  static std::set<const void*> s;
  return s;
}

}  // namespace

struct TarvellMessenger_ {
  std::map<std::string, HostHandler> handlers;
};

struct TarvellPluginRegistrar_ {
  std::string name;
};

// The messenger is a member, so its address lasts exactly as long as the engine. The registrars
// are held by pointer, which keeps the ones already handed out valid when the vector grows.
struct TarvellEngine_ {
  TarvellMessenger_ messenger;
  std::vector<std::unique_ptr<TarvellPluginRegistrar_>> registrars;
  TarvellVoidCallback nextFrame = nullptr;
  void* nextFrameUser = nullptr;
};

struct TarvellView_ {
  HWND window = nullptr;
};

// Owns the engine once created: destroying the controller destroys the engine too.
struct TarvellViewController_ {
  TarvellEngine_* engine = nullptr;
  TarvellView_ view;
};

// One pending answer to a call from the application's side. It is made in StandInAppCall and
// deleted in TarvellMessengerSendResponse.
struct TarvellResponseHandle_ {
  StandInReplySink sink = nullptr;
  void* user = nullptr;
};

namespace {

// The engine created last and not yet destroyed; calls from the application's side go to it.
TarvellEngine_* g_engine = nullptr;

// Has a side effect: a null or ended messenger adds to the stale count. It should therefore be
// asked once per engine call.
bool Live(TarvellMessengerRef messenger) {
  if (messenger && liveMessengers().count(messenger)) return true;
  ++recorded().staleCalls;
  return false;
}

LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kFrameMessage) {
    auto* engine = reinterpret_cast<TarvellEngine_*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (engine && engine->nextFrame) {
      // The callback is taken out before it runs, so it fires once per registration and may
      // register a new one from inside.
      TarvellVoidCallback callback = engine->nextFrame;
      engine->nextFrame = nullptr;
      callback(engine->nextFrameUser);
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The environment variable comes before the failure set by a test, which lets a program started as
// its own process be made to fail. Unset, too long and unknown values all fall back to the set
// failure.
int FailureFromEnvironment() {
  char value[16] = {};
  const DWORD n = GetEnvironmentVariableA("TARVELL_STANDIN_FAIL", value, sizeof value);
  if (n == 0 || n >= sizeof value) return recorded().failure;
  if (std::string(value) == "engine") return kStandInFailEngine;
  if (std::string(value) == "view") return kStandInFailView;
  return recorded().failure;
}

}  // namespace

extern "C" {

TarvellEngineRef TarvellEngineCreate(const TarvellEngineProject* project) {
  if (!project || FailureFromEnvironment() == kStandInFailEngine) return nullptr;
  Recorded& r = recorded();
  // The strings are copied, so the project's pointers need not outlive this call; a null path is
  // recorded as empty.
  r.paths[0] = project->assetsPath ? project->assetsPath : L"";
  r.paths[1] = project->icuDataPath ? project->icuDataPath : L"";
  r.paths[2] = project->appLibraryPath ? project->appLibraryPath : L"";
  r.args.clear();
  for (int i = 0; i < project->entrypointArgc; ++i) r.args.emplace_back(project->entrypointArgv[i]);
  auto* engine = new TarvellEngine_();
  liveMessengers().insert(&engine->messenger);
  g_engine = engine;
  return engine;
}

bool TarvellEngineDestroy(TarvellEngineRef engine) {
  if (!engine) return false;
  // The address leaves the live set before the memory is freed, so from here on a use of it counts
  // as stale.
  liveMessengers().erase(&engine->messenger);
  if (g_engine == engine) g_engine = nullptr;
  delete engine;
  return true;
}

// Takes over the engine whether it succeeds or not: on failure the engine is already destroyed,
// and the caller must not destroy it again.
TarvellViewControllerRef TarvellViewControllerCreate(int width, int height, TarvellEngineRef engine) {
  if (!engine) return nullptr;
  if (FailureFromEnvironment() == kStandInFailView) {
    TarvellEngineDestroy(engine);
    return nullptr;
  }
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ViewProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kViewClass;
    RegisterClassW(&wc);
    registered = true;
  }
  // The view starts under the message-only parent, so it is not seen until it is given a real one.
  HWND view = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!view) {
    TarvellEngineDestroy(engine);
    return nullptr;
  }
  SetWindowLongPtrW(view, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(engine));
  auto* controller = new TarvellViewController_();
  controller->engine = engine;
  controller->view.window = view;
  return controller;
}

void TarvellViewControllerDestroy(TarvellViewControllerRef controller) {
  if (!controller) return;
  // The window goes first, because ViewProc finds the engine through the pointer stored in it.
  DestroyWindow(controller->view.window);
  TarvellEngineDestroy(controller->engine);
  delete controller;
}

TarvellEngineRef TarvellViewControllerGetEngine(TarvellViewControllerRef controller) {
  return controller ? controller->engine : nullptr;
}

TarvellViewRef TarvellViewControllerGetView(TarvellViewControllerRef controller) {
  return controller ? &controller->view : nullptr;
}

void TarvellViewControllerForceRedraw(TarvellViewControllerRef controller) {
  // Posted, so the frame comes only when the thread pumps messages; until then a test can look at
  // the window as it is before its first frame.
  if (controller) PostMessageW(controller->view.window, kFrameMessage, 0, 0);
}

bool TarvellViewControllerHandleTopLevelWindowProc(TarvellViewControllerRef, void*, unsigned int message, uintptr_t,
                                                   intptr_t, intptr_t*) {
  ++recorded().offered[message];
  // Tells the host that the engine did not handle the message, so the host's own handling goes on.
  return false;
}

void* TarvellViewGetWindowHandle(TarvellViewRef view) { return view ? view->window : nullptr; }

TarvellMessengerRef TarvellEngineGetMessenger(TarvellEngineRef engine) { return engine ? &engine->messenger : nullptr; }

// Carries a call from the host to the application's side and answers it before returning. With a
// stale messenger or no handler it returns false and reply is never called.
bool TarvellMessengerSend(TarvellMessengerRef messenger, const char* channel, const uint8_t* message,
                          size_t messageSize, TarvellReplyCallback reply, void* userData) {
  if (!Live(messenger)) return false;
  auto it = recorded().appHandlers.find(channel);
  if (it == recorded().appHandlers.end() || !it->second.handler) return false;
  it->second.handler(message, messageSize, it->second.user);
  // The application's window layer answers every call with a bare success.
  static const uint8_t kNullSuccess[] = {0, 0};
  if (reply) reply(kNullSuccess, sizeof kNullSuccess, userData);
  return true;
}

bool TarvellMessengerSendResponse(TarvellMessengerRef messenger, TarvellResponseHandleRef response,
                                  const uint8_t* data, size_t dataSize) {
  if (!response) return false;
  const bool live = Live(messenger);
  if (live && response->sink) response->sink(data, dataSize, response->user);
  // The handle is used up even when the messenger has ended; in that case the sink gets nothing
  // and false is returned.
  delete response;
  return live;
}

void TarvellMessengerSetCallback(TarvellMessengerRef messenger, const char* channel, TarvellMessageCallback callback,
                                 void* userData) {
  if (!Live(messenger)) return;
  // A null callback unregisters the channel, after which StandInAppCall reports it as not
  // delivered.
  if (callback) {
    messenger->handlers[channel] = HostHandler{callback, userData};
  } else {
    messenger->handlers.erase(channel);
  }
}

TarvellPluginRegistrarRef TarvellEngineGetPluginRegistrar(TarvellEngineRef engine, const char* pluginName) {
  if (!engine || !pluginName) return nullptr;
  recorded().registrars.emplace_back(pluginName);
  engine->registrars.push_back(std::make_unique<TarvellPluginRegistrar_>(TarvellPluginRegistrar_{pluginName}));
  return engine->registrars.back().get();
}

void TarvellEngineReloadSystemFonts(TarvellEngineRef engine) {
  if (engine) ++recorded().fontReloads;
}

void TarvellEngineSetNextFrameCallback(TarvellEngineRef engine, TarvellVoidCallback callback, void* userData) {
  if (!engine) return;
  // There is one slot, so a second registration before the frame replaces the first.
  engine->nextFrame = callback;
  engine->nextFrameUser = userData;
}

unsigned int TarvellEngineGetDpiForMonitor(void*) { return recorded().dpi; }

void TarvellEngineResyncOutputStreams(void) {}

// Clears settings, counts and application handlers, so tests have to set theirs after it. A live
// engine and its registered host handlers are not touched.
void StandInReset(void) { recorded() = Recorded(); }
void StandInSetDpi(unsigned int dpi) { recorded().dpi = dpi; }
void StandInSetFailure(int what) { recorded().failure = what; }
int StandInRegistrarCount(void) { return static_cast<int>(recorded().registrars.size()); }
const char* StandInRegistrarName(int index) { return recorded().registrars.at(static_cast<size_t>(index)).c_str(); }
int StandInFontReloads(void) { return recorded().fontReloads; }
int StandInOfferedCount(unsigned int message) { return recorded().offered[message]; }
int StandInStaleCalls(void) { return recorded().staleCalls; }
bool StandInEngineAlive(void) { return g_engine != nullptr; }
const wchar_t* StandInProjectPath(int which) { return recorded().paths[which].c_str(); }
int StandInArgCount(void) { return static_cast<int>(recorded().args.size()); }
const char* StandInArg(int index) { return recorded().args.at(static_cast<size_t>(index)).c_str(); }

// Returns false if there is no engine or the host has no handler on the channel. True means
// delivered, not answered: sink runs when the host sends its response, so user has to stay valid
// until then.
bool StandInAppCall(const char* channel, const uint8_t* message, size_t size, StandInReplySink sink, void* user) {
  if (!g_engine) return false;
  TarvellMessenger_* messenger = &g_engine->messenger;
  auto it = messenger->handlers.find(channel);
  if (it == messenger->handlers.end()) return false;
  auto* response = new TarvellResponseHandle_{sink, user};
  TarvellChannelMessage m{sizeof(TarvellChannelMessage), channel, message, size, response};
  it->second.callback(messenger, &m, it->second.user);
  return true;
}

void StandInAppSetHandler(const char* channel, StandInAppHandler handler, void* user) {
  recorded().appHandlers[channel] = AppHandler{handler, user};
}

}  // extern "C"
