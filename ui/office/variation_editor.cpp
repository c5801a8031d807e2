/*
 * Turns a product's stored variations into an editable model of groups and rows, shows that model
 * as a form and turns it back into records. Group::load() makes the groups, VariationEditor writes
 * each edit straight into the model, and collect() builds the records, starting from stored ones
 * so that keys the form does not know survive. reconcile() then works on the output of collect()
 * and takes stock edits out as separate changes. The editor holds the model by pointer, so the
 * model must outlive it, and its callbacks reach rows by index, so adding or removing one calls
 * for rebuild().
 */
#include "ui/office/variation_editor.h"

#include "core/base/i18n.h"
#include "core/base/util.h"
#include "core/sales/biz.h"
#include "core/session/session.h"
#include "ui/kit/buttons.h"
#include "ui/kit/parts.h"
#include "ui/kit/wrap.h"
#include "ui/office/form_field.h"

#include <QHash>
#include <QVBoxLayout>
#include <cmath>

namespace variations {
namespace {

using i18n::txt;
QString fieldText(const Json& v) { return v.is_null() ? QString() : textOf(v); }

// Stock entered and stock opened differ when they are this far apart.
constexpr double kStockEpsilon = 0.0005;

// Whether a value written now says the same as the value stored, so that
// the stored form (an integer, a missing key) can stay as it is.
bool same(const Json& stored, const Json& now) {
  // A stored integer 5 equals a typed 5.0; the small tolerance absorbs rounding on the way through
  // text and back.
  if (stored.is_number() && now.is_number()) return std::abs(stored.get<double>() - now.get<double>()) < 1e-9;
  if (stored.is_string() || now.is_string()) {
    // An option text missing and an empty one say the same.
    return (stored.is_string() || stored.is_null()) && (now.is_string() || now.is_null()) &&
           fieldText(stored) == fieldText(now);
  }
  if (stored.is_null() || now.is_null()) return stored.is_null() && now.is_null();
  return stored == now;
}

// Writes a key only when its meaning changes. A key that is present and says the same keeps its
// stored form, and a missing key is not added just to hold null or an empty string, so a save
// without edits leaves the entry as it was.
void setKept(Json& entry, const char* key, Json now) {
  if (entry.contains(key) && same(entry[key], now)) return;
  if (!entry.contains(key) && now.is_null()) return;
  if (!entry.contains(key) && now.is_string() && now.get_ref<const std::string&>().empty()) return;
  entry[key] = std::move(now);
}

// A variation without a stock figure and an unknown id both come out as something other than a
// number, which is what reconcile() tests for.
QHash<QString, Json> stocksById(const Json& product) {
  QHash<QString, Json> out;
  for (const Json& v : Biz::variations(product)) out.insert(textOf(member(v, "id")), member(v, "stock"));
  return out;
}

}  // namespace

// Gives the form that goes into an edit field, with a point and no grouping: "1 234,5" becomes
// "1234.5". Anything but a number gives an empty field.
QString numberText(const Json& value) {
  if (!value.is_number()) return QString();
  return util::qtyStr(value.get<double>()).replace(QLatin1Char(','), QLatin1Char('.')).remove(QLatin1Char(' '));
}

// Accepts a comma or a point and ignores spaces, so "1 234,5" reads as 1234.5. Blank and
// unreadable text give nullopt.
std::optional<double> readNumber(const QString& text) {
  QString t = text.trimmed();
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  t.remove(QLatin1Char(' '));
  if (t.isEmpty()) return std::nullopt;
  bool ok = false;
  const double v = t.toDouble(&ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The new id lets collect() tell the row from stored ones, and the empty stored field marks it as
// added in this form, which leaves its price and stock open to editing.
Row Row::empty(const QString& value) { return Row{value, {}, {}, util::uuid4(), std::nullopt}; }

Row Row::from(const Json& text, const Json& variation) {
  Row r;
  r.value = fieldText(text);
  const Json& price = member(variation, "price");
  // A price of 0 means the product's own price, so the field is left blank; collect() puts up with
  // the difference on the way back.
  if (price.is_number() && price.get<double>() != 0) r.price = numberText(price);
  r.stock = numberText(member(variation, "stock"));
  const Json& id = member(variation, "id");
  r.id = id.is_null() || textOf(id).isEmpty() ? util::uuid4() : textOf(id);
  // The whole record is kept as the base collect() falls back on when the current product no
  // longer has this id.
  r.stored = variation;
  return r;
}

bool Row::isEmpty() const { return value.trimmed().isEmpty() && price.trimmed().isEmpty() && stock.trimmed().isEmpty(); }

Group Group::empty() { return Group{QString(), {Row::empty()}, Json()}; }

bool Group::isEmpty() const {
  if (!name.trimmed().isEmpty()) return false;
  for (const Row& r : values)
    if (!r.isEmpty()) return false;
  return true;
}

// Two shapes come in. If no variation has a second option, all go into one nameless group with
// opt1 as the row value. Otherwise opt1 names the group and opt2 the row: Red/S, Blue/S, Red/M
// give Red with S and M, then Blue with S, in order of first appearance.
std::vector<Group> Group::load(const std::vector<Json>& stored) {
  std::vector<Group> out;
  if (stored.empty()) return out;
  bool flat = true;
  for (const Json& v : stored)
    if (!fieldText(member(v, "opt2")).trimmed().isEmpty()) flat = false;
  if (flat) {
    Group g{QString(), {}, member(stored.front(), "photo")};
    for (const Json& v : stored) g.values.push_back(Row::from(member(v, "opt1"), v));
    out.push_back(std::move(g));
    return out;
  }
  // Holds positions in out and not pointers, since push_back may move the groups.
  QHash<QString, size_t> at;
  for (const Json& v : stored) {
    const QString key = fieldText(member(v, "opt1"));
    auto it = at.find(key);
    if (it == at.end()) {
      it = at.insert(key, out.size());
      out.push_back(Group{key, {}, member(v, "photo")});
    }
    out[*it].values.push_back(Row::from(member(v, "opt2"), v));
  }
  return out;
}

const std::vector<Preset>& presets() {
  static const std::vector<Preset> list{
      {"Размер (одежда)", {"S", "M", "L", "XL", "XXL"}, false},
      {"Размер (обувь)", {"36", "37", "38", "39", "40", "41", "42", "43", "44", "45"}, false},
      {"Цвет", {"Белый", "Чёрный", "Красный", "Синий", "Зелёный", "Бежевый"}, true},
  };
  return list;
}

void addPreset(Model& model, const Preset& preset) {
  // Drops blank groups first, so that the untouched starting group does not stay above the preset.
  std::erase_if(model.groups, [](const Group& g) { return g.isEmpty(); });
  Group g{txt(preset.title), {}, Json()};
  for (const char* v : preset.values) g.values.push_back(Row::empty(preset.translate ? txt(v) : QString::fromUtf8(v)));
  model.groups.push_back(std::move(g));
}

// Builds the records to store from the form. Each row starts from the current record with its id,
// or else from the copy loaded with the form, or else from nothing, and the form's fields are laid
// over it.
std::vector<Json> collect(const Model& model, bool track, const Json* current) {
  QHash<QString, Json> now;
  if (current)
    for (const Json& v : Biz::variations(*current)) now.insert(textOf(member(v, "id")), v);
  std::vector<Json> out;
  for (const Group& g : model.groups) {
    const QString name = g.name.trimmed();
    for (const Row& r : g.values) {
      const QString value = r.value.trimmed();
      const QString stockText = r.stock.trimmed();
      // A stored variation that names only its group is no blank row: a
      // save without edits must not drop it.
      if (value.isEmpty() && r.price.trimmed().isEmpty() && stockText.isEmpty() && !(r.stored && !name.isEmpty()))
        continue;
      // A price or stock with neither a group name nor a value has nothing to be called by, so the
      // row is left out.
      if (name.isEmpty() && value.isEmpty()) continue;
      // The current record wins over the loaded one, so changes made elsewhere to keys outside the
      // form are kept.
      Json e = now.contains(r.id) ? now.value(r.id) : r.stored.value_or(Json());
      // A row of this form has every key written as it stands.
      const bool fresh = !e.is_object();
      if (fresh) e = Json::object();
      auto put = [&](const char* key, Json v) {
        if (fresh) {
          e[key] = std::move(v);
        } else {
          setKept(e, key, std::move(v));
        }
      };
      put("id", Json(r.id.toStdString()));
      // Values of the first option alone load as one nameless group and save
      // back as that group's values.
      put("opt1", Json(name.toStdString()));
      put("opt2", Json(value.toStdString()));
      const std::optional<double> price = readNumber(r.price);
      // A stored 0 and an empty field both mean "the product's price".
      const Json& storedPrice = member(e, "price");
      if (price || !(storedPrice.is_number() && storedPrice.get<double>() == 0))
        put("price", price ? Json(util::round2(*price)) : Json());
      // Stays null when stock is not tracked or the field is blank, and that null replaces a
      // stored number.
      Json stock;
      if (track && !stockText.isEmpty()) stock = Biz::normQty(readNumber(stockText).value_or(0));
      put("stock", std::move(stock));
      // A group shows one photo, that of its first variation, on every row.
      if (!g.photo.is_null()) put("photo", g.photo);
      out.push_back(std::move(e));
    }
  }
  return out;
}

// Keeps a save from undoing stock movements made while the form was open. Say it opened at 10 and
// sales brought the stock to 8: if the field still says 10, the record gets 8 and no change is
// reported; if the user typed 12, the record still gets 8 and a change to 12 is returned.
std::vector<StockSet> reconcile(std::vector<Json>& collected, const Json& current, const Json& opened,
                                bool stockRight) {
  const QHash<QString, Json> now = stocksById(current);
  const QHash<QString, Json> then = stocksById(opened);
  std::vector<StockSet> changes;
  for (Json& e : collected) {
    const QString id = textOf(member(e, "id"));
    // A row without stored stock (an added one among them) keeps what was typed.
    const Json stored = now.value(id);
    const Json& typed = member(e, "stock");
    if (!stored.is_number() || !typed.is_number()) continue;
    // Copied out before the next line, which overwrites the entry that typed may refer to.
    const double entered = typed.get<double>();
    e["stock"] = stored;
    // Without the stock right the record has already gone back to the stored figure, and the typed
    // one is dropped.
    if (!stockRight) continue;
    const Json was = then.value(id);
    // Compared with the figure at opening, not the current one, as that shows whether the user
    // edited it. If there was none at opening, the typed number counts as an edit.
    if (!was.is_number() || std::abs(entered - was.get<double>()) >= kStockEpsilon) changes.push_back({id, entered});
  }
  return changes;
}

}  // namespace variations

// ---------- the editor view ----------

namespace {

using i18n::txt;

IconButton* removeButton(char32_t icon, std::function<void()> onTap) {
  auto* b = new IconButton(icon, 20, std::move(onTap));
  b->setColor(st::c(st::kDanger));
  b->setToolTip(kit::plainTip(txt("Удалить")));
  return b;
}
}  // namespace

VariationEditor::VariationEditor(variations::Model* model, Options options, QWidget* parent)
    : QWidget(parent), model_(model), o_(std::move(options)) {
  setObjectName(QStringLiteral("variationEditor"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);

  auto* axes = new FieldRow(12);
  auto* a1 = new FormField(txt("Группа (Цвет…)"), model_->axis1);
  a1->edit()->setObjectName(QStringLiteral("varAxis1"));
  // textEdited fires for typing and not for setText(), so filling a field from the model does not
  // write back into it.
  connect(a1->edit(), &QLineEdit::textEdited, this, [this](const QString& t) {
    model_->axis1 = t;
    recaption();
  });
  auto* a2 = new FormField(txt("Значение (Размер…)"), model_->axis2);
  a2->edit()->setObjectName(QStringLiteral("varAxis2"));
  connect(a2->edit(), &QLineEdit::textEdited, this, [this](const QString& t) {
    model_->axis2 = t;
    recaption();
  });
  axes->addField(a1, 1);
  axes->addField(a2, 1);
  col->addLayout(axes);

  // Created empty and kept for the editor's lifetime; rebuild() replaces only the cards inside it.
  groups_ = new QVBoxLayout;
  groups_->setContentsMargins(0, 0, 0, 0);
  groups_->setSpacing(12);
  col->addLayout(groups_);

  auto* tools = new QWidget;
  auto* wrap = new Wrap(8, 8, tools);
  auto* addGroup = new Button(txt("Добавить группу"), Button::Kind::Outlined, [this] {
    model_->groups.push_back(variations::Group::empty());
    rebuild();
  });
  addGroup->setObjectName(QStringLiteral("varAddGroup"));
  addGroup->setIcon(st::icon::kPlus, 18);
  wrap->addWidget(addGroup);
  wrap->addWidget(new Label(txt("Шаблоны"), 14, 500, Tone::Muted));
  for (const variations::Preset& p : variations::presets()) {
    // Capturing p by reference is sound because presets() returns a static list that outlives the
    // chips.
    auto* chip = new Chip(txt(p.title), false, [this, &p] {
      variations::addPreset(*model_, p);
      rebuild();
    });
    chip->setObjectName(QStringLiteral("varPreset"));
    chip->setAccessibleName(txt(p.title));
    wrap->addWidget(chip);
  }
  col->addWidget(tools);
  rebuild();
}

void VariationEditor::setTrack(bool track) {
  // A rebuild replaces the fields and loses the cursor, so it is skipped when nothing changed.
  // Stock text already typed stays in the model while the column is hidden.
  if (o_.track == track) return;
  o_.track = track;
  rebuild();
}

void VariationEditor::setUnit(const QString& unit) {
  if (o_.unit == unit) return;
  o_.unit = unit;
  rebuild();
}

// Changes captions in place, because a rebuild on each letter typed would recreate every card. The
// fields are held by QPointer since they may already be deleted.
void VariationEditor::recaption() {
  const QString axis1 = model_->axis1.trimmed();
  const QString axis2 = model_->axis2.trimmed();
  for (const QPointer<FormField>& f : groupNames_)
    if (f) f->setCaption(axis1.isEmpty() ? txt("Группа") : axis1);
  for (const QPointer<FormField>& f : values_)
    if (f) f->setCaption(axis2.isEmpty() ? txt("Значение") : axis2);
}

void VariationEditor::rebuild() {
  groupNames_.clear();
  values_.clear();
  while (QLayoutItem* item = groups_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // The call may come from a button inside the card being removed, so the card is hidden at
      // once and deleted later from the event loop.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  // New cards capture new indexes, which brings the callbacks back in line with the model after an
  // insert or erase.
  for (size_t g = 0; g < model_->groups.size(); ++g) groups_->addWidget(groupCard(g));
  updateGeometry();
}

QWidget* VariationEditor::groupCard(size_t g) {
  using variations::Row;
  auto* inner = new FieldPanel(false);
  auto* col = new QVBoxLayout(inner);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  // Good only while the card is being built. The callbacks below look the group up again by index,
  // as the vector may move its elements when it grows.
  variations::Group& group = model_->groups[g];

  const QString axis1 = model_->axis1.trimmed();
  const QString axis2 = model_->axis2.trimmed();
  auto* head = new FieldRow(8);
  auto* name = new FormField(axis1.isEmpty() ? txt("Группа") : axis1, group.name);
  name->setHint(txt("Напр. Белый, Комплект A"));
  name->edit()->setObjectName(QStringLiteral("varGroupName"));
  groupNames_.emplace_back(name);
  connect(name->edit(), &QLineEdit::textEdited, this, [this, g](const QString& t) { model_->groups[g].name = t; });
  head->addField(name, 1);
  auto* drop = removeButton(st::icon::kBin, [this, g] {
    // Later groups move down by one, so their callbacks point at the wrong group until rebuild()
    // has run.
    model_->groups.erase(model_->groups.begin() + long(g));
    rebuild();
  });
  drop->setObjectName(QStringLiteral("varRemoveGroup"));
  head->addField(drop, 0);
  col->addLayout(head);

  for (size_t r = 0; r < group.values.size(); ++r) {
    const Row& row = group.values[r];
    // The rights for prices and stock guard figures already stored; rows of a new product or added
    // in this form can be filled in by anyone using it.
    const bool own = o_.isNew || !row.stored;
    auto* line = new FieldRow(8);
    auto* value = new FormField(axis2.isEmpty() ? txt("Значение") : axis2, row.value);
    value->edit()->setObjectName(QStringLiteral("varValue"));
    values_.emplace_back(value);
    connect(value->edit(), &QLineEdit::textEdited, this,
            [this, g, r](const QString& t) { model_->groups[g].values[r].value = t; });
    line->addField(value, 2);
    auto* price = new FormField(txt("Цена"), row.price, FormField::Accept::Number);
    price->setSuffix(App::I().currency());
    price->edit()->setObjectName(QStringLiteral("varPrice"));
    price->edit()->setEnabled(own || o_.canEditPrices);
    connect(price->edit(), &QLineEdit::textEdited, this,
            [this, g, r](const QString& t) { model_->groups[g].values[r].price = t; });
    line->addField(price, 1);
    if (o_.track) {
      auto* stock = new FormField(txt("Остаток"), row.stock, FormField::Accept::Number);
      stock->setSuffix(i18n::t(o_.unit));
      stock->edit()->setObjectName(QStringLiteral("varStock"));
      stock->edit()->setEnabled(own || o_.canManageStock);
      connect(stock->edit(), &QLineEdit::textEdited, this,
              [this, g, r](const QString& t) { model_->groups[g].values[r].stock = t; });
      line->addField(stock, 1);
    }
    auto* cross = removeButton(st::icon::kClose, [this, g, r] {
      auto& values = model_->groups[g].values;
      values.erase(values.begin() + long(r));
      rebuild();
    });
    cross->setObjectName(QStringLiteral("varRemoveValue"));
    line->addField(cross, 0);
    col->addLayout(line);
  }

  auto* add = new Button(txt("Добавить значение"), Button::Kind::Text, [this, g] {
    model_->groups[g].values.push_back(Row::empty());
    rebuild();
  });
  add->setObjectName(QStringLiteral("varAddValue"));
  add->setIcon(st::icon::kPlus, 18);
  col->addWidget(add, 0, Qt::AlignLeft);
  auto* card = new Box(inner, QMargins(14, 12, 14, 12));
  card->setObjectName(QStringLiteral("varGroup"));
  return card;
}
