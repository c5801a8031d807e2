// Replies that are no real answer, server times that are no time, pulled
// stamps that are no stamp and damaged shop files: none of them may cost a
// record waiting to be sent or an operation in the queue.

#include "tests/core/session/session_fixture.h"

#include "core/base/shop_clock.h"
#include "core/loyalty/promos.h"
#include "core/session/http.h"
#include "tests/support/raw_peer.h"

#include <QFile>
#include <tuple>

namespace {

// Stands for a Wi-Fi login page that takes the place of the server's answer: HTML, with nothing in
// it that could be read as a reply.
ScriptServer::Answer portalPage() {
  ScriptServer::Answer a;
  a.body = "<html>portal</html>";
  a.contentType = "text/html";
  return a;
}

// Each test starts signed in to shop 7 with the first sync done, so since already holds a time.
// Tests then script a new reply, make local work and run a further pass.
class SyncHostile : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    signIn();
  }
  bool pass() { return runTask(Sync::run(true)); }
  // Puts a new client in the store, which marks it dirty, and returns its uuid so that a test can
  // find the mark again.
  QString dirtyClient() {
    Rec c = store().put("clients", Json{{"name", "Анна"}});
    return textOf(member(*c, "uuid"));
  }
  // Operations wait in a queue of their own, apart from dirty records, so both kinds of local work
  // need checking.
  void queueOp() { store().stockOp("receive", "p1", std::nullopt, 2.0, std::nullopt); }
};

struct ReplyCase {
  const char* name;
  int status;
  // Owned text rather than a pointer, because one of the replies is built at run time.
  std::string body;
  std::string contentType;
};

class SyncBadReply : public SyncHostile, public ::testing::WithParamInterface<ReplyCase> {};

// A pass that takes a bad reply for success would clear the dirty mark and empty the queue, and no
// later pass would send that work. Moving since would also skip changes that were never pulled.
TEST_P(SyncBadReply, keeps_every_record_dirty_and_every_operation_queued) {
  const QString uuid = dirtyClient();
  queueOp();
  const auto since = store().since();
  ScriptServer::Answer a;
  a.status = GetParam().status;
  a.body = GetParam().body;
  a.contentType = GetParam().contentType;
  server.answerPath("/sapi/sync", {a});
  EXPECT_FALSE(pass());
  EXPECT_TRUE(store().dirty("clients").contains(uuid));
  EXPECT_EQ(store().ops().size(), 1u);
  EXPECT_EQ(store().since(), since);
  EXPECT_NE(App::I().syncState(), QStringLiteral("idle"));
}

// Valid in form but nested 100000 deep: a parser that calls itself for each level without a limit
// could run out of stack here.
std::string deepReply() {
  return "{\"ok\":true,\"server_time\":\"2025-03-08T12:00:00.000Z\",\"pull\":" + std::string(100000, '[') +
         std::string(100000, ']') + "}";
}

// A status of 200 proves nothing by itself. The body must be an object whose ok is a real true,
// not text, with a server_time that is text and a believable date. 1741435200000 is the very
// moment of the good replies in milliseconds, and is still refused for its type.
INSTANTIATE_TEST_SUITE_P(
    Sync, SyncBadReply,
    ::testing::Values(
        ReplyCase{"captive_portal_page", 200, "<html><body>Log in to the Wi-Fi</body></html>", "text/html"},
        ReplyCase{"truncated_json", 200, R"({"ok":true,"server_time":"2025-03-08T1)", "application/json"},
        ReplyCase{"ok_as_text_false", 200, R"({"ok":"false","server_time":"2025-03-08T12:00:00.000Z"})",
                  "application/json"},
        ReplyCase{"list", 200, R"([1,2,3])", "application/json"},
        ReplyCase{"no_server_time", 200, R"({"ok":true})", "application/json"},
        ReplyCase{"server_time_not_a_time", 200, R"({"ok":true,"server_time":"abc"})", "application/json"},
        ReplyCase{"server_time_a_number", 200, R"({"ok":true,"server_time":1741435200000})", "application/json"},
        ReplyCase{"server_time_in_year_1", 200, R"({"ok":true,"server_time":"0001-01-01T00:00:00.000Z"})",
                  "application/json"},
        ReplyCase{"server_time_in_year_2999", 200, R"({"ok":true,"server_time":"2999-01-01T00:00:00.000Z"})",
                  "application/json"},
        ReplyCase{"nested_100000_deep", 200, deepReply(), "application/json"}),
    [](const auto& info) { return info.param.name; });

TEST_F(SyncHostile, a_server_time_in_year_1_moves_neither_since_nor_the_clock) {
  // The offset is kept twice, in the running clock and in the store. Year 1 taken as the server's
  // time would shift both by some two thousand years, and local times with them.
  const qint64 offset = ShopClock::offsetMs();
  server.answerPath("/sapi/sync", {ScriptServer::json(200, R"({"ok":true,"server_time":"0001-01-01T00:00:00.000Z"})")});
  EXPECT_FALSE(pass());
  EXPECT_EQ(ShopClock::offsetMs(), offset);
  EXPECT_EQ(store().clockOffsetMs(), offset);
  // The next good answer is taken as usual.
  server.answerPath("/sapi/sync", {ScriptServer::json(200, R"({"ok":true,"server_time":"2025-03-08T12:00:00.000Z"})")});
  EXPECT_TRUE(pass());
  EXPECT_EQ(store().since(), QStringLiteral("2025-03-08T12:00:00.000Z"));
}

TEST_F(SyncHostile, a_page_that_is_no_answer_ends_the_pull_without_moving_since) {
  const auto since = store().since();
  // The answers go out in turn. The first page is good and promises more, so the pass asks again
  // and gets the portal page.
  server.answerPath("/sapi/sync",
                    {ScriptServer::json(200, R"({"ok":true,"server_time":"2025-03-08T12:30:00.000Z","has_more":true,"next":{"p":1}})"),
                     portalPage()});
  EXPECT_FALSE(pass());
  // The first page's 12:30 must not be saved: the next pass would then start from there and miss
  // what the second page should have brought.
  EXPECT_EQ(store().since(), since);
}

struct StampCase {
  const char* name;
  // JSON rather than text, since a bad stamp may be of another type altogether.
  Json stamp;
};

class SyncPulledStamp : public SyncHostile, public ::testing::WithParamInterface<StampCase> {};

TEST_P(SyncPulledStamp, a_malformed_stamp_never_beats_a_local_unsent_change) {
  const QString uuid = dirtyClient();
  Json pulled{{"uuid", uuid.toStdString()}, {"name", "server"}, {"updatedAt", GetParam().stamp}};
  // True means the pulled record was dealt with, not that it replaced the local one; the next
  // lines show the local name and its dirty mark still there.
  ASSERT_TRUE(store().applyRemote("clients", pulled));
  EXPECT_EQ(textOf(member(*store().get("clients", uuid), "name")), QStringLiteral("Анна"));
  EXPECT_TRUE(store().dirty("clients").contains(uuid));
}

// A plain comparison would let some of these win: as text, "abc" sorts after every stamp that
// starts with a digit. A malformed stamp has to count as older than a local change instead.
INSTANTIATE_TEST_SUITE_P(Sync, SyncPulledStamp,
                         ::testing::Values(StampCase{"text", Json("abc")}, StampCase{"number", Json(99999999999999)},
                                           StampCase{"object", Json{{"t", 1}}},
                                           StampCase{"impossible_date", Json("2025-13-45T99:99:99Z")},
                                           StampCase{"missing", Json()}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SyncHostile, a_later_real_stamp_still_replaces_the_local_change) {
  const QString uuid = dirtyClient();
  // The counterpart of the malformed stamps: a valid stamp far in the future does win, so the
  // local change is not kept at any price.
  Json pulled{{"uuid", uuid.toStdString()}, {"name", "server"}, {"updatedAt", "2099-01-01T00:00:00.000Z"}};
  ASSERT_TRUE(store().applyRemote("clients", pulled));
  EXPECT_EQ(textOf(member(*store().get("clients", uuid), "name")), QStringLiteral("server"));
}

// Promo uses and bonus rules are local work dropped on success too.
TEST_F(SyncHostile, a_captive_portal_page_does_not_count_a_promo_use) {
  server.answerPath("/sapi/pos/promos/use", {portalPage()});
  // The use is written straight into the preferences, as if made earlier, with the shop that is
  // signed in. It may leave this list only once the server has really answered.
  Prefs::set(QStringLiteral("promoUses"),
             Json::array({Json{{"code", "SALE10"}, {"order_id", "o1"}, {"discount", 5}, {"shop", 7}}}));
  runTask(Promos::flush());
  drainEvents();
  const Json& uses = Prefs::value(QStringLiteral("promoUses"));
  ASSERT_TRUE(uses.is_array());
  EXPECT_EQ(uses.size(), 1u);
  // A real answer does count it.
  server.answerPath("/sapi/pos/promos/use", {ScriptServer::json(200, R"({"ok":true,"uses":1})")});
  runTask(Promos::flush());
  drainEvents();
  EXPECT_TRUE(Prefs::value(QStringLiteral("promoUses")).empty());
}

// ---- answers a careful reader refuses ----

const QByteArray kSyncOk = R"({"ok":true,"server_time":"2025-03-08T12:00:00.000Z"})";
// The body is 52 bytes long, so this is "34". It must stay below kSyncOk, as globals in one source
// file are initialised from top to bottom.
const QByteArray kHex = QByteArray::number(kSyncOk.size(), 16);

// The sync's answer framed by its length, after the given status line and
// extra head lines.
QByteArray sized(const QByteArray& extra = {}, const QByteArray& status = "HTTP/1.1 200 OK") {
  // The extra lines are pasted in as they are, so each has to bring its own line end.
  return status + "\r\nContent-Type: application/json\r\n" + extra +
         "Content-Length: " + QByteArray::number(kSyncOk.size()) + "\r\n\r\n" + kSyncOk;
}

// The sync's answer in one chunk whose size line is given.
QByteArray chunked(const QByteArray& sizeLine, const QByteArray& extra = {},
                   const QByteArray& status = "HTTP/1.1 200 OK") {
  // The size line is not checked or completed here, which lets a case pass in a malformed one
  // while the rest of the answer stays correct.
  return status + "\r\nTransfer-Encoding: chunked\r\n" + extra + "\r\n" + sizeLine + "\r\n" + kSyncOk + "\r\n0\r\n\r\n";
}

// A length-framed answer whose head, empty line included, is size bytes.
QByteArray headOfSize(qsizetype size) {
  // Measures the head with an empty pad, adding 4 for the line ends that close it. That gives 80
  // bytes, so a head of 100 gets 20 letters of padding. The size asked for must not be smaller
  // than the bare head.
  const qsizetype bare = sized("X-Pad: \r\n").indexOf("\r\n\r\n") + 4;
  return sized("X-Pad: " + QByteArray(size - bare, 'p') + "\r\n");
}

// A chunked answer whose size line (without its line end) is size bytes.
QByteArray chunkLineOfSize(qsizetype size) { return chunked(kHex + ';' + QByteArray(size - kHex.size() - 1, 'e')); }

// The length is the true size of the chunked text, 63 bytes, so either framing would read well
// alone. The refusal can come only from having both, where two readers could disagree on where the
// answer ends.
QByteArray bothFramings() {
  const QByteArray body = kHex + "\r\n" + kSyncOk + "\r\n0\r\n\r\n";
  return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
         "\r\nTransfer-Encoding: chunked\r\n\r\n" + body;
}

struct FramingCase {
  const char* name;
  QByteArray answer;
  bool accepted;
};

// GoogleTest finds this function by its name and argument type, and then prints the case's name in
// place of the raw answer.
void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

// An answer can reach the client in one read or spread over many; the verdict has to be the same.
enum class Delivery { Whole, Pieces };

class SyncFraming : public SyncHostile, public ::testing::WithParamInterface<std::tuple<FramingCase, Delivery>> {
 protected:
  void TearDown() override {
    // Closes connections that the API still keeps open to this test's peer, so that none is left
    // for a later test.
    Api::dropConnections();
    SyncHostile::TearDown();
  }
  RawPeer peer;
};

// The same local work is at stake as with bad bodies, but here the body is good and the framing
// around it decides. An accepted answer clears the mark and the queue; a refused one leaves both,
// along with since.
TEST_P(SyncFraming, a_push_answer_counts_only_when_well_formed_however_it_arrives) {
  const auto& [c, delivery] = GetParam();
  const QString uuid = dirtyClient();
  queueOp();
  const auto since = store().since();
  // Only now, because the sign-in in SetUp needs the scripted server.
  Api::setBase(peer.base());
  // A lambda in C++17 can't capture structured bindings directly, so both are captured under new
  // names. Request 0 is the push and gets the answer under test; later ones get a plain good
  // reply.
  peer.script = [&c = c, delivery = delivery](size_t n, const QByteArray&) {
    if (n > 0) return RawPeer::reply("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n{\"ok\":true}");
    if (delivery == Delivery::Whole) return RawPeer::reply(c.answer);
    return RawPeer::Script{RawPeer::split(c.answer, 200), false};
  };
  EXPECT_EQ(pass(), c.accepted);
  EXPECT_EQ(store().dirty("clients").contains(uuid), !c.accepted);
  EXPECT_EQ(store().ops().size(), c.accepted ? 0u : 1u);
  if (!c.accepted) {
    EXPECT_EQ(store().since(), since);
    // Bad framing counts as having reached no server, so the state is offline.
    EXPECT_EQ(App::I().syncState(), QStringLiteral("offline"));
  }
  // A refused answer's connection is closed, never used for the next request.
  EXPECT_TRUE(runTask(Api::get(QStringLiteral("/rev"))).isOk());
  // One push and one read of /rev. A third request would mean that the refused push had been sent
  // again by itself.
  EXPECT_EQ(peer.requests().size(), 2u);
  // After a well-formed answer the connection is used again, so one serves both requests. After a
  // refused one it is unclear where the next answer would begin, so a second is opened.
  EXPECT_EQ(peer.connections(), c.accepted ? 1 : 2);
}

// The zero byte is added as a single character, because a QByteArray made from a plain literal
// would end at it.
QByteArray nulInValue() { return sized(QByteArray("X-Shop: 7") + '\0' + QByteArray("8\r\n")); }

// Both limits are tried at their exact size and one byte past it. The size lines with 0x, a plus
// sign or a leading blank matter because common number parsers such as strtol accept all three. A
// blank after the size is fine before an extension, but not at the end of the line.
INSTANTIATE_TEST_SUITE_P(
    Sync, SyncFraming,
    ::testing::Combine(
        ::testing::Values(FramingCase{"by_length", sized(), true}, FramingCase{"chunked", chunked(kHex), true},
                          FramingCase{"chunk_size_with_leading_zeros", chunked("000" + kHex), true},
                          FramingCase{"chunk_extension_after_blanks", chunked(kHex + " \t;a=b"), true},
                          FramingCase{"head_at_its_limit", headOfSize(http::kMaxHead), true},
                          FramingCase{"chunk_line_at_its_limit", chunkLineOfSize(http::kMaxChunkLine), true},
                          FramingCase{"length_and_chunked", bothFramings(), false},
                          FramingCase{"chunked_in_http_1_0", chunked(kHex, {}, "HTTP/1.0 200 OK"), false},
                          FramingCase{"status_099", sized({}, "HTTP/1.1 099 Odd"), false},
                          FramingCase{"status_600", sized({}, "HTTP/1.1 600 Odd"), false},
                          FramingCase{"chunk_size_0x", chunked("0x" + kHex), false},
                          FramingCase{"chunk_size_with_sign", chunked("+" + kHex), false},
                          FramingCase{"chunk_size_after_a_blank", chunked(" " + kHex), false},
                          FramingCase{"chunk_size_before_a_blank", chunked(kHex + " "), false},
                          FramingCase{"chunk_size_not_hex", chunked(kHex + "g"), false},
                          FramingCase{"blank_before_a_colon", sized("X-Shop : 7\r\n"), false},
                          FramingCase{"bare_cr_in_a_value", sized("X-Shop: 7\r8\r\n"), false},
                          FramingCase{"bare_lf_in_a_value", sized("X-Shop: 7\n8\r\n"), false},
                          FramingCase{"nul_in_a_value", nulInValue(), false},
                          FramingCase{"http_1_2", sized({}, "HTTP/1.2 200 OK"), false},
                          FramingCase{"http_2_0", sized({}, "HTTP/2.0 200 OK"), false},
                          FramingCase{"http_0_9", sized({}, "HTTP/0.9 200 OK"), false},
                          FramingCase{"head_past_its_limit", headOfSize(http::kMaxHead + 1), false},
                          FramingCase{"chunk_line_past_its_limit", chunkLineOfSize(http::kMaxChunkLine + 1), false}),
        ::testing::Values(Delivery::Whole, Delivery::Pieces)),
    [](const auto& info) {
      // Each framing runs once per delivery, so its name alone would occur twice, and GoogleTest
      // needs unique names.
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == Delivery::Whole ? "_in_one_write" : "_in_pieces");
    });

}  // namespace
