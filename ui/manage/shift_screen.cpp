/*
 * Draws the shift section from the current App and Shifts state and runs its actions as
 * coroutines. rebuild() throws away the old content and makes one of three views: nothing without
 * a store, an invitation while shifts are off, or the page with the open or closed shift and its
 * history. App notifications lead back to rebuild() through a posted call, so the actions
 * themselves mostly just write and show a toast. Since a dialog or request can outlast the widget
 * or the shop, each action makes an Alive before its first wait and asks it before using the
 * screen again.
 */
#include "ui/manage/shift_screen.h"

#include "core/base/async.h"
#include "core/base/i18n.h"
#include "core/base/shop_clock.h"
#include "core/base/util.h"
#include "core/docs/receipts.h"
#include "core/docs/shift_report.h"
#include "core/sales/shifts.h"
#include "core/session/api.h"
#include "core/session/session.h"
#include "core/store/records.h"
#include "ui/kit/glyph.h"
#include "ui/kit/parts.h"
#include "ui/manage/alive.h"
#include "ui/manage/shift_dialogs.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kSalesColumn = 130;
constexpr int kDiffColumn = 120;
constexpr int kDot = 10;

using i18n::txt;

// Makes the one-placeholder object that txt() fills a sentence from: arg("n", "3") puts 3 where
// the text has {n}.
Json arg(const char* name, const QString& value) {
  Json a = Json::object();
  a[name] = value;
  return a;
}

// Shop wall time of a stored instant, as "dd.mm.yyyy hh:mm"; empty when it
// does not read.
QString dateTime(const Json& v) {
  if (v.is_null()) return {};
  const auto d = ShopClock::parse(v);
  return d ? util::dateStr(*d) + QLatin1Char(' ') + util::timeStr(*d) : QString();
}
QString timeOnly(const Json& v) {
  if (v.is_null()) return {};
  const auto d = ShopClock::parse(v);
  return d ? util::timeStr(*d) : QString();
}

// The shift's figures as stored, else as read now; none when unreadable.
std::optional<Json> figuresOf(const Json& shift) {
  // The stored summary wins, so a shift that carries one keeps showing those figures and is not
  // counted again from live data.
  const Json& stored = member(shift, "summary");
  if (stored.is_object()) return stored;
  const std::optional<ShiftSummary> live = Shifts::summary(shift);
  if (!live) return std::nullopt;
  return live->toJson();
}

double num(const Json& m, const char* key) { return util::toD(member(m, key)); }

// A sentence that ends on a sum whose currency ends with a dot ("сом.") takes
// no second dot after it. The sum may stand isolated from a right-to-left
// sentence, its dot inside the isolation.
QString endingOnSum(QString sentence) {
  // In "500 сом.." the last dot is the sentence's own and is chopped, leaving "500 сом.". In the
  // isolated form U+2069, which closes the isolation, stands between the two dots, so the plain
  // ".." test would miss it; there too only the final dot goes.
  static const QString isolated = QStringLiteral(".") + QChar(0x2069) + QLatin1Char('.');
  if (sentence.endsWith(QLatin1String("..")) || sentence.endsWith(isolated)) sentence.chop(1);
  return sentence;
}

QString m(double v) { return App::I().m(v); }

Label* label(const QString& text, double px, int weight = 400, Tone tone = Tone::Strong) {
  return new Label(text, px, weight, tone);
}

class Dot : public QWidget {
 public:
  Dot() { setFixedSize(kDot, kDot); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(st::c(st::kSuccess));
    p.drawEllipse(rect());
  }
};

}  // namespace

ShiftScreen::ShiftScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("shiftScreen"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  connect(&App::I(), &App::notified, this, &ShiftScreen::onApp);
  rebuild();
}

void ShiftScreen::onApp() {
  // Notifications that come together make one rebuild.
  if (rebuildPending_) return;
  // Raised before posting: further notifications return early until the posted call has run.
  rebuildPending_ = true;
  // The posted call may run after the screen is destroyed; the QPointer is null by then and the
  // call does nothing.
  QPointer<ShiftScreen> self(this);
  async::post([self] {
    if (!self) return;
    // Lowered before rebuild(), so a notification that arrives while the page is being built still
    // gets a rebuild of its own.
    self->rebuildPending_ = false;
    self->rebuild();
  });
}

void ShiftScreen::rebuild() {
  // The old content is deleted later, not at once, because rebuild() can be running inside a tap
  // on one of its buttons: the enable button calls _enableShifts(), which rebuilds before its
  // first wait.
  if (content_) {
    layout()->removeWidget(content_);
    content_->deleteLater();
    content_ = nullptr;
  }
  const App& app = App::I();
  // Without a store the screen stays empty; content_ is null here, so the next rebuild has nothing
  // to remove.
  if (!app.store()) return;

  if (!app.shiftsEnabled()) {
    const bool staff = app.isStaff();
    Button* enable = nullptr;
    // The button is offered only to non-staff users of a shop that has the feature. Otherwise
    // enable stays null and the view shows its text alone.
    if (!staff && app.featureOn(QStringLiteral("shifts"))) {
      enable = new Button(txt("Включить смены"), Button::Kind::Filled, [this] { _enableShifts(); });
      enable->setObjectName(QStringLiteral("enableShifts"));
      // While the request runs, the rebuilt button comes up disabled, which keeps a second tap
      // from starting another one.
      enable->setEnabled(!busy_);
    }
    content_ = new Empty(st::icon::kShift, txt("Кассовые смены выключены"),
                         staff ? txt("Их включает владелец магазина")
                               : txt("Со сменами видно, кто работал, сколько продал и сколько наличных должно быть в кассе"),
                         enable);
    layout()->addWidget(content_);
    return;
  }

  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* page = new QWidget;
  column_ = new QVBoxLayout(page);
  column_->setContentsMargins(24, 20, 24, 24);
  column_->setSpacing(14);
  scroll->setWidget(page);
  content_ = scroll;

  auto* header = new QHBoxLayout;
  header->addWidget(label(txt("Смена"), 24, 700), 1);
  if (!app.isStaff()) {
    auto* expense = new Button(txt("Расход из кассы"), Button::Kind::Outlined, [this] { _expense(); });
    expense->setObjectName(QStringLiteral("shiftExpense"));
    header->addWidget(expense);
  }
  column_->addLayout(header);

  if (Rec cur = Shifts::current()) {
    // Unreadable figures give an error line in place of the card, so no zeros are shown as if they
    // were the shift's totals. The card's close button is then missing too.
    if (const std::optional<Json> figures = figuresOf(*cur)) {
      column_->addWidget(current(*cur, *figures));
    } else {
      auto* error = label(txt("Не удалось прочитать данные смены"), 16, 400, Tone::Danger);
      error->setObjectName(QStringLiteral("shiftUnreadable"));
      column_->addWidget(error);
    }
  } else {
    auto* card = new QWidget;
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(new IconCircle(st::icon::kShift, 56, 26, false, 0), 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(6);
    text->addWidget(label(txt("Смена закрыта"), 18, 700));
    auto* hint = label(txt("Откройте смену перед началом продаж. Первая продажа откроет её сама."), 14, 400, Tone::Muted);
    hint->setWrap(true);
    text->addWidget(hint);
    auto* open = new Button(txt("Открыть смену"), Button::Kind::Filled, [this] { _open(); });
    open->setObjectName(QStringLiteral("openShift"));
    text->addSpacing(6);
    text->addWidget(open, 0, Qt::AlignLeft);
    row->addLayout(text, 1);
    auto* box = new Box(card, QMargins(20, 18, 20, 18));
    box->setObjectName(QStringLiteral("shiftClosedCard"));
    column_->addWidget(box);
  }

  // Open shifts are skipped before the count, so the limit of kHistoryMax applies to closed ones
  // alone. The order is the one Shifts::all() gives, and the loop stops as soon as the limit is
  // reached.
  std::vector<Rec> history;
  for (const Rec& r : Shifts::all()) {
    if (member(*r, "closedAt").is_null()) continue;
    history.push_back(r);
    if (int(history.size()) >= kHistoryMax) break;
  }
  if (!history.empty()) {
    column_->addWidget(new PanelTitle(txt("Закрытые смены")));
    for (const Rec& r : history) column_->addWidget(historyRow(*r));
  }
  column_->addStretch(1);
  layout()->addWidget(content_);
}

// Builds the open shift's card from the figures handed in and reads nothing anew, so the tiles and
// the later closing dialog work from the same summary.
QWidget* ShiftScreen::current(const Json& shift, const Json& summary) {
  const App& app = App::I();
  auto* card = new QWidget;
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(14);

  auto* first = new QHBoxLayout;
  first->setSpacing(8);
  first->addWidget(new Dot);
  QString title = txt("Смена открыта {when}", arg("when", dateTime(member(shift, "openedAt"))));
  // The trimmed name only decides whether there is one to show; a name of spaces leaves the title
  // without the separator.
  const QString by = textOf(member(shift, "openedBy")).trimmed();
  if (!by.isEmpty()) title += QStringLiteral(" · ") + textOf(member(shift, "openedBy"));
  auto* titleLabel = label(title, 17, 700);
  titleLabel->setObjectName(QStringLiteral("shiftOpenTitle"));
  first->addWidget(titleLabel, 1);
  col->addLayout(first);

  const Tone muted = Tone::Muted;
  // Stays none at zero expenses, so the opening-cash tile gets its second line only when money was
  // taken out.
  std::optional<QString> expensesLine;
  if (num(summary, "expenses") > 0) expensesLine = txt("расходы: {sum}", arg("sum", m(num(summary, "expenses"))));
  auto* expected = new Kpi(txt("Наличных должно быть"), m(num(summary, "expectedCash")), std::nullopt, st::icon::kCash,
                           Tone::Primary);
  expected->setObjectName(QStringLiteral("kpiExpectedCash"));
  auto* row1 = new TileRow({
      new Kpi(txt("Продаж"), QString::number(util::toI(member(summary, "salesCount"))), std::nullopt, st::icon::kOrders),
      new Kpi(txt("Выручка"), m(num(summary, "sales")), std::nullopt, st::icon::kReports),
      new Kpi(txt("В начале смены"), m(num(summary, "opening")), expensesLine, st::icon::kShift, std::nullopt, muted),
      expected,
  });
  row1->setObjectName(QStringLiteral("shiftTiles1"));
  col->addWidget(row1);

  // Repaid debts and cancellations share the second line of the debt tile; each part is added only
  // above zero, and the separator appears only when both are there.
  QStringList debtParts;
  if (num(summary, "debtRepaid") > 0) debtParts << txt("погашено долгов: {sum}", arg("sum", m(num(summary, "debtRepaid"))));
  if (util::toI(member(summary, "canceled")) > 0)
    debtParts << txt("отмен и возвратов: {n}", arg("n", QString::number(util::toI(member(summary, "canceled")))));
  auto* row2 = new TileRow({
      new Kpi(txt("Наличными"), m(num(summary, "cash")), std::nullopt, st::icon::kCash),
      new Kpi(txt("Картой"), m(num(summary, "card")), std::nullopt, st::icon::kCard),
      new Kpi(txt("Онлайн"), m(num(summary, "online")), std::nullopt, st::icon::kOnline),
      new Kpi(txt("В долг"), m(num(summary, "unpaid")), debtParts.join(QStringLiteral(" · ")), st::icon::kDebt,
              std::nullopt, muted),
  });
  row2->setObjectName(QStringLiteral("shiftTiles2"));
  col->addWidget(row2);

  auto* actions = new QHBoxLayout;
  // The shift is captured as a copy, because the reference given to this method need not last
  // until the tap.
  auto* printX = new Button(txt("Печать X-отчёта"), Button::Kind::Outlined, [this, shift] { _printZ(shift); });
  printX->setObjectName(QStringLiteral("printX"));
  printX->setIcon(st::icon::kPrinter, 20);
  actions->addWidget(printX);
  actions->addStretch(1);
  if (app.can(QStringLiteral("canCloseShift"))) {
    // The uuid ties the button to the shift on this card. If another one has been opened by the
    // time of the tap, _close() still names the shift the user was looking at.
    const QString uuid = records::uuidOf(shift);
    auto* close = new Button(txt("Закрыть смену"), Button::Kind::Danger, [this, summary, uuid] { _close(summary, uuid); });
    close->setObjectName(QStringLiteral("closeShift"));
    actions->addWidget(close);
  } else {
    auto* only = label(txt("Закрыть смену может владелец"), 14, 400, Tone::Muted);
    only->setObjectName(QStringLiteral("closeOwnerOnly"));
    actions->addWidget(only);
  }
  col->addLayout(actions);
  auto* box = new Box(card, QMargins(20, 18, 20, 18));
  box->setObjectName(QStringLiteral("shiftOpenCard"));
  return box;
}

QWidget* ShiftScreen::historyRow(const Json& shift) {
  // A closed shift keeps its figures; an unreadable one shows none.
  const Json figures = figuresOf(shift).value_or(Json::object());
  auto* row = new QWidget;
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(16);
  auto* text = new QVBoxLayout;
  text->setSpacing(4);
  text->addWidget(label(dateTime(member(shift, "openedAt")) + QStringLiteral(" — ") + timeOnly(member(shift, "closedAt")),
                        15, 700));
  QString who = textOf(member(shift, "openedBy"));
  const Json& closedBy = member(shift, "closedBy");
  // The closer is added only when it is someone else: opened by A and closed by B reads "A → B",
  // while A alone stays "A".
  if (!closedBy.is_null() && textOf(closedBy) != who) who += QStringLiteral(" → ") + textOf(closedBy);
  text->addWidget(label(who, 13, 400, Tone::Muted));
  l->addLayout(text, 1);
  l->addWidget(label(txt("Продаж: {n}", arg("n", QString::number(util::toI(member(figures, "salesCount"))))), 14, 400,
                     Tone::Secondary));
  auto* sales = label(m(num(figures, "sales")), 15, 700);
  sales->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  sales->setFixedWidth(kSalesColumn);
  l->addWidget(sales);
  auto* diff = label(QString(), 15, 700);
  diff->setObjectName(QStringLiteral("shiftDiff"));
  diff->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  diff->setFixedWidth(kDiffColumn);
  // A shift without counted cash leaves the column blank, as does an exact match; the fixed width
  // keeps the rows aligned either way.
  if (!member(shift, "countedCash").is_null()) {
    // Counted minus expected: 948.5 against 1000 gives -51.5, a shortfall. Rounding first keeps a
    // tiny floating-point remainder from being coloured as a surplus or a shortfall.
    const double d = util::round2(num(shift, "countedCash") - num(figures, "expectedCash"));
    if (d > 0) {
      diff->setText(QStringLiteral("+") + m(d));
      diff->setColor(st::c(st::kSuccess));
    } else if (d < 0) {
      // The sign is written as U+2212 and the amount is negated, so the formatter gets a positive
      // number and adds no minus of its own.
      diff->setText(QString(QChar(0x2212)) + m(-d));
      diff->setColor(st::c(st::kDanger));
    }
  }
  l->addWidget(diff);
  auto* printer = new Glyph(st::icon::kPrinter, 20, Tone::Muted);
  l->addWidget(printer);
  auto* box = new Box(row, QMargins(16, 12, 16, 12), std::nullopt, [this, shift] { _printZ(shift); });
  box->setObjectName(QStringLiteral("shiftHistoryRow"));
  return box;
}

QCoro::Task<void> ShiftScreen::_open() {
  // Made before the first wait, while the screen and its shop are still the ones the tap came
  // from.
  const Alive<ShiftScreen> alive(this);
  const auto amount = co_await shift_dialogs::askCash(this, txt("Открыть смену"), txt("Сколько наличных в кассе сейчас"),
                                                      txt("Открыть"), Shifts::lastLeftCash());
  // The amount belongs to the shop whose till was counted, so the shop is compared before anything
  // is written, not just the widget.
  if (!amount || !alive.sameShop()) co_return;
  const Rec opened = Shifts::open(*amount);
  // Asked again after the write, since the toast below needs the screen.
  if (!alive) co_return;
  if (!opened) {
    kit::toast(this, txt("Не удалось открыть смену"), true);
    co_return;
  }
  kit::toast(this, txt("Смена открыта"));
}

// Both parameters are taken by value so that the coroutine owns them: a notification during the
// dialogs can rebuild the page and delete the button whose handler held the originals.
QCoro::Task<void> ShiftScreen::_close(Json summary, QString uuid) {
  const Alive<ShiftScreen> alive(this);
  // Serves both as the sum in the hint and as the suggested amount, so a till that matches is
  // confirmed without typing.
  const double expected = num(summary, "expectedCash");
  const auto counted = co_await shift_dialogs::askCash(
      this, txt("Закрыть смену"),
      endingOnSum(txt("Пересчитайте наличные в кассе. По расчёту должно быть {sum}.", arg("sum", m(expected)))),
      txt("Дальше"), expected);
  // Nothing is written between the two dialogs, so the widget check is enough here; the shop is
  // compared after the second one, right before closing. Cancelling either dialog leaves the shift
  // open.
  if (!counted || !alive) co_return;
  const auto left = co_await shift_dialogs::askCash(this, txt("Остаётся в кассе"),
                                                    txt("Сколько наличных оставляете на следующую смену"),
                                                    txt("Закрыть смену"), *counted);
  if (!left || !alive.sameShop()) co_return;
  // The cash left must lie between 0 and the cash counted: with 500 counted, 700 typed becomes
  // 500. The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires.
  const double kept = std::clamp(*left, 0.0, std::max(0.0, *counted));
  const Rec closed = Shifts::close(*counted, kept, uuid);
  if (!alive) co_return;
  if (!closed) {
    // Nothing open any more: it was closed elsewhere and nothing replaced it.
    const Rec now = Shifts::current();
    if (!now) co_return;
    // A different open shift means the one on the card has been closed and replaced. The same uuid
    // still open means that the closing itself failed.
    if (records::uuidOf(*now) != uuid)
      kit::toast(this, txt("Смена уже закрыта на другой кассе"), true);
    else
      kit::toast(this, txt("Не удалось закрыть смену"), true);
    co_return;
  }
  kit::toast(this, txt("Смена закрыта"));
  // Prints the record that Shifts::close returned, not the one from the card, so the report is
  // made from the closed shift.
  co_await _printZ(*closed);
}

QCoro::Task<void> ShiftScreen::_expense() {
  const Alive<ShiftScreen> alive(this);
  const bool recorded = co_await shift_dialogs::recordExpense(this);
  if (recorded && alive) kit::toast(this, txt("Расход записан"));
}

QCoro::Task<void> ShiftScreen::_enableShifts() {
  // busy_ is set before the first wait, so a second call returns here until the first one has
  // finished.
  if (busy_) co_return;
  const Alive<ShiftScreen> alive(this);
  busy_ = true;
  rebuild();
  Json body = Json::object();
  body["shifts_enabled"] = true;
  const QString path = QStringLiteral("/shop/save");
  const ApiResult r = co_await Api::post(path, std::move(body));
  const bool ok = r.isOk();
  // Awaited before the last rebuild, which reads shiftsEnabled() from App and would otherwise
  // still offer the button.
  if (ok) co_await App::I().bootstrap();
  // Only the widget is checked, not the shop: busy_ has to be lowered even if the shop changed
  // meanwhile, or the button would stay disabled.
  if (!alive.w) co_return;
  busy_ = false;
  rebuild();
  if (ok) kit::toast(this, txt("Смены включены"));
  else kit::toast(this, txt("Не удалось — нет связи с сервером"), true);
}

QCoro::Task<void> ShiftScreen::_printZ(Json shift) {
  const Alive<ShiftScreen> alive(this);
  const QString result = co_await ShiftReport::print(std::move(shift));
  // An empty result shows no message; anything else is a code that Receipts::reason turns into the
  // text of an error toast.
  if (!result.isEmpty() && alive) kit::toast(this, Receipts::reason(result), true);
}
