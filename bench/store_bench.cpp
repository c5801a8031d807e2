// The record store against a generated shop: 50k products (one in ten with
// variations), 20k clients and 200k orders over the last 400 days. Prints
// "name value unit" lines. "--size=small" runs the same steps on a tiny shop
// (a smoke test that the program and its measurements work).

#include "core/base/async.h"
#include "core/base/iso_time.h"
#include "core/store/file_check.h"
#include "core/store/sqlite_lib.h"
#include "core/store/store.h"
#include "core/base/util.h"
#include "bench/bench_shop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <qcoro/qcorotask.h>

namespace {

struct Size {
  int products;
  int clients;
  int orders;
  int openRuns;
  int writeRuns;
  int pullRuns;
  int queryRuns;
  int reportRuns;
};

constexpr Size kFull{50000, 20000, 200000, 5, 2000, 5, 30, 5};
constexpr Size kSmall{500, 200, 2000, 2, 50, 2, 3, 2};
constexpr qint64 kShop = 1;
constexpr int kPullPage = 2000;
const QDateTime kNow(QDate(2025, 3, 8), QTime(12, 0), Qt::UTC);

Size size = kFull;
QString dataDir;
std::shared_ptr<Store> store;
QRandomGenerator rng(42);

std::shared_ptr<Store> openStore(const QString& dir) {
  StoreOpen o = QCoro::waitFor(Store::open(dir, kShop));
  if (!o) {
    std::fprintf(stderr, "store_bench: cannot open the store: %s %s\n", qPrintable(o.error), qPrintable(o.detail));
    std::exit(1);
  }
  return o.store;
}

// Runs the event loop until the store's report table is whole (a shop kept
// from an older build is filled after opening); the longest single turn of
// the loop meanwhile, in milliseconds, goes to stallMs.
void awaitSales(Store& s, double* stallMs = nullptr) {
  double longest = 0;
  while (!s.salesReady() && !s.isClosed()) {
    const auto start = std::chrono::steady_clock::now();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  if (stallMs) *stallMs = longest;
}

QString isoAt(qint64 msBeforeNow) { return iso::format(kNow.addMSecs(-msBeforeNow)); }

Json product(int i, const QString& updatedAt) {
  Json p{{"uuid", "p" + std::to_string(i)}, {"name", "Товар " + std::to_string(i)}, {"desc", "Описание товара"},
         {"price", 10.0 + i % 500},  {"cost", 5.0 + i % 300},  {"barcode", std::to_string(4600000000000LL + i)},
         {"unit", "шт"},              {"active", true},         {"createdAt", "2024-01-01T00:00:00.000Z"},
         {"updatedAt", updatedAt},    {"deleted", false}};
  if (i % 10 == 0) {
    Json vars = Json::array();
    for (int v = 0; v < 3; ++v)
      vars.push_back(Json{{"id", "v" + std::to_string(v)}, {"opt1", "S" + std::to_string(v)}, {"stock", 5}});
    p["hasVariations"] = true;
    p["stock"] = nullptr;
    p["variations"] = vars;
  } else {
    p["stock"] = 20;
  }
  return p;
}

Json order(int i) {
  const int lines = 1 + int(rng.bounded(4));
  Json items = Json::array();
  double total = 0;
  for (int l = 0; l < lines; ++l) {
    const int pi = int(rng.bounded(size.products));
    const double price = 10.0 + pi % 500;
    const int qty = 1 + int(rng.bounded(3));
    items.push_back(Json{{"productId", "p" + std::to_string(pi)},
                         {"variationId", pi % 10 == 0 ? Json("v1") : Json()},
                         {"name", "Товар " + std::to_string(pi)},
                         {"label", nullptr},
                         {"price", price},
                         {"cost", 5.0 + pi % 300},
                         {"qty", qty}});
    total += price * qty;
  }
  const qint64 age = qint64(rng.bounded(400 * 24 * 3600)) * 1000;
  const QString at = isoAt(age);
  const bool paid = rng.bounded(10) != 0;
  const int client = int(rng.bounded(size.clients * 2));  // about half the orders have a client
  return Json{{"uuid", "o" + std::to_string(i)},
              {"code", i + 1},
              {"clientId", client < size.clients ? Json("c" + std::to_string(client)) : Json()},
              {"clientName", client < size.clients ? "Клиент " + std::to_string(client) : "Покупатель"},
              {"clientPhone", ""},
              {"discount", 0},
              {"items", items},
              {"itemsTotal", total},
              {"total", total},
              {"status", rng.bounded(20) == 0 ? "canceled" : "done"},
              {"source", "offline"},
              {"paymentMethod", rng.bounded(2) ? "cash" : "card"},
              {"prepaid", 0},
              {"paid", paid},
              {"paidAt", paid ? Json(at) : Json()},
              {"actorEmployeeId", rng.bounded(3) ? Json("e1") : Json()},
              {"createdAt", at},
              {"updatedAt", at},
              {"deleted", false}};
}

void generate() {
  auto s = openStore(dataDir);
  auto inPages = [&](int count, const char* collection, const std::function<Json(int)>& make) {
    for (int start = 0; start < count; start += 5000) {
      s->batch([&] {
        for (int i = start; i < std::min(count, start + 5000); ++i)
          if (!s->applyRemote(collection, make(i))) return false;
        return true;
      });
    }
  };
  inPages(size.products, "products", [](int i) { return product(i, "2024-06-01T00:00:00.000Z"); });
  inPages(size.clients, "clients", [](int i) {
    return Json{{"uuid", "c" + std::to_string(i)}, {"name", "Клиент " + std::to_string(i)},
                {"phone", "+7900" + std::to_string(1000000 + i)}, {"updatedAt", "2024-06-01T00:00:00.000Z"}};
  });
  inPages(size.orders, "orders", order);
  QCoro::waitFor(s->close());
}

struct Filling {
  double openMs = 0;      // the open itself
  double fillMs = 0;      // from the open to a whole report table
  double stallMaxMs = 0;  // the longest turn of the event loop meanwhile
};

// Opening a copy of the shop as a till from before the report table left
// it: the open only notes the fill, which runs in slices afterwards.
Filling openFilling() {
  QTemporaryDir copy;
  const QString file = Store::dbFileName(kShop);
  {
    auto s = openStore(dataDir);  // leaves the file checkpointed and whole
    awaitSales(*s);
    QCoro::waitFor(s->close());
  }
  QFile::copy(QDir(dataDir).filePath(file), QDir(copy.path()).filePath(file));
  {
    sql::Db db;
    db.open(QDir(copy.path()).filePath(file));
    db.exec("DROP TABLE sales");
    db.exec("DROP TABLE lineKeys");
    db.exec("DROP INDEX rec_created");
    db.exec("CREATE INDEX rec_created ON rec (c, created)");
    db.exec("DELETE FROM meta WHERE k='lines'");
  }
  Filling f;
  const auto start = std::chrono::steady_clock::now();
  auto s = openStore(copy.path());
  f.openMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  awaitSales(*s, &f.stallMaxMs);
  f.fillMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  QCoro::waitFor(s->close());
  return f;
}

// The check after opening, slice by slice, on the shop as it stands (its
// own read-only connection, as in the till): how long a slice of the record
// walk (Store::kCheckRows records, each text decoded and its uuid compared
// with its row's) and of the index walk (Store::kCheckEntries entries) holds
// the event loop, over a few whole checks.
struct CheckSlices {
  std::vector<double> records, entries;
  // The processor time of the same slices: a loaded machine stretches the
  // wall time of some slices, not this.
  std::vector<double> recordsCpu, entriesCpu;
  static double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / double(v.size());
  }
  static double most(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
};

CheckSlices timeCheck(int runs) {
  CheckSlices out;
  for (int run = 0; run < runs; ++run) {
    FileCheck check(QDir(dataDir).filePath(Store::dbFileName(kShop)), Store::kCheckRows, Store::kCheckEntries);
    FileCheck::Step step = FileCheck::Step::More;
    bool begun = false;
    while (step == FileCheck::Step::More) {
      const bool records = check.readingRecords();
      const auto start = std::chrono::steady_clock::now();
      const double startCpu = bench::threadCpuMs();
      step = check.step();
      const double cpu = bench::threadCpuMs() - startCpu;
      const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      // The first step only opens the file and looks at its small tables.
      if (begun) {
        (records ? out.records : out.entries).push_back(took);
        (records ? out.recordsCpu : out.entriesCpu).push_back(cpu);
      }
      begun = true;
    }
    if (step != FileCheck::Step::Done || check.unreadable() > 0) {
      std::fprintf(stderr, "store_bench: the check did not pass the generated shop\n");
      std::exit(1);
    }
  }
  return out;
}

double vmHwmMb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return 0;
}

// ---- the measured steps ----

void BM_store_open(benchmark::State& state) {
  for (auto _ : state) {
    auto s = openStore(dataDir);
    benchmark::DoNotOptimize(s->pendingCount());
    QCoro::waitFor(s->close());
  }
}

std::string orderText;

void BM_put_order(benchmark::State& state) {
  const Json o = parseJson(orderText).value();
  int n = 0;
  for (auto _ : state) {
    Json copy = o;
    copy["uuid"] = "bench-put-" + std::to_string(n++);
    if (!store->put("orders", copy)) state.SkipWithError("put failed");
  }
}

void BM_raw_insert(benchmark::State& state) {
  // The same JSON text into a table of the same shape, one INSERT and COMMIT
  // each, under the store's pragmas: the floor the store's own work sits on.
  sql::Db db;
  const QString raw = QDir(dataDir).filePath(QStringLiteral("raw.db"));
  for (const char* end : {"", "-wal", "-shm"}) QFile::remove(raw + QLatin1String(end));  // a kept shop's last run
  db.open(raw);
  for (const char* p : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA temp_store=MEMORY",
                        "PRAGMA busy_timeout=5000",
                        "CREATE TABLE IF NOT EXISTS rec (c TEXT NOT NULL, uuid TEXT NOT NULL, j TEXT NOT NULL, "
                        "PRIMARY KEY (c, uuid))"})
    db.exec(p);
  auto ins = db.prepare(QStringLiteral("INSERT INTO rec (c, uuid, j) VALUES (?, ?, ?)"));
  const QByteArray c("orders");
  int n = 0;
  for (auto _ : state) {
    db.exec("BEGIN");
    ins->reset().bind(1, c).bind(2, "raw-" + std::to_string(n++)).bind(3, orderText);
    if (!ins->run()) state.SkipWithError("insert failed");
    db.exec("COMMIT");
  }
}

void BM_apply_remote_page(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Json> page;
    page.reserve(kPullPage);
    const QString at = isoAt(-60000 * (++round));
    for (int i = 0; i < kPullPage; ++i) page.push_back(product(int(rng.bounded(size.products)), at));
    state.ResumeTiming();
    store->batch([&] {
      for (const Json& p : page)
        if (!store->applyRemote("products", p)) return false;
      return true;
    });
  }
}

void BM_orders_page(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(store->orders(std::nullopt, std::nullopt, "all", std::nullopt, 200, ""));
}

void BM_report(benchmark::State& state) {
  const QString from = isoAt(qint64(state.range(0)) * 24 * 3600 * 1000);
  const QString to = isoAt(-1000);
  for (auto _ : state) benchmark::DoNotOptimize(store->report(std::nullopt, from, 300, to)->count);
}

// Keeps the mean real time of every run, in milliseconds.
class Collector : public benchmark::BenchmarkReporter {
 public:
  std::map<std::string, double> ms;
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) {
        std::fprintf(stderr, "store_bench: %s failed: %s\n", r.benchmark_name().c_str(), r.error_message.c_str());
        continue;
      }
      ms[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // A child run measures only the memory of opening the generated shop.
  if (argc == 3 && std::string(argv[1]) == "--rss-after-open") {
    QCoreApplication app(argc, argv);
    auto s = openStore(QString::fromLocal8Bit(argv[2]));
    std::printf("%.1f\n", vmHwmMb());
    QCoro::waitFor(s->close());
    return 0;
  }

  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) == "--size=small") {
      size = kSmall;
      continue;
    }
    args.push_back(argv[i]);
  }
  int n = int(args.size());
  QCoreApplication app(n, args.data());
  benchmark::Initialize(&n, args.data());

  QTemporaryDir tmp;
  tmp.setAutoRemove(qEnvironmentVariableIsEmpty("STORE_BENCH_KEEP"));  // keep the shop to look at it
  dataDir = tmp.path();
  if (!tmp.autoRemove()) std::fprintf(stderr, "store_bench: shop kept in %s\n", qPrintable(dataDir));
  // A shop kept from an earlier run can be measured again without generating it.
  const QString reuse = qEnvironmentVariable("STORE_BENCH_SHOP");
  if (reuse.isEmpty()) {
    generate();
  } else {
    dataDir = reuse;
  }
  {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--rss-after-open"), dataDir});
    child.waitForFinished(300000);
    const double rss = child.readAllStandardOutput().trimmed().toDouble();
    const Filling filling = openFilling();
    store = openStore(dataDir);
    awaitSales(*store);
    const CheckSlices check = timeCheck(3);
    orderText = dumpJson(order(size.orders + 1));

    benchmark::RegisterBenchmark("store_open", BM_store_open)->Iterations(size.openRuns)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("put_order", BM_put_order)->Iterations(size.writeRuns)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("raw_insert", BM_raw_insert)->Iterations(size.writeRuns)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("apply_remote_2000", BM_apply_remote_page)
        ->Iterations(size.pullRuns)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("orders_page", BM_orders_page)->Iterations(size.queryRuns)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("report_30d", BM_report)->Arg(30)->Iterations(size.reportRuns)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("report_365d", BM_report)->Arg(365)->Iterations(size.reportRuns)->Unit(benchmark::kMillisecond);

    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    QCoro::waitFor(store->close());
    store.reset();

    auto& m = collector.ms;
    std::printf("store_open_ms %.1f ms\n", m["store_open"]);
    std::printf("put_vs_raw_ratio %.2f ratio\n", m["put_order"] > 0 ? m["raw_insert"] / m["put_order"] : 0.0);
    std::printf("put_order_ms %.3f ms\n", m["put_order"]);
    std::printf("raw_insert_ms %.3f ms\n", m["raw_insert"]);
    std::printf("apply_remote_2000_ms %.1f ms\n", m["apply_remote_2000"]);
    std::printf("orders_page_ms %.2f ms\n", m["orders_page"]);
    std::printf("report_30d_ms %.1f ms\n", m["report_30d"]);
    std::printf("report_365d_ms %.1f ms\n", m["report_365d"]);
    std::printf("store_open_filling_lines_ms %.1f ms\n", filling.openMs);
    std::printf("sales_fill_ms %.1f ms\n", filling.fillMs);
    std::printf("sales_fill_stall_max_ms %.1f ms\n", filling.stallMaxMs);
    std::printf("store_open_rss_mb %.1f MB\n", rss);
    std::printf("check_records_slice_ms %.2f ms\n", CheckSlices::mean(check.records));
    std::printf("check_records_slice_max_ms %.2f ms\n", CheckSlices::most(check.records));
    std::printf("check_index_slice_ms %.2f ms\n", CheckSlices::mean(check.entries));
    std::printf("check_index_slice_max_ms %.2f ms\n", CheckSlices::most(check.entries));
    std::printf("# check slices timed: %zu of records, %zu of index entries\n", check.records.size(),
                check.entries.size());
    std::printf("# check_records_slice_cpu_ms mean %.2f max %.2f, check_index_slice_cpu_ms mean %.2f max %.2f\n",
                CheckSlices::mean(check.recordsCpu), CheckSlices::most(check.recordsCpu),
                CheckSlices::mean(check.entriesCpu), CheckSlices::most(check.entriesCpu));
  }
  benchmark::Shutdown();
  return 0;
}
