/*
 * Tests how a release feed becomes an installer offer, first as pure parsing and then as full
 * checks over a local scripted HTTP server. The parsing tests feed JSON to Release::parse, whose
 * verdict depends on the site base held statically by Updater, so each of them sets that base
 * first and puts the loopback address back afterwards. The later tests share the Updater::I()
 * singleton, which their fixture resets before and after each test, and they look at the held
 * release, error and check time after a check. Tests about waiting use FakeTime, so twenty seconds
 * or twenty minutes pass at once.
 */
#include "core/session/updater.h"

#include "core/session/api.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/support/script_server.h"

#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;

// The installer addresses in the accepted parse cases must match this in scheme, host and port, so
// changing it means changing the tables too.
const QString kSite = QStringLiteral("https://tarvell.example");
const std::string kDigest(64, 'a');
// 64 hex digits like kDigest but in capitals, to show that the parser hands back the digest in
// lower case.
const std::string kUpperDigest = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";

// The text must be valid JSON, since the result is unwrapped without a check. The parse cases
// therefore use wrong shapes and values, not malformed text.
Json J(const std::string& text) { return parseJson(text).value(); }

// ---- Release.parse -------------------------------------------------------------

struct ParseCase {
  // Becomes part of the test name, so it must be unique in the table and hold only ASCII letters,
  // digits and underscores.
  const char* name;
  std::string feed;
  std::optional<qint64> build;  // none: no release
  // This and the two fields below are compared only when build is set; rows that expect no release
  // leave them at their defaults.
  qint64 size = 0;
  std::string sha256 = {};
  std::string url = {};
};

std::string entry(const std::string& fields) { return "{" + fields + "}"; }
// A valid size and digest without a trailing comma, so it goes last in an entry or needs a comma
// after it. Cases built with it can fail only because of the fields put in front.
const std::string kOk = R"("size":100,"sha256":")" + kDigest + R"(")";

// Each rejected row breaks one rule while the rest of its entry stays valid, apart from the last
// two, which aren't objects at all. The first row shows the accepted leniency: build "15" and size
// "262144" are texts read as numbers, and the outer build 99 is ignored because a windows object
// is present. Leniency ends at decimals: both "15.0" and 15.0 give no release.
const ParseCase kParseCases[] = {
    {"windows_entry_with_texts_and_upper_digest",
     R"({"windows":{"version":"1.1.3","build":"15","setup":"https://tarvell.example/d/S.exe","size":"262144","sha256":")" +
         kUpperDigest + R"("},"build":99})",
     15, 262144, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789", "https://tarvell.example/d/S.exe"},
    {"top_level_read_without_windows", entry(R"("build":16,"url":"https://tarvell.example/S.exe",)" + kOk), 16, 100,
     kDigest, "https://tarvell.example/S.exe"},
    {"windows_not_an_object_reads_top_level",
     entry(R"("windows":"yes","build":16,"url":"https://tarvell.example/S.exe",)" + kOk), 16, 100, kDigest,
     "https://tarvell.example/S.exe"},
    {"null_setup_falls_back_to_url",
     entry(R"("build":15,"setup":null,"url":"https://tarvell.example/U.exe",)" + kOk), 15, 100, kDigest,
     "https://tarvell.example/U.exe"},
    {"setup_wins_over_url",
     entry(R"("build":15,"setup":"https://tarvell.example/S.exe","url":"https://tarvell.example/U.exe",)" + kOk), 15,
     100, kDigest, "https://tarvell.example/S.exe"},
    {"build_zero_is_none", entry(R"("build":0,"setup":"https://tarvell.example/S.exe",)" + kOk), std::nullopt},
    {"missing_build_is_none", entry(R"("setup":"https://tarvell.example/S.exe",)" + kOk), std::nullopt},
    {"negative_build_is_none", entry(R"("build":-3,"setup":"https://tarvell.example/S.exe",)" + kOk), std::nullopt},
    {"decimal_text_build_is_none", entry(R"("build":"15.0","setup":"https://tarvell.example/S.exe",)" + kOk),
     std::nullopt},
    {"real_number_build_is_none", entry(R"("build":15.0,"setup":"https://tarvell.example/S.exe",)" + kOk),
     std::nullopt},
    {"plain_http_address_is_none", entry(R"("build":15,"setup":"http://tarvell.example/S.exe",)" + kOk), std::nullopt},
    {"other_host_is_none", entry(R"("build":15,"setup":"https://evil.example/S.exe",)" + kOk), std::nullopt},
    {"host_with_site_as_prefix_is_none", entry(R"("build":15,"setup":"https://tarvell.example.evil.io/S.exe",)" + kOk),
     std::nullopt},
    {"site_with_other_port_is_none", entry(R"("build":15,"setup":"https://tarvell.example:8443/S.exe",)" + kOk),
     std::nullopt},
    {"missing_address_is_none", entry(R"("build":15,)" + kOk), std::nullopt},
    {"missing_digest_is_none", entry(R"("build":15,"setup":"https://tarvell.example/S.exe","size":100)"),
     std::nullopt},
    {"short_digest_is_none",
     entry(R"("build":15,"setup":"https://tarvell.example/S.exe","size":100,"sha256":")" + std::string(63, 'a') +
           R"(")"),
     std::nullopt},
    {"non_hex_digest_is_none",
     entry(R"("build":15,"setup":"https://tarvell.example/S.exe","size":100,"sha256":")" + std::string(64, 'g') +
           R"(")"),
     std::nullopt},
    {"zero_size_is_none",
     entry(R"("build":15,"setup":"https://tarvell.example/S.exe","size":0,"sha256":")" + kDigest + R"(")"),
     std::nullopt},
    {"missing_size_is_none", entry(R"("build":15,"setup":"https://tarvell.example/S.exe","sha256":")" + kDigest + R"(")"),
     std::nullopt},
    {"array_is_none", R"([{"build":15}])", std::nullopt},
    {"text_is_none", R"("build 15")", std::nullopt},
};

class ReleaseParse : public ::testing::TestWithParam<ParseCase> {
 protected:
  // The base has to be in place before parse runs, because the installer address is judged against
  // it.
  void SetUp() override { Updater::setSiteBase(kSite); }
  void TearDown() override { Updater::setSiteBase(QStringLiteral("http://127.0.0.1:8787")); }
};

TEST_P(ReleaseParse, gives_a_release_only_for_a_verifiable_installer_on_the_site) {
  const ParseCase& c = GetParam();
  const auto r = Release::parse(J(c.feed));
  // The early return keeps the checks below from dereferencing an empty release.
  if (!c.build) {
    EXPECT_FALSE(r) << "build " << r->build;
    return;
  }
  ASSERT_TRUE(r);
  EXPECT_EQ(r->build, *c.build);
  EXPECT_EQ(r->size, c.size);
  EXPECT_EQ(r->sha256.toStdString(), c.sha256);
  EXPECT_EQ(r->url.toStdString(), c.url);
}

INSTANTIATE_TEST_SUITE_P(Feeds, ReleaseParse, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReleaseParseFields, reads_version_and_notes_as_text) {
  Updater::setSiteBase(kSite);
  const auto r = Release::parse(J(R"({"windows":{"version":"1.1.3","build":15,"setup":"https://tarvell.example/S.exe",)" +
                                  kOk + R"(,"notes":{"ru":"Новое","en":"New","n":3}}})"));
  // Restored before the first ASSERT, which would leave the test on failure and let kSite leak
  // into later tests.
  Updater::setSiteBase(QStringLiteral("http://127.0.0.1:8787"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->version, QStringLiteral("1.1.3"));
  EXPECT_EQ(r->notes.at(QStringLiteral("ru")), QStringLiteral("Новое"));
  EXPECT_EQ(r->notes.at(QStringLiteral("en")), QStringLiteral("New"));
  // The note was the number 3 in the feed, so values that aren't texts are converted, not dropped.
  EXPECT_EQ(r->notes.at(QStringLiteral("n")), QStringLiteral("3"));
}

struct SiteCase {
  const char* name;
  const char* site;
  bool offered;
};

class ReleaseSite : public ::testing::TestWithParam<SiteCase> {
 protected:
  void TearDown() override { Updater::setSiteBase(QStringLiteral("http://127.0.0.1:8787")); }
};

TEST_P(ReleaseSite, offers_an_installer_only_over_https_or_from_this_machine) {
  const QString site = QString::fromLatin1(GetParam().site);
  Updater::setSiteBase(site);
  // The installer address is built from the site base itself, so the two always agree and only the
  // rule on scheme and host can turn the release down.
  const auto r = Release::parse(J(entry(R"("build":15,"setup":")" + site.toStdString() + R"(/d/S.exe",)" + kOk)));
  EXPECT_EQ(r.has_value(), GetParam().offered) << GetParam().site;
}

INSTANTIATE_TEST_SUITE_P(Feeds, ReleaseSite,
                         ::testing::Values(SiteCase{"https", "https://tarvell.example", true},
                                           SiteCase{"http_to_loopback", "http://127.0.0.1:8787", true},
                                           SiteCase{"http_to_localhost", "http://localhost:8787", true},
                                           SiteCase{"http_to_loopback_v6", "http://[::1]:8787", true},
                                           SiteCase{"http_to_a_host", "http://tarvell.example", false},
                                           SiteCase{"http_to_the_local_network", "http://10.0.0.5:8787", false},
                                           SiteCase{"http_to_a_host_named_like_loopback",
                                                    "http://127.0.0.1.tarvell.example", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- file names in the temp folder ---------------------------------------------

struct NameCase {
  const char* url;
  const char* name;
};
// The query is dropped before the name is taken, so "Setup.exe?x=../../evil" gives "Setup.exe".
// Dot segments, encoded separators (%2F, %5C), an encoded space and an empty segment all fall back
// to the fixed name, which keeps the result a single file name that can't climb out of the temp
// folder.
const NameCase kNames[] = {
    {"https://tarvell.example/assets/downloads/TarvellPOS-Setup-1.1.3.exe", "TarvellPOS-Setup-1.1.3.exe"},
    {"https://tarvell.example/a/Setup.exe?x=../../evil", "Setup.exe"},
    {"https://tarvell.example/a/..", "TarvellPOS-Setup.exe"},
    {"https://tarvell.example/a/.", "TarvellPOS-Setup.exe"},
    {"https://tarvell.example/a/%2E%2E", "TarvellPOS-Setup.exe"},
    {"https://tarvell.example/a/..%2F..%2Fevil.exe", "TarvellPOS-Setup.exe"},
    {"https://tarvell.example/a/..%5Cevil.exe", "TarvellPOS-Setup.exe"},
    {"https://tarvell.example/a/set%20up.exe", "TarvellPOS-Setup.exe"},
    {"https://tarvell.example/", "TarvellPOS-Setup.exe"},
};

TEST(UpdaterFileName, keeps_only_a_plain_last_segment) {
  for (const NameCase& c : kNames)
    EXPECT_EQ(Updater::_fileName(QString::fromUtf8(c.url)).toStdString(), c.name) << c.url;
}

// ---- the feed check against a scripted site ------------------------------------

const std::string kFeedPath = "/assets/downloads/pos-release.json";

// The server member is built before SetUp runs, so its port is already known when the site base is
// set from it.
class UpdaterCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    Updater::I().resetForTests();
    Updater::setSiteBase(site());
    // A feed file named here would replace the request, and the server would see nothing.
    qunsetenv("TARVELL_POS_FEED_FILE");
  }
  void TearDown() override {
    Updater::I().resetForTests();
    Updater::setSiteBase(QStringLiteral("http://127.0.0.1:8787"));
    qunsetenv("TARVELL_POS_FEED_FILE");
    // The token is static and would otherwise reach the tests that follow.
    Api::setToken(std::nullopt);
  }
  QString site() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.port()); }
  // Builds a feed that parses: the installer address carries this server's own port, as the rule
  // on matching the site demands. feed(15) gives version "1.1.15" and build 15.
  std::string feed(int build) const {
    return R"({"windows":{"version":"1.1.)" + std::to_string(build) + R"(","build":)" + std::to_string(build) +
           R"(,"setup":")" + site().toStdString() + R"(/assets/downloads/S.exe","size":10,"sha256":")" + kDigest +
           R"("}})";
  }
  // Makes the updater hold the release of build 15 from an earlier check.
  void holdRelease() {
    server.answerPath(kFeedPath, {ScriptServer::json(200, feed(15))});
    runTask(Updater::I().check());
    ASSERT_TRUE(Updater::I().release());
    ASSERT_EQ(Updater::I().release()->build, 15);
  }
  ScriptServer server;
};

struct CheckCase {
  const char* name;
  int status;
  std::string body;        // "@15": a valid feed of build 15 on this site
  std::optional<qint64> build;  // the release afterwards (one of build 15 is held before)
  // None is compared as an empty text, meaning that the check left no error.
  std::optional<std::string> error;
  bool checked;  // checkedAt set by this check
};

// Build 15 is held before every row, so 15 in the result means kept and none means cleared. A 404
// counts as an answer that there is no release, while 500 and 403 keep the old one and report
// their code. Any of these statuses moves the check time; a 200 whose body can't be used reports
// "net" and leaves the time alone.
const CheckCase kChecks[] = {
    {"newer_release_replaces", 200, "@16", 16, std::nullopt, true},
    {"feed_without_release_clears", 200, R"({"windows":{"build":0}})", std::nullopt, std::nullopt, true},
    {"not_found_clears", 404, "", std::nullopt, std::nullopt, true},
    {"server_error_keeps_with_code", 500, R"({"ok":false})", 15, "http_500", true},
    {"forbidden_keeps_with_code", 403, "", 15, "http_403", true},
    {"text_that_is_not_json_keeps_as_net", 200, "<html>", 15, "net", false},
    {"feed_past_its_limit_keeps_as_net", 200, "@16+", 15, "net", false},
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from UpdaterCheck.
class UpdaterCheckTable : public UpdaterCheck, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(UpdaterCheckTable, applies_the_answer_to_the_held_release) {
  const CheckCase& c = GetParam();
  holdRelease();
  const auto firstCheck = Updater::I().checkedAt();
  ASSERT_TRUE(firstCheck);
  // For "@16+" substr(1) is "16+", and stoi stops at the plus sign, giving 16.
  std::string body = c.body;
  // "@16+": that feed grown past the limit of a feed by a field nobody reads.
  if (body.rfind("@", 0) == 0) body = feed(std::stoi(body.substr(1)));
  // Looks at c.body because body has been expanded by now and ends in a brace. The padding goes in
  // right after the opening brace, so the feed stays valid JSON and its size alone can make the
  // check fail.
  if (!c.body.empty() && c.body.back() == '+')
    body.insert(1, R"("pad":")" + std::string(size_t(Updater::kMaxFeed), ' ') + R"(",)");
  server.answerPath(kFeedPath, {ScriptServer::json(c.status, body)});
  QThread::msleep(5);  // a later check stamps a later time
  runTask(Updater::I().check());
  const Updater& u = Updater::I();
  EXPECT_FALSE(u.checking());
  if (c.build) {
    ASSERT_TRUE(u.release());
    EXPECT_EQ(u.release()->build, *c.build);
  } else {
    EXPECT_FALSE(u.release());
  }
  EXPECT_EQ(u.error().value_or(QString()).toStdString(), c.error.value_or(""));
  ASSERT_TRUE(u.checkedAt());
  EXPECT_EQ(*u.checkedAt() != *firstCheck, c.checked);
}

INSTANTIATE_TEST_SUITE_P(Answers, UpdaterCheckTable, ::testing::ValuesIn(kChecks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterCheck, asks_the_site_alone_without_api_headers_or_token) {
  // Set so that the missing Authorization header below proves something: a token exists and still
  // isn't sent.
  Api::setToken(QStringLiteral("secret-session-token"));
  holdRelease();
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  const auto& s = seen[0];
  EXPECT_EQ(s.method, "GET");
  EXPECT_EQ(s.path, kFeedPath);
  ASSERT_EQ(s.params.size(), 1u);
  EXPECT_EQ(s.params.begin()->first, "b");
  EXPECT_EQ(s.params.begin()->second, "14");
  auto header = [&](const char* name) {
    auto it = s.headers.find(name);
    return it == s.headers.end() ? std::string("<none>") : it->second;
  };
  EXPECT_EQ(header("Cache-Control"), "no-cache");
  EXPECT_EQ(header("Authorization"), "<none>");
  // rfind with position 0 matches only at the start of the name, so a header with "X-" further in
  // doesn't count.
  for (const auto& [name, value] : s.headers)
    EXPECT_NE(name.rfind("X-", 0), 0u) << name << " was sent to the site";
}

TEST_F(UpdaterCheck, no_answer_keeps_release_and_time_with_net) {
  holdRelease();
  const auto firstCheck = Updater::I().checkedAt();
  Updater::setSiteBase(QStringLiteral("http://127.0.0.1:1"));  // nothing listens there
  runTask(Updater::I().check());
  EXPECT_EQ(Updater::I().error(), QStringLiteral("net"));
  ASSERT_TRUE(Updater::I().release());
  EXPECT_EQ(Updater::I().release()->build, 15);
  // A request without any answer isn't a completed check, so the time of the earlier one stays.
  EXPECT_EQ(Updater::I().checkedAt(), firstCheck);
}

TEST_F(UpdaterCheck, gives_up_after_twenty_seconds) {
  // Must exist before the check starts, so that the check's time limit runs on the fake clock.
  FakeTime time;
  ScriptServer::Answer slow = ScriptServer::json(200, feed(16));
  slow.headDelay = 1500ms;
  server.answerPath(kFeedPath, {slow});
  bool done = false;
  // The flag is passed as a parameter, not captured: a coroutine copies its parameters into its
  // frame, whereas captures live in the lambda object, which is gone once this statement ends.
  auto task = [](bool* done) -> QCoro::Task<void> {
    co_await Updater::I().check();
    *done = true;
  }(&done);
  // Wait (for real) until the request has reached the site, then let 20 s pass.
  QElapsedTimer t;
  t.start();
  while (server.seen().empty() && t.elapsed() < 5000) drainEvents();
  // One millisecond short of the limit the check must still be waiting, and the next one ends it.
  // This pins the limit from both sides.
  time.advance(Updater::kFeedWait - 1ms);
  EXPECT_FALSE(done);
  time.advance(1ms);
  drainEvents();
  EXPECT_TRUE(done);
  EXPECT_EQ(Updater::I().error(), QStringLiteral("net"));
  // No release was held beforehand, so giving up leaves none.
  EXPECT_FALSE(Updater::I().release());
}

TEST_F(UpdaterCheck, a_second_check_while_one_runs_does_nothing) {
  ScriptServer::Answer slow = ScriptServer::json(200, feed(16));
  slow.headDelay = 300ms;
  server.answerPath(kFeedPath, {slow});
  // The task runs up to its first suspension when called, so checking() is already true on the
  // next line without any event processing.
  auto first = Updater::I().check();
  EXPECT_TRUE(Updater::I().checking());
  runTask(Updater::I().check(), 1000ms);  // returns at once
  // The second call must leave the flag alone, since it still belongs to the first.
  EXPECT_TRUE(Updater::I().checking());
  runTask(std::move(first));
  EXPECT_FALSE(Updater::I().checking());
  // A single request shows that the second call neither sent its own nor queued one for later.
  EXPECT_EQ(server.seen().size(), 1u);
  ASSERT_TRUE(Updater::I().release());
  EXPECT_EQ(Updater::I().release()->build, 16);
}

TEST_F(UpdaterCheck, feed_file_replaces_the_request) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("feed.json"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray::fromStdString(feed(17)));
  // Closing flushes the buffered text to disk, so the check reads the whole feed.
  f.close();
  qputenv("TARVELL_POS_FEED_FILE", path.toLocal8Bit());
  runTask(Updater::I().check());
  ASSERT_TRUE(Updater::I().release());
  EXPECT_EQ(Updater::I().release()->build, 17);
  EXPECT_TRUE(Updater::I().checkedAt());
  // The file stands in for the site entirely, yet its release and check time are recorded as after
  // a request.
  EXPECT_TRUE(server.seen().empty());

  // An unreadable feed file keeps what was known.
  qputenv("TARVELL_POS_FEED_FILE", dir.filePath(QStringLiteral("missing.json")).toLocal8Bit());
  runTask(Updater::I().check());
  EXPECT_EQ(Updater::I().error(), QStringLiteral("net"));
  ASSERT_TRUE(Updater::I().release());
  EXPECT_EQ(Updater::I().release()->build, 17);
}

TEST_F(UpdaterCheck, start_checks_now_and_every_twenty_minutes_with_one_timer) {
  // Created before start(), so the repeating timer lands on the fake clock, where pending() can
  // count it.
  FakeTime time;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("feed.json"));
  // The file object is local, so each call closes and flushes it before the next check can read
  // it.
  auto write = [&](int build) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray::fromStdString(feed(build)));
  };
  write(15);
  qputenv("TARVELL_POS_FEED_FILE", path.toLocal8Bit());
  Updater::I().start();
  Updater::I().start();  // a second start makes no second timer
  drainEvents();
  ASSERT_TRUE(Updater::I().release());
  EXPECT_EQ(Updater::I().release()->build, 15);
  EXPECT_TRUE(Updater::I().hasTimer());
  // One pending timer after two starts also shows that the finished check left no time limit
  // behind.
  EXPECT_EQ(time.pending(), 1u);
  write(16);
  // The file already holds build 16, but the release stays at 15 until the full interval has
  // passed.
  time.advance(Updater::kCheckEvery - 1ms);
  EXPECT_EQ(Updater::I().release()->build, 15);
  time.advance(1ms);
  drainEvents();
  EXPECT_EQ(Updater::I().release()->build, 16);
  // The timer is still there after firing, so checks go on repeating.
  EXPECT_EQ(time.pending(), 1u);
}

// Build 14 is parsed and held but not offered, while 15 is, so the comparison is strict and the
// numbers rest on this build being 14. Holding a release and offering an update are separate
// questions.
TEST_F(UpdaterCheck, offers_an_update_only_above_this_build) {
  server.answerPath(kFeedPath, {ScriptServer::json(200, feed(14))});
  runTask(Updater::I().check());
  ASSERT_TRUE(Updater::I().release());
  EXPECT_FALSE(Updater::I().offersUpdate());
  server.answerPath(kFeedPath, {ScriptServer::json(200, feed(15))});
  runTask(Updater::I().check());
  EXPECT_TRUE(Updater::I().offersUpdate());
}

}  // namespace
