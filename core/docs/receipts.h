#pragma once
// The buyer's receipt of a stored order: the printable model, printing it on
// the chosen roll printer, the plain-text receipt sent by SMS, and the
// receipt settings of this till.

#include "core/base/async.h"
#include "core/base/json.h"
#include "core/docs/receipt_data.h"

#include <QHash>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class Receipts {
 public:
  static constexpr async::ms kSmsWait{40000};
  static constexpr const char* kFallbackShopName = "Tarvell";

  static ReceiptData of(const Json& order, std::optional<double> received = std::nullopt);
  static QHash<QString, QString> labels();

  // The client's phone as digits; empty for a walk-in buyer.
  static QString smsPhone(const Json& order);
  static QString smsText(const Json& order);
  // The empty text when the SMS was accepted, else the message to show.
  static QCoro::Task<QString> sendSms(Json order);

  // A print result code of Printers::print ("" when printed). paperMm prints
  // at another roll width than the "paper" preference, which stays as it is.
  static QCoro::Task<QString> print(Json order, std::optional<double> received = std::nullopt,
                                    std::optional<int> paperMm = std::nullopt);
  // The message for a failed print.
  static QString reason(const QString& code);

  // ---- receipt settings ----
  static QString printerName();
  static int paper();
  static bool autoPrint();
  static QString smsMode();
  static QString footer();
  static QString phone();
  static QString address();
  static bool smsAllowed();
};
