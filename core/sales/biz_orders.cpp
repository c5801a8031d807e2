// Order lists and summaries with the user's visibility, and the display
// texts of the order vocabulary.
#include "core/sales/biz.h"

#include "core/base/i18n.h"
#include "core/base/iso_time.h"
#include "core/session/session.h"
#include "core/base/shop_clock.h"
#include "core/store/store.h"

namespace {

// Nothing in, nothing out: a missing start stays missing. Otherwise the shop's wall time is
// shifted to UTC before it becomes text.
std::optional<QString> fromInstant(const std::optional<QDateTime>& wall) {
  if (!wall) return std::nullopt;
  return iso::format(ShopClock::toUtc(*wall));
}

}  // namespace

// Decides whose orders a query may return. No value means no restriction, which goes to owners and
// to staff allowed to see others; the remaining staff get their own id.
std::optional<QString> Biz::ordersActor() {
  const App& app = App::I();
  if (!app.isStaff() || app.canSeeOthers()) return std::nullopt;
  // "-" is carried by no order: a user who may see only their own orders
  // but has no id of their own sees none.
  const QString own = app.employeeUuid().value_or(QString());
  // An empty id must not be passed on as if it were no value, or the restriction would be lost.
  return own.isEmpty() ? QStringLiteral("-") : own;
}

std::optional<std::vector<Rec>> Biz::orders(int64_t limit, const std::optional<QString>& client,
                                            const QString& filter, const std::optional<QDateTime>& from,
                                            const QString& query) {
  // No usable store gives no value, which callers must tell apart from an empty list:
  // collectDebt() reports the first as a failure.
  Store* store = s();
  if (!store) return std::nullopt;
  return store->orders(ordersActor(), client, filter, fromInstant(from), limit, query);
}

std::optional<std::pair<int64_t, double>> Biz::ordersSummary(const QString& filter,
                                                             const std::optional<QDateTime>& from,
                                                             const QString& query) {
  Store* store = s();
  if (!store) return std::nullopt;
  return store->ordersSummary(ordersActor(), filter, fromInstant(from), query);
}

// Tells by exclusion: a missing or unfamiliar status still counts, since it matches no entry of
// kNotLive. dueOf() relies on this to drop the debt of orders that do not count.
bool Biz::counts(const Json& order) {
  const QString status = textOf(member(order, records::order::kStatus));
  for (const char* n : records::kNotLive)
    if (status == QLatin1String(n)) return false;
  return true;
}

QString Biz::statusLabel(const QString& status) {
  namespace st = records::status;
  if (status == QLatin1String(st::kReserved)) return i18n::t(QStringLiteral("Забронирован"));
  if (status == QLatin1String(st::kDelivering)) return i18n::t(QStringLiteral("На доставке"));
  if (status == QLatin1String(st::kDone)) return i18n::in("status", "Выполнен");
  if (status == QLatin1String(st::kReturned)) return i18n::in("status", "Возврат");
  if (status == QLatin1String(st::kCanceled)) return i18n::t(QStringLiteral("Отменён"));
  // Fallback for the new status and for any value not matched above.
  return i18n::t(QStringLiteral("Новый"));
}

QString Biz::payLabel(const QString& method) {
  if (method == QLatin1String(records::method::kCard)) return i18n::t(QStringLiteral("Картой"));
  if (method == QLatin1String(records::method::kOnline)) return i18n::t(QStringLiteral("Онлайн"));
  // Same fallback as knownMethod(), which stores an unrecognised method as cash.
  return i18n::t(QStringLiteral("Наличными"));
}

QString Biz::sourceLabel(const QString& source) {
  namespace src = records::source;
  // Service names are brands and stay as they are in every language.
  if (source == QLatin1String(src::kInstagram)) return QStringLiteral("Instagram");
  if (source == QLatin1String(src::kTelegram)) return QStringLiteral("Telegram");
  if (source == QLatin1String(src::kWhatsapp)) return QStringLiteral("WhatsApp");
  if (source == QLatin1String(src::kCatalog)) return i18n::t(QStringLiteral("Витрина"));
  // Covers the source sellIn() writes, and any unknown one.
  return i18n::t(QStringLiteral("Офлайн"));
}
