// Speed of the sales rules on a large shop: one keystroke of the product
// search, a barcode lookup, pricing a long cart, a sale against the raw
// rate of the same database writes, and the same sale again once the shop
// holds 200 000 orders; both sales run on the shop opened afresh, as the
// till opens it. Prints "name value unit" lines; sell_growth_ratio
// compares the grown shop's sale with the empty shop's in wall time,
// sell_growth_cpu_ratio in the thread's processor time, which other
// processes on the machine do not stretch.
//
//   sales_bench            50 000 products (the figures scripts/bench reports)
//   sales_bench --small    2 000 products and orders, a few seconds (the smoke test)
#include "bench/bench_shop.h"
#include "core/sales/biz.h"
#include "core/sales/cart.h"
#include "core/base/files.h"
#include "core/base/prefs.h"
#include "core/session/session.h"
#include "core/store/sqlite_lib.h"
#include "core/store/store.h"
#include "core/base/util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <qcoro/qcorotask.h>
#include <random>

namespace {

using bench::Clock;
using bench::ms;
using bench::percentile;

struct Config {
  int products = 50000;
  int sales = 300;
  int lookups = 2000;
  int orders = 200000;  // the grown shop a sale is timed on again
};

Config cfg;
std::vector<Rec> catalogue;
bench::Catalogue seeded;
std::vector<QString> barcodes;
std::map<std::string, double> figures;  // name -> value in the unit printed

QString shopHome;  // the folder the shop's file lives in

bool setUp(const QString& home) {
  shopHome = home;
  if (!bench::openShop(home)) return false;
  seeded = bench::seedCatalogue(*App::I().store(), cfg.products);
  barcodes = seeded.barcodes;
  catalogue = Biz::products();
  return int(catalogue.size()) == cfg.products;
}

// Every prefix of a few queries, as a cashier types them: plain Russian,
// Latin spelling, the wrong layout, a typo and a barcode fragment.
void keystrokes(benchmark::State& state) {
  const char* const queries[] = {"молоко домашний", "shokolad", "vjkjrj", "сметнаа", "460000000", "чай зел"};
  std::vector<QString> typed;
  for (const char* q : queries) {
    const QString full = QString::fromUtf8(q);
    for (qsizetype n = 1; n <= full.size(); ++n) typed.push_back(full.left(n));
  }
  // SALES_BENCH_QUERY=text times only that query, typed the same way.
  if (const QString only = qEnvironmentVariable("SALES_BENCH_QUERY"); !only.isEmpty()) {
    typed.clear();
    for (int round = 0; round < 20; ++round)
      for (qsizetype n = 1; n <= only.size(); ++n) typed.push_back(only.left(n));
  }
  // The first search builds every record's keys (name, category,
  // description); it is reported on its own, the keystrokes after it.
  const auto first = Clock::now();
  Biz::findProducts(catalogue, QStringLiteral("zzqqzz"));
  figures["search_first_ms"] = ms(Clock::now() - first);
  std::vector<double> samples;
  size_t found = 0;
  for (auto _ : state) {
    for (const QString& q : typed) {
      const auto t0 = Clock::now();
      found += Biz::findProducts(catalogue, q).size();
      samples.push_back(ms(Clock::now() - t0));
      if (qEnvironmentVariableIsSet("SALES_BENCH_TRACE")) std::fprintf(stderr, "%s %.3f\n", qPrintable(q), samples.back());
    }
  }
  benchmark::DoNotOptimize(found);
  figures["search_keystroke_p50_ms"] = percentile(samples, 0.50);
  figures["search_keystroke_p99_ms"] = percentile(samples, 0.99);
}

void barcodeLookup(benchmark::State& state) {
  size_t i = 0;
  const auto t0 = Clock::now();
  int64_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Biz::byBarcode(barcodes[(i += 7919) % barcodes.size()]));
    ++n;
  }
  figures["barcode_lookup_us"] = ms(Clock::now() - t0) * 1000 / double(std::max<int64_t>(n, 1));
}

void cartTotal(benchmark::State& state) {
  Cart cart(QStringLiteral("1"));
  for (int i = 0; i < 50; ++i) {
    CartLine l;
    l.productId = records::uuidOf(*catalogue[size_t(i)]);
    l.name = textOf(member(*catalogue[size_t(i)], "name"));
    l.price = 0.333 * (i + 1);
    l.qty = 1 + i % 3;
    cart.lines.push_back(l);
  }
  cart.setPercent(7.5);
  const auto t0 = Clock::now();
  int64_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cart.total());
    ++n;
  }
  figures["cart_total_50_lines_us"] = ms(Clock::now() - t0) * 1000 / double(std::max<int64_t>(n, 1));
}

Cart saleCart() {
  Cart cart(QStringLiteral("1"));
  for (int i = 0; i < 10; ++i) {
    const Rec& p = catalogue[size_t(i * 97)];
    CartLine l;
    l.productId = records::uuidOf(*p);
    l.name = textOf(member(*p, "name"));
    l.price = util::toD(member(*p, "price"));
    l.qty = 1;
    cart.lines.push_back(l);
  }
  return cart;
}

// Closes the shop and signs in to it again, as the till finds it after a
// restart. The shop was filled by many writes in this process: the records
// the store keeps in memory after those are not what a till that opens the
// same file holds, and a sale on them took 15-30% longer, from run to run
// by a different amount.
bool reopen() {
  if (const std::shared_ptr<Store> store = App::I().store()) QCoro::waitFor(store->close());
  App::I().resetForTests();
  return bench::openShop(shopHome);
}

// Sales made before the timed ones: the first sales after opening read the
// pages they write into the cache.
constexpr int kWarmSales = 100;

struct Sales {
  std::vector<double> wall;
  std::vector<double> cpu;  // the thread's processor time: what other processes on the machine do not stretch
};

// One sale after another with the same cart; each sale's time is kept.
Sales sell(benchmark::State& state) {
  const Cart cart = saleCart();
  Sales out;
  for (int i = 0; i < kWarmSales; ++i)
    if (!Biz::sell(cart, QStringLiteral("cash"), 1e9)) state.SkipWithError("sale refused");
  for (auto _ : state) {
    const double cpu = bench::threadCpuMs();
    const auto t0 = Clock::now();
    if (!Biz::sell(cart, QStringLiteral("cash"), 1e9)) state.SkipWithError("sale refused");
    out.wall.push_back(ms(Clock::now() - t0));
    out.cpu.push_back(bench::threadCpuMs() - cpu);
  }
  return out;
}

void sales(benchmark::State& state) {
  if (!reopen()) state.SkipWithError("reopen");
  const Sales samples = sell(state);
  double sum = 0;
  for (double t : samples.wall) sum += t;
  figures["sell_per_s"] = sum > 0 ? double(samples.wall.size()) / (sum / 1000) : 0;
  figures["sell_empty_p50_ms"] = percentile(samples.wall, 0.5);
  figures["sell_empty_cpu_p50_ms"] = percentile(samples.cpu, 0.5);
}

// The same sales once the shop holds a year of orders: a sale must not cost
// more as the order count grows.
void salesGrown(benchmark::State& state) {
  Store& store = *App::I().store();
  bench::seedOrders(store, seeded, {}, cfg.orders);
  QCoro::waitFor(store.flush());
  if (!reopen()) state.SkipWithError("reopen");
  const Sales samples = sell(state);
  figures["sell_grown_p50_ms"] = percentile(samples.wall, 0.5);
  figures["sell_grown_cpu_p50_ms"] = percentile(samples.cpu, 0.5);
}

// The same writes as one sale (order, ten stock operations with their
// product rows, note, activity entry) in one transaction, straight through
// the library, on a copy of the shop's own file taken before the sales.
void rawWrites(benchmark::State& state, const QString& path) {
  sql::Db db;
  if (!db.open(path)) {
    state.SkipWithError("open");
    return;
  }
  for (const char* s : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA temp_store=MEMORY"}) db.exec(s);
  auto rec = db.prepare(QStringLiteral(
      "INSERT OR REPLACE INTO rec (c, uuid, j, created, updated, deleted, dirty, client, ref, status, paid, paid_at, "
      "code, total, discount, prepaid, method, source, actor, hay) VALUES (?,?,?,?,?,0,1,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
  auto op = db.prepare(QStringLiteral("INSERT OR IGNORE INTO ops (uuid, j) VALUES (?, ?)"));
  if (!rec || !op) {
    state.SkipWithError("schema");
    return;
  }
  const Cart cart = saleCart();
  Json items = Json::array();
  for (const CartLine& l : cart.lines)
    items.push_back(Json{{"productId", l.productId}, {"variationId", nullptr}, {"name", l.name}, {"label", nullptr},
                         {"price", l.price}, {"cost", 1}, {"qty", 1}});
  const std::string order = dumpJson(Json{{"code", 1}, {"items", items}, {"total", 100}, {"status", "done"}});
  const QString now = QStringLiteral("2025-03-08T12:00:00.000Z");
  auto bindRest = [&](int from) {
    for (int i = from; i <= 18; ++i) rec->bindNull(i);
  };
  int64_t n = 0;
  const auto t0 = Clock::now();
  for (auto _ : state) {
    db.exec("BEGIN");
    rec->reset().bind(1, QStringLiteral("orders")).bind(2, util::uuid4()).bind(3, order).bind(4, now).bind(5, now);
    bindRest(6);
    rec->bind(13, int64_t(1000000 + n)).bind(18, QStringLiteral("order hay"));
    rec->run();
    for (const CartLine& l : cart.lines) {
      const Json o{{"uuid", util::uuid4()}, {"productId", l.productId}, {"delta", -1}, {"kind", "order"}};
      op->reset().bind(1, textOf(o["uuid"])).bind(2, dumpJson(o));
      op->run();
      rec->reset().bind(1, QStringLiteral("products")).bind(2, l.productId).bind(3, dumpJson(*catalogue[0]))
          .bind(4, now).bind(5, now);
      bindRest(6);
      rec->run();
    }
    for (const char* c : {"orderNotes", "activity"}) {
      rec->reset().bind(1, QString::fromLatin1(c)).bind(2, util::uuid4()).bind(3, std::string(200, 'y')).bind(4, now)
          .bind(5, now);
      bindRest(6);
      rec->run();
    }
    db.exec("COMMIT");
    ++n;
  }
  figures["raw_sale_writes_per_s"] = double(n) / (ms(Clock::now() - t0) / 1000);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  bool small = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--small") == 0) small = true;
  if (small) cfg = Config{2000, 40, 200, 2000};

  QTemporaryDir home;
  if (!home.isValid() || !sql::available() || !setUp(home.path())) {
    std::fprintf(stderr, "sales_bench: could not set up the shop\n");
    return 1;
  }
  // The raw writes go to a copy of the shop's file as it stands now.
  const QString rawPath = QDir(home.path()).filePath(QStringLiteral("raw.db"));
  {
    const QString shop = QDir(App::_dataDir()).filePath(Store::dbFileName(1));
    QCoro::waitFor(App::I().store()->flush());
    for (const char* suffix : {"", "-wal"}) QFile::copy(shop + QLatin1String(suffix), rawPath + QLatin1String(suffix));
  }

  benchmark::RegisterBenchmark("keystrokes", keystrokes)->Iterations(small ? 1 : 5)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("barcode", barcodeLookup)->Iterations(cfg.lookups);
  benchmark::RegisterBenchmark("cart_total", cartTotal)->Iterations(small ? 2000 : 50000);
  benchmark::RegisterBenchmark("sell", sales)->Iterations(cfg.sales);
  benchmark::RegisterBenchmark("raw", [&](benchmark::State& s) { rawWrites(s, rawPath); })->Iterations(cfg.sales);
  benchmark::RegisterBenchmark("sell_grown", salesGrown)->Iterations(cfg.sales);
  // Google Benchmark's own flags (--benchmark_filter=sell) pass through.
  std::vector<char*> gbArgs{argv[0]};
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--small") != 0) gbArgs.push_back(argv[i]);
  int gbArgc = int(gbArgs.size());
  benchmark::Initialize(&gbArgc, gbArgs.data());
  // Only the figures below are printed, in the one line format.
  class Silent : public benchmark::BenchmarkReporter {
   public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>&) override {}
  } silent;
  benchmark::RunSpecifiedBenchmarks(&silent);

  const double ratio = figures["raw_sale_writes_per_s"] > 0 ? figures["sell_per_s"] / figures["raw_sale_writes_per_s"] : 0;
  std::printf("search_first_ms %.1f ms\n", figures["search_first_ms"]);
  std::printf("search_keystroke_p50_ms %.3f ms\n", figures["search_keystroke_p50_ms"]);
  std::printf("search_keystroke_p99_ms %.3f ms\n", figures["search_keystroke_p99_ms"]);
  std::printf("barcode_lookup_us %.1f us\n", figures["barcode_lookup_us"]);
  std::printf("cart_total_50_lines_us %.2f us\n", figures["cart_total_50_lines_us"]);
  std::printf("sell_per_s %.0f 1/s\n", figures["sell_per_s"]);
  std::printf("raw_sale_writes_per_s %.0f 1/s\n", figures["raw_sale_writes_per_s"]);
  std::printf("sell_vs_raw_ratio %.3f ratio\n", ratio);
  const double empty = figures["sell_empty_p50_ms"], grown = figures["sell_grown_p50_ms"];
  std::printf("sell_empty_p50_ms %.3f ms\n", empty);
  std::printf("sell_grown_p50_ms %.3f ms\n", grown);
  std::printf("sell_growth_ratio %.2f ratio\n", empty > 0 ? grown / empty : 0);
  const double emptyCpu = figures["sell_empty_cpu_p50_ms"], grownCpu = figures["sell_grown_cpu_p50_ms"];
  std::printf("sell_growth_cpu_ratio %.2f ratio\n", emptyCpu > 0 ? grownCpu / emptyCpu : 0);
  std::printf("# sell_empty_cpu_p50_ms %.3f ms, sell_grown_cpu_p50_ms %.3f ms\n", emptyCpu, grownCpu);
  std::printf("# products %d, orders on the grown shop %d\n", cfg.products, cfg.orders);

  if (auto s = App::I().store()) QCoro::waitFor(s->close());
  App::I().resetForTests();
  return 0;
}
