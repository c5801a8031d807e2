/*
 * Runs a modal form for changing a stock figure and turns the outcome into one call on Biz. The
 * coroutine at the end fills a shared draft, waits for the dialog, then reads the same draft back.
 * Inside the dialog the keypad, chips and mode switch change the draft and call refresh(), which
 * builds the visible parts again from it. Closing and writing are separate steps: the dialog marks
 * the draft as saved, and the coroutine acts on that mark.
 */
#include "ui/office/stock_dialog.h"

#include "core/base/i18n.h"
#include "core/base/util.h"
#include "core/sales/biz.h"
#include "core/session/session.h"
#include "ui/kit/dialog.h"
#include "ui/kit/numpad.h"
#include "ui/kit/parts.h"
#include "ui/kit/value_cell.h"
#include "ui/kit/wrap.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

namespace {

constexpr int kContentWidth = 440;
constexpr int kKeyHeight = 64;
constexpr int kMoneyDecimals = 2;
constexpr int kFractionDecimals = 3;

using i18n::txt;
QString trArgs(const char* text, Json args) { return i18n::t(QString::fromUtf8(text), args); }

// What the user asked for, filled by the dialog and written after it closed.
struct StockDraft {
  Json product;
  std::vector<Json> variations;
  // Empty for a product without variations. The index stays valid because the vector is filled
  // before the dialog opens and is not changed afterwards.
  std::optional<size_t> variation;  // index into variations
  QString mode = QStringLiteral("receive");
  // Kept as text so that an empty entry can be told from a typed zero; valid() and the cost passed
  // to Biz::receive depend on it.
  QString qty, cost;
  // 0 is the quantity, 1 the cost. Read it through active(), since it can still be 1 after a
  // switch to the recount has hidden the cost.
  int cell = 0;
  bool finance = false;
  bool saved = false;

  const Json* chosen() const { return variation ? &variations[*variation] : nullptr; }
  std::optional<double> current() const { return Biz::stockOf(product, chosen()); }
  double entered() const { return util::toD(qty); }
  bool receiving() const { return mode == QStringLiteral("receive"); }
  // With 5 in stock, an entry of 3 gives 8 as a receipt and 3 as a recount. A receipt on stock not
  // yet counted starts from 0.
  double result() const { return receiving() ? current().value_or(0) + entered() : entered(); }
  // A recount down to zero is accepted, while a receipt has to add something.
  bool valid() const { return !qty.isEmpty() && (!receiving() || entered() > 0); }
  bool costShown() const { return finance && receiving(); }
  // The cell the keypad writes to: the cost only while it shows.
  int active() const { return costShown() ? cell : 0; }
};

class StockDialog : public Dialog {
 public:
  // The title is read from draft before the move into d_: the base class is initialised before the
  // members.
  explicit StockDialog(std::shared_ptr<StockDraft> draft)
      : Dialog(textOf(member(draft->product, "name")), kContentWidth + 48), d_(std::move(draft)) {
    setObjectName(QStringLiteral("stockDialog"));
    unit_ = Biz::unitLabel(d_->product);
    live_ = new QVBoxLayout;
    live_->setContentsMargins(0, 0, 0, 0);
    live_->setSpacing(0);
    body()->addLayout(live_);
    Numpad::Options o;
    o.onKey = [this](const QString& key) { type(key); };
    // Enter does not go through the Save button, so the button's disabled state does not cover it
    // and the draft is checked here.
    o.onEnter = [this] {
      if (d_->valid()) save();
    };
    o.onTab = [this] {
      if (!d_->costShown()) return;
      d_->cell = 1 - d_->cell;
      refresh();
    };
    o.allowDecimal = true;
    o.keyHeight = kKeyHeight;
    o.hardware = true;
    o.expand = false;
    auto* pad = new Numpad(std::move(o));
    pad->setObjectName(QStringLiteral("stockPad"));
    body()->addWidget(pad);

    auto* cancel = new Button(txt("Отмена"), Button::Kind::Outlined, [this] { finish(); });
    cancel->setObjectName(QStringLiteral("stockCancel"));
    buttons()->addWidget(cancel);
    save_ = new Button(txt("Сохранить"), Button::Kind::Filled, [this] {
      if (d_->valid()) save();
    });
    save_->setObjectName(QStringLiteral("stockSave"));
    buttons()->addWidget(save_);
    // Has to follow the creation of live_ and save_, as refresh() uses both.
    refresh();
  }

 private:
  void type(const QString& key) {
    if (d_->active() == 1) {
      d_->cost = kit::applyKey(d_->cost, key, kMoneyDecimals);
    } else {
      // Goods counted in whole pieces get no decimals; those sold by fractions get three.
      d_->qty = kit::applyKey(d_->qty, key, Biz::fractional(d_->product) ? kFractionDecimals : 0);
    }
    refresh();
  }

  void save() {
    d_->saved = true;
    finish();
  }

  // Changes the display alone: a draft of 1.5 appears as 1,5, and an empty one appears as 0 while
  // valid() still sees it as empty.
  QString shown(const QString& value, const QString& unit) const {
    QString v = value.isEmpty() ? QStringLiteral("0") : value;
    v.replace(QLatin1Char('.'), QLatin1Char(','));
    return v + QLatin1Char(' ') + unit;
  }

  // The parts that follow the draft are laid out anew at each change; the
  // keypad stays, so it keeps the keyboard.
  void refresh() {
    while (QLayoutItem* item = live_->takeAt(0)) {
      if (QWidget* w = item->widget()) {
        // refresh() is often called from a callback of one of these very widgets, so they are
        // hidden now and deleted once control is back in the event loop.
        w->hide();
        w->deleteLater();
      }
      delete item;
    }
    if (!d_->variations.empty()) {
      auto* chips = new QWidget;
      auto* wrap = new Wrap(8, 8, chips);
      for (size_t i = 0; i < d_->variations.size(); ++i) {
        const QString label = Biz::variationLabel(d_->variations[i]);
        auto* chip = new Chip(label.isEmpty() ? QStringLiteral("—") : label, d_->variation == i, [this, i] {
          d_->variation = i;
          refresh();
        });
        chip->setObjectName(QStringLiteral("stockVariation"));
        chip->setAccessibleName(label);
        wrap->addWidget(chip);
      }
      live_->addWidget(chips);
      live_->addSpacing(12);
    }
    auto* seg = Seg::of<QString>({{QStringLiteral("receive"), txt("Приход +")}, {QStringLiteral("set"), txt("Пересчёт =")}},
                                 d_->mode, [this](QString m) {
                                   // The typed quantity survives the switch: 5 entered as a
                                   // receipt becomes a recount to 5.
                                   d_->mode = m;
                                   refresh();
                                 });
    seg->setObjectName(QStringLiteral("stockMode"));
    live_->addWidget(seg, 0, Qt::AlignLeft);
    live_->addSpacing(10);

    const std::optional<double> current = d_->current();
    Json args = Json::object();
    QString now = txt("Остаток пока не ведётся — после сохранения начнём считать");
    if (current) {
      args["n"] = util::qtyStr(*current);
      args["u"] = unit_;
      now = trArgs("Сейчас: {n} {u}", args);
    }
    auto* line = new Label(now, 14, 500, Tone::Secondary);
    line->setObjectName(QStringLiteral("stockCurrent"));
    line->setWrap(true);
    live_->addWidget(line);
    live_->addSpacing(10);

    auto* cells = new QWidget;
    auto* row = new QHBoxLayout(cells);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* qty = new ValueCell(d_->receiving() ? txt("Пришло") : txt("Фактически"), [this] {
      d_->cell = 0;
      refresh();
    });
    qty->setObjectName(QStringLiteral("stockQty"));
    qty->setValue(shown(d_->qty, unit_));
    qty->setSelected(d_->active() == 0);
    row->addWidget(qty, 1);
    if (d_->costShown()) {
      auto* cost = new ValueCell(txt("Закупка за 1"), [this] {
        d_->cell = 1;
        refresh();
      });
      cost->setObjectName(QStringLiteral("stockCost"));
      cost->setValue(shown(d_->cost, App::I().currency()));
      cost->setSelected(d_->active() == 1);
      row->addWidget(cost, 1);
    }
    live_->addWidget(cells);
    live_->addSpacing(8);

    args = Json::object();
    args["n"] = util::qtyStr(d_->result());
    args["u"] = unit_;
    auto* result = new Label(trArgs("Станет: {n} {u}", args), 16, 700, Tone::Primary);
    result->setObjectName(QStringLiteral("stockResult"));
    live_->addWidget(result);
    live_->addSpacing(12);
    save_->setEnabled(d_->valid());
  }

  std::shared_ptr<StockDraft> d_;
  QString unit_;
  QVBoxLayout* live_ = nullptr;
  Button* save_ = nullptr;
};

}  // namespace

namespace products_screen {

// The product is taken by value because the coroutine still needs it after the wait, when a
// caller's reference might be gone.
QCoro::Task<void> stockDialog(QWidget* context, Json product) {
  QPointer<QWidget> ctx(context);
  auto draft = std::make_shared<StockDraft>();
  draft->product = std::move(product);
  draft->variations = Biz::variations(draft->product);
  // Choosing the first variation up front means a product with variations always has a target for
  // the write.
  if (!draft->variations.empty()) draft->variation = 0;
  draft->finance = App::I().can(QStringLiteral("canSeeFinance"));
  co_await Dialog::exec(context, new StockDialog(draft));
  // Only save() sets the mark, so closing the dialog in another way ends here with nothing
  // written.
  if (!draft->saved) co_return;
  std::optional<QString> variationId;
  if (const Json* v = draft->chosen()) variationId = textOf(member(*v, "id"));
  // A receipt passes the amount to add and a recount the new total. An empty cost goes as nullopt,
  // not as 0; without the finance right it is always empty, because active() keeps the keypad on
  // the quantity.
  const bool ok = draft->receiving()
                      ? Biz::receive(draft->product,
                                     draft->cost.isEmpty() ? std::nullopt : std::optional<double>(util::toD(draft->cost)),
                                     variationId, draft->entered())
                      : Biz::setStock(draft->product, draft->entered(), variationId);
  // Checked after the write, so a saved change is stored even if the screen has gone; only the
  // toasts need it.
  if (!ctx) co_return;
  if (!ok) {
    Json args = Json::object();
    args["code"] = "store";
    kit::toast(ctx, i18n::t(QStringLiteral("Не удалось сохранить ({code})"), args), true);
    co_return;
  }
  kit::toast(ctx, txt("Остаток обновлён"));
}

}  // namespace products_screen
