#pragma once
// A signed-in owner's shop for the back-office screens: the real database in
// a temporary home, virtual time (the device zone stands for the shop's),
// and helpers to store orders and to answer the dialogs the screens open.

#include "core/base/util.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/buttons.h"
#include "ui/kit/dialog.h"
#include "ui/kit/label.h"
#include "ui/kit/layers.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

inline Json Jo(const char* text) { return parseJson(text).value(); }

class OfficeTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    time_ = std::make_unique<FakeTime>(QDateTime(QDate(2025, 3, 8), QTime(12, 0), Qt::UTC));
    configure(owner());
    ASSERT_TRUE(App::I().store()) << App::I().storeError().toStdString();
  }
  void TearDown() override {
    tasks_.clear();
    if (auto s = App::I().store()) runTask(s->close());
    UiTest::TearDown();
    time_.reset();
  }
  static Json owner() {
    return Jo(R"({"role":"owner","merchant":{"id":42,"name":"Айгуль"},"shop":{"id":7,"currency_symbol":"₸"}})");
  }
  static Json staff(const char* perms) {
    Json cfg = Jo(R"({"role":"staff","merchant":{"id":42},"shop":{"id":7,"currency_symbol":"₸"},
                      "employee_uuid":"emp-1","staff_name":"Дана"})");
    cfg["employee_perms"] = Jo(perms);
    return cfg;
  }

  Store& store() { return *App::I().store(); }
  FakeTime& time() { return *time_; }

  // Stores an order; missing fields get a live unpaid till sale of 2025-03-08 10:00.
  Json order(Json o) {
    auto def = [&](const char* k, Json v) {
      if (!o.contains(k)) o[k] = std::move(v);
    };
    def("code", 1);
    def("status", "new");
    def("paid", false);
    def("prepaid", 0);
    def("total", 100);
    def("source", "offline");
    def("createdAt", "2025-03-08T10:00:00.000Z");
    def("items", Json::array());
    Rec r = store().put(QStringLiteral("orders"), o);
    EXPECT_TRUE(r);
    return r ? *r : Json();
  }
  Json stored(const Json& o) {
    Rec r = store().rawGet(QStringLiteral("orders"), textOf(member(o, "uuid")));
    return r ? *r : Json();
  }

  // Starts an action that opens dialogs; keeps it running until the test ends.
  void start(QCoro::Task<void> task) {
    tasks_.push_back(std::make_unique<QCoro::Task<void>>(std::move(task)));
    settle();
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) drainEvents();
  }
  Dialog* top() { return layers ? Dialog::top(layers->page()) : nullptr; }
  template <typename W = QWidget>
  W* inTop(const char* name) {
    Dialog* d = top();
    return d ? d->findChild<W*>(QString::fromLatin1(name)) : nullptr;
  }
  // Presses a button of the topmost dialog.
  void press(const char* name) {
    QWidget* w = inTop<QWidget>(name);
    ASSERT_NE(w, nullptr) << name;
    ASSERT_TRUE(w->isEnabled()) << name;
    if (auto* b = qobject_cast<Button*>(w)) {
      b->click();
    } else {
      tap(w);
    }
    settle();
  }
  QString toast() {
    QWidget* t = layers ? layers->findChild<QWidget*>(QStringLiteral("toast")) : nullptr;
    if (!t || !t->isVisible()) return {};
    auto* l = t->findChild<Label*>();
    return l ? l->text() : QString();
  }

  Layers* layers = nullptr;

 private:
  std::unique_ptr<FakeTime> time_;
  std::vector<std::unique_ptr<QCoro::Task<void>>> tasks_;
};
