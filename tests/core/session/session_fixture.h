#pragma once
// A signed-in session against a scripted server on loopback, with a real shop
// database in a temporary home and virtual time for the session's timers.

#include "core/session/api.h"
#include "core/base/prefs.h"
#include "core/session/realtime.h"
#include "core/session/session.h"
#include "core/session/settings_lock.h"
#include "core/store/store.h"
#include "core/session/sync.h"
#include "plugins/secure_store.h"
#include "tests/support/fake_time.h"
#include "tests/support/home_test.h"
#include "tests/support/run_task.h"
#include "tests/support/script_server.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <memory>

inline Json J(const char* text) { return parseJson(text).value(); }

class SessionTest : public HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    loadPrefs();
    time_ = std::make_unique<FakeTime>();
    secure_store::setFolder(at("secure"));
    App::setSecureStore({secure_store::read, secure_store::write, secure_store::remove});
    Api::setBase(QString::fromStdString(server.base()));
    resetSession();
    server.answerPath("/sapi/sync", {ScriptServer::json(200, R"({"ok":true,"server_time":"2025-03-08T12:00:00.000Z"})")});
  }
  void TearDown() override {
    waitIdle();
    if (auto s = App::I().store()) runTask(s->close());
    resetSession();
    time_.reset();
    HomeTest::TearDown();
  }
  static void resetSession() {
    Realtime::resetForTests();
    Sync::resetForTests();
    SettingsLock::I().resetForTests();
    App::I().resetForTests();
    Api::setToken(std::nullopt);
  }

  // Signs in with a bootstrap reply and lets the first sync finish.
  void signIn(const char* bootstrap = R"({"role":"owner","shop":{"id":7,"timezone":"UTC"}})") {
    server.answerPath("/sapi/bootstrap", {ScriptServer::json(200, bootstrap)});
    auto err = runTask(App::I().signIn(QStringLiteral("tok"), Json::object()));
    ASSERT_FALSE(err) << err->toStdString();
    waitIdle();
    Realtime::stop();
    ASSERT_TRUE(App::I().store());
  }

  // Spins the event loop until no sync pass runs (real time, bounded).
  void waitIdle() {
    QElapsedTimer t;
    t.start();
    drainEvents();
    while (Sync::running() && t.elapsed() < 20000) drainEvents();
    drainEvents();
  }

  std::vector<ScriptServer::Seen> syncRequests() {
    std::vector<ScriptServer::Seen> out;
    for (auto& s : server.seen())
      if (s.path == "/sapi/sync") out.push_back(s);
    return out;
  }
  Json bodyOf(const ScriptServer::Seen& s) { return parseJson(s.body).value_or(Json()); }

  Store& store() { return *App::I().store(); }
  FakeTime& time() { return *time_; }
  ScriptServer server;

 private:
  std::unique_ptr<FakeTime> time_;
};
