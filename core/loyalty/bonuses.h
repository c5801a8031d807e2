#pragma once
// The shop's loyalty rules: the rule list kept per shop in the preferences
// and shared with the shop's other tills through the server, the test of
// whether a rule applies now, the texts that name and describe a rule, and
// the engine that prices a cart against the active rules.

#include "core/base/async.h"
#include "core/sales/bonus_result.h"
#include "core/base/json.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <utility>
#include <vector>
#include <qcoro/qcorotask.h>

class Cart;
struct CartLine;

class Bonuses {
 public:
  static constexpr async::ms kLoadWait{15000};
  // One client's order history is asked of the store at most this often.
  static constexpr qint64 kHistoryTtlMs = 30000;
  static constexpr double kNoSets = 1073741824.0;  // 2^30: "no set limit yet" of bundles

  // The server answered 404: it offers no bonus rules yet.
  static inline bool serverMissing = false;

  // ---- engine ----
  static BonusResult apply(const Cart& cart);
  // The client's counted orders and what they spent; none when the store
  // could not tell (then no rule that depends on them applies).
  static std::optional<std::pair<int64_t, double>> history(const QString& clientId);
  static bool _inScope(const Json& rule, const CartLine& line);
  // Whole units of the lines in scope as (price, count) runs, cheapest first.
  struct Units {
    double price = 0;
    double count = 0;
  };
  static std::vector<Units> _units(const Json& rule, const Cart& cart);
  static double _off(const Json& rule, double base);
  static bool _named(const Json& rule);

  // ---- rule list ----
  static QString _key();
  static QString _dirty();
  static std::vector<Json> all();
  static bool pending();
  static QCoro::Task<void> load();
  // None on success, else "not_ready", "offline" or the server's code.
  static QCoro::Task<std::optional<QString>> _push();
  static QCoro::Task<std::optional<QString>> saveAll(std::vector<Json> rules);
  static QCoro::Task<std::optional<QString>> upsert(Json rule);
  static QCoro::Task<std::optional<QString>> remove(QString id);

  // ---- schedule ----
  // at: a shop wall time; the shop clock's now when absent.
  static bool activeNow(const Json& rule, bool hasClient, std::optional<QDateTime> at = std::nullopt);
  static std::optional<int> _min(const QString& text);

  // ---- texts ----
  static QString kindName(const QString& kind);
  static QString describe(const Json& rule);
  static QString title(const Json& rule);
  static QString scopeName(const Json& rule);
  static QString _pName(const Json& id);
  static QString schedule(const Json& rule);

  // Makes every cart priced with these rules.
  static void install();
  static void resetForTests();
};
