// The API client on the wire: each request leaves exactly once, whatever the
// peer does, and every shape of answer a server may send is read whole.

#include "core/session/api.h"

#include "core/session/http.h"
#include "tests/support/fake_time.h"
#include "tests/support/home_test.h"
#include "tests/support/raw_peer.h"
#include "tests/support/run_task.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// By default the peer leaves the connection open after its answer, so the client can send the next
// request on it.
RawPeer::Script reply(QByteArray bytes, bool close = false) { return RawPeer::reply(std::move(bytes), close); }

// The length matches the body: {"ok":true} is 11 bytes.
const QByteArray kOk = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nContent-Type: application/json\r\n\r\n{\"ok\":true}";

class ApiWire : public HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    Api::setBase(peer.base());
    Api::setToken(std::nullopt);
  }
  // The client keeps idle connections beyond a call. They are dropped here, while the peer still
  // exists, since it is a member destroyed only after TearDown.
  void TearDown() override {
    Api::dropConnections();
    Api::setToken(std::nullopt);
    HomeTest::TearDown();
  }
  ApiResult post(const QString& path = QStringLiteral("/sms/send"), std::optional<async::ms> timeout = std::nullopt) {
    return runTask(Api::post(path, Json{{"phone", "900000001"}}, timeout));
  }
  RawPeer peer;
};

TEST_F(ApiWire, a_peer_that_closes_without_answering_gets_the_request_once_and_the_caller_is_offline) {
  // An empty script sends nothing and hangs up once the request has arrived.
  peer.script = [](size_t, const QByteArray&) { return RawPeer::Script{}; };
  const ApiResult r = post();
  EXPECT_TRUE(r.offline);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.unsent);  // it did reach the peer
  // Lets pending events run before the count, so that a second sending still on its way would show
  // up.
  drainEvents();
  EXPECT_EQ(peer.requests().size(), 1u);
}

TEST_F(ApiWire, a_kept_alive_connection_that_closes_before_the_answer_is_not_sent_again) {
  // The first answer keeps the connection open; the second request travels on
  // it and the peer hangs up: the case in which Qt's own client resends.
  peer.script = [](size_t n, const QByteArray&) { return n == 0 ? reply(kOk) : RawPeer::Script{}; };
  EXPECT_TRUE(post().isOk());
  const ApiResult r = post();
  EXPECT_TRUE(r.offline);
  EXPECT_FALSE(r.unsent);
  drainEvents();
  EXPECT_EQ(peer.requests().size(), 2u);
  // One connection proves that the second request really travelled on the kept one. With two, the
  // test would have missed the case it is about.
  EXPECT_EQ(peer.connections(), 1);
}

TEST_F(ApiWire, an_idle_connection_the_server_closed_is_not_used_again) {
  peer.script = [](size_t, const QByteArray&) { return reply(kOk); };
  ASSERT_TRUE(post().isOk());
  peer.hangUp();  // the client has not run its event loop since
  // The client has to notice the closed socket before it writes. Writing first would lose the
  // request, and it may not be sent a second time.
  EXPECT_TRUE(post().isOk());
  EXPECT_EQ(peer.requests().size(), 2u);
  // The second request opened a connection of its own.
  EXPECT_EQ(peer.connections(), 2);
}

TEST_F(ApiWire, a_burst_of_requests_shares_one_connection) {
  peer.script = [](size_t, const QByteArray&) { return reply(kOk); };
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(post().isOk());
  EXPECT_EQ(peer.connections(), 1);
  EXPECT_EQ(peer.requests().size(), 5u);
}

TEST_F(ApiWire, the_request_goes_out_as_one_http_message_with_its_length) {
  peer.script = [](size_t, const QByteArray&) { return reply(kOk); };
  ASSERT_TRUE(post(QStringLiteral("/sms/send")).isOk());
  const QByteArray& req = peer.requests().at(0);
  EXPECT_TRUE(req.startsWith("POST /sapi/sms/send HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(peer.port()) + "\r\n"))
      << req.toStdString();
  // The body {"phone":"900000001"} is 21 bytes: 8 for the brace and the quoted name, 1 for the
  // colon, 11 for the quoted number and 1 for the closing brace.
  EXPECT_TRUE(req.contains("\r\nContent-Length: 21\r\n")) << req.toStdString();
  EXPECT_TRUE(req.endsWith("\r\n\r\n{\"phone\":\"900000001\"}")) << req.toStdString();
}

// Starts a call without waiting for it, so a test can act while it is under way; an empty optional
// means it has not ended. The path and body are locals of the coroutine and stay alive across the
// co_await, while the target of out must outlive the call.
QCoro::Task<void> postInto(std::optional<ApiResult>* out, std::optional<async::ms> timeout = std::nullopt) {
  const QString path = QStringLiteral("/sms/send");
  Json body{{"phone", "900000001"}};
  *out = co_await Api::post(path, std::move(body), timeout);
}

// A test's server waits for every connection the till holds before it stops:
// dropping them must also end one that carries a request still unanswered.
TEST_F(ApiWire, dropping_the_connections_ends_one_that_waits_for_its_answer) {
  FakeTime time;  // so no time limit ends the call
  // The peer takes the request and never answers.
  peer.script = [](size_t, const QByteArray&) { return RawPeer::Script{{}, false}; };
  std::optional<ApiResult> r;
  auto task = postInto(&r);
  // Dropping the connections earlier could catch the call before its request had left, and the
  // result would then be unsent.
  ASSERT_TRUE(spinUntil([&] { return peer.requests().size() == 1; }));
  Api::dropConnections();
  // Both ends must finish: the caller gets its result and the peer sees the connection close.
  ASSERT_TRUE(spinUntil([&] { return r && peer.openConnections() == 0; }));
  EXPECT_TRUE(r->offline);
  EXPECT_FALSE(r->unsent);
}

TEST_F(ApiWire, a_token_that_would_break_the_header_never_leaves) {
  // Written out as it is, the line break would end the Authorization line and turn the rest of the
  // token into a header of its own.
  Api::setToken(QStringLiteral("tok\r\nX-Admin: 1"));
  const ApiResult r = post();
  EXPECT_TRUE(r.offline);
  EXPECT_TRUE(r.unsent);
  drainEvents();
  EXPECT_TRUE(peer.requests().empty());
}

struct ShapeCase {
  const char* name;
  // Each piece is a delay in milliseconds and the bytes sent after it.
  std::vector<RawPeer::Piece> pieces;
  // Whether the peer hangs up after the last piece.
  bool close;
  bool offline;
  // Stays 0 when the call ends offline, even if a status line had arrived.
  int status;
  const char* body;  // the result's body as JSON text
  bool stalls = false;  // the peer sends no more while the call's time limit runs out
};

class ApiAnswerShapes : public ApiWire, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ApiAnswerShapes, are_read_whole_or_reported_offline) {
  const ShapeCase& c = GetParam();
  // The limit runs out only where the case says so, however slowly the
  // pieces arrive.
  FakeTime time;
  constexpr async::ms kLimit{400};
  peer.script = [&c](size_t, const QByteArray&) { return RawPeer::Script{c.pieces, c.close}; };
  std::optional<ApiResult> r;
  // Started without waiting, because a stalled case ends only when the test itself moves the
  // clock; a blocking call would never reach that step.
  auto task = postInto(&r, kLimit);
  if (c.stalls) {
    // The clock moves only after the request has arrived, so it is the wait for the answer that
    // runs out and not the connecting.
    ASSERT_TRUE(spinUntil([&] { return peer.requests().size() == 1; }));
    time.advance(kLimit);
  }
  ASSERT_TRUE(spinUntil([&] { return r.has_value(); }));
  EXPECT_EQ(r->offline, c.offline);
  EXPECT_EQ(r->status, c.status);
  EXPECT_EQ(dumpJson(r->body), c.body);
  drainEvents();
  EXPECT_EQ(peer.requests().size(), 1u);
}

// Has no length, so the body ends only at the zero-size chunk. Users wrap it in a QByteArray to
// append the chunks, as two plain literals cannot be added.
const char kChunkHead[] = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// Chunks of 5 and 6 bytes join to the 11 of {"ok":true}. A close ends the body properly only when
// the head gave neither a length nor chunks. After a promise of 50 bytes, or without the zero-size
// chunk, the same close means a cut-off answer, and the call is offline although the 11 bytes
// received are valid JSON. An interim 100 is skipped, and the 201 after it is the answer.
INSTANTIATE_TEST_SUITE_P(
    Api, ApiAnswerShapes,
    ::testing::Values(
        ShapeCase{"content_length", {{0, kOk}}, false, false, 200, R"({"ok":true})"},
        ShapeCase{"content_length_in_pieces",
                  {{0, "HTTP/1.1 200 OK\r\nContent-Le"}, {30, "ngth: 11\r\n\r\n{\"ok\""}, {30, ":true}"}},
                  false, false, 200, R"({"ok":true})"},
        ShapeCase{"chunked_with_extension_and_trailer",
                  {{0, QByteArray(kChunkHead) + "5;x=1\r\n{\"ok\"\r\n"}, {30, "6\r\n:true}\r\n0\r\nX-End: 1\r\n\r\n"}},
                  false, false, 200, R"({"ok":true})"},
        ShapeCase{"chunked_split_inside_the_size_line",
                  {{0, QByteArray(kChunkHead) + "B"}, {30, "\r\n{\"ok\":true}\r\n0\r\n\r\n"}}, false, false, 200,
                  R"({"ok":true})"},
        ShapeCase{"no_content", {{0, "HTTP/1.1 204 No Content\r\n\r\n"}}, false, false, 204, "{}"},
        ShapeCase{"body_until_close", {{0, "HTTP/1.0 200 OK\r\n\r\n{\"a\":1}"}}, true, false, 200, R"({"a":1})"},
        ShapeCase{"interim_answer_first",
                  {{0, "HTTP/1.1 100 Continue\r\n\r\n"}, {20, "HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\n{}"}},
                  false, false, 201, "{}"},
        ShapeCase{"server_error_page",
                  {{0, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 6\r\n\r\n<html>"}}, false, false, 502,
                  R"({"ok":false,"code":"server_error"})"},
        ShapeCase{"cut_off_body", {{0, "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"ok\":true}"}}, true, true, 0,
                  "{}"},
        ShapeCase{"cut_off_chunks", {{0, QByteArray(kChunkHead) + "B\r\n{\"ok\":true}\r\n"}}, true, true, 0, "{}"},
        ShapeCase{"bad_chunk_size", {{0, QByteArray(kChunkHead) + "zz\r\n{}\r\n0\r\n\r\n"}}, false, true, 0, "{}"},
        ShapeCase{"two_different_lengths",
                  {{0, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 11\r\n\r\n{\"ok\":true}"}}, false,
                  true, 0, "{}"},
        ShapeCase{"not_http", {{0, "SSH-2.0-OpenSSH_9.2\r\n\r\n"}}, false, true, 0, "{}"},
        ShapeCase{"head_stalls_past_the_limit", {}, false, true, 0, "{}", true},
        ShapeCase{"body_stalls_past_the_limit",
                  {{0, "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n{\"ok\""}}, false, true, 0, "{}", true}),
    [](const auto& info) { return info.param.name; });

// A chunk-size line ends at its CRLF and holds hexadecimal digits, then
// perhaps an extension. A bare CR or LF inside it is where a lenient reader
// would end the line: the two would then read different bodies.
struct ChunkLineCase {
  const char* name;
  QByteArray line;  // without its CRLF; the chunk after it is {"ok":true} (0xB bytes)
  // True if the body must be read, false if the whole answer must be refused as offline.
  bool read;
};

// GoogleTest finds this by argument lookup when it prints a parameter. The name stands in for the
// line, which may hold control bytes.
void PrintTo(const ChunkLineCase& c, std::ostream* os) { *os << c.name; }

// Each line is tried in one write and in pieces, because a reader that sees a CR or LF at the end
// of what it has so far could decide differently.
class ApiChunkLines : public ApiWire,
                      public ::testing::WithParamInterface<std::tuple<ChunkLineCase, bool /* in pieces */>> {};

TEST_P(ApiChunkLines, are_read_only_when_well_formed) {
  const auto& [c, inPieces] = GetParam();
  // No time limit runs out here: a line is judged as soon as it has ended.
  FakeTime time;
  const QByteArray answer = QByteArray(kChunkHead) + c.line + "\r\n{\"ok\":true}\r\n0\r\n\r\n";
  // The init-capture copies the structured binding, which a plain capture does not allow before
  // C++20. The answer is captured by reference and outlives the call below.
  peer.script = [&answer, inPieces = inPieces](size_t, const QByteArray&) {
    return inPieces ? RawPeer::Script{RawPeer::split(answer, 40), false} : reply(answer);
  };
  const ApiResult r = post();
  EXPECT_EQ(r.offline, !c.read);
  EXPECT_EQ(r.status, c.read ? 200 : 0);
  EXPECT_EQ(dumpJson(r.body), c.read ? R"({"ok":true})" : "{}");
}

// B and 00b both mean 11 bytes. In the cases with {"no":true} inside the line, a reader that ended
// the line at the bare CR or LF would take those 11 bytes as the body instead of {"ok":true}. The
// NUL case passes its length of 5, since a plain C string would end at the NUL.
const ChunkLineCase kChunkLines[] = {
    {"digits", "B", true},
    {"lower_case_digits", "00b", true},
    {"an_extension", "B;name=value", true},
    {"a_quoted_extension", "B;name=\"a b\"", true},
    {"blanks_before_the_extension", "B \t;x", true},
    {"a_bare_lf_after_the_digits", "B\n", false},
    {"a_bare_cr_after_the_digits", "B\r", false},
    {"a_bare_lf_before_the_digits", "\nB", false},
    // Read up to the bare LF, the line says 0xB bytes of {"no":true} follow.
    {"a_bare_lf_in_the_extension", "B;x\n{\"no\":true}", false},
    {"a_bare_cr_in_the_extension", "B;x\r{\"no\":true}", false},
    {"a_nul_in_the_extension", QByteArray("B;x\0y", 5), false},
};

INSTANTIATE_TEST_SUITE_P(Api, ApiChunkLines, ::testing::Combine(::testing::ValuesIn(kChunkLines), ::testing::Bool()),
                         [](const auto& info) {
                           // The suffix keeps the two runs of a line apart, as test names must be
                           // unique within the suite.
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_in_pieces" : "_in_one_write");
                         });

// The zero length ends the answer without a close, so the next hop does not have to wait for more.
QByteArray redirectTo(const QByteArray& status, const QByteArray& location) {
  return "HTTP/1.1 " + status + "\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

struct RedirectCase {
  const char* name;
  const char* status;
  bool crossOrigin;
  const char* nextMethod;  // nullptr: not followed
  // Whether the followed request must still end with the original JSON body.
  bool bodyKept;
};

class ApiRedirects : public ApiWire, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(ApiRedirects, are_followed_only_on_the_same_origin) {
  const RedirectCase& c = GetParam();
  const QByteArray location = c.crossOrigin
                                  ? "http://localhost:" + QByteArray::number(peer.port()) + "/sapi/moved"
                                  : QByteArray("/sapi/moved");
  peer.script = [&](size_t n, const QByteArray&) { return reply(n == 0 ? redirectTo(c.status, location) : kOk); };
  Api::setToken(QStringLiteral("tok-1"));
  const ApiResult r = post();
  drainEvents();
  // Returns before the second request is looked at, since there must be none.
  if (!c.nextMethod) {
    EXPECT_TRUE(r.offline);
    EXPECT_EQ(peer.requests().size(), 1u);
    return;
  }
  EXPECT_TRUE(r.isOk());
  ASSERT_EQ(peer.requests().size(), 2u);
  const QByteArray& next = peer.requests()[1];
  EXPECT_TRUE(next.startsWith(QByteArray(c.nextMethod) + " /sapi/moved HTTP/1.1\r\n")) << next.toStdString();
  // The token goes along because the target has the same origin as the base.
  EXPECT_TRUE(next.contains("Authorization: Bearer tok-1\r\n"));
  EXPECT_EQ(next.endsWith("{\"phone\":\"900000001\"}"), c.bodyKept);
}

// 307 and 308 repeat the POST with its body, while 303 asks for the result with a GET that has
// none.
INSTANTIATE_TEST_SUITE_P(Api, ApiRedirects,
                         ::testing::Values(RedirectCase{"temporary_keeps_the_post", "307 Temporary Redirect", false,
                                                        "POST", true},
                                           RedirectCase{"permanent_keeps_the_post", "308 Permanent Redirect", false,
                                                        "POST", true},
                                           RedirectCase{"see_other_becomes_a_get", "303 See Other", false, "GET", false},
                                           RedirectCase{"another_host_is_not_followed", "307 Temporary Redirect", true,
                                                        nullptr, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ApiWire, endless_redirects_end_offline) {
  peer.script = [](size_t, const QByteArray&) { return reply(redirectTo("302 Found", "/sapi/again")); };
  const ApiResult r = runTask(Api::get(QStringLiteral("/rev")));
  EXPECT_TRUE(r.offline);
  // The first request is no redirect, so it comes on top of the redirects the client is willing to
  // follow.
  EXPECT_EQ(peer.requests().size(), size_t(http::kMaxRedirects + 1));
}

TEST_F(ApiWire, a_chain_of_slow_redirects_shares_one_time_limit) {
  // Each hop alone answers well inside the limit; the chain does not.
  peer.script = [](size_t n, const QByteArray&) {
    // Three redirects and the final answer take 300 ms each, 1200 ms in all against a limit of 700
    // ms.
    return RawPeer::Script{{{300, n < 3 ? redirectTo("307 Temporary Redirect", "/sapi/again") : kOk}}, false};
  };
  const ApiResult r = post(QStringLiteral("/sms/send"), async::ms(700));
  EXPECT_TRUE(r.offline);
  EXPECT_FALSE(r.unsent);
  drainEvents();
  // Requests leave at about 0, 300 and 600 ms, and the limit ends the call during the third wait.
  // A slow machine may manage fewer, hence no exact count.
  EXPECT_LE(peer.requests().size(), 3u);
}

// ---- TLS ----

// A TLS peer on loopback with a certificate made for this run, answering
// every whole request with kOk.
class TlsPeer {
 public:
  // Makes a key and a self-signed certificate in dir, then listens with them. Each early return
  // leaves ready false, on which the tests skip instead of failing. The certificate names the IP
  // address because the client connects by address and the name check would otherwise fail even
  // for a trusted certificate.
  explicit TlsPeer(const QString& dir) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                   dir + "/key.pem", "-out", dir + "/cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1"});
    // Also false when the program could not be started, so a machine without openssl ends up here.
    if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) return;
    QFile certFile(dir + "/cert.pem"), keyFile(dir + "/key.pem");
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) return;
    cert = QSslCertificate(certFile.readAll());
    const QSslKey key(keyFile.readAll(), QSsl::Ec);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(cert);
    config.setPrivateKey(key);
    server_.setSslConfiguration(config);
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] {
      // One signal may stand for several waiting connections, so the loop takes them until none is
      // left.
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        QObject::connect(s, &QIODevice::readyRead, s, [this, s] {
          const QByteArray got = s->readAll();
          received += got.size();
          if (got.contains("\r\n\r\n")) s->write(kOk);
        });
      }
    });
    // Port 0 lets the system pick a free one, which base() reads back.
    ready = server_.listen(QHostAddress::LocalHost, 0) && !cert.isNull() && QSslSocket::supportsSsl();
  }
  QString base() const { return QStringLiteral("https://127.0.0.1:%1/sapi").arg(server_.serverPort()); }

  bool ready = false;
  QSslCertificate cert;
  qint64 received = 0;  // request bytes that arrived decrypted

 private:
  QSslServer server_;
};

class ApiTls : public ApiWire {
 protected:
  // The default TLS configuration belongs to the whole process, so a certificate trusted by one
  // test must not stay trusted in the next.
  void TearDown() override {
    QSslConfiguration::setDefaultConfiguration(saved_);
    ApiWire::TearDown();
  }
  // Taken when the fixture is built, before a test body can change the default.
  QSslConfiguration saved_ = QSslConfiguration::defaultConfiguration();
};

TEST_F(ApiTls, an_untrusted_certificate_fails_the_request_before_it_leaves) {
  TlsPeer tls(home());
  if (!tls.ready) GTEST_SKIP() << "no openssl or TLS backend here";
  Api::setBase(tls.base());
  Api::setToken(QStringLiteral("secret"));
  const ApiResult r = post();
  EXPECT_TRUE(r.offline);
  EXPECT_TRUE(r.unsent);
  drainEvents();
  // The handshake failed before any request byte, token included, could be sent.
  EXPECT_EQ(tls.received, 0);
}

TEST_F(ApiTls, a_trusted_certificate_carries_the_request) {
  TlsPeer tls(home());
  if (!tls.ready) GTEST_SKIP() << "no openssl or TLS backend here";
  QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
  // A self-signed certificate is its own issuer, so adding it as an authority is enough to make it
  // trusted.
  trusting.addCaCertificate(tls.cert);
  // Has to come before the call, whose connection takes the default configuration when it is set
  // up.
  QSslConfiguration::setDefaultConfiguration(trusting);
  Api::setBase(tls.base());
  const ApiResult r = post();
  EXPECT_TRUE(r.isOk());
  // Shows that the answer came from this peer over TLS, as the counter holds decrypted bytes.
  EXPECT_GT(tls.received, 0);
}

}  // namespace
