#pragma once
// The shop's customer promo codes: the list last fetched from the server,
// kept per shop for checking codes offline, the owner's saves and deletes,
// and the queue of uses told to the server in order once it can be reached.

#include "core/base/async.h"
#include "core/base/json.h"

#include <QString>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

class Promos {
 public:
  static constexpr async::ms kLoadWait{15000};
  static constexpr const char* kUsesKey = "promoUses";

  // A flush is under way; a second one returns at once.
  static inline bool flushing = false;

  static QString _key();
  static std::vector<Json> all();
  static QString norm(const QString& code);
  static std::optional<Json> byCode(const QString& code);
  // None when the code may be applied to a receipt of that items total, else
  // the message to show.
  static std::optional<QString> check(const std::optional<Json>& promo, double itemsTotal);
  static QString label(const Json& promo);

  // None, or the code of a failed fetch.
  static QCoro::Task<std::optional<QString>> load();
  // None on success, else a code for error().
  static QCoro::Task<std::optional<QString>> save(Json body);
  static QCoro::Task<std::optional<QString>> remove(QString code);
  static QString error(const QString& code);

  // Counts one use at once and queues it for the server.
  static void markUsed(const QString& code, const QString& orderId, double discount);
  static QCoro::Task<void> flush();

  // Lets a recorded sale count its promo-code use.
  static void install();
  static void resetForTests();
};
