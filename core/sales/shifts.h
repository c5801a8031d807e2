#pragma once
// Cash shifts: the time between opening and closing the till's drawer. At
// most one shift is open; a sale opens one when the shop works in shifts.
// The summary tells what the drawer should hold.

#include "core/base/json.h"
#include "core/store/records.h"

#include <QString>
#include <optional>
#include <vector>

class Store;

struct ShiftSummary {
  int64_t salesCount = 0;
  double sales = 0;
  double cash = 0;
  double card = 0;
  double online = 0;
  double unpaid = 0;
  int64_t canceled = 0;
  double debtGiven = 0;
  double debtRepaid = 0;
  double expenses = 0;
  double opening = 0;
  double expectedCash = 0;

  // The stored form, keys in their fixed order.
  Json toJson() const;
};

class Shifts {
 public:
  // Candidates are read this far either side of the shift, then checked
  // exactly.
  static constexpr int kMarginSeconds = 180;

  static Store* s();

  // The open shift (the earliest, when several are open; the others are
  // marked deleted), or null.
  static Rec current();
  static void ensureOpen();
  // The open shift: the existing one, or a new one as stored (null when the
  // store refused).
  static Rec open(std::optional<double> openingCash = std::nullopt);
  static double lastLeftCash();
  // Newest first.
  static std::vector<Rec> all();
  // The closed shift as stored; null when none is open, its figures could
  // not be read, the store refused, or uuid names a shift other than the
  // open one (another till closed the one the caller saw, and a sale opened
  // a new one since).
  static Rec close(double counted, double left, const QString& uuid = {});
  // Sales are counted in the shift the order was made in; money in the
  // shift each sum of it was taken in (Biz::paymentLog), whichever shift
  // made the order. None when no shop is open or the store could not read
  // the shift's orders and operations.
  static std::optional<ShiftSummary> summary(const Json& shift);

  // Opens without announcing (a sale announces once for everything).
  static Rec _open(std::optional<double> openingCash);
  // Employee uuid, or "owner"; and the display name.
  static std::pair<QString, QString> _who();
};
