/*
 * Runs the photo store against a scripted server, on virtual time for its waits and real time for
 * the network. A picture comes from memory, from disk, or from a queue that downloads one at a
 * time with a 1500 ms gap before each, and an id that failed rests for thirty minutes. Tests
 * usually start a task, advance the clock past the gap and only then run the task to its end. With
 * the preference off, get() gives nothing, even for a picture that cached() still returns.
 */
#include "core/session/photos.h"

#include "core/session/api.h"
#include "core/base/prefs.h"
#include "tests/support/fake_time.h"
#include "tests/support/home_test.h"
#include "tests/support/run_task.h"
#include "tests/support/script_server.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

const QString kA = QStringLiteral("a1b2c3d4");
const QString kB = QStringLiteral("b1b2c3d4-0001");
const QString kC = QStringLiteral("c1b2c3d4-0002");

// The bytes contain the id, so a picture delivered to the wrong caller is noticed.
QByteArray pictureOf(const std::string& id) { return QByteArray("PNG-bytes-of-") + QByteArray::fromStdString(id); }

std::string idOf(const ScriptServer::Seen& s) {
  const auto it = s.params.find("id");
  return it == s.params.end() ? std::string() : it->second;
}

// Lets the real network go on for a while, so that a request that should
// not have been made has time to reach the server.
void settle(std::chrono::milliseconds real) {
  QEventLoop loop;
  // This timer runs on real time and leaves the virtual clock where it is, so waiting here does
  // not bring a download any closer.
  QTimer::singleShot(real, &loop, &QEventLoop::quit);
  loop.exec();
}

class PhotosTest : public HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    loadPrefs();
    Prefs::set(QStringLiteral("photos"), true);
    Api::setBase(QString::fromStdString(server.base()));
    // The photo state is static and outlives a test, so it is dropped both here and in TearDown. A
    // picture or a resting id left behind would change which requests the next test sees.
    Photos::resetForTests();
    // Each id is answered with a picture of its own unless a test says otherwise.
    server.answerBy([](const ScriptServer::Seen& s) {
      const QByteArray b64 = pictureOf(idOf(s)).toBase64();
      return ScriptServer::json(200, R"({"data":")" + b64.toStdString() + R"("})");
    });
  }
  void TearDown() override {
    Photos::resetForTests();
    HomeTest::TearDown();
  }
  // Gives the ids in the order the server saw them. It also checks the path of each request, so a
  // stray call to anything else fails the test that asks.
  std::vector<std::string> requested() {
    std::vector<std::string> out;
    for (const auto& s : server.seen()) {
      EXPECT_EQ(s.path, "/sapi/photo");
      out.push_back(idOf(s));
    }
    return out;
  }
  QString fileOf(const QString& id) const { return QDir(home()).filePath(QStringLiteral("photos/") + id); }

  FakeTime time;
  ScriptServer server;
};

TEST_F(PhotosTest, preference_off_asks_nothing_yet_memory_still_answers) {
  // Fetched while the preference is still on, so that there is a picture in memory when it is
  // switched off.
  auto first = Photos::get(kA);
  time.advance(1500ms);
  ASSERT_EQ(runTask(std::move(first)), pictureOf("a1b2c3d4"));

  Prefs::set(QStringLiteral("photos"), false);
  EXPECT_EQ(runTask(Photos::get(kB)), std::nullopt);
  EXPECT_EQ(runTask(Photos::get(kA)), std::nullopt);
  time.advance(1500ms);
  settle(100ms);
  EXPECT_EQ(requested(), std::vector<std::string>{"a1b2c3d4"});
  EXPECT_EQ(Photos::cached(kA), pictureOf("a1b2c3d4"));
  EXPECT_EQ(Photos::cached(kB), std::nullopt);
  EXPECT_EQ(Photos::cached(std::nullopt), std::nullopt);
}

TEST_F(PhotosTest, ten_callers_of_one_id_share_one_request) {
  std::vector<QCoro::Task<std::optional<QByteArray>>> callers;
  // All ten ask before the clock moves, so they are waiting together when the one download takes
  // place.
  for (int i = 0; i < 10; ++i) callers.push_back(Photos::get(kA));
  time.advance(1500ms);
  for (auto& c : callers) EXPECT_EQ(runTask(std::move(c)), pictureOf("a1b2c3d4"));
  EXPECT_EQ(requested(), std::vector<std::string>{"a1b2c3d4"});
  // Later callers are served from memory.
  EXPECT_EQ(runTask(Photos::get(kA)), pictureOf("a1b2c3d4"));
  EXPECT_EQ(requested().size(), 1u);
}

TEST_F(PhotosTest, ids_are_fetched_in_asking_order_a_gap_apart) {
  auto a = Photos::get(kA);
  auto b = Photos::get(kB);
  auto c = Photos::get(kC);
  // One millisecond short of the gap: 1499 must bring no request, and the one more that makes 1500
  // must bring the first.
  time.advance(1499ms);
  settle(50ms);
  EXPECT_TRUE(requested().empty());
  time.advance(1ms);
  EXPECT_EQ(runTask(std::move(a)), pictureOf("a1b2c3d4"));

  // The next download waits the full gap after the one before has ended.
  time.advance(1499ms);
  settle(100ms);
  EXPECT_EQ(requested().size(), 1u);
  time.advance(1ms);
  EXPECT_EQ(runTask(std::move(b)), pictureOf("b1b2c3d4-0001"));
  time.advance(1500ms);
  EXPECT_EQ(runTask(std::move(c)), pictureOf("c1b2c3d4-0002"));
  EXPECT_EQ(requested(), (std::vector<std::string>{"a1b2c3d4", "b1b2c3d4-0001", "c1b2c3d4-0002"}));
}

TEST_F(PhotosTest, a_new_caller_during_a_slow_download_never_starts_a_second_one) {
  server.answerBy([](const ScriptServer::Seen& s) {
    auto a = ScriptServer::json(200, R"({"data":")" + pictureOf(idOf(s)).toBase64().toStdString() + R"("})");
    // Only the first id is slow. Its answer takes 400 ms of real time, so it is still on its way
    // when the clock is advanced for the second time.
    if (idOf(s) == "a1b2c3d4") a.headDelay = 400ms;
    return a;
  });
  auto a = Photos::get(kA);
  time.advance(1500ms);  // a is now in flight
  auto b = Photos::get(kB);
  time.advance(1500ms);  // a timer started by b's caller would fire here
  EXPECT_EQ(runTask(std::move(a)), pictureOf("a1b2c3d4"));
  EXPECT_EQ(requested(), std::vector<std::string>{"a1b2c3d4"});
  // The gap for b begins when a has ended. The 1500 ms that passed during a's download do not
  // count, and the clock has to move once more.
  time.advance(1500ms);
  EXPECT_EQ(runTask(std::move(b)), pictureOf("b1b2c3d4-0001"));
  EXPECT_EQ(requested().size(), 2u);
}

TEST_F(PhotosTest, a_picture_is_kept_whole_under_its_id) {
  auto a = Photos::get(kA);
  time.advance(1500ms);
  ASSERT_EQ(runTask(std::move(a)), pictureOf("a1b2c3d4"));
  QFile f(fileOf(kA));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), pictureOf("a1b2c3d4"));
  // The id alone is the file name, with no suffix, and no temporary file is left beside it.
  EXPECT_EQ(QDir(home() + QStringLiteral("/photos")).entryList(QDir::Files), QStringList{kA});
}

TEST_F(PhotosTest, a_file_on_disk_serves_without_a_request) {
  ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/photos")));
  QFile f(fileOf(kB));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The bytes are no real picture, which shows that a file on disk is served as it stands. It
  // needs no clock advance either, as only downloads wait for the gap.
  f.write("stored before");
  f.close();
  EXPECT_EQ(runTask(Photos::get(kB)), QByteArray("stored before"));
  EXPECT_EQ(Photos::cached(kB), QByteArray("stored before"));
  time.advance(1500ms);
  settle(50ms);
  EXPECT_TRUE(requested().empty());
}

TEST_F(PhotosTest, a_data_url_gives_the_same_bytes_as_bare_base64) {
  // The length is given because the data contains a zero byte, where a plain C string would end.
  // The 11 bytes also include a line break and values above 127, which must survive the decoding.
  const QByteArray picture("\x89PNG\r\n\x1a\n\x00\x01\xff", 11);
  const std::string b64 = picture.toBase64().toStdString();
  server.answerBy([b64](const ScriptServer::Seen& s) {
    const std::string data = idOf(s) == "a1b2c3d4" ? "data:image/png;base64," + b64 : b64;
    return ScriptServer::json(200, R"({"data":")" + data + R"("})");
  });
  auto a = Photos::get(kA);
  auto b = Photos::get(kB);
  time.advance(1500ms);
  EXPECT_EQ(runTask(std::move(a)), picture);
  time.advance(1500ms);
  EXPECT_EQ(runTask(std::move(b)), picture);
}

struct ReplyCase {
  const char* name;
  int status;
  const char* body;
};

class PhotoFailure : public PhotosTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(PhotoFailure, gives_none_and_rests_for_thirty_whole_minutes) {
  // The first answer is the failure under test, and the second, base64 for "hello", is there for
  // the retry after the rest. Clearing the handler that SetUp installed leaves these two in
  // charge.
  server.answerPath("/sapi/photo", {ScriptServer::json(GetParam().status, GetParam().body),
                                    ScriptServer::json(200, R"({"data":"aGVsbG8="})")});
  server.answerBy({});
  auto a = Photos::get(kA);
  time.advance(1500ms);
  EXPECT_EQ(runTask(std::move(a)), std::nullopt);
  EXPECT_FALSE(QFile::exists(fileOf(kA)));
  EXPECT_FALSE(QFile::exists(fileOf(kA) + QStringLiteral(".tmp")));

  // The failure happened at the present virtual time, so 29 minutes fall inside the rest and the
  // one minute added later reaches exactly thirty. The retry then goes through the normal 1500 ms
  // gap again.
  time.advance(29min);
  EXPECT_EQ(runTask(Photos::get(kA)), std::nullopt);  // at once, no new request
  EXPECT_EQ(requested().size(), 1u);

  time.advance(1min);
  auto again = Photos::get(kA);
  time.advance(1500ms);
  EXPECT_EQ(runTask(std::move(again)), QByteArray("hello"));
  EXPECT_EQ(requested().size(), 2u);
}

// Five of the six replies have status 200, so the status alone does not make a success. An empty
// picture counts as a failure as well and is not stored.
INSTANTIATE_TEST_SUITE_P(Photos, PhotoFailure,
                         ::testing::Values(ReplyCase{"server_error", 500, R"({"ok":false})"},
                                           ReplyCase{"refused", 200, R"({"ok":false,"code":"not_found"})"},
                                           ReplyCase{"no_data", 200, R"({"ok":true})"},
                                           ReplyCase{"data_not_text", 200, R"({"data":42})"},
                                           ReplyCase{"bad_base64", 200, R"({"data":"***not base64***"})"},
                                           ReplyCase{"empty_picture", 200, R"({"data":""})"}),
                         [](const auto& info) { return info.param.name; });

struct IdCase {
  const char* name;
  const char* id;
  bool ok;
};

class PhotoIds : public PhotosTest, public ::testing::WithParamInterface<IdCase> {};

// A file is planted under the id where its name allows it, so a bad id that slipped past the check
// would be answered with "planted" and not with none.
TEST_P(PhotoIds, only_well_formed_ids_are_fetched_or_named_on_disk) {
  const QString id = QString::fromUtf8(GetParam().id);
  EXPECT_EQ(Photos::_okId(id), GetParam().ok);
  // A file under a bad name must not be served either.
  QDir().mkpath(home() + QStringLiteral("/photos"));
  // An empty id or one with a slash would name a directory or a path elsewhere, and a line break
  // is kept out of file names. For these ids only the refusal itself is tested.
  if (!id.isEmpty() && !id.contains(QLatin1Char('/')) && !id.contains(QLatin1Char('\n'))) {
    QFile f(fileOf(id));
    if (f.open(QIODevice::WriteOnly)) f.write("planted");
  }
  auto got = Photos::get(id);
  time.advance(1500ms);
  const auto bytes = runTask(std::move(got));
  // A good id gets its answer from the planted file, so no download is needed to show that it was
  // let through.
  if (GetParam().ok) {
    EXPECT_EQ(bytes, QByteArray("planted"));
  } else {
    EXPECT_EQ(bytes, std::nullopt);
    settle(50ms);
    EXPECT_TRUE(requested().empty());
  }
}

// The rows mark the edges of the rule: 8 to 40 characters, hexadecimal digits in either case, and
// dashes allowed but not in front. The trailing newline has its own row because in many regular
// expression dialects a closing $ also matches just before a final line break.
INSTANTIATE_TEST_SUITE_P(
    Photos, PhotoIds,
    ::testing::Values(IdCase{"eight_hex", "abcdef12", true}, IdCase{"upper_case", "ABCDEF12", true},
                      IdCase{"uuid", "0f8e6a2c-1b3d-4e5f-8a9b-0c1d2e3f4a5b", true},
                      IdCase{"forty", "0123456789abcdef0123456789abcdef01234567", true},
                      IdCase{"forty_one", "0123456789abcdef0123456789abcdef012345678", false},
                      IdCase{"seven", "abcdef1", false}, IdCase{"empty", "", false},
                      IdCase{"leading_dash", "-abcdef12", false}, IdCase{"slash", "abcdef12/34", false},
                      IdCase{"dot", "abcdef12.png", false}, IdCase{"dot_dot", "..abcdef12", false},
                      IdCase{"parent_path", "../../abcdef12", false}, IdCase{"not_hex", "ghijklmn", false},
                      IdCase{"trailing_newline", "abcdef12\n", false}, IdCase{"space", "abcd ef12", false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
