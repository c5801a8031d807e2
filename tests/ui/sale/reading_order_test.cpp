// Right-to-left details of the till: the order in which the letters of key
// hints and names end up on screen, and where an empty search field puts its
// cursor, in Arabic and Persian with English as the control.

#include "core/base/i18n.h"
#include "core/sales/cart.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/ui/kit/drawn_text.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/dialog.h"
#include "ui/kit/label.h"
#include "ui/kit/layers.h"
#include "ui/kit/parts.h"
#include "ui/kit/person_chip.h"
#include "ui/kit/style.h"
#include "ui/office/clients_screen.h"
#include "ui/office/office_parts.h"
#include "ui/office/orders_screen.h"
#include "ui/office/product_picker.h"
#include "ui/sale/cart_panel.h"
#include "ui/sale/pay_dialog.h"
#include "ui/sale/sale_catalogue.h"

#include <QLineEdit>
#include <QListView>
#include <gtest/gtest.h>
#include <memory>

namespace {

class ReadingTest : public UiTest {
 protected:
  void TearDown() override {
    if (pay_) {
      pay_->finish();
      drainEvents();
    }
    task_.reset();
    closeShop();
    useRussian();
    UiTest::TearDown();
  }
  // The payment dialog of two of one product, for a client when one is named.
  PayDialog* pay(const QString& client = {}) {
    configure(Json{{"role", "owner"},
                   {"merchant", {{"id", 42}, {"name", "Aigul"}}},
                   {"shop", {{"id", 7}, {"uuid", "s1"}, {"name", "Rohat"}, {"currency_symbol", "₸"}}}});
    Carts::CartPtr cart = twoOfOne(QStringLiteral("Green tea"));
    if (!client.isEmpty()) cart->client = Json{{"uuid", "c1"}, {"name", client.toStdString()}, {"phone", "+992 900 11 22 33"}};
    Layers* layers = show(new QWidget);
    task_ = std::make_unique<QCoro::Task<bool>>(pay_dialog::showPayDialog(layers->page(), cart));
    pay_ = qobject_cast<PayDialog*>(Dialog::top(layers->page()));
    return pay_;
  }

  FakeTime time_;
  std::unique_ptr<QCoro::Task<bool>> task_;
  PayDialog* pay_ = nullptr;
};

struct LangCase {
  const char* lang;
  bool rtl;
};

const auto kLangs = ::testing::Values(LangCase{"ar", true}, LangCase{"fa", true}, LangCase{"en", false});
std::string langName(const ::testing::TestParamInfo<LangCase>& info) { return info.param.lang; }

class KeyHintOrder : public ReadingTest, public ::testing::WithParamInterface<LangCase> {};

TEST_P(KeyHintOrder, digit_keys_read_zero_to_nine_in_every_language) {
  useLanguage(QString::fromLatin1(GetParam().lang));
  PayDialog* d = pay();
  ASSERT_TRUE(d);
  KeyHint* hint = d->findChild<KeyHint*>();
  ASSERT_TRUE(hint);
  ASSERT_EQ(hint->layoutDirection(), GetParam().rtl ? Qt::RightToLeft : Qt::LeftToRight);
  const auto drawn = drawnTexts(hint);
  for (const auto& [first, last] : {std::pair{"0", "9"}, std::pair{"5", "8"}}) {
    const auto a = xOf(drawn, QString::fromLatin1(first)), b = xOf(drawn, QString::fromLatin1(last));
    ASSERT_TRUE(a && b) << first << " or " << last << " is not painted";
    EXPECT_LT(*a, *b) << first << " is painted right of " << last;
  }
}

INSTANTIATE_TEST_SUITE_P(Langs, KeyHintOrder, kLangs, langName);

// A name reads in the direction of its first strong letter, whatever the
// window's: a Latin name keeps its words in order in Arabic, an Arabic name
// reads right to left in English.
class NameOrder : public ReadingTest, public ::testing::WithParamInterface<NameCase> {
 protected:
  void expectOrder(const std::vector<DrawnText>& drawn, const char* where) {
    expectReadingOrder(drawn, GetParam(), where);
  }
};

TEST_P(NameOrder, takes_the_direction_of_its_first_strong_letter) {
  const NameCase c = GetParam();
  useLanguage(QString::fromLatin1(c.lang));
  const QString name = QString::fromUtf8(c.name);

  CartLine line;
  line.productId = QStringLiteral("p1");
  line.name = name;
  line.price = 120;
  line.qty = 2;
  CartLines rows({});
  rows.resize(420, 300);
  rows.setLines({line});
  expectOrder(drawnTexts(&rows), "cart row");

  PersonChip chip(PersonChip::initialOf(name), name, QStringLiteral("Владелец"), {}, {});
  chip.resize(chip.sizeHint());
  expectOrder(drawnTexts(&chip), "sign-in chip");

  PayDialog* d = pay(name);
  ASSERT_TRUE(d);
  d->_pick(QStringLiteral("debt"));
  drainEvents();
  auto* client = d->findChild<Label*>(QStringLiteral("payClient"));
  ASSERT_TRUE(client);
  expectOrder(drawnTexts(client), "payment client");
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameOrder,
    ::testing::Values(NameCase{"latin_in_arabic", "ar", "Milk 3.2% 1 l", "Milk", "l", true},
                      NameCase{"latin_first_in_persian", "fa", "Coca-Cola زیرو", "Coca", "زیرو", true},
                      NameCase{"arabic_in_english", "en", "حليب Milk", "حليب", "Milk", false},
                      NameCase{"arabic_in_arabic", "ar", "خبز أبيض", "خبز", "أبيض", false}),
    [](const auto& info) { return std::string(info.param.id); });

// An empty search field blinks its cursor on the side its hint starts from.
class EmptySearchCursor : public ReadingTest, public ::testing::WithParamInterface<LangCase> {};

TEST_P(EmptySearchCursor, stands_where_the_hint_starts) {
  const LangCase c = GetParam();
  useLanguage(QString::fromLatin1(c.lang));
  auto* page = new QWidget;
  auto* sale = new SearchField({}, page);
  auto* office = office::searchField("officeSearch", i18n::t(QStringLiteral("Поиск или штрихкод")), page);
  sale->setGeometry(0, 0, 600, 56);
  office->setGeometry(0, 80, 600, 56);
  show(page);
  for (QLineEdit* f : {static_cast<QLineEdit*>(sale), office}) {
    ASSERT_TRUE(f->text().isEmpty());
    f->setFocus();
    f->grab();  // the field places its text while it paints
    const QRect cursor = f->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const bool right = cursor.center().x() > f->width() / 2;
    EXPECT_EQ(right, c.rtl) << f->objectName().toStdString() << " cursor at x " << cursor.center().x();
  }
}

INSTANTIATE_TEST_SUITE_P(Langs, EmptySearchCursor, kLangs, langName);

// A shop whose currency is written in letters with a dot, as "сом." is: in
// a right-to-left window it must follow its figure, not lead it.
class ShopReading : public ReadingTest, public ::testing::WithParamInterface<LangCase> {
 protected:
  Store& shop() {
    useLanguage(QString::fromLatin1(GetParam().lang));
    configure(Json{{"role", "owner"},
                   {"merchant", {{"id", 42}, {"name", "Aigul"}}},
                   {"shop", {{"id", 7}, {"uuid", "s1"}, {"name", "Rohat"}, {"currency_symbol", "сом."}}}});
    EXPECT_TRUE(App::I().store());
    return *App::I().store();
  }
  // The figure and its currency, as painted: the figure on the left.
  static void expectFigureFirst(QWidget* w, const char* where) {
    const auto drawn = drawnTexts(w);
    const auto figure = xOf(drawn, QStringLiteral("350")), currency = xOf(drawn, QStringLiteral("сом"));
    std::string all;
    for (const DrawnText& d : drawn) all += "[" + d.text.toStdString() + "]";
    ASSERT_TRUE(figure && currency) << where << ": the amount is not painted in " << all;
    EXPECT_LT(*figure, *currency) << where << ": the currency is painted before the figure";
  }
};

TEST_P(ShopReading, an_amount_reads_figure_then_currency_in_painted_lists) {
  Store& store = shop();
  store.put(QStringLiteral("orders"), Json{{"code", 7}, {"total", 1350}, {"itemsTotal", 1350}, {"status", "done"},
                                           {"paid", true}, {"paymentMethod", "cash"}, {"source", "offline"},
                                           {"createdAt", "2025-03-08T11:00:00.000Z"}});
  store.put(QStringLiteral("products"), Json{{"name", "Green tea"}, {"price", 1350}});
  auto* orders = new OrdersScreen;
  Layers* layers = show(orders);
  drainEvents();
  auto* list = orders->findChild<QListView*>(QStringLiteral("ordersList"));
  ASSERT_TRUE(list);
  ASSERT_EQ(orders->rows().size(), 1u);
  expectFigureFirst(list->viewport(), "orders list");

  auto picking = product_picker::pickProduct(layers->page());
  drainEvents();
  Dialog* picker = Dialog::top(layers->page());
  ASSERT_TRUE(picker);
  auto* products = picker->findChild<QListView*>(QStringLiteral("productPickList"));
  ASSERT_TRUE(products);
  expectFigureFirst(products->viewport(), "product picker");
  picker->finish();
  drainEvents();
}

// The clients screen's search field leads with its magnifier and its hint
// on the side a reader starts from, as the sale and products fields do, and
// an empty field puts its cursor there.
TEST_P(ShopReading, the_clients_search_leads_on_the_reading_side) {
  const bool rtl = GetParam().rtl;
  shop();
  auto* screen = new ClientsScreen;
  show(screen);
  drainEvents();
  auto* field = screen->findChild<QLineEdit*>(QStringLiteral("clientsSearch"));
  ASSERT_TRUE(field);
  ASSERT_TRUE(field->text().isEmpty());
  const double middle = field->width() / 2.0;
  const auto drawn = drawnTexts(field);
  const auto glyph = xOf(drawn, st::glyph(st::icon::kSearch));
  ASSERT_TRUE(glyph) << "no magnifier painted";
  EXPECT_EQ(*glyph > middle, rtl) << "magnifier at x " << *glyph;
  std::optional<double> hint;
  for (const DrawnText& d : drawn)
    if (!d.text.trimmed().isEmpty() && d.text != st::glyph(st::icon::kSearch)) hint = d.at.x() + d.width / 2;
  ASSERT_TRUE(hint) << "no hint painted";
  EXPECT_EQ(*hint > middle, rtl) << "hint centred at x " << *hint;
  EXPECT_EQ(*glyph > *hint, rtl) << "the magnifier does not lead the hint";
  field->setFocus();
  field->grab();  // the field places its text while it paints
  const QRect cursor = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  EXPECT_EQ(cursor.center().x() > middle, rtl) << "cursor at x " << cursor.center().x();
}

INSTANTIATE_TEST_SUITE_P(Langs, ShopReading, kLangs, langName);

}  // namespace
