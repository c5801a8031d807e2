// Renders the back-office screens to PNG files in both looks when
// TARVELL_GALLERY_DIR names a folder; skipped otherwise.

#include "core/base/prefs.h"
#include "tests/ui/office/sales_office_fixture.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/theme.h"
#include "ui/office/clients_screen.h"
#include "ui/office/order_edit_dialog.h"
#include "ui/office/orders_screen.h"
#include "ui/office/reports_screen.h"

#include <QDir>
#include <functional>

namespace {

// Each test shows one screen over the same small shop and photographs it with shots(). The shop is
// filled in SetUp, before a screen exists, so a screen finds its records in the store when it is
// built.
class OfficeGallery : public OfficeTest {
 protected:
  void SetUp() override {
    OfficeTest::SetUp();
    dir_ = galleryDir();
    // GTEST_SKIP returns from SetUp at this point, so without a folder nothing below it runs.
    // TearDown still runs after a skip and just applies the default theme again.
    if (dir_.isEmpty()) GTEST_SKIP() << "TARVELL_GALLERY_DIR is not set";
    theme::apply(theme::buildTheme(Pal{}));
    Prefs::set(QStringLiteral("orderEdit"), true);
    shop();
  }
  void TearDown() override {
    // A failed ASSERT in shots() can leave the dark theme on, and the next test has to start from
    // the light one.
    theme::apply(theme::buildTheme(Pal{}));
    OfficeTest::TearDown();
  }
  // The palette goes to two places, the theme and the PalScope in the window; changing one alone
  // would mix both looks in a picture. A screen must already be shown, as the PalScope is looked
  // up in the window.
  void look(bool dark) {
    const Pal pal = dark ? Pal::make(true, QStringLiteral("ocean")) : Pal{};
    theme::apply(theme::buildTheme(pal));
    window->findChild<PalScope*>()->setPal(pal);
    window->update();
  }
  // Both looks of what is shown now: name_light.png and name_dark.png.
  void shots(const char* name) {
    for (bool dark : {false, true}) {
      look(dark);
      settle();
      const QString path = dir_ + QLatin1Char('/') + QString::fromLatin1(name) +
                           (dark ? QStringLiteral("_dark.png") : QStringLiteral("_light.png"));
      ASSERT_TRUE(window->grab().save(path)) << path.toStdString();
    }
    // Back to light, so that what the test does next, such as selecting an order, starts from the
    // light look.
    look(false);
  }

  void shop() {
    store().put(QStringLiteral("employees"), Jo(R"({"uuid":"e1","name":"Дана"})"));
    Rec tea = store().put(QStringLiteral("products"), Jo(R"({"name":"Чай зелёный","price":450,"cost":300,"stock":3,"minQty":5})"));
    store().put(QStringLiteral("products"), Jo(R"({"name":"Кофе в зёрнах","price":2900,"stock":0,"minQty":2})"));
    store().put(QStringLiteral("products"), Jo(R"({"name":"Печенье","price":350,"stock":1,"minQty":3,"unit":"кг"})"));
    Rec aliya = store().put(QStringLiteral("clients"), Jo(R"({"name":"Алия Сеитова","phone":"+7 701 555 12 34","note":"Берёт по пятницам"})"));
    store().put(QStringLiteral("clients"), Jo(R"({"name":"Бахыт","phone":"+7 702 111 22 33"})"));
    store().put(QStringLiteral("clients"), Jo(R"({"name":"Гуля"})"));
    // put() gives back the stored record, and the orders below need its uuid to refer to this
    // product and this client.
    const std::string teaId = records::uuidOf(*tea).toStdString();
    const std::string aliyaId = records::uuidOf(*aliya).toStdString();
    struct O {
      int code;
      const char* at;
      double total;
      const char* status;
      bool paid;
      double prepaid;
      const char* source;
      const char* method;
      bool client;
      const char* actor;
    };
    const O orders[] = {{101, "2025-03-08T09:10:00.000Z", 900, "done", true, 0, "offline", "cash", false, ""},
                        {102, "2025-03-08T10:25:00.000Z", 1350, "new", false, 400, "offline", "cash", true, "e1"},
                        {103, "2025-03-08T11:40:00.000Z", 2900, "canceled", false, 0, "instagram", "card", true, ""},
                        {104, "2025-03-08T11:55:00.000Z", 3250, "delivering", true, 0, "catalog", "online", false, "e1"},
                        {98, "2025-03-07T15:00:00.000Z", 2700, "done", true, 0, "offline", "card", false, ""}};
    for (const O& o : orders) {
      Json j{{"code", o.code},       {"createdAt", o.at},         {"total", o.total},   {"status", o.status},
             {"paid", o.paid},       {"prepaid", o.prepaid},      {"source", o.source}, {"paymentMethod", o.method},
             {"discount", 0},        {"actorEmployeeId", o.actor}};
      // The second line takes what the first leaves of the total, so the lines add up: 1350 gives
      // 2 x 450 and a remainder of 450, while 900 leaves a price of 0.
      j["items"] = Json::array({Json{{"productId", teaId}, {"name", "Чай зелёный"}, {"price", 450}, {"cost", 300},
                                     {"qty", o.total / 450 >= 2 ? 2 : 1}},
                                Json{{"productId", "p2"}, {"name", "Печенье"}, {"label", "овсяное"},
                                     {"price", o.total - 450 * (o.total / 450 >= 2 ? 2 : 1)}, {"qty", 1}}});
      if (o.client) {
        j["clientId"] = aliyaId;
        j["clientName"] = "Алия Сеитова";
        j["clientPhone"] = "+7 701 555 12 34";
      }
      // An empty actor means no employee, and the order gets an owner id instead.
      if (!*o.actor) j["actorOwnerId"] = 42;
      Rec r = store().put(QStringLiteral("orders"), j);
      if (o.code == 102) {
        // Kept as stored, because the order tests select it by its uuid. It is unpaid with 400
        // prepaid and has a client, an employee and a note, so the detail has all of these to
        // show.
        second_ = *r;
        store().put(QStringLiteral("orderNotes"), Json{{"orderId", r->at("uuid")}, {"text", "Доставить после 18:00"}});
      }
    }
  }

  QString dir_;
  Json second_;
};

TEST_F(OfficeGallery, orders_and_the_order_detail) {
  auto* screen = new OrdersScreen;
  layers = show(screen);
  shots("orders");
  screen->select(textOf(member(second_, "uuid")));
  shots("order_detail");
}

TEST_F(OfficeGallery, order_edit) {
  auto* screen = new OrdersScreen;
  layers = show(screen);
  screen->select(textOf(member(second_, "uuid")));
  start(OrderEditDialog::open(screen, second_));
  // One press comes before the picture, so that it does not show the dialog as freshly opened.
  press("orderEditPlus0");
  shots("order_edit");
}

TEST_F(OfficeGallery, clients) {
  auto* screen = new ClientsScreen;
  layers = show(screen);
  // front() needs at least one row; with none, the picture is taken without a selection.
  if (!screen->rows().empty()) screen->select(records::uuidOf(*screen->rows().front()));
  shots("clients");
}

TEST_F(OfficeGallery, reports) {
  auto* screen = new ReportsScreen;
  layers = show(screen);
  shots("reports");
}

}  // namespace
