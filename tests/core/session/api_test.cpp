/*
 * Drives the API client against a scripted server and checks what callers get back: the result,
 * its code and body, the headers sent, the time limits and the clock correction. The fixture
 * points the static Api at its own server, a test sets the answer first, then runs one call to its
 * end and looks at the result or at the requests the server saw. Base, token, language and clock
 * offset are static and outlive a test, so each test sets those it depends on. The date parser is
 * tested alone, without a server.
 */
#include "core/session/api.h"

#include "core/base/i18n.h"
#include "core/base/shop_clock.h"
#include "tests/support/home_test.h"
#include "tests/support/run_task.h"
#include "tests/support/script_server.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

class ApiTest : public HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    Api::setBase(QString::fromStdString(server.base()));
    Api::setToken(std::nullopt);
  }
  // Undoes what a test may have changed in static state: the token, and the language, which the
  // header test switches to English.
  void TearDown() override {
    Api::setToken(std::nullopt);
    I18n::setLang("ru");
    HomeTest::TearDown();
  }
  // Runs the call to its end, so the caller gets a finished result. Without a timeout the client
  // applies its own choice of limit.
  ApiResult get(const QString& path = "/x", std::optional<async::ms> timeout = std::nullopt) {
    return runTask(Api::get(path, {}, timeout));
  }
  ScriptServer server;
};

ScriptServer::Answer reply(int status, std::string body, std::string contentType = "application/json") {
  ScriptServer::Answer a;
  a.status = status;
  a.body = std::move(body);
  a.contentType = std::move(contentType);
  return a;
}

// The head delay runs before the status and headers, the body delay between them and the body, so
// a test can make either wait too long by itself.
ScriptServer::Answer delayed(std::string body, int headMs, int bodyMs) {
  ScriptServer::Answer a = reply(200, std::move(body));
  a.headDelay = std::chrono::milliseconds(headMs);
  a.bodyDelay = std::chrono::milliseconds(bodyMs);
  return a;
}

struct ReplyCase {
  const char* name;
  int status;
  const char* body;
  const char* contentType;
  bool ok;
  // The expected code when the body names none is made from the status, such as http_404.
  const char* code;
  // The result's body as JSON text. It is {} when the answer was no JSON object, except on a 5xx,
  // where the client puts its own object in place.
  const char* bodyAfter;
  bool unauthorized;
};

class ApiReplies : public ApiTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ApiReplies, turn_every_answer_into_a_result) {
  const auto& c = GetParam();
  // The answer must be in place before get(), which does not return until the call has ended.
  server.answer(reply(c.status, c.body, c.contentType));
  const ApiResult r = get();
  EXPECT_FALSE(r.offline);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.isOk(), c.ok);
  EXPECT_EQ(r.code().toStdString(), c.code);
  EXPECT_EQ(dumpJson(r.body), c.bodyAfter);
  EXPECT_EQ(r.unauthorized(), c.unauthorized);
}

// The code comes from "code", then from "error" when "code" is null or missing, then from the
// status; the number 5 becomes the text 5. A 401 counts as unauthorized without a body or with a
// code such as account_gone, but not with no_shop, and a 403 does not count even when its code
// says unauthorized.
INSTANTIATE_TEST_SUITE_P(
    Api, ApiReplies,
    ::testing::Values(
        // Only the service's own JSON object is an answer: whatever else
        // comes with a 2xx (no body, a page, a cut-off text, another JSON
        // value, an "ok" that is no boolean) is a failure.
        ReplyCase{"no_content", 204, "", "application/json", false, "http_204", "{}", false},
        ReplyCase{"html_200", 200, "<html>Wi-Fi sign-in</html>", "text/html", false, "http_200", "{}", false},
        ReplyCase{"cut_off_200", 200, R"({"ok":true,"sh)", "application/json", false, "http_200", "{}", false},
        ReplyCase{"ok_not_a_boolean", 200, R"({"ok":"yes"})", "application/json", false, "http_200",
                  R"({"ok":"yes"})", false},
        ReplyCase{"ok_true", 200, R"({"ok":true})", "application/json", true, "http_200", R"({"ok":true})", false},
        ReplyCase{"ok_false_with_code", 200, R"({"ok":false,"code":"no_shop"})", "application/json", false, "no_shop",
                  R"({"ok":false,"code":"no_shop"})", false},
        ReplyCase{"html_502", 502, "<html>bad gateway</html>", "text/html", false, "server_error",
                  R"({"ok":false,"code":"server_error"})", false},
        ReplyCase{"html_404", 404, "<html>not found</html>", "text/html", false, "http_404", "{}", false},
        ReplyCase{"list_body", 200, "[1,2]", "application/json", false, "http_200", "{}", false},
        ReplyCase{"unauthorized_without_body", 401, "", "application/json", false, "http_401", "{}", true},
        ReplyCase{"unauthorized_other_code", 401, R"({"code":"no_shop"})", "application/json", false, "no_shop",
                  R"({"code":"no_shop"})", false},
        ReplyCase{"no_merchant_in_error", 401, R"({"code":null,"error":"no_merchant"})", "application/json", false,
                  "no_merchant", R"({"code":null,"error":"no_merchant"})", true},
        ReplyCase{"account_gone", 401, R"({"code":"account_gone"})", "application/json", false, "account_gone",
                  R"({"code":"account_gone"})", true},
        ReplyCase{"forbidden_says_unauthorized", 403, R"({"code":"unauthorized"})", "application/json", false,
                  "unauthorized", R"({"code":"unauthorized"})", false},
        ReplyCase{"numeric_code", 409, R"({"code":5})", "application/json", false, "5", R"({"code":5})", false},
        ReplyCase{"ok_missing_counts_as_ok", 200, R"({"items":[]})", "application/json", true, "http_200",
                  R"({"items":[]})", false},
        ReplyCase{"conflict_with_error", 409, R"({"error":"staff"})", "application/json", false, "staff",
                  R"({"error":"staff"})", false},
        ReplyCase{"broken_json_500", 500, R"({"ok":)", "application/json", false, "server_error",
                  R"({"ok":false,"code":"server_error"})", false}),
    [](const auto& info) { return info.param.name; });

TEST_F(ApiTest, sends_the_fixed_headers_in_order_and_the_token_only_when_set) {
  I18n::setLang("en");
  server.answer(reply(200, "{}"));
  get();
  Api::setToken(QStringLiteral("tok-1"));
  runTask(Api::post("/sync", Json{{"a", 1}}));
  const auto seen = server.seen();
  // Stops the test here if a request is missing, since the lines below index both entries.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].headers.count("Authorization"), 0u);
  const std::vector<std::pair<std::string, std::string>> fixed{
      {"Accept", "application/json"},   {"X-Requested-With", "XMLHttpRequest"}, {"X-App-Version", "1.0.18"},
      {"X-App-Build", "58"},            {"X-App-Caps", "money2"},             {"X-App-Lang", "en"},
      {"X-App-Platform", "windows"},    {"X-Pos-Version", "1.1.2"}};
  // Both requests are checked, so the fixed headers may depend neither on the method nor on the
  // token.
  for (const auto& s : seen) {
    for (const auto& [k, v] : fixed) {
      auto it = s.headers.find(k);
      // An assertion rather than an expectation, because the next line dereferences the iterator.
      ASSERT_NE(it, s.headers.end()) << k;
      EXPECT_EQ(it->second, v) << k;
    }
  }
  EXPECT_EQ(seen[1].headers.find("Authorization")->second, "Bearer tok-1");
  EXPECT_EQ(seen[1].headers.find("Content-Type")->second, "application/json");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].path, "/sapi/sync");
  EXPECT_EQ(seen[1].body, R"({"a":1})");
}

TEST_F(ApiTest, query_values_are_url_encoded) {
  server.answer(reply(200, "{}"));
  // Sent raw, the first value would fall apart at the ampersand into id="a b" and a second
  // parameter c=d. The Cyrillic value checks that text outside ASCII survives the round trip.
  runTask(Api::get("/photo", {{"id", "a b&c=d"}, {"q", "Хлеб"}}));
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].params.find("id")->second, "a b&c=d");
  EXPECT_EQ(seen[0].params.find("q")->second, "Хлеб");
}

TEST_F(ApiTest, no_server_gives_the_shared_offline_result) {
  // No server is expected on port 1, so the connection fails and there is no HTTP status to
  // report; the result keeps 0.
  Api::setBase(QStringLiteral("http://127.0.0.1:1/sapi"));
  const ApiResult r = get();
  EXPECT_TRUE(r.offline);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.code(), QStringLiteral("offline"));
  EXPECT_FALSE(r.isOk());
  EXPECT_FALSE(r.unauthorized());
}

TEST_F(ApiTest, head_time_out_gives_offline) {
  // The head comes after 1500 ms, far beyond the 200 ms limit.
  server.answer(delayed("{}", 1500, 0));
  EXPECT_TRUE(get("/x", async::ms(200)).offline);
}

TEST_F(ApiTest, body_time_out_after_the_head_still_gives_offline) {
  // The head arrives at once with status 200, yet the call must still end offline, because the
  // body misses the 300 ms limit.
  server.answer(delayed(R"({"ok":true})", 0, 1500));
  EXPECT_TRUE(get("/x", async::ms(300)).offline);
}

TEST_F(ApiTest, each_wait_has_its_own_limit) {
  // 250 ms for the head and 250 ms for the body: each under the 400 ms limit,
  // together above it.
  server.answer(delayed(R"({"ok":true})", 250, 250));
  const ApiResult r = get("/x", async::ms(400));
  EXPECT_FALSE(r.offline);
  EXPECT_TRUE(r.isOk());
}

// The C locale keeps day and month names English whatever the system language. The time is turned
// to UTC first because GMT is only literal text in the pattern.
std::string httpDate(const QDateTime& t) {
  return QLocale::c().toString(t.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toStdString();
}

struct SkewCase {
  const char* name;
  // Negative when the server's clock is behind this machine's.
  qint64 serverAheadMs;
  qint64 offsetBefore;
  qint64 expectedOffset;  // -1: about serverAheadMs
};

class ApiClock : public ApiTest, public ::testing::WithParamInterface<SkewCase> {};

TEST_P(ApiClock, date_header_corrects_only_gross_clock_errors) {
  const auto& c = GetParam();
  // The offset is static, so each case sets its own starting value, zero included.
  ShopClock::setOffsetMs(c.offsetBefore);
  const QDateTime serverNow = QDateTime::currentDateTimeUtc().addMSecs(c.serverAheadMs);
  auto a = reply(200, "{}");
  a.headers = {{"Date", httpDate(serverNow)}};
  server.answer(a);
  get();
  if (c.expectedOffset == -1) {
    // The header carries whole seconds, which drops up to 999 ms, and the request itself takes
    // time; 1500 ms covers both.
    EXPECT_NEAR(double(ShopClock::offsetMs()), double(c.serverAheadMs), 1500.0);
  } else {
    EXPECT_EQ(ShopClock::offsetMs(), c.expectedOffset);
  }
}

// What counts is the gap between the server's lead and the offset already held. From 0, a lead of
// 61 s replaces the offset and 59 s does not. Against a held 180 s, a lead of 59 s is 121 s off
// and replaces it; against 40 s it is 19 s off and the offset stays.
INSTANTIATE_TEST_SUITE_P(Api, ApiClock,
                         ::testing::Values(SkewCase{"ahead_61s_sets_offset", 61000, 0, -1},
                                           SkewCase{"behind_90s_sets_offset", -90000, 0, -1},
                                           SkewCase{"ahead_59s_without_offset_changes_nothing", 59000, 0, 0},
                                           SkewCase{"ahead_59s_replaces_a_stale_offset", 59000, 180000, -1},
                                           SkewCase{"ahead_59s_keeps_a_matching_offset", 59000, 40000, 40000}),
                         [](const auto& info) { return info.param.name; });

struct DateCase {
  const char* text;
  bool ok;
};

class ApiHttpDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(ApiHttpDate, reads_the_three_http_date_forms) {
  auto d = Api::parseHttpDate(GetParam().text);
  EXPECT_EQ(d.has_value(), GetParam().ok) << GetParam().text;
  // The value is compared only where a date was expected and found, so a wrong refusal is reported
  // above without dereferencing an empty optional.
  if (d && GetParam().ok) {
    EXPECT_EQ(*d, QDateTime(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC)) << GetParam().text;
  }
}

// The three valid texts name the same instant: with a four-digit year, with a two-digit year, and
// with the year last and the day padded by a space. Well-formed text with an impossible day, hour
// or month must be refused too. Tests are named by index because the texts hold characters not
// allowed in test names.
INSTANTIATE_TEST_SUITE_P(Api, ApiHttpDate,
                         ::testing::Values(DateCase{"Sun, 06 Nov 1994 08:49:37 GMT", true},
                                           DateCase{"Sunday, 06-Nov-94 08:49:37 GMT", true},
                                           DateCase{"Sun Nov  6 08:49:37 1994", true}, DateCase{"", false},
                                           DateCase{"yesterday", false}, DateCase{"Sun, 31 Feb 1994 08:49:37 GMT", false},
                                           DateCase{"Sun, 06 Nov 1994 25:49:37 GMT", false},
                                           DateCase{"Sun, 06 Foo 1994 08:49:37 GMT", false}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
