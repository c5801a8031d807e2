#pragma once
// The sign-in screen in a root view against the local vendor service over
// loopback, with keys typed as the keyboard types them.

#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/session/api.h"
#include "core/session/realtime.h"
#include "core/session/session.h"
#include "core/session/sync.h"
#include "core/store/store.h"
#include "service/service.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/ui/ui_fixture.h"
#include "ui/frame/pos_app.h"
#include "ui/kit/label.h"
#include "ui/signin/login_screen.h"
#include "ui/signin/sign_in_flow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <memory>

namespace signin_test {

using Step = SignInFlow::Step;

inline const QString kOwner = QStringLiteral("900000001");        // code (a password too, never asked)
inline const QString kPasswordOwner = QStringLiteral("900000004");  // password only
inline const QString kCodeOwner = QStringLiteral("900000005");      // code only
inline const QString kNoShopOwner = QStringLiteral("900000006");
inline const QString kCashier = QStringLiteral("900000002");  // PIN 12345

class SignInTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    svc::ServiceOptions opt;
    opt.testMode = true;
    opt.vendor.hashIterations = 1000;
    service = std::make_unique<svc::Service>(opt);
    std::string error;
    ASSERT_TRUE(service->start(&error)) << error;
    Api::setBase(QString::fromStdString(service->apiBase()));
    time = std::make_unique<FakeTime>(startTime());
    I18n::setLang(QStringLiteral("ru"));
  }
  void TearDown() override {
    delete window;
    window = nullptr;
    drainEvents();
    Realtime::resetForTests();
    Sync::resetForTests();
    if (auto s = App::I().store()) runTask(s->close());
    App::setSecureStore({});
    time.reset();
    // A connection the till keeps open would hold the service's stop for seconds.
    Api::dropConnections();
    drainEvents();
    service->stop();
    UiTest::TearDown();
  }

  // The clock the test starts at.
  virtual QDateTime startTime() const { return QDateTime::currentDateTimeUtc(); }

  void open() {
    root = new PosApp;
    show(root);
  }
  LoginScreen* screen() const { return qobject_cast<LoginScreen*>(root->home()); }
  SignInFlow* flow() const { return screen() ? screen()->flow() : nullptr; }

  // Keys as the keyboard types them; the screen's key rule takes them.
  void type(const QString& digits) {
    for (QChar d : digits) pressKey(window, Qt::Key_0 + (d.unicode() - '0'), Qt::NoModifier, QString(d));
  }
  void enter() { pressKey(window, Qt::Key_Return); }

  // Spins the event loop (real time) until the condition holds.
  bool until(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (t.elapsed() > ms) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(2);
    }
    drainEvents();
    return true;
  }
  bool idle() {
    return until([this] { return flow() && !flow()->busy(); });
  }
  std::string code(const QString& phone) {
    return service->lastCode("+992" + phone.toStdString()).value_or(std::string());
  }
  QString errorText() const {
    auto* l = screen() ? screen()->findChild<Label*>(QStringLiteral("signInError")) : nullptr;
    return l && l->isVisible() ? l->text() : QString();
  }
  template <typename W>
  W* find(const char* name) const {
    drainEvents();  // a redrawn form shows on the next turn of the loop
    for (W* w : screen()->findChildren<W*>(QString::fromLatin1(name))) {
      if (w->isVisible()) return w;
    }
    return nullptr;
  }
  // The phone step done: the number typed and sent.
  void phoneStep(const QString& phone) {
    type(phone);
    enter();
    ASSERT_TRUE(idle());
  }

  std::unique_ptr<svc::Service> service;
  std::unique_ptr<FakeTime> time;
  PosApp* root = nullptr;
};

}  // namespace signin_test
