#pragma once
// A signed-in shop for the management screens: the shop's real database in a
// temporary home, a window to show a screen in, and the ways a test reads
// what the user sees (toasts, texts, the top dialog).

#include "core/base/i18n.h"
#include "core/base/json.h"
#include "core/session/session.h"
#include "core/store/sqlite_lib.h"
#include "core/store/store.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/dialog.h"
#include "ui/kit/label.h"
#include "ui/kit/layers.h"

#include <QDir>
#include <memory>

inline Json J(const char* text) { return parseJson(text).value(); }

class ManageTest : public UiTest {
 protected:
  static constexpr qint64 kShop = 7;

  void SetUp() override {
    UiTest::SetUp();
    I18n::setDictionary({});
    signIn(owner());
  }
  void TearDown() override {
    delete window;
    window = nullptr;
    drainEvents();
    peek_.reset();
    if (auto s = App::I().store()) runTask(s->close());
    UiTest::TearDown();
  }

  static Json owner(const char* shopExtra = R"({"shifts_enabled":true})") {
    Json c = J(R"({"role":"owner","merchant":{"id":42,"name":"Айгуль"},
                   "shop":{"id":7,"name":"Лавка","currency_symbol":"₸","timezone":"Asia/Tashkent"}})");
    c["shop"].update(J(shopExtra));
    return c;
  }
  static Json staff(const char* perms = "{}", const char* shopExtra = R"({"shifts_enabled":true})") {
    Json c = owner(shopExtra);
    c["role"] = "staff";
    c["employee_uuid"] = "emp-1";
    c["staff_name"] = "Дана";
    c["employee_perms"] = J(perms);
    return c;
  }
  void signIn(Json cfg) {
    configure(std::move(cfg));
    ASSERT_TRUE(App::I().store()) << App::I().storeError().toStdString();
  }
  Store& store() { return *App::I().store(); }

  template <typename W>
  W* showScreen(W* screen) {
    layers = show(screen);
    drainEvents();
    return screen;
  }
  void settle() { drainEvents(); }

  Dialog* top() const { return Dialog::top(layers->page()); }
  // A visible widget of that name inside root (the top dialog when none).
  template <typename W = QWidget>
  W* find(const char* name, QWidget* root = nullptr) const {
    QWidget* in = root ? root : static_cast<QWidget*>(top());
    if (!in) return nullptr;
    for (W* w : in->findChildren<W*>(QString::fromLatin1(name)))
      if (w->isVisibleTo(in)) return w;
    return nullptr;
  }
  QString toastText() const {
    for (QWidget* t : layers->findChildren<QWidget*>(QStringLiteral("toast"), Qt::FindDirectChildrenOnly))
      if (t->isVisible())
        if (auto* l = t->findChild<Label*>()) return l->text();
    return {};
  }
  // Every label shown under root, joined by "|".
  static QString texts(QWidget* root) {
    QStringList out;
    for (Label* l : root->findChildren<Label*>())
      if (l->isVisibleTo(root)) out << l->text();
    return out.join(QLatin1Char('|'));
  }

  // Every later insert of a record of this collection fails, as a full disk
  // or a broken file would make it.
  void failWritesOf(const char* collection) {
    if (!peek_) {
      peek_ = std::make_unique<sql::Db>();
      ASSERT_TRUE(peek_->open(QDir(at(QStringLiteral("data"))).filePath(Store::dbFileName(kShop))));
    }
    const QByteArray text = QStringLiteral("CREATE TRIGGER fail_%1 BEFORE INSERT ON rec WHEN NEW.c='%1' "
                                           "BEGIN SELECT RAISE(ABORT, 'planted'); END")
                                .arg(QString::fromLatin1(collection))
                                .toUtf8();
    ASSERT_TRUE(peek_->exec(text.constData()));
  }

  Layers* layers = nullptr;

 private:
  std::unique_ptr<sql::Db> peek_;
};
