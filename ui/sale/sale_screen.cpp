/*
 * Runs the sale screen, with a searchable product grid beside the panel of the current receipt.
 * Store notifications lead to redraw(), which patches or rereads the catalogue, rebuilds the
 * category chips and passes the filtered list to the grid. Taps, submitted codes and panel buttons
 * end in methods that change a Cart and then call redrawCart(). Steps with a dialog are
 * coroutines: they take the cart and a Guard before waiting and test the Guard before touching the
 * screen again, because the screen or the store may be gone by then.
 */
#include "ui/sale/sale_screen.h"

#include "core/base/async.h"
#include "core/sales/biz.h"
#include "core/base/i18n.h"
#include "core/loyalty/promos.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "core/base/util.h"
#include "ui/sale/cart_panel.h"
#include "ui/sale/clients_picker.h"
#include "ui/kit/chip_row.h"
#include "ui/kit/sound.h"
#include "ui/kit/parts.h"
#include "ui/kit/layers.h"
#include "ui/sale/pay_dialog.h"
#include "ui/sale/sale_catalogue.h"
#include "ui/sale/sale_dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Quantities are compared with this much slack (thousandths are the finest step).
constexpr double kQtyEps = 0.0001;

using i18n::txt;

// A missing category and an empty one are treated alike. Both become an empty string in Facts,
// which is also the value of the chip for uncategorised products.
bool noCategory(const Json& product) {
  const Json& c = member(product, "categoryId");
  return c.is_null() || textOf(c).isEmpty();
}

// Returns a share in the receipt, so a coroutine can hold it across a dialog even if it leaves the
// list meanwhile. The index has to be valid for the list, as it is not checked here.
Carts::CartPtr currentCart() { return Carts::list()[size_t(Carts::index())]; }

// Looks for the same receipt object, not one with equal contents. -1 means that it is no longer
// among the held receipts.
int positionOf(const Carts::CartPtr& cart) {
  const auto& list = Carts::list();
  const auto it = std::find(list.begin(), list.end(), cart);
  return it == list.end() ? -1 : int(it - list.begin());
}

std::vector<CartLine>::iterator lineOf(Cart& cart, const QString& key) {
  return std::find_if(cart.lines.begin(), cart.lines.end(), [&](const CartLine& l) { return l.key() == key; });
}

void defaultSound(SaleSound s) {
  if (s == SaleSound::Alert) {
    QApplication::beep();
  } else {
    kit::playClick();
  }
}

}  // namespace

SaleScreen::SaleScreen(QWidget* parent) : QWidget(parent) {
  // The dialogs and the sound are reached through replaceable functions, filled here with the real
  // ones. Each caller tests its function first, and an empty one makes that step do nothing or
  // count as cancelled.
  dialogs.pickVariation = sale_dialogs::pickVariation;
  dialogs.askQty = sale_dialogs::askQty;
  dialogs.editLine = sale_dialogs::editLine;
  dialogs.askDiscount = sale_dialogs::askDiscount;
  dialogs.pickClient = [](QWidget* context, std::optional<Json> current) {
    return clients_picker::pickClient(context, std::move(current));
  };
  dialogs.pay = pay_dialog::showPayDialog;
  dialogs.sound = defaultSound;
  kit::preloadClick();  // the first addition clicks at once

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  connect(&App::I(), &App::notified, this, &SaleScreen::_onApp);
  keys_ = new KeyHook(this, [this](QKeyEvent* e) { return _keys(e); });
  redraw();
}

SaleScreen::~SaleScreen() = default;

// True while the screen exists and App still holds the store whose serial was taken by guard().
// Steps that would put data of one store into a receipt of another need this full test; where only
// repainting follows, testing screen is enough.
bool SaleScreen::Guard::alive() const { return screen && App::I().holds(shop); }

SaleScreen::Guard SaleScreen::guard() { return Guard{QPointer<SaleScreen>(this), App::I().storeSerial()}; }

void SaleScreen::_onApp() {
  // Notifications that come together make one redraw.
  if (redrawPending_) return;
  redrawPending_ = true;
  QPointer<SaleScreen> self(this);
  async::post([self] {
    if (!self) return;
    // Cleared before the redraw, so a notification that arrives during it can schedule another one
    // instead of being lost.
    self->redrawPending_ = false;
    self->redraw();
  });
}

// Creates the widgets once, on the first redraw with an open store. Until then the pointers to
// them are not usable, which is why other methods test built_ first.
void SaleScreen::build() {
  left_ = new QWidget(this);
  auto* col = new QVBoxLayout(left_);
  col->setContentsMargins(0, 16, 0, 0);
  col->setSpacing(10);
  field_ = new SearchField([this] { _clearSearch(); }, left_);
  field_->setObjectName(QStringLiteral("saleSearch"));
  // search_ follows the field through this handler, for typing as well as for setText(). A new
  // search starts the grid from the top.
  connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
    search_ = text;
    redrawGrid(true);
  });
  connect(field_, &QLineEdit::returnPressed, this, [this] { _submitSearch(field_->text()); });
  auto* fieldBox = new QHBoxLayout;
  fieldBox->setContentsMargins(ProductGrid::kPad, 0, ProductGrid::kPad, 0);
  fieldBox->addWidget(field_);
  col->addLayout(fieldBox);

  chips_ = new ChipRow(left_);
  chips_->setObjectName(QStringLiteral("categoryRow"));
  col->addWidget(chips_);

  stack_ = new QStackedWidget(left_);
  grid_ = new ProductGrid(stack_);
  grid_->setObjectName(QStringLiteral("saleGrid"));
  // The record is passed on as a copy, because the coroutine may wait in dialogs while the store
  // replaces the original.
  connect(grid_, &ProductGrid::tapped, this, [this](const Rec& product) { _tapProduct(*product); });
  stack_->addWidget(grid_);
  col->addWidget(stack_, 1);
  layout()->addWidget(left_);

  CartPanel::Actions a;
  a.selectCart = [this](int i) { _selectCart(i); };
  a.newCart = [this] { _newCart(); };
  a.clearCart = [this] { _clearCart(); };
  a.client = [this] { _client(); };
  a.discount = [this] { _discount(); };
  a.pay = [this] { _pay(); };
  a.minus = [this](const QString& key) { _minus(key); };
  a.plus = [this](const QString& key) { _plus(key); };
  a.edit = [this](const QString& key) { _editLine(key); };
  panel_ = new CartPanel(std::move(a), this);
  layout()->addWidget(panel_);
  built_ = true;
}

void SaleScreen::redraw() {
  const bool open = App::I().store() != nullptr;
  // Without a store the widgets are only hidden, but all product data goes. read_ becomes false so
  // that the next store is read in full.
  if (!open) {
    if (built_) {
      left_->hide();
      panel_->hide();
    }
    active_.clear();
    facts_.clear();
    known_.clear();
    raw_.clear();
    read_ = false;
    kept_[0].reset();
    kept_[1].reset();
    return;
  }
  if (!built_) build();
  left_->show();
  panel_->show();
  field_->setPlaceholderText(txt("Поиск или штрихкод"));

  // Most notifications (sync state, settings) leave the products as they
  // were: the same record objects in the same order need no new reading.
  std::vector<Rec> raw = App::I().store()->raw(QString::fromLatin1(records::coll::kProducts));
  // read_ sets "not read yet" apart from "read and empty": for a store without products both lists
  // have size 0 and would otherwise look the same.
  const bool same = read_ && raw.size() == raw_.size() &&
                    std::equal(raw.begin(), raw.end(), raw_.begin(), [](const Rec& a, const Rec& b) { return a == b; });
  // The cheap patch is tried first. On success it has already updated raw_ and the rest; on
  // failure it has changed nothing and the full reading starts from the old state.
  if (!same && !patchCatalogue(raw)) {
    raw_ = std::move(raw);
    read_ = true;
    readCatalogue();
  }
  // The first keystroke of the day finds the search keys ready.
  if (const std::shared_ptr<Store>& opened = App::I().store(); searchPrepared_.lock() != opened) {
    // The search keys are prepared once for each opened store. The weak pointer recognises the
    // store without keeping it alive.
    searchPrepared_ = opened;
    Biz::prepareSearch(opened, active_);
  }
  grid_->refreshLook();
  buildChips();
  redrawGrid(false);
  redrawCart();
  // While out-of-stock products are hidden, the first keystroke searches
  // another list than the one shown: it is made on idle, not on that key.
  if (!kept_[0]) {
    QPointer<SaleScreen> self(this);
    async::singleShot(async::ms(0), this, [self] {
      if (self && self->built_ && App::I().store()) (void)self->keptFor(false);
    });
  }
}

bool SaleScreen::patchCatalogue(const std::vector<Rec>& raw) {
  // A sale or a delivery replaces a few records in place and changes only
  // figures (stock, price): the order, the filters and the codes stay, so
  // the new records take the old ones' places instead of a new reading.
  if (!read_ || raw.size() != raw_.size()) return false;
  struct Change {
    size_t at;                 // in raw_
    std::optional<size_t> pos;  // in active_
  };
  // Works in two passes. The first only collects and checks, so returning false leaves all state
  // untouched; the second applies the changes and can no longer fail.
  std::vector<Change> changes;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == raw_[i]) continue;
    if (changes.size() == kPatchMax) return false;
    // These fields decide whether a product is listed, where it stands, its category and its code.
    // A change in one of them can move or remove entries, so it calls for a full reading.
    for (const char* key : {"uuid", "name", "active", "deleted", "categoryId", "barcode"})
      if (member(*raw[i], key) != member(*raw_[i], key)) return false;
    Change c{i, std::nullopt};
    // known_ holds only the products that are listed. A changed record outside it, such as an
    // inactive product, just has its place in raw_ updated.
    if (known_.count(raw_[i].get())) {
      const auto at = std::find(active_.begin(), active_.end(), raw_[i]);
      if (at == active_.end()) return false;
      c.pos = size_t(at - active_.begin());
    }
    changes.push_back(c);
  }
  for (const Change& c : changes) {
    // Copied, not referenced: raw_[c.at] is overwritten below, while the old record's address is
    // still needed as the key into known_.
    const Rec old = raw_[c.at];
    const Rec& now = raw[c.at];
    if (c.pos) {
      Facts f = known_.at(old.get());
      f.rec = now;
      f.out = Biz::outOfStock(*now);
      known_.erase(old.get());
      // facts_ points at values inside known_. Nodes of an unordered_map do not move when others
      // are added or erased, so only the pointer of the replaced product has to be set anew.
      facts_[*c.pos] = &known_.emplace(now.get(), std::move(f)).first->second;
      active_[*c.pos] = now;
    }
    raw_[c.at] = now;
  }
  // The cached lists still hold the replaced records, and a changed stock may alter which products
  // are hidden, so both are built again on demand.
  kept_[0] = nullptr;
  kept_[1] = nullptr;
  return true;
}

void SaleScreen::readCatalogue() {
  active_ = Biz::products();
  std::unordered_map<const Json*, Facts> known;
  known.reserve(active_.size());
  facts_.clear();
  facts_.reserve(active_.size());
  anyUncategorised_ = false;
  for (const Rec& r : active_) {
    // Facts are reused for a record object seen before and worked out only for new ones. Matching
    // by address is enough here because a changed product arrives as a new record object.
    auto it = known_.find(r.get());
    Facts f = it != known_.end() ? it->second : Facts{r, noCategory(*r) ? QString() : textOf(member(*r, "categoryId")),
                                               Biz::outOfStock(*r)};
    anyUncategorised_ = anyUncategorised_ || f.category.isEmpty();
    facts_.push_back(&known.emplace(r.get(), std::move(f)).first->second);
  }
  // Moving the map keeps its nodes where they are, so the pointers just stored in facts_ stay
  // valid.
  known_ = std::move(known);
  kept_[0] = nullptr;
  kept_[1] = nullptr;
}

void SaleScreen::buildChips() {
  const std::vector<Rec> cats = Biz::categories();
  // Without any categories there is nothing to choose between, so the whole row is hidden.
  if (cats.empty()) {
    chips_->hide();
    return;
  }
  auto* inner = new QWidget;
  auto* h = new QHBoxLayout(inner);
  h->setContentsMargins(ProductGrid::kPad, 0, ProductGrid::kPad, 0);
  h->setSpacing(8);
  QWidget* selected = nullptr;
  // The value of a chip has three forms: none for all products, an empty string for those without
  // a category, and otherwise the category's uuid. category_ uses the same forms, so the
  // comparison also finds the selected chip.
  auto add = [&](const QString& label, std::optional<QString> value) {
    auto* chip = new Chip(label, category_ == value, [this, value] { _setCategory(value); }, inner);
    chip->setObjectName(QStringLiteral("categoryChip"));
    chip->setAccessibleName(label);
    h->addWidget(chip);
    if (category_ == value) selected = chip;
  };
  add(txt("Все"), std::nullopt);
  for (const Rec& c : cats) add(textOf(member(*c, "name")), records::uuidOf(*c));
  if (anyUncategorised_) add(txt("Без категории"), QString());
  h->addStretch(1);
  chips_->setFixedHeight(inner->sizeHint().height() + 4);
  chips_->setRow(inner, selected);
  chips_->show();
}

SaleScreen::List SaleScreen::kept() const {
  // The list before the search: it changes only with the category, the
  // hiding of out-of-stock products and the data, so a keystroke reuses it
  // (and the search keeps its index of the same list).
  return keptFor(!Biz::sellOos() && search_.trimmed().isEmpty());
}

SaleScreen::List SaleScreen::keptFor(bool hideOos) const {
  // Slot 1 leaves out products that are out of stock, slot 0 keeps them. An empty slot means that
  // it must be built; resetting one does not disturb the grid, which shares the list it was given.
  List& kept = kept_[hideOos ? 1 : 0];
  if (kept) return kept;
  std::vector<Rec> out;
  out.reserve(active_.size());
  for (size_t i = 0; i < active_.size(); ++i) {
    const Facts& f = *facts_[i];
    // With an empty string as the category, only products whose own category is empty pass.
    // Without a category this test is skipped.
    if (category_ && f.category != *category_) continue;
    if (hideOos && f.out) continue;
    out.push_back(active_[i]);
  }
  kept = std::make_shared<const std::vector<Rec>>(std::move(out));
  return kept;
}

ShownProducts SaleScreen::shownList() const {
  List list = kept();
  // A null order means the list is shown as it stands. With a search, the ranking refers to this
  // very list, so the two travel together and must not be mixed with another list.
  if (search_.trimmed().isEmpty()) return {list, nullptr};
  auto order = std::make_shared<const Search::Ranked>(Biz::rankProducts(*list, search_));
  return {std::move(list), std::move(order)};
}

std::vector<Rec> SaleScreen::_filtered() const { return shownList().all(); }

void SaleScreen::redrawGrid(bool fromTop) {
  if (!built_) return;
  ShownProducts list = shownList();
  if (list.empty()) {
    // An empty catalogue and a search or category without results get different notices. The
    // notice is made anew each time because the reason may have changed since the last one.
    const bool none = active_.empty();
    auto* notice = none ? new Empty(st::icon::kProducts, txt("Пока нет товаров"),
                                    txt("Добавьте товары в разделе «Товары» или в приложении Tarvell"))
                        : new Empty(st::icon::kSearch, txt("Ничего не найдено"));
    notice->setObjectName(QStringLiteral("catalogueEmpty"));
    if (empty_) {
      stack_->removeWidget(empty_);
      empty_->deleteLater();
    }
    empty_ = notice;
    stack_->addWidget(empty_);
    stack_->setCurrentWidget(empty_);
    // The hidden grid is emptied too, so it does not go on holding products of the previous list.
    grid_->setProducts({}, true);
    return;
  }
  grid_->setProducts(std::move(list), fromTop);
  stack_->setCurrentWidget(grid_);
}

void SaleScreen::redrawCart() {
  if (built_) panel_->_cartPanel();
}

bool SaleScreen::shown() const { return built_ && isVisible(); }

void SaleScreen::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  _refocus();
}

void SaleScreen::_refocus() {
  if (!shown() || !field_) return;
  // A dialog over the screen keeps the keyboard until it goes.
  if (Layers::of(this) && !Layers::isOnTop(this)) return;
  field_->setFocus(Qt::OtherFocusReason);
}

void SaleScreen::play(SaleSound s) {
  if (dialogs.sound) dialogs.sound(s);
}

// ---------- search ----------

void SaleScreen::_setSearch(const QString& text) {
  if (!built_) return;
  // When the text differs, setText() fires the change handler, which sets search_ and redraws, so
  // doing it here as well would draw twice. The part below covers a field that already shows the
  // text while search_ lags behind.
  if (field_->text() != text) {
    field_->setText(text);  // the change handler redraws the grid
    return;
  }
  if (search_ != text) {
    search_ = text;
    redrawGrid(true);
  }
}

void SaleScreen::_clearSearch() {
  _setSearch(QString());
  _refocus();
}

void SaleScreen::_setCategory(std::optional<QString> category) {
  // The category arrives by value because buildChips() replaces the row of chips, including the
  // one whose handler passed it in.
  category_ = std::move(category);
  kept_[0] = nullptr;
  kept_[1] = nullptr;
  buildChips();
  redrawGrid(true);
  _refocus();
  selectSearch();
}

void SaleScreen::selectSearch() {
  // The search stays for the cashier to see, but the next key or scan
  // takes its place instead of joining it.
  if (built_) field_->selectAll();
}

QCoro::Task<void> SaleScreen::_submitSearch(QString text) {
  const QString q = text.trimmed();
  if (q.isEmpty()) co_return;
  // A scanned code wins over every filter, and also finds inactive products.
  if (Rec product = Biz::byBarcode(q)) {
    _setSearch(QString());
    co_await _tapProduct(*product);
    co_return;
  }
  const ShownProducts list = shownList();
  // Enter takes the product only when the search leaves exactly one. With several the cashier has
  // to pick, so the text stays and the field just gets the focus back.
  if (list.size() == 1) {
    // Copied before the search is cleared, since that redraws the grid with another list.
    const Json product = *list.at(0);
    _setSearch(QString());
    co_await _tapProduct(product);
    co_return;
  }
  if (list.empty()) {
    kit::toast(this, txt("Товар «{q}» не найден", Json{{"q", q}}), true);
    field_->selectAll();
  }
  _refocus();
}

// ---------- adding ----------

QCoro::Task<void> SaleScreen::_tapProduct(Json product) {
  const Guard g = guard();
  std::optional<Json> variation;
  // The questions come in a fixed order: variation, then quantity for fractional goods, then
  // adding. Cancelling either one adds nothing and leaves the search text selected for the next
  // scan.
  std::vector<Json> vars = Biz::variations(product);
  if (!vars.empty()) {
    variation = co_await _pickVariation(product, std::move(vars));
    if (!g.alive()) co_return;
    if (!variation) {
      _refocus();
      selectSearch();
      co_return;
    }
  }
  double qty = 1;
  if (Biz::fractional(product)) {
    const std::optional<double> typed = co_await _askQty(product);
    if (!g.alive()) co_return;
    if (!typed || *typed <= 0) {
      _refocus();
      selectSearch();
      co_return;
    }
    qty = *typed;
  }
  _add(product, variation ? &*variation : nullptr, qty);
  _refocus();
  selectSearch();
}

QCoro::Task<std::optional<Json>> SaleScreen::_pickVariation(Json product, std::vector<Json> variations) {
  if (!dialogs.pickVariation) co_return std::nullopt;
  co_return co_await dialogs.pickVariation(this, std::move(product), std::move(variations));
}

QCoro::Task<std::optional<double>> SaleScreen::_askQty(Json product) {
  if (!dialogs.askQty) co_return std::nullopt;
  co_return co_await dialogs.askQty(this, std::move(product));
}

void SaleScreen::_add(const Json& product, const Json* variation, double qty) {
  Cart& cart = Carts::cur();
  const double price = variation ? Biz::variationPrice(product, *variation) : util::toD(member(product, "price"));
  const std::optional<QString> variationId =
      variation ? std::optional<QString>(textOf(member(*variation, "id"))) : std::nullopt;
  // Has to be built the same way as CartLine::key(), or a repeated product would start a second
  // line. Product "abc" gives "abc|" alone and "abc|7" with variation 7.
  const QString key = records::uuidOf(product) + u'|' + variationId.value_or(QString());
  auto line = lineOf(cart, key);
  // The stock is compared with the whole quantity the line would reach, not just the part being
  // added. With 2 on the line, 1 more and a stock of 2.5, 3 is too much. Unknown stock is not
  // checked.
  const double wanted = (line != cart.lines.end() ? line->qty : 0) + qty;
  if (const std::optional<double> stock = Biz::stockOf(product, variation); stock && wanted > *stock + kQtyEps) {
    const Json n{{"n", util::qtyStr(*stock)}};
    // When selling out of stock is off, the addition stops here with the alert sound. Otherwise
    // the toast is only a warning and the product is added all the same.
    if (!Biz::sellOos()) {
      const QString message = *stock > kQtyEps
                                  ? txt("На складе только {n}", n)
                                  : txt("«{name}» — нет на складе", Json{{"name", textOf(member(product, "name"))}});
      kit::toast(this, message, true);
      play(SaleSound::Alert);
      return;
    }
    kit::toast(this, *stock > 0 ? txt("В наличии только {n}", n) : txt("Нет в наличии — продажа уйдёт в минус"),
                  true);
  }
  CartLine next;
  if (line != cart.lines.end()) {
    // Copied out before erase(), which makes the iterator invalid. An existing line keeps its
    // price, including one changed by hand; the price worked out above is used for a new line
    // only.
    next = *line;
    next.qty = util::toD(Biz::normQty(next.qty + qty));
    cart.lines.erase(line);
  } else {
    next.productId = records::uuidOf(product);
    next.variationId = variationId;
    next.name = textOf(member(product, "name"));
    if (variation) next.label = Biz::variationLabel(*variation);
    next.price = price;
    next.cost = util::toD(member(product, "cost"));
    next.qty = qty;
    next.fractional = Biz::fractional(product);
  }
  // The line just added or increased goes to the top of the receipt.
  cart.lines.insert(cart.lines.begin(), std::move(next));
  redrawCart();
  play(SaleSound::Click);
}

// ---------- line buttons ----------

void SaleScreen::_minus(const QString& lineKey) {
  Cart& cart = Carts::cur();
  auto line = lineOf(cart, lineKey);
  if (line != cart.lines.end()) {
    // A fractional line below 1 is taken off whole: 1.35 goes to 0.35, and the next press removes
    // it. Without this the step of 1 would lead to a negative quantity.
    const double step = line->fractional && line->qty < 1 ? line->qty : 1;
    const double left = util::toD(Biz::normQty(line->qty - step));
    if (left <= 0)
      cart.lines.erase(line);
    else
      line->qty = left;
    redrawCart();
  }
  _refocus();
}

void SaleScreen::_plus(const QString& lineKey) {
  Cart& cart = Carts::cur();
  auto line = lineOf(cart, lineKey);
  if (line == cart.lines.end()) {
    _refocus();
    return;
  }
  Store* store = App::I().store().get();
  const Rec product = store ? store->get(QString::fromLatin1(records::coll::kProducts), line->productId) : nullptr;
  if (!product) {
    // Gone from the catalogue: the line still sells at its own price.
    line->qty = util::toD(Biz::normQty(line->qty + 1));
    redrawCart();
    _refocus();
    return;
  }
  std::optional<Json> variation;
  // The line stores only the variation's id, so its present data is looked up in the product
  // before adding.
  if (line->variationId) {
    for (const Json& v : Biz::variations(*product))
      if (textOf(member(v, "id")) == *line->variationId) variation = v;
    // The variation was removed or renumbered: adding "the product alone"
    // would start a second line for something the receipt does not hold.
    if (!variation) {
      kit::toast(this, txt("Товар изменился"), true);
      _refocus();
      return;
    }
  }
  // Goes through _add(), so the button obeys the same stock rules as a tap on the product, and the
  // line moves to the top.
  _add(*product, variation ? &*variation : nullptr, 1);
  _refocus();
}

QCoro::Task<void> SaleScreen::_editLine(QString lineKey) {
  if (!dialogs.editLine) co_return;
  const Guard g = guard();
  Carts::CartPtr cart = currentCart();
  co_await dialogs.editLine(this, cart, lineKey);
  if (!g.alive()) co_return;
  redrawCart();
  _refocus();
}

// ---------- buyer and payment ----------

QCoro::Task<void> SaleScreen::_client() {
  if (!dialogs.pickClient) co_return;
  const Guard g = guard();
  Carts::CartPtr cart = currentCart();
  std::optional<Json> current = cart->client;
  const std::optional<Json> answer = co_await dialogs.pickClient(this, std::move(current));
  if (!g.alive()) co_return;
  // No answer leaves the buyer as it was. A filled object sets a new one, and an empty object or
  // any other value removes the present one.
  if (answer) {
    if (answer->is_object() && !answer->empty())
      cart->client = *answer;
    else
      cart->client.reset();
  }
  redrawCart();
  _refocus();
}

QCoro::Task<void> SaleScreen::_pay() {
  if (!dialogs.pay) co_return;
  // The receipt is fixed before the wait, so the payment and the clean-up after it concern this
  // one even if another becomes current meanwhile.
  Carts::CartPtr cart = currentCart();
  if (cart->lines.empty()) co_return;
  const Guard g = guard();
  const bool sold = co_await dialogs.pay(this, cart);
  // A recorded sale finishes its receipt even when the screen went meanwhile:
  // its lines must never be sold twice.
  if (sold) _finish(cart);
  if (!g.screen) co_return;
  redrawCart();
  _refocus();
}

void SaleScreen::_finish(const Carts::CartPtr& cart) {
  // The position is looked up now because the list may have changed during payment. A receipt no
  // longer in it needs no finishing.
  const int at = positionOf(cart);
  if (at < 0) return;
  cart->clear();
  if (Carts::list().size() > 1) {
    // dropCurrent() acts on the current receipt, so the sold one is made current first. A sole
    // receipt is only cleared and stays in the list.
    Carts::setIndex(at);
    Carts::dropCurrent();
  }
}

// ---------- held receipts ----------

void SaleScreen::_selectCart(int index) {
  Carts::setIndex(index);
  redrawCart();
  _refocus();
}

void SaleScreen::_newCart() {
  Carts::startNew();
  redrawCart();
  _refocus();
}

QCoro::Task<void> SaleScreen::_clearCart() {
  const Guard g = guard();
  Carts::CartPtr cart = currentCart();
  // An empty receipt is cleared or dropped without asking, as nothing on it can be lost.
  if (!cart->lines.empty()) {
    const QString question = txt("Очистить чек?");
    const std::optional<QString> yes = txt("Очистить");
    const bool confirmed = co_await kit::confirm(this, question, std::nullopt, yes, true);
    if (!g.screen) co_return;
    if (!confirmed) {
      _refocus();
      co_return;
    }
  }
  // Looked up after the question, as receipts may have been added or dropped while it was open.
  const int at = positionOf(cart);
  if (at >= 0) {
    if (Carts::list().size() == 1) {
      cart->clear();
    } else {
      Carts::setIndex(at);
      Carts::dropCurrent();
    }
  }
  redrawCart();
  _refocus();
}

// ---------- discount ----------

QCoro::Task<void> SaleScreen::_discount() {
  if (!dialogs.askDiscount) co_return;
  Carts::CartPtr cart = currentCart();
  if (cart->lines.empty()) co_return;
  // The dialog works with the codes already stored; fresh ones come when they come.
  Promos::load();
  const Guard g = guard();
  const std::optional<sale_dialogs::DiscountAnswer> answer = co_await dialogs.askDiscount(this, cart);
  // Applied before the screen is tested: this touches only the cart, which the shared pointer
  // keeps alive.
  if (answer) sale_dialogs::applyDiscount(*cart, *answer);
  if (!g.screen) co_return;
  redrawCart();
  _refocus();
}

// ---------- keys ----------

bool SaleScreen::_keys(QKeyEvent* e) {
  // Returning true marks the key as used. Auto-repeat is left out so that holding a key does not
  // open dialog after dialog.
  if (e->type() != QEvent::KeyPress || e->isAutoRepeat()) return false;
  // With a dialog on top these shortcuts are passed over, so the keys stay with that dialog.
  if (!shown() || !App::I().store() || !Layers::isOnTop(this)) return false;
  switch (e->key()) {
    case Qt::Key_F3:
      _client();
      return true;
    case Qt::Key_F4:
      // The key counts as used even when no discount may be given or the receipt is empty, so it
      // does not go on to another widget.
      if (App::I().canDiscount() && !Carts::cur().lines.empty()) _discount();
      return true;
    case Qt::Key_F12:
    case Qt::Key_F2:
      _pay();
      return true;
    case Qt::Key_Escape:
      // Escape clears a search if there is one. With an empty field it is passed on for others to
      // handle.
      if (field_->text().isEmpty()) return false;
      _setSearch(QString());
      return true;
    default: return false;
  }
}
