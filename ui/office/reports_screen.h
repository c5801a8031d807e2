#pragma once
// The reports screen: the period's figures next to the period before it,
// the split by method, the best products, sources, sellers, the hours of the
// day and the products running out. Two reports per look, kept while
// nothing they were read for moved, so a sync-state notice computes nothing
// again.

#include "core/base/shop_clock.h"
#include "core/sales/report.h"
#include "core/store/records.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

class QScrollArea;

class ReportsScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTopProducts = 8;
  static constexpr int kLowStockRows = 20;

  explicit ReportsScreen(QWidget* parent = nullptr);
  ~ReportsScreen() override;

  const QString& period() const { return period_; }
  void setPeriod(const QString& period);
  void setCustomRange(QDate start, QDate end);
  QCoro::Task<void> pickCustom();

  // [from, to) of the chosen period and of the one it is compared with, in
  // shop wall time.
  std::pair<QDateTime, QDateTime> range() const;
  std::pair<QDateTime, QDateTime> compareRange() const;
  // The second line of a figure that moved from prev to cur: "+15%", "-12%", none.
  static std::optional<QString> change(double cur, double prev);

  const Report& current() const { return cur_; }
  const Report& previous() const { return prev_; }
  // How many times the two reports were read from the store.
  int reads() const { return reads_; }

 private:
  void rebuild();
  void refresh();
  QWidget* build();
  QWidget* lowStock();
  QDate today() const;

  QString period_ = QStringLiteral("today");
  std::optional<std::pair<QDate, QDate>> custom_;
  Report cur_, prev_;
  // What the reports were read for: the records, the questions asked of
  // them (periods, zone, whose orders) and the language the names in them
  // came out in.
  struct Read {
    StoreVersion records;
    QDateTime from, to, prevFrom, prevTo;
    Report::Ask cur, prev;
    QString lang;
    bool operator==(const Read&) const = default;
  };
  std::optional<Read> read_;
  int reads_ = 0;
  // "Today" moves at the shop's midnight, also while nothing is written.
  ShopDay day_{[this] { rebuild(); }};
  QScrollArea* scroll_ = nullptr;
};
