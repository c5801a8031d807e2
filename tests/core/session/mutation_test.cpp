// Mutated input, a few thousand times with a fixed seed: sync replies,
// preference files and older shop files. Nothing may crash, and nothing
// waiting to be sent may go unless a real answer accepted it.

#include "tests/core/session/session_fixture.h"

#include "core/base/files.h"
#include "core/base/iso_time.h"
#include "core/base/shop_clock.h"

#include <QDir>
#include <random>

namespace {

// The seed makes a failing round repeatable with the same standard library. The engine's numbers
// are fixed by the standard but the distribution's are not, so another library may produce other
// edits.
class Mutator {
 public:
  explicit Mutator(unsigned seed) : rng_(seed) {}

  std::string operator()(std::string s) {
    // One to three edits, each made on the result of the one before, so a later edit can hit what
    // an earlier one put in.
    const int edits = 1 + pick(3);
    for (int i = 0; i < edits; ++i) s = once(std::move(s));
    return s;
  }

 private:
  // n must be at least 1, as the range runs from 0 to n - 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // For an empty string this gives 0, which insert, erase and resize accept but which is no byte
  // to change. The cases that write to s[at(s)] therefore check for emptiness first.
  size_t at(const std::string& s) { return s.empty() ? 0 : size_t(pick(int(s.size()))); }

  std::string once(std::string s) {
    static const std::vector<std::string> kTokens = {
        "null", "true", "false", "\"\"", "\"abc\"", "-1", "1e308", "0.5", "[]", "{}", "\"0001-01-01T00:00:00Z\"",
        "\"2999-12-31T23:59:59Z\"", "\"2025-13-45T99:99:99Z\"", "\"ok\":false", "\"ok\":\"false\"", "\xff\xfe",
        "\"has_more\":true", "\"next\":{\"p\":1}"};
    switch (pick(8)) {
      case 0:  // flip a byte
        // The mask has a single bit set, from 1 to 128, so the result may also stop being valid
        // UTF-8.
        if (!s.empty()) s[at(s)] ^= char(1 << pick(8));
        break;
      case 1:  // cut the end off
        s.resize(at(s));
        break;
      case 2: {  // drop a range
        const size_t from = at(s);
        // Takes 0 to 15 bytes, and erase stops at the end of the string. A draw of 0 leaves the
        // text whole, one of the ways an untouched reply gets through.
        s.erase(from, size_t(pick(16)));
        break;
      }
      case 3:  // a token somewhere
        s.insert(at(s), kTokens[size_t(pick(int(kTokens.size())))]);
        break;
      case 4: {  // nesting far past anything real
        // 100, 5100 or 10100 brackets that are never closed, to try how the parser copes with
        // depth.
        const size_t depth = 100 + size_t(pick(3)) * 5000;
        const size_t where = at(s);
        s.insert(where, std::string(depth, pick(2) ? '[' : '{'));
        break;
      }
      case 5: {  // repeat a slice
        const size_t from = at(s);
        s.insert(at(s), s.substr(from, size_t(pick(32))));
        break;
      }
      case 6:  // a captive portal instead
        s = "<html><head><title>Wi-Fi</title></head><body>Sign in</body></html>";
        break;
      default:  // replace a byte with a structural one
        if (!s.empty()) s[at(s)] = "{}[]\":,"[pick(7)];
        break;
    }
    return s;
  }

  std::mt19937 rng_;
};

// What the till may treat as the server accepting a push.
bool acceptable(const std::string& reply) {
  // States the acceptance rule apart from the sync code, so that the two can be held against each
  // other. ok may be null or true, while the text "false" fails for not being a boolean.
  const auto j = parseJson(reply);
  if (!j || !j->is_object()) return false;
  const Json& ok = member(*j, "ok");
  if (!(ok.is_null() || (ok.is_boolean() && ok.get<bool>()))) return false;
  const Json& t = member(*j, "server_time");
  if (!t.is_string()) return false;
  const auto p = iso::parse(textOf(t));
  // A date without a time of day is not enough to set a clock by.
  if (!p || !p->hasTime) return false;
  const QDateTime at = p->asUtc();
  // The distance is taken without its sign, so a server time too far in the past is refused just
  // like one too far ahead.
  return at.isValid() && std::llabs(async::nowUtc().msecsTo(at)) <= ShopClock::kMaxOffsetMs;
}

class Mutation : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    signIn();
  }
};

// Each round queues one new record and one stock operation and then answers the push with a
// mutated reply. If the reply is not acceptable, both must still be waiting afterwards.
TEST_F(Mutation, sync_replies_never_lose_a_record_or_an_operation) {
  const std::string base =
      R"({"ok":true,"server_time":"2025-03-08T12:00:00.000Z","rev":5,"has_more":false,)"
      R"("pull":{"clients":[{"uuid":"srv1","name":"x","updatedAt":"2025-03-08T11:00:00.000Z"}],)"
      R"("products":[{"uuid":"p1","name":"Хлеб","price":10,"stock":3,"updatedAt":"2025-03-08T11:00:00.000Z"}]}})";
  Mutator mutate(20261217);
  int accepted = 0;
  for (int i = 0; i < 1000; ++i) {
    Rec c = store().put("clients", Json{{"name", "c" + std::to_string(i)}});
    const QString uuid = textOf(member(*c, "uuid"));
    const Json op = store().stockOp("receive", "p1", std::nullopt, 1.0, std::nullopt);
    const QString opId = textOf(member(op, "uuid"));
    const std::string reply = mutate(base);
    server.answerPath("/sapi/sync", {ScriptServer::json(200, reply)});
    runTask(Sync::run(true));
    // The checks below need the shop's store, so a reply that signed the till out ends the test
    // here with its round number.
    if (!App::I().store()) FAIL() << "signed out by reply " << i;
    const bool kept = store().dirty("clients").contains(uuid);
    bool opKept = false;
    for (const Json& o : store().ops()) opKept = opKept || textOf(member(o, "uuid")) == opId;
    if (!acceptable(reply)) {
      ASSERT_TRUE(kept) << "reply " << i << ": " << reply.substr(0, 300);
      ASSERT_TRUE(opKept) << "reply " << i << ": " << reply.substr(0, 300);
    } else {
      // An acceptable reply is only counted. The test does not demand that the queue was emptied,
      // since it guards against loss and not against sending twice.
      ++accepted;
    }
    // Next round starts from a clean queue, as after a good pass.
    server.answerPath("/sapi/sync", {ScriptServer::json(200, R"({"ok":true,"server_time":"2025-03-08T12:00:00.000Z"})")});
    ASSERT_TRUE(runTask(Sync::run(true))) << "reply " << i;
  }
  // The mutations leave some replies whole, so both branches ran.
  EXPECT_GT(accepted, 0);
}

TEST_F(Mutation, preference_files_load_or_are_set_aside) {
  const std::string base = R"({"lang":"ru","dial":"+992","recents":[{"phone":"900000001","name":"Анна"}],)"
                           R"("accent:7":"teal","introLists":{"ru":["a\nb"]},"fontScale":1.1})";
  Mutator mutate(7);
  for (int i = 0; i < 800; ++i) {
    const std::string text = mutate(base);
    ASSERT_TRUE(files::writeAtomic(at("prefs.json"), QByteArray::fromStdString(text)));
    // A copy set aside in an earlier round would otherwise be there to satisfy this round's check.
    QFile::remove(at("prefs.json.bad"));
    // Drops what is held in memory, so that the load below has to read the file just written.
    Prefs::unload();
    loadPrefs();
    const auto parsed = parseJson(text);
    if (parsed && parsed->is_object()) {
      EXPECT_EQ(dumpJson(Prefs::map()), dumpJson(*parsed)) << i;
    } else {
      // Text that parses but is not an object, such as a bare array, counts as bad too. The
      // preferences start empty and the file is kept byte for byte under the .bad name.
      EXPECT_TRUE(Prefs::map().empty()) << i;
      EXPECT_EQ(files::readAll(at("prefs.json.bad")).value_or(""), QByteArray::fromStdString(text)) << i;
    }
  }
}

TEST_F(Mutation, older_shop_files_import_whole_or_stay_beside_the_store) {
  const std::string base =
      R"({"data":{"clients":{"c1":{"uuid":"c1","name":"Анна","updatedAt":"2025-03-01T10:00:00.000Z"}},)"
      R"("products":{"p1":{"uuid":"p1","name":"Хлеб","price":10,"stock":4}}},"dirty":{"clients":["c1"]},)"
      R"("stockOps":[{"uuid":"o1","kind":"receive","productId":"p1","delta":2}],"since":"2025-03-01T00:00:00.000Z",)"
      R"("clockOffsetMs":1200,"rev":3})";
  Mutator mutate(99);
  for (int i = 0; i < 300; ++i) {
    // A directory for each round, so that no store from an earlier round is found in place of the
    // old file.
    const QString dir = at(QStringLiteral("legacy%1").arg(i));
    QDir().mkpath(dir);
    const QString file = QDir(dir).filePath(Store::legacyFileName(9));
    const std::string text = mutate(base);
    ASSERT_TRUE(files::writeAtomic(file, QByteArray::fromStdString(text)));
    StoreOpen o = runTask(Store::open(dir, 9));
    // Opening has to succeed however badly the old file is damaged, since a shop must be able to
    // start without it.
    ASSERT_TRUE(o) << i << " " << o.error.toStdString();
    const bool imported = QFile::exists(file + ".migrated");
    // What was not imported is still there to try again; nothing half-imported.
    if (!imported) {
      EXPECT_TRUE(QFile::exists(file)) << i;
      // The base text carries one unsent client and one stock operation, so a partial import could
      // show up here as a count above 0.
      EXPECT_EQ(o.store->pendingCount(), 0) << i;
    }
    // The offset comes from the file and may have been mutated, so it has to respect the same
    // limit as one taken from a server's reply.
    EXPECT_LE(std::llabs(o.store->clockOffsetMs()), ShopClock::kMaxOffsetMs) << i;
    // Closed before its directory is removed, so that the store is not left working on deleted
    // files.
    runTask(o.store->close());
    QDir(dir).removeRecursively();
  }
}

}  // namespace
