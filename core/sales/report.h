#pragma once
// Report: the sales figures of one period of the shop's clock, folded from
// the store's aggregates into what the reports screen shows: sources merged
// by their display label, sellers named, product lines keyed by product and
// variation, every money value rounded to cents.

#include "core/store/store.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

struct Report {
  struct Line {
    QString name;
    double qty = 0;  // not rounded
    double sum = 0;
  };
  struct Seller {
    int64_t count = 0;
    QString name;
    double sum = 0;
  };

  QDateTime from;  // shop wall time, inclusive
  QDateTime to;    // shop wall time, exclusive
  int64_t count = 0;
  double revenue = 0;
  double discount = 0;
  double profit = 0;  // revenue of the lines with a cost, minus that cost
  double cost = 0;
  double unpaid = 0;
  bool missingCost = false;
  int64_t canceled = 0;
  // "cash", "card", "online" always, in that order.
  std::vector<std::pair<QString, double>> byMethod{{QStringLiteral("cash"), 0.0},
                                                   {QStringLiteral("card"), 0.0},
                                                   {QStringLiteral("online"), 0.0}};
  QMap<QString, double> bySource;  // by display label
  QMap<QString, Line> items;       // "pid|vid"
  QMap<QString, Seller> byStaff;   // "owner" or the employee's id
  QMap<int, double> byHour;        // 0..23, shop time
  // The store could not run the query: the figures are not the period's.
  bool failed = false;

  // What the store is asked for a period: its ends as stored instants, the
  // zone's offset at its start and whose orders the user may see. The same
  // question to the same store at the same count of writes has the same
  // answer, whatever moved meanwhile (the shop's zone, the user's rights).
  struct Ask {
    QString fromUtc, toUtc;
    int offset = 0;
    std::optional<QString> actor;
    bool operator==(const Ask&) const = default;
  };
  static Ask ask(const QDateTime& from, const QDateTime& to);

  // The period's report from the open store (failed without one).
  static Report build(const QDateTime& from, const QDateTime& to);
  static Report build(const QDateTime& from, const QDateTime& to, const Ask& ask);
  // The fold of aggregates already read.
  static Report fold(const QDateTime& from, const QDateTime& to, const StoreReport& r);
  // The shop zone's offset from UTC at that instant, in whole minutes.
  static int offsetMinutes(const QDateTime& instantUtc);

  double avg() const;
  double method(const QString& key) const;
};
