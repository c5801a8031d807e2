#pragma once
// The one client of the vendor's service. Every outcome, transport failures
// included, comes back as an ApiResult; nothing is thrown to the caller.

#include "core/base/async.h"
#include "core/base/json.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <utility>
#include <vector>
#include <qcoro/qcorotask.h>

class QUrl;

struct ApiResult {
  qint64 status = 0;            // 0 when no answer came
  Json body = Json::object();  // the reply object; empty when it had none
  bool offline = false;
  bool hasObject = false;       // the reply's text was a JSON object

  // The request provably never reached the server (no network, host not
  // found, connection refused, or refused here), so it cannot have acted.
  bool unsent = false;

  // The one shared "no answer" value.
  static const ApiResult& offlineResult();

  // The reply is the service's own: a JSON object whose "ok", if given, is a
  // boolean. A page of a proxy, a captive portal or a maintenance screen, a
  // cut-off or empty body and any other JSON value are not, whatever their
  // status: the service said nothing.
  bool fromApi() const;
  // The one test of success for every call: the service itself answered
  // (fromApi) with a 2xx status and without "ok": false.
  bool isOk() const;
  // The body's "code", else its "error", else "offline", else "http_<status>".
  QString code() const;
  // A 401 whose code says the session is over.
  bool unauthorized() const;
};

using ApiQuery = std::vector<std::pair<QString, QString>>;

class Api {
 public:
  static constexpr async::ms kHeadWait{30000};
  static constexpr async::ms kBodyWait{60000};
  // A date header further off than this means the device clock is wrong.
  static constexpr qint64 kSkewLimitMs = 60000;

  static QString base();
  // The base is a build setting; tests and development point it elsewhere.
  static void setBase(const QString& base);

  static std::optional<QString> token();
  static void setToken(std::optional<QString> token);

  static QCoro::Task<ApiResult> get(const QString& path, ApiQuery query = {},
                                    std::optional<async::ms> timeout = std::nullopt);
  static QCoro::Task<ApiResult> post(const QString& path, Json body,
                                     std::optional<async::ms> timeout = std::nullopt);
  static QCoro::Task<ApiResult> _send(QByteArray method, QString path, std::optional<async::ms> timeout,
                                      std::optional<Json> body = std::nullopt, ApiQuery query = {});

  static std::vector<std::pair<QByteArray, QByteArray>> _headers();
  // The session token travels only encrypted, or to the local service on
  // this machine.
  static bool _tokenSafeTo(const QUrl& url);
  static void _clockFrom(const QByteArray& dateHeader, const QDateTime& sendTime);

  // RFC 7231 dates: IMF-fixdate, the obsolete RFC 850 form and asctime.
  static std::optional<QDateTime> parseHttpDate(const QByteArray& text);

  // Closes the connections kept open for the next request (a test's server
  // can then stop at once).
  static void dropConnections();
};
