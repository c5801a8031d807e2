#pragma once
// The X report of the open shift and the Z report of a closed one: a short
// page of figures for the receipt printer. A closed shift prints the figures
// frozen at its closing; the open one (or an old record without them) has
// them computed now.

#include "core/base/json.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

struct ShiftReportPage {
  QString title;
  QStringList lines;
  bool closing = false;  // a Z report
};

class ShiftReport {
 public:
  static constexpr const char* kJobName = "Tarvell-shift";

  // None when the shift's figures are not stored and the store could not
  // read them: a report of zeros would read as a shift without sales.
  static std::optional<ShiftReportPage> of(const Json& shift);
  static constexpr const char* kUnreadable = "unreadable";
  // The empty text when printed (or written to the dry-run folder), else a
  // print result code for Receipts::reason.
  static QCoro::Task<QString> print(Json shift);
};
