/*
 * Shows one stored order in a scrolling pane and runs the actions offered below it. rebuild()
 * draws the whole page from order_, with linesPanel(), notesPanel() and actions() supplying its
 * parts, and setOrder() brings in a newer record. The actions leave order_ as it is: they ask the
 * user where needed, hand the order to Biz or Receipts, and tell the outcome in a toast. An action
 * that goes on after a wait takes a Guard first and checks it afterwards, because the pane may be
 * destroyed or the shop changed in the meantime.
 */
#include "ui/office/order_detail.h"

#include "ui/preview/receipt_preview.h"

#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/base/shop_clock.h"
#include "core/base/util.h"
#include "core/base/answer.h"
#include "core/docs/receipts.h"
#include "core/sales/biz.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "ui/kit/glyph.h"
#include "ui/kit/parts.h"
#include "ui/kit/wrap.h"
#include "ui/office/office_parts.h"
#include "ui/office/order_edit_dialog.h"
#include "ui/office/payment_dialog.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>

namespace {

constexpr int kPad = 28;
constexpr int kSumWidth = 110;
constexpr int kActionGap = 10;

namespace ic {
// These code points lie in Unicode's private use area, so what they show depends entirely on the
// font that draws them.
constexpr char32_t kClient = 0xE4C4, kNote = 0xE348, kPrint = 0xE3DC, kSms = 0xE17A, kEdit = 0xE3B4,
                   kPay = 0xEA8C, kDone = 0xE184, kReturn = 0xE08A, kCancel = 0xE4F8, kRestore = 0xE038, kPreview = 0xE220;
}

using i18n::txt;

// The kit's question with translated texts held in locals: a temporary
// QString inside a co_await expression is not safe with our compiler.
QCoro::Task<bool> ask(QWidget* context, const char* title, const QString* text, const char* yes, bool danger = false) {
  const QString t = txt(title);
  // A null yes passes no caption at all and leaves the choice of one to kit::confirm().
  const std::optional<QString> y = yes ? std::optional<QString>(txt(yes)) : std::nullopt;
  const std::optional<QString> body = text ? std::optional<QString>(*text) : std::nullopt;
  const bool answer = co_await kit::confirm(context, t, body, y, danger);
  co_return answer;
}

// The type is tested before the value is read, so a null, a number or a text counts as false: an
// order whose paid is 1 or "true" is still unpaid here.
bool isTrue(const Json& v) { return v.is_boolean() && v.get<bool>(); }

// Gives an empty text when createdAt does not parse; rebuild() then leaves the time out of the
// line under the title.
QString whenOf(const Json& order) {
  const std::optional<QDateTime> t = ShopClock::parse(member(order, "createdAt"));
  return t ? util::dateStr(*t) + QLatin1Char(' ') + util::timeStr(*t) : QString();
}

// An employee id wins over an owner id. The name is read from the store, not from the order, and a
// general word stands in when there is no store, no such record or no name in it. With neither id
// the text is empty.
QString actorLabel(const Json& order) {
  const QString emp = textOf(member(order, "actorEmployeeId"));
  if (!emp.isEmpty()) {
    Store* store = Biz::s();
    Rec e = store ? store->get(QStringLiteral("employees"), emp) : nullptr;
    const QString name = e ? textOf(member(*e, "name")) : QString();
    return name.isEmpty() ? txt("Сотрудник") : name;
  }
  if (!textOf(member(order, "actorOwnerId")).isEmpty()) return txt("Владелец");
  return {};
}

// One label-value row.
QWidget* kv(const QString& label, const QString& value, bool bold = false, std::optional<QColor> color = {}) {
  auto* w = new QWidget;
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 4, 0, 4);
  h->addWidget(new Label(label, 15, 400, Tone::Secondary));
  h->addStretch(1);
  // bold changes the size as well as the weight, which is what lifts the total above the other
  // rows.
  auto* v = new Label(value, bold ? 22 : 15, bold ? 800 : 600, Tone::Strong);
  // The object name carries the label as shown, so it changes with the language when the label is
  // a translated text.
  v->setObjectName(QStringLiteral("kv_") + label);
  if (color) v->setColor(*color);
  h->addWidget(v);
  return w;
}

}  // namespace

OrderDetail::OrderDetail(Json order, QWidget* parent) : QWidget(parent), order_(std::move(order)) {
  setObjectName(QStringLiteral("orderDetail"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea;
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A click on an action leaves the keyboard in the search field, where
  // scans land; the wheel still scrolls the pane.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->viewport()->setAutoFillBackground(false);
  l->addWidget(scroll_);
  // scroll_ has to exist by now: rebuild() reads its scroll bar and then places the page in it.
  rebuild();
}

// The comparison covers the whole record, so a change in one field is enough to redraw. Notes are
// read from the store separately, which means a new note alone shows up here only with anew.
void OrderDetail::setOrder(Json order, bool anew) {
  // The same order is written again only when asked or in another language.
  if (!anew && order == order_ && I18n::lang() == lang_) return;
  order_ = std::move(order);
  rebuild();
}

// Matches the stored status exactly; a missing or unknown status counts as a live order.
bool OrderDetail::isVoid(const Json& order) {
  const QString s = textOf(member(order, "status"));
  return s == QLatin1String("canceled") || s == QLatin1String("returned");
}

// A total of 1000 with 300 prepaid leaves 700, while an order marked paid owes 0 whatever its
// prepaid says. A prepaid above the total gives a negative figure, so callers test for > 0 and not
// for != 0.
double OrderDetail::debtOf(const Json& order) {
  if (isVoid(order) || isTrue(member(order, "paid"))) return 0;
  return util::round2(util::toD(member(order, "total")) - util::toD(member(order, "prepaid")));
}

// The QPointer turns null when the pane is destroyed. The serial covers the other case, a pane
// that still exists while the app no longer holds the shop the action began in.
bool OrderDetail::Guard::alive() const { return pane && App::I().holds(shop); }

// Has to be called before the first wait: taken later, it would record the shop that is open then,
// not the one the user acted in.
OrderDetail::Guard OrderDetail::guard() { return Guard{QPointer<OrderDetail>(this), App::I().storeSerial()}; }

void OrderDetail::rebuild() {
  // Kept so that setOrder() redraws an unchanged order after a switch of language; the labels hold
  // finished texts and do not follow it themselves.
  lang_ = I18n::lang();
  // Read while the old page is still in place, and put back at the end so that an update does not
  // throw the reader to the top.
  const int scrolled = scroll_->verticalScrollBar()->value();
  content_ = new QWidget;
  content_->setAutoFillBackground(false);
  auto* col = new QVBoxLayout(content_);
  col->setContentsMargins(kPad, kPad, kPad, kPad);
  col->setSpacing(0);
  const Json& o = order_;
  const bool gone = isVoid(o);

  auto* head = new QHBoxLayout;
  auto* title = new Label(i18n::t(QStringLiteral("Заказ №{n}"), Json{{"n", textOf(member(o, "code"))}}), 24, 700,
                          Tone::Strong);
  title->setObjectName(QStringLiteral("orderTitle"));
  head->addWidget(title, 1);
  auto* status = new Label(Biz::statusLabel(textOf(member(o, "status"))), 16, 700, Tone::Primary);
  status->setObjectName(QStringLiteral("orderStatus"));
  if (gone) status->setColor(st::c(st::kDanger));
  head->addWidget(status);
  col->addLayout(head);
  QStringList sub;
  // An empty time or actor is skipped, since joining it would leave a separator with nothing
  // beside it.
  if (const QString when = whenOf(o); !when.isEmpty()) sub << when;
  sub << Biz::sourceLabel(textOf(member(o, "source")));
  if (const QString who = actorLabel(o); !who.isEmpty()) sub << who;
  col->addSpacing(4);
  auto* subLine = new Label(sub.join(QString::fromUtf8(Biz::kSeparator)), 14, 400, Tone::Muted);
  subLine->setObjectName(QStringLiteral("orderSub"));
  col->addWidget(subLine);

  const QString clientId = textOf(member(o, "clientId"));
  const QString phone = textOf(member(o, "clientPhone"));
  // Either a linked client or a phone is enough for the box, so an order with just a phone number
  // still shows it. A phone of blanks counts as none.
  if (!clientId.isEmpty() || !phone.trimmed().isEmpty()) {
    col->addSpacing(14);
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    h->addWidget(new Glyph(ic::kClient, 20, Tone::Primary));
    auto* name = new Label(textOf(member(o, "clientName")) + QStringLiteral("  ") + phone, 15, 600, Tone::Strong);
    name->setObjectName(QStringLiteral("orderClient"));
    h->addWidget(name, 1);
    auto* box = new Box(row, QMargins(14, 14, 14, 14), Shade::PrimarySoft);
    box->setObjectName(QStringLiteral("orderClientBox"));
    col->addWidget(box);
  }

  col->addSpacing(16);
  col->addWidget(linesPanel());

  if (const QString comment = textOf(member(o, "comment")); !comment.trimmed().isEmpty()) {
    col->addSpacing(12);
    auto* c = new Label(comment, 15, 400, Tone::Secondary);
    c->setObjectName(QStringLiteral("orderComment"));
    c->setWrap(true);
    col->addWidget(c);
  }
  // A null panel means there is nothing to show, and the gap above it is then left out too.
  if (QWidget* notes = notesPanel()) {
    col->addSpacing(16);
    col->addWidget(notes);
  }
  col->addSpacing(20);
  col->addWidget(actions());
  col->addStretch(1);
  // The old page may hold the button whose tap led here: it goes later.
  if (QWidget* old = scroll_->takeWidget()) {
    // takeWidget() hands the page over to us, whereas setWidget() would delete the old one at
    // once, possibly inside the click handler of its own button. It is hidden because
    // deleteLater() acts only when control is back in the event loop.
    old->hide();
    old->deleteLater();
  }
  scroll_->setWidget(content_);
  // The scroll bar limits the value to its range, so a page that became shorter simply ends up at
  // its bottom.
  scroll_->verticalScrollBar()->setValue(scrolled);
}

// Builds one row for each item, then the money rows. When items is not an array there are no rows,
// but the total and payment below are still shown.
QWidget* OrderDetail::linesPanel() {
  const Json& o = order_;
  const QString cur = App::I().currency();
  auto* panel = new QWidget;
  auto* col = new QVBoxLayout(panel);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  const Json& items = member(o, "items");
  // Counts the rows shown, not places in the array: for an object, a null and another object the
  // names are orderLine0 and orderLine1.
  int i = 0;
  if (items.is_array()) {
    for (const Json& it : items) {
      if (!it.is_object()) continue;
      const QString label = textOf(member(it, "label"));
      const QString name = textOf(member(it, "name"));
      const double q = util::toD(member(it, "qty"));
      const double price = util::toD(member(it, "price"));
      auto* row = new QWidget;
      row->setObjectName(QStringLiteral("orderLine%1").arg(i++));
      auto* h = new QHBoxLayout(row);
      h->setContentsMargins(0, 6, 0, 6);
      auto* t = new Label(label.isEmpty() ? name : name + QString::fromUtf8(Biz::kSeparator) + label, 16, 600,
                          Tone::Strong);
      t->setObjectName(QStringLiteral("lineTitle"));
      h->addWidget(t, 1);
      auto* qp = new Label(util::qtyStr(q) + QStringLiteral(" × ") + util::money(price, cur), 16, 400, Tone::Muted);
      qp->setObjectName(QStringLiteral("lineQty"));
      h->addWidget(qp);
      // Worked out here from quantity and price, as in 1.5 × 89.90 = 134.85; no line sum is read
      // from the item.
      auto* sum = new Label(util::money(util::round2(q * price), cur), 16, 700, Tone::Strong);
      sum->setObjectName(QStringLiteral("lineSum"));
      sum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // Each row has a layout of its own, so only a fixed width keeps the sums in one column.
      sum->setFixedWidth(kSumWidth);
      h->addWidget(sum);
      col->addWidget(row);
    }
  }
  col->addWidget(office::divider());
  const App& app = App::I();
  const double discount = util::toD(member(o, "discount"));
  // The discount is held as a positive amount; the minus sign is added for display only.
  if (discount > 0)
    col->addWidget(kv(txt("Скидка"), QStringLiteral("\u2212") + app.m(discount), false, st::c(st::kDanger)));
  // This is the stored total, not the sum of the rows above, from which it can differ by a
  // discount or a delivery fee.
  col->addWidget(kv(txt("Итого"), app.m(util::toD(member(o, "total"))), true));
  const bool paid = isTrue(member(o, "paid"));
  col->addWidget(kv(txt("Оплата"), paid ? Biz::payLabel(textOf(member(o, "paymentMethod"))) : txt("Не оплачен")));
  const double prepaid = util::toD(member(o, "prepaid"));
  // Shown only for a part payment. With a total of 1000 and 300 prepaid the rows read not paid,
  // 300 paid and 700 owed; once paid is true, the payment method alone says it.
  if (prepaid > 0 && !paid) col->addWidget(kv(txt("Оплачено"), app.m(prepaid)));
  if (const double debt = debtOf(o); debt > 0) col->addWidget(kv(txt("Долг"), app.m(debt)));
  return new Box(panel, QMargins(16, 16, 16, 16));
}

QWidget* OrderDetail::notesPanel() {
  Store* store = Biz::s();
  if (!store) return nullptr;
  const std::optional<std::vector<Rec>> notes = answerOf(store->notesFor(textOf(member(order_, "uuid"))));
  // No answer means the reading failed, which is different from an empty list. It gets a visible
  // message, so that a failure is not taken for an order without notes.
  if (!notes) {
    auto* err = new Label(txt("Не удалось прочитать заметки заказа"), 14, 600, Tone::Danger);
    err->setColor(st::c(st::kDanger));
    return err;
  }
  std::vector<QString> texts;
  for (const Rec& n : *notes) {
    const QString text = textOf(member(*n, "text"));
    if (!text.trimmed().isEmpty()) texts.push_back(text);
  }
  // Blank notes were dropped above, so an order that has only those gets no panel either.
  if (texts.empty()) return nullptr;
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("orderNotes"));
  auto* col = new QVBoxLayout(panel);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  col->addWidget(new PanelTitle(txt("Заметки")));
  for (const QString& t : texts) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    // Aligned to the top so that the glyph stays beside the first line when a long note wraps.
    row->addWidget(new Glyph(ic::kNote, 18, Tone::Muted), 0, Qt::AlignTop);
    auto* text = new Label(t, 15, 400, Tone::Strong);
    text->setObjectName(QStringLiteral("noteText"));
    text->setWrap(true);
    text->setLineHeight(1.35);
    row->addWidget(text, 1);
    col->addLayout(row);
  }
  return new Box(panel, QMargins(16, 16, 16, 16), Shade::PrimarySoft);
}

// Picks the buttons from the order, the user's rights and the settings as they are at this moment;
// a later change shows only after the next rebuild(). A paid order in status done, for example,
// has nothing to pay or finish, but can be returned or cancelled by a user with canCancelOrders. A
// void order offers no editing, payment or change of status except restoring.
QWidget* OrderDetail::actions() {
  const Json& o = order_;
  const bool gone = isVoid(o);
  const App& app = App::I();
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("orderActions"));
  auto* wrap = new Wrap(kActionGap, kActionGap, row);
  // The callbacks drop the task an action returns. A QCoro task starts at once and runs on without
  // its owner, so nobody waits for the action and it has to look after its own lifetime through
  // Guard.
  auto add = [&](const char* name, const QString& text, char32_t icon, Button::Kind kind, std::function<void()> fn) {
    auto* b = new Button(text, kind, std::move(fn));
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(icon, 20);
    wrap->addWidget(b);
    return b;
  };
  add("actPrint", txt("Печать чека"), ic::kPrint, Button::Kind::Outlined, [this] { print(); });
  add("actPreview", txt("Чек"), ic::kPreview, Button::Kind::Outlined,
      [this] { receipt_view::showReceiptPreview(this, order_); });
  if (Receipts::smsMode() != QLatin1String("off") && app.can(QStringLiteral("canSendSms")) &&
      !Receipts::smsPhone(o).isEmpty())
    add("actSms", txt("SMS-чек"), ic::kSms, Button::Kind::Outlined, [this] { sendSms(); });
  if (Biz::orderEditOn() && !gone)
    add("actEdit", txt("Изменить состав"), ic::kEdit, Button::Kind::Outlined, [this] { edit(); });
  // Depends on the debt and not on the status, so a done order that still owes money keeps this
  // button; a void one never has it, because debtOf() gives 0.
  if (debtOf(o) > 0) add("actPay", txt("Принять оплату"), ic::kPay, Button::Kind::Filled, [this] { takePayment(); });
  const bool mayCancel = app.can(QStringLiteral("canCancelOrders"));
  if (!gone && textOf(member(o, "status")) != QLatin1String("done"))
    add("actDone", i18n::in("action", "Выполнен"), ic::kDone, Button::Kind::Outlined, [this] { markDone(); });
  if (!gone && mayCancel) {
    add("actReturn", i18n::in("action", "Возврат"), ic::kReturn, Button::Kind::Outlined, [this] { returnOrder(); });
    Button* c = add("actCancel", txt("Отменить"), ic::kCancel, Button::Kind::Outlined, [this] { cancel(); });
    c->setTextTone(st::c(st::kDanger));
  }
  // Restoring takes the same right as cancelling and returning.
  if (gone && mayCancel)
    add("actRestore", txt("Восстановить"), ic::kRestore, Button::Kind::Outlined, [this] { restore(); });
  return row;
}

// outcome must be the number of a Biz::Outcome, as it is cast straight back. Unchanged counts as
// success, so repeating something already in force raises no error. An empty success text means
// that success passes without a toast.
bool OrderDetail::report(int outcome, const QString& success) {
  const auto o = Biz::Outcome(outcome);
  if (o == Biz::Outcome::Changed || o == Biz::Outcome::Unchanged) {
    if (!success.isEmpty()) kit::toast(this, success);
    return true;
  }
  kit::toast(this, Biz::outcomeText(o), true);
  return false;
}

QCoro::Task<void> OrderDetail::print() {
  Guard g = guard();
  // An empty result means the receipt was sent; otherwise it is a code that Receipts::reason()
  // turns into words. sendSms() differs in that its error is shown as it comes.
  const QString result = co_await Receipts::print(order_);
  if (!g.alive()) co_return;
  if (result.isEmpty()) {
    kit::toast(this, txt("Чек отправлен на печать"));
  } else {
    kit::toast(this, Receipts::reason(result), true);
  }
}

QCoro::Task<void> OrderDetail::sendSms() {
  Guard g = guard();
  // A copy, because setOrder() may replace order_ while the question is open. The text the user
  // agrees to and the message sent then come from the same record.
  const Json order = order_;
  const QString text = textOf(member(order, "clientPhone")) + QStringLiteral("\n\n") + Receipts::smsText(order);
  const bool yes = co_await ask(this, "Отправить SMS-чек?", &text, "Отправить");
  if (!yes || !g.alive()) co_return;
  const QString error = co_await Receipts::sendSms(order);
  if (!g.alive()) co_return;
  if (error.isEmpty()) {
    kit::toast(this, txt("SMS-чек отправлен"));
  } else {
    kit::toast(this, error, true);
  }
}

// No Guard here, since nothing of the pane is used after the wait.
QCoro::Task<void> OrderDetail::edit() { co_await OrderEditDialog::open(this, order_); }

QCoro::Task<void> OrderDetail::takePayment() {
  Guard g = guard();
  const Json order = order_;
  const double debt = debtOf(order);
  // Written as a negation so that a NaN is turned away along with zero and negative debts.
  if (!(debt > 0)) co_return;
  const QString title = i18n::t(QStringLiteral("Оплата долга по №{n}"), Json{{"n", textOf(member(order, "code"))}});
  const std::optional<payment_dialog::Payment> pay = co_await payment_dialog::askPayment(this, title, debt);
  if (!pay || !g.alive()) co_return;
  // More than the debt settles the debt; the change is not the till's to record.
  const Biz::OrderWrite w = Biz::takePayment(order, pay->method, std::min(pay->amount, debt));
  if (!g.alive()) co_return;
  report(int(w.outcome), txt("Оплата принята"));
}

QCoro::Task<void> OrderDetail::setStatus(const char* status) {
  Guard g = guard();
  const Biz::OrderWrite w = Biz::setStatus(order_, QString::fromLatin1(status));
  if (!g.alive()) co_return;
  // No success text is passed, so only a failure is announced here.
  report(int(w.outcome));
}

QCoro::Task<void> OrderDetail::markDone() {
  Guard g = guard();
  // Only an order that still owes money needs the question, as marking it done counts it as fully
  // paid.
  if (debtOf(order_) > 0) {
    const QString text = txt("Заказ будет считаться полностью оплаченным.");
    const bool yes = co_await ask(this, "Отметить выполненным?", &text, nullptr);
    if (!yes || !g.alive()) co_return;
  }
  co_await setStatus("done");
}

QCoro::Task<void> OrderDetail::returnOrder() {
  Guard g = guard();
  const QString title = txt("Оформить возврат?");
  const std::optional<QString> text = txt("Товары вернутся на склад, сумма уйдёт из выручки.");
  const std::optional<QString> confirmText = i18n::in("action", "Возврат");
  // Calls the kit directly because ask() looks its caption up with txt(), while this one needs the
  // translation for the "action" context.
  const bool yes = co_await kit::confirm(this, title, text, confirmText, true);
  if (!yes || !g.alive()) co_return;
  co_await setStatus("returned");
}

QCoro::Task<void> OrderDetail::cancel() {
  Guard g = guard();
  const QString text = txt("Товары вернутся на склад.");
  const bool yes = co_await ask(this, "Отменить заказ?", &text, "Отменить заказ", true);
  if (!yes || !g.alive()) co_return;
  co_await setStatus("canceled");
}

// A void order comes back as done at one tap, settled like any done order.
QCoro::Task<void> OrderDetail::restore() { co_await setStatus("done"); }
