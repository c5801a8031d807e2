#pragma once
// Biz: the business rules of the till. It turns a cart into an order with
// its stock movements, note and activity entry, carries orders through
// edits, status changes and later payments, numbers them, and answers the
// catalogue, stock and client questions of the screens. It holds no state:
// everything lives in the open shop's Store and in the session.
//
// Every operation that writes several records does so in one store batch:
// a failure part way leaves nothing behind, and the operation reports it
// (a null record or false) instead of a half-written order.

#include "core/sales/cart.h"
#include "core/base/json.h"
#include "core/store/records.h"
#include "core/sales/search.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <optional>
#include <utility>
#include <vector>

class Store;

class Biz {
 public:
  // A new barcode tries this many six-digit candidates, this far apart.
  static constexpr int kBarcodeTries = 50;
  static constexpr int64_t kBarcodeStep = 7919;
  static constexpr int kDescKeyChars = 600;
  static constexpr const char* kSeparator = " · ";

  // Who acts: an employee's uuid (empty for owners) and the owner's merchant
  // id (0 for employees).
  struct Actor {
    QString employeeId;
    int64_t ownerId = 0;
  };

  // Records one use of a promo code (code, order uuid, discount). Called
  // after a sale is committed; the promo-code unit installs it.
  using PromoUse = std::function<void(const QString& code, const QString& orderId, double discount)>;
  static void setPromoUse(PromoUse hook);

  // The open shop's store, or null.
  static Store* s();

  // ---- sale and order life cycle ----
  // Why the sale may not go ahead (translated), or none.
  static std::optional<QString> saleBlocked(const Cart& cart, double paid);
  // Records the sale; the stored order, or null when the store refused (then
  // nothing of it was written).
  static Rec sell(const Cart& cart, const QString& method, double paid);
  // What a change of an existing order came to. A change is computed from
  // the order as stored at the moment of writing, not from the copy a screen
  // showed, so a payment, status change or sync that arrived while a dialog
  // was open is never overwritten. Stale: the stored order is no longer the
  // one the user acted on (its status, lines or total changed, or it was
  // settled meanwhile); Gone: it was deleted. Nothing is written then.
  enum class Outcome { Changed, Unchanged, Gone, Stale, Failed };
  struct OrderWrite {
    Outcome outcome = Outcome::Failed;
    // Not a failure: changed, or nothing to change.
    operator bool() const { return outcome == Outcome::Changed || outcome == Outcome::Unchanged; }
    bool changed() const { return outcome == Outcome::Changed; }
  };
  // The message for an outcome that did not write what was asked; empty for
  // Changed and Unchanged.
  static QString outcomeText(Outcome outcome);

  static OrderWrite editOrder(const Json& order, const std::vector<Json>& newItems);
  static OrderWrite setStatus(const Json& order, const QString& status);
  // amount is refused (Stale) when it is above what the stored order owes.
  static OrderWrite takePayment(const Json& order, const QString& method, double amount);
  // One payment of a client's debt, spread over the client's unpaid orders
  // that the user may see, oldest first, in one batch and one notification.
  // The sum recorded: the amount, cut to what those orders owe; none when
  // the store refused (then nothing was written).
  static constexpr int64_t kAllRows = int64_t(1) << 30;
  static std::optional<double> collectDebt(const QString& clientId, const QString& method, double amount);
  // What the order has taken, sum by sum: the entries of its payment log
  // ({"at", "amount", "method"}; a sum handed back is negative). An order
  // written before the log was kept reads as shift figures always read it:
  // "prepaid" at the sale, the rest at "paidAt", or all of it at the sale
  // when it was paid within kPaidAtSaleSeconds. When the log and what the
  // order says it took differ (a till of an earlier version or another of
  // the shop's apps paid or edited it, keeping no log), the difference is
  // taken at "paidAt", or at the sale while the order is unpaid.
  static Json paymentLog(const Json& order);
  static constexpr int kPaidAtSaleSeconds = 120;
  static bool holdsStock(const Json& order);
  // Puts the order's tracked goods back (+1) or takes them again (-1).
  static bool _restock(const Json& order, int sign);
  // None when the store could not read the codes given so far.
  static std::optional<int64_t> nextCode();
  static QString numberMode();
  // Appends to the activity log; does not announce the change.
  static bool activity(const QString& action, const QString& ref, const QString& detail = {});
  static Actor actor();

  // ---- order lists, summaries, labels ----
  // None when the store could not answer (no shop open, or a failed read).
  static std::optional<std::vector<Rec>> orders(int64_t limit, const std::optional<QString>& client = std::nullopt,
                                                const QString& filter = QStringLiteral("all"),
                                                const std::optional<QDateTime>& from = std::nullopt,
                                                const QString& query = {});
  // The uuids of what orders() lists without a client, in its order.
  static std::optional<std::vector<QString>> orderIds(int64_t limit, const QString& filter,
                                                      const std::optional<QDateTime>& from, const QString& query);
  static std::optional<std::pair<int64_t, double>> ordersSummary(const QString& filter,
                                                                 const std::optional<QDateTime>& from,
                                                                 const QString& query);
  // Whose orders the user may see: none for everybody's.
  static std::optional<QString> ordersActor();
  static bool counts(const Json& order);
  // What a live unpaid order still owes (total - prepaid, cents); 0 for a
  // paid, canceled, returned or reserved one.
  static double dueOf(const Json& order);
  static QString statusLabel(const QString& status);
  static QString payLabel(const QString& method);
  static QString sourceLabel(const QString& source);

  // ---- catalogue ----
  static std::vector<Rec> products(bool activeOnly = true);
  static std::vector<Rec> categories();
  static std::vector<Json> variations(const Json& product);
  static QString variationLabel(const Json& variation);
  static double variationPrice(const Json& product, const Json& variation);
  static std::optional<double> stockOf(const Json& product, const Json* variation = nullptr);
  static bool outOfStock(const Json& product, const Json* variation = nullptr);
  static bool lowStock(const Json& product);
  static QString unitLabel(const Json& product);
  static bool fractional(const Json& product);
  // Thousandths; an integer when whole.
  static Json normQty(double q);
  static bool receive(const Json& product, std::optional<double> cost, const std::optional<QString>& variationId,
                      double qty);
  static bool setStock(const Json& product, double qty, const std::optional<QString>& variationId = std::nullopt);
  // The stored product, or null when the store refused.
  static Rec saveProduct(const Json& map, bool track, double qty);
  static Rec byBarcode(const QString& code);
  static QString newBarcode();
  static std::vector<Rec> findProducts(const std::vector<Rec>& items, const QString& query);
  // findProducts as positions in items, put in order only as far as they are
  // read (a grid reads a screenful); a blank query keeps items as they are.
  static Search::Ranked rankProducts(const std::vector<Rec>& items, const QString& query);
  // Works out the search keys of a product list of the open shop on idle, a
  // slice at a time, so that the first search of that list finds them
  // ready. Ends early when that store is closed or replaced.
  static QCoro::Task<void> prepareSearch(std::weak_ptr<Store> opened, std::vector<Rec> items);
  static constexpr int kSearchSliceMs = 8;
  static constexpr int kSearchSliceRecords = 64;  // worked out per slice before the clock counts
  static constexpr std::chrono::milliseconds kSearchPause{0};
  static std::vector<Rec> findClients(const std::vector<Rec>& list, const QString& query);
  // A client list laid out once for searching it keystroke after keystroke:
  // the name keys and the phone digits of every client. findClients over it
  // finds what findClients over the list finds.
  struct ClientIndex {
    std::vector<Rec> list;
    std::shared_ptr<const Search::Index> names;
    Search::Runs phones;
  };
  static std::shared_ptr<const ClientIndex> indexClients(std::vector<Rec> list);
  static std::vector<Rec> findClients(const ClientIndex& index, const QString& query);
  // Name key and extra keys (category name, description) of a record,
  // remembered per record object; the category's key also under the name
  // it was made from, so that a category renamed or deleted (which leaves
  // the product's record as it was) gets a new one.
  static const SearchKey& _keys(const Rec& rec) { return Search::nameKey(rec); }
  static const SearchKeys& _more(const Rec& product, const QHash<QString, QString>& categoryNames);

  // ---- clients ----
  static Rec clientByPhone(const QString& phone);
  static QString tail9(const QString& phone);
  static Rec ensureClient(const QString& name, const QString& phone);
  // None when the store could not answer.
  static std::optional<double> clientDebt(const QString& clientUuid);

  // ---- device preferences of the sale screen ----
  static bool orderEditOn();
  static bool sellOos();
  static bool showStock();

  // ---- expenses ----
  static bool addExpense(const QString& title, double amount);

 private:
  static Rec sellIn(Store& st, const Cart& cart, const QString& method, double paid, QString* promoCode,
                    double* promoSum);
  static bool moveStock(Store& st, const QString& productId, const std::optional<QString>& variationId,
                        bool searchVariation, double delta);
  static QString noteWho(const Actor& a);
  // Writes one payment of the stored order cur (order and activity entry).
  static bool payIn(Store& st, const Json& cur, const QString& method, double amount);
};
