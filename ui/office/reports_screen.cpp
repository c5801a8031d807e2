/*
 * Shows a shop's sales for a chosen period as one scrolling page of tiles, panels and an hourly
 * chart. A change of period or a notice from App leads to rebuild(), which has refresh() read the
 * figures and then replaces the whole page with a new one from build(). refresh() keeps two
 * reports, one for the period and one for the period before it, and reads them again only when the
 * store, the dates, the language or what Report::ask gives has changed. build() draws from those
 * two reports, so refresh() has to run first; the low-stock panel instead reads the store's
 * products directly each time.
 */
#include "ui/office/reports_screen.h"

#include "core/base/i18n.h"
#include "core/base/shop_clock.h"
#include "core/base/util.h"
#include "core/sales/biz.h"
#include "core/sales/product_order.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "ui/kit/charts.h"
#include "ui/kit/parts.h"
#include "ui/kit/range_picker.h"
#include "ui/kit/wrap.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

constexpr char32_t kRevenueIcon = 0xE150, kCountIcon = 0xE3EC, kAvgIcon = 0xED80, kProfitIcon = 0xE53E,
                   kCashIcon = 0xE588, kCardIcon = 0xE1D2, kOnlineIcon = 0xE3E6, kUnpaidIcon = 0xE34E,
                   kReportsIcon = 0xE150;
// Seconds in a day. Stepping by it from one midnight to another is exact here because at() makes
// its times in UTC, which has no daylight-saving shifts.
constexpr qint64 kDay = 86400;

using i18n::txt;

// The shop's calendar date as a midnight marked UTC, so the zone of the computer plays no part in
// the bounds of a period.
QDateTime at(QDate d) { return QDateTime(d, QTime(0, 0), Qt::UTC); }

// Day and month as dd.mm.
QString dm(QDate d) { return QStringLiteral("%1.%2").arg(util::two(d.day()), util::two(d.month())); }

QWidget* panel(const QString& title, QWidget* body) {
  auto* w = new QWidget;
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(10);
  l->addWidget(new PanelTitle(title));
  l->addWidget(body);
  // The stretch takes the spare height, so the title and body stay at the top when the panel is
  // made taller than its content.
  l->addStretch(1);
  return new Box(w, QMargins(16, 16, 16, 16));
}

// Returns an empty column; callers add their rows through its layout(), so it must keep one.
QWidget* column() {
  auto* w = new QWidget;
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(8);
  return w;
}

QWidget* nothing() { return new Label(txt("Продаж нет"), 14, 400, Tone::Muted); }

// A name with figures at fixed widths to its right.
QWidget* figureRow(const QString& name, const QString& mid, int midWidth, const QString& sum, int sumWidth) {
  auto* w = new QWidget;
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  auto* n = new Label(name, 14, 500, Tone::Strong);
  // The name takes all the width the figures leave and wraps there, while the fixed widths keep
  // the figures of successive rows in line.
  n->setWrap(true);
  h->addWidget(n, 1);
  auto* m = new Label(mid, 14, 400, Tone::Muted);
  m->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m->setFixedWidth(midWidth);
  h->addWidget(m);
  auto* s = new Label(sum, 14, 700, Tone::Strong);
  s->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  s->setFixedWidth(sumWidth);
  h->addWidget(s);
  return w;
}

}  // namespace

ReportsScreen::ReportsScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("reportsScreen"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea;
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  // The page is resized to the viewport's width, so it only ever scrolls vertically.
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  l->addWidget(scroll_);
  // Passing this as the context ends the connection together with the screen. rebuild() uses
  // scroll_, which is why both come after it is made.
  connect(&App::I(), &App::notified, this, [this] { rebuild(); });
  rebuild();
}

ReportsScreen::~ReportsScreen() = default;

QDate ReportsScreen::today() const { return ShopClock::now().date(); }

// Takes one of the selector's keys. A key range() doesn't know is shown as today.
void ReportsScreen::setPeriod(const QString& period) {
  period_ = period;
  rebuild();
}

// Both days are included. The range is stored before the rebuild because range() falls back to
// today when the period is custom but no range is set; it also stays stored when another period is
// chosen, and the picker then opens on it.
void ReportsScreen::setCustomRange(QDate start, QDate end) {
  custom_ = std::make_pair(start, end);
  period_ = QStringLiteral("custom");
  rebuild();
}

// Start and end of the period, where the end is the midnight after its last day. On 20 March, week
// runs from 14 March to 21 March 00:00, seven days with today included; a custom range of 3 to 9
// March ends at 10 March 00:00.
std::pair<QDateTime, QDateTime> ReportsScreen::range() const {
  const QDate t = today();
  const QDate month(t.year(), t.month(), 1);
  if (period_ == QLatin1String("yesterday")) return {at(t).addSecs(-kDay), at(t)};
  if (period_ == QLatin1String("week")) return {at(t).addSecs(-6 * kDay), at(t).addSecs(kDay)};
  if (period_ == QLatin1String("month")) return {at(month), at(month.addMonths(1))};
  if (period_ == QLatin1String("prev")) return {at(month.addMonths(-1)), at(month)};
  if (period_ == QLatin1String("custom") && custom_) return {at(custom_->first), at(custom_->second.addDays(1))};
  return {at(t), at(t).addSecs(kDay)};
}

// The period just before the shown one, ending where that one starts. Months are compared with the
// whole calendar month before, whatever its length; the rest with the same number of days. For the
// week from 14 to 21 March, days is 7 and the result is 7 to 14 March.
std::pair<QDateTime, QDateTime> ReportsScreen::compareRange() const {
  const auto [from, to] = range();
  if (period_ == QLatin1String("month") || period_ == QLatin1String("prev")) {
    const QDate m(from.date().year(), from.date().month(), 1);
    return {at(m.addMonths(-1)), from};
  }
  const qint64 days = from.secsTo(to) / kDay;
  return {from.addSecs(-days * kDay), from};
}

// The change in whole percent with its sign, or nothing when there is no positive base to divide
// by or the change rounds to zero. From 100 to 115 gives +15%, from 100 to 80 gives -20% (the
// minus comes from the number itself), and from 100 to 100.4 gives nothing.
std::optional<QString> ReportsScreen::change(double cur, double prev) {
  if (!(prev > 0)) return std::nullopt;
  const double p = std::round((cur - prev) / prev * 100);  // halves away from zero
  if (p == 0) return std::nullopt;
  return (p > 0 ? QStringLiteral("+") : QString()) + QString::number(qint64(p)) + QLatin1Char('%');
}

// Needs an open store, which rebuild() checks first. The dates are part of the key, so the first
// call after the shop's midnight reads again even if no sale was added.
void ReportsScreen::refresh() {
  Store* store = Biz::s();
  const auto [from, to] = range();
  const auto [pf, pt] = compareRange();
  // The figures carry names in the language they were read in (sources, sellers).
  Read now{store->version(), from, to, pf, pt, Report::ask(from, to), Report::ask(pf, pt),
           I18n::lang()};
  if (read_ == now) return;
  cur_ = Report::build(from, to, now.cur);
  prev_ = Report::build(pf, pt, now.prev);
  // The key is moved only after both builds, since they still read now.cur and now.prev.
  read_ = std::move(now);
  ++reads_;
}

void ReportsScreen::rebuild() {
  if (!Biz::s()) {
    // takeWidget() hands the page over to the caller, so it has to be deleted here. An empty
    // widget then stands in for the page until a rebuild finds a store.
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
    scroll_->setWidget(new QWidget);
    return;
  }
  // The reports are read again only when what they were read for moved;
  // the page itself follows every notice (rights, look).
  day_.saw(today());
  refresh();
  // Read before the page is taken out and put back after the new one is in, so a notice doesn't
  // throw the reader back to the top. The bar clamps the value if the new page is shorter.
  const int scrolled = scroll_->verticalScrollBar()->value();
  if (QWidget* old = scroll_->takeWidget()) {
    old->hide();
    // Deletion waits for the event loop, because a rebuild may be started while a widget of the
    // old page is still handling an event; hiding it keeps it out of sight until then.
    old->deleteLater();
  }
  scroll_->setWidget(build());
  scroll_->verticalScrollBar()->setValue(scrolled);
}

// Opens the picker on the last custom range or, without one, on the seven days ending today. Days
// after today can't be chosen.
QCoro::Task<void> ReportsScreen::pickCustom() {
  QPointer<ReportsScreen> self(this);
  const QDate t = today();
  const QDate start = custom_ ? custom_->first : t.addDays(-6);
  const QDate end = custom_ ? custom_->second : t;
  const QString title = txt("Свой период");
  const QString done = txt("Готово");
  const std::optional<std::pair<QDate, QDate>> picked =
      co_await kit::pickRange(this, title, done, QDate(2020, 1, 1), t, start, end);
  // The screen may have been destroyed while the picker was open, so from here on only the guarded
  // pointer is used, never this.
  if (!self) co_return;
  if (!picked) {
    // The tap moved the selector onto the custom item; closed without a
    // range, it goes back to the period still shown.
    self->rebuild();
    co_return;
  }
  self->setCustomRange(picked->first, picked->second);
}

QWidget* ReportsScreen::build() {
  const App& app = App::I();
  const QString cur = app.currency();
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("reportsPage"));
  page->setAutoFillBackground(false);
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(24, 24, 24, 24);
  col->setSpacing(16);

  auto* head = new QWidget;
  auto* wrap = new Wrap(16, 10, head);
  wrap->addWidget(new Label(txt("Отчёты"), 26, 800, Tone::Strong));
  QString customLabel = txt("Свой период");
  if (period_ == QLatin1String("custom") && custom_)
    customLabel = custom_->first == custom_->second ? dm(custom_->first)
                                                    : dm(custom_->first) + QStringLiteral(" – ") + dm(custom_->second);
  std::vector<std::pair<QString, QString>> items{{QStringLiteral("today"), txt("Сегодня")},
                                                 {QStringLiteral("yesterday"), txt("Вчера")},
                                                 {QStringLiteral("week"), txt("7 дней")},
                                                 {QStringLiteral("month"), txt("Этот месяц")},
                                                 {QStringLiteral("prev"), txt("Прошлый")},
                                                 {QStringLiteral("custom"), customLabel}};
  auto* seg = Seg::of<QString>(items, period_, [this](QString v) {
    // Queued because setPeriod() replaces the page this selector sits on, which must not happen
    // inside the selector's own callback. With this as the context, the call is dropped if the
    // screen is gone by then.
    QMetaObject::invokeMethod(this, [this, v] {
      if (v == QLatin1String("custom")) {
        pickCustom();
      } else {
        setPeriod(v);
      }
    }, Qt::QueuedConnection);
  });
  seg->setObjectName(QStringLiteral("reportsPeriod"));
  wrap->addWidget(seg);
  col->addWidget(head);
  auto* note = new Label(txt("Все продажи магазина: касса, приложение и витрина. Время магазина."), 14, 400, Tone::Muted);
  note->setWrap(true);
  col->addWidget(note);

  // One failed read is enough to hide every figure, since the tiles compare both reports. The
  // heading and the selector are already on the page, so the period can still be changed.
  if (cur_.failed || prev_.failed) {
    auto* e = new Empty(kReportsIcon, txt("Не удалось прочитать продажи"),
                        txt("База данных магазина не ответила. Откройте раздел ещё раз."));
    e->setObjectName(QStringLiteral("reportsError"));
    col->addWidget(e);
    col->addStretch(1);
    return page;
  }
  const Report& r = cur_;
  std::vector<QWidget*> tiles{
      new Kpi(txt("Выручка"), app.m(r.revenue), change(r.revenue, prev_.revenue), kRevenueIcon),
      new Kpi(txt("Продаж"), QString::number(r.count), change(double(r.count), double(prev_.count)), kCountIcon),
      new Kpi(txt("Средний чек"), app.m(r.avg()), std::nullopt, kAvgIcon)};
  // The names go by position, so the order of the first two tiles above matters.
  tiles[0]->setObjectName(QStringLiteral("kpiRevenue"));
  tiles[1]->setObjectName(QStringLiteral("kpiCount"));
  if (app.can(QStringLiteral("canSeeFinance"))) {
    Kpi* profit;
    // Three cases: no cost known at all, so a dash instead of a profit that would equal the
    // revenue; some costs missing, so the figure with a note; all known, so the figure with its
    // margin. Profit 500 on revenue 2000 shows 25%, and without revenue the margin is left out to
    // avoid dividing by zero.
    if (r.missingCost && r.cost == 0) {
      profit = new Kpi(txt("Прибыль"), QStringLiteral("—"), txt("Укажите закупочные цены"), kProfitIcon);
    } else {
      std::optional<QString> sub;
      if (r.missingCost) {
        sub = txt("без товаров, у которых нет закупки");
      } else if (r.revenue > 0) {
        sub = i18n::t(QStringLiteral("маржа {p}%"), Json{{"p", qint64(std::round(r.profit / r.revenue * 100))}});
      }
      profit = new Kpi(txt("Прибыль"), app.m(r.profit), sub, kProfitIcon,
                       st::c(r.profit >= 0 ? st::kSuccess : st::kDanger), Tone::Muted);
    }
    profit->setObjectName(QStringLiteral("kpiProfit"));
    tiles.push_back(profit);
  }
  col->addWidget(new TileRow(tiles));
  // Each part appears only when it is above zero; with neither, the tile gets no second line at
  // all.
  QStringList unpaidSub;
  if (r.discount > 0) unpaidSub << i18n::t(QStringLiteral("Скидок: {sum}"), Json{{"sum", app.m(r.discount)}});
  if (r.canceled > 0) unpaidSub << i18n::t(QStringLiteral("отмен и возвратов: {n}"), Json{{"n", r.canceled}});
  auto* unpaid = new Kpi(txt("Не оплачено"), app.m(r.unpaid),
                         unpaidSub.isEmpty() ? std::nullopt
                                             : std::optional<QString>(unpaidSub.join(QString::fromUtf8(Biz::kSeparator))),
                         kUnpaidIcon, std::nullopt, Tone::Muted);
  unpaid->setObjectName(QStringLiteral("kpiUnpaid"));
  col->addWidget(new TileRow({new Kpi(txt("Наличными"), app.m(r.method(QStringLiteral("cash"))), std::nullopt, kCashIcon),
                              new Kpi(txt("Картой"), app.m(r.method(QStringLiteral("card"))), std::nullopt, kCardIcon),
                              new Kpi(txt("Онлайн"), app.m(r.method(QStringLiteral("online"))), std::nullopt, kOnlineIcon),
                              unpaid}));

  // Panels: best products, sources, sellers.
  std::vector<Report::Line> top(r.items.begin(), r.items.end());
  // Sorted on a copy, as the report is kept for later rebuilds. The stable sort leaves products
  // with equal sums in the report's order, so they don't swap places between rebuilds.
  std::stable_sort(top.begin(), top.end(), [](const Report::Line& a, const Report::Line& b) { return a.sum > b.sum; });
  QWidget* products = column();
  products->setObjectName(QStringLiteral("reportsTop"));
  if (top.empty()) products->layout()->addWidget(nothing());
  for (size_t i = 0; i < top.size() && i < size_t(kTopProducts); ++i)
    products->layout()->addWidget(figureRow(top[i].name, util::qtyStr(top[i].qty), 56, util::money(top[i].sum, cur), 120));
  std::vector<std::pair<QString, double>> sources;
  for (auto it = r.bySource.begin(); it != r.bySource.end(); ++it) sources.emplace_back(it.key(), it.value());
  std::stable_sort(sources.begin(), sources.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  QWidget* from = column();
  if (sources.empty()) from->layout()->addWidget(nothing());
  for (const auto& [label, sum] : sources) {
    auto* row = new QWidget;
    auto* v = new QVBoxLayout(row);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    auto* h = new QHBoxLayout;
    h->addWidget(new Label(label, 14, 500, Tone::Strong), 1);
    h->addWidget(new Label(app.m(sum), 14, 700, Tone::Strong));
    v->addLayout(h);
    // The source's share of the revenue, so 300 of 1200 fills a quarter; without revenue the bar
    // is empty.
    v->addWidget(new ShareBar(r.revenue > 0 ? sum / r.revenue : 0));
    from->layout()->addWidget(row);
  }
  std::vector<QWidget*> panels{panel(txt("Лучшие товары"), products), panel(txt("Откуда продажи"), from)};
  // Staff see the sellers only with the right to see others; everyone else always does.
  if (!app.isStaff() || app.canSeeOthers()) {
    std::vector<Report::Seller> sellers(r.byStaff.begin(), r.byStaff.end());
    std::stable_sort(sellers.begin(), sellers.end(), [](const auto& a, const auto& b) { return a.sum > b.sum; });
    QWidget* who = column();
    if (sellers.empty()) who->layout()->addWidget(nothing());
    for (const Report::Seller& s : sellers)
      who->layout()->addWidget(figureRow(s.name, QString::number(s.count), 40, util::money(s.sum, cur), 110));
    panels.push_back(panel(txt("Кто продавал"), who));
  }
  col->addWidget(new TileRow(panels));

  // Without hourly figures there is no chart. Otherwise all 24 hours get a bar and a tip, and an
  // hour missing from the report counts as 0.
  if (!r.byHour.isEmpty()) {
    std::array<double, 24> values{};
    std::array<QString, 24> tips;
    for (int h = 0; h < 24; ++h) {
      values[size_t(h)] = r.byHour.value(h, 0.0);
      tips[size_t(h)] = util::two(h) + QStringLiteral(":00 — ") + util::money(values[size_t(h)], cur);
    }
    auto* chart = new HourChart(values, tips);
    chart->setObjectName(QStringLiteral("reportsHours"));
    col->addWidget(panel(txt("По часам"), chart));
  }
  if (QWidget* low = lowStock()) col->addWidget(low);
  col->addStretch(1);
  return page;
}

// Returns null when nothing is running out, and build() then adds no panel. It shows the stock as
// it is now, whatever period is chosen.
QWidget* ReportsScreen::lowStock() {
  // The active products by name (Biz::products), then by stock: only the
  // few running out are put in order, by stock and then name, equal ones
  // in the store's order as the name order leaves them.
  struct Low {
    double stock;
    // Worked out once for each product, so the sort doesn't build it again at every comparison.
    QString key;
    Rec product;
  };
  std::vector<Low> low;
  // Deleted or otherwise hidden products are left out by ProductOrder::hidden. A low product
  // without a stock figure counts as 0 and so sorts among those at zero.
  for (const Rec& p : Biz::s()->all(QString::fromLatin1(records::coll::kProducts)))
    if (!ProductOrder::hidden(*p) && Biz::lowStock(*p))
      low.push_back({Biz::stockOf(*p).value_or(0), ProductOrder::sortKey(member(*p, "name")), p});
  if (low.empty()) return nullptr;
  std::stable_sort(low.begin(), low.end(), [](const Low& a, const Low& b) {
    if (a.stock != b.stock) return a.stock < b.stock;
    return a.key < b.key;
  });
  QWidget* rows = column();
  rows->setObjectName(QStringLiteral("reportsLowStock"));
  for (size_t i = 0; i < low.size() && i < size_t(kLowStockRows); ++i) {
    const Json& p = *low[i].product;
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("lowRow"));
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new Label(textOf(member(p, "name")), 14, 500, Tone::Strong), 1);
    auto* q = new Label(util::qtyStr(low[i].stock) + QLatin1Char(' ') + Biz::unitLabel(p), 14, 700, Tone::Strong);
    q->setObjectName(QStringLiteral("lowQty"));
    // Red marks what has run out, including a stock below zero.
    if (low[i].stock <= 0) q->setColor(st::c(st::kDanger));
    h->addWidget(q);
    rows->layout()->addWidget(w);
  }
  // The rest is given as a number: with three products more than kLowStockRows, the line says 3.
  // The subtraction is signed, and the check above keeps it positive.
  if (low.size() > size_t(kLowStockRows)) {
    auto* more = new Label(i18n::t(QStringLiteral("и ещё {n}"), Json{{"n", qint64(low.size()) - kLowStockRows}}), 14,
                           400, Tone::Muted);
    more->setObjectName(QStringLiteral("lowMore"));
    rows->layout()->addWidget(more);
  }
  // The title counts all products running out, not just the rows shown.
  return panel(i18n::t(QStringLiteral("Пора дозаказать · {n}"), Json{{"n", qint64(low.size())}}), rows);
}
