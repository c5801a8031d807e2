// The engine on Qt: a QApplication, one view widget the application draws
// into, and the messenger between host and application. Everything runs on
// the one UI thread; deliveries go through the event loop so that neither side
// is ever re-entered from inside its own call.

#define TARVELL_ENGINE_BUILDING
#include "engine/bridge.h"
#include "engine/engine.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QPaintEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <map>
#include <memory>

namespace {

QString pathText(const wchar_t* p) { return p ? QString::fromWCharArray(p) : QString(); }

// Relative paths are taken against the program's folder, never the working directory.
QString resolved(const QString& path) {
  // An empty path stays empty instead of turning into the program's folder. With the program in
  // /opt/pos, "data" becomes /opt/pos/data, while /srv/data comes back unchanged.
  if (path.isEmpty() || QDir::isAbsolutePath(path)) return path;
  return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(path);
}

// Queues fn as a zero-delay timer on the application object, so it runs from the event loop after
// the current call has unwound. Whatever fn captures must still be valid then, or be checked
// first.
void later(std::function<void()> fn) { QTimer::singleShot(0, qApp, std::move(fn)); }

}  // namespace

class EngineView;

struct TarvellMessenger_ {
  TarvellEngine_* engine = nullptr;
};

struct TarvellPluginRegistrar_ {
  std::string name;
};

// Points back to the controller instead of holding the widget, so the widget is looked up at each
// use and a deleted one shows as null.
struct TarvellView_ {
  TarvellViewController_* controller = nullptr;
};

struct TarvellViewController_ {
  TarvellEngine_* engine = nullptr;
  QPointer<EngineView> view;
  TarvellView_ viewRef;
};

// One message from the application waiting for the host's answer.
struct TarvellResponseHandle_ {
  // Filled by bridge::send with the application's continuation, and moved out by
  // TarvellMessengerSendResponse before the handle is freed.
  bridge::ReplyFn done;
};

// State of one engine. hostHandlers serves messages from the application to the host, appHandlers
// those the other way, both keyed by channel name. While controller is set, TarvellEngineDestroy
// refuses to free the engine.
struct TarvellEngine_ {
  QString assetsPath, icuDataPath, appLibraryPath;
  std::vector<std::string> args;
  TarvellMessenger_ messenger;
  std::map<std::string, std::pair<TarvellMessageCallback, void*>> hostHandlers;
  std::map<std::string, bridge::Handler> appHandlers;
  std::map<std::string, std::unique_ptr<TarvellPluginRegistrar_>> registrars;
  TarvellVoidCallback nextFrame = nullptr;
  void* nextFrameData = nullptr;
  TarvellViewController_* controller = nullptr;
  QPointer<QWidget> pendingRoot;

  void frameShown();
  void scheduleFrame();
};

namespace {
// The one live engine; TarvellEngineCreate refuses a second. Bridge functions find their engine
// here, and queued work compares its captured pointer with this one before it touches the engine.
TarvellEngine_* g_engine = nullptr;
}

// The view: a plain widget holding the application's root. A paint with the
// root in place is a real frame.
class EngineView : public QWidget {
 public:
  explicit EngineView(TarvellEngine_* engine) : engine_(engine) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
  }
  // The old root goes through deleteLater because the call may come from code running inside that
  // very widget. root_ is a QPointer, so a root deleted elsewhere makes hasRoot() false.
  void setRoot(QWidget* root) {
    if (root_) root_->deleteLater();
    root_ = root;
    if (root) layout()->addWidget(root);
  }
  bool hasRoot() const { return !root_.isNull(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (hasRoot() && engine_) {
      TarvellEngine_* e = engine_;
      // The frame is reported after painting has finished, since the host's callback may show or
      // resize windows, which must not happen inside a paint event. The engine may be gone by
      // then, hence the comparison.
      later([e] {
        if (g_engine == e) e->frameShown();
      });
    }
  }

 private:
  TarvellEngine_* engine_;
  QPointer<QWidget> root_;
};

// The callback is cleared before it runs, which makes it fire once and lets it install a successor
// without that being wiped afterwards. Later paints find nothing pending and return.
void TarvellEngine_::frameShown() {
  if (!nextFrame) return;
  TarvellVoidCallback cb = nextFrame;
  void* data = nextFrameData;
  nextFrame = nullptr;
  nextFrameData = nullptr;
  cb(data);
}

// The host shows its window only after the first frame, so a frame of a view
// that is not on screen yet is drawn off screen.
void TarvellEngine_::scheduleFrame() {
  TarvellEngine_* e = this;
  later([e] {
    // Without a view or root there is nothing to draw and the request is dropped. A pending
    // next-frame callback is not lost: bridge::setRoot schedules a frame again once the root
    // arrives.
    if (g_engine != e || !e->controller || !e->controller->view) return;
    EngineView* v = e->controller->view;
    if (!v->hasRoot()) return;
    if (v->isVisible()) {
      v->update();
    } else {
      // grab() renders the hidden widget into a pixmap and so goes through paintEvent, which
      // update() would not do for a widget that is not visible.
      v->grab();
    }
  });
}

extern "C" {

TarvellEngineRef TarvellEngineCreate(const TarvellEngineProject* project) {
  if (!project || project->structSize < sizeof(TarvellEngineProject) || g_engine) return nullptr;
  // This must come before the paths are resolved, because applicationDirPath() needs an
  // application object. argc and argv are static since QApplication keeps referring to them for
  // its whole life.
  if (!QCoreApplication::instance()) {
    // The application's singletons outlive the engine, so the QApplication
    // made here stays until the process ends.
    static int argc = 1;
    static char name[] = "tarvell-pos";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  auto* e = new TarvellEngine_;
  e->messenger.engine = e;
  e->assetsPath = resolved(pathText(project->assetsPath));
  e->icuDataPath = resolved(pathText(project->icuDataPath));
  e->appLibraryPath = resolved(pathText(project->appLibraryPath));
  // A null entry becomes an empty argument, so the positions of the arguments after it do not
  // shift.
  for (int i = 0; i < project->entrypointArgc && project->entrypointArgv; ++i) {
    e->args.emplace_back(project->entrypointArgv[i] ? project->entrypointArgv[i] : "");
  }
  g_engine = e;
  return e;
}

// An engine still owned by a controller is refused with false; it ends through
// TarvellViewControllerDestroy, which clears the link first. g_engine is reset before the delete,
// so queued work sees that the engine is gone.
bool TarvellEngineDestroy(TarvellEngineRef engine) {
  if (!engine) return false;
  if (engine->controller) return false;
  if (g_engine == engine) g_engine = nullptr;
  delete engine;
  return true;
}

TarvellViewControllerRef TarvellViewControllerCreate(int width, int height, TarvellEngineRef engine) {
  if (!engine) return nullptr;
  // The QLibrary object is local, but its destructor does not unload the library, so the
  // application's code stays mapped after this function returns.
  QLibrary library(engine->appLibraryPath);
  auto entry = library.load() ? reinterpret_cast<TarvellAppMainFn>(library.resolve(TARVELL_APP_MAIN_SYMBOL)) : nullptr;
  if (!entry) {
    qWarning("engine: cannot load the application library %s: %s", qPrintable(engine->appLibraryPath),
             qPrintable(library.errorString()));
    // The engine has no controller yet, so this call really frees it and the caller must not use
    // it again.
    TarvellEngineDestroy(engine);
    return nullptr;
  }
  auto* c = new TarvellViewController_;
  c->engine = engine;
  c->viewRef.controller = c;
  c->view = new EngineView(engine);
  c->view->resize(std::max(1, width), std::max(1, height));
  // The link has to be in place before the entry point runs: bridge::view and bridge::setRoot do
  // nothing useful without a controller, and the application may call them while starting.
  engine->controller = c;
  std::vector<const char*> argv;
  // The pointers lead into engine->args and stay valid as long as the engine does, but the array
  // itself lasts only until this function returns.
  for (const auto& a : engine->args) argv.push_back(a.c_str());
  entry(static_cast<int>(argv.size()), argv.data());
  return c;
}

void TarvellViewControllerDestroy(TarvellViewControllerRef controller) {
  if (!controller) return;
  TarvellEngine_* e = controller->engine;
  // The view goes first, while engine and controller still exist. Only after e->controller is
  // cleared will TarvellEngineDestroy accept the engine.
  delete controller->view.data();
  e->controller = nullptr;
  delete controller;
  TarvellEngineDestroy(e);
}

TarvellEngineRef TarvellViewControllerGetEngine(TarvellViewControllerRef controller) {
  return controller ? controller->engine : nullptr;
}

TarvellViewRef TarvellViewControllerGetView(TarvellViewControllerRef controller) {
  return controller ? &controller->viewRef : nullptr;
}

void TarvellViewControllerForceRedraw(TarvellViewControllerRef controller) {
  if (controller && controller->engine) controller->engine->scheduleFrame();
}

bool TarvellViewControllerHandleTopLevelWindowProc(TarvellViewControllerRef, void*, unsigned int, uintptr_t,
                                                   intptr_t, intptr_t*) {
  // Qt handles its own windows' messages; nothing is offered from outside.
  return false;
}

void* TarvellViewGetWindowHandle(TarvellViewRef view) {
  if (!view || !view->controller) return nullptr;
  // The cast to QWidget* before the change to void* matters: callers cast the handle back to
  // QWidget*, and both sides must name the same type.
  return static_cast<QWidget*>(view->controller->view.data());
}

TarvellMessengerRef TarvellEngineGetMessenger(TarvellEngineRef engine) { return engine ? &engine->messenger : nullptr; }

bool TarvellMessengerSend(TarvellMessengerRef messenger, const char* channel, const uint8_t* message,
                          size_t messageSize, TarvellReplyCallback reply, void* userData) {
  if (!messenger || !messenger->engine || !channel) return false;
  TarvellEngine_* e = messenger->engine;
  // The caller learns at once that nobody listens. The handler is looked up again at delivery,
  // since it may be removed in between; the sender then gets an empty reply.
  if (!e->appHandlers.count(channel)) return false;
  // The bytes are copied because delivery happens after this call returns, when the caller's
  // buffer may be gone. A null message counts as empty whatever its size.
  bridge::Bytes bytes(message, message + (message ? messageSize : 0));
  std::string name(channel);
  later([e, name, bytes, reply, userData] {
    // Copies of respond share this flag, so a second answer is ignored even when it comes through
    // another copy.
    auto answered = std::make_shared<bool>(false);
    bridge::Respond respond = [answered, reply, userData](const bridge::Bytes& out) {
      if (*answered) return;
      *answered = true;
      if (reply) reply(out.data(), out.size(), userData);
    };
    auto it = g_engine == e ? e->appHandlers.find(name) : decltype(e->appHandlers)::iterator{};
    if (g_engine != e || it == e->appHandlers.end()) {
      respond({});
      return;
    }
    // A copy is called, so the handler may replace or remove itself through bridge::setHandler
    // while it runs.
    bridge::Handler handler = it->second;
    handler(bytes, respond);
  });
  return true;
}

bool TarvellMessengerSendResponse(TarvellMessengerRef, TarvellResponseHandleRef response, const uint8_t* data,
                                  size_t dataSize) {
  if (!response) return false;
  bridge::Bytes bytes(data, data + (data ? dataSize : 0));
  // The continuation is taken out before the handle is freed and runs later from the event loop.
  // Failure::None with empty bytes means "not implemented"; a failed delivery carries no bytes
  // object at all.
  bridge::ReplyFn done = std::move(response->done);
  delete response;
  later([done, bytes] { done(bytes, bridge::Failure::None); });
  return true;
}

void TarvellMessengerSetCallback(TarvellMessengerRef messenger, const char* channel, TarvellMessageCallback callback,
                                 void* userData) {
  if (!messenger || !messenger->engine || !channel) return;
  if (callback) {
    messenger->engine->hostHandlers[channel] = {callback, userData};
  } else {
    messenger->engine->hostHandlers.erase(channel);
  }
}

TarvellPluginRegistrarRef TarvellEngineGetPluginRegistrar(TarvellEngineRef engine, const char* pluginName) {
  if (!engine || !pluginName) return nullptr;
  // The first request for a name creates its registrar and later ones return the same pointer,
  // which stays valid until the engine is deleted.
  auto& slot = engine->registrars[pluginName];
  if (!slot) {
    slot = std::make_unique<TarvellPluginRegistrar_>();
    slot->name = pluginName;
  }
  return slot.get();
}

void TarvellEngineReloadSystemFonts(TarvellEngineRef engine) {
  if (!engine) return;
  // Qt reads the system's fonts itself; a repaint picks up what changed.
  for (QWidget* w : QApplication::topLevelWidgets()) w->update();
}

void TarvellEngineSetNextFrameCallback(TarvellEngineRef engine, TarvellVoidCallback callback, void* userData) {
  if (!engine) return;
  // A null callback cancels the pending one. Otherwise a frame is requested at once, so the
  // callback does not depend on something else causing a repaint.
  engine->nextFrame = callback;
  engine->nextFrameData = userData;
  if (callback) engine->scheduleFrame();
}

unsigned int TarvellEngineGetDpiForMonitor(void* monitor) {
  // The handle is a QScreen here. A pixel ratio of 1.25 gives 120, and a null monitor counts as
  // unscaled.
  auto* screen = static_cast<QScreen*>(monitor);
  if (!screen) return 96;
  return static_cast<unsigned int>(qRound(96.0 * screen->devicePixelRatio()));
}

void TarvellEngineResyncOutputStreams(void) {}

}  // extern "C"

namespace bridge {

QString failureText(Failure f) {
  switch (f) {
    case Failure::None: return {};
    case Failure::NoHandler: return QStringLiteral("no handler for the channel on the host side");
    case Failure::NoEngine: return QStringLiteral("no engine");
  }
  return {};
}

// Hands a message to the host's handler on a later turn of the event loop. When the engine or
// handler is missing, done gets nullopt and the reason; otherwise it waits in a response handle
// until the host answers.
void send(const std::string& channel, Bytes message, ReplyFn done) {
  TarvellEngine_* e = g_engine;
  later([e, channel, message = std::move(message), done = std::move(done)]() mutable {
    if (!e || g_engine != e) {
      done(std::nullopt, Failure::NoEngine);
      return;
    }
    auto it = e->hostHandlers.find(channel);
    if (it == e->hostHandlers.end()) {
      done(std::nullopt, Failure::NoHandler);
      return;
    }
    auto* handle = new TarvellResponseHandle_{std::move(done)};
    // The channel and message pointers lead into this closure, so they hold only while the host's
    // callback runs. The response handle outlives it.
    TarvellChannelMessage m{sizeof(TarvellChannelMessage), channel.c_str(), message.data(), message.size(), handle};
    it->second.first(&e->messenger, &m, it->second.second);
  });
}

void setHandler(const std::string& channel, Handler handler) {
  if (!g_engine) return;
  if (handler) {
    g_engine->appHandlers[channel] = std::move(handler);
  } else {
    g_engine->appHandlers.erase(channel);
  }
}

QWidget* view() {
  if (!g_engine || !g_engine->controller) return nullptr;
  return g_engine->controller->view;
}

void setRoot(QWidget* root) {
  if (!g_engine || !g_engine->controller || !g_engine->controller->view) return;
  g_engine->controller->view->setRoot(root);
  g_engine->scheduleFrame();
}

QString dataFolder() {
  if (!g_engine) return {};
  // The parent of the assets folder: /opt/pos/data/assets gives /opt/pos/data.
  return QFileInfo(g_engine->assetsPath).absolutePath();
}

}  // namespace bridge
