// A dialog over the sale screen holds the keyboard: Tab and Shift+Tab go
// round the dialog, and nothing typed reaches the screen under the scrim.

#include "core/base/i18n.h"
#include "core/sales/cart.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "tests/support/run_task.h"
#include "tests/support/fake_time.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/dialog.h"
#include "ui/kit/layers.h"
#include "ui/sale/pay_dialog.h"
#include "ui/sale/sale_catalogue.h"
#include "ui/sale/sale_dialogs.h"
#include "ui/sale/sale_screen.h"

#include <QApplication>
#include <QLineEdit>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Opens the payment, quantity and discount dialogs in turn over a live sale screen and drives Tab,
// Shift+Tab, a forced focus change and typed digits through them. The fixture's open() seeds the
// held cart, starts the dialog's coroutine and keeps its task in task_, so the dialog stays up
// while the test body sends keys. The body checks after each focus step that the focus is still in
// the dialog, and at the end that screen, cart and dialog are unchanged.
enum class Which { Pay, Qty, Discount };

struct ModalCase {
  const char* name;
  Which which;
};

// The dialogs' coroutines answer with different types; awaiting one here and discarding its answer
// lets task_ hold whichever was opened. The task is taken by value so that it lives in this
// coroutine's frame until it ends.
template <typename T>
QCoro::Task<void> drop(QCoro::Task<T> t) {
  co_await std::move(t);
}

class ModalKeys : public UiTest, public ::testing::WithParamInterface<ModalCase> {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    I18n::setDictionary({});
    Carts::resetForTests();
    configure(J(R"({"role":"owner","merchant":{"id":42,"name":"Айгуль"},"shop":{"id":7,"currency_symbol":"₸"}})"));
    ASSERT_TRUE(App::I().store());
    screen = new SaleScreen;
    layers = show(screen);
    drainEvents();
  }
  // Order matters: finishing the dialog and draining lets the waiting coroutine run on before its
  // task is destroyed and the shop closes under it.
  void TearDown() override {
    if (Dialog* d = Dialog::top(screen)) d->finish();
    drainEvents();
    task_.reset();
    closeShop();
    UiTest::TearDown();
  }
  static Json J(const char* text) { return parseJson(text).value(); }

  Dialog* open(Which which) {
    CartLine l;
    l.productId = QStringLiteral("p");
    l.name = QStringLiteral("Чай");
    l.price = 100;
    l.qty = 1;
    Carts::CartPtr cart = Carts::list().front();
    // Exactly one line, so a product added by a stray scan would show in the final count.
    cart->lines = {l};
    switch (which) {
      case Which::Pay: task_.emplace(drop(pay_dialog::showPayDialog(screen, cart))); break;
      case Which::Qty: task_.emplace(drop(sale_dialogs::askQty(screen, J(R"({"uuid":"p","name":"Яблоки","unit":"кг"})")))); break;
      case Which::Discount: task_.emplace(drop(sale_dialogs::askDiscount(screen, cart))); break;
    }
    drainEvents();
    return Dialog::top(screen);
  }
  bool inside(Dialog* d) {
    // No focus at all counts as outside, so a dialog that merely drops the focus fails too.
    QWidget* f = QApplication::focusWidget();
    return f && (f == d || d->isAncestorOf(f));
  }

  SaleScreen* screen = nullptr;
  Layers* layers = nullptr;
  std::optional<QCoro::Task<void>> task_;
};

TEST_P(ModalKeys, tab_goes_round_the_dialog_and_no_key_reaches_the_screen) {
  Dialog* d = open(GetParam().which);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(inside(d));
  QWidget* first = QApplication::focusWidget();
  // Round the dialog both ways, far more often than it has controls.
  for (int i = 0; i < 25; ++i) {
    // The focused widget is read again for each press, because the press before may have moved it.
    pressKey(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(inside(d)) << "Tab " << i;
  }
  for (int i = 0; i < 25; ++i) {
    pressKey(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(inside(d)) << "Shift+Tab " << i;
  }
  EXPECT_NE(first, nullptr);

  // Focus put on the screen's search field (a click through, a stray call)
  // goes back to the dialog, so a scan typed now cannot reach the screen.
  screen->searchField()->setFocus(Qt::MouseFocusReason);
  drainEvents();
  EXPECT_TRUE(inside(d));
  for (QChar c : QStringLiteral("4600000000017")) pressKey(QApplication::focusWidget(), c.unicode(), Qt::NoModifier, c);
  EXPECT_TRUE(screen->searchField()->text().isEmpty());
  EXPECT_EQ(Carts::list().front()->lines.size(), 1u);
  EXPECT_EQ(Dialog::top(screen), d);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, ModalKeys,
                         ::testing::Values(ModalCase{"payment", Which::Pay}, ModalCase{"quantity", Which::Qty},
                                           ModalCase{"discount", Which::Discount}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
