/*
 * Edits one bonus rule in a dialog whose form depends on the rule's kind. Choices such as scope,
 * products, days and dates are written into r_ at once, and the page is then rebuilt from it.
 * Typed texts stay in line edits that outlive the page and are read only by _save, which hands
 * them to BonusForm together with r_. A successful save puts the rule into a holder shared with
 * editRule; cancelling leaves that holder empty.
 */
#include "ui/manage/bonus_editor.h"

#include "core/base/i18n.h"
#include "core/base/shop_clock.h"
#include "core/base/util.h"
#include "core/loyalty/bonus_form.h"
#include "core/loyalty/bonuses.h"
#include "core/sales/biz.h"
#include "core/session/session.h"
#include "core/store/records.h"
#include "core/store/store.h"
#include "ui/kit/date_pick.h"
#include "ui/kit/dialog.h"
#include "ui/kit/divider.h"
#include "ui/kit/glyph.h"
#include "ui/kit/parts.h"
#include "ui/kit/switch_row.h"
#include "ui/kit/wrap.h"
#include "ui/office/product_picker.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <map>
#include <memory>

namespace bonus_editor {
namespace {

constexpr int kWidth = 620;
constexpr int kGap = 12;
constexpr int kMaxBodyHeight = 560;
constexpr int kYearsAhead = 5;

using i18n::txt;

enum class Chars { Any, Number, Hours };
enum class Suffix { None, Money, Pct };

const QString kProducts = QStringLiteral("products");

// Gives null when no store is open, when the id is null or when its text is empty, so callers need
// just one test before they show a product.
Rec productOf(const Json& id) {
  Store* s = App::I().store().get();
  if (!s || id.is_null()) return nullptr;
  const QString uuid = textOf(id);
  return uuid.isEmpty() ? nullptr : s->get(kProducts, uuid);
}

QString filtered(const QString& text, Chars chars) {
  if (chars == Chars::Any) return text;
  QString out;
  for (QChar c : text) {
    // The test below 128 keeps plain digits only, as isDigit also accepts the digits of other
    // scripts. As Number, "12a,5" becomes "12,5"; as Hours, "10:3x" becomes "10:3". Only single
    // characters are judged, so "1,,2" passes here.
    const bool ok = c.isDigit() && c.unicode() < 128 ? true
                    : chars == Chars::Number     ? (c == QLatin1Char('.') || c == QLatin1Char(','))
                                                 : c == QLatin1Char(':');
    if (ok) out += c;
  }
  return out;
}

// The widgets passed in need no parent: adding them to the layout gives them to w. The result has
// no parent itself, so the caller must place it in a layout or it will leak.
QWidget* column(std::initializer_list<QWidget*> items, int spacing = 6) {
  auto* w = new QWidget;
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  for (QWidget* i : items) l->addWidget(i);
  return w;
}

QWidget* sideBySide(QWidget* a, QWidget* b) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(kGap);
  l->addWidget(a, 1);
  l->addWidget(b, 1);
  return w;
}

Label* muted(const QString& text) {
  auto* l = new Label(text, 13, 400, Tone::Muted);
  l->setWrap(true);
  return l;
}

class BonusEditor : public Dialog {
 public:
  // The base class is initialised before the members, so the title is read from rule before the
  // move into r_ empties it. Swapping the two sources, or reading rule in the body, would find a
  // moved-from value.
  BonusEditor(Json rule, std::shared_ptr<std::optional<Json>> answer)
      : Dialog(Bonuses::kindName(textOf(member(rule, "kind"))), kWidth), r_(std::move(rule)), answer_(std::move(answer)) {
    setObjectName(QStringLiteral("bonusEditor"));
    // The controls write into r_ by key, which needs an object; any other value is replaced by an
    // empty one.
    if (!r_.is_object()) r_ = Json::object();
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setMaximumHeight(kMaxBodyHeight);
    body()->addWidget(scroll_);
    auto* cancel = new Button(txt("Отмена"), Button::Kind::Outlined, [this] { finish(); });
    cancel->setObjectName(QStringLiteral("bonusCancel"));
    auto* save = new Button(txt("Сохранить"), Button::Kind::Filled, [this] { _save(); });
    save->setObjectName(QStringLiteral("bonusSave"));
    buttons()->addWidget(cancel);
    buttons()->addWidget(save);
    // Must come last: rebuild works on scroll_, which has to exist by then.
    rebuild();
  }

  // The rule with the choices made so far. Texts typed into the line edits are not in it, since
  // they reach a rule only through _save.
  const Json& working() const { return r_; }

 private:
  QString kind() const { return textOf(member(r_, "kind")); }

  // ---------- fields ----------

  QLineEdit* field(const char* name) {
    // A field is made once, on first request, with its text taken from r_ as it stands then. Later
    // calls return the same widget, which is how typed text survives a rebuild. The name must be
    // one of the keys in the table below, because at() throws for others.
    auto it = fields_.find(name);
    if (it != fields_.end()) return it->second;
    const BonusFields initial = BonusForm::fieldsOf(r_);
    const std::map<std::string, std::pair<QString, Chars>> start = {
        {"title", {initial.title, Chars::Any}},     {"min", {initial.min, Chars::Number}},
        {"value", {initial.value, Chars::Number}},  {"pct", {initial.pct, Chars::Number}},
        {"giftQty", {initial.giftQty, Chars::Number}}, {"buy", {initial.buy, Chars::Number}},
        {"get", {initial.get, Chars::Number}},      {"trig", {initial.trig, Chars::Number}},
        {"minQty", {initial.minQty, Chars::Number}}, {"nth", {initial.nth, Chars::Number}},
        {"hf", {initial.hf, Chars::Hours}},         {"ht", {initial.ht, Chars::Hours}}};
    const auto& [text, chars] = start.at(name);
    auto* e = new QLineEdit(text);
    e->setObjectName(QStringLiteral("bonus_") + QString::fromLatin1(name));
    if (chars != Chars::Any) {
      // Copied for the lambda, as chars refers into a local map that is gone when this method
      // returns.
      const Chars allowed = chars;
      // textEdited fires for the user's edits and not for setText, so the correction below does
      // not call this handler again.
      QObject::connect(e, &QLineEdit::textEdited, e, [e, allowed](const QString& typed) {
        const QString clean = filtered(typed, allowed);
        if (clean == typed) return;
        // setText moves the cursor to the end, so its place is worked out first. Typing x into
        // "12" after the 1 gives "1x2" with the cursor at 2; one character is dropped and the
        // cursor goes back to 1, where it was before the key.
        const int cursor = e->cursorPosition() - int(typed.size() - clean.size());
        e->setText(clean);
        e->setCursorPosition(std::max(0, cursor));
      });
    }
    fields_[name] = e;
    return e;
  }

  QWidget* labeled(const QString& caption, const char* name, Suffix suffix = Suffix::None, const QString& hint = {}) {
    QLineEdit* e = field(name);
    if (!hint.isEmpty()) e->setPlaceholderText(hint);
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    // Adding the field to this layout takes it over from wherever it was. There is one widget for
    // each name, so a page may place a name only once; a second call would pull the field out of
    // the first row.
    l->addWidget(e, 1);
    const QString unit = suffix == Suffix::Money ? App::I().currency() : suffix == Suffix::Pct ? QStringLiteral("%") : QString();
    if (!unit.isEmpty()) l->addWidget(new Label(unit, 15, 500, Tone::Secondary));
    return column({new Label(caption, 13, 500, Tone::Muted), row}, 4);
  }

  QWidget* discountRow() {
    // Any stored value other than "amount", a missing one included, counts as a percentage. Both
    // forms share the "value" field, so switching keeps the typed number and changes only its
    // unit.
    const bool amount = textOf(member(r_, "dkind")) == QLatin1String("amount");
    const QString currency = App::I().currency();
    auto* seg = Seg::of<QString>({{QStringLiteral("pct"), QStringLiteral("%")}, {QStringLiteral("amount"), currency}},
                                 amount ? QStringLiteral("amount") : QStringLiteral("pct"),
                                 [this](QString v) { set("dkind", Json(v.toStdString())); });
    seg->setObjectName(QStringLiteral("bonusDkind"));
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(kGap);
    l->addWidget(seg, 0, Qt::AlignBottom);
    l->addWidget(labeled(txt("Скидка"), "value", amount ? Suffix::Money : Suffix::Pct), 1);
    return row;
  }

  QWidget* scope() {
    const Json& stored = member(r_, "scope");
    // A rule with no stored scope is shown as applying to all goods.
    const QString current = stored.is_null() ? QStringLiteral("all") : textOf(stored);
    auto* seg = Seg::of<QString>({{QStringLiteral("all"), txt("Все")},
                                  {QStringLiteral("category"), txt("Категория")},
                                  {QStringLiteral("product"), txt("Товар")}},
                                 current,
                                 [this](QString v) {
                                   r_["scope"] = v.toStdString();
                                   // An id chosen under the old scope means nothing under the new
                                   // one, as a category id is no product id. Both keys are written
                                   // before the single rebuild, so the page is never laid out with
                                   // a mismatched pair.
                                   r_["scopeId"] = nullptr;
                                   rebuild();
                                 },
                                 true);
    seg->setObjectName(QStringLiteral("bonusScope"));
    auto* w = column({new Label(txt("На какие товары"), 13, 500, Tone::Muted), seg});
    if (current == QLatin1String("category")) {
      auto* combo = new QComboBox;
      combo->setObjectName(QStringLiteral("bonusCategory"));
      const QString id = textOf(member(r_, "scopeId"));
      // Stays -1 when nothing is chosen or the stored category is not in the list; the box then
      // shows no selection instead of passing off the first category as chosen.
      int selected = -1;
      for (const Rec& c : Biz::categories()) {
        const QString uuid = textOf(member(*c, "uuid"));
        if (uuid == id && !member(r_, "scopeId").is_null()) selected = combo->count();
        combo->addItem(textOf(member(*c, "name")), uuid);
      }
      combo->setCurrentIndex(selected);
      // activated reports only choices by the user, so filling the box and setting its index do
      // not write to the rule.
      QObject::connect(combo, qOverload<int>(&QComboBox::activated), combo, [this, combo](int i) {
        if (i < 0) return;
        set("scopeId", Json(combo->itemData(i).toString().toStdString()));
      });
      w->layout()->addWidget(column({new Label(txt("Категория"), 13, 500, Tone::Muted), combo}, 4));
    } else if (current == QLatin1String("product")) {
      w->layout()->addWidget(productField(txt("Товар"), "scopeId"));
    }
    return w;
  }

  QWidget* productField(const QString& caption, const char* key, const char* varKey = nullptr) {
    // An id that leads to no product is shown like an empty choice, with the prompt to pick one,
    // though the id stays in r_ until another is picked.
    const Rec product = productOf(member(r_, key));
    auto* inner = new QWidget;
    auto* l = new QHBoxLayout(inner);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    l->addWidget(new Glyph(st::icon::kProducts, 22, Tone::Secondary));
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(new Label(caption, 12, 500, Tone::Muted));
    auto* name = product ? new Label(textOf(member(*product, "name")), 15, 700, Tone::Strong)
                         : new Label(txt("Выбрать товар"), 15, 600, Tone::Primary);
    name->setObjectName(QStringLiteral("bonusProduct_") + QString::fromLatin1(key));
    text->addWidget(name);
    l->addLayout(text, 1);
    l->addWidget(new Glyph(st::icon::kArrowEnd, 18, Tone::Muted));
    const std::string k = key;
    const std::string vk = varKey ? varKey : "";
    auto* tile = new Box(inner, QMargins(14, 10, 14, 10), Shade::Fill,
                         [this, k, vk] { _pickProduct(k, vk); });
    tile->setObjectName(QStringLiteral("bonusPick_") + QString::fromLatin1(key));
    // Chips follow only when the caller named a key for the variation and the chosen product has
    // variations; in the other cases the tile stands alone.
    if (!varKey || !product) return tile;
    const std::vector<Json> variations = Biz::variations(*product);
    if (variations.empty()) return tile;
    auto* chips = new QWidget;
    auto* wrap = new Wrap(8, 8, chips);
    const QString chosen = textOf(member(r_, varKey));
    for (const Json& v : variations) {
      const QString id = textOf(member(v, "id"));
      const QString label = Biz::variationLabel(v);
      // A stored null is tested apart from the comparison, so that a variation whose id reads as
      // empty text is not marked as chosen when nothing is.
      auto* chip = new Chip(label.isEmpty() ? QStringLiteral("—") : label, !member(r_, varKey).is_null() && id == chosen,
                            [this, vk, id] { set(vk.c_str(), Json(id.toStdString())); });
      chip->setObjectName(QStringLiteral("bonusVariation"));
      wrap->addWidget(chip);
    }
    return column({tile, chips}, 8);
  }

  QWidget* bundle() {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    const Json& items = member(r_, "items");
    Store* s = App::I().store().get();
    if (items.is_array()) {
      for (size_t i = 0; i < items.size(); ++i) {
        const Rec p = s ? s->rawGet(kProducts, textOf(items[i])) : nullptr;
        // A deleted or unknown product keeps its row under a general word, so the user can still
        // see the entry and remove it.
        QString name = p && !records::isDeleted(*p) ? textOf(member(*p, "name")) : QString();
        if (name.isEmpty()) name = i18n::t(QStringLiteral("товар"));
        auto* row = new QWidget;
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(new Glyph(st::icon::kProducts, 20, Tone::Secondary));
        auto* label = new Label(name, 15, 700, Tone::Strong);
        label->setObjectName(QStringLiteral("bonusBundleItem"));
        l->addWidget(label, 1);
        // The position i stays right because each change of the list goes through set, which
        // builds new rows with new positions. Removing i = 1 from a, b, c copies a and c. The row
        // is found by position, not by id, so just one entry goes.
        auto* remove = new IconButton(st::icon::kClose, 18, [this, i] {
          Json next = Json::array();
          const Json& now = member(r_, "items");
          for (size_t j = 0; j < now.size(); ++j)
            if (j != i) next.push_back(now[j]);
          set("items", next);
        });
        l->addWidget(remove);
        col->addWidget(row);
      }
    }
    auto* add = new Button(txt("Добавить товар"), Button::Kind::Text, [this] { _addToBundle(); });
    add->setObjectName(QStringLiteral("bonusBundleAdd"));
    add->setIcon(st::icon::kPlus, 20);
    col->addWidget(add, 0, Qt::AlignLeft);
    return w;
  }

  // Chooses the inputs by kind; an unknown kind gets the plain scope and percentage form. The same
  // key serves different ends: "nth" is the step of a discount, the number of pieces sold at one
  // price or the number of a purchase, and "min" is a threshold or the sum that counts as one
  // step. A new kind should reuse a key only where BonusForm reads it that way.
  void kindFields(QVBoxLayout* col) {
    const QString k = kind();
    auto hint = [&](const char* text) { col->addWidget(muted(txt(text))); };
    auto money = [&](const char* caption, const char* name) { return labeled(txt(caption), name, Suffix::Money); };
    auto count = [&](const char* caption, const char* name) { return labeled(txt(caption), name); };
    auto pct = [&]() { return labeled(txt("Скидка"), "pct", Suffix::Pct); };
    auto firstPurchase = [&] {
      col->addWidget(discountRow());
      hint("Работает, когда в чеке выбран клиент. Покупки считаются по заказам магазина");
    };
    if (k == QLatin1String("spend_discount")) {
      col->addWidget(money("Сумма покупки от", "min"));
      col->addWidget(discountRow());
    } else if (k == QLatin1String("spend_gift")) {
      col->addWidget(money("Сумма покупки от", "min"));
      col->addWidget(productField(txt("Подарок"), "giftId", "giftVariationId"));
      col->addWidget(count("Сколько в подарок", "giftQty"));
    } else if (k == QLatin1String("buy_get")) {
      col->addWidget(scope());
      col->addWidget(sideBySide(count("Купить, шт", "buy"), count("В подарок, шт", "get")));
      hint("В подарок — самые дешёвые из чека");
    } else if (k == QLatin1String("product_gift")) {
      col->addWidget(productField(txt("При покупке товара"), "triggerId"));
      col->addWidget(count("От, шт", "trig"));
      col->addWidget(productField(txt("Подарок"), "giftId", "giftVariationId"));
      col->addWidget(count("Сколько в подарок", "giftQty"));
      const Json& repeat = member(r_, "repeat");
      auto* line = new SwitchRow(txt("За каждые"), txt("Купили вдвое больше — и подарков вдвое больше"),
                                 !(repeat.is_boolean() && !repeat.get<bool>()), [this](bool on) { set("repeat", on); },
                                 nullptr, SwitchRow::Density::Compact);
      line->setObjectName(QStringLiteral("bonusRepeat"));
      col->addWidget(line);
    } else if (k == QLatin1String("qty_discount")) {
      col->addWidget(scope());
      col->addWidget(sideBySide(count("От, шт", "minQty"), pct()));
    } else if (k == QLatin1String("nth_discount")) {
      col->addWidget(scope());
      col->addWidget(sideBySide(count("Каждый N-й", "nth"), pct()));
      hint("Скидка — на самые дешёвые. 100% — бесплатно");
    } else if (k == QLatin1String("multi_price")) {
      col->addWidget(scope());
      col->addWidget(sideBySide(count("Сколько штук", "nth"), money("За цену", "value")));
      hint("Например, любые 3 товара за 100. Сначала берутся самые дорогие");
    } else if (k == QLatin1String("per_spend")) {
      col->addWidget(sideBySide(money("За каждые", "min"), money("Скидка", "value")));
      hint("Покупка на 2500 при «каждые 1000 — 100» получит скидку 200");
    } else if (k == QLatin1String("special_price")) {
      col->addWidget(productField(txt("Товар"), "scopeId"));
      col->addWidget(money("Особая цена", "value"));
    } else if (k == QLatin1String("bundle")) {
      col->addWidget(bundle());
      col->addWidget(money("Цена комплекта", "value"));
    } else if (k == QLatin1String("cross_discount")) {
      col->addWidget(productField(txt("При покупке товара"), "triggerId"));
      col->addWidget(count("От, шт", "trig"));
      col->addWidget(scope());
      col->addWidget(pct());
    } else if (k == QLatin1String("first_purchase")) {
      firstPurchase();
    } else if (k == QLatin1String("loyal_nth")) {
      col->addWidget(count("Каждая N-я покупка", "nth"));
      firstPurchase();
    } else if (k == QLatin1String("vip")) {
      col->addWidget(money("Клиент купил всего на", "min"));
      firstPurchase();
    } else {
      col->addWidget(scope());
      col->addWidget(pct());
    }
  }

  // ---------- schedule ----------

  QWidget* weekdays() {
    static const char* kNames[] = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};
    const std::vector<int> days = BonusForm::days(r_);
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    for (int d = 1; d <= BonusForm::kWeekDays; ++d) {
      // An empty list stands for no limit, so all the days appear chosen. Each chip keeps the
      // state it was drawn with and asks toggleDay for the opposite; the rebuild that follows
      // gives it a fresh state.
      const bool on = days.empty() || std::find(days.begin(), days.end(), d) != days.end();
      // Days count from 1 for Monday, so day 5 takes kNames[4]. The table has seven names, which
      // kWeekDays must not exceed.
      auto* chip = new Chip(i18n::t(QString::fromUtf8(kNames[d - 1])), on,
                            [this, d, on] { set("days", BonusForm::toggleDay(r_, d, !on)); });
      chip->setObjectName(QStringLiteral("bonusDay%1").arg(d));
      chip->setProperty("selected", on);
      l->addWidget(chip);
    }
    l->addStretch(1);
    return w;
  }

  // Null and empty text both count as no date, so the clear button can simply store null and leave
  // the key in place.
  std::optional<QString> dateOf(const char* key) const {
    const Json& v = member(r_, key);
    if (v.is_null()) return std::nullopt;
    const QString t = textOf(v);
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
  }

  QWidget* dateTile(const char* caption, const char* key) {
    const auto stored = dateOf(key);
    auto* inner = new QWidget;
    auto* l = new QHBoxLayout(inner);
    l->setContentsMargins(0, 0, 0, 0);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(new Label(txt(caption), 12, 500, Tone::Muted));
    // Cuts the stored year-month-day text at fixed positions: "2031-03-09" gives "09", "03" and
    // "2031", shown as 09.03.2031. The text is not checked here, so whatever writes a date must
    // keep two digits for the month and the day.
    const QString shown = stored ? stored->mid(8) + QLatin1Char('.') + stored->mid(5, 2) + QLatin1Char('.') + stored->left(4)
                                 : txt("Не задано");
    auto* value = new Label(shown, 15, 600, stored ? Tone::Strong : Tone::Secondary);
    value->setObjectName(QStringLiteral("bonusDate_") + QString::fromLatin1(key));
    text->addWidget(value);
    l->addLayout(text, 1);
    const std::string k = key;
    if (stored) {
      auto* clear = new IconButton(st::icon::kClose, 18, [this, k] { set(k.c_str(), Json()); });
      clear->setObjectName(QStringLiteral("bonusDateClear_") + QString::fromLatin1(key));
      l->addWidget(clear);
    }
    auto* tile = new Box(inner, QMargins(14, 8, 8, 8), Shade::Fill, [this, k] { _pickDate(k); });
    tile->setObjectName(QStringLiteral("bonusDateTile_") + QString::fromLatin1(key));
    return tile;
  }

  // ---------- layout ----------

  void set(const char* key, Json value) {
    // The value arrives as its own object, so callers may build it from parts of r_. The rebuild
    // replaces the whole page, the control that called included, so a handler should do nothing
    // with the page's widgets after this.
    r_[key] = std::move(value);
    rebuild();
  }

  void rebuild() {
    // Read before the page is taken out, as the new page would otherwise start at the top after
    // each tap further down.
    const int scrolled = scroll_->verticalScrollBar()->value();
    // The fields live on: what was typed stays when the rest is laid out anew.
    for (auto& [name, e] : fields_) e->setParent(nullptr);
    // The fields have just been detached, so they do not die with the old page. It is deleted
    // later and not at once because rebuild often runs inside a callback of a control on that very
    // page.
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();

    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 8, 0);
    col->setSpacing(kGap);
    col->addWidget(labeled(txt("Название (необязательно)"), "title", Suffix::None, txt("Например: Пятничная скидка")));
    kindFields(col);
    col->addWidget(new Divider);
    col->addWidget(new SectionTitle(txt("КОГДА ДЕЙСТВУЕТ")));
    col->addWidget(weekdays());
    col->addWidget(sideBySide(labeled(txt("С (часы)"), "hf", Suffix::None, QStringLiteral("10:00")),
                              labeled(txt("До (часы)"), "ht", Suffix::None, QStringLiteral("12:00"))));
    col->addWidget(sideBySide(dateTile("Начало", "from"), dateTile("Конец", "until")));
    const Json& clients = member(r_, "clientsOnly");
    auto* onlyClients = new SwitchRow(txt("Только для покупателей с карточкой"),
                                      txt("Бонус сработает, когда в чеке выбран клиент"),
                                      clients.is_boolean() && clients.get<bool>(), [this](bool on) { set("clientsOnly", on); },
                                      nullptr, SwitchRow::Density::Compact);
    onlyClients->setObjectName(QStringLiteral("bonusClientsOnly"));
    col->addWidget(onlyClients);
    const Json& active = member(r_, "active");
    auto* on = new SwitchRow(txt("Бонус включён"), std::nullopt, !(active.is_boolean() && !active.get<bool>()),
                             [this](bool v) { set("active", v); }, nullptr, SwitchRow::Density::Compact);
    on->setObjectName(QStringLiteral("bonusActive"));
    col->addWidget(on);
    // The message lives in error_ and not in a label, because the label is lost with each page and
    // must be made again.
    if (!error_.isEmpty()) {
      auto* error = new Label(error_, 14, 700, Tone::Danger);
      error->setObjectName(QStringLiteral("bonusError"));
      error->setColor(st::c(st::kDanger));
      error->setWrap(true);
      col->addWidget(error);
    }
    col->addStretch(1);
    scroll_->setWidget(page);
    // A page that needs 400 gets 400; one that needs 900 gets 560 and scrolls. The dialog is laid
    // out again below, since another kind of scope or an error line changes this height.
    scroll_->setMinimumHeight(std::min(kMaxBodyHeight, page->sizeHint().height()));
    scroll_->verticalScrollBar()->setValue(scrolled);
    relayout();
  }

  // ---------- actions ----------

  QCoro::Task<void> _pickProduct(std::string key, std::string varKey) {
    // The dialog may be closed and deleted while the picker is open. self becomes null in that
    // case, and it has to be tested before finished(), which already reads the object.
    QPointer<BonusEditor> self(this);
    const std::optional<Json> picked = co_await pickers().product(this);
    if (!self || finished() || !picked) co_return;
    r_[key] = textOf(member(*picked, "uuid")).toStdString();
    // A new product makes the old variation id meaningless, so the first variation of the new one
    // is chosen, or null is stored when it has none. Both keys are set before the one rebuild.
    if (!varKey.empty()) {
      const std::vector<Json> vars = Biz::variations(*picked);
      r_[varKey] = vars.empty() ? Json() : Json(textOf(member(vars.front(), "id")).toStdString());
    }
    rebuild();
  }

  QCoro::Task<void> _addToBundle() {
    QPointer<BonusEditor> self(this);
    const std::optional<Json> picked = co_await pickers().product(this);
    if (!self || finished() || !picked) co_return;
    const std::string uuid = textOf(member(*picked, "uuid")).toStdString();
    const Json& items = member(r_, "items");
    // Copied after the wait, so the product is added to the list as it is now and not as it was
    // when the picker opened. A full list or a product already in it ends the call without a
    // change.
    Json next = items.is_array() ? items : Json::array();
    if (int(next.size()) >= kBundleMax) co_return;
    for (const Json& i : next)
      if (textOf(i).toStdString() == uuid) co_return;
    next.push_back(uuid);
    set("items", std::move(next));
  }

  QCoro::Task<void> _pickDate(std::string key) {
    QPointer<BonusEditor> self(this);
    const QDate today = ShopClock::now().date();
    const auto stored = dateOf(key.c_str());
    QDate initial = stored ? QDate::fromString(*stored, Qt::ISODate) : QDate();
    // A missing date, or a stored text that is not a valid one, opens the picker on the shop's
    // current day.
    if (!initial.isValid()) initial = today;
    // The range runs from 1 January of last year to 1 January five years ahead: in 2030 that is
    // 2029-01-01 to 2035-01-01.
    const QDate first(today.year() - 1, 1, 1);
    const QDate last(today.year() + kYearsAhead, 1, 1);
    const std::optional<QDate> picked = co_await pickers().date(this, first, last, initial);
    if (!self || finished() || !picked) co_return;
    // Written in the form that dateTile cuts up and that the ISO parse above reads back.
    const QString text = QString::number(picked->year()) + QLatin1Char('-') + util::two(picked->month()) +
                         QLatin1Char('-') + util::two(picked->day());
    set(key.c_str(), Json(text.toStdString()));
  }

  void _save() {
    // All the fields are read, also those this kind does not show. field creates the missing ones
    // from r_, so their stored values are passed on as they were and not as empty texts.
    BonusFields f;
    f.title = field("title")->text();
    f.min = field("min")->text();
    f.value = field("value")->text();
    f.pct = field("pct")->text();
    f.giftQty = field("giftQty")->text();
    f.buy = field("buy")->text();
    f.get = field("get")->text();
    f.trig = field("trig")->text();
    f.minQty = field("minQty")->text();
    f.nth = field("nth")->text();
    f.hf = field("hf")->text();
    f.ht = field("ht")->text();
    BonusSaved saved = BonusForm::save(r_, f);
    if (saved.error) {
      // On refusal the dialog stays open; the rebuild shows the message and keeps the typed texts,
      // as the fields are carried over.
      error_ = *saved.error;
      rebuild();
      return;
    }
    *answer_ = std::move(saved.rule);
    // The answer is in place before the dialog ends, because editRule reads it as soon as its wait
    // is over.
    finish();
  }

 public:
  // This body runs before the base destructor deletes the child widgets, so the parent pointers
  // tested here are still valid. Fields on the current page are left to Qt; deleting them by hand
  // as well is not needed.
  ~BonusEditor() override {
    // Fields not placed in the current page have no parent to delete them.
    for (auto& [name, e] : fields_)
      if (!e->parent()) delete e;
  }

 private:
  Json r_;
  // Shared with editRule, so the result does not depend on how long the dialog itself lives.
  std::shared_ptr<std::optional<Json>> answer_;
  // One edit for each name, placed or not. A placed field belongs to the page; an unplaced one
  // belongs to this object.
  std::map<std::string, QLineEdit*> fields_;
  QString error_;
  QScrollArea* scroll_ = nullptr;
};

Pickers defaults() { return Pickers{product_picker::pickProduct, date_pick::pickDate}; }

}  // namespace

// Returns the one changeable set that the dialog asks at each pick, so a replaced picker takes
// effect at the next tap, even in an open dialog. resetPickers puts the usual ones back.
Pickers& pickers() {
  static Pickers p = defaults();
  return p;
}

void resetPickers() { pickers() = defaults(); }

// Takes the rule by value, so the caller's own copy stays as it was; only the returned rule
// carries the edits. An empty result means the dialog ended without a successful save, and storing
// the rule is up to the caller.
QCoro::Task<std::optional<Json>> editRule(QWidget* context, Json rule) {
  auto answer = std::make_shared<std::optional<Json>>();
  auto* d = new BonusEditor(std::move(rule), answer);
  co_await Dialog::exec(context, d);
  co_return *answer;
}

}  // namespace bonus_editor
