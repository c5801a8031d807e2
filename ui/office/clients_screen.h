#pragma once
// The clients screen: every client with what they owe, debtors first, found
// by name or phone; a new client; and one client's figures and purchases,
// from which a debt payment is taken and spread over their unpaid orders.

#include "core/sales/biz.h"
#include "core/store/records.h"
#include "core/store/store.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <tuple>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class Button;
class ClientDetail;
class ClientRows;
class Empty;
class Label;
class QLineEdit;
class QListView;
class QStackedWidget;
class QVBoxLayout;

class ClientsScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kOrdersShown = 50;
  static constexpr int kOrdersRead = 200;

  explicit ClientsScreen(QWidget* parent = nullptr);
  ~ClientsScreen() override;

  void setQuery(const QString& query);
  void setDebtorsOnly(bool on);
  void select(const QString& uuid);
  const std::optional<QString>& selected() const { return selected_; }

  // ---- what is shown ----
  const std::vector<Rec>& rows() const;
  QString debtTotal() const;
  // The detail pane shown: the client's, or the placeholder.
  QWidget* detail() const;

  // ---- actions ----
  QCoro::Task<void> newClient();
  QCoro::Task<void> collect(QString clientId, double debt);

  // The first letter of a name, upper-cased, or "#".
  static QString initial(const QString& name);

 private:
  struct Guard {
    QPointer<ClientsScreen> screen;
    uint64_t shop;  // App::storeSerial when it was made
    bool alive() const;
  };
  void rebuild();
  // The detail pane and the "pick a client" pane, in the language of the day.
  void makePanes();
  void refreshFigures();
  void placeChips();

  QString query_;
  bool debtorsOnly_ = false;
  std::optional<QString> selected_;

  // Figures kept while the store writes nothing (a sync-state notice or a
  // keystroke reads nothing again).
  std::optional<StoreVersion> figuresFor_;
  bool statsFailed_ = false;
  QHash<QString, ClientStats> stats_;
  std::vector<Rec> sorted_;  // debt first, then the last changed
  int debtors_ = 0;
  double debtTotal_ = 0;
  // The list the search runs over (every client or the debtors), laid out
  // once per change of the figures or of the chip.
  std::shared_ptr<const Biz::ClientIndex> shown_;
  bool shownDebtors_ = false;
  // The search the list shows the matches of, over shown_; none after
  // shown_ changed.
  std::optional<QString> listedQuery_;
  // What the chips say: clients, debtors, the chip chosen.
  std::optional<std::tuple<size_t, int, bool>> chipsShow_;

  QLineEdit* search_ = nullptr;
  Button* add_ = nullptr;
  Empty* empty_ = nullptr;
  QString textsLang_;
  QVBoxLayout* chips_ = nullptr;
  Label* total_ = nullptr;
  QStackedWidget* listStack_ = nullptr;
  QListView* list_ = nullptr;
  ClientRows* model_ = nullptr;
  QVBoxLayout* right_ = nullptr;
  ClientDetail* clientPane_ = nullptr;
  QWidget* pickPane_ = nullptr;
  QString panesLang_;  // the language the panes were made in
  // What the pane was filled for: the client, the records, whose orders the
  // user may see, the zone its times are in and the currency of its sums.
  struct DetailFor {
    std::optional<QString> client;
    StoreVersion records;
    std::optional<QString> actor;
    QByteArray zone;
    QString currency;
    bool operator==(const DetailFor&) const = default;
  };
  std::optional<DetailFor> detailFor_;
  QWidget* body_ = nullptr;
};
