// Every screen follows a new language and a new theme while it is shown, in
// the root view the program runs: the language and the theme switched the
// way the settings page switches them, then the system's own look changing
// under the "system" theme. After each switch the screen must paint the new
// palette and read in the new language at once, with no text left in Russian
// that the dictionary translates, and look as it does when built afresh.

#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/loyalty/bonuses.h"
#include "core/loyalty/promos.h"
#include "core/sales/cart.h"
#include "core/sales/shifts.h"
#include "core/session/api.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/ui/ui_fixture.h"
#include "ui/frame/language.h"
#include "ui/frame/pos_app.h"
#include "ui/frame/shell.h"
#include "ui/kit/buttons.h"
#include "ui/kit/dialog.h"
#include "ui/kit/label.h"
#include "ui/kit/layers.h"
#include "ui/kit/parts.h"
#include "ui/kit/theme.h"
#include "ui/manage/bonus_screen.h"
#include "ui/manage/settings_screen.h"
#include "ui/manage/shift_screen.h"
#include "ui/office/clients_screen.h"
#include "ui/office/orders_screen.h"
#include "ui/office/products_screen.h"
#include "ui/office/reports_screen.h"
#include "ui/sale/pay_dialog.h"
#include "ui/sale/sale_screen.h"
#include "ui/signin/login_screen.h"
#include "ui/signin/sign_in_flow.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTextDocumentFragment>
#include <QWindow>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

// The palette colour a probe must find painted.
enum class Role { Surface, Fill, Background, Primary, Muted, PrimarySoftOnBackground };

QRgb colourOf(const Pal& pal, Role role) {
  const Neutral& n = pal.neutral();
  switch (role) {
    case Role::Surface: return n.surface;
    case Role::Fill: return n.fill;
    case Role::Background: return n.background;
    case Role::Primary: return pal.primary().rgba();
    case Role::Muted: return n.mutedText;
    case Role::PrimarySoftOnBackground: {
      // Blended as the painter blends it.
      QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
      one.fill(QColor::fromRgba(n.background));
      QPainter p(&one);
      p.fillRect(QRect(0, 0, 1, 1), pal.primarySoft());
      p.end();
      return one.pixel(0, 0);
    }
  }
  return 0;
}

// Half way down (or across).
constexpr int kMid = -100000;

// A place to look at: a visible widget of that name and a point in it, by
// default in the left padding of a panel, half way down; a negative place
// counts from the right or bottom edge.
struct Probe {
  const char* widget;
  Role role;
  QPoint at = {6, kMid};
};

// A figure tile whose value or sub line is drawn in a colour of the palette.
struct KpiProbe {
  const char* widget;
  std::optional<Role> value;
  std::optional<Role> sub;
};

// The English of the real dictionary: every source text it translates must
// be gone from a screen shown in English.
const QHash<QString, QString>& english() {
  static const QHash<QString, QString> dict = [] {
    QFile f(QStringLiteral(TARVELL_TEST_ASSETS "/assets/i18n.json"));
    QHash<QString, QString> out;
    if (!f.open(QIODevice::ReadOnly)) return out;
    const QJsonObject en = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("en")).toObject();
    for (auto it = en.begin(); it != en.end(); ++it) out.insert(it.key(), it.value().toString());
    return out;
  }();
  return dict;
}

// What a reader sees under root: labels, buttons, segment choices, field
// hints, tooltips and the names of chips.
QStringList shownTexts(QWidget* root) {
  QStringList out;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(root)) continue;
    if (auto* l = qobject_cast<Label*>(w)) out << l->text();
    if (auto* b = qobject_cast<Button*>(w)) out << b->text();
    if (auto* seg = qobject_cast<Seg*>(w)) out << seg->labels();
    if (auto* e = qobject_cast<QLineEdit*>(w)) out << e->placeholderText();
    QString tip = w->toolTip();
    if (tip.startsWith(QLatin1Char('<'))) tip = QTextDocumentFragment::fromHtml(tip).toPlainText();
    out << tip << w->accessibleName();
  }
  out.removeAll(QString());
  return out;
}

class LookSwitch;

struct ScreenCase {
  const char* name;
  // Shows the screen in the root; returns the widget the checks look in.
  std::function<QWidget*(LookSwitch&)> open;
  std::vector<Probe> probes;
  // A text shown in Russian first that must read in English after the switch
  // (by default the dictionary's English of it).
  const char* text;
  const char* english = nullptr;
  // A widget whose whole picture, switched while shown, must be the one it
  // has when built after the switch (words painted into cached pictures).
  const char* picture = nullptr;
  std::vector<KpiProbe> kpis = {};
};

class LookSwitch : public UiTest, public ::testing::WithParamInterface<ScreenCase> {
 public:
  PosApp* root = nullptr;
  Json client;
  Json order;

  // The screen as a section page of the root.
  QWidget* page(QWidget* screen) {
    root->layers()->setPage(screen);
    settle();
    return screen;
  }
  // A two-pane screen with one record chosen, its detail on the right.
  template <typename Screen>
  QWidget* chosen(const Json& record) {
    auto* s = new Screen;
    page(s);
    s->select(records::uuidOf(record));
    settle();
    return s;
  }
  // The dialog a started action opened over the root.
  QWidget* dialog(QCoro::Task<bool> task) {
    tasks_.push_back(std::make_unique<QCoro::Task<bool>>(std::move(task)));
    settle();
    return Dialog::top(root->layers()->page());
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) drainEvents();
  }

 protected:
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_FALSE(english().isEmpty());
    time_ = std::make_unique<FakeTime>(QDateTime(QDate(2025, 3, 8), QTime(12, 0), Qt::UTC));
    Api::setBase(QStringLiteral("http://127.0.0.1:1/sapi"));  // nothing answers: stored copies show
    Bonuses::resetForTests();
    Promos::resetForTests();
    Carts::resetForTests();
    I18n::setDictionary({{QStringLiteral("en"), english()}});
    Prefs::set(QStringLiteral("mode"), QStringLiteral("light"));
    App::I().setLang(QStringLiteral("ru"));
    configure(parseJson(R"({"role":"owner","merchant":{"id":42,"name":"Айгуль"},
                            "shop":{"id":7,"name":"Лавка","currency_symbol":"₸","shifts_enabled":true}})")
                  .value());
    ASSERT_TRUE(App::I().store());
    seed();
  }
  void TearDown() override {
    tasks_.clear();
    closeShop();
    I18n::setLang(QStringLiteral("ru"));
    language::apply();
    I18n::setDictionary({});
    theme::setSystemDarkReader({});
    theme::apply(theme::buildTheme(Pal{}));
    UiTest::TearDown();
    time_.reset();
  }

  void seed() {
    Store& store = *App::I().store();
    const std::vector<Rec> products =
        seedCatalogue(store, {"Чай", "Сахар", "Молоко", "Хлеб", "Рис"}, {"Напитки", "Бакалея"});
    client = *store.put(QStringLiteral("clients"), Json{{"name", "Алия"}, {"phone", "+992 90 123 45 67"}});
    seedCart(products, {0, 1}, client);
    order = *store.put(QStringLiteral("orders"),
                       Json{{"code", 17},
                            {"status", "new"},
                            {"paid", false},
                            {"prepaid", 0},
                            {"total", 230},
                            {"source", "offline"},
                            {"createdAt", "2025-03-08T10:00:00.000Z"},
                            {"clientId", records::uuidOf(client)},
                            {"clientName", "Алия"},
                            {"clientPhone", "+992 90 123 45 67"},
                            {"items", Json::array({Json{{"name", "Чай"}, {"qty", 2}, {"price", 115}}})}});
    store.put(QStringLiteral("orderNotes"), Json{{"orderId", records::uuidOf(order)}, {"text", "Оформил: Владелец"}});
    Shifts::open(100.0);
    // Sold-out products show, with their "Нет на складе" on the tile.
    Prefs::set(QStringLiteral("sellOos"), true);
    Prefs::set(Promos::_key(), Json::array({Json{{"code", "SPRING"}, {"kind", "percent"}, {"value", 10},
                                                  {"uses", 3}, {"active", true}}}));
  }

  // The root as the program makes it, 1366 x 820.
  void makeRoot() {
    root = new PosApp;
    window = root;
    root->resize(1366, 820);
    root->show();
    settle();
  }

 protected:
  std::vector<std::unique_ptr<QCoro::Task<bool>>> tasks_;

 private:
  std::unique_ptr<FakeTime> time_;
};

QRgb pixelAt(QWidget* in, const Probe& p) {
  QWidget* w = nullptr;
  for (QWidget* c : in->findChildren<QWidget*>(QString::fromLatin1(p.widget)))
    if (c->isVisibleTo(in)) w = c;
  if (!w && in->objectName() == QLatin1String(p.widget)) w = in;
  if (!w) {
    ADD_FAILURE() << "no widget " << p.widget;
    return 0;
  }
  const QImage img = w->grab().toImage();
  auto place = [](int v, int size) { return v == kMid ? size / 2 : v < 0 ? size + v : v; };
  const QPoint at(place(p.at.x(), img.width()), place(p.at.y(), img.height()));
  return img.pixel(at) | 0xFF000000u;
}

std::string hex(QRgb c) { return QString::number(c, 16).toStdString(); }

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

// The probes find the palette's colours and no translated source text is left.
void expectShownIn(QWidget* shown, const Pal& pal, const ScreenCase& c, const char* when) {
  for (const Probe& p : c.probes)
    EXPECT_EQ(hex(pixelAt(shown, p)), hex(colourOf(pal, p.role))) << when << ' ' << p.widget;
  for (const KpiProbe& k : c.kpis) {
    auto* kpi = shown->findChild<Kpi*>(QString::fromLatin1(k.widget));
    ASSERT_NE(kpi, nullptr) << k.widget;
    if (k.value) {
      EXPECT_EQ(hex(kpi->valueLineColor().rgba()), hex(colourOf(pal, *k.value))) << when << ' ' << k.widget;
    }
    if (k.sub) {
      EXPECT_EQ(hex(kpi->subLineColor().rgba()), hex(colourOf(pal, *k.sub))) << when << ' ' << k.widget;
    }
  }
  const QStringList texts = shownTexts(shown);
  const QString en = c.english ? QString::fromUtf8(c.english) : english().value(QString::fromUtf8(c.text));
  ASSERT_FALSE(en.isEmpty()) << c.text;
  EXPECT_TRUE(texts.contains(en)) << when << ": " << en.toStdString() << " not in "
                                  << texts.join(QLatin1Char('|')).toStdString();
  for (const QString& t : texts) {
    const auto it = english().constFind(t);
    EXPECT_FALSE(it != english().constEnd() && *it != t) << when << ", still in Russian: " << t.toStdString();
  }
}

TEST_P(LookSwitch, a_new_language_and_a_new_theme_show_at_once) {
  const ScreenCase& c = GetParam();
  makeRoot();
  QWidget* shown = c.open(*this);
  ASSERT_NE(shown, nullptr);
  const Pal light = PosApp::palette();
  ASSERT_FALSE(light.dark);
  for (const Probe& p : c.probes)
    ASSERT_EQ(hex(pixelAt(shown, p)), hex(colourOf(light, p.role))) << "light " << p.widget;
  const QString ru = QString::fromUtf8(c.text);
  ASSERT_TRUE(shownTexts(shown).contains(ru)) << shownTexts(shown).join(QLatin1Char('|')).toStdString();

  // Each switched while the screen is shown (the language and the theme as
  // the appearance section switches them, then the system's own look); the
  // screen as it is built afresh after that switch must look the same.
  auto picture = [&] {
    return c.picture ? shown->findChild<QWidget*>(QString::fromLatin1(c.picture))->grab().toImage() : QImage();
  };
  auto reopen = [&] {
    tasks_.clear();
    delete window;
    window = nullptr;
    drainEvents();
    makeRoot();
    shown = c.open(*this);
  };
  // The screen shown through a switch, then built afresh after it: both in
  // the new look, and alike.
  auto switchedAndRebuilt = [&](const Pal& pal, const std::string& change, const std::string& after) {
    expectShownIn(shown, pal, c, (change + " while shown").c_str());
    const QImage switched = picture();
    reopen();
    ASSERT_NE(shown, nullptr);
    expectShownIn(shown, pal, c, ("built after " + after).c_str());
    EXPECT_TRUE(switched == picture()) << c.picture << " differs from one built after " << after;
  };

  App::I().setLang(QStringLiteral("en"));
  settle();
  switchedAndRebuilt(light, "language switched", "the language switch");
  if (HasFatalFailure()) return;

  App::I().setThemeMode(QStringLiteral("dark"));
  settle();
  const Pal dark = PosApp::palette();
  ASSERT_TRUE(dark.dark);
  switchedAndRebuilt(dark, "theme switched", "the theme switch");
  if (HasFatalFailure()) return;

  // Following the system: its change reaches the window alone, with no
  // notification of the session behind it.
  bool systemDark = true;
  theme::setSystemDarkReader([&systemDark] { return systemDark; });
  auto systemChanged = [this] {
    QEvent change(QEvent::ThemeChange);
    QCoreApplication::sendEvent(window->windowHandle(), &change);
    settle();
  };
  systemChanged();
  App::I().setThemeMode(QStringLiteral("system"));
  settle();
  ASSERT_TRUE(PosApp::palette().dark);
  systemDark = false;
  systemChanged();
  ASSERT_FALSE(PosApp::palette().dark);
  switchedAndRebuilt(light, "system turned light", "the system turned light");
}

QWidget* settingsAt(LookSwitch& t, const char* section) {
  auto* s = static_cast<SettingsScreen*>(t.page(new SettingsScreen));
  QWidget* w = s->findChild<QWidget*>(QString::fromLatin1(section));
  if (auto* scroll = s->findChild<QScrollArea*>(); scroll && w) scroll->ensureWidgetVisible(w);
  LookSwitch::settle();
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Screens, LookSwitch,
    ::testing::Values(
        ScreenCase{"sale_with_buyer_and_discount", [](LookSwitch& t) { return t.page(new SaleScreen); },
                   {{"buyerBox", Role::Fill}, {"discountRow", Role::Fill}}, "Итого", nullptr, "saleGrid"},
        ScreenCase{"payment_dialog",
                   [](LookSwitch& t) { return t.dialog(pay_dialog::showPayDialog(t.root->layers()->page(), Carts::list().front())); },
                   {{"payMethod_card", Role::Fill}, {"payMethod_cash", Role::Primary}}, "Наличные"},
        ScreenCase{"orders", [](LookSwitch& t) { return t.page(new OrdersScreen); },
                   {{"ordersList", Role::Surface, {6, 34}}}, "Номер, клиент или товар"},
        ScreenCase{"order_detail", [](LookSwitch& t) { return t.chosen<OrdersScreen>(t.order); },
                   {{"orderClientBox", Role::PrimarySoftOnBackground}}, "Итого"},
        ScreenCase{"products", [](LookSwitch& t) { return t.page(new ProductsScreen); },
                   {{"productsGrid", Role::Surface, {6, 34}}}, "Новый товар"},
        ScreenCase{"clients", [](LookSwitch& t) { return t.chosen<ClientsScreen>(t.client); },
                   {{"clientsSearch", Role::Fill, {-10, kMid}}}, "Покупки"},
        ScreenCase{"reports", [](LookSwitch& t) { return t.page(new ReportsScreen); },
                   {{"kpiRevenue", Role::Surface}}, "Лучшие товары", nullptr, nullptr,
                   {{"kpiUnpaid", std::nullopt, Role::Muted}}},
        ScreenCase{"shift", [](LookSwitch& t) { return t.page(new ShiftScreen); },
                   {{"shiftOpenCard", Role::Surface}}, "Закрыть смену", nullptr, nullptr,
                   {{"kpiExpectedCash", Role::Primary, std::nullopt}}},
        ScreenCase{"bonuses", [](LookSwitch& t) { return t.page(new BonusesScreen); },
                   {{"bonusTemplate", Role::Surface}}, "Скидка от суммы"},
        ScreenCase{"promo_codes", [](LookSwitch& t) { return settingsAt(t, "section_promos"); },
                   {{"promoRow", Role::Fill}}, "использован: 3", "used: 3"},
        ScreenCase{"settings_receipt_footer", [](LookSwitch& t) { return settingsAt(t, "section_printer"); },
                   {{"section_printer", Role::Surface}},
                   "Спасибо за покупку!"},
        ScreenCase{"shell_with_top_bar", [](LookSwitch& t) { return t.page(new Shell); },
                   {{"shell", Role::Background, {-4, -4}}}, "Сменить кассира"},
        ScreenCase{"sign_in_with_a_refused_number",
                   [](LookSwitch& t) {
                     auto* login = static_cast<LoginScreen*>(t.root->home());
                     for (const char* k : {"1", "2", "3"}) login->flow()->key(QString::fromLatin1(k));
                     login->flow()->next();
                     LookSwitch::settle();
                     return t.root->home();
                   },
                   {{"signIn", Role::Background, {-10, kMid}}, {"phoneDisplay", Role::Fill}},
                   "Проверьте номер телефона"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
