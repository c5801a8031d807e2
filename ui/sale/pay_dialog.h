#pragma once
// The payment dialog: takes a held receipt to a recorded sale, then prints
// and sends its receipt.

#include "core/base/async.h"
#include "core/sales/cart.h"
#include "core/base/json.h"
#include "ui/kit/dialog.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QKeyEvent;
class Store;

namespace pay_dialog {

// How long printing waits for the sync that carries the sale to the server.
inline constexpr async::ms kPrintSyncWait{3000};

// True when the dialog closed after a sale was recorded; false otherwise.
// The dialog changes only the cart's client; it never clears the cart.
QCoro::Task<bool> showPayDialog(QWidget* context, Carts::CartPtr cart);

}  // namespace pay_dialog

// The dialog's state and views. The entry view takes the method and the
// amount; once the sale is recorded the result view shows, and stays.
class PayDialog : public Dialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 860;
  static constexpr int kMaxHeight = 640;
  static constexpr int kPadWidth = 300;
  static constexpr int kQuickMax = 5;

  // sold is set to true when the dialog closes after a recorded sale.
  PayDialog(Carts::CartPtr cart, std::shared_ptr<bool> sold, QWidget* parent = nullptr);

  // Cash amounts offered as buttons: the total, then round sums above it.
  static std::vector<double> quickAmounts(double total);

  const Cart& cart() const { return *cart_; }
  double total() const;
  double amount() const;
  const QString& method() const { return method_; }
  bool debt() const { return debt_; }
  const QString& input() const { return input_; }
  bool typed() const { return typed_; }
  bool busy() const { return busy_; }
  const std::optional<Json>& order() const { return order_; }
  std::optional<double> received() const { return received_; }
  const std::optional<QString>& printState() const { return printState_; }
  const std::optional<QString>& smsState() const { return smsState_; }
  // Why confirming is refused now: none when allowed, the empty text while busy.
  std::optional<QString> _blocked() const;
  // The reason shown in the danger colour (a refusal or the blocking message).
  QString shownReason() const;
  // Whether the result view offers the SMS receipt.
  bool smsOffered() const;

  // "cash", "card", "online" or "debt".
  void _pick(const QString& what);
  // The method of the amount paid now, in debt mode; keeps the amount.
  void payNowBy(const QString& method);
  // "0".."9", "." or "<".
  void _key(const QString& key);
  void quick(double amount);
  void _confirm();
  void _print();
  void _sms();
  void pickClient();
  void closeWith(bool sold);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void redraw();
  QWidget* _form();
  QWidget* _done();
  QWidget* _amountBox();
  QWidget* methodTile(const QString& key, char32_t icon, const QString& label, bool chosen);
  QWidget* modePanel();
  QWidget* debtPanel();
  QWidget* cashPanel();
  QWidget* terminalPanel(char32_t icon, const QString& text);
  QWidget* printLine();
  QWidget* smsLine();
  bool _keys(QKeyEvent* e);
  bool formKey(QKeyEvent* e);

  static QCoro::Task<void> printJob(QPointer<PayDialog> d, Json order, std::optional<double> received,
                                    std::weak_ptr<Store> store);
  static QCoro::Task<void> smsJob(QPointer<PayDialog> d, Json order);
  static QCoro::Task<void> clientJob(QPointer<PayDialog> d);

  Carts::CartPtr cart_;
  std::shared_ptr<bool> sold_;
  QString method_;
  bool debt_ = false;
  QString input_;
  bool typed_ = false;
  std::optional<Json> order_;
  std::optional<double> received_;
  std::optional<QString> printState_;
  std::optional<QString> smsState_;
  bool busy_ = false;
  // Recording failed in the store: confirming stays off until the dialog closes.
  bool failed_ = false;
  // Why the last confirm was refused (a failed write).
  QString refusal_;
  std::weak_ptr<Store> saleStore_;
  QWidget* view_ = nullptr;
  bool palHooked_ = false;
};
