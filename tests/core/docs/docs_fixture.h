/*
 * Before each test the shared static state of App, Sync, Bonuses and Promos is cleared, Api is
 * pointed at the scripted server, and shop 7 is signed in through _applyBootstrap, after which App
 * must hold the store that store() and putProduct() dereference. Tests queue server replies with
 * answer() and look at the requests made with seen(). TearDown closes the store and clears the
 * same state again, so nothing carries over to the next test.
 */
#pragma once
// A signed-in shop for the loyalty, promo-code and receipt rules: the
// session's configuration as a bootstrap reply gives it, the shop's real
// database in a temporary home, virtual time, and the scripted server on
// loopback standing in for the vendor's service.

#include "core/session/api.h"
#include "core/sales/biz.h"
#include "core/loyalty/bonuses.h"
#include "core/sales/cart.h"
#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/loyalty/promos.h"
#include "core/session/session.h"
#include "core/base/shop_clock.h"
#include "core/store/store.h"
#include "core/session/sync.h"
#include "tests/support/fake_time.h"
#include "tests/support/home_test.h"
#include "tests/support/run_task.h"
#include "tests/support/script_server.h"

#include <gtest/gtest.h>
#include <memory>

inline Json J(const char* text) { return parseJson(text).value(); }

class ShopTest : public HomeTest {
 protected:
  static constexpr qint64 kShop = 7;

  void SetUp() override {
    HomeTest::SetUp();
    time_ = std::make_unique<FakeTime>(QDateTime(QDate(2025, 3, 8), QTime(12, 0), Qt::UTC));  // a Saturday
    loadPrefs();
    I18n::setDictionary({});
    App::I().resetForTests();
    Sync::resetForTests();
    Bonuses::resetForTests();
    Promos::resetForTests();
    Api::setBase(QString::fromStdString(server.base()));
    Api::setToken(QStringLiteral("t"));
    signIn(cfg(kShop));
  }
  void TearDown() override {
    Cart::setBonusEngine({});
    Biz::setPromoUse({});
    // The store is closed while App can still hand it out, so this comes before App's reset; after
    // a failed sign-in there is none to close.
    if (auto s = App::I().store()) runTask(s->close());
    Sync::resetForTests();
    App::I().resetForTests();
    Bonuses::resetForTests();
    Promos::resetForTests();
    Api::setToken(std::nullopt);
    time_.reset();
    HomeTest::TearDown();
  }

  // Role and shop id are written over the parsed template, so a test can sign in to another shop
  // or as another role with the same merchant.
  static Json cfg(qint64 shop, const char* role = "owner") {
    Json c = J(R"({"merchant":{"id":42,"name":" Айгуль ","phone":"+77010000001"},
                   "shop":{"name":"Лавка","currency_symbol":"₸"}})");
    c["role"] = role;
    c["shop"]["id"] = shop;
    return c;
  }
  // ASSERT_TRUE returns from signIn alone: a failure during SetUp keeps the test body from
  // running, but one in a call from a test body lets that body go on.
  void signIn(Json c) {
    runTask(App::I()._applyBootstrap(std::move(c)));
    ASSERT_TRUE(App::I().store()) << App::I().storeError().toStdString();
  }

  void answer(int status, const std::string& body, std::chrono::milliseconds delay = {}) {
    ScriptServer::Answer a;
    a.status = status;
    a.body = body;
    a.headDelay = delay;
    server.answer(a);
  }
  static ScriptServer::Answer reply(int status, const std::string& body = "{}",
                                    std::chrono::milliseconds delay = {}) {
    ScriptServer::Answer a;
    a.status = status;
    a.body = body;
    a.headDelay = delay;
    return a;
  }
  std::vector<ScriptServer::Seen> seen(const std::string& path) {
    std::vector<ScriptServer::Seen> out;
    // Recorded paths carry the /sapi prefix and callers pass the rest, compared as a whole: "/x"
    // finds "/sapi/x" but not "/sapi/x/1".
    for (auto& s : server.seen())
      if (s.path == "/sapi" + path) out.push_back(s);
    return out;
  }

  Store& store() { return *App::I().store(); }
  FakeTime& time() { return *time_; }

  Json putProduct(const char* text) { return *store().put(QStringLiteral("products"), J(text)); }

  ScriptServer server;

 private:
  std::unique_ptr<FakeTime> time_;
};
