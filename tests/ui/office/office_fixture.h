#pragma once
// A shop with an open store shown in a window, for the products screen and
// its dialogs: records written straight into the store, the queued stock
// operations, and the dialog on top.

#include "core/session/session.h"
#include "core/store/store.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/buttons.h"
#include "ui/kit/dialog.h"
#include "ui/kit/label.h"
#include "ui/kit/layers.h"

#include <QLineEdit>
#include <gtest/gtest.h>
#include <memory>

class OfficeTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    signIn(Json::object(), "owner");
  }
  void TearDown() override {
    tasks_.clear();
    if (auto s = App::I().store()) runTask(s->close());
    UiTest::TearDown();
  }
  // Staff with the given permissions (the rest at their defaults), or the owner.
  void signIn(Json perms, const char* role = "staff") {
    Json cfg{{"role", role}, {"shop", {{"id", 7}, {"currency_symbol", "с."}}}};
    if (std::string(role) == "staff") cfg["employee_perms"] = std::move(perms);
    configure(cfg);
    ASSERT_TRUE(App::I().store()) << App::I().storeError().toStdString();
  }
  Store& store() { return *App::I().store(); }
  Json product(Json map) {
    Rec r = store().put(QStringLiteral("products"), map);
    EXPECT_TRUE(r);
    return r ? *r : Json();
  }
  Json stored(const Json& p) {
    Rec r = store().rawGet(QStringLiteral("products"), textOf(p["uuid"]));
    return r ? *r : Json();
  }
  std::vector<Json> ops() { return store().ops(); }

  // Keeps a started coroutine (a dialog's opener) alive until the test ends.
  void start(QCoro::Task<void> task) {
    tasks_.push_back(std::make_unique<QCoro::Task<void>>(std::move(task)));
    drainEvents();
  }
  Dialog* top() { return layers ? Dialog::top(layers->page()) : nullptr; }
  template <typename W = QWidget>
  W* part(const char* name) {
    Dialog* d = top();
    return d ? d->findChild<W*>(QString::fromLatin1(name)) : nullptr;
  }
  void press(const char* name) {
    auto* b = part<Button>(name);
    ASSERT_NE(b, nullptr) << name;
    b->click();
    settle();
  }
  void type(const char* field, const QString& text) {
    auto* f = part<QLineEdit>(field);
    ASSERT_NE(f, nullptr) << field;
    f->setText(text);
    emit f->textEdited(text);
    drainEvents();
  }
  static void settle() {
    drainEvents();
    drainEvents();
  }

  Layers* layers = nullptr;

 private:
  std::vector<std::unique_ptr<QCoro::Task<void>>> tasks_;
};
