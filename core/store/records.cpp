/*
 * Answers questions about JSON records (is it deleted, does an order count, how much stock is
 * left, when was it last paid) by reading their fields, and leaves the record itself unchanged.
 * Nothing is kept between calls, so they can come in any order. The answers build on one another:
 * lowStock() rests on productStock(), which falls back to stockOf() for a product without
 * variations.
 */
#include "core/store/records.h"

#include "core/base/iso_time.h"
#include "core/base/util.h"

namespace records {

int collectionIndex(const QString& name) {
  for (size_t i = 0; i < kCollections.size(); ++i)
    if (name == QLatin1String(kCollections[i])) return int(i);
  return -1;
}

bool isLogCollection(const QString& name) {
  return name == QLatin1String(coll::kOrders) || name == QLatin1String(coll::kOrderNotes) ||
         name == QLatin1String(coll::kOperations) || name == QLatin1String(coll::kSupplierOps) ||
         name == QLatin1String(coll::kActivity);
}

QString uuidOf(const Json& rec) { return textOf(member(rec, key::kUuid)); }

bool keepsUuid(const QString& uuid) { return !uuid.isEmpty() && uuid.size() <= kUuidMaxChars; }

// Only a boolean true counts: a "deleted" of 1 or "true" leaves the record undeleted.
bool isDeleted(const Json& rec) {
  const Json& d = member(rec, key::kDeleted);
  return d.is_boolean() && d.get<bool>();
}

bool isLiveOrder(const Json& order) {
  if (isDeleted(order)) return false;
  const QString s = textOf(member(order, order::kStatus));
  for (const char* n : kNotLive)
    if (s == QLatin1String(n)) return false;
  return true;
}

// Stock counts as held unless the flag is exactly false, so an order without a boolean there is
// judged by its status alone. Deletion is not looked at here.
bool holdsStock(const Json& order) {
  const Json& held = member(order, order::kStockHeld);
  if (held.is_boolean() && !held.get<bool>()) return false;
  const QString s = textOf(member(order, order::kStatus));
  return s != QLatin1String(status::kCanceled) && s != QLatin1String(status::kReturned);
}

bool isTracked(const Json& stock) { return stock.is_number(); }

std::optional<double> stockOf(const Json& stock) {
  if (!stock.is_number()) return std::nullopt;
  return stock.get<double>();
}

std::optional<double> productStock(const Json& product) {
  const Json& flag = member(product, product::kHasVariations);
  if (flag.is_boolean() && flag.get<bool>()) {
    const Json& list = member(product, product::kVariations);
    if (!list.is_array()) return std::nullopt;
    bool any = false;
    double sum = 0;
    for (const Json& var : list) {
      if (!var.is_object()) continue;
      const Json& st = member(var, variation::kStock);
      // One numeric stock is enough to make the product tracked; with none the result is nullopt,
      // not 0.
      if (st.is_number()) any = true;
      sum += util::toD(st);
    }
    if (!any) return std::nullopt;
    return sum;
  }
  return stockOf(member(product, product::kStock));
}

bool lowStock(const Json& product) {
  const auto st = productStock(product);
  if (!st) return false;
  const int64_t min = util::toI(member(product, product::kMinQty));
  // A minimum below 1 acts as 0: with -3, a stock of 0 is low and 1 is not; with 5, a stock of 5
  // is already low.
  return *st <= double(min < 1 ? 0 : min);
}

QString paymentMethodOf(const Json& order) { return methodOf(member(order, order::kPaymentMethod)); }

QString methodOf(const Json& value) {
  const QString m = textOf(value);
  if (m == QLatin1String(method::kCard) || m == QLatin1String(method::kOnline)) return m;
  return QString::fromLatin1(method::kCash);
}

// Times are compared as normalized text, so the latest wins wherever it stands in the log; those
// that fail to normalize are passed over.
std::optional<QString> lastPaymentAt(const Json& order) {
  std::optional<QString> last;
  auto take = [&](const Json& at) {
    if (at.is_null()) return;
    const std::optional<QString> t = iso::normalize(textOf(at));
    if (t && (!last || *t > *last)) last = t;
  };
  take(member(order, order::kPaidAt));
  const Json& log = member(order, order::kPaymentLog);
  if (log.is_array())
    for (const Json& entry : log)
      if (entry.is_object()) take(member(entry, payment::kAt));
  return last;
}

// Drops top-level keys that start with an underscore; nested ones stay.
Json wireForm(const Json& rec) {
  if (!rec.is_object()) return rec;
  Json out = Json::object();
  for (auto it = rec.begin(); it != rec.end(); ++it)
    if (it.key().empty() || it.key()[0] != '_') out[it.key()] = it.value();
  return out;
}

}  // namespace records
