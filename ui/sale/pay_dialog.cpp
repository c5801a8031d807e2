/*
 * Takes the payment for a cart: a form for the method and the sum, then a result view once the
 * sale is recorded. A tap or key changes a few members, such as method_, debt_ and input_, and
 * redraw builds a new view from them. order_ is the switch between the stages: while it is empty
 * the form handlers work, and once _confirm fills it they return at once and printing and SMS
 * become possible. Print, SMS and client picking are coroutines that can outlast the dialog, so
 * they check for it after each wait that leads back to it.
 */
#include "ui/sale/pay_dialog.h"

#include "core/sales/biz.h"
#include "core/base/i18n.h"
#include "core/docs/receipts.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "core/session/sync.h"
#include "core/base/util.h"
#include "ui/sale/clients_picker.h"
#include "ui/kit/direction.h"
#include "ui/kit/parts.h"
#include "ui/kit/glyph.h"
#include "ui/kit/numpad.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// The first three are values of method_ and reach Biz::sell. kDebt is only the key of a tile:
// _pick turns it into the debt_ flag and it never lands in method_.
const QString kCash = QStringLiteral("cash");
const QString kCard = QStringLiteral("card");
const QString kOnline = QStringLiteral("online");
const QString kDebt = QStringLiteral("debt");
// printState_ and smsState_ use these two values; any other text in them is a failure to show, and
// no value means nothing was started.
const QString kBusy = QStringLiteral("busy");
const QString kOk = QStringLiteral("ok");

// Kept in ascending order: quickAmounts stops when it has enough, so the nearest round sums must
// come first.
constexpr double kDenominations[] = {10, 50, 100, 200, 500, 1000, 5000};

QString tx(const char* text) { return i18n::t(QString::fromUtf8(text)); }

// Widgets of the dialog never take the focus: the dialog keeps it, so its
// own key rules always see the keyboard.
template <typename W>
W* quiet(W* w) {
  w->setFocusPolicy(Qt::NoFocus);
  return w;
}

Label* label(const QString& text, double px, int weight, Tone tone) { return new Label(text, px, weight, tone); }

Label* wrapped(const QString& text, double px, int weight, Tone tone) {
  auto* l = label(text, px, weight, tone);
  l->setWrap(true);
  return l;
}

// Replaces the colour the label got from its tone.
Label* success(Label* l) {
  l->setColor(st::c(st::kSuccess));
  return l;
}

// A null item stands for a stretch: {title, nullptr, button} pushes the two to opposite ends.
QWidget* row(std::initializer_list<QWidget*> items, int spacing = 12) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  for (QWidget* item : items) {
    if (item) {
      l->addWidget(item);
    } else {
      l->addStretch(1);
    }
  }
  return w;
}

// An empty widget with a column layout, no margins.
QVBoxLayout* column(QWidget*& w, int spacing) {
  // The new widget goes back through the reference and its layout through the result, so the
  // caller can fill one and return the other.
  w = new QWidget;
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  return l;
}

// A colour fixed at the moment of the call; the panels follow a theme change only by being built
// again.
QColor fill(const QWidget* w) { return st::c(kit::pal(w).neutral().fill); }

// Money as shown: never "-0" for a figure that rounds to nothing.
QString money(double v) { return App::I().m(v + 0.0); }

}  // namespace

namespace pay_dialog {

QCoro::Task<bool> showPayDialog(QWidget* context, Carts::CartPtr cart) {
  if (!cart) co_return false;
  // Shared with the dialog, because it is read after exec, when the dialog may no longer exist. It
  // stays false unless closeWith says otherwise.
  auto sold = std::make_shared<bool>(false);
  auto* d = new PayDialog(std::move(cart), sold);
  co_await Dialog::exec(context, d);
  co_return *sold;
}

}  // namespace pay_dialog

PayDialog::PayDialog(Carts::CartPtr cart, std::shared_ptr<bool> sold, QWidget* parent)
    : Dialog(QString(), kWidth, parent), cart_(std::move(cart)), sold_(std::move(sold)), method_(kCash) {
  setObjectName(QStringLiteral("payDialog"));
  setDismissible(false);
  setMaxCardHeight(kMaxHeight);
  // The session may lose its store while the dialog is open (a sign-out from
  // the background): the view follows, so a refusal shows before a tap.
  connect(&App::I(), &App::notified, this, [this] {
    // A notification may arrive when the dialog is already closing; there is nothing left to
    // rebuild then.
    if (!finished()) redraw();
  });
  // Once the sale is recorded, the next buyer's first scan ends the result
  // view as every way out of it does, and goes on to the sale screen.
  onScan = [this] {
    if (!order_) {
      refuseScan();
      return false;
    }
    closeWith(true);
    return true;
  };
  redraw();
}

// Offers the exact sum and the next round sums above it. For 137 the candidates are 140, 150, 200,
// 200 again, 500, 1000 and 5000; the repeat is dropped and kQuickMax cuts the list.
std::vector<double> PayDialog::quickAmounts(double total) {
  std::vector<double> out{total};
  for (double d : kDenominations) {
    if (out.size() >= kQuickMax) break;
    const double v = std::ceil(total / d) * d;
    // A total that is already a multiple gives itself and is skipped, as it is the first entry. A
    // total of zero therefore yields just one sum.
    if (v > total && std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Asked from the cart each time, so a redraw shows the price of the moment.
double PayDialog::total() const { return cart_->total(); }

// The typed sum wins. Until something is typed, the default depends on the mode: with a total of
// 137 it is 137 for a full payment, and 0 in debt mode, where all of it would be owed.
double PayDialog::amount() const {
  if (typed_) return util::toD(input_);
  return debt_ ? 0 : total();
}

// Three kinds of answer: no value lets the sale go on, a text refuses it with a reason, and an
// empty text refuses it silently.
std::optional<QString> PayDialog::_blocked() const {
  // failed_ is not reset by any handler, so after a failed write this dialog does not sell again.
  // The silent refusal lets shownReason fall back to refusal_.
  if (busy_ || failed_) return QString();
  if (!Biz::s()) return tx("Магазин закрыт. Войдите снова, чтобы провести продажу.");
  // The tolerance keeps a binary rounding trace from refusing an exact sum. Only cash is compared:
  // card and online always pay the total, whatever was typed.
  if (!debt_ && method_ == kCash && amount() + util::kMoneyEps < total()) return tx("Получено меньше суммы");
  // In debt mode too: a client whose sale is forbidden is refused even when
  // the whole sum is paid now.
  return Biz::saleBlocked(*cart_, debt_ ? amount() : total());
}

// A current reason goes before the stored one, which is shown only when _blocked has no words of
// its own.
QString PayDialog::shownReason() const {
  const std::optional<QString> blocked = _blocked();
  if (blocked && !blocked->isEmpty()) return *blocked;
  return refusal_;
}

// order_ is tested first because the last condition reads it.
bool PayDialog::smsOffered() const {
  return order_ && Receipts::smsMode() != QLatin1String("off") && App::I().can(QStringLiteral("canSendSms")) &&
         !Receipts::smsPhone(*order_).isEmpty();
}

void PayDialog::_pick(const QString& what) {
  if (order_) return;
  if (what == kDebt) {
    // method_ is left alone: in debt mode it tells how the part paid now is paid.
    debt_ = true;
  } else {
    debt_ = false;
    method_ = what;
  }
  // The typed sum is dropped because its meaning changes with the mode: money received for cash,
  // money paid now for a debt.
  typed_ = false;
  input_.clear();
  refusal_.clear();
  redraw();
}

// Unlike _pick, this keeps the debt mode and the typed sum, and changes only how that sum is paid.
void PayDialog::payNowBy(const QString& method) {
  if (order_) return;
  method_ = method;
  refusal_.clear();
  redraw();
}

void PayDialog::_key(const QString& key) {
  if (order_) return;
  // The first key replaces the suggested sum instead of extending it: with 137 shown, a 5 gives 5
  // and not 1375.
  if (!typed_) {
    typed_ = true;
    input_.clear();
  }
  input_ = kit::applyKey(input_, key);
  refusal_.clear();
  redraw();
}

void PayDialog::quick(double amount) {
  if (order_) return;
  typed_ = true;
  // input_ always holds a decimal point, while the formatted number may have a comma. Stored as
  // typed text, the sum can be edited further with the keys.
  input_ = util::qtyStr(amount).replace(QLatin1Char(','), QLatin1Char('.'));
  refusal_.clear();
  redraw();
}

void PayDialog::_confirm() {
  // A second Enter or tap must not sell the cart twice.
  if (order_ || busy_) return;
  // Enter gets here even while the button is disabled; the redraw shows the reason as it stands
  // now.
  if (_blocked()) {
    redraw();
    return;
  }
  busy_ = true;
  // Taken before the sale is written, since the cart may give another price afterwards.
  const double total = this->total();
  // In debt mode the part paid stays between zero and the total: of 137, a typed 50 leaves 87 owed
  // and a typed 200 counts as 137. The inner max keeps the bounds in order for a negative total,
  // which clamp requires.
  const double paidNow = debt_ ? std::clamp(amount(), 0.0, std::max(0.0, total)) : total;
  const bool cashChange = !debt_ && method_ == kCash;
  const double received = amount();
  // Remembers the store the sale goes into, without keeping it open if the session closes it
  // later.
  std::weak_ptr<Store> store = App::I().store();
  Rec sold = Biz::sell(*cart_, method_, paidNow);
  busy_ = false;
  if (!sold) {
    failed_ = true;
    refusal_ = tx("Не удалось записать продажу");
    redraw();
    return;
  }
  // From here on the form handlers do nothing and redraw builds the result view.
  order_ = *sold;
  saleStore_ = std::move(store);
  // Set only for a full cash payment, so its presence alone tells _done and the receipt that there
  // may be change.
  if (cashChange) received_ = received;
  redraw();
  // The old view is gone with whatever had the focus; the dialog takes it back so that Enter and
  // Escape reach it.
  setFocus(Qt::OtherFocusReason);
  if (Receipts::autoPrint()) _print();
  if (Receipts::smsMode() == QLatin1String("auto") && App::I().can(QStringLiteral("canSendSms")) &&
      !Receipts::smsPhone(*order_).isEmpty())
    _sms();
}

void PayDialog::_print() {
  // Only a running print is refused. After a success or a failure the receipt can be printed
  // again.
  if (!order_ || printState_ == kBusy) return;
  printState_ = kBusy;
  redraw();
  printJob(QPointer<PayDialog>(this), *order_, received_, saleStore_);
}

void PayDialog::_sms() {
  // A failed message can be sent again; after a success it is the disabled button that stops a
  // repeat.
  if (!order_ || smsState_ == kBusy) return;
  smsState_ = kBusy;
  redraw();
  smsJob(QPointer<PayDialog>(this), *order_);
}

void PayDialog::pickClient() {
  if (order_) return;
  clientJob(QPointer<PayDialog>(this));
}

void PayDialog::closeWith(bool sold) {
  // The first outcome stands: a late tap or scan cannot overwrite it.
  if (finished()) return;
  *sold_ = sold;
  finish();
}

QCoro::Task<void> PayDialog::printJob(QPointer<PayDialog> d, Json order, std::optional<double> received,
                                      std::weak_ptr<Store> store) {
  // The receipt's number and links come from the server: give the sale a
  // short chance to get there first, then print whatever happens.
  co_await async::withTimeout(Sync::run(true), pay_dialog::kPrintSyncWait);
  // If the store has closed during the wait, the receipt is printed from the order as it was
  // recorded.
  std::shared_ptr<Store> open = store.lock();
  // A store may still be alive without being the session's own, so its serial is checked before
  // reading from it.
  if (open && App::I().holds(open->serial())) {
    if (Rec fresh = open->get(QStringLiteral("orders"), textOf(member(order, "uuid")))) order = *fresh;
  }
  // Printing can take long; the job should not hold the store open through it.
  open.reset();
  const QString code = co_await Receipts::print(std::move(order), received);
  // The job completes even when the dialog has gone; only its outcome is dropped.
  if (!d || d->finished()) co_return;
  d->printState_ = code.isEmpty() ? kOk : code;
  d->redraw();
}

QCoro::Task<void> PayDialog::smsJob(QPointer<PayDialog> d, Json order) {
  // The result is a text ready to show, unlike that of printing, which is a code printLine
  // translates.
  const QString message = co_await Receipts::sendSms(std::move(order));
  if (!d || d->finished()) co_return;
  d->smsState_ = message.isEmpty() ? kOk : message;
  d->redraw();
}

QCoro::Task<void> PayDialog::clientJob(QPointer<PayDialog> d) {
  // Noted before the wait, to tell afterwards whether the same shop is still open.
  const uint64_t shop = App::I().storeSerial();
  // An own pointer to the cart, so it stays valid however long the picker is open.
  Carts::CartPtr cart = d->cart_;
  std::optional<Json> current = cart->client;
  // The last argument asks for a phone: clients without one are greyed out in the picker.
  std::optional<Json> picked = co_await clients_picker::pickClient(d.data(), std::move(current), true);
  if (!d || d->finished()) co_return;
  // A client of a shop that closed meanwhile does not belong on this cart.
  if (picked && App::I().holds(shop) && !d->order_) {
    // An empty map means "remove the client". No answer at all skips this block and leaves the
    // cart as it was.
    if (picked->is_object() && picked->empty()) {
      cart->client.reset();
    } else {
      cart->client = std::move(*picked);
    }
  }
  d->refusal_.clear();
  d->redraw();
  // The picker had the keyboard; without this the dialog's keys would stay dead after it closes.
  d->setFocus(Qt::OtherFocusReason);
}

// ---------- views ----------

void PayDialog::showEvent(QShowEvent* e) {
  Dialog::showEvent(e);
  // A dialog can be shown more than once, but one subscription is enough.
  if (palHooked_) return;
  // The panels take their colours from the palette of the window, known only
  // once the dialog is on it; a theme change later builds them again.
  palHooked_ = PalScope::follow(this, [this] {
    if (!finished()) redraw();
  });
  // The view built in the constructor did not know the window's palette yet.
  redraw();
}

// Nothing is updated in place: each change builds the whole view from the members. No pointer to a
// widget inside it may be kept from one redraw to the next.
void PayDialog::redraw() {
  QWidget* next = order_ ? _done() : _form();
  if (view_) {
    body()->removeWidget(view_);
    // Later: the tap that led here may still be running inside the old view.
    view_->hide();
    view_->deleteLater();
  }
  view_ = next;
  body()->addWidget(view_, 1);
  // Drops the size the layout has cached, so that relayout measures the new view and not the old
  // one.
  if (auto* l = card()->layout()) l->invalidate();
  relayout();
}

QWidget* PayDialog::_form() {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("payForm"));
  auto* split = new QHBoxLayout(view);
  split->setContentsMargins(0, 0, 0, 0);
  split->setSpacing(24);

  auto* left = new QVBoxLayout;
  left->setSpacing(10);
  auto* closeButton = new IconButton(st::icon::kClose, 22, [this] { closeWith(false); });
  closeButton->setObjectName(QStringLiteral("payClose"));
  left->addWidget(row({label(tx("Оплата"), 20, 700, Tone::Strong), nullptr, closeButton}));
  auto* toPay = new QVBoxLayout;
  toPay->setSpacing(0);
  toPay->addWidget(label(tx("К оплате"), 14, 500, Tone::Muted));
  auto* totalLabel = label(money(total()), 40, 800, Tone::Strong);
  totalLabel->setObjectName(QStringLiteral("payTotal"));
  toPay->addWidget(totalLabel);
  left->addLayout(toPay);

  auto* methods = new QHBoxLayout;
  methods->setSpacing(8);
  methods->addWidget(methodTile(kCash, st::icon::kCash, tx("Наличные"), !debt_ && method_ == kCash));
  methods->addWidget(methodTile(kCard, st::icon::kCard, tx("Карта"), !debt_ && method_ == kCard));
  methods->addWidget(methodTile(kOnline, st::icon::kOnline, tx("Онлайн"), !debt_ && method_ == kOnline));
  methods->addWidget(methodTile(kDebt, st::icon::kDebt, tx("В долг"), debt_));
  left->addLayout(methods);

  left->addWidget(modePanel());

  const QString reason = shownReason();
  if (!reason.isEmpty()) {
    auto* why = wrapped(reason, 15, 600, Tone::Danger);
    why->setObjectName(QStringLiteral("payBlocked"));
    left->addWidget(why);
  }
  left->addStretch(1);
  left->addWidget(new KeyHint({{QStringLiteral("F5–F8"), tx("способ")},
                               {QStringLiteral("0–9"), tx("сумма")},
                               {QStringLiteral("Enter"), tx("провести")},
                               {QStringLiteral("Esc"), tx("назад")}}));
  auto* go = quiet(new Button(tx("Провести"), Button::Kind::Filled, [this] { _confirm(); }));
  go->setObjectName(QStringLiteral("payConfirm"));
  go->setIcon(st::icon::kCheck, 22);
  go->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Settled when the view is built. It stays right because every handler that changes the state
  // redraws.
  go->setEnabled(!_blocked());
  left->addWidget(go);
  split->addLayout(left, 1);

  // Card and online payments take the full total, so there is no sum to type.
  if (debt_ || method_ == kCash) {
    Numpad::Options o;
    o.onKey = [this](const QString& k) { _key(k); };
    o.allowDecimal = true;
    o.keyHeight = 64;
    // Physical keys come through formKey; if the pad listened as well, a digit could count twice.
    o.hardware = false;
    o.expand = true;
    auto* pad = new Numpad(o);
    pad->setObjectName(QStringLiteral("payPad"));
    pad->setFixedWidth(kPadWidth);
    split->addWidget(pad);
  }
  return view;
}

QWidget* PayDialog::methodTile(const QString& key, char32_t icon, const QString& text, bool chosen) {
  QWidget* face = nullptr;
  QVBoxLayout* l = column(face, 4);
  auto* glyph = new Glyph(icon, 26, chosen ? Tone::OnPrimary : Tone::Strong);
  l->addWidget(glyph, 0, Qt::AlignHCenter);
  auto* name = label(text, 14, 600, chosen ? Tone::OnPrimary : Tone::Strong);
  name->setAlignment(Qt::AlignCenter);
  l->addWidget(name);
  const QColor color = chosen ? kit::pal(this).primary() : fill(this);
  // The key is captured by value, since the tap comes long after this call. The tap also replaces
  // this very tile through redraw.
  auto* tile = new Box(face, QMargins(8, 12, 8, 12), color, [this, key] { _pick(key); });
  tile->setObjectName(QStringLiteral("payMethod_") + key);
  tile->setProperty("chosen", chosen);
  return tile;
}

QWidget* PayDialog::modePanel() {
  // Must come first: in debt mode method_ still says cash, card or online and would select the
  // wrong panel.
  if (debt_) return debtPanel();
  if (method_ == kCash) return cashPanel();
  if (method_ == kCard)
    return terminalPanel(st::icon::kTerminal, tx("Проведите оплату на терминале банка, затем нажмите «Провести»"));
  return terminalPanel(st::icon::kOnline, tx("Дождитесь перевода или оплаты по QR, затем нажмите «Провести»"));
}

QWidget* PayDialog::_amountBox() {
  QString text;
  Tone tone = Tone::Strong;
  // A typed sum is shown as entered, with a comma, so an unfinished "12," stays visible. A
  // suggested sum is formatted as money and painted in a quieter tone.
  if (typed_) {
    QString shown = input_;
    shown.replace(QLatin1Char('.'), QLatin1Char(','));
    if (shown.isEmpty()) shown = QStringLiteral("0");
    text = shown + QLatin1Char(' ') + App::I().currency();
  } else {
    text = money(amount());
    tone = Tone::Secondary;
  }
  auto* figure = label(text, 32, 700, tone);
  figure->setObjectName(QStringLiteral("payAmount"));
  figure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* box = new Box(figure, QMargins(16, 10, 16, 10), fill(this));
  box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return box;
}

QWidget* PayDialog::cashPanel() {
  QWidget* panel = nullptr;
  QVBoxLayout* l = column(panel, 8);
  l->addWidget(label(tx("Получено"), 14, 500, Tone::Muted));
  l->addWidget(_amountBox());
  auto* quickRow = new QHBoxLayout;
  quickRow->setSpacing(8);
  const double t = total();
  for (double v : quickAmounts(t)) {
    // Tiles rather than buttons: five sums share the column and must stay whole.
    auto* sum = label(v == t ? tx("Без сдачи") : money(v), 15, 700, Tone::Strong);
    sum->setAlignment(Qt::AlignCenter);
    auto* tile = new Box(sum, QMargins(4, 14, 4, 14), fill(this), [this, v] { quick(v); });
    tile->setObjectName(QStringLiteral("payQuick"));
    quickRow->addWidget(tile, 1);
  }
  l->addLayout(quickRow);
  // Rounded so that a binary trace does not pass for change. With a total of 137, 200 received
  // gives 63, while 100 gives a negative figure, shown as a dash.
  const double change = util::round2(amount() - t);
  auto* figure = label(change >= 0 ? money(change) : QStringLiteral("—"), 22, 700, Tone::Strong);
  figure->setObjectName(QStringLiteral("payChange"));
  if (change > 0) success(figure);
  l->addWidget(row({label(tx("Сдача"), 16, 500, Tone::Secondary), nullptr, figure}));
  return panel;
}

QWidget* PayDialog::debtPanel() {
  QWidget* panel = nullptr;
  QVBoxLayout* l = column(panel, 8);

  const std::optional<Json>& client = cart_->client;
  Glyph* icon = nullptr;
  Label* who = nullptr;
  if (client) {
    icon = new Glyph(st::icon::kUser, 24, Tone::Primary);
    const QString name = textOf(member(*client, "name")), phone = textOf(member(*client, "phone"));
    // The phone keeps its digit groups in order after a name that reads right to left.
    who = label(name + QStringLiteral("  ") +
                    (kit::ownDirection(name) == Qt::RightToLeft ? kit::ltr(phone) : kit::ltrIn(this, phone)),
                16, 600, Tone::Strong);
    who->setOwnDirection(true);
  } else {
    icon = new Glyph(st::icon::kUser, 24, Tone::Danger);
    who = wrapped(tx("Выберите клиента — долг записывается на него"), 15, 600, Tone::Danger);
  }
  who->setObjectName(QStringLiteral("payClient"));
  auto* clientRow = row({icon, who}, 10);
  // The text takes the spare width beside the icon, which the wrapped hint needs to break well.
  qobject_cast<QHBoxLayout*>(clientRow->layout())->setStretch(1, 1);
  auto* clientBox = new Box(clientRow, QMargins(14, 12, 14, 12), fill(this), [this] { pickClient(); });
  clientBox->setObjectName(QStringLiteral("payClientBox"));
  l->addWidget(clientBox);

  l->addWidget(label(tx("Оплачено сейчас"), 14, 500, Tone::Muted));
  std::vector<std::pair<QString, QString>> methods = {
      {kCash, tx("Нал.")}, {kCard, tx("Карта")}, {kOnline, tx("Онлайн")}};
  auto* seg = Seg::of<QString>(methods, method_, [this](QString m) { payNowBy(m); });
  seg->setObjectName(QStringLiteral("payNowMethod"));
  auto* amountRow = new QHBoxLayout;
  amountRow->setSpacing(12);
  amountRow->addWidget(_amountBox(), 1);
  amountRow->addWidget(seg, 0, Qt::AlignVCenter);
  l->addLayout(amountRow);

  const double t = total();
  // Held to the same bounds as the payment in _confirm, so the figure shown is the one recorded:
  // 87 after 50 of 137, and 0 after 200.
  const double owed = util::round2(std::clamp(t - amount(), 0.0, std::max(0.0, t)));
  auto* owedLabel = label(i18n::t(QStringLiteral("В долг: {sum}"), Json{{"sum", money(owed)}}), 22, 700, Tone::Strong);
  owedLabel->setObjectName(QStringLiteral("payOwed"));
  l->addWidget(owedLabel);
  return panel;
}

QWidget* PayDialog::terminalPanel(char32_t icon, const QString& text) {
  auto* r = row({new Glyph(icon, 28, Tone::Primary), wrapped(text, 16, 500, Tone::Strong)}, 14);
  qobject_cast<QHBoxLayout*>(r->layout())->setStretch(1, 1);
  auto* box = new Box(r, QMargins(16, 16, 16, 16), fill(this));
  box->setObjectName(QStringLiteral("payTerminal"));
  return box;
}

// Reads the recorded order and not the cart, and is built again whenever the print or SMS state
// changes.
QWidget* PayDialog::_done() {
  const Json& o = *order_;
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("payDone"));
  auto* l = new QVBoxLayout(view);
  l->setContentsMargins(0, 8, 0, 0);
  l->setSpacing(10);
  l->addWidget(new GlyphDisc(st::icon::kDone, 88, 44), 0, Qt::AlignHCenter);
  auto* title = label(i18n::t(QStringLiteral("Продажа №{n} проведена"), Json{{"n", textOf(member(o, "code"))}}), 24,
                      800, Tone::Strong);
  title->setObjectName(QStringLiteral("payDoneTitle"));
  title->setAlignment(Qt::AlignCenter);
  l->addWidget(title);
  const double orderTotal = util::toD(member(o, "total"));
  auto* sub = label(kit::ltrIn(this, money(orderTotal)) + QString::fromUtf8(Biz::kSeparator) +
                        Biz::payLabel(textOf(member(o, "paymentMethod"))),
                    16, 500, Tone::Muted);
  sub->setObjectName(QStringLiteral("payDoneSum"));
  sub->setAlignment(Qt::AlignCenter);
  l->addWidget(sub);

  // The change is worked out from the order as recorded: the live cart may
  // price differently by now (loyalty rules look at the client's history).
  if (received_) {
    const double change = util::round2(*received_ - orderTotal);
    if (change > 0) {
      l->addWidget(label(tx("Сдача"), 16, 500, Tone::Secondary), 0, Qt::AlignHCenter);
      auto* figure = success(label(money(change), 48, 800, Tone::Strong));
      figure->setObjectName(QStringLiteral("payDoneChange"));
      l->addWidget(figure, 0, Qt::AlignHCenter);
    }
  }
  const Json& paid = member(o, "paid");
  const double due = util::round2(orderTotal - util::toD(member(o, "prepaid")));
  // Both conditions are needed: an order marked as paid shows no debt, and neither does one whose
  // prepaid part covers the total. For 137 with 50 prepaid it shows 87.
  if (!(paid.is_boolean() && paid.get<bool>()) && due > 0) {
    l->addWidget(label(tx("В долг"), 16, 500, Tone::Secondary), 0, Qt::AlignHCenter);
    auto* figure = label(money(due), 32, 800, Tone::Strong);
    figure->setObjectName(QStringLiteral("payDoneDue"));
    l->addWidget(figure, 0, Qt::AlignHCenter);
  }
  if (QWidget* p = printLine()) l->addWidget(p, 0, Qt::AlignHCenter);
  if (QWidget* s = smsLine()) l->addWidget(s, 0, Qt::AlignHCenter);
  l->addStretch(1);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  buttons->addStretch(1);
  if (smsOffered()) {
    auto* smsButton = quiet(new Button(tx("SMS-чек"), Button::Kind::Outlined, [this] { _sms(); }));
    smsButton->setObjectName(QStringLiteral("paySms"));
    smsButton->setIcon(st::icon::kSms, 20);
    // Stays off after a success, so a second message is not sent by accident; a failure leaves it
    // on for another try.
    smsButton->setEnabled(smsState_ != kBusy && smsState_ != kOk);
    buttons->addWidget(smsButton);
  }
  auto* printButton = quiet(new Button(printState_ ? tx("Печать ещё раз") : tx("Печать чека"), Button::Kind::Outlined,
                                       [this] { _print(); }));
  printButton->setObjectName(QStringLiteral("payPrint"));
  printButton->setIcon(st::icon::kPrinter, 20);
  printButton->setEnabled(printState_ != kBusy);
  buttons->addWidget(printButton);
  auto* next = quiet(new Button(tx("Новая продажа"), Button::Kind::Filled, [this] { closeWith(true); }));
  next->setObjectName(QStringLiteral("payNext"));
  next->setIcon(st::icon::kNext, 20);
  buttons->addWidget(next);
  buttons->addStretch(1);
  l->addLayout(buttons);
  return view;
}

// Returns null until the first print is started, and the caller then leaves the line out.
QWidget* PayDialog::printLine() {
  if (!printState_) return nullptr;
  Label* text = nullptr;
  QWidget* line = nullptr;
  if (*printState_ == kBusy) {
    text = label(tx("Печатаем чек…"), 15, 500, Tone::Secondary);
    line = row({new Spinner(18), text}, 8);
  } else if (*printState_ == kOk) {
    auto* icon = new Glyph(st::icon::kCheck, 18);
    icon->setColor(st::c(st::kSuccess));
    text = success(label(tx("Чек напечатан"), 15, 600, Tone::Strong));
    line = row({icon, text}, 8);
  } else {
    // Anything that is neither busy nor ok is an error code, turned into words here.
    text = wrapped(Receipts::reason(*printState_), 15, 600, Tone::Danger);
    line = text;
  }
  text->setObjectName(QStringLiteral("payPrintLine"));
  return line;
}

QWidget* PayDialog::smsLine() {
  if (!smsState_) return nullptr;
  Label* line = nullptr;
  if (*smsState_ == kBusy) {
    line = label(tx("Отправляем SMS-чек…"), 15, 500, Tone::Secondary);
  } else if (*smsState_ == kOk) {
    line = success(label(tx("SMS-чек отправлен"), 15, 600, Tone::Strong));
  } else {
    line = wrapped(*smsState_, 15, 600, Tone::Danger);
  }
  line->setObjectName(QStringLiteral("paySmsLine"));
  return line;
}

// ---------- keys ----------

void PayDialog::keyPressEvent(QKeyEvent* e) {
  if (_keys(e)) {
    e->accept();
    return;
  }
  // Goes straight to QWidget and so passes over the key handling of Dialog: a key not taken here
  // is not treated by it either.
  QWidget::keyPressEvent(e);
}

bool PayDialog::_keys(QKeyEvent* e) {
  if (e->type() != QEvent::KeyPress) return false;
  // The result view keeps every key to itself.
  if (order_) {
    // The Enter that confirmed the sale may still be held down. Its repeats arrive here and would
    // close the result before anyone has seen it.
    if (e->isAutoRepeat()) return true;
    const int k = e->key();
    if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape) closeWith(true);
    return true;
  }
  return formKey(e);
}

bool PayDialog::formKey(QKeyEvent* e) {
  // Combinations with Ctrl, Alt or Meta are left to others. Shift is not tested, so it does not
  // block a digit.
  if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const int k = e->key();
  const QString text = e->text();
  // Judged by the text and not the key code, so the top row and the number pad both count.
  const bool digit = text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9');
  const bool point = text == QLatin1String(",") || text == QLatin1String(".") || k == Qt::Key_Comma ||
                     k == Qt::Key_Period;
  const bool ours = k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_F12 || k == Qt::Key_Escape ||
                    (k >= Qt::Key_F5 && k <= Qt::Key_F8) || digit || point || k == Qt::Key_Backspace;
  // Decided before the repeat check, so only repeats of the form's own keys are swallowed.
  if (!ours) return false;
  // Holding a key down must not confirm twice or type a run of digits.
  if (e->isAutoRepeat()) return true;
  switch (k) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F12: _confirm(); return true;
    // Leaves without a sale, while Escape in the result view reports one.
    case Qt::Key_Escape: closeWith(false); return true;
    case Qt::Key_F5: _pick(kCash); return true;
    case Qt::Key_F6: _pick(kCard); return true;
    case Qt::Key_F7: _pick(kOnline); return true;
    case Qt::Key_F8: _pick(kDebt); return true;
    // "<" is the erase key in the language of kit::applyKey. Like any first key it first clears
    // the suggested sum.
    case Qt::Key_Backspace: _key(QStringLiteral("<")); return true;
    default: break;
  }
  // Only digits and the two decimal signs are left at this point; a comma becomes a point, as
  // input_ expects.
  _key(digit ? text : QStringLiteral("."));
  return true;
}
