/*
 * Asks for a payment against a debt and returns the amount and method, or nothing. askPayment
 * shares an empty answer with the dialog and waits; accept fills that answer and ends the dialog,
 * while cancelling ends it with the answer still empty. Keys pass through type into amount_, and
 * refresh writes the label from it, so the label is never read back.
 */
#include "ui/office/payment_dialog.h"

#include "core/base/i18n.h"
#include "core/base/util.h"
#include "core/session/session.h"
#include "ui/kit/dialog.h"
#include "ui/kit/numpad.h"
#include "ui/kit/parts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <memory>

namespace payment_dialog {
namespace {

constexpr int kWidth = 360;
constexpr int kAmountHeight = 60;
constexpr double kKeyHeight = 64;
constexpr double kAmountPx = 26;

using i18n::txt;

class PaymentDialog : public Dialog {
 public:
  PaymentDialog(const QString& title, double debt, std::shared_ptr<std::optional<Payment>> answer)
      : Dialog(title, kWidth), answer_(std::move(answer)) {
    setObjectName(QStringLiteral("paymentDialog"));
    // amount_ holds its text with a decimal point, which accept reads as a number. A debt written
    // as 12,5 is therefore stored as 12.5, and refresh turns the point back into a comma for the
    // label.
    amount_ = kit::SuggestedNumber(util::qtyStr(debt).replace(QLatin1Char(','), QLatin1Char('.')));
    body()->setSpacing(10);
    body()->addWidget(new Label(i18n::t(QStringLiteral("Долг: {sum}"), Json{{"sum", App::I().m(debt)}}), 15, 400,
                                Tone::Secondary));
    segSlot_ = new QVBoxLayout;
    segSlot_->setContentsMargins(0, 0, 0, 0);
    body()->addLayout(segSlot_);
    placeSeg();
    shown_ = new Label(QString(), kAmountPx, 800, Tone::Strong);
    shown_->setObjectName(QStringLiteral("paymentAmount"));
    shown_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* box = new Box(shown_, QMargins(16, 0, 16, 0), Shade::PrimarySoft);
    box->setFixedHeight(kAmountHeight);
    body()->addWidget(box);
    Numpad::Options o;
    o.onKey = [this](const QString& key) { type(key); };
    // The keypad's enter and the accept button take the same path.
    o.onEnter = [this] { accept(); };
    o.allowDecimal = true;
    o.keyHeight = kKeyHeight;
    o.hardware = true;
    o.expand = false;
    body()->addWidget(new Numpad(std::move(o)));
    auto* cancel = new Button(txt("Отмена"), Button::Kind::Outlined, [this] { finish(); });
    cancel->setObjectName(QStringLiteral("paymentCancel"));
    auto* ok = new Button(txt("Принять"), Button::Kind::Filled, [this] { accept(); });
    ok->setObjectName(QStringLiteral("paymentAccept"));
    buttons()->addWidget(cancel);
    buttons()->addWidget(ok);
    refresh();
  }

  void type(const QString& key) {
    // Appended to the debt, a part payment of 500 over 1250 would read
    // 1250500, which cut down to the debt would record the whole debt as paid.
    amount_.key(key, 2);
    refresh();
  }

  // An amount not above 0 leaves the answer empty, so the caller sees the same as after a cancel.
  // The answer has to be written before finish, because askPayment reads it once the wait is over.
  void accept() {
    const double value = util::toD(Json(amount_.text().toStdString()));
    if (value > 0) *answer_ = Payment{value, method_};
    finish();
  }

 private:
  // Makes the selector again with method_ as the marked entry. The old one is deleted on the spot,
  // so this must not run from inside its own callback.
  void placeSeg() {
    while (QLayoutItem* item = segSlot_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    std::vector<std::pair<QString, QString>> items{{QStringLiteral("cash"), txt("Наличные")},
                                                   {QStringLiteral("card"), txt("Карта")},
                                                   {QStringLiteral("online"), txt("Онлайн")}};
    auto* seg = Seg::of<QString>(items, method_, [this](QString m) {
      method_ = std::move(m);
      // Queued, since placeSeg deletes the selector whose callback is running now. With the dialog
      // as context, the call is dropped if the dialog is destroyed first.
      QMetaObject::invokeMethod(this, [this] { placeSeg(); }, Qt::QueuedConnection);
    });
    seg->setObjectName(QStringLiteral("paymentMethod"));
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(seg);
    // The stretch takes the spare width, so the selector stays at its own size.
    l->addStretch(1);
    segSlot_->addWidget(row);
  }
  void refresh() {
    // An empty amount is shown as 0 while amount_ stays empty, so the zero is no digit that later
    // keys would follow.
    QString shown = amount_.text().isEmpty() ? QStringLiteral("0") : amount_.text();
    shown.replace(QLatin1Char('.'), QLatin1Char(','));
    const QString cur = App::I().currency();
    shown_->setText(cur.isEmpty() ? shown : shown + QLatin1Char(' ') + cur);
  }

  std::shared_ptr<std::optional<Payment>> answer_;
  kit::SuggestedNumber amount_;
  QString method_ = QStringLiteral("cash");
  QVBoxLayout* segSlot_ = nullptr;
  Label* shown_ = nullptr;
};

}  // namespace

// The title is taken by value because it must live in the coroutine while it waits. After the wait
// only the shared answer is used and not the dialog pointer, so the result does not depend on the
// dialog still existing.
QCoro::Task<std::optional<Payment>> askPayment(QWidget* context, QString title, double debt) {
  auto answer = std::make_shared<std::optional<Payment>>();
  auto* d = new PaymentDialog(title, debt, answer);
  co_await Dialog::exec(context, d);
  co_return *answer;
}

}  // namespace payment_dialog
