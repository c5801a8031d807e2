/*
 * Runs two keypad dialogs as coroutines that return what the cashier settled on. The typed text
 * and the answer live in shared pointers, captured by the key and button handlers and read again
 * by the coroutine once Dialog::exec returns. A key changes the text, shown() turns it into the
 * display line, and confirming parses it with util::toD. Cancelling only finishes the dialog, so
 * the answer keeps its starting value: none for the cash amount, false for the expense.
 */
#include "ui/manage/shift_dialogs.h"

#include "core/base/i18n.h"
#include "core/base/util.h"
#include "core/sales/biz.h"
#include "core/session/session.h"
#include "ui/kit/dialog.h"
#include "ui/kit/numpad.h"
#include "ui/kit/parts.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <memory>

namespace shift_dialogs {
namespace {

constexpr int kWidth = 380;
constexpr double kKeyHeight = 64;
constexpr int kCashDisplayHeight = 64;
constexpr double kCashDisplayPx = 28;
constexpr int kExpenseDisplayHeight = 60;
constexpr double kExpenseDisplayPx = 26;

using i18n::txt;

// The typed amount as the cashier reads it: a comma for the point, "0" while
// empty, then the shop's currency.
QString shown(const QString& text) {
  // Works on a copy: the typed text keeps its point for parsing, and only the display gets the
  // comma, so "948.5" is shown as "948,5" plus the currency.
  QString out = text.isEmpty() ? QStringLiteral("0") : text;
  out.replace(QLatin1Char('.'), QLatin1Char(','));
  const QString symbol = App::I().currency();
  return symbol.isEmpty() ? out : out + QLatin1Char(' ') + symbol;
}

Label* display(int height, double px, const char* name, Dialog* d) {
  auto* l = new Label(QString(), px, 800, Tone::Strong);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  l->setObjectName(QString::fromLatin1(name));
  auto* box = new Box(l, QMargins(16, 0, 16, 0), Shade::Fill);
  box->setFixedHeight(height);
  d->body()->addWidget(box);
  return l;
}

Numpad* keypad(std::function<void(const QString&)> onKey, std::function<void()> onEnter) {
  Numpad::Options o;
  o.onKey = std::move(onKey);
  o.onEnter = std::move(onEnter);
  o.allowDecimal = true;
  o.keyHeight = kKeyHeight;
  o.hardware = true;
  return new Numpad(std::move(o));
}

Button* button(Dialog* d, const QString& text, Button::Kind kind, const char* name, std::function<void()> onTap) {
  auto* b = new Button(text, kind, std::move(onTap));
  b->setObjectName(QString::fromLatin1(name));
  d->buttons()->addWidget(b);
  return b;
}

Label* hintLine(const QString& text) {
  auto* l = new Label(text, 14, 400, Tone::Secondary);
  l->setWrap(true);
  return l;
}

}  // namespace

QString editable(double amount) {
  // The negated comparison also turns NaN into the empty text, which amount <= 0 would let
  // through.
  if (!(amount > 0)) return {};
  QString out = util::qtyStr(amount);
  // Brings the formatted quantity back to what the keypad itself types: a point for the comma and
  // no U+202F spaces, so "1 234,5" written with that space becomes "1234.5".
  out.replace(QLatin1Char(','), QLatin1Char('.'));
  out.remove(QChar(0x202F));
  return out;
}

QCoro::Task<std::optional<double>> askCash(QWidget* context, QString title, QString hint, QString confirm,
                                           double initial) {
  // Keys go through this object's own key() and not kit::applyKey as in recordExpense, because it
  // has to know whether its text is still the suggestion.
  auto amount = std::make_shared<kit::SuggestedNumber>(editable(initial));
  auto answer = std::make_shared<std::optional<double>>();
  auto* d = new Dialog(title, kWidth);
  d->setObjectName(QStringLiteral("cashDialog"));
  Label* hintLabel = hintLine(hint);
  hintLabel->setObjectName(QStringLiteral("cashHint"));
  d->body()->addWidget(hintLabel);
  Label* shownAmount = display(kCashDisplayHeight, kCashDisplayPx, "cashDisplay", d);
  shownAmount->setText(shown(amount->text()));
  // Shared by the keypad's Enter and the confirm button, so both ways of confirming store the
  // amount before the dialog finishes.
  auto done = [d, amount, answer] {
    *answer = util::toD(amount->text());
    d->finish();
  };
  d->body()->addWidget(keypad(
      [shownAmount, amount](const QString& key) {
        amount->key(key);
        shownAmount->setText(shown(amount->text()));
      },
      done));
  button(d, txt("Отмена"), Button::Kind::Outlined, "cashCancel", [d] { d->finish(); });
  button(d, confirm, Button::Kind::Filled, "cashConfirm", done);
  co_await Dialog::exec(context, d);
  co_return *answer;
}

QCoro::Task<bool> recordExpense(QWidget* context) {
  auto text = std::make_shared<QString>();
  auto recorded = std::make_shared<bool>(false);
  auto* d = new Dialog(txt("Расход из кассы"), kWidth);
  d->setObjectName(QStringLiteral("expenseDialog"));
  auto* title = new QLineEdit;
  title->setObjectName(QStringLiteral("expenseTitle"));
  title->setPlaceholderText(txt("На что"));
  d->body()->addWidget(new Label(txt("На что"), 13, 500, Tone::Muted));
  d->body()->addWidget(title);
  Label* amount = display(kExpenseDisplayHeight, kExpenseDisplayPx, "expenseDisplay", d);
  amount->setText(shown(*text));
  auto* error = new Label(QString(), 14, 700, Tone::Danger);
  error->setObjectName(QStringLiteral("expenseError"));
  error->setColor(st::c(st::kDanger));
  error->setWrap(true);
  error->hide();
  auto save = [d, text, title, error, recorded] {
    // Parsed on each attempt, so a retry after a refused store uses the text as it stands then.
    const double value = util::toD(*text);
    if (title->text().trimmed().isEmpty() || !(value > 0)) {
      d->finish();
      return;
    }
    // The title is trimmed only for the blank test above; it is passed on as typed.
    if (!Biz::addExpense(title->text(), value)) {
      // Keeps what was typed: the user may try again once the store is back.
      error->setText(txt("Не удалось записать расход"));
      error->show();
      return;
    }
    *recorded = true;
    d->finish();
  };
  d->body()->addWidget(keypad(
      [amount, text](const QString& key) {
        *text = kit::applyKey(*text, key);
        amount->setText(shown(*text));
      },
      save));
  d->body()->addWidget(error);
  // Return in the title field runs the same save as the keypad's Enter. With d as the context
  // object the connection ends with the dialog.
  QObject::connect(title, &QLineEdit::returnPressed, d, save);
  button(d, txt("Отмена"), Button::Kind::Outlined, "expenseCancel", [d] { d->finish(); });
  button(d, txt("Сохранить"), Button::Kind::Filled, "expenseSave", save);
  d->setFocusTarget(title);
  co_await Dialog::exec(context, d);
  co_return *recorded;
}

}  // namespace shift_dialogs
