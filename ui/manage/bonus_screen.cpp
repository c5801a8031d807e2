/*
 * Shows the bonus rules as a page that is thrown away and built again from Bonuses::all(), and
 * runs the coroutines behind its buttons. A new rule starts as a template's preset map, gets an id
 * and an active flag, passes through the replaceable editor and ends in Bonuses::upsert; switching
 * or deleting a card skips the editor. Those paths end in _toastSaved, which reports the result
 * and asks for a rebuild. Requests made through onApp are joined into one rebuild on a later turn
 * of the loop. After a wait, each coroutine tests that the screen still exists before touching it.
 */
#include "ui/manage/bonus_screen.h"

#include "core/base/async.h"
#include "core/base/i18n.h"
#include "core/base/shop_clock.h"
#include "core/base/util.h"
#include "core/loyalty/bonuses.h"
#include "core/session/session.h"
#include "ui/kit/dialog.h"
#include "ui/kit/icon_tile.h"
#include "ui/kit/parts.h"
#include "ui/kit/toggle_switch.h"
#include "ui/manage/alive.h"
#include "ui/manage/bonus_editor.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

namespace {

using i18n::txt;

constexpr int kTwoTileColumnsFrom = 640;
constexpr int kFourTileColumnsFrom = 1100;

// A rule is off only when active is the boolean false. A missing field, null or a number such as 0
// reads as on.
bool isOn(const Json& rule) {
  const Json& a = member(rule, "active");
  return !(a.is_boolean() && !a.get<bool>());
}

Label* label(const QString& text, double px, int weight = 400, Tone tone = Tone::Strong) {
  return new Label(text, px, weight, tone);
}

// The template grid of the picker: as tall as the grid wants, so the dialog
// shows it whole where the window has room; a shorter window gets a shorter
// dialog in which the grid scrolls, every tile in full.
class GridScroll : public QScrollArea {
 public:
  // setWidget gives the grid to the scroll area, which then owns it; grid_ is only borrowed for
  // the size questions below.
  explicit GridScroll(ColumnGrid* grid) : grid_(grid) {
    setObjectName(QStringLiteral("bonusTemplateScroll"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(grid);
    // Lets the dialog's own background show between the tiles.
    viewport()->setAutoFillBackground(false);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
  }
  bool hasHeightForWidth() const override { return true; }
  // The grid answers for the width at hand, because the column count depends on it: the 16
  // templates take 8 rows in two columns but 16 rows in one.
  int heightForWidth(int width) const override { return grid_->heightForWidth(width); }
  QSize sizeHint() const override { return {BonusesScreen::kPickerWidth, grid_->sizeHint().height()}; }
  // One tile is the least height. A minimum as tall as the grid would keep the dialog from
  // shrinking and the scrolling from ever starting.
  QSize minimumSizeHint() const override { return {0, BonusesScreen::kTileHeight}; }

 private:
  ColumnGrid* grid_;
};

}  // namespace

// The first rebuild draws the rules already held, so the page does not wait for the load. _load is
// started and its task dropped; the coroutine runs on by itself and asks for another rebuild when
// it has its answer.
BonusesScreen::BonusesScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("bonusesScreen"));
  editor = bonus_editor::editRule;
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  connect(&App::I(), &App::notified, this, &BonusesScreen::onApp);
  rebuild();
  _load();
}

// The screen can be closed during the wait, hence the guarded pointer. The rebuild is asked for
// through onApp, so a notification that comes at the same time does not build the page twice.
QCoro::Task<void> BonusesScreen::_load() {
  QPointer<BonusesScreen> self(this);
  co_await Bonuses::load();
  if (!self) co_return;
  self->loaded_ = true;
  self->onApp();
}

// The first call sets rebuildPending_ and posts one rebuild; further calls do nothing until it
// runs.
void BonusesScreen::onApp() {
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QPointer<BonusesScreen> self(this);
  async::post([self] {
    if (!self) return;
    // The flag falls before the rebuild, so a request made while the page is being built is queued
    // and not lost.
    self->rebuildPending_ = false;
    self->rebuild();
  });
}

bool BonusesScreen::canEdit() const { return !App::I().isStaff(); }

// The presets carry neither id nor active; whoever handles a pick must add both. Some leave fields
// for the editor to fill, as special_price, which has no product or price yet. A preset that does
// not parse becomes an empty object.
std::vector<BonusTemplate> BonusesScreen::templates() {
  auto t = [](const char* title, const char* description, const char* preset) {
    return BonusTemplate{txt(title), txt(description), parseJson(preset).value_or(Json::object())};
  };
  return {
      t("Скидка от суммы", "От 500 — скидка 5%", R"({"kind":"spend_discount","minTotal":500,"dkind":"pct","value":5})"),
      t("Подарок от суммы", "От 1000 — товар в подарок", R"({"kind":"spend_gift","minTotal":1000,"giftQty":1})"),
      t("2 + 1", "Третий товар — в подарок", R"({"kind":"buy_get","scope":"all","buyQty":2,"getQty":1})"),
      t("Подарок к товару", "Купил товар — второй в подарок", R"({"kind":"product_gift","triggerQty":1,"giftQty":1})"),
      t("Скидка от количества", "От 5 штук — скидка 10% (опт)", R"({"kind":"qty_discount","scope":"all","minQty":5,"pct":10})"),
      t("Второй со скидкой", "Каждый 2-й товар −50%", R"({"kind":"nth_discount","scope":"all","nth":2,"pct":50})"),
      t("Счастливые часы", "С 10:00 до 12:00 — скидка 10%",
        R"({"kind":"scope_discount","scope":"all","pct":10,"hourFrom":"10:00","hourTo":"12:00"})"),
      t("Скидка на категорию", "Вся категория −15%", R"({"kind":"scope_discount","scope":"category","pct":15})"),
      t("3 за 100", "Несколько штук — за одну цену", R"({"kind":"multi_price","scope":"all","nth":3,"value":100})"),
      t("Каждые 1000 — минус 100", "Скидка растёт с суммой покупки", R"({"kind":"per_spend","minTotal":1000,"value":100})"),
      t("Товар дня", "Особая цена на один товар", R"({"kind":"special_price"})"),
      t("Комплект", "Товары вместе — дешевле", R"({"kind":"bundle","items":[]})"),
      t("Купи и получи скидку", "К товару — скидка на другой",
        R"({"kind":"cross_discount","scope":"product","triggerQty":1,"pct":20})"),
      t("Первая покупка", "Новому клиенту — скидка 10%", R"({"kind":"first_purchase","dkind":"pct","value":10})"),
      t("Каждая 5-я покупка", "Карта лояльности: 5-я покупка −20%", R"({"kind":"loyal_nth","nth":5,"dkind":"pct","value":20})"),
      t("Постоянным клиентам", "Купил на 5000 — всегда −5%", R"({"kind":"vip","minTotal":5000,"dkind":"pct","value":5})"),
  };
}

char32_t BonusesScreen::kindIcon(const QString& kind) {
  static const std::pair<const char*, char32_t> kIcons[] = {
      {"spend_discount", 0xE3B6}, {"spend_gift", 0xE276},    {"buy_get", 0xE466},        {"product_gift", 0xE390},
      {"qty_discount", 0xE964},   {"nth_discount", 0xE478},  {"multi_price", 0xEDF6},    {"per_spend", 0xE78E},
      {"special_price", 0xE2DE},  {"bundle", 0xE2E2},        {"cross_discount", 0xE490}, {"first_purchase", 0xE4D0},
      {"loyal_nth", 0xE320},      {"vip", 0xE614}};
  for (const auto& [k, icon] : kIcons)
    if (kind == QLatin1String(k)) return icon;
  // Any kind that is not in the table, scope_discount among them, gets this general icon.
  return 0xE19A;
}

// scope_discount covers two looks. With no start hour it gets its own icon here; with one, such as
// the template from 10:00 to 12:00, it goes on to kindIcon and gets the general icon.
char32_t BonusesScreen::ruleIcon(const Json& rule) {
  const QString kind = textOf(member(rule, "kind"));
  const Json& from = member(rule, "hourFrom");
  if (kind == QLatin1String("scope_discount") && (from.is_null() || textOf(from).isEmpty())) return 0xE464;
  return kindIcon(kind);
}

// The wider limit is tested first: 1100 gives 4 columns, 1099 and 640 give 2, and 639 gives 1.
int BonusesScreen::templateColumns(int width) {
  return width >= kFourTileColumnsFrom ? 4 : width >= kTwoTileColumnsFrom ? 2 : 1;
}

// Used both by the page without rules and by the picker dialog, so what a pick does is left to
// onPick.
ColumnGrid* BonusesScreen::templateGrid(std::function<void(Json)> onPick) {
  auto* grid = new ColumnGrid(templateColumns, kTileGap, kTileHeight);
  grid->setObjectName(QStringLiteral("bonusTemplates"));
  for (const BonusTemplate& t : templates()) {
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(new IconTile(ruleIcon(t.preset), 48, 24));
    col->addWidget(label(t.title, 15, 700));
    auto* d = label(t.description, 13, 400, Tone::Muted);
    d->setWrap(true);
    col->addWidget(d);
    col->addStretch(1);
    // The tile needs its own copy: the vector from templates() is gone once the loop ends, long
    // before a tap.
    const Json preset = t.preset;
    auto* tile = new Box(inner, QMargins(14, 12, 14, 12), std::nullopt, [onPick, preset] { onPick(preset); });
    tile->setObjectName(QStringLiteral("bonusTemplate"));
    grid->add(tile);
  }
  return grid;
}

// Builds everything anew, so no card widget, and no scroll position, survives a call. Pointers
// into the old page must not be kept across it.
void BonusesScreen::rebuild() {
  if (content_) {
    layout()->removeWidget(content_);
    // Deleted later and not at once, because a handler of a widget inside the old page may still
    // be running.
    content_->deleteLater();
    // Cleared at once, since the return below can leave the screen without a page; the next
    // rebuild would otherwise use a deleted widget.
    content_ = nullptr;
  }
  if (!App::I().store()) return;
  const std::vector<Json> rules = Bonuses::all();
  // Read once, so that all cards are judged at the same moment.
  const QDateTime now = ShopClock::now();

  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(24, 20, 24, 24);
  col->setSpacing(12);
  scroll->setWidget(page);
  content_ = scroll;

  auto* header = new QHBoxLayout;
  header->addWidget(label(txt("Бонусы"), 24, 700), 1);
  // Without rules the button is left out, because the template grid then stands on the page
  // itself.
  if (canEdit() && !rules.empty()) {
    auto* add = new Button(txt("Новый бонус"), Button::Kind::Filled, [this] { _pickTemplate(); });
    add->setObjectName(QStringLiteral("bonusNew"));
    add->setIcon(st::icon::kPlus, 20);
    header->addWidget(add);
  }
  col->addLayout(header);
  auto* about = label(txt("Касса сама применяет бонусы к чеку: скидки и подарки. В приложении у заказа появится заметка, "
                          "какой бонус сработал."),
                      14, 400, Tone::Muted);
  about->setWrap(true);
  col->addWidget(about);
  // When both conditions hold, the text about the missing server support wins.
  if (Bonuses::serverMissing || Bonuses::pending()) {
    auto* notice = label(Bonuses::serverMissing ? txt("Бонусы пока работают только на этой кассе — на другие попадут после "
                                                      "обновления сервера Tarvell")
                                                : txt("Изменения ещё не отправлены на сервер — уйдут, когда появится интернет"),
                         14, 700);
    notice->setObjectName(QStringLiteral("bonusNotice"));
    notice->setWrap(true);
    col->addWidget(notice);
  }

  if (!rules.empty()) {
    auto* grid = new ColumnGrid([](int w) { return w >= kTwoCardColumnsFrom ? 2 : 1; }, kCardGap);
    grid->setObjectName(QStringLiteral("bonusCards"));
    for (const Json& r : rules) grid->add(card(r, now));
    col->addWidget(grid);
  } else if (canEdit()) {
    col->addWidget(new SectionTitle(txt("ВЫБЕРИТЕ, С ЧЕГО НАЧАТЬ")));
    // A tap here goes straight to the editor without the picker dialog. The preset arrives as a
    // copy, so each tap makes a rule with a new id and leaves the template as it was.
    col->addWidget(templateGrid([this](Json preset) {
      preset["id"] = util::uuid4().toStdString();
      preset["active"] = true;
      _edit(std::move(preset));
    }));
  } else {
    col->addWidget(new Empty(st::icon::kBonuses, txt("Бонусов пока нет"), txt("Их настраивает владелец")));
  }
  col->addStretch(1);
  layout()->addWidget(content_);
}

// Makes one card. The on state and whether the rule applies now are asked separately, because the
// status line tells three cases apart.
QWidget* BonusesScreen::card(const Json& rule, const QDateTime& now) {
  const bool on = isOn(rule);
  const bool live = Bonuses::activeNow(rule, true, now);
  const QString schedule = Bonuses::schedule(rule);
  auto* inner = new QWidget;
  auto* row = new QHBoxLayout(inner);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(14);
  row->addWidget(new IconTile(ruleIcon(rule), 48, 24, on), 0, Qt::AlignTop);
  auto* text = new QVBoxLayout;
  text->setSpacing(4);
  const bool named = Bonuses::_named(rule);
  auto* title = label(Bonuses::title(rule), 16, 700, on ? Tone::Strong : Tone::Muted);
  title->setObjectName(QStringLiteral("bonusCardTitle"));
  // A title the owner typed is a name: it reads in its own direction, quote
  // marks and all, whatever the window's.
  title->setOwnDirection(named);
  title->setMaxLines(2);
  text->addWidget(title);
  QStringList parts;
  // A rule with a typed name shows that name as its title, so its description goes here; an
  // unnamed rule shows the name of its kind.
  parts << (named ? Bonuses::describe(rule) : Bonuses::kindName(textOf(member(rule, "kind"))));
  if (!schedule.isEmpty()) parts << schedule;
  auto* second = label(parts.join(QStringLiteral(" · ")), 13, 400, Tone::Muted);
  second->setObjectName(QStringLiteral("bonusCardLine"));
  second->setWrap(true);
  text->addWidget(second);
  // Off wins over the schedule: a rule that is switched off reads as off even when its hours
  // match. Only a rule both on and live gets the success colour.
  auto* status = label(!on ? txt("Выключен") : live ? txt("Действует сейчас") : txt("Сейчас не действует"), 13, 600,
                       on && live ? Tone::Strong : Tone::Muted);
  status->setObjectName(QStringLiteral("bonusCardStatus"));
  if (on && live) status->setColor(st::c(st::kSuccess));
  text->addWidget(status);
  row->addLayout(text, 1);
  // Stays empty for staff, so their card has no tap action, switch or delete button.
  std::function<void()> onTap;
  if (canEdit()) {
    // The handlers hold copies of the rule, because the one passed in belongs to a vector local to
    // rebuild.
    auto* toggle = new ToggleSwitch(on, [this, rule](bool v) { _toggle(rule, v); });
    toggle->setObjectName(QStringLiteral("bonusCardSwitch"));
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    auto* remove = new IconButton(st::icon::kBin, 20, [this, rule] { _delete(rule); });
    remove->setObjectName(QStringLiteral("bonusCardDelete"));
    remove->setColor(st::c(st::kDanger));
    remove->setToolTip(txt("Удалить"));
    row->addWidget(remove, 0, Qt::AlignVCenter);
    onTap = [this, rule] { _edit(rule); };
  }
  auto* box = new Box(inner, QMargins(16, 14, 12, 14), std::nullopt, std::move(onTap));
  box->setObjectName(QStringLiteral("bonusCard"));
  return box;
}

QCoro::Task<void> BonusesScreen::_pickTemplate() {
  const Alive<BonusesScreen> alive(this);
  // Shared with the tile handler, so the choice can be read after the dialog has closed. It is
  // stored before finish, and stays empty when the dialog is closed without a pick.
  auto answer = std::make_shared<std::optional<Json>>();
  auto* d = new Dialog(txt("Новый бонус"), kPickerWidth);
  d->setObjectName(QStringLiteral("bonusTemplatePicker"));
  d->body()->addWidget(new GridScroll(templateGrid([d, answer](Json preset) {
    *answer = std::move(preset);
    d->finish();
  })));
  co_await Dialog::exec(this, d);
  if (!*answer || !alive) co_return;
  Json rule = **answer;
  rule["id"] = util::uuid4().toStdString();
  rule["active"] = true;
  co_await _edit(std::move(rule));
}

// Serves new and existing rules alike; only the map passed in differs. Nothing is written when the
// editor gives no rule.
QCoro::Task<void> BonusesScreen::_edit(Json rule) {
  const Alive<BonusesScreen> alive(this);
  if (!editor) co_return;
  const std::optional<Json> saved = co_await editor(this, std::move(rule));
  if (!saved || !alive) co_return;
  // Closing the screen does not stop a write that has begun; only the message is left out.
  const std::optional<QString> result = co_await Bonuses::upsert(*saved);
  if (alive) _toastSaved(result);
}

// The rule is taken by value, so it lives in the coroutine even if a rebuild deletes the card
// during the wait. The whole map is stored again with only active changed.
QCoro::Task<void> BonusesScreen::_toggle(Json rule, bool on) {
  const Alive<BonusesScreen> alive(this);
  rule["active"] = on;
  const std::optional<QString> result = co_await Bonuses::upsert(std::move(rule));
  if (alive) _toastSaved(result);
}

// The title serves the question only; the removal goes by the rule's id.
QCoro::Task<void> BonusesScreen::_delete(Json rule) {
  const Alive<BonusesScreen> alive(this);
  const bool yes = co_await kit::confirm(this, txt("Удалить бонус?"), Bonuses::title(rule), txt("Удалить"), true);
  if (!yes || !alive) co_return;
  const std::optional<QString> result = co_await Bonuses::remove(textOf(member(rule, "id")));
  if (alive) _toastSaved(result);
}

// No result means the change was saved. not_ready has its own message, and any other code is
// reported as waiting for the connection.
void BonusesScreen::_toastSaved(const std::optional<QString>& result) {
  // The server's answer changed the flags the notice shows, without a
  // notification of its own.
  onApp();
  if (!result) {
    kit::toast(this, txt("Сохранено"));
  } else if (*result == QLatin1String("not_ready")) {
    kit::toast(this, txt("Сохранено на этой кассе. На другие кассы бонусы попадут после обновления сервера Tarvell"));
  } else {
    kit::toast(this, txt("Сохранено на этой кассе. На сервер уйдёт, когда появится интернет"));
  }
}
