/*
 * Builds the dialog that adds, edits or deletes a product. The constructor turns the given copy
 * into working fields and build makes the widgets; switches and choices write back to those fields
 * at once, while text fields are read in save. Save checks the input, takes the record as stored
 * now, puts the new values into a map, stores it through Biz and then writes stock in separate
 * calls. Delete asks first and then removes the record and logs the action in one batch. The
 * rights taken at opening decide both what can be edited and what save writes.
 */
#include "ui/office/product_form.h"

#include "core/base/i18n.h"
#include "core/base/util.h"
#include "core/sales/biz.h"
#include "core/session/session.h"
#include "core/store/records.h"
#include "core/store/store.h"
#include "ui/kit/dialog.h"
#include "ui/kit/parts.h"
#include "ui/kit/scan_guard.h"
#include "ui/office/form_field.h"
#include "ui/office/variation_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace product_form {
// These texts are stored in the product and also serve as keys for translation. Changing one would
// leave products saved with the old text outside the list.
const QStringList& units() {
  static const QStringList list{QStringLiteral("шт"),   QStringLiteral("кг"),    QStringLiteral("г"),
                                QStringLiteral("л"),    QStringLiteral("мл"),    QStringLiteral("м"),
                                QStringLiteral("упак"), QStringLiteral("пара"),  QStringLiteral("компл"),
                                QStringLiteral("порция")};
  return list;
}
}  // namespace product_form

namespace {

using variations::readNumber;

constexpr int kContentWidth = 620;
constexpr int kFieldGap = 12;
// Characters a choice shows at its narrowest; longer entries are cut.
constexpr int kChoiceChars = 8;
// Save treats a smaller difference in stock as no change: 2.0004 against 2 is left alone, 2.001 is
// written.
constexpr double kStockEpsilon = 0.0005;
const QString kProducts = QString::fromLatin1(records::coll::kProducts);

using i18n::txt;
bool can(const char* right) { return App::I().can(QString::fromLatin1(right)); }

// The rights as they stood when the form opened. The form shows its fields by
// them, and its save holds to the same: a configuration that the revision
// poll reads while the form is open must not take away a field the save reads.
struct Rights {
  bool seeFinance = false, manageStock = false, editPrices = false, remove = false;
  // The values follow the order of the fields above. All are booleans, so a changed order would
  // still compile and give one right in place of another.
  static Rights now() { return {can("canSeeFinance"), can("canManageStock"), can("canEditPrices"), can("canDelete")}; }
};

// A stored number as the form shows it: empty for 0, none and non-numbers.
QString numberText(const Json& v) {
  if (!v.is_number() || v.get<double>() == 0) return QString();
  return variations::numberText(v);
}

// A new product, missing axes, a short list and a null entry all give an empty name, so both axes
// can be asked for without checks.
QString axisOf(const std::optional<Json>& product, size_t i) {
  if (!product) return QString();
  const Json& axes = member(*product, "axes");
  if (!axes.is_array() || axes.size() <= i || axes[i].is_null()) return QString();
  return textOf(axes[i]);
}

// Whether a figure written now says what is stored, so the stored form stays.
bool sameValue(const Json& stored, const Json& now) {
  // An integer 100 and a computed 100.0 count as equal, while 100 and 100.01 do not. Anything
  // other than two numbers has to match exactly, so a number never equals its text.
  if (stored.is_number() && now.is_number()) return std::abs(stored.get<double>() - now.get<double>()) < 1e-9;
  return stored == now;
}

// Keeps the stored form of every value the save would only restate: an
// integer price stays an integer, a missing key stays missing.
void keepStored(Json& map, const Json& stored) {
  // Keys are collected and erased after the loop, since erasing the current entry would invalidate
  // the iterator.
  std::vector<std::string> drop;
  for (auto it = map.begin(); it != map.end(); ++it) {
    const std::string& key = it.key();
    if (key == "variations") continue;
    if (!stored.contains(key)) {
      // A field left empty on a record that never had the key would otherwise add it as null, for
      // example "oldPrice". A new key with a real value stays.
      if (it.value().is_null()) drop.push_back(key);
      continue;
    }
    if (sameValue(stored[key], it.value())) it.value() = stored[key];
  }
  for (const std::string& k : drop) map.erase(k);
  // Save writes the axes as a pair of texts and not as null, so the loop above cannot recognise a
  // pair that says nothing. It needs this test of its own.
  const Json& axes = member(map, "axes");
  if (!stored.contains("axes") && axes.is_array() && axes.size() == 2 && axes[0] == "" && axes[1] == "")
    map.erase("axes");
}

// The form's body scrolls; it asks for its whole height and the dialog caps it.
class FormScroll : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  // The content holds wrapped labels, so its height depends on the width. Before the first layout
  // the viewport may have no width yet, and the planned content width is used instead.
  QSize sizeHint() const override {
    QWidget* w = widget();
    if (!w) return QScrollArea::sizeHint();
    const int width = viewport()->width() > 0 ? viewport()->width() : kContentWidth;
    const int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    return {kContentWidth, h + 2};
  }
  QSize minimumSizeHint() const override { return {kContentWidth / 2, 120}; }
};

// The state is set before the caller connects to the box, so opening the form does not run the
// toggle handlers, which use widgets made later.
QCheckBox* toggle(const char* name, const char* title, bool on, QVBoxLayout* into, const char* line = nullptr) {
  auto* box = new QCheckBox(txt(title));
  box->setObjectName(QString::fromLatin1(name));
  box->setChecked(on);
  into->addWidget(box);
  if (line) {
    auto* l = new Label(txt(line), 13, 400, Tone::Muted);
    l->setWrap(true);
    into->addWidget(l);
  }
  return box;
}

// Keeps the product as it was at opening in product_ and the edited state in the other fields. The
// variation editor works directly on model_ through a pointer, so save finds its changes there
// without asking the editor.
class ProductForm : public Dialog {
 public:
  ProductForm(std::optional<Json> product, std::optional<QString> barcode)
      : Dialog(product ? txt("Товар") : txt("Новый товар"), kContentWidth + 48),
        product_(std::move(product)),
        rights_(Rights::now()) {
    setObjectName(QStringLiteral("productForm"));
    // A new product is read as an empty object, so the lookups below need no separate path for it.
    const Json p = product_.value_or(Json::object());
    isNew_ = !product_;
    unit_ = textOf(member(p, "unit")).trimmed();
    if (member(p, "unit").is_null() || unit_.isEmpty()) unit_ = QStringLiteral("шт");
    cat_ = member(p, "categoryId");
    // A stored false is the one thing that switches this off; a product without the key counts as
    // on sale.
    active_ = !(member(p, "active").is_boolean() && !member(p, "active").get<bool>());
    const std::vector<Json> vars = Biz::variations(p);
    if (isNew_) {
      track_ = true;
    } else {
      track_ = member(p, "stock").is_number();
      // A product with variations has no stock figure of its own, since save clears it, so one
      // variation with a stock entry is enough to show that stock is kept.
      for (const Json& v : vars)
        if (!member(v, "stock").is_null()) track_ = true;
    }
    // Kept apart from track_ so that save can fall back to the opening state when the user may not
    // manage stock.
    openedTrack_ = track_;
    hasVars_ = !vars.empty();
    model_ = variations::Model{axisOf(product_, 0), axisOf(product_, 1), variations::Group::load(vars)};
    build(p, barcode);
  }

  QCoro::Task<void> remove();

 private:
  // Widgets are made from top to bottom, and refresh comes last because it touches the stock row,
  // the stock field and the variation editor, which must all exist by then.
  void build(const Json& p, const std::optional<QString>& barcode) {
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 8, 0);
    col->setSpacing(14);

    name_ = new FormField(txt("Название"), isNew_ ? QString() : (member(p, "name").is_null() ? QString() : textOf(member(p, "name"))));
    name_->edit()->setObjectName(QStringLiteral("formName"));
    col->addWidget(name_);
    // A new product opens with the cursor in the name; an existing one sets no focus target here.
    if (isNew_) setFocusTarget(name_->edit());

    auto* money = new FieldRow(kFieldGap);
    price_ = moneyField("formPrice", "Цена", member(p, "price"), money);
    old_ = moneyField("formOld", "Старая цена (для скидки)", member(p, "oldPrice"), money);
    // Without this right cost_ stays null. Save tests the same saved right before it reads the
    // field.
    if (rights_.seeFinance) cost_ = moneyField("formCost", "Закупка", member(p, "cost"), money);
    col->addLayout(money);

    auto* codeRow = new FieldRow(kFieldGap);
    // A barcode passed to the form takes the place of the stored one.
    code_ = new FormField(txt("Штрихкод"), barcode ? *barcode : (member(p, "barcode").is_null() ? QString() : textOf(member(p, "barcode"))));
    code_->setHint(txt("Отсканируйте или введите"));
    code_->edit()->setObjectName(QStringLiteral("formCode"));
    kit::takeScans(code_->edit());
    codeRow->addField(code_, 1);
    // The code goes into the field and nowhere else until save, where it passes the same check for
    // duplicates as a typed one.
    auto* make = new Button(txt("Создать код"), Button::Kind::Outlined, [this] { code_->edit()->setText(Biz::newBarcode()); });
    make->setObjectName(QStringLiteral("formNewCode"));
    codeRow->addField(make, 0);
    col->addLayout(codeRow);

    auto* choices = new FieldRow(kFieldGap);
    // The unit handler uses stock_ and editor_, which do not exist yet here. It is tied to
    // activated, which comes from a choice by the user and not from setCurrentIndex, so it cannot
    // run too early.
    choices->addField(unitChoice(), 1);
    choices->addField(categoryChoice(), 1);
    col->addLayout(choices);

    // Stock keeping.
    auto* stockCol = new QVBoxLayout;
    stockCol->setSpacing(8);
    trackBox_ = toggle("formTrack", "Вести остаток", track_, stockCol,
                       "Касса будет списывать проданное и предупреждать, когда заканчивается");
    // Anyone who adds a product may set its first stock; changing it on an existing product takes
    // the right.
    trackBox_->setEnabled(isNew_ || rights_.manageStock);
    connect(trackBox_, &QCheckBox::toggled, this, [this](bool on) {
      track_ = on;
      refresh();
    });
    // Both fields share one widget so that refresh can hide them together.
    stockRow_ = new QWidget;
    auto* sr = new FieldRow(kFieldGap, stockRow_);
    stock_ = new FormField(txt("Остаток"), isNew_ ? QString() : numberText(member(p, "stock")), FormField::Accept::Number);
    stock_->edit()->setObjectName(QStringLiteral("formStock"));
    stock_->edit()->setEnabled(isNew_ || rights_.manageStock);
    min_ = new FormField(txt("Предупредить, когда останется"), isNew_ ? QString() : numberText(member(p, "minQty")),
                         FormField::Accept::Digits);
    min_->setHint(txt("0 — не предупреждать"));
    min_->edit()->setObjectName(QStringLiteral("formMin"));
    sr->addField(stock_, 1);
    sr->addField(min_, 1);
    stockCol->addWidget(stockRow_);
    col->addWidget(panel(stockCol));

    // Variations.
    auto* varCol = new QVBoxLayout;
    varCol->setSpacing(8);
    varsBox_ = toggle("formVars", "Вариации", hasVars_, varCol, "Размеры, цвета и т. п. — со своей ценой и остатком");
    connect(varsBox_, &QCheckBox::toggled, this, [this](bool on) {
      hasVars_ = on;
      // An editor without groups would have nothing to fill in, so the first switch on adds one.
      // Switching off leaves the groups in model_, so switching on again brings back what was
      // typed.
      if (on && model_.groups.empty()) {
        model_.groups.push_back(variations::Group::empty());
        editor_->rebuild();
      }
      refresh();
    });
    // The options carry the state at opening. Later changes of tracking and unit reach the editor
    // through setTrack and setUnit.
    editor_ = new VariationEditor(&model_, VariationEditor::Options{track_, unit_, isNew_, rights_.editPrices,
                                                                    rights_.manageStock});
    varCol->addWidget(editor_);
    col->addWidget(panel(varCol));

    auto* activeCol = new QVBoxLayout;
    activeBox_ = toggle("formActive", "Показывать в продаже", active_, activeCol);
    connect(activeBox_, &QCheckBox::toggled, this, [this](bool on) { active_ = on; });
    col->addWidget(panel(activeCol));

    error_ = new Label(QString(), 14, 500, Tone::Danger);
    error_->setObjectName(QStringLiteral("formError"));
    error_->setWrap(true);
    error_->hide();
    col->addWidget(error_);

    auto* scroll = new FormScroll;
    scroll->setObjectName(QStringLiteral("formScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    body()->addWidget(scroll, 1);

    // Remove reads product_ without a check, so the button must not exist for a new product.
    if (!isNew_ && rights_.remove) {
      auto* del = new Button(txt("Удалить"), Button::Kind::Text, [this] { startRemove(); });
      del->setObjectName(QStringLiteral("formDelete"));
      del->setIcon(st::icon::kBin, 20);
      del->setTextTone(st::c(st::kDanger));
      buttons()->insertWidget(0, del);
      // The stretch after the delete button keeps it away from cancel and save at the other end.
      buttons()->insertStretch(1, 1);
    }
    auto* cancel = new Button(txt("Отмена"), Button::Kind::Outlined, [this] { finish(); });
    cancel->setObjectName(QStringLiteral("formCancel"));
    buttons()->addWidget(cancel);
    auto* save = new Button(txt("Сохранить"), Button::Kind::Filled, [this] { this->save(); });
    save->setObjectName(QStringLiteral("formSave"));
    buttons()->addWidget(save);
    refresh();
  }

  FormField* moneyField(const char* name, const char* caption, const Json& value, FieldRow* into) {
    // A stored 0 shows as an empty field, and save reads an empty price as 0 again.
    auto* f = new FormField(txt(caption), isNew_ ? QString() : numberText(value), FormField::Accept::Number);
    f->setSuffix(App::I().currency());
    f->edit()->setObjectName(QString::fromLatin1(name));
    into->addField(f, 1);
    return f;
  }

  QWidget* panel(QVBoxLayout* content) {
    auto* inner = new FieldPanel(true);
    content->setContentsMargins(0, 0, 0, 0);
    inner->setLayout(content);
    return new Box(inner, QMargins(16, 14, 16, 14));
  }

  QWidget* choiceColumn(const char* caption, QComboBox* box) {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    l->addWidget(new Label(txt(caption), 13, 600, Tone::Secondary));
    box->setMinimumHeight(48);
    // A long category name is cut inside the box rather than widening the form.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(kChoiceChars);
    l->addWidget(box);
    return w;
  }

  QWidget* unitChoice() {
    auto* box = new QComboBox;
    box->setObjectName(QStringLiteral("formUnit"));
    QStringList list = product_form::units();
    // A stored unit outside the list gets an entry of its own. unit_ changes only when the user
    // picks one, so saving without a choice keeps the stored unit.
    const bool known = list.contains(unit_);
    if (!known) list << unit_;
    // The translated text is shown and the untranslated one kept as data, so what is stored does
    // not depend on the language.
    for (const QString& u : list) box->addItem(i18n::t(u), u);
    box->setCurrentIndex(known ? int(list.indexOf(unit_)) : -1);
    connect(box, &QComboBox::activated, this, [this, box](int i) {
      unit_ = box->itemData(i).toString();
      stock_->setSuffix(i18n::t(unit_));
      editor_->setUnit(unit_);
    });
    return choiceColumn("Единица", box);
  }

  QWidget* categoryChoice() {
    auto* box = new QComboBox;
    box->setObjectName(QStringLiteral("formCategory"));
    box->addItem(txt("Без категории"), QVariant());
    // Starts at the entry for no category, or at nothing when the product has one. If its id is
    // not among the categories the box stays blank, and cat_ still holds the id, so saving does
    // not lose it.
    int at = cat_.is_null() ? 0 : -1;
    for (const Rec& c : Biz::categories()) {
      const QString id = textOf(member(*c, "uuid"));
      box->addItem(textOf(member(*c, "name")), id);
      if (!cat_.is_null() && textOf(cat_) == id) at = box->count() - 1;
    }
    box->setCurrentIndex(at);
    connect(box, &QComboBox::activated, this, [this, box](int i) {
      const QVariant v = box->itemData(i);
      // The first entry carries an invalid value, which becomes a null category.
      cat_ = v.isValid() ? Json(v.toString().toStdString()) : Json();
    });
    return choiceColumn("Категория", box);
  }

  // The product's own stock fields show only when stock is kept and there are no variations, the
  // same condition under which save uses them. Hidden fields keep their text.
  void refresh() {
    stockRow_->setVisible(track_ && !hasVars_);
    stock_->setSuffix(i18n::t(unit_));
    editor_->setVisible(hasVars_);
    editor_->setTrack(track_);
  }

  void setError(const QString& text) {
    error_->setText(text);
    error_->show();
  }

  void save();
  void startRemove();

  // The state at opening, which save compares with to tell what the user changed from what changed
  // in the store meanwhile.
  std::optional<Json> product_;
  const Rights rights_;
  bool isNew_ = true;
  QString unit_;
  Json cat_;
  bool active_ = true;
  bool track_ = true;
  bool openedTrack_ = true;
  bool hasVars_ = false;
  variations::Model model_;
  FormField *name_ = nullptr, *price_ = nullptr, *old_ = nullptr, *cost_ = nullptr, *code_ = nullptr,
            *stock_ = nullptr, *min_ = nullptr;
  QCheckBox *trackBox_ = nullptr, *varsBox_ = nullptr, *activeBox_ = nullptr;
  QWidget* stockRow_ = nullptr;
  VariationEditor* editor_ = nullptr;
  Label* error_ = nullptr;
};

// The code tells which step failed: "store" for reaching the store, saving or deleting the
// product, "stock" for writing amounts.
QString failed(const char* code) {
  Json args = Json::object();
  args["code"] = code;
  return i18n::t(QStringLiteral("Не удалось сохранить ({code})"), args);
}

// All checks come before the first write, so a refused input leaves the store untouched and the
// form open with the message.
void ProductForm::save() {
  Store* store = Biz::s();
  if (!store) return setError(failed("store"));
  const QString name = name_->text().trimmed();
  const std::optional<double> price = readNumber(price_->text());
  // The size is taken after trimming, so a single letter between spaces is refused.
  if (name.size() < 2) return setError(txt("Введите название"));

  const bool stockRight = isNew_ || rights_.manageStock;
  // Without the stock right the switch is closed, and the save holds to it too.
  const bool track = stockRight ? track_ : openedTrack_;
  const QString uuid = isNew_ ? QString() : textOf(member(*product_, "uuid"));
  // Writes start from the record as stored now, not from the copy taken when
  // the form opened. A product deleted elsewhere meanwhile has none: the save
  // stores it again under its uuid, as a new product.
  const Rec stored = isNew_ ? nullptr : store->get(kProducts, uuid);
  std::vector<Json> list = hasVars_ ? variations::collect(model_, track, stored ? stored.get() : nullptr)
                                    : std::vector<Json>();
  // Switched on but with no variation collected, the product is saved as a plain one with its own
  // stock.
  const bool varFlag = hasVars_ && !list.empty();

  // The product may go without a price when a variation has one: an empty price and a variation at
  // 150 pass, and the product's price is stored as 0.
  bool priced = price && *price > 0;
  if (!priced && varFlag)
    for (const Json& v : list)
      if (member(v, "price").is_number() && member(v, "price").get<double>() > 0) priced = true;
  if (!priced) return setError(txt("Введите цену"));

  const QString code = code_->text().trimmed();
  if (!code.isEmpty()) {
    // Finding the product's own record is no conflict, so the uuids are compared; for a new
    // product any match is one.
    if (Rec other = Biz::byBarcode(code); other && (isNew_ || records::uuidOf(*other) != uuid)) {
      Json args = Json::object();
      args["n"] = textOf(member(*other, "name"));
      return setError(i18n::t(QStringLiteral("Этот штрихкод уже у товара «{n}»"), args));
    }
  }
  std::vector<variations::StockSet> sets;
  // Looks at three states: the edited list, the record as stored now and the product as opened.
  // The amounts to write are held back until the product itself has been saved.
  if (varFlag && stored) sets = variations::reconcile(list, *stored, *product_, stockRight);

  Json map = Json::object();
  if (!isNew_) map["uuid"] = uuid.toStdString();
  map["name"] = name.toStdString();
  const double p = price ? util::round2(*price) : 0.0;
  map["price"] = p;
  const std::optional<double> old = readNumber(old_->text());
  // An old price counts only above the current one. With a price of 100, 120 is stored, while 100
  // or an empty field gives null.
  map["oldPrice"] = old && *old > p ? Json(util::round2(*old)) : Json();
  map["barcode"] = code.toStdString();
  map["unit"] = unit_.toStdString();
  map["categoryId"] = cat_;
  map["active"] = active_;
  // The warning level belongs to the product's own stock, so it is cleared when variations hold
  // the stock or none is kept.
  if (track && !varFlag) {
    map["minQty"] = int64_t(std::llround(readNumber(min_->text()).value_or(0)));
  } else {
    map["minQty"] = Json();
  }
  map["hasVariations"] = varFlag;
  map["axes"] = Json::array({model_.axis1.trimmed().toStdString(), model_.axis2.trimmed().toStdString()});
  map["variations"] = varFlag ? Json(list) : Json::array();
  // Once variations count the stock, the product's own figure means nothing.
  if (varFlag || !track) map["stock"] = Json();
  // Without the right the map carries no cost key at all, rather than a null that would say the
  // cost is empty.
  if (rights_.seeFinance) {
    const std::optional<double> cost = readNumber(cost_->text());
    map["cost"] = cost ? Json(util::round2(*cost)) : Json();
  }
  // Runs after the map is complete, since it compares each key with the record; a new product has
  // nothing to compare with.
  if (stored) keepStored(map, *stored);

  // When the product counts its own stock, the map holds no stock key; the amount travels as an
  // argument and, for an existing product, through setStock below.
  const double entered = readNumber(stock_->text()).value_or(0);
  const Rec saved = Biz::saveProduct(map, track && !varFlag, entered);
  if (!saved) return setError(failed("store"));
  bool ok = true;
  // Sets the stock only if the user changed it. Opened at 10 with two sold meanwhile, the store
  // has 8 and the field still says 10: the difference is 0, so no call is made and the sales are
  // not undone. Typing 12 sets 12. If there was no figure at opening, or there is none now, the
  // entered amount is written.
  if (!isNew_ && track && !varFlag && stockRight) {
    const std::optional<double> current = Biz::stockOf(*saved);
    std::optional<double> opened;
    if (member(*product_, "stock").is_number() && Biz::variations(*product_).empty())
      opened = member(*product_, "stock").get<double>();
    if (!current || !opened || std::abs(entered - *opened) >= kStockEpsilon) ok = Biz::setStock(*saved, entered);
  }
  for (const variations::StockSet& s : sets)
    if (ok) ok = Biz::setStock(*saved, s.qty, s.id);
  // The first failed amount stops the rest. The product has already been saved by then, so the
  // form stays open with the "stock" code.
  if (!ok) return setError(failed("stock"));
  // The message is shown on the parent where there is one, because the form is about to close.
  QWidget* context = parentWidget();
  kit::toast(context ? context : this, isNew_ ? txt("Товар добавлен") : txt("Сохранено"));
  finish();
}

// Lets a plain button callback start the coroutine; nobody waits for the task, which runs on by
// itself.
QCoro::Task<void> removeProduct(QPointer<ProductForm> form) { co_await form->remove(); }

void ProductForm::startRemove() { removeProduct(QPointer<ProductForm>(this)); }

// The form may be destroyed while the question is open, so the product and the store serial are
// copied before the wait, and afterwards the form is reached through self alone. Touching a member
// after the wait without that check would read freed memory.
QCoro::Task<void> ProductForm::remove() {
  QPointer<ProductForm> self(this);
  const uint64_t opened = App::I().storeSerial();
  const Json product = *product_;
  const bool yes = co_await kit::confirm(this, txt("Удалить товар?"),
                                         txt("Он исчезнет из кассы, приложения и витрины. Проданные заказы останутся."),
                                         txt("Удалить"), true);
  if (!yes) co_return;
  Store* store = Biz::s();
  // The serial taken before the question must still hold, so a confirmation given after the store
  // was changed for another deletes nothing.
  if (!App::I().holds(opened)) {
    if (self) self->setError(failed("store"));
    co_return;
  }
  // The batch reports success only if both the removal and the log entry succeed; a failed removal
  // is not logged.
  const bool ok = store->batch([&] {
    return store->remove(kProducts, textOf(member(product, "uuid"))) &&
           Biz::activity(QString::fromLatin1(records::action::kProductDelete), textOf(member(product, "name")));
  });
  if (!ok) {
    if (self) self->setError(failed("store"));
    co_return;
  }
  // Announced after the batch has succeeded, so that a failed delete causes no notification from
  // here.
  App::I().changed();
  // The form can have been closed during the wait, and it must not be finished twice.
  if (self && !self->finished()) self->finish();
}

}  // namespace

namespace products_screen {

// Without a product the form opens for a new one, and a barcode given along fills its field. The
// arguments are taken by value and moved into the form. The caller resumes when the dialog has
// ended and gets no result, so it cannot tell a save from a cancel by this call.
QCoro::Task<void> editProduct(QWidget* context, std::optional<Json> product, std::optional<QString> barcode) {
  auto* form = new ProductForm(std::move(product), std::move(barcode));
  co_await Dialog::exec(context, form);
}

}  // namespace products_screen
