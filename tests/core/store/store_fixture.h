#pragma once
// A real shop database in a temporary home, on virtual time, plus a second
// connection to look at the rows as they are on disk.

#include "core/store/sqlite_lib.h"
#include "core/store/store.h"
#include "tests/support/fake_time.h"
#include "tests/support/home_test.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <map>
#include <set>

inline Json J(const char* text) { return parseJson(text).value(); }

class StoreTest : public HomeTest {
 protected:
  static constexpr qint64 kShop = 7;

  void SetUp() override {
    HomeTest::SetUp();
    time_ = std::make_unique<FakeTime>();
    reopen();
  }
  void TearDown() override {
    if (store) runTask(store->close());
    store.reset();
    peek_.reset();
    time_.reset();
    HomeTest::TearDown();
  }

  QString dataDir() const { return at("data"); }
  QString dbPath() const { return QDir(dataDir()).filePath(Store::dbFileName(kShop)); }
  FakeTime& time() { return *time_; }

  void reopen() {
    if (store) runTask(store->close());
    store.reset();
    StoreOpen o = runTask(Store::open(dataDir(), kShop));
    ASSERT_TRUE(o) << o.error.toStdString() << " " << o.detail.toStdString();
    store = o.store;
  }

  // An order as the server would send it, stored as it stands.
  void pulledOrder(const char* uuid, const char* created, Json fields) {
    fields["uuid"] = uuid;
    fields["createdAt"] = created;
    ASSERT_TRUE(store->applyRemote(QStringLiteral("orders"), fields));
  }

  // A second connection to the same file.
  sql::Db& peek() {
    if (!peek_) {
      peek_ = std::make_unique<sql::Db>();
      EXPECT_TRUE(peek_->open(dbPath()));
    }
    return *peek_;
  }
  // Every row of a one-column query as text ("" for NULL; "<null>" marks it).
  QStringList column(const QString& text, const QStringList& params = {}) {
    QStringList out;
    auto st = peek().prepare(text);
    EXPECT_TRUE(st) << peek().message().toStdString();
    if (!st) return out;
    int i = 1;
    for (const QString& p : params) st->bind(i++, p);
    while (st->step()) out << (st->isNull(0) ? QStringLiteral("<null>") : st->text(0));
    EXPECT_FALSE(st->failed()) << peek().message().toStdString();
    return out;
  }
  bool execPeek(const QString& text, const QStringList& params = {}) {
    auto st = peek().prepare(text);
    if (!st) return false;
    int i = 1;
    for (const QString& p : params) st->bind(i++, p);
    return st->run();
  }
  // The dirty set of a collection and the dirty column must agree.
  void expectDirtyMatches(const char* c) {
    const QStringList rows = column(QStringLiteral("SELECT uuid FROM rec WHERE c=? AND dirty=1"), {c});
    const std::set<QString> onDisk(rows.begin(), rows.end());
    const QSet<QString>& mem = store->dirty(c);
    const std::set<QString> inMemory(mem.begin(), mem.end());
    EXPECT_EQ(inMemory, onDisk) << c;
  }

  std::shared_ptr<Store> store;

 private:
  std::unique_ptr<FakeTime> time_;
  std::unique_ptr<sql::Db> peek_;
};
