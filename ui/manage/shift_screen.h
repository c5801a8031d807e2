#pragma once
// The Shift section: switching shifts on for the shop, opening a shift with
// the cash in the till, the running figures of the open shift, cash taken out
// as expenses, closing after a recount, and the last closed shifts with their
// Z reports. The figures and every change come from Shifts and Biz.

#include "core/base/json.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

class QVBoxLayout;
class Button;

class ShiftScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHistoryMax = 30;

  explicit ShiftScreen(QWidget* parent = nullptr);

  bool busy() const { return busy_; }

  QCoro::Task<void> _open();
  // summary: the figures the card was built with; uuid: the shift it showed.
  QCoro::Task<void> _close(Json summary, QString uuid);
  QCoro::Task<void> _expense();
  QCoro::Task<void> _enableShifts();
  // The X report of an open shift, the Z report of a closed one.
  QCoro::Task<void> _printZ(Json shift);

  void rebuild();

 private:
  void onApp();
  QWidget* current(const Json& shift, const Json& summary);
  QWidget* historyRow(const Json& shift);

  QWidget* content_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  bool busy_ = false;
  bool rebuildPending_ = false;
};
