// A screen that stays open keeps what it read (figures, records, search
// keys) for as long as nothing it depends on moves. Each case moves one thing
// a screen's answer depends on while the screen stands, and compares what it
// shows then with a screen made afresh over the shop opened anew, its lists
// read from the rows: nothing kept may show through.

#include "core/sales/biz.h"
#include "core/store/sqlite_lib.h"
#include "tests/ui/kit/drawn_text.h"
#include "tests/ui/office/sales_office_fixture.h"
#include "ui/office/clients_screen.h"
#include "ui/office/orders_screen.h"
#include "ui/office/products_screen.h"
#include "ui/office/reports_screen.h"
#include "ui/sale/sale_screen.h"

#include <QDir>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <ostream>
#include <cmath>
#include <tuple>

namespace {

enum class Screen { Reports, Clients, Orders, Products, Sale };

// Declared early because a step takes the fixture by reference and MemoCase, the fixture's own
// parameter type, holds steps. Steps are plain function pointers, so they must be static members
// and reach the test's state through the argument.
class KeptScreens;
using Step = void (*)(KeptScreens&);

// The lines of one look that the other lacks, each side marked.
QString difference(const QStringList& kept, const QStringList& fresh) {
  QStringList out;
  // Membership is tested without regard to order or repeats: two looks with the same lines in
  // another order fail the comparison in the test yet give an empty text here.
  for (const QString& l : kept)
    if (!fresh.contains(l)) out << QStringLiteral("  kept only:  ") + l;
  for (const QString& l : fresh)
    if (!kept.contains(l)) out << QStringLiteral("  fresh only: ") + l;
  return out.join(QLatin1Char('\n'));
}

struct MemoCase {
  const char* name;
  Screen screen;
  Step before;  // the shop as the screen is made over it
  Step change;  // what moves while it stands
  // The change must show: what the screen showed before differs from what a
  // fresh one shows after.
  bool shows = true;
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it a failing case
// would be shown as raw bytes.
void PrintTo(const MemoCase& c, std::ostream* os) { *os << c.name; }

class KeptScreens : public OfficeTest, public ::testing::WithParamInterface<MemoCase> {
 public:
  // The configuration in force. reopen() and unreadableNewest() derive from it, so a step that
  // moves to another shop or other rights goes through use(), which keeps it current.
  Json cfg = shop(7);

  static Json shop(int id, const char* zone = "UTC") {
    Json c = owner();
    c["shop"]["id"] = id;
    c["shop"]["timezone"] = zone;
    return c;
  }
  // Whether staff see others' sales is a key of the configuration itself, beside the permissions
  // and not among them, so it can be switched while perms stays the same.
  static Json staffOf(int id, bool seesOthers, const char* perms = R"({"canSeeFinance":true})") {
    Json c = staff(perms);
    c["shop"]["id"] = id;
    c["shop"]["timezone"] = "UTC";
    c["employee_can_see_others"] = seesOthers;
    return c;
  }
  // A failed ASSERT leaves only this function, not the step that called it; the test body
  // therefore looks at HasFatalFailure() after each step.
  void use(Json c) {
    cfg = std::move(c);
    configure(cfg);
    settle();
    ASSERT_TRUE(App::I().store());
  }
  // A new store over the same file: new record objects, nothing read yet.
  void reopen() {
    // Goes by way of shop id 0, so that the second configure() is a move to another shop and not a
    // repeat of the one already set.
    Json none = cfg;
    none["shop"]["id"] = 0;
    configure(none);
    configure(cfg);
    settle();
  }
  // The sale is done and paid unless a client is named; then it is left unpaid, so its whole total
  // is owed. Ids are given by the caller because make() selects "o1" and "c1" by name.
  Json sale(const char* id, double total, const char* at, const char* actor = "", const char* client = nullptr) {
    Json o{{"uuid", id},      {"code", 1},         {"total", total},          {"paid", true},
           {"status", "done"}, {"createdAt", at}, {"actorEmployeeId", actor}};
    if (client) {
      o["clientId"] = client;
      o["clientName"] = "Асель";
      o["paid"] = false;
    }
    return order(o);
  }
  void pull(const char* collection, Json rec) {
    rec["updatedAt"] = "2025-03-08T12:30:00.000Z";  // after the local writes
    // Only merges; it does not call App::changed(). A step that wants the screens told has to do
    // so itself. The check keeps a case from going on when the merge reports failure.
    ASSERT_TRUE(store().batch([&] { return store().applyRemote(QString::fromLatin1(collection), rec); }));
  }
  void catalogue() {
    store().put(QStringLiteral("categories"), Json{{"uuid", "cat1"}, {"name", "Напитки"}});
    // Neither product has "напитки" in its name, so the search set in make() can find p1 only
    // through its category. That is what makes a renamed or deleted category show in the list.
    store().put(QStringLiteral("products"), Json{{"uuid", "p1"}, {"name", "Апельсин"}, {"price", 10}, {"categoryId", "cat1"}});
    store().put(QStringLiteral("products"), Json{{"uuid", "p2"}, {"name", "Хлеб"}, {"price", 5}});
  }

  // Makes both the kept and the fresh screen, so the two start from the same selection or search
  // text and can differ only in what they read.
  QWidget* make() {
    switch (GetParam().screen) {
      case Screen::Reports:
        return new ReportsScreen;
      case Screen::Clients: {
        auto* s = new ClientsScreen;
        s->select(QStringLiteral("c1"));
        return s;
      }
      case Screen::Orders: {
        auto* s = new OrdersScreen;
        s->select(QStringLiteral("o1"));
        return s;
      }
      case Screen::Products: {
        auto* s = new ProductsScreen;
        s->findChild<QLineEdit*>(QStringLiteral("productsSearch"))->setText(QStringLiteral("напитки"));
        return s;
      }
      case Screen::Sale: {
        auto* s = new SaleScreen;
        s->_setSearch(QStringLiteral("напитки"));
        return s;
      }
    }
    return nullptr;
  }

  // What the screen shows: the texts it paints, by where they stand; for the
  // catalogues, whose tiles are pictures, the products listed.
  QStringList look(QWidget* w) {
    // Pending events are run first, so a refresh that the change has queued is part of what gets
    // compared.
    settle();
    QStringList out;
    if (auto* p = qobject_cast<ProductsScreen*>(w)) {
      // Names are taken in the order listed and not sorted, so a wrong order fails the comparison
      // too.
      for (const Rec& r : p->_list()) out << textOf(member(*r, "name"));
      return out;
    }
    if (auto* s = qobject_cast<SaleScreen*>(w)) {
      for (const Rec& r : s->_filtered()) out << textOf(member(*r, "name"));
      return out;
    }
    std::vector<DrawnText> drawn = drawnTexts(w);
    std::vector<std::tuple<long, long, QString>> placed;
    // Positions are rounded to whole pixels with y first: a text at x 12.4, y 30.2 becomes "30,12
    // text".
    for (const DrawnText& d : drawn)
      if (!d.text.trimmed().isEmpty()) placed.emplace_back(std::lround(d.at.y()), std::lround(d.at.x()), d.text);
    // Sorting makes the result independent of the order of painting, which may differ between an
    // updated screen and a new one.
    std::sort(placed.begin(), placed.end());
    for (const auto& [y, x, text] : placed) out << QStringLiteral("%1,%2 %3").arg(y).arg(x).arg(text);
    return out;
  }

  // ---- the shop before, and what moves ----

  static void salesOfTwo(KeptScreens& t) {
    t.use(KeptScreens::staffOf(7, true));
    // The two sales differ in employee, emp-1 against none, so switching employee_can_see_others
    // can tell them apart. Both name client c1 and are therefore unpaid.
    t.sale("o1", 100, "2025-03-08T09:00:00.000Z", "emp-1", "c1");
    t.sale("o2", 200, "2025-03-08T10:00:00.000Z", "", "c1");
    t.store().put(QStringLiteral("clients"), Json{{"uuid", "c1"}, {"name", "Асель"}, {"phone", "+77001234567"}});
  }
  static void othersHidden(KeptScreens& t) { t.use(KeptScreens::staffOf(7, false)); }

  static void salesAroundMidnightUtc(KeptScreens& t) {
    t.use(KeptScreens::shop(7));
    // In UTC the sales fall on 8 March at 01:00 and 7 March at 20:00. Tokyo is nine hours ahead,
    // which makes them 10:00 and 05:00, both on 8 March: that day's sum goes from 100 to 150 with
    // no record touched.
    t.sale("o1", 100, "2025-03-08T01:00:00.000Z", "", "c1");
    t.sale("o2", 50, "2025-03-07T20:00:00.000Z");
    t.store().put(QStringLiteral("clients"), Json{{"uuid", "c1"}, {"name", "Асель"}});
  }
  static void toTokyo(KeptScreens& t) { t.use(KeptScreens::shop(7, "Asia/Tokyo")); }

  // Two shops whose stores open with the same count of writes.
  static void twoShops(KeptScreens& t) {
    t.use(KeptScreens::shop(8));
    t.sale("o1", 800, "2025-03-08T09:00:00.000Z");
    t.store().put(QStringLiteral("clients"), Json{{"uuid", "c8"}, {"name", "Берик"}});
    t.use(KeptScreens::shop(7));
    // Same order id and time as in shop 8 but 700 against 800, so an answer kept by order id or by
    // count of writes alone would show the other shop's figure.
    t.sale("o1", 700, "2025-03-08T09:00:00.000Z");
    t.store().put(QStringLiteral("clients"), Json{{"uuid", "c1"}, {"name", "Асель"}});
    // Shop 7 has just been written to; opening it anew puts its store in the state shop 8's will
    // be in when the change step opens that one.
    t.reopen();
  }
  static void toShop8(KeptScreens& t) { t.use(KeptScreens::shop(8)); }

  static void todaysSale(KeptScreens& t) {
    t.use(KeptScreens::shop(7));
    t.sale("o1", 100, "2025-03-08T10:00:00.000Z");
  }
  // Moves 12 h 10 min: a clock standing at noon comes to 00:10 of the next day, and the sale is no
  // longer today's. No record changes and no notice is sent.
  static void pastMidnight(KeptScreens& t) { t.time().advance(std::chrono::minutes(12 * 60 + 10)); }

  static void twoOrders(KeptScreens& t) {
    t.use(KeptScreens::shop(7));
    t.sale("o1", 100, "2025-03-08T09:00:00.000Z");
    t.sale("o2", 50, "2025-03-08T10:00:00.000Z");
  }
  // A page of a sync pass merged (no notice until the pass ends), then a tap.
  static void mergedThenTapped(KeptScreens& t) {
    Rec o1 = t.store().get(QStringLiteral("orders"), QStringLiteral("o1"));
    // Edits a copy, so the record object the screen may still hold keeps its old total of 100 and
    // only the merge brings in 70.
    Json pulled = *o1;
    pulled["total"] = 70;
    t.pull("orders", pulled);
    // Steps get only the fixture, so the screen is reached through layers. This works in a change
    // step alone, since the test sets layers after the before step has run.
    dynamic_cast<OrdersScreen*>(t.layers->page())->select(QStringLiteral("o1"));
  }

  static void ownOrderMayBeCanceled(KeptScreens& t) {
    // The permissions text replaces the default one, and mayNotCancel() differs from it in
    // canCancelOrders only, so the case moves a single right.
    t.use(KeptScreens::staffOf(7, true, R"({"canCancelOrders":true})"));
    Json o = t.sale("o1", 100, "2025-03-08T09:00:00.000Z", "emp-1");
    // sale() writes orders as done; a second write under the same uuid turns this one into a new
    // order.
    o["status"] = "new";
    t.store().put(QStringLiteral("orders"), o);
  }
  static void mayNotCancel(KeptScreens& t) { t.use(KeptScreens::staffOf(7, true, R"({"canCancelOrders":false})")); }

  // The newest order's record no longer decodes; the file is opened anew.
  static void unreadableNewest(KeptScreens& t) {
    t.use(KeptScreens::shop(7));
    t.sale("o1", 100, "2025-03-08T08:00:00.000Z");
    t.sale("o2", 200, "2025-03-08T09:00:00.000Z");
    t.sale("o3", 300, "2025-03-08T10:00:00.000Z");
    Json none = t.cfg;
    none["shop"]["id"] = 0;
    // Leaves the shop before the file is edited directly, so that the damaged row is met by a
    // store that has not yet read it.
    t.configure(none);
    sql::Db peek;
    ASSERT_TRUE(peek.open(QDir(t.at(QStringLiteral("data"))).filePath(Store::dbFileName(7))));
    // The JSON is cut off after its first comma, so it cannot be parsed, while the row itself
    // stays in the table.
    ASSERT_TRUE(peek.exec("UPDATE rec SET j='{\"uuid\":\"o3\",' WHERE uuid='o3'"));
    peek.close();
    // use() takes its argument by value, so handing it the fixture's own cfg is a copy first and
    // then a move back.
    t.use(t.cfg);
  }
  static void nothing(KeptScreens&) {}

  static void drinks(KeptScreens& t) {
    t.use(KeptScreens::shop(7));
    t.catalogue();
  }
  static void drinksRenamed(KeptScreens& t) {
    t.pull("categories", Json{{"uuid", "cat1"}, {"name", "Соки"}, {"createdAt", "2025-03-01T00:00:00.000Z"}});
    // Sends the notice that pull() leaves out, as mergedThenTapped() does not: here the screen is
    // told of the merge and has to drop what it kept.
    App::I().changed(false);
  }
  static void drinksDeleted(KeptScreens& t) {
    // The deleted category keeps its name and p1 still points to it, so a search key that ignores
    // the deleted mark would go on matching "напитки".
    t.pull("categories",
           Json{{"uuid", "cat1"}, {"name", "Напитки"}, {"deleted", true}, {"createdAt", "2025-03-01T00:00:00.000Z"}});
    App::I().changed(false);
  }
};

TEST_P(KeptScreens, show_what_a_screen_made_afresh_shows) {
  const MemoCase& c = GetParam();
  c.before(*this);
  ASSERT_FALSE(HasFatalFailure());
  QWidget* kept = make();
  layers = show(kept);
  const QStringList before = look(kept);
  c.change(*this);
  ASSERT_FALSE(HasFatalFailure());
  // Read before reopen(), because a new store would give the kept screen a reason to read
  // everything again and hide a stale answer.
  const QStringList shown = look(kept);

  reopen();
  // The fresh screen must not take its order list from the index, or a fault in the index would
  // appear on both sides and compare equal.
  store()._useOrderIndex(false);
  QWidget* fresh = make();
  layers->setPage(fresh);
  const QStringList truth = look(fresh);
  EXPECT_TRUE(shown == truth) << difference(shown, truth).toStdString();
  if (c.shows) {
    // Compares with the fresh look, not the kept one: a case whose change alters nothing would
    // pass the check above without testing anything.
    EXPECT_NE(before, truth) << "the change must show on a fresh screen";
  }
}

// Each row pairs the shop as it was with one move. The unreadable row is there from the start and
// nothing moves, so its shows is false; what it compares is the list as normally read with the
// list read from the rows.
const MemoCase kCases[] = {
    MemoCase{"reports_zone", Screen::Reports, KeptScreens::salesAroundMidnightUtc, KeptScreens::toTokyo},
    MemoCase{"reports_rights", Screen::Reports, KeptScreens::salesOfTwo, KeptScreens::othersHidden},
    MemoCase{"reports_shop", Screen::Reports, KeptScreens::twoShops, KeptScreens::toShop8},
    MemoCase{"reports_past_midnight", Screen::Reports, KeptScreens::todaysSale, KeptScreens::pastMidnight},
    MemoCase{"clients_zone", Screen::Clients, KeptScreens::salesAroundMidnightUtc, KeptScreens::toTokyo},
    MemoCase{"clients_rights", Screen::Clients, KeptScreens::salesOfTwo, KeptScreens::othersHidden},
    MemoCase{"clients_shop", Screen::Clients, KeptScreens::twoShops, KeptScreens::toShop8},
    MemoCase{"orders_merge_in_a_pass", Screen::Orders, KeptScreens::twoOrders, KeptScreens::mergedThenTapped},
    MemoCase{"orders_past_midnight", Screen::Orders, KeptScreens::todaysSale, KeptScreens::pastMidnight},
    MemoCase{"orders_rights", Screen::Orders, KeptScreens::ownOrderMayBeCanceled, KeptScreens::mayNotCancel},
    MemoCase{"orders_unreadable_row", Screen::Orders, KeptScreens::unreadableNewest, KeptScreens::nothing, false},
    MemoCase{"products_category_renamed", Screen::Products, KeptScreens::drinks, KeptScreens::drinksRenamed},
    MemoCase{"sale_category_deleted", Screen::Sale, KeptScreens::drinks, KeptScreens::drinksDeleted},
};

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Screens, KeptScreens, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
