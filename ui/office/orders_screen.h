#pragma once
// The orders screen: on the left the search, the period and filter choices,
// the summary of all matches and the list of matching orders, newest first;
// on the right the detail of the selected order. It changes nothing itself,
// and reads everything again at every notification of the session.

#include "core/base/shop_clock.h"
#include "core/store/records.h"
#include "core/store/store.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QLineEdit;
class QListView;
class QStackedWidget;
class QVBoxLayout;
class Empty;
class Label;
class OrderDetail;
class OrderRows;

class OrdersScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPage = 200;

  explicit OrdersScreen(QWidget* parent = nullptr);
  ~OrdersScreen() override;

  // ---- state ----
  const QString& period() const { return period_; }
  const QString& filter() const { return filter_; }
  const std::optional<QString>& selected() const { return selected_; }
  int64_t limit() const { return limit_; }
  // The start of the period by the shop's clock; none for "all".
  std::optional<QDateTime> from() const;

  void setPeriod(const QString& period);
  void setFilter(const QString& filter);
  void setQuery(const QString& query);
  void select(const QString& uuid);
  // "Показать ещё": 200 more rows.
  void more();

  // ---- what is shown ----
  const std::vector<Rec>& rows() const;
  bool hasMore() const;
  QString summary() const;
  // The detail pane, or null while the placeholder shows.
  OrderDetail* detail() const;
  QListView* list() const { return list_; }

 private:
  // stale: records may have been written since the last rebuild.
  void rebuild(bool stale = false);
  void placeSegs();
  void showTexts();
  void onApp();

  QString period_ = QStringLiteral("today");
  QString filter_ = QStringLiteral("all");
  QString query_;
  std::optional<QString> selected_;
  int64_t limit_ = kPage;

  QLineEdit* search_ = nullptr;
  QVBoxLayout* segs_ = nullptr;
  Label* summary_ = nullptr;
  QStackedWidget* listStack_ = nullptr;
  QListView* list_ = nullptr;
  OrderRows* model_ = nullptr;
  Empty* empty_ = nullptr;
  QString textsLang_;
  QVBoxLayout* right_ = nullptr;
  QPointer<OrderDetail> detail_;
  StoreVersion detailAt_;  // the records the detail was shown from
  QPointer<Empty> placeholder_;
  QWidget* body_ = nullptr;
  // The period starts move at the shop's midnight, also while nothing is
  // written.
  ShopDay day_{[this] { rebuild(); }};
};
