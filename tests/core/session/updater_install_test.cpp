// The installer download against the local vendor service over loopback. The
// launcher and the exit are recorded, never run: downloaded bytes are never
// executed here.
#include "core/session/updater.h"

#include "service/service.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/support/script_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A stall held for longer than any test runs; the test or the service's stop
// ends it.
constexpr int kHeld = 60000;

// One recorded call of the launcher.
struct Launch {
  QString program;
  QStringList arguments;
};

class UpdaterInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    savedTmp_ = qgetenv("TMPDIR");
    // The updater writes into the temporary folder, so this keeps the download in a folder of the
    // test's own.
    qputenv("TMPDIR", tmp_.path().toLocal8Bit());
    // A value inherited from the environment must not decide where the updater looks for releases.
    qunsetenv("TARVELL_POS_FEED_FILE");
    svc::ServiceOptions opt;
    opt.testMode = true;
    opt.vendor.hashIterations = 1000;
    service_ = std::make_unique<svc::Service>(opt);
    std::string error;
    ASSERT_TRUE(service_->start(&error)) << error;
    // The updater is one object for the whole process, so what an earlier test left in it is
    // cleared first.
    Updater::I().resetForTests();
    Updater::setSiteBase(QString::fromStdString(service_->address()));
    // Returning true tells the updater that the installer has started.
    Updater::I().setLauncher([this](const QString& program, const QStringList& arguments) {
      launches_.push_back({program, arguments});
      return true;
    });
    Updater::I().setExit([this] { ++exits_; });
    // The updater itself is the context object, so this connection does not end with the test
    // object it captures; TearDown has to cut it.
    QObject::connect(&Updater::I(), &Updater::notified, &Updater::I(), [this] {
      if (Updater::I().progress()) progress_.push_back(*Updater::I().progress());
    });
  }
  void TearDown() override {
    // Removes every receiver of the signal, including those a test connected itself. Their lambdas
    // refer to the test object or to locals of the test body, so this comes before anything else
    // here.
    QObject::disconnect(&Updater::I(), &Updater::notified, nullptr, nullptr);
    Updater::I().resetForTests();
    // The site base is static and would otherwise still name the service that is about to stop.
    Updater::setSiteBase(QStringLiteral("http://127.0.0.1:8787"));
    service_.reset();
    qputenv("TMPDIR", savedTmp_);
  }

  // Offers the demo release (1.1.3, build 15, 256 KiB) bent by shape.
  void offer(Json shape = Json::object()) {
    service_->setRelease(Json{{"version", "1.1.3"}, {"build", 15}, {"size_kb", 256}, {"shape", shape}});
  }
  // Aimed at the installer's path alone, so the release check that precedes the download is
  // answered normally. The status matters to the "status" mode and the delay to "stall".
  void fault(const char* mode, int status = 0, int delayMs = 0) {
    svc::Fault f;
    f.path = "/assets/downloads/installer";
    f.mode = mode;
    f.status = status;
    f.delayMs = delayMs;
    service_->addFault(f);
  }
  void checkNow() {
    // A check that fails is reported here with its own error, not later as a puzzling failure of
    // the download.
    runTask(Updater::I().check());
    ASSERT_FALSE(Updater::I().error()) << Updater::I().error()->toStdString();
  }
  QString expectedPath() const {
    return QDir::toNativeSeparators(tmp_.filePath(QStringLiteral("TarvellPOS/TarvellPOS-Setup-1.1.3.exe")));
  }

  QTemporaryDir tmp_;
  QByteArray savedTmp_;
  std::unique_ptr<svc::Service> service_;
  std::vector<Launch> launches_;
  int exits_ = 0;
  // The progress at each notification that had one, in order.
  std::vector<double> progress_;
};

// Runs install() as a detached task whose outcome the test reads later.
struct Outcome {
  // With FakeTime, install() cannot finish until the test moves the clock, so waiting for it
  // directly would block. The test starts it through installInto(), goes on, and reads the outcome
  // here.
  bool done = false;
  bool result = false;
};
// The task writes through the pointer when install() ends, so the Outcome must live until then.
// The tests declare it before the task for that reason.
QCoro::Task<void> installInto(Outcome* out) {
  out->result = co_await Updater::I().install();
  out->done = true;
}

TEST_F(UpdaterInstall, verified_installer_starts_silently_and_the_till_leaves_600ms_later) {
  // From here on the delays of the updater pass only when the test advances the clock.
  FakeTime time;
  offer();
  checkNow();
  ASSERT_TRUE(Updater::I().offersUpdate());
  // Half the body, then the rest only once the first half has shown: progress
  // shows a step between.
  fault("stall", 0, kHeld);
  Outcome out;
  auto task = installInto(&out);
  ASSERT_TRUE(spinUntil([&] { return Updater::I().progress().value_or(0) > 0; }));
  service_->releaseStalls();
  // Progress is cleared when a download fails, so the wait ends at once on a failure as well, and
  // the next line shows its error.
  ASSERT_TRUE(spinUntil([&] { return !launches_.empty() || !Updater::I().progress(); }));
  ASSERT_FALSE(Updater::I().error()) << Updater::I().error()->toStdString();

  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(launches_[0].program, expectedPath());
  EXPECT_EQ(launches_[0].arguments, QStringList{QStringLiteral("/S")});
  QFile file(launches_[0].program);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // 262144 bytes, the 256 KiB that offer() announced.
  EXPECT_EQ(file.size(), 256 * 1024);

  // At least three values: 0 at the start, a step between while the body was held, and 1 at the
  // end.
  ASSERT_GE(progress_.size(), 3u);
  EXPECT_EQ(progress_.front(), 0.0);
  EXPECT_EQ(progress_.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
  EXPECT_TRUE(std::any_of(progress_.begin(), progress_.end(), [](double p) { return p > 0 && p < 1; }));

  // One millisecond short of the delay nothing may have happened yet; the next millisecond brings
  // the exit. The events are drained so that the waiting task can resume and set its outcome.
  time.advance(Updater::kExitDelay - 1ms);
  EXPECT_EQ(exits_, 0);
  EXPECT_FALSE(out.done);
  time.advance(1ms);
  drainEvents();
  EXPECT_EQ(exits_, 1);
  EXPECT_TRUE(out.done);
  EXPECT_TRUE(out.result);
}

// One way a download goes wrong, either through what the release announces or through a fault
// while it is served, and the error code it must give.
struct FailCase {
  const char* name;
  const char* shape;  // JSON of the release shape
  const char* faultMode;  // "" for none
  int faultStatus;
  const char* error;
};

// Each row breaks one thing only, so the error can be traced to it. The first two serve the body
// without a fault and bend the announcement; the others announce correctly and fail in transfer.
const FailCase kFails[] = {
    {"wrong_size_gives_size", R"({"size":"wrong"})", "", 0, "size"},
    {"wrong_digest_gives_hash", R"({"digest":"wrong"})", "", 0, "hash"},
    {"missing_installer_gives_http_404", "{}", "status", 404, "http_404"},
    {"server_error_gives_http_500", "{}", "status", 500, "http_500"},
    {"cut_body_fails", "{}", "cut", 0, "net"},
};

class UpdaterInstallFails : public UpdaterInstall, public ::testing::WithParamInterface<FailCase> {};

TEST_P(UpdaterInstallFails, never_calls_the_launcher) {
  const FailCase& c = GetParam();
  offer(*parseJson(c.shape));
  checkNow();
  ASSERT_TRUE(Updater::I().release());
  // An empty mode starts with the terminating zero, so no fault is set.
  if (*c.faultMode) fault(c.faultMode, c.faultStatus);
  // Run directly and without FakeTime, because a failed install never reaches the delay before the
  // exit.
  EXPECT_FALSE(runTask(Updater::I().install()));
  EXPECT_EQ(Updater::I().error().value_or(QString()).toStdString(), c.error);
  EXPECT_FALSE(Updater::I().progress());
  EXPECT_TRUE(launches_.empty());
  EXPECT_EQ(exits_, 0);
  // The owner may try again; the release is still offered.
  EXPECT_TRUE(Updater::I().release());
}

INSTANTIATE_TEST_SUITE_P(Downloads, UpdaterInstallFails, ::testing::ValuesIn(kFails),
                         [](const auto& info) { return std::string(info.param.name); });

// What another program may do to the installer's name while the download
// runs; the download itself goes on writing the file it opened.
struct SwapCase {
  const char* name;
  // Swaps the file at path; aside is a free name beside it.
  bool (*swap)(const QString& path, const QString& aside);
  const char* error;
};

// Another file, written beside it, takes the installer's name in one step.
bool replacedBy(const QString& path, const QString& aside, const QByteArray& bytes) {
  // The flush puts the bytes in the file before it takes the installer's name. The plain rename
  // call is needed because QFile::rename does not overwrite an existing file. The download still
  // holds the old file open and goes on writing to it, now without a name.
  QFile f(aside);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush() &&
         ::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()) == 0;
}

bool otherBytesOfTheSameSize(const QString& path, const QString& aside) {
  // The length is right, so a size check alone lets it pass; only reading the bytes under that
  // name again shows the difference.
  return replacedBy(path, aside, QByteArray(256 * 1024, 'm'));
}

bool longerFile(const QString& path, const QString& aside) {
  // One byte more than announced, 262145 against 262144, so the size already gives it away.
  return replacedBy(path, aside, QByteArray(256 * 1024 + 1, 'm'));
}

// The download goes on into the moved file, so the link ends at the right
// bytes; but what a link points at can change after any check.
bool linkToTheDownloadMovedAside(const QString& path, const QString& aside) {
  // The name has to be free before a link can take it, so the move comes first.
  return QFile::rename(path, aside) && QFile::link(aside, path);
}

// Each swap must be stopped by a different check, and the error code tells which one it was.
const SwapCase kSwaps[] = {
    {"other_bytes_of_the_same_size", otherBytesOfTheSameSize, "hash"},
    {"a_longer_file", longerFile, "size"},
    {"a_link_to_the_download_moved_aside", linkToTheDownloadMovedAside, "file"},
};

class UpdaterInstallSwapped : public UpdaterInstall, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(UpdaterInstallSwapped, a_file_changed_after_its_bytes_were_checked_is_never_started) {
  offer();
  checkNow();
  // The Qt file functions work with forward slashes, while the launcher gets the native form.
  const QString path = QDir::fromNativeSeparators(expectedPath());
  bool swapped = false, swapFailed = false;
  // At the first chunk: the file is open and being written, nothing started.
  QObject::connect(&Updater::I(), &Updater::notified, &Updater::I(), [&] {
    // Notifications come many times, but the swap must happen once, after the first bytes have
    // arrived and before a launch.
    if (swapped || swapFailed || Updater::I().progress().value_or(0) <= 0 || !launches_.empty()) return;
    swapFailed = !GetParam().swap(path, path + QStringLiteral(".aside"));
    swapped = !swapFailed;
  });
  EXPECT_FALSE(runTask(Updater::I().install()));
  // A swap that failed or never took place would prove nothing, so the test insists on it before
  // judging the result.
  ASSERT_FALSE(swapFailed);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(Updater::I().error().value_or(QString()).toStdString(), GetParam().error);
  EXPECT_TRUE(launches_.empty());
  EXPECT_EQ(exits_, 0);
}

INSTANTIATE_TEST_SUITE_P(Downloads, UpdaterInstallSwapped, ::testing::ValuesIn(kSwaps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterInstall, upper_case_digest_is_the_same_digest) {
  FakeTime time;
  // The announced digest is written in capital letters; comparing it as plain text with a
  // lower-case one would refuse a good file.
  offer(Json{{"digest", "upper"}});
  checkNow();
  Outcome out;
  auto task = installInto(&out);
  // The launch is all this test needs. The clock is never moved, so the exit does not come.
  ASSERT_TRUE(spinUntil([&] { return !launches_.empty() || !Updater::I().progress(); }));
  EXPECT_EQ(launches_.size(), 1u);
  EXPECT_FALSE(Updater::I().error());
}

TEST_F(UpdaterInstall, sixty_seconds_without_data_is_a_stall) {
  FakeTime time;
  offer();
  checkNow();
  fault("stall", 0, kHeld);  // the rest never comes while the test runs
  Outcome out;
  auto task = installInto(&out);
  // Wait (for real) until the first half has arrived, then let the clock run.
  ASSERT_TRUE(spinUntil([&] { return Updater::I().progress().value_or(0) > 0; }));
  // The clock stood still while the first half arrived, so the full wait is counted from the last
  // data: one millisecond short of it the download is still going, and with the next it gives up.
  time.advance(Updater::kStallWait - 1ms);
  EXPECT_FALSE(out.done);
  time.advance(1ms);
  drainEvents();
  ASSERT_TRUE(out.done);
  EXPECT_FALSE(out.result);
  EXPECT_EQ(Updater::I().error(), QStringLiteral("stall"));
  EXPECT_TRUE(launches_.empty());
}

// A change on the site during a download. heldAfter is the build the updater must hold after the
// check, or empty if it must hold none.
struct MeanwhileCase {
  const char* name;
  Json release;  // what the site offers while the download runs; null: nothing (404)
  std::optional<qint64> heldAfter;
};

class UpdaterInstallMeanwhile : public UpdaterInstall, public ::testing::WithParamInterface<MeanwhileCase> {};

TEST_P(UpdaterInstallMeanwhile, a_check_during_the_download_leaves_the_copy_in_use) {
  FakeTime time;
  offer();
  checkNow();
  fault("stall", 0, kHeld);
  Outcome out;
  auto task = installInto(&out);
  ASSERT_TRUE(spinUntil([&] { return Updater::I().progress().value_or(0) > 0; }));
  // The download is halfway and held, so the check below runs while the first release is still in
  // use.
  service_->setRelease(GetParam().release);
  runTask(Updater::I().check());
  if (GetParam().heldAfter) {
    ASSERT_TRUE(Updater::I().release());
    EXPECT_EQ(Updater::I().release()->build, *GetParam().heldAfter);
  } else {
    EXPECT_FALSE(Updater::I().release());
  }
  service_->releaseStalls();
  ASSERT_TRUE(spinUntil([&] { return !launches_.empty() || !Updater::I().progress(); }));
  ASSERT_EQ(launches_.size(), 1u) << Updater::I().error().value_or(QString()).toStdString();
  // Still the file of version 1.1.3, although the updater by now holds another release or none.
  EXPECT_EQ(launches_[0].program, expectedPath());
  time.advance(Updater::kExitDelay);
  drainEvents();
  EXPECT_TRUE(out.result);
  EXPECT_EQ(exits_, 1);
}

// The newer release has build 19 and only 8 KiB. Were its size applied to the running download of
// 256 KiB, the install would fail instead of starting.
INSTANTIATE_TEST_SUITE_P(
    Checks, UpdaterInstallMeanwhile,
    ::testing::Values(MeanwhileCase{"withdrawn", Json(nullptr), std::nullopt},
                      MeanwhileCase{"newer", Json{{"version", "1.1.9"}, {"build", 19}, {"size_kb", 8}}, 19}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterInstall, a_second_install_while_one_runs_is_refused) {
  FakeTime time;
  offer();
  checkNow();
  fault("stall", 0, kHeld);
  Outcome out;
  auto task = installInto(&out);
  ASSERT_TRUE(spinUntil([&] { return Updater::I().progress().value_or(0) > 0; }));
  // Refused at once, without the clock moving. The first download must carry on undisturbed, to
  // one launch and one exit.
  EXPECT_FALSE(runTask(Updater::I().install()));
  service_->releaseStalls();
  ASSERT_TRUE(spinUntil([&] { return !launches_.empty() || !Updater::I().progress(); }));
  EXPECT_EQ(launches_.size(), 1u);
  time.advance(Updater::kExitDelay);
  drainEvents();
  EXPECT_EQ(exits_, 1);
}

TEST_F(UpdaterInstall, nothing_offered_is_refused_at_once) {
  // No release was offered and no check made. The refusal leaves no error, and progress never
  // shows, not even for a moment.
  EXPECT_FALSE(runTask(Updater::I().install()));
  EXPECT_FALSE(Updater::I().progress());
  EXPECT_FALSE(Updater::I().error());
  EXPECT_TRUE(progress_.empty());
}

// ---- the folder the installer is written to ----

// The temporary folder may be shared: what another user could put there
// first must not decide which bytes are started.
class UpdaterInstallFolder : public UpdaterInstall {
 protected:
  QString folder() const { return tmp_.filePath(QStringLiteral("TarvellPOS")); }
  QString elsewhere() const { return tmp_.filePath(QStringLiteral("elsewhere")); }
  // The permission bits of path itself, or -1 if it does not exist. lstat does not follow a link,
  // so a link is not mistaken for the folder it points at.
  static int modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
  }
  static bool isLink(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
  }
};

// A state of the temporary folder before the install; each preparation gets the installer's folder
// and a second one beside it.
struct FolderCase {
  const char* name;
  // Prepares the temporary folder; false when this system cannot.
  bool (*prepare)(const QString& folder, const QString& elsewhere);
};

// The target is a real and writable folder, so writing through the link would work; the refusal
// must come from noticing the link.
bool linkToElsewhere(const QString& folder, const QString& elsewhere) {
  return QDir().mkpath(elsewhere) && QFile::link(elsewhere, folder);
}

bool folderOfAnotherUser(const QString& folder, const QString&) {
  // Giving a folder to another user needs privileges; without them this returns false and the test
  // is skipped. Mode 0777 leaves the folder writable, so it is the owner that must cause the
  // refusal and not a failed write.
  return QDir().mkpath(folder) && ::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0 &&
         ::chmod(QFile::encodeName(folder).constData(), 0777) == 0;
}

class UpdaterInstallRefusedFolder : public UpdaterInstallFolder, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(UpdaterInstallRefusedFolder, writes_and_starts_nothing) {
  if (!GetParam().prepare(folder(), elsewhere())) GTEST_SKIP() << "cannot prepare this folder here";
  offer();
  checkNow();
  EXPECT_FALSE(runTask(Updater::I().install()));
  EXPECT_EQ(Updater::I().error(), QStringLiteral("file"));
  EXPECT_TRUE(launches_.empty());
  // Listing the folder follows a link, so in the link case this looks into the target. Hidden and
  // system entries are included, so that a leftover partial file would show too.
  EXPECT_TRUE(QDir(folder()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
}

INSTANTIATE_TEST_SUITE_P(Folders, UpdaterInstallRefusedFolder,
                         ::testing::Values(FolderCase{"a_link_to_another_folder", linkToElsewhere},
                                           FolderCase{"another_users_folder", folderOfAnotherUser}),
                         [](const auto& info) { return std::string(info.param.name); });

// Leaves the folder missing, so the updater has to create it.
bool nothing(const QString&, const QString&) { return true; }

bool folderOpenToAll(const QString& folder, const QString&) {
  // The mode is set separately because the umask narrows what mkpath creates. The folder belongs
  // to the user running the test, so it is accepted and must be tightened, unlike that of another
  // user.
  return QDir().mkpath(folder) && ::chmod(QFile::encodeName(folder).constData(), 0777) == 0;
}

// A link left where the installer goes, pointing at a file of the user's.
bool installerNameLinked(const QString& folder, const QString& elsewhere) {
  QFile victim(elsewhere + QStringLiteral("/victim"));
  // Both folders must exist before the file can be opened and the link made; the chain stops at
  // the first step that fails.
  return QDir().mkpath(folder) && QDir().mkpath(elsewhere) && victim.open(QIODevice::WriteOnly) &&
         victim.write("keep") == 4 &&
         QFile::link(victim.fileName(), folder + QStringLiteral("/TarvellPOS-Setup-1.1.3.exe"));
}

class UpdaterInstallUsedFolder : public UpdaterInstallFolder, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(UpdaterInstallUsedFolder, is_made_private_and_holds_the_started_file_itself) {
  ASSERT_TRUE(GetParam().prepare(folder(), elsewhere()));
  offer();
  checkNow();
  // There is no FakeTime here, so this returns only when install() is through, the delay before
  // the exit included.
  EXPECT_TRUE(runTask(Updater::I().install())) << Updater::I().error().value_or(QString()).toStdString();
  ASSERT_EQ(launches_.size(), 1u);
  // The same mode in all cases, also where the folder began as 0777.
  EXPECT_EQ(modeOf(folder()), 0700);
  // Where a link held the installer's name, a real file must have taken its place; writing through
  // the link would have overwritten the victim.
  EXPECT_FALSE(isLink(launches_[0].program));
  EXPECT_EQ(QFileInfo(launches_[0].program).size(), 256 * 1024);
  // Whatever a link there pointed at is untouched.
  QFile victim(elsewhere() + QStringLiteral("/victim"));
  // Only the link case creates this file; in the others the open fails and there is nothing to
  // compare.
  if (victim.open(QIODevice::ReadOnly)) {
    EXPECT_EQ(victim.readAll(), QByteArray("keep"));
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, UpdaterInstallUsedFolder,
                         ::testing::Values(FolderCase{"a_new_folder", nothing},
                                           FolderCase{"a_folder_open_to_all", folderOpenToAll},
                                           FolderCase{"a_link_at_the_installer_name", installerNameLinked}),
                         [](const auto& info) { return std::string(info.param.name); });

// A scripted site, for answers the local service does not give: redirects
// and a body longer than the release announced.
class UpdaterInstallScripted : public UpdaterInstall {
 protected:
  void SetUp() override {
    UpdaterInstall::SetUp();
    // Comes after the base SetUp, which points the updater at the local service; the base TearDown
    // sets it back.
    Updater::setSiteBase(origin(site_));
  }
  static QString origin(const ScriptServer& s) { return QStringLiteral("http://127.0.0.1:%1").arg(s.port()); }
  // Offers an installer at path with these bytes' size and digest.
  void offerAt(const std::string& path, const QByteArray& bytes) {
    // The size and digest are the true ones for these bytes, so a refusal in a test comes from
    // what that test changes.
    const std::string sha = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
    site_.answerPath("/assets/downloads/pos-release.json",
                     {ScriptServer::json(200, R"({"windows":{"version":"1.2.0","build":20,"setup":")" +
                                                  origin(site_).toStdString() + path + R"(","size":)" +
                                                  std::to_string(bytes.size()) + R"(,"sha256":")" + sha + R"("}})")});
    checkNow();
    ASSERT_TRUE(Updater::I().release());
  }
  static ScriptServer::Answer bytesAnswer(const QByteArray& bytes) {
    ScriptServer::Answer a;
    a.body = bytes.toStdString();
    a.contentType = "application/octet-stream";
    return a;
  }
  static ScriptServer::Answer redirectTo(const std::string& location) {
    ScriptServer::Answer a;
    a.status = 302;
    a.headers = {{"Location", location}};
    return a;
  }
  // Two servers on one host differ in their ports, which is enough to make them different origins.
  ScriptServer site_;
  ScriptServer elsewhere_;
};

TEST_F(UpdaterInstallScripted, a_redirect_on_the_site_is_followed) {
  FakeTime time;
  const QByteArray bytes(4096, 'x');
  offerAt("/assets/downloads/Setup.exe", bytes);
  // Same host and port, only another path, so the origin is unchanged.
  site_.answerPath("/assets/downloads/Setup.exe", {redirectTo(origin(site_).toStdString() + "/mirror/Setup.exe")});
  site_.answerPath("/mirror/Setup.exe", {bytesAnswer(bytes)});
  Outcome out;
  auto task = installInto(&out);
  ASSERT_TRUE(spinUntil([&] { return !launches_.empty() || !Updater::I().progress(); }));
  EXPECT_EQ(launches_.size(), 1u) << Updater::I().error().value_or(QString()).toStdString();
}

TEST_F(UpdaterInstallScripted, a_redirect_to_another_origin_is_refused) {
  const QByteArray bytes(4096, 'x');
  offerAt("/assets/downloads/Setup.exe", bytes);
  site_.answerPath("/assets/downloads/Setup.exe", {redirectTo(origin(elsewhere_).toStdString() + "/Setup.exe")});
  // The other server would hand out exactly the announced bytes, so size and digest could not
  // object. The origin alone must decide, and before any request is sent there.
  elsewhere_.answer(bytesAnswer(bytes));
  EXPECT_FALSE(runTask(Updater::I().install()));
  EXPECT_TRUE(Updater::I().error());
  EXPECT_TRUE(launches_.empty());
  EXPECT_TRUE(elsewhere_.seen().empty());
}

TEST_F(UpdaterInstallScripted, a_body_longer_than_announced_stops_at_the_size_with_progress_within_one) {
  const QByteArray bytes(64 * 1024, 'x');
  offerAt("/assets/downloads/Setup.exe", bytes);
  // 128 KiB are sent where the release announced 64, and the surplus has to be noticed while
  // reading.
  ScriptServer::Answer longer = bytesAnswer(bytes + bytes);
  longer.bodyDelay = std::chrono::milliseconds(1);  // sent chunked: no length is announced
  site_.answerPath("/assets/downloads/Setup.exe", {longer});
  EXPECT_FALSE(runTask(Updater::I().install()));
  EXPECT_EQ(Updater::I().error(), QStringLiteral("size"));
  EXPECT_TRUE(launches_.empty());
  // Measured against the announced size, the full body would give a progress of 2, so the values
  // must stop at 1.
  for (double p : progress_) {
    EXPECT_GE(p, 0.0);
    EXPECT_LE(p, 1.0);
  }
}

}  // namespace
