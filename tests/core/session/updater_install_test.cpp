// The installer download against the local vendor service over loopback. The
// launcher and the exit are recorded, never run: downloaded bytes are never
// executed here.
#include "core/session/updater.h"

#include "service/service.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Launch {
  QString program;
  QStringList arguments;
};

class UpdaterInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    savedTmp_ = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp_.path().toLocal8Bit());
    qunsetenv("TARVELL_POS_FEED_FILE");
    svc::ServiceOptions opt;
    opt.testMode = true;
    opt.vendor.hashIterations = 1000;
    service_ = std::make_unique<svc::Service>(opt);
    std::string error;
    ASSERT_TRUE(service_->start(&error)) << error;
    Updater::I().resetForTests();
    Updater::setSiteBase(QString::fromStdString(service_->address()));
    Updater::I().setLauncher([this](const QString& program, const QStringList& arguments) {
      launches_.push_back({program, arguments});
      return true;
    });
    Updater::I().setExit([this] { ++exits_; });
    QObject::connect(&Updater::I(), &Updater::notified, &Updater::I(), [this] {
      if (Updater::I().progress()) progress_.push_back(*Updater::I().progress());
    });
  }
  void TearDown() override {
    QObject::disconnect(&Updater::I(), &Updater::notified, nullptr, nullptr);
    Updater::I().resetForTests();
    Updater::setSiteBase(QStringLiteral("http://127.0.0.1:8787"));
    service_.reset();
    qputenv("TMPDIR", savedTmp_);
  }

  // Offers the demo release (1.1.3, build 15, 256 KiB) bent by shape.
  void offer(Json shape = Json::object()) {
    service_->setRelease(Json{{"version", "1.1.3"}, {"build", 15}, {"size_kb", 256}, {"shape", shape}});
  }
  void fault(const char* mode, int status = 0, int delayMs = 0) {
    svc::Fault f;
    f.path = "/assets/downloads/installer";
    f.mode = mode;
    f.status = status;
    f.delayMs = delayMs;
    service_->addFault(f);
  }
  void checkNow() {
    runTask(Updater::I().check());
    ASSERT_FALSE(Updater::I().error()) << Updater::I().error()->toStdString();
  }
  // Spins the real event loop until pred holds, at most limit.
  static bool spinUntil(const std::function<bool()>& pred, async::ms limit = 20000ms) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < limit.count()) drainEvents();
    return pred();
  }
  QString expectedPath() const {
    return QDir::toNativeSeparators(tmp_.filePath(QStringLiteral("TarvellPOS/TarvellPOS-Setup-1.1.3.exe")));
  }

  QTemporaryDir tmp_;
  QByteArray savedTmp_;
  std::unique_ptr<svc::Service> service_;
  std::vector<Launch> launches_;
  int exits_ = 0;
  std::vector<double> progress_;
};

// Runs install() as a detached task whose outcome the test reads later.
struct Outcome {
  bool done = false;
  bool result = false;
};
QCoro::Task<void> installInto(Outcome* out) {
  out->result = co_await Updater::I().install();
  out->done = true;
}

TEST_F(UpdaterInstall, verified_installer_starts_silently_and_the_till_leaves_600ms_later) {
  FakeTime time;
  offer();
  checkNow();
  ASSERT_TRUE(Updater::I().offersUpdate());
  fault("stall", 0, 200);  // half the body, a pause, the rest: progress shows a step between
  Outcome out;
  auto task = installInto(&out);
  ASSERT_TRUE(spinUntil([&] { return !launches_.empty() || !Updater::I().progress(); }));
  ASSERT_FALSE(Updater::I().error()) << Updater::I().error()->toStdString();

  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(launches_[0].program, expectedPath());
  EXPECT_EQ(launches_[0].arguments, QStringList{QStringLiteral("/S")});
  QFile file(launches_[0].program);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.size(), 256 * 1024);

  ASSERT_GE(progress_.size(), 3u);
  EXPECT_EQ(progress_.front(), 0.0);
  EXPECT_EQ(progress_.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
  EXPECT_TRUE(std::any_of(progress_.begin(), progress_.end(), [](double p) { return p > 0 && p < 1; }));

  time.advance(Updater::kExitDelay - 1ms);
  EXPECT_EQ(exits_, 0);
  EXPECT_FALSE(out.done);
  time.advance(1ms);
  drainEvents();
  EXPECT_EQ(exits_, 1);
  EXPECT_TRUE(out.done);
  EXPECT_TRUE(out.result);
}

struct FailCase {
  const char* name;
  const char* shape;  // JSON of the release shape
  const char* faultMode;  // "" for none
  int faultStatus;
  const char* error;
};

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
  if (*c.faultMode) fault(c.faultMode, c.faultStatus);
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

TEST_F(UpdaterInstall, upper_case_digest_is_the_same_digest) {
  FakeTime time;
  offer(Json{{"digest", "upper"}});
  checkNow();
  Outcome out;
  auto task = installInto(&out);
  ASSERT_TRUE(spinUntil([&] { return !launches_.empty() || !Updater::I().progress(); }));
  EXPECT_EQ(launches_.size(), 1u);
  EXPECT_FALSE(Updater::I().error());
}

TEST_F(UpdaterInstall, sixty_seconds_without_data_is_a_stall) {
  FakeTime time;
  offer();
  checkNow();
  fault("stall", 0, 1500);
  Outcome out;
  auto task = installInto(&out);
  // Wait (for real) until the first half has arrived, then let the clock run.
  ASSERT_TRUE(spinUntil([&] { return Updater::I().progress().value_or(0) > 0; }));
  time.advance(Updater::kStallWait - 1ms);
  EXPECT_FALSE(out.done);
  time.advance(1ms);
  drainEvents();
  ASSERT_TRUE(out.done);
  EXPECT_FALSE(out.result);
  EXPECT_EQ(Updater::I().error(), QStringLiteral("stall"));
  EXPECT_TRUE(launches_.empty());
}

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
  fault("stall", 0, 800);
  Outcome out;
  auto task = installInto(&out);
  ASSERT_TRUE(spinUntil([&] { return Updater::I().progress().value_or(0) > 0; }));
  service_->setRelease(GetParam().release);
  runTask(Updater::I().check());
  if (GetParam().heldAfter) {
    ASSERT_TRUE(Updater::I().release());
    EXPECT_EQ(Updater::I().release()->build, *GetParam().heldAfter);
  } else {
    EXPECT_FALSE(Updater::I().release());
  }
  ASSERT_TRUE(spinUntil([&] { return !launches_.empty() || !Updater::I().progress(); }));
  ASSERT_EQ(launches_.size(), 1u) << Updater::I().error().value_or(QString()).toStdString();
  EXPECT_EQ(launches_[0].program, expectedPath());
  time.advance(Updater::kExitDelay);
  drainEvents();
  EXPECT_TRUE(out.result);
  EXPECT_EQ(exits_, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, UpdaterInstallMeanwhile,
    ::testing::Values(MeanwhileCase{"withdrawn", Json(nullptr), std::nullopt},
                      MeanwhileCase{"newer", Json{{"version", "1.1.9"}, {"build", 19}, {"size_kb", 8}}, 19}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterInstall, a_second_install_while_one_runs_is_refused) {
  FakeTime time;
  offer();
  checkNow();
  fault("stall", 0, 500);
  Outcome out;
  auto task = installInto(&out);
  ASSERT_TRUE(spinUntil([&] { return Updater::I().progress().value_or(0) > 0; }));
  EXPECT_FALSE(runTask(Updater::I().install()));
  ASSERT_TRUE(spinUntil([&] { return !launches_.empty() || !Updater::I().progress(); }));
  EXPECT_EQ(launches_.size(), 1u);
  time.advance(Updater::kExitDelay);
  drainEvents();
  EXPECT_EQ(exits_, 1);
}

TEST_F(UpdaterInstall, nothing_offered_is_refused_at_once) {
  EXPECT_FALSE(runTask(Updater::I().install()));
  EXPECT_FALSE(Updater::I().progress());
  EXPECT_FALSE(Updater::I().error());
  EXPECT_TRUE(progress_.empty());
}

}  // namespace
