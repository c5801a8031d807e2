/*
 * Lets the user change the lines of an order and saves them through Biz::editOrder(). The
 * constructor copies the items into items_; step(), takeOut() and addPicked() change that working
 * copy alone, and each then calls rebuild() to redraw the rows, the totals and the save button.
 * add() gets a product, and a variation if it has some, from the pickers, while save() asks,
 * writes and closes. Rows refer to lines by index, so a line is appended or set to quantity zero
 * but not erased.
 */
#include "ui/office/order_edit_dialog.h"

#include "core/base/i18n.h"
#include "core/base/util.h"
#include "core/sales/biz.h"
#include "core/session/session.h"
#include "ui/kit/parts.h"
#include "ui/kit/wrap.h"
#include "ui/office/office_parts.h"
#include "ui/office/product_picker.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

namespace {

constexpr int kWidth = 640;
constexpr int kListMax = 420;
constexpr int kQtyWidth = 56;
constexpr int kSumWidth = 110;
constexpr double kOutOpacity = 0.45;
// Prices closer than this are the same price.
constexpr double kSamePrice = 0.005;

using i18n::txt;
QString money(double v) { return util::money(v, App::I().currency()); }

QString lineTitle(const Json& line) {
  const QString label = textOf(member(line, "label"));
  const QString name = textOf(member(line, "name"));
  return label.isEmpty() ? name : name + QString::fromUtf8(Biz::kSeparator) + label;
}

double qtyOf(const Json& line) { return util::toD(member(line, "qty")); }

// A small tonal button with one glyph.
IconButton* stepButton(char32_t icon, bool enabled, std::function<void()> onTap) {
  auto* b = new IconButton(icon, 20, std::move(onTap));
  b->setEnabled(enabled);
  return b;
}

}  // namespace

// The base class is initialised before the members, so the title reads the order's code before the
// order is moved into order_.
OrderEditDialog::OrderEditDialog(Json order)
    : Dialog(i18n::t(QStringLiteral("Состав заказа №{n}"), Json{{"n", textOf(member(order, "code"))}}), kWidth),
      order_(std::move(order)) {
  setObjectName(QStringLiteral("orderEdit"));
  const Json& list = member(order_, "items");
  if (list.is_array())
    for (const Json& item : list)
      if (item.is_object()) items_.push_back(item);
  // Taken after entries that are not objects were left out, so leaving them out does not itself
  // count as a change.
  start_ = sig();

  auto* holder = new QWidget;
  list_ = new QVBoxLayout(holder);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(0);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("orderEditList"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(holder);
  scroll->viewport()->setAutoFillBackground(false);
  // Has to follow setWidget(), which switches this property on for the widget it is given.
  holder->setAutoFillBackground(false);
  scroll->setMaximumHeight(kListMax);
  body()->addWidget(scroll);

  auto* addRow = new QHBoxLayout;
  auto* addBtn = new Button(txt("Добавить товар"), Button::Kind::Text, [this] { add(); });
  addBtn->setObjectName(QStringLiteral("orderEditAdd"));
  addBtn->setIcon(st::icon::kPlus, 20);
  addRow->addWidget(addBtn);
  addRow->addStretch(1);
  body()->addSpacing(8);
  body()->addLayout(addRow);

  body()->addWidget(office::divider());

  auto* totalRow = new QHBoxLayout;
  totalRow->addWidget(new Label(txt("Итого"), 17, 700, Tone::Strong));
  totalRow->addStretch(1);
  oldTotal_ = new Label(QString(), 16, 400, Tone::Muted);
  oldTotal_->setStrike(true);
  oldTotal_->setObjectName(QStringLiteral("orderEditOldTotal"));
  totalRow->addWidget(oldTotal_);
  total_ = new Label(QString(), 22, 800, Tone::Strong);
  total_->setObjectName(QStringLiteral("orderEditTotal"));
  totalRow->addWidget(total_);
  body()->addLayout(totalRow);
  body()->addSpacing(6);
  auto* hint = new Label(txt("Остаток на складе пересчитается. Изменение запишется в историю заказа."), 14, 400,
                         Tone::Muted);
  hint->setWrap(true);
  body()->addWidget(hint);

  auto* cancel = new Button(txt("Отмена"), Button::Kind::Outlined, [this] { finish(); });
  cancel->setObjectName(QStringLiteral("orderEditCancel"));
  save_ = new Button(txt("Сохранить"), Button::Kind::Filled, [this] { save(); });
  save_->setObjectName(QStringLiteral("orderEditSave"));
  buttons()->addWidget(cancel);
  buttons()->addWidget(save_);
  // Comes last because it fills list_, both total labels and save_, all of which must exist by
  // then.
  rebuild();
}

// Joins product, variation, price and quantity of each line, in order, into one text to compare
// by. 17 digits are enough to tell any two doubles apart, so even a tiny change of quantity shows.
// Names and labels are not part of it.
QString OrderEditDialog::sig() const {
  QStringList parts;
  for (const Json& l : items_)
    parts << textOf(member(l, "productId")) + QLatin1Char('|') + textOf(member(l, "variationId")) +
                 QLatin1Char('|') + textOf(member(l, "price")) + QLatin1Char('|') +
                 QString::number(qtyOf(l), 'g', 17);
  return parts.join(QLatin1Char(';'));
}

// Lines taken out have quantity 0 and add nothing. Rounding happens once, on the finished sum: 2 ×
// 150 and 1 × 99.90 give 399.90.
double OrderEditDialog::itemsTotal() const {
  double sum = 0;
  for (const Json& l : items_) {
    const double q = qtyOf(l);
    if (q > 0) sum += util::toD(member(l, "price")) * q;
  }
  return util::round2(sum);
}

double OrderEditDialog::newTotal() const {
  const double items = itemsTotal();
  // The discount can take away no more than the goods are worth: with goods for 300, a discount of
  // 500 and a delivery fee of 50, the total is 50. The inner max keeps the upper bound from
  // falling below zero, as std::clamp() requires ordered bounds.
  const double discount = std::clamp(util::toD(member(order_, "discount")), 0.0, std::max(items, 0.0));
  return util::round2(items - discount + util::toD(member(order_, "deliveryFee")));
}

void OrderEditDialog::step(int index, int delta) {
  if (index < 0 || index >= int(items_.size())) return;
  Json& l = items_[size_t(index)];
  const double q = qtyOf(l) + delta;
  // A quantity that reaches zero or less is stored as 0 and the line stays, so 0.5 less one
  // becomes 0 and the plus button can still bring it back.
  l["qty"] = q > 0 ? Biz::normQty(q) : Json(0);
  rebuild();
}

// The line keeps its place with quantity 0, which leaves the indexes held by the other rows valid.
void OrderEditDialog::takeOut(int index) {
  if (index < 0 || index >= int(items_.size())) return;
  items_[size_t(index)]["qty"] = 0;
  rebuild();
}

// Raises the quantity of a line only if product, variation and price all agree. If the order has
// the product at 100 and it now costs 120, a second line is added and the first keeps its price.
void OrderEditDialog::addPicked(const Json& product, const Json& variation) {
  const bool hasVar = variation.is_object();
  const double price = hasVar ? Biz::variationPrice(product, variation) : util::toD(member(product, "price"));
  const QString pid = textOf(member(product, "uuid"));
  const QString vid = hasVar ? textOf(member(variation, "id")) : QString();
  for (Json& l : items_) {
    if (textOf(member(l, "productId")) == pid && textOf(member(l, "variationId")) == vid &&
        std::abs(util::toD(member(l, "price")) - price) < kSamePrice) {
      // A line that was taken out starts again from 0 and comes back with quantity 1.
      l["qty"] = Biz::normQty(std::max(qtyOf(l), 0.0) + 1);
      rebuild();
      return;
    }
  }
  // A variation's own cost comes first, even when it is 0; only a null one falls back to the
  // product's.
  const Json& cost = hasVar && !member(variation, "cost").is_null() ? member(variation, "cost") : member(product, "cost");
  Json line = Json::object();
  line["productId"] = pid.toStdString();
  // A plain product gets null here and in the label, not an empty text.
  line["variationId"] = hasVar ? Json(vid.toStdString()) : Json();
  line["name"] = textOf(member(product, "name")).toStdString();
  line["label"] = hasVar ? Json(Biz::variationLabel(variation).toStdString()) : Json();
  line["price"] = util::round2(price);
  line["cost"] = util::round2(util::toD(cost));
  line["qty"] = 1;
  items_.push_back(std::move(line));
  rebuild();
}

QCoro::Task<void> OrderEditDialog::add() {
  QPointer<OrderEditDialog> self(this);
  std::optional<Json> product = co_await product_picker::pickProduct(this);
  if (!self || !product) co_return;
  // Stays null for a product without variations, and addPicked() takes anything but an object to
  // mean none.
  Json variation;
  std::vector<Json> vars = Biz::variations(*product);
  if (!vars.empty()) {
    std::optional<Json> v = co_await order_edit::pickVariation(this, *product, std::move(vars));
    // The dialog may have gone during this second wait too. Closing the chooser adds nothing,
    // rather than the product without its variation.
    if (!self || !v) co_return;
    variation = *v;
  }
  self->addPicked(*product, variation);
}

QCoro::Task<void> OrderEditDialog::save() {
  // The save button is not disabled while the question is open, so this flag is what stops a
  // second save from starting.
  if (busy_) co_return;
  QPointer<OrderEditDialog> self(this);
  // An order cannot be emptied here: if every line is at zero, nothing is written and the user is
  // told to cancel the order instead.
  const bool any = std::any_of(items_.begin(), items_.end(), [](const Json& l) { return qtyOf(l) > 0; });
  if (!any) {
    kit::toast(this, txt("В заказе должен остаться хотя бы один товар. Чтобы убрать всё — отмените заказ"), true);
    co_return;
  }
  busy_ = true;
  const QString title = txt("Сохранить изменения?");
  const QString text = txt("Изменение попадёт в историю заказа: кто, когда и что поменял.");
  const QString yesText = txt("Сохранить");
  const bool yes = co_await kit::confirm(this, title, text, yesText);
  // The working lines belong to this dialog: once it has gone (the pane
  // closed, the user signed out or the shop changed), they are not written.
  if (!self) co_return;
  // Cleared before the answer is looked at, so that after a refusal the dialog can be saved again.
  busy_ = false;
  if (!yes) co_return;
  // The lines go in together with those at quantity 0, beside the order as it was when the dialog
  // opened.
  const Biz::OrderWrite w = Biz::editOrder(order_, items_);
  // The toasts go on the parent, since finish() closes this dialog right after most outcomes.
  QWidget* context = parentWidget();
  if (w) {
    kit::toast(context, txt("Состав заказа изменён"));
  } else {
    // The dialog stays for a failed write, so nothing typed is lost; a
    // changed or deleted order has to be looked at again first.
    kit::toast(context, Biz::outcomeText(w.outcome), true);
    if (w.outcome == Biz::Outcome::Failed) co_return;
  }
  finish();
}

QCoro::Task<void> OrderEditDialog::open(QWidget* context, Json order) {
  co_await Dialog::exec(context, new OrderEditDialog(std::move(order)));
}

QWidget* OrderEditDialog::row(int index) {
  const Json& l = items_[size_t(index)];
  const double q = qtyOf(l);
  // Minus and bin are disabled for such a line, while plus stays enabled as the way back.
  const bool out = !(q > 0);
  const double price = util::toD(member(l, "price"));
  auto* w = new QWidget;
  w->setObjectName(QStringLiteral("orderEditRow%1").arg(index));
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 4, 0, 4);
  h->setSpacing(6);
  auto* col = new QVBoxLayout;
  col->setSpacing(2);
  auto* title = new Label(lineTitle(l), 16, 600, Tone::Strong);
  title->setWrap(true);
  title->setStrike(out);
  col->addWidget(title);
  col->addWidget(new Label(money(price), 13, 400, Tone::Muted));
  h->addLayout(col, 1);
  auto* minus = stepButton(st::icon::kMinus, q > 0, [this, index] { step(index, -1); });
  minus->setObjectName(QStringLiteral("orderEditMinus%1").arg(index));
  h->addWidget(minus);
  auto* qty = new Label(util::qtyStr(q), 18, 800, Tone::Strong);
  qty->setObjectName(QStringLiteral("orderEditQty%1").arg(index));
  qty->setAlignment(Qt::AlignCenter);
  qty->setFixedWidth(kQtyWidth);
  h->addWidget(qty);
  auto* plus = stepButton(st::icon::kPlus, true, [this, index] { step(index, +1); });
  plus->setObjectName(QStringLiteral("orderEditPlus%1").arg(index));
  h->addWidget(plus);
  h->addSpacing(8);
  auto* sum = new Label(money(util::round2(price * std::max(q, 0.0))), 16, 700, Tone::Strong);
  sum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  sum->setFixedWidth(kSumWidth);
  h->addWidget(sum);
  auto* remove = stepButton(st::icon::kBin, q > 0, [this, index] { takeOut(index); });
  remove->setObjectName(QStringLiteral("orderEditRemove%1").arg(index));
  remove->setColor(st::c(st::kDanger));
  remove->setToolTip(txt("Убрать"));
  h->addWidget(remove);
  if (out) {
    auto* fade = new QGraphicsOpacityEffect(w);
    fade->setOpacity(kOutOpacity);
    w->setGraphicsEffect(fade);
  }
  return w;
}

void OrderEditDialog::rebuild() {
  // A tap on a button inside one of these rows can lead here, so the row is hidden now and deleted
  // later, after the click handler has returned. takeAt() gives us the layout item, which is
  // separate from its widget and has to be deleted as well.
  while (QLayoutItem* item = list_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  for (int i = 0; i < int(items_.size()); ++i) list_->addWidget(row(i));
  const bool diff = changed();
  // The old total is struck through and stands before the new one only while there is a change,
  // the same condition that enables saving.
  oldTotal_->setVisible(diff);
  oldTotal_->setText(App::I().m(util::toD(member(order_, "total"))) + QStringLiteral("  →  "));
  total_->setText(App::I().m(newTotal()));
  save_->setEnabled(diff);
  relayout();
}

namespace order_edit {

// Product and variations are taken by value, because a coroutine's reference parameters could
// dangle once it is suspended. The result is empty when the dialog closes without a tap on a chip.
QCoro::Task<std::optional<Json>> pickVariation(QWidget* context, Json product, std::vector<Json> variations) {
  // Shared by this coroutine and the chips' callbacks, so the choice can still be read after the
  // dialog has ended.
  auto answer = std::make_shared<std::optional<Json>>();
  auto* d = new Dialog(textOf(member(product, "name")), 480);
  d->setObjectName(QStringLiteral("variationChooser"));
  auto* chips = new QWidget;
  auto* wrap = new Wrap(8, 8, chips);
  int i = 0;
  for (const Json& v : variations) {
    const QString label = Biz::variationLabel(v);
    // A variation without a label gets a dash, so its chip still has something to show.
    auto* chip = new Chip(label.isEmpty() ? QStringLiteral("—") : label, false, [d, answer, v] {
      *answer = v;
      d->finish();
    });
    chip->setObjectName(QStringLiteral("variationChip%1").arg(i++));
    wrap->addWidget(chip);
  }
  d->body()->addWidget(chips);
  co_await Dialog::exec(context, d);
  co_return *answer;
}

}  // namespace order_edit
