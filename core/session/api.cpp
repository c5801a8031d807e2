/*
 * Sends requests to the service and turns their outcomes into ApiResult values. get and post both
 * go through _send, which checks the URL and the token's route, builds the request, awaits
 * http::exchange and sorts the reply into unsent, lost or answered. When the final head arrives,
 * its date header goes to _clockFrom, which may move ShopClock's offset. The base and the token
 * live in one process-wide State that _send reads when it builds a request, so set both before the
 * call that needs them.
 */
#include "core/session/api.h"

#include "core/base/i18n.h"
#include "core/base/shop_clock.h"

#include "core/session/http.h"

#include <QUrl>
#include <QUrlQuery>
#include <functional>

#ifndef TARVELL_API_BASE
#define TARVELL_API_BASE "http://127.0.0.1:8787/sapi"
#endif

namespace {

struct State {
  QString base = QStringLiteral(TARVELL_API_BASE);
  std::optional<QString> token;
};

State& st() {
  static State s;
  return s;
}

QString codeField(const Json& body, const char* key) {
  const Json& v = member(body, key);
  return v.is_null() ? QString() : textOf(v);
}

// Changes a copy, as the shared value must keep unsent false. The result still counts as offline,
// so code() gives "offline".
ApiResult neverSent() {
  ApiResult r = ApiResult::offlineResult();
  r.unsent = true;
  return r;
}

}  // namespace

const ApiResult& ApiResult::offlineResult() {
  static const ApiResult r{0, Json::object(), true};
  return r;
}

bool ApiResult::fromApi() const {
  if (offline || !hasObject) return false;
  const Json& ok = member(body, "ok");
  return ok.is_null() || ok.is_boolean();
}

// A 200 without "ok" passes; a 200 with "ok": "yes" fails in fromApi, since that value is no
// boolean.
bool ApiResult::isOk() const {
  if (!fromApi() || status < 200 || status > 299) return false;
  const Json& ok = member(body, "ok");
  return !(ok.is_boolean() && ok.get<bool>() == false);
}

// The body goes first, even in a result made here: the refusal in _send has status 0 and is not
// offline, yet gives "insecure_base". A 404 with an empty object gives "http_404".
QString ApiResult::code() const {
  if (!member(body, "code").is_null()) return codeField(body, "code");
  if (!member(body, "error").is_null()) return codeField(body, "error");
  if (offline) return QStringLiteral("offline");
  return QStringLiteral("http_") + QString::number(status);
}

bool ApiResult::unauthorized() const {
  if (status != 401) return false;
  QString c;
  if (!member(body, "code").is_null()) {
    c = codeField(body, "code");
  } else if (!member(body, "error").is_null()) {
    c = codeField(body, "error");
  } else {
    // A 401 with neither field, such as one whose body was no JSON object, also ends the session.
    c = QStringLiteral("unauthorized");
  }
  return c == QLatin1String("unauthorized") || c == QLatin1String("no_merchant") || c == QLatin1String("account_gone");
}

QString Api::base() { return st().base; }
void Api::setBase(const QString& base) { st().base = base; }
std::optional<QString> Api::token() { return st().token; }
void Api::setToken(std::optional<QString> token) { st().token = std::move(token); }

void Api::dropConnections() { http::dropIdle(); }

std::vector<std::pair<QByteArray, QByteArray>> Api::_headers() {
  std::vector<std::pair<QByteArray, QByteArray>> h{
      {"Content-Type", "application/json"},
      {"Accept", "application/json"},
      {"X-Requested-With", "XMLHttpRequest"},
      {"X-App-Version", "1.0.18"},
      {"X-App-Build", "58"},
      {"X-App-Caps", "money2"},
      {"X-App-Lang", I18n::lang().toUtf8()},
      {"X-App-Platform", "windows"},
      {"X-Pos-Version", "1.1.2"},
  };
  if (const auto& t = st().token) h.emplace_back("Authorization", "Bearer " + t->toUtf8());
  return h;
}

QCoro::Task<ApiResult> Api::get(const QString& path, ApiQuery query, std::optional<async::ms> timeout) {
  co_return co_await _send("GET", path, timeout, std::nullopt, std::move(query));
}

QCoro::Task<ApiResult> Api::post(const QString& path, Json body, std::optional<async::ms> timeout) {
  co_return co_await _send("POST", path, timeout, std::move(body));
}

bool Api::_tokenSafeTo(const QUrl& url) { return http::encryptedOrLocal(url); }

QCoro::Task<ApiResult> Api::_send(QByteArray method, QString path, std::optional<async::ms> timeout,
                                  std::optional<Json> body, ApiQuery query) {
  QUrl url(base() + path);
  if (!url.isValid()) co_return neverSent();
  // Whatever the build set as the base: a token over plain HTTP to another
  // machine could be read on the way.
  if (st().token && !_tokenSafeTo(url)) {
    // hasObject stays false, so isOk() fails, while code() still names the reason.
    ApiResult refused;
    refused.body = Json{{"ok", false}, {"code", "insecure_base"}};
    refused.unsent = true;
    co_return refused;
  }
  if (!query.empty()) {
    QUrlQuery q;
    for (const auto& [name, value] : query) {
      // Encoded beforehand because QUrlQuery leaves a plus sign as it is, which form decoding
      // reads as a blank: "+992" goes out as "%2B992".
      q.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(name)), QString::fromLatin1(QUrl::toPercentEncoding(value)));
    }
    url.setQuery(q);
  }

  http::Request req;
  req.method = std::move(method);
  req.url = url;
  req.headers = _headers();
  if (body) req.body = QByteArray::fromStdString(dumpJson(*body));

  const QDateTime sendTime = async::nowUtc();
  // Runs once the final head is in, before the body is read, so a slow body does not distort the
  // time measured.
  std::function<void(const http::Reply&)> onHead = [sendTime](const http::Reply& head) {
    _clockFrom(head.header("date"), sendTime);
  };
  // A given timeout applies to each wait by itself: with 10 s, the head may take 10 s and the body
  // another 10 s.
  const async::ms headWait = timeout.value_or(kHeadWait);
  const async::ms bodyWait = timeout.value_or(kBodyWait);
  const http::Reply reply = co_await http::exchange(std::move(req), headWait, bodyWait, std::move(onHead));
  if (reply.outcome == http::Reply::Outcome::Unsent) co_return neverSent();
  // Something was sent but no full answer came, so the server may have acted: unsent stays false.
  if (reply.outcome != http::Reply::Outcome::Answered) co_return ApiResult::offlineResult();

  ApiResult out;
  out.status = reply.status;
  const QByteArray& bytes = reply.body;
  auto parsed = parseJson(std::string_view(bytes.constData(), size_t(bytes.size())));
  if (parsed) {
    out.hasObject = parsed->is_object();
    out.body = out.hasObject ? std::move(*parsed) : Json::object();
  } else if (out.status >= 500) {
    // A 502 with an HTML page gives "server_error", a 404 with the same page "http_404"; neither
    // passes fromApi.
    out.body = Json{{"ok", false}, {"code", "server_error"}};
  }
  co_return out;
}

void Api::_clockFrom(const QByteArray& dateHeader, const QDateTime& sendTime) {
  if (dateHeader.trimmed().isEmpty()) return;
  auto server = parseHttpDate(dateHeader);
  if (!server) return;
  const QDateTime now = async::nowUtc();
  const qint64 sendMs = sendTime.toMSecsSinceEpoch();
  // Takes the server's date as stamped halfway through the wait. Sent at 10:00:00.0 with the head
  // back at 10:00:00.4, a date of 10:02:00 is set against 10:00:00.2: a skew of 119800 ms, past
  // the limit.
  const qint64 midpointMs = sendMs + (now.toMSecsSinceEpoch() - sendMs) / 2;
  const qint64 skew = server->toMSecsSinceEpoch() - midpointMs;
  const qint64 current = ShopClock::offsetMs();
  if (std::llabs(skew) > kSkewLimitMs) {
    ShopClock::setOffsetMs(skew);
  } else if (current != 0 && std::llabs(current - skew) > kSkewLimitMs) {
    // The clocks agree within the limit, but an older offset is still in use: with 119800 set and
    // a skew now of 300, they differ by 119500 ms, so 300 replaces it.
    ShopClock::setOffsetMs(skew);
  }
}

std::optional<QDateTime> Api::parseHttpDate(const QByteArray& raw) {
  const QString text = QString::fromLatin1(raw).simplified();
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto month = [](const QString& m) -> int {
    for (int i = 0; i < 12; ++i)
      if (m == QLatin1String(kMonths[i])) return i + 1;
    return 0;
  };
  auto clock = [](const QString& t) -> std::optional<QTime> {
    const QStringList p = t.split(QLatin1Char(':'));
    if (p.size() != 3 || p[0].size() != 2 || p[1].size() != 2 || p[2].size() != 2) return std::nullopt;
    bool a, b, c;
    const QTime time(p[0].toInt(&a), p[1].toInt(&b), p[2].toInt(&c));
    // toInt gives 0 on failure, so without the flags "xx:10:20" would pass as 00:10:20. A leap
    // second, 23:59:60, is no valid QTime and is refused.
    if (!a || !b || !c || !time.isValid()) return std::nullopt;
    return time;
  };
  auto build = [](int y, int m, int d, std::optional<QTime> t) -> std::optional<QDateTime> {
    const QDate date(y, m, d);
    if (!date.isValid() || !t) return std::nullopt;
    return QDateTime(date, *t, Qt::UTC);
  };
  const QStringList parts = text.split(QLatin1Char(' '));
  bool ok1 = false, ok2 = false;
  // IMF-fixdate: Sun, 06 Nov 1994 08:49:37 GMT
  if (parts.size() == 6 && parts[0].endsWith(QLatin1Char(',')) && parts[5] == QLatin1String("GMT")) {
    const int d = parts[1].toInt(&ok1);
    const int y = parts[3].toInt(&ok2);
    if (ok1 && ok2 && parts[3].size() == 4) return build(y, month(parts[2]), d, clock(parts[4]));
    return std::nullopt;
  }
  // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT
  if (parts.size() == 4 && parts[0].endsWith(QLatin1Char(',')) && parts[3] == QLatin1String("GMT")) {
    const QStringList dmy = parts[1].split(QLatin1Char('-'));
    if (dmy.size() != 3) return std::nullopt;
    const int d = dmy[0].toInt(&ok1);
    int y = dmy[2].toInt(&ok2);
    if (!ok1 || !ok2 || dmy[2].size() != 2) return std::nullopt;
    // Two-digit years more than 50 years ahead belong to the past century.
    const int thisYear = QDate::currentDate().year();
    y += (thisYear / 100) * 100;
    // In 2025, 94 first becomes 2094, which is past 2075, and so 1994; 06 stays 2006.
    if (y > thisYear + 50) y -= 100;
    return build(y, month(dmy[1]), d, clock(parts[2]));
  }
  // asctime: Sun Nov  6 08:49:37 1994 (the double blank was simplified away)
  if (parts.size() == 5) {
    const int d = parts[2].toInt(&ok1);
    const int y = parts[4].toInt(&ok2);
    // This form names no zone; build reads it as UTC, like the two GMT forms.
    if (ok1 && ok2 && parts[4].size() == 4) return build(y, month(parts[1]), d, clock(parts[3]));
  }
  return std::nullopt;
}
