#include "ui/kit/sync_hold.h"

#include "core/base/i18n.h"
#include "core/session/session.h"

namespace sync_hold {

QString reason(const Store::CheckFailure& failure) {
  const QString& r = failure.reason;
  if (r == QLatin1String("busy")) return i18n::t(QStringLiteral("файл занят другой программой"));
  if (r == QLatin1String("disk")) return i18n::t(QStringLiteral("ошибка чтения с диска"));
  if (r == QLatin1String("cantopen")) return i18n::t(QStringLiteral("файл не открывается для чтения"));
  if (r == QLatin1String("memory")) return i18n::t(QStringLiteral("не хватает памяти"));
  return i18n::t(QStringLiteral("ошибка базы данных, код {code}"), Json{{"code", failure.code}});
}

QString line() {
  const std::shared_ptr<Store>& store = App::I().store();
  if (!store || store->isClosed()) return {};
  // A damaged file holds the exchange for good: the server is not to blame
  // and no retry of ours will mend it.
  if (store->damaged()) return i18n::t(QStringLiteral("Обмен остановлен: файл магазина повреждён"));
  const std::optional<Store::CheckFailure> failing = store->checkFailing();
  if (!failing) return {};
  return i18n::t(QStringLiteral("Обмен остановлен: не удаётся проверить файл магазина ({reason})"),
                 Json{{"reason", reason(*failing)}});
}

}  // namespace sync_hold
