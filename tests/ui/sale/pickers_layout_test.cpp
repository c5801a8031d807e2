// The pickers use the room they have: the variation boxes fill the card's
// width, and the client list ends above the buttons.

#include "core/base/i18n.h"
#include "core/sales/biz.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "tests/support/run_task.h"
#include "tests/support/fake_time.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/dialog.h"
#include "ui/kit/layers.h"
#include "ui/sale/clients_picker.h"
#include "ui/sale/sale_dialogs.h"

#include <QListView>
#include <gtest/gtest.h>
#include <map>

namespace {

// Awaits a task of whatever result type and throws the result away, so one Task<void> member can
// hold either picker. The task is taken by value and so lives in this coroutine's frame for as
// long as the wait lasts.
template <typename T>
QCoro::Task<void> drop(QCoro::Task<T> t) {
  co_await std::move(t);
}

class PickersLayout : public UiTest {
 protected:
  // The order matters: an open dialog is finished and its events run while the window still
  // exists, the task goes before the window whose page it was given, and the store is closed last.
  // The null pointer keeps the base teardown from seeing a deleted window.
  void TearDown() override {
    if (window) {
      if (Dialog* d = Dialog::top(window)) d->finish();
      drainEvents();
    }
    task_.reset();
    delete window;
    window = nullptr;
    drainEvents();
    if (auto s = App::I().store()) runTask(s->close());
    UiTest::TearDown();
  }
  // Keeps the picker's task while the test inspects the dialog. It stays empty until a picker
  // opens, so teardown also works after an early failed assertion.
  std::optional<QCoro::Task<void>> task_;
};

TEST_F(PickersLayout, variation_boxes_fill_each_row_of_the_card) {
  I18n::setDictionary({});
  const Json shirt = parseJson(R"({"uuid":"p","name":"Футболка","price":990,"hasVariations":true,"variations":[
    {"id":"1","opt1":"S","stock":4},{"id":"2","opt1":"M","stock":2},{"id":"3","opt1":"L","stock":1},
    {"id":"4","opt1":"XL","stock":1},{"id":"5","opt1":"XXL","stock":1}]})").value();
  Layers* layers = show(new QWidget);
  task_.emplace(drop(sale_dialogs::pickVariation(layers->page(), shirt, Biz::variations(shirt))));
  drainEvents();
  Dialog* d = Dialog::top(layers->page());
  ASSERT_NE(d, nullptr);
  QWidget* first = d->findChild<QWidget*>(QStringLiteral("variation0"));
  ASSERT_NE(first, nullptr);
  QWidget* list = first->parentWidget();
  // Boxes by row: the first row must reach across the list's width.
  std::map<int, std::pair<int, int>> rows;  // top -> (left, right)
  for (int i = 0; i < 5; ++i) {
    QWidget* box = d->findChild<QWidget*>(QStringLiteral("variation") + QString::number(i));
    ASSERT_NE(box, nullptr);
    // Only the first box at a given y inserts an entry; later ones widen it. Boxes at x 0 and x
    // 108, each 100 px wide, leave (0, 208) for their row.
    auto& r = rows.try_emplace(box->y(), box->x(), box->x() + box->width()).first->second;
    r.first = std::min(r.first, box->x());
    r.second = std::max(r.second, box->x() + box->width());
  }
  // Has to stop the test, because with a single row std::next below would give the end iterator.
  // The map is sorted by y, so begin() is the top row.
  ASSERT_GE(rows.size(), 2u);
  const auto& top = rows.begin()->second;
  EXPECT_LE(top.first, 1);
  EXPECT_GE(top.second, list->width() - 4) << "a row leaves " << list->width() - top.second << " px of the card empty";
  EXPECT_EQ(rows.begin()->first, first->y());
  EXPECT_GE(rows.size(), 2u);
  EXPECT_EQ(std::next(rows.begin())->second.first, top.first);
}

struct RoomCase {
  const char* name;
  int windowHeight;
};

class ClientListRoom : public PickersLayout, public ::testing::WithParamInterface<RoomCase> {};

TEST_P(ClientListRoom, the_client_list_ends_above_the_buttons) {
  configure(Json{{"role", "owner"}, {"shop", {{"id", 7}, {"currency_symbol", "с."}}}});
  ASSERT_TRUE(App::I().store());
  // At the 64 px a row assumed below, 30 clients need 1920 px, more than the tallest window here,
  // so the list cannot fit whole.
  for (int i = 0; i < 30; ++i)
    App::I().store()->put(QStringLiteral("clients"), Json{{"name", "Клиент " + std::to_string(i)}, {"phone", "+992 90 000 00 0" + std::to_string(i % 10)}});
  Layers* layers = show(new QWidget);
  window->resize(1366, GetParam().windowHeight);
  drainEvents();
  task_.emplace(drop(clients_picker::pickClient(layers->page(), std::nullopt, false, false)));
  drainEvents();
  Dialog* d = Dialog::top(layers->page());
  ASSERT_NE(d, nullptr);
  auto* list = d->findChild<QListView*>(QStringLiteral("clientList"));
  auto* close = d->findChild<QWidget*>(QStringLiteral("clientClose"));
  ASSERT_TRUE(list && close);
  // The list and the button may have different parents, so both edges are converted to the
  // dialog's coordinates before they are compared.
  const int listBottom = list->mapTo(d, QPoint(0, list->height())).y();
  const int buttonsTop = close->mapTo(d, QPoint(0, 0)).y();
  EXPECT_LE(listBottom, buttonsTop) << "the last row lies " << listBottom - buttonsTop << " px under the buttons";
  const QRect card = d->card()->geometry();
  // QRect::bottom() is the last row inside the rectangle: a card at y 100 and 400 px high reports
  // 499, while its edge is at 500.
  EXPECT_LE(close->mapTo(d, QPoint(0, close->height())).y(), card.bottom() + 1) << "the buttons stay on the card";
  EXPECT_GE(list->height(), 2 * 64) << "at least two rows stay visible";
}

INSTANTIATE_TEST_SUITE_P(Pickers, ClientListRoom,
                         ::testing::Values(RoomCase{"full_window", 820}, RoomCase{"low_window", 600},
                                           RoomCase{"laptop_window", 680}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
