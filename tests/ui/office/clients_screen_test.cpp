/*
 * Drives the clients screen over real store records: the order and filtering of the list, the
 * repainting of the selection, the collecting of debts and the adding of a client whose phone is
 * already known. Clients and orders are stored before the screen opens; the tests then call the
 * screen's own methods and read its rows, its detail pane, the messages and the stored records.
 * Payment and new-client tasks are started without waiting for their end, because the test has to
 * work the dialog they open.
 */
#include "ui/office/clients_screen.h"

#include "tests/ui/office/sales_office_fixture.h"
#include "ui/kit/numpad.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QWindow>
#include <QStringList>

namespace {

class ClientsScreenTest : public OfficeTest {
 protected:
  ClientsScreen* open() {
    screen = new ClientsScreen;
    layers = show(screen);
    return screen;
  }
  // Returns the record as stored, with the uuid that orders and selections need. A refused write
  // fails the test but goes on with an empty value.
  Json client(const char* json) {
    time().advance(std::chrono::seconds(1));  // each one changed later than the one before
    Rec r = store().put(QStringLiteral("clients"), Jo(json));
    EXPECT_TRUE(r);
    return r ? *r : Json();
  }
  // Nothing is prepaid here, so the whole total is owed. The creation time decides which of
  // several debts is the older.
  Json debtOf(const Json& c, double due, const char* at = "2025-03-01T10:00:00.000Z") {
    Json o = Json{{"total", due}, {"createdAt", at}};
    o["clientId"] = c["uuid"];
    return order(o);
  }
  QStringList names() {
    QStringList out;
    for (const Rec& r : screen->rows()) out << textOf(member(*r, "name"));
    return out;
  }
  ClientsScreen* screen = nullptr;
};

// Алия owes 1200 and Бахыт 500, so they lead, the larger debt first. Гуля and Вера owe nothing and
// follow by last change, Гуля having been stored later. The total is 1200 + 500 = 1700.
TEST_F(ClientsScreenTest, debtors_come_first_then_the_last_changed) {
  const Json small = client(R"({"name":"Бахыт","phone":"+7 701 555 12 34"})");
  const Json none = client(R"({"name":"Вера"})");
  const Json big = client(R"({"name":"Алия"})");
  const Json later = client(R"({"name":"Гуля"})");
  debtOf(small, 500);
  debtOf(big, 1200);
  open();
  EXPECT_EQ(names(), (QStringList{"Алия", "Бахыт", "Гуля", "Вера"}));
  EXPECT_EQ(screen->debtTotal(), QStringLiteral("Долгов всего: ") + App::I().m(1700));
  screen->setDebtorsOnly(true);
  EXPECT_EQ(names(), (QStringList{"Алия", "Бахыт"}));
  screen->setDebtorsOnly(false);
  // Three digits also search the phones and find the 555 in Бахыт's number.
  screen->setQuery(QStringLiteral("555"));
  EXPECT_EQ(names(), QStringList{"Бахыт"});
  screen->setQuery(QStringLiteral("55"));
  EXPECT_TRUE(names().isEmpty()) << "two digits search the names only";
  (void)none;
  (void)later;
}

TEST_F(ClientsScreenTest, a_selection_hidden_by_the_chip_stays_shown) {
  const Json c = client(R"({"name":"Вера"})");
  // A canceled order is no debt, so the debtors' chip empties the list, yet the order is still
  // listed in the client's detail.
  order(Json{{"clientId", c["uuid"]}, {"status", "canceled"}, {"total", 300}});
  open()->select(records::uuidOf(c));
  screen->setDebtorsOnly(true);
  EXPECT_TRUE(screen->rows().empty());
  ASSERT_NE(screen->detail(), nullptr);
  EXPECT_EQ(screen->detail()->objectName(), QStringLiteral("clientDetail"));
  EXPECT_NE(screen->detail()->findChild<QWidget*>(QStringLiteral("clientOrder0")), nullptr);
  EXPECT_EQ(screen->detail()->findChild<QWidget*>(QStringLiteral("orderDue")), nullptr)
      << "a canceled order owes nothing";
}

// What the window shows, read from what was painted rather than drawn again,
// so a row left out of a repaint keeps its old look here too.
QColor shownTint(QListView* list, int row) {
  const QRect r = list->visualRect(list->model()->index(row, 0));
  // visualRect is relative to the viewport while the picture is of the whole window, so the point
  // is carried over. It lies near the row's left edge and a little above its middle.
  const QPoint at = list->viewport()->mapTo(list->window(), QPoint(r.left() + 6, r.center().y() - 6));
  QWidget* win = list->window();
  const QImage shot = win->windowHandle()->screen()->grabWindow(win->winId()).toImage();
  // The picture is in device pixels, so on a scaled display the point has to be scaled too.
  return shot.pixelColor(at * shot.devicePixelRatio());
}

TEST_F(ClientsScreenTest, a_tap_repaints_the_row_left_and_the_row_chosen) {
  for (const char* name : {"Алия", "Бахыт", "Вера", "Гуля"}) client((R"({"name":")" + std::string(name) + "\"}").c_str());
  open();
  settle();
  auto* list = screen->findChild<QListView*>(QStringLiteral("clientsList"));
  ASSERT_NE(list, nullptr);
  // Taken before anything is selected, this is the colour that an unchosen row must return to.
  const QColor plain = shownTint(list, 0);
  // Asked at the moment of each tap, because a search changes which client a row number means.
  auto uuidAt = [&](int row) { return records::uuidOf(*screen->rows()[size_t(row)]); };
  // A search between taps lays the rows out anew: the chosen row is found again.
  const std::vector<std::pair<QString, int>> steps{{QString(), 1}, {QString(), 3}, {QStringLiteral("а"), 0}, {QString(), 2}};
  for (const auto& [query, row] : steps) {
    screen->setQuery(query);
    settle();
    screen->select(uuidAt(row));
    settle();
    // Checks all rows after each step, so both a chosen row left plain and an old row left tinted
    // are caught.
    for (int i = 0; i < int(screen->rows().size()); ++i)
      EXPECT_EQ(shownTint(list, i) != plain, i == row) << "query '" << query.toStdString() << "' row " << i;
  }
}

struct CollectCase {
  const char* name;
  const char* keys;  // typed over the suggested debt
  const char* toast;
  bool firstPaid;
  double secondPrepaid;
};

class ClientCollect : public ClientsScreenTest, public ::testing::WithParamInterface<CollectCase> {};

// The older debt is paid first. Of 120, 100 settles the first order and 20 goes to the second as a
// prepayment. Of 1000, only the 150 owed is taken and named in the message. The second order is
// then expected with prepaid still 0.
TEST_P(ClientCollect, spreads_the_payment_and_names_what_was_recorded) {
  const CollectCase& c = GetParam();
  const Json cl = client(R"({"name":"Вера"})");
  const Json first = debtOf(cl, 100, "2025-03-01T10:00:00.000Z");
  Json second = debtOf(cl, 50, "2025-03-05T10:00:00.000Z");
  open()->select(records::uuidOf(cl));
  start(screen->collect(records::uuidOf(cl), 150));
  auto* pad = inTop<Numpad>(nullptr);
  ASSERT_NE(pad, nullptr);
  for (QChar ch : QString::fromLatin1(c.keys)) {
    // The first digit replaces the suggested 150, so the keys give the amount by themselves.
    QKeyEvent e(QEvent::KeyPress, Qt::Key_0 + (ch.unicode() - '0'), Qt::NoModifier, QString(ch));
    pad->handleKey(&e);
  }
  press("paymentAccept");
  EXPECT_EQ(toast(), QString::fromUtf8(c.toast));
  EXPECT_EQ(stored(first)["paid"].get<bool>(), c.firstPaid);
  EXPECT_DOUBLE_EQ(util::toD(stored(second)["prepaid"]), c.secondPrepaid);
}

INSTANTIATE_TEST_SUITE_P(Clients, ClientCollect,
                         ::testing::Values(CollectCase{"part_of_it", "120", "Принято 120 ₸", true, 20},
                                           CollectCase{"more_than_owed", "1000", "Принято 150 ₸", true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The shop changes while the payment dialog is open; the store of the next
// shop may well stand where the first one stood.
TEST_F(ClientsScreenTest, a_payment_begun_in_one_shop_is_not_written_in_the_shop_opened_meanwhile) {
  // Both shops hold an unpaid order of 100 for a client "c1", so a payment written to the wrong
  // shop would find something to settle.
  Json eight = owner();
  eight["shop"]["id"] = 8;
  configure(eight);
  const Json there = order(Jo(R"({"uuid":"o8","clientId":"c1","total":100})"));
  configure(owner());
  client(R"({"uuid":"c1","name":"Вера"})");
  const Json here = order(Jo(R"({"uuid":"o7","clientId":"c1","total":100})"));
  open()->select(QStringLiteral("c1"));
  // Kept only to compare addresses. After the switches it may point to a store that is gone, so it
  // must not be dereferenced.
  const Store* first = App::I().store().get();
  start(screen->collect(QStringLiteral("c1"), 100));
  ASSERT_NE(inTop<Numpad>(nullptr), nullptr);
  // Shops switched to and fro, as far as it goes until shop 8's store stands
  // where shop 7's stood.
  configure(eight);
  // Stops after 20 rounds, as nothing guarantees that an address is used again. The checks below
  // hold either way.
  for (int i = 0; i < 20 && App::I().store().get() != first; ++i) {
    configure(owner());
    configure(eight);
  }
  settle();
  ASSERT_NE(inTop<Numpad>(nullptr), nullptr);
  press("paymentAccept");
  EXPECT_NE(member(stored(there), "paid"), Json(true)) << "shop 8's order was paid by shop 7's dialog";
  EXPECT_EQ(toast(), QString());
  // Back to the first shop, whose order can be read only while its store is open. It must be
  // unpaid too: the payment is dropped, not moved.
  configure(owner());
  EXPECT_NE(member(stored(here), "paid"), Json(true));
}

struct NewClientCase {
  const char* name;
  bool forbidSale;
};

class NewClientOfExistingPhone : public ClientsScreenTest, public ::testing::WithParamInterface<NewClientCase> {};

// "Новый клиент" with the phone of a client already kept selects that
// client, also one whose sale is forbidden: the screen sells nothing.
TEST_P(NewClientOfExistingPhone, selects_the_client_kept) {
  Json kept = Jo(R"({"name":"Запрет","phone":"+992 901234567"})");
  kept["forbidSale"] = GetParam().forbidSale;
  const Json existing = client(kept.dump().c_str());
  // A second client, so that the selection below can't be right merely because there is one to
  // choose.
  client(R"({"name":"Вера"})");
  open();
  start(screen->newClient());
  ASSERT_TRUE(top());
  auto* phone = inTop<QLineEdit>("clientPhone");
  ASSERT_TRUE(phone);
  // Typed without the +992 of the stored number, so the match must allow for a missing country
  // code.
  phone->setText(QStringLiteral("901234567"));
  press("clientSave");
  EXPECT_FALSE(top());
  ASSERT_TRUE(screen->selected());
  EXPECT_EQ(*screen->selected(), records::uuidOf(existing));
  // Still two clients: saving selected the one kept and added no third.
  EXPECT_EQ(store().all(QStringLiteral("clients")).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Clients, NewClientOfExistingPhone,
                         ::testing::Values(NewClientCase{"allowed", false}, NewClientCase{"sale_forbidden", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Leading spaces are skipped and the letter is capitalised. A digit or an emoji ends the search
// with "#", even when a letter follows, as in "1-й клиент".
TEST(ClientInitial, is_the_first_letter_or_a_hash) {
  EXPECT_EQ(ClientsScreen::initial(QStringLiteral("  алия")), QStringLiteral("А"));
  EXPECT_EQ(ClientsScreen::initial(QStringLiteral("1-й клиент")), QStringLiteral("#"));
  EXPECT_EQ(ClientsScreen::initial(QStringLiteral("😀 Вера")), QStringLiteral("#"));
  EXPECT_EQ(ClientsScreen::initial(QString()), QStringLiteral("#"));
  // Quote marks and other punctuation are not initials: the letter after them is.
  EXPECT_EQ(ClientsScreen::initial(QStringLiteral("«Альфа»")), QStringLiteral("А"));
  EXPECT_EQ(ClientsScreen::initial(QStringLiteral("»alfa")), QStringLiteral("A"));
  EXPECT_EQ(ClientsScreen::initial(QStringLiteral("\"(Вера)\"")), QStringLiteral("В"));
  // The quote mark is passed over, but the digit after it decides: the result is "#", not the
  // letter "й" further on.
  EXPECT_EQ(ClientsScreen::initial(QStringLiteral("«1-й»")), QStringLiteral("#"));
}

}  // namespace
