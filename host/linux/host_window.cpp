/*
 * Runs the application's top-level window: it embeds the engine's view, stays hidden until the
 * first frame is ready, and then obeys method calls arriving on one channel. Closing is decided in
 * closeEvent, where the quit, kiosk and tray states are weighed in that order. Quitting from the
 * tray asks the application first, and its "quit" call then ends the program. The kiosk and shown
 * flags work together, so a kiosk request made before the first frame takes effect when the window
 * appears.
 */
#include "host/linux/host_window.h"

#include "host/linux/app_icon.h"
#include "host/linux/autostart.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

const codec::Value* findArgument(const codec::Value& argument, const char* key) { return argument.find(key); }

// A missing key, an argument that is no map and a value of another type all give the fallback.
bool boolArgument(const codec::Value& argument, const char* key, bool fallback) {
  const codec::Value* v = findArgument(argument, key);
  const bool* b = v ? v->get<bool>() : nullptr;
  return b ? *b : fallback;
}

QString textArgument(const codec::Value& argument, const char* key, const QString& fallback) {
  const codec::Value* v = findArgument(argument, key);
  const std::string* s = v ? v->get<std::string>() : nullptr;
  // An empty text counts as missing, so a caller cannot blank a label this way.
  if (!s || s->empty()) return fallback;
  return QString::fromUtf8(s->data(), static_cast<qsizetype>(s->size()));
}

}  // namespace

HostWindow::HostWindow(QString programPath) : program_(std::move(programPath)) {
  setWindowTitle(QStringLiteral("Tarvell POS"));
  setWindowIcon(appIcon());
  setWindowFlag(Qt::FramelessWindowHint);
  setMinimumSize(kMinWidth, kMinHeight);
  setGeometry(40, 30, kWidth, kHeight);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
}

HostWindow::~HostWindow() {
  // The handler carries a pointer to this window, so it is removed before anything is torn down.
  // The view is then taken out of the widget tree, leaving its deletion to the controller.
  if (messenger_) TarvellMessengerSetCallback(messenger_, kChannel, nullptr, nullptr);
  if (controller_) {
    if (auto* view = static_cast<QWidget*>(TarvellViewGetWindowHandle(TarvellViewControllerGetView(controller_)))) {
      view->setParent(nullptr);
    }
    TarvellViewControllerDestroy(controller_);
  }
}

bool HostWindow::createContent(TarvellEngineRef engine) {
  const qreal ratio = devicePixelRatioF();
  // The engine belongs to the controller from here on, even when creation fails, so the caller
  // must not destroy it.
  controller_ = TarvellViewControllerCreate(static_cast<int>(kWidth * ratio), static_cast<int>(kHeight * ratio), engine);
  if (!controller_) return false;
  auto* view = static_cast<QWidget*>(TarvellViewGetWindowHandle(TarvellViewControllerGetView(controller_)));
  if (!view) return false;
  layout()->addWidget(view);
  TarvellEngineRef own = TarvellViewControllerGetEngine(controller_);
  messenger_ = TarvellEngineGetMessenger(own);
  // The application's entry point has already run, but its messages are queued on the event loop,
  // so calls it made while starting can still reach this handler.
  TarvellMessengerSetCallback(messenger_, kChannel, &HostWindow::onMessage, this);
  TarvellEngineSetNextFrameCallback(own, &HostWindow::onFirstFrame, this);
  TarvellViewControllerForceRedraw(controller_);
  return true;
}

void HostWindow::onMessage(TarvellMessengerRef messenger, const TarvellChannelMessage* message, void* self) {
  auto* w = static_cast<HostWindow*>(self);
  auto call = codec::decodeMethodCall({message->message, message->messageSize});
  // A message that is no method call gets the not-implemented answer.
  const codec::Bytes reply = call ? w->handleWindowCall(*call) : codec::encodeNotImplemented();
  // Both outcomes above end in this single answer, as the handle must be answered exactly once.
  // The reply bytes are copied by the call, so the local buffer may go.
  TarvellMessengerSendResponse(messenger, message->response, reply.data(), reply.size());
}

void HostWindow::onFirstFrame(void* self) { static_cast<HostWindow*>(self)->showFirst(); }

void HostWindow::showFirst() {
  // Set before applyKiosk, which only records the mode while the window has not been shown.
  shown_ = true;
  if (kiosk_) {
    applyKiosk(true);
  } else {
    showMaximized();
  }
}

// Carries out one call and returns its encoded reply. In kiosk mode minimize, toggleMaximize and
// drag are skipped yet still answer success with null, so a caller learns the real state from
// "state".
codec::Bytes HostWindow::handleWindowCall(const codec::MethodCall& call) {
  const std::string& m = call.method;
  const codec::Value& arg = call.argument;
  const bool maximized = isMaximized();
  if (m == "minimize") {
    if (!kiosk_) showMinimized();
  } else if (m == "toggleMaximize") {
    if (!kiosk_) {
      if (maximized) {
        showNormal();
      } else {
        showMaximized();
      }
    }
  } else if (m == "close") {
    postClose();
  } else if (m == "quit") {
    quitNow();
  } else if (m == "show") {
    showAndFocus();
  } else if (m == "drag") {
    // windowHandle() is null until the native window exists. The move itself is handed to the
    // window system, which a frameless window needs for want of a title bar.
    if (!kiosk_ && !maximized && windowHandle()) windowHandle()->startSystemMove();
  } else if (m == "state") {
    const QScreen* screen = this->screen();
    // A window covering exactly the screen's geometry also counts as full screen, even without the
    // full-screen state.
    const bool full = isFullScreen() || (screen && frameGeometry() == screen->geometry());
    return codec::encodeSuccess(codec::Map{{"visible", isVisible()},
                                           {"kiosk", kiosk_},
                                           {"topmost", windowFlags().testFlag(Qt::WindowStaysOnTopHint)},
                                           {"fullScreen", full},
                                           {"tray", trayIconAdded()},
                                           {"trayOnClose", trayOnClose_}});
  } else if (m == "isMaximized") {
    return codec::encodeSuccess(maximized);
  } else if (m == "setTray") {
    // Each current value is its own fallback, so a call naming only "tip" leaves the other
    // settings as they are.
    trayOnClose_ = boolArgument(arg, "onClose", trayOnClose_);
    tip_ = textArgument(arg, "tip", tip_);
    openLabel_ = textArgument(arg, "open", openLabel_);
    quitLabel_ = textArgument(arg, "quit", quitLabel_);
    hint_ = textArgument(arg, "hint", hint_);
    updateTrayIcon();
  } else if (m == "setKiosk") {
    applyKiosk(boolArgument(arg, "on", false));
  } else if (m == "setAutostart") {
    return codec::encodeSuccess(autostart::write(boolArgument(arg, "on", false), program_));
  } else if (m == "getAutostart") {
    return codec::encodeSuccess(autostart::read());
  } else {
    return codec::encodeNotImplemented();
  }
  return codec::encodeSuccess(nullptr);
}

// Closing waits for the event loop, so a "close" or "quit" call can return and hand over its reply
// first.
void HostWindow::postClose() {
  QPointer<HostWindow> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->close();
  });
}

void HostWindow::closeEvent(QCloseEvent* e) {
  // Checked first, so that a decided quit gets through kiosk mode and close-to-tray alike.
  if (quitting_) {
    e->accept();
    QTimer::singleShot(0, qApp, &QApplication::quit);
    return;
  }
  if (kiosk_) {
    e->ignore();
    return;
  }
  if (trayOnClose_) {
    e->ignore();
    // Tried again here because the system tray may have appeared since setTray was called.
    updateTrayIcon();
    if (!trayIconAdded()) {
      // Without a tray a hidden window could not be brought back, and a
      // minimised one could never be closed: closing quits as the tray's
      // quit entry would, the application asking first.
      requestQuit();
      return;
    }
    hide();
    // The hint is shown the first time the window hides to the tray, not on later closes.
    if (!hintShown_ && !hint_.isEmpty()) {
      hintShown_ = true;
      trayIcon_->showMessage(tip_, hint_, QSystemTrayIcon::Information);
    }
    return;
  }
  e->accept();
  QTimer::singleShot(0, qApp, &QApplication::quit);
}

// In kiosk mode the full-screen state is applied afresh. Otherwise a hidden or minimised window
// comes back maximised, while a visible one keeps its size and is just raised.
void HostWindow::showAndFocus() {
  if (kiosk_ && shown_) {
    applyKiosk(true);
  } else if (isMinimized() || !isVisible()) {
    showMaximized();
  }
  raise();
  activateWindow();
}

void HostWindow::quitNow() {
  quitting_ = true;
  postClose();
}

void HostWindow::requestQuit() {
  // The window comes forward first, so that any question the application asks can be seen. No
  // reply is awaited; a later "quit" call ends the program.
  showAndFocus();
  const codec::Bytes message = codec::encodeMethodCall({"quitRequested", nullptr});
  const bool sent = messenger_ && TarvellMessengerSend(messenger_, kChannel, message.data(), message.size(), nullptr,
                                                        nullptr);
  if (!sent) {
    // Nobody to ask: quit at once.
    quitting_ = true;
    postClose();
  }
}

void HostWindow::applyKiosk(bool on) {
  kiosk_ = on;
  if (!shown_) return;
  // Changing a window flag hides the widget in Qt, so both branches below must show it again.
  setWindowFlag(Qt::WindowStaysOnTopHint, on);
  if (on) {
    showFullScreen();
    raise();
    activateWindow();
  } else {
    showMaximized();
  }
}

void HostWindow::updateTrayIcon() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  if (!trayIcon_) {
    trayIcon_ = new QSystemTrayIcon(appIcon(), this);
    // setContextMenu does not take ownership, so the window keeps the menu itself; the icon is
    // owned through its parent.
    trayMenu_ = std::make_unique<QMenu>();
    connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
      if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) showAndFocus();
    });
    trayIcon_->setContextMenu(trayMenu_.get());
  }
  // The menu is rebuilt on each call so that changed labels take effect.
  trayMenu_->clear();
  // Menu texts come from the application; "&" there is a letter, not a shortcut mark.
  auto shown = [](QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); };
  trayMenu_->addAction(shown(openLabel_), this, &HostWindow::showAndFocus);
  trayMenu_->addAction(shown(quitLabel_), this, &HostWindow::requestQuit);
  trayIcon_->setToolTip(tip_);
  trayIcon_->show();
}
