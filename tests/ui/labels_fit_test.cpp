// Every control of fixed width that shows a translated text leaves it room
// enough, in every language of the dictionary: the text is measured with the
// font the control paints it in, against the room the laid-out control
// gives it (a cut label reads as another word, or as nothing).

#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/sales/cart.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/buttons.h"
#include "ui/kit/dialog.h"
#include "ui/kit/label.h"
#include "ui/kit/layers.h"
#include "ui/kit/parts.h"
#include "ui/manage/settings_screen.h"
#include "ui/office/orders_screen.h"
#include "ui/office/products_screen.h"
#include "ui/office/reports_screen.h"
#include "ui/sale/pay_dialog.h"
#include "ui/sale/sale_catalogue.h"
#include "ui/sale/sale_dialogs.h"
#include "ui/sale/sale_screen.h"

#include <gtest/gtest.h>
#include <QFontMetricsF>
#include <functional>

namespace {

// One text on show: where, what, in which font, and the width it may take.
struct Room {
  // Goes into the failure message only, to tell which control is too narrow.
  QString where;
  QString text;
  QFont font;
  // In pixels; a text exactly this wide still fits.
  double room;
};

using Rooms = std::vector<Room>;

// The texts of the kit's fixed-width parts under w: segment labels, chips
// and buttons, as far as they are on show.
void kitRooms(QWidget* w, const QString& where, Rooms& out) {
  for (const Seg* s : w->findChildren<Seg*>()) {
    // Visibility is asked relative to w, so parts on a hidden pane are left out even though they
    // exist as children.
    if (!s->isVisibleTo(w)) continue;
    for (int i = 0; i < s->labels().size(); ++i)
      out.push_back(
          {where + QStringLiteral(" segment ") + s->objectName(), s->labels()[i], Seg::textFont(), s->textRoom(i)});
  }
  for (const Chip* c : w->findChildren<Chip*>())
    if (c->isVisibleTo(w))
      out.push_back({where + QStringLiteral(" chip"), c->label(), Chip::textFont(), c->textRoom()});
  // Buttons without a text have nothing to measure and add no row.
  for (const Button* b : w->findChildren<Button*>())
    if (b->isVisibleTo(w) && !b->text().isEmpty())
      out.push_back({where + QStringLiteral(" button ") + b->objectName(), b->text(), b->textFont(), b->textRoom()});
}

// The labels of the boxes of this name: tiles that are buttons in all but name.
void tileRooms(QWidget* w, const QString& boxName, Rooms& out) {
  // The name is matched as a prefix, so "payMethod_" takes in every box whose name goes on after
  // it. The room is the label's width at this moment, so the layout must have settled before the
  // call.
  for (QWidget* box : w->findChildren<QWidget*>()) {
    if (!box->objectName().startsWith(boxName) || !box->isVisibleTo(w)) continue;
    for (const Label* l : box->findChildren<Label*>())
      out.push_back({box->objectName(), l->text(), l->labelFont(), double(l->width())});
  }
}

// Declared ahead because the two types need each other: the fixture's parameter points to a
// Control, and a Control's function takes the fixture.
struct Control;

// One case is one language with one control. The helpers are public because the free functions
// below, not the test body, call them.
class LabelsFit : public UiTest, public ::testing::WithParamInterface<std::tuple<const char*, const Control*>> {
 public:
  // Language, carts and store are put back before the base class tears down, so the next case
  // doesn't start with this one's language or carts.
  void TearDown() override {
    useRussian();
    Carts::resetForTests();
    if (auto s = App::I().store()) runTask(s->close());
    UiTest::TearDown();
  }
  // Comes before catalogue(), which uses the store without checking for it.
  void shop() {
    configure(Json{{"role", "owner"},
                   {"merchant", {{"id", 42}, {"name", "Aigul"}}},
                   {"shop", {{"id", 7}, {"uuid", "s1"}, {"name", "Rohat"}, {"currency_symbol", "₸"}}}});
    ASSERT_TRUE(App::I().store());
  }
  // Products of every stock kind: counted, sold out, not counted, by weight.
  std::vector<Rec> catalogue() {
    return seedCatalogue(*App::I().store(), {"Milk 3.2% 1 l", "Kefir", "Apple juice", "White bread", "Green tea"},
                         {"Drinks", "Bakery"});
  }
  Layers* showPage(QWidget* page) { return show(page); }
};

struct Control {
  const char* name;
  // Brings the control on show, in the language already set, and appends its texts to the list.
  void (*rooms)(LabelsFit&, Rooms&);
};

// ---------- the controls ----------

enum class PayView { Cash, Debt, Sold };

// The payment dialog of a two-line cash sale (quick amounts 2 490 to
// 10 000), in debt mode, or after the sale.
void payDialog(LabelsFit& t, PayView view, Rooms& out) {
  // Declared first and so destroyed last: the dialog, its task and the cart live wholly under the
  // faked clock.
  FakeTime time;
  Prefs::set(QStringLiteral("autoPrint"), false);
  t.shop();
  QWidget* page = t.showPage(new QWidget)->page();
  Carts::CartPtr cart = twoOfOne(QStringLiteral("Green tea"));
  cart->client = Json{{"uuid", "c1"}, {"name", "Dilnoza"}, {"phone", "+992 900 11 22 33"}};
  // The dialog is open by the time this call returns, so the next line can look it up without
  // draining events.
  auto task = pay_dialog::showPayDialog(page, cart);
  auto* d = qobject_cast<PayDialog*>(Dialog::top(page));
  // A failed assertion leaves only this helper. The test body goes on with an empty list and fails
  // there too.
  ASSERT_TRUE(d);
  // Cash needs no step of its own: it is the state the dialog opens in.
  if (view == PayView::Debt) d->_pick(QStringLiteral("debt"));
  if (view == PayView::Sold) d->_confirm();
  drainEvents();
  tileRooms(d, QStringLiteral("payQuick"), out);
  tileRooms(d, QStringLiteral("payMethod_"), out);
  kitRooms(d, QStringLiteral("pay"), out);
  // Finished and drained here, while the page, the cart and the faked clock still exist for
  // whatever the task does as it ends.
  d->finish();
  drainEvents();
}

// A Control holds a plain function pointer, which can't carry a view along, so each view gets a
// function of its own.
void payCash(LabelsFit& t, Rooms& out) { payDialog(t, PayView::Cash, out); }
void payDebt(LabelsFit& t, Rooms& out) { payDialog(t, PayView::Debt, out); }
void paySold(LabelsFit& t, Rooms& out) { payDialog(t, PayView::Sold, out); }

void saleScreen(LabelsFit& t, Rooms& out) {
  FakeTime time;
  t.shop();
  const std::vector<Rec> products = t.catalogue();
  seedCart(products, {0, 2}, Json{{"name", "Dana"}, {"phone", "+77011112233"}});
  Carts::startNew();
  auto* screen = new SaleScreen;
  t.showPage(screen);
  kitRooms(screen, QStringLiteral("sale"), out);
  // The badges are not found as child widgets, so their font and room come from ProductTile. The
  // tile size is read only after the screen is shown, when the grid has been laid out.
  const QSizeF tile = screen->grid()->tileSize();
  for (const Rec& p : products) {
    const auto badge = sale_catalogue::stockBadge(*p);
    if (!badge) continue;
    // Each badge is measured for both kinds of tile, whichever the product would really get, as
    // font and room depend on the photo.
    for (bool photo : {false, true})
      out.push_back({photo ? QStringLiteral("sale, photo tile badge") : QStringLiteral("sale, tile badge"), badge->text,
                     ProductTile::badgeFont(photo), ProductTile::badgeRoom(tile, photo)});
  }
}

void productsScreen(LabelsFit& t, Rooms& out) {
  FakeTime time;
  t.shop();
  const std::vector<Rec> products = t.catalogue();
  auto* screen = new ProductsScreen;
  t.showPage(screen);
  kitRooms(screen, QStringLiteral("products"), out);
  // Every product's stock text is measured, whether or not its row is in view, through functions
  // that need no widget.
  for (const Rec& p : products)
    out.push_back({QStringLiteral("products, stock button"), ProductsGrid::stockText(*p), ProductsGrid::stockFont(),
                   ProductsGrid::stockTextRoom()});
}

// A screen of the shell, shown whole.
template <typename Screen>
void screen(LabelsFit& t, Rooms& out) {
  // No catalogue is seeded here, so only texts that show without products are measured. The class
  // name tells the screens apart in a failure message.
  FakeTime time;
  t.shop();
  auto* s = new Screen;
  t.showPage(s);
  kitRooms(s, QString::fromLatin1(s->metaObject()->className()), out);
}

void discountDialog(LabelsFit& t, Rooms& out) {
  FakeTime time;
  t.shop();
  Layers* layers = t.showPage(new QWidget);
  Carts::CartPtr cart = twoOfOne(QStringLiteral("Green tea"));
  auto task = sale_dialogs::askDiscount(layers->page(), cart);
  Dialog* d = Dialog::top(layers->page());
  ASSERT_TRUE(d);
  drainEvents();
  kitRooms(d, QStringLiteral("discount"), out);
  d->finish();
  drainEvents();
}

// The questions of the till, each with the answer that carries it out.
struct Question {
  // The Russian source text, which is also the dictionary key; it is translated only when the
  // question is asked.
  const char* title;
  // A function rather than a string, so the lookup runs after the test has set the language. Some
  // answers also name a context: "Выйти" is looked up under "quit" for the program and under "sign
  // out" for the till, so the two may differ in translation.
  QString (*yes)();
  bool danger;
};

void questions(LabelsFit& t, Rooms& out) {
  const Question asked[] = {
      {"Очистить чек?", [] { return i18n::txt("Очистить"); }, true},
      {"Оформить возврат?", [] { return i18n::in("action", "Возврат"); }, true},
      {"Отменить заказ?", [] { return i18n::txt("Отменить заказ"); }, true},
      {"Восстановить заказ?", [] { return i18n::txt("Восстановить"); }, false},
      {"Отметить выполненным?", [] { return i18n::txt("Да"); }, false},
      {"Отправить SMS-чек?", [] { return i18n::txt("Отправить"); }, false},
      {"Выйти из программы?", [] { return i18n::in("quit", "Выйти"); }, false},
      {"Выйти из кассы?", [] { return i18n::in("sign out", "Выйти"); }, true},
      {"Сменить кассира?", [] { return i18n::txt("Сменить"); }, false},
      {"Снять ПИН-код с настроек?", [] { return i18n::txt("Снять"); }, false},
      {"Удалить товар?", [] { return i18n::txt("Удалить"); }, true},
      {"Сохранить изменения?", [] { return i18n::txt("Сохранить"); }, false},
  };
  Layers* layers = t.showPage(new QWidget);
  // One question at a time: each is finished and drained before the next opens, so Dialog::top
  // finds the dialog just asked for.
  for (const Question& q : asked) {
    auto task = kit::confirm(layers->page(), i18n::txt(q.title), std::nullopt, q.yes(), q.danger);
    Dialog* d = Dialog::top(layers->page());
    ASSERT_TRUE(d);
    drainEvents();
    // The untranslated title names the question the same way in every language.
    kitRooms(d, QString::fromUtf8(q.title), out);
    d->finish();
    drainEvents();
  }
}

// The test parameters point into this array, so it has to live as long as the tests do. Each name
// becomes part of a test name and may hold only letters, digits and underscores.
const Control kControls[] = {
    {"pay_cash", payCash},
    {"pay_debt", payDebt},
    {"pay_sold", paySold},
    {"sale_screen", saleScreen},
    {"products_screen", productsScreen},
    {"settings_screen", screen<SettingsScreen>},
    {"orders_screen", screen<OrdersScreen>},
    {"reports_screen", screen<ReportsScreen>},
    {"discount_dialog", discountDialog},
    {"questions", questions},
};

// Russian and the languages of the dictionary.
const char* const kLangs[] = {"ru", "en", "tg", "uz", "kk", "ky", "ar", "fa",
                              "tr", "es", "pt", "br", "id", "hi", "th", "tl"};

TEST_P(LabelsFit, every_text_fits_its_control) {
  const auto [lang, control] = GetParam();
  // Set before the control is built, so that its texts are made in this language from the start.
  useLanguage(QString::fromLatin1(lang));
  // A language absent from the dictionary would show Russian and be measured as such, so one known
  // word must come back changed. Russian itself is the source text and is exempt.
  if (QLatin1String(lang) != QLatin1String("ru")) {
    ASSERT_NE(i18n::txt("Оплата"), QStringLiteral("Оплата")) << "the dictionary has no " << lang;
  }
  Rooms rooms;
  control->rooms(*this, rooms);
  // Without this, a control that yielded no rows would pass with nothing measured.
  ASSERT_FALSE(rooms.empty()) << control->name << " shows no text";
  for (const Room& r : rooms) {
    // Measured in the painting font, not the application's default. The check doesn't stop at the
    // first text that is too wide, so one run lists them all.
    const double width = QFontMetricsF(r.font).horizontalAdvance(r.text);
    EXPECT_LE(width, r.room) << lang << ", " << r.where.toStdString() << ": \"" << r.text.toStdString() << "\" is "
                             << width << " px wide in " << r.room << " px";
  }
}

// Every language meets every control: 16 languages by 10 controls give 160 cases.
INSTANTIATE_TEST_SUITE_P(Langs, LabelsFit, ::testing::Combine(::testing::ValuesIn(kLangs), ::testing::ValuesIn([] {
                                                                std::vector<const Control*> out;
                                                                // Taken by reference, so the pointer leads to the
                                                                // array's entry and not to a copy that ends with the
                                                                // loop.
                                                                for (const Control& c : kControls) out.push_back(&c);
                                                                return out;
                                                              }())),
                         [](const auto& info) {
                           // Gives names such as "ru_pay_cash", by which a single case can be
                           // picked.
                           return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param)->name;
                         });

}  // namespace
