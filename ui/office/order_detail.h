#pragma once
// The order detail: the right pane of the orders screen. It shows one order
// as stored (header, client, lines and totals, comment and notes) and its
// actions; every action hands the order to a rule of Biz, and the orders
// screen rebuilds the pane from the stored record afterwards.

#include "core/base/json.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QScrollArea;
class QVBoxLayout;
class Store;

class OrderDetail : public QWidget {
  Q_OBJECT

 public:
  explicit OrderDetail(Json order, QWidget* parent = nullptr);

  const Json& order() const { return order_; }
  // Shows the order again as it is stored now; anew also when it is the
  // same order (what else the pane shows may have moved).
  void setOrder(Json order, bool anew = false);

  // ---- figures of the order ----
  static bool isVoid(const Json& order);
  // What is still owed: 0 for a void or paid order.
  static double debtOf(const Json& order);

  // ---- actions (the buttons call these) ----
  QCoro::Task<void> print();
  QCoro::Task<void> sendSms();
  QCoro::Task<void> edit();
  QCoro::Task<void> takePayment();
  QCoro::Task<void> markDone();
  QCoro::Task<void> returnOrder();
  QCoro::Task<void> cancel();
  QCoro::Task<void> restore();

 private:
  struct Guard {
    QPointer<OrderDetail> pane;
    uint64_t shop;  // App::storeSerial when it was made
    bool alive() const;
  };
  Guard guard();
  void rebuild();
  QWidget* linesPanel();
  QWidget* notesPanel();
  QWidget* actions();
  // Says what came of a status change or payment; true when it was written.
  bool report(int outcome, const QString& success = {});
  QCoro::Task<void> setStatus(const char* status);

  Json order_;
  QString lang_;  // the language the pane was written in
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
};
