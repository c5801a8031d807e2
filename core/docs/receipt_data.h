#pragma once
// The printable receipt of one order, built by Receipts::of for one drawing,
// print or SMS and then dropped. Printers lays it out; the preview shows it.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

struct ReceiptLine {
  QString name;  // item name, and " · " + its variation label when it has one
  double qty = 0;
  double price = 0;
  double sum = 0;  // price × qty in cents
};

struct ReceiptData {
  QString shopName;
  QString address;
  QString phone;
  QString number;  // order code, with the status for canceled and returned orders
  QDateTime date;  // shop wall time
  std::optional<QString> cashier;
  std::optional<QString> client;
  std::vector<ReceiptLine> lines;
  double itemsTotal = 0;
  double discount = 0;
  double total = 0;
  QString payment;
  std::optional<double> received;
  std::optional<double> change;  // may be 0 or negative when too little was handed over
  std::optional<double> due;
  std::function<QString(double)> money;
  QHash<QString, QString> labels;  // captions by key ("receipt", "total", ...)
  std::optional<QString> footer;
  // Of the language it is printed in: right to left puts the captions on the
  // right and the amounts on the left.
  Qt::LayoutDirection direction = Qt::LeftToRight;
};
