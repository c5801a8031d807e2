// The sync engine against the local vendor service over loopback: a push of
// 10k dirty records and 5k stock operations, and a first pull of 50k records
// in pages. Prints "name value unit" lines. "--size=small" runs the same steps
// on a few hundred records (a smoke test of the program itself).

#include "core/session/api.h"
#include "core/session/http.h"
#include "core/base/prefs.h"
#include "core/session/realtime.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "core/session/sync.h"
#include "plugins/secure_store.h"
#include "service/service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace {

struct Size {
  int pushRecords;
  int pushOps;
  int pullRecords;
};

constexpr Size kFull{10000, 5000, 50000};
constexpr Size kSmall{400, 120, 1200};

template <typename T>
T wait(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}

void settle() {
  QElapsedTimer t;
  t.start();
  while ((Sync::running() || t.elapsed() < 50) && t.elapsed() < 600000) QCoreApplication::processEvents();
}

bool useTill(const QString& home) {
  if (auto s = App::I().store()) wait(s->close());
  Realtime::resetForTests();
  Sync::resetForTests();
  App::I().resetForTests();
  Prefs::flush();
  Prefs::unload();
  qputenv("TARVELL_POS_HOME", home.toUtf8());
  secure_store::setFolder(home + "/secure");
  App::setSecureStore({secure_store::read, secure_store::write, secure_store::remove});
  return wait(Prefs::load());
}

bool signIn() {
  Api::setToken(std::nullopt);
  const QString path = QStringLiteral("/auth/password/login");
  Json body{{"phone", "900000001"}, {"dial_code", "+992"}, {"password", "demo1234"}, {"device", "bench"}};
  const ApiResult r = wait(Api::post(path, body));
  if (!r.isOk()) return false;
  auto err = wait(App::I().signIn(textOf(member(r.body, "token")), Json::object()));
  settle();
  Realtime::stop();
  return !err && App::I().store();
}

// Peak resident memory since the last reset, in MB.
double peakRssMb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  }
  return 0;
}

void resetPeakRss() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// The longest single stall of the event loop while it is installed: the
// longest gap between two turns of a timer that fires on every turn.
class StallMeter {
 public:
  StallMeter() {
    QObject::connect(&tick_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      max_ = std::max(max_, now - last_);
      last_ = now;
    });
    clock_.start();
    tick_.start(0);
  }
  double maxMs() const { return double(max_) / 1e6; }

 private:
  QTimer tick_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 max_ = 0;
};

void addClients(Store& store, int n) {
  store.batch([&] {
    for (int i = 0; i < n; ++i) store.put(QStringLiteral("clients"), Json{{"name", "Клиент " + std::to_string(i)}});
    return true;
  });
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bool small = app.arguments().contains(QStringLiteral("--size=small"));
  const Size size = small ? kSmall : kFull;

  svc::ServiceOptions opt;
  opt.vendor.hashIterations = 1000;
  svc::Service service(opt);
  std::string error;
  if (!service.start(&error)) {
    std::fprintf(stderr, "service: %s\n", error.c_str());
    return 1;
  }
  Api::setBase(QString::fromStdString(service.apiBase()));

  QTemporaryDir dir;
  if (!useTill(dir.filePath("a")) || !signIn()) {
    std::fprintf(stderr, "sign-in failed\n");
    return 1;
  }
  Store& a = *App::I().store();

  // Push: dirty records and queued stock operations of many products.
  addClients(a, size.pushRecords);
  const auto products = a.all(QStringLiteral("products"));
  for (int i = 0; i < size.pushOps; ++i) {
    // One product per operation where possible, so folding cannot shrink the queue.
    const QString id = textOf(member(*products[size_t(i) % products.size()], "uuid"));
    a.stockOp(QStringLiteral("receive"), id + (i < int(products.size()) ? QString() : QString::number(i)), std::nullopt,
              1.0, std::nullopt);
  }
  const qint64 requestsBefore = http::requestsSent();
  QElapsedTimer t;
  t.start();
  double pushStall = 0;
  bool pushed = false;
  {
    StallMeter meter;
    pushed = wait(Sync::run(true));
    pushStall = meter.maxMs();
  }
  const qint64 pushMs = t.elapsed();
  if (!pushed || a.pendingCount() != 0) {
    std::fprintf(stderr, "push failed\n");
    return 1;
  }
  std::printf("push_10k_ms %lld ms\n", static_cast<long long>(pushMs));
  std::printf("push_requests %lld requests\n", static_cast<long long>(http::requestsSent() - requestsBefore));
  std::printf("sync_push_stall_max_ms %.1f ms\n", pushStall);

  // Enough records on the server for the pull.
  addClients(a, size.pullRecords - size.pushRecords);
  if (!wait(Sync::run(true))) return 1;

  // Pull: a new till's first sync of everything.
  if (!useTill(dir.filePath("b"))) return 1;
  resetPeakRss();
  t.restart();
  double pullStall = 0;
  {
    StallMeter meter;
    if (!signIn()) return 1;
    pullStall = meter.maxMs();
  }
  const qint64 pullMs = t.elapsed();
  const size_t pulled = App::I().store()->all(QStringLiteral("clients")).size();
  if (pulled < size_t(size.pullRecords)) {
    std::fprintf(stderr, "pulled only %zu clients\n", pulled);
    return 1;
  }
  std::printf("pull_50k_ms %lld ms\n", static_cast<long long>(pullMs));
  std::printf("sync_pull_stall_max_ms %.1f ms\n", pullStall);
  std::printf("pull_50k_rss_mb %.1f MB\n", peakRssMb());
  if (auto s = App::I().store()) wait(s->close());
  service.stop();
  return 0;
}
