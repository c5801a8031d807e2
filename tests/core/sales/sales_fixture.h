#pragma once
// A signed-in shop for the sales rules: the session's configuration from a
// bootstrap reply, the shop's real database in a temporary home, virtual
// time, and helpers to build products, carts and orders.

#include "core/sales/biz.h"
#include "core/sales/cart.h"
#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/session/session.h"
#include "core/base/shop_clock.h"
#include "core/store/sqlite_lib.h"
#include "core/store/store.h"
#include "core/session/sync.h"
#include "core/base/util.h"
#include "tests/support/fake_time.h"
#include "tests/support/home_test.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

inline Json J(const char* text) { return parseJson(text).value(); }

class SalesTest : public HomeTest {
 protected:
  static constexpr qint64 kShop = 7;
  static constexpr int64_t kMerchant = 42;

  void SetUp() override {
    HomeTest::SetUp();
    time_ = std::make_unique<FakeTime>();
    loadPrefs();
    I18n::setDictionary({});
    App::I().resetForTests();
    Sync::resetForTests();
    Carts::resetForTests();
    Cart::setBonusEngine({});
    Biz::setPromoUse({});
    signIn(ownerCfg());
  }
  void TearDown() override {
    Cart::setBonusEngine({});
    Biz::setPromoUse({});
    Carts::resetForTests();
    peek_.reset();
    if (auto s = App::I().store()) runTask(s->close());
    Sync::resetForTests();
    App::I().resetForTests();
    time_.reset();
    HomeTest::TearDown();
  }

  static Json ownerCfg() {
    return J(R"({"role":"owner","merchant":{"id":42,"name":"Айгуль","phone":"+77010000001"},
                 "shop":{"id":7,"currency_symbol":"₸"}})");
  }
  static Json staffCfg(const char* extra = "") {
    std::string text = R"({"role":"staff","merchant":{"id":42,"name":"Айгуль","phone":"+77010000001"},
                 "shop":{"id":7,"currency_symbol":"₸"},"employee_uuid":"emp-1","staff_name":"Дана")";
    text += extra;
    text += "}";
    return parseJson(text).value();
  }
  // Applies a configuration as a bootstrap reply would (the store stays open
  // while the shop id does not change).
  void signIn(Json cfg) {
    runTask(App::I()._applyBootstrap(std::move(cfg)));
    ASSERT_TRUE(App::I().store()) << App::I().storeError().toStdString();
  }
  void setShop(const char* key, Json value) {
    Json cfg = App::I().cfg();
    cfg["shop"][key] = std::move(value);
    signIn(cfg);
  }

  Store& store() { return *App::I().store(); }
  FakeTime& time() { return *time_; }

  Rec product(Json map) {
    Rec r = store().put(QStringLiteral("products"), map);
    EXPECT_TRUE(r);
    return r;
  }
  // A product keeping stock by itself.
  Rec tracked(const char* name, double price, double stock) {
    return product(Json{{"name", name}, {"price", price}, {"cost", price / 2}, {"stock", stock}});
  }
  static CartLine lineOf(const Rec& p, double qty, std::optional<QString> vid = std::nullopt) {
    CartLine l;
    l.productId = records::uuidOf(*p);
    l.variationId = std::move(vid);
    l.name = textOf(member(*p, "name"));
    l.price = util::toD(member(*p, "price"));
    l.cost = util::toD(member(*p, "cost"));
    l.qty = qty;
    return l;
  }
  std::optional<double> stockNow(const Rec& p) {
    Rec fresh = store().get(QStringLiteral("products"), records::uuidOf(*p));
    return fresh ? records::stockOf(member(*fresh, "stock")) : std::nullopt;
  }
  Json order(const Rec& o) { return *store().get(QStringLiteral("orders"), records::uuidOf(*o)); }
  size_t count(const char* collection) {
    return size_t(column(QStringLiteral("SELECT COUNT(*) FROM rec WHERE c=?"), {collection}).value(0).toInt());
  }

  // A second connection to the shop's file, for rows as they are on disk and
  // for planting faults.
  sql::Db& peek() {
    if (!peek_) {
      peek_ = std::make_unique<sql::Db>();
      EXPECT_TRUE(peek_->open(QDir(at("data")).filePath(Store::dbFileName(kShop))));
    }
    return *peek_;
  }
  QStringList column(const QString& text, const QStringList& params = {}) {
    QStringList out;
    auto st = peek().prepare(text);
    EXPECT_TRUE(st) << peek().message().toStdString();
    if (!st) return out;
    int i = 1;
    for (const QString& p : params) st->bind(i++, p);
    while (st->step()) out << (st->isNull(0) ? QStringLiteral("<null>") : st->text(0));
    return out;
  }
  // Every later insert of a record of this collection fails, as a full disk
  // or a broken file would make it.
  void failWritesOf(const char* collection) {
    const QByteArray text = QStringLiteral("CREATE TRIGGER fail_%1 BEFORE INSERT ON rec WHEN NEW.c='%1' "
                                           "BEGIN SELECT RAISE(ABORT, 'planted'); END")
                                .arg(QString::fromLatin1(collection))
                                .toUtf8();
    ASSERT_TRUE(peek().exec(text.constData())) << peek().message().toStdString();
  }
  void healWritesOf(const char* collection) {
    const QByteArray text = QStringLiteral("DROP TRIGGER fail_%1").arg(QString::fromLatin1(collection)).toUtf8();
    ASSERT_TRUE(peek().exec(text.constData()));
  }

 private:
  std::unique_ptr<FakeTime> time_;
  std::unique_ptr<sql::Db> peek_;
};
