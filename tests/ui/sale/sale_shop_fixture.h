#pragma once
// An owner's shop with its store, for the sale screen's tests: a fresh set of
// carts and no dictionary; SaleGridTest adds virtual time, a catalogue and
// the screen's product grid with its tiles.

#include "core/base/i18n.h"
#include "core/sales/cart.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/ui/ui_fixture.h"
#include "ui/sale/sale_catalogue.h"
#include "ui/sale/sale_screen.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

class SaleShopTest : public UiTest {
 protected:
  // With virtual time, made before the shop opens (its timers run on it).
  explicit SaleShopTest(bool virtualTime = false) : virtualTime_(virtualTime) {}

  void SetUp() override {
    UiTest::SetUp();
    if (virtualTime_) time_ = std::make_unique<FakeTime>();
    I18n::setDictionary({});
    Carts::resetForTests();
    configure(parseJson(R"({"role":"owner","merchant":{"id":42,"name":"Айгуль"},"shop":{"id":7,"currency_symbol":"₸"}})")
                  .value());
    ASSERT_TRUE(App::I().store());
  }
  void TearDown() override {
    closeShop();
    time_.reset();
    UiTest::TearDown();
  }

  std::unique_ptr<FakeTime> time_;

 private:
  bool virtualTime_;
};

class SaleGridTest : public SaleShopTest {
 public:
  QWidget* top() const { return window; }

  SaleScreen* screen = nullptr;
  ProductGrid* grid = nullptr;
  ProductTile* tiles = nullptr;

 protected:
  SaleGridTest() : SaleShopTest(true) {}

  // Products p1000, p1001... named "Товар 1000"..., priced 10, 11..., five of each in stock.
  void products(int n) {
    Store& store = *App::I().store();
    ASSERT_TRUE(store.batch([&] {
      for (int i = 0; i < n; ++i)
        store.put(QStringLiteral("products"), Json{{"id", "p" + std::to_string(1000 + i)},
                                                   {"name", "Товар " + std::to_string(1000 + i)},
                                                   {"price", 10 + i},
                                                   {"stock", 5}});
      return true;
    }));
  }
  void open() {
    screen = new SaleScreen;
    screen->dialogs.sound = nullptr;
    show(screen);
    drainEvents();
    grid = screen->grid();
    tiles = static_cast<ProductTile*>(grid->itemDelegate());
  }
  // Idle turns of the event loop: what waits for them runs.
  void idle() {
    for (int i = 0; i < 5; ++i) time_->advance(async::ms(1));
  }
};
