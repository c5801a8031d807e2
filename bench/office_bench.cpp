// Speed of the back-office screens on a large shop, from the action to the
// screen rebuilt. Prints "name value unit" lines.
//
//   orders_keystroke_p50/p99_ms   one typed character in the orders search, "Все"
//   clients_keystroke_p50/p99_ms  one typed character in the clients search
//   clients_row_tap_p50/p99_ms    another client chosen in the list
//   reports_rebuild_30d_ms    the reports of a 30-day period and its comparison
//   reports_rebuild_365d_ms   the same for 365 days
//   shift_summary_open_ms     the open shift's figures, with 200 older debts paid off in parts during it
//   shift_summary_month_ago_ms  the figures of a closed shift of a month ago, read again
//   orders_index_ready_ms     from opening the shop until the orders search answers from its index
//   after_open_check_ms       from opening the shop until the check of its file has ended
//   after_open_hold_p50/p99/max_ms  how long the event loop was held at a time meanwhile (1 ms: free)
//
// The shop is written first and opened afresh, as the till finds it after a
// restart; the screens are timed once both the index and the check are done.
//
//   office_bench          200 000 orders, 20 000 clients
//   office_bench --small  2 000 orders, 200 clients (the smoke test)
#include "bench/bench_shop.h"
#include "bench/bench_window.h"
#include "core/base/iso_time.h"
#include "core/base/shop_clock.h"
#include "core/base/util.h"
#include "core/sales/biz.h"
#include "core/sales/shifts.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "ui/kit/layers.h"
#include "ui/office/clients_screen.h"
#include "ui/office/orders_screen.h"
#include "ui/office/reports_screen.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>

namespace {

using bench::Clock;
using bench::ms;
using bench::percentile;

struct Config {
  int orders = 200000;
  int clients = 20000;
  int products = 5000;
};

const char* kNames[] = {"Алия", "Бахыт", "Вера", "Гуля", "Дана", "Ерлан", "Жанна", "Зарина", "Ислам", "Камила"};

void seed(Store& store, const Config& cfg) {
  bench::Catalogue cat = bench::seedCatalogue(store, cfg.products);
  std::vector<QString> clients;
  store.batch([&] {
    for (int i = 0; i < cfg.clients; ++i) {
      Json c{{"name", std::string(kNames[i % 10]) + " " + std::to_string(i)},
             {"phone", "+7701" + std::to_string(1000000 + i)}};
      clients.push_back(records::uuidOf(*store.put(QStringLiteral("clients"), c)));
    }
    return true;
  });
  bench::seedOrders(store, cat, clients, cfg.orders);
}

void settle() {
  QApplication::sendPostedEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

// The CPU time of every timed action, beside its wall time: a loaded
// machine stretches the wall figures.
std::vector<double>* cpuLog = nullptr;

double timed(const std::function<void()>& fn) {
  const double cpu = bench::threadCpuMs();
  const auto t0 = Clock::now();
  fn();
  settle();
  const double wall = ms(Clock::now() - t0);
  if (cpuLog) cpuLog->push_back(bench::threadCpuMs() - cpu);
  return wall;
}

// Runs the event loop until done() holds, noting how long the loop was
// held at a time: the gaps between the turns of a timer due every
// millisecond (a gap of about 1 ms is a free loop).
void runUntil(const std::function<bool()>& done, std::vector<double>& held) {
  QEventLoop loop;
  QTimer turn;
  turn.setTimerType(Qt::PreciseTimer);
  turn.setInterval(1);
  auto last = Clock::now();
  QObject::connect(&turn, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    held.push_back(ms(now - last));
    last = now;
    if (done()) loop.quit();
  });
  turn.start();
  loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Config cfg;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--small") == 0) cfg = Config{2000, 200, 200};
  bench::loadLook();

  QTemporaryDir home;
  if (!home.isValid() || !bench::writeShop(home.path(), [&](Store& s) { seed(s, cfg); })) {
    std::fprintf(stderr, "office_bench: could not write the shop\n");
    return 1;
  }
  const auto opening = Clock::now();
  const double openingCpu = bench::threadCpuMs();
  if (!bench::openShop(home.path(), false)) {
    std::fprintf(stderr, "office_bench: could not open the shop\n");
    return 1;
  }
  const double opened = ms(Clock::now() - opening);
  const std::shared_ptr<Store> store = App::I().store();
  // The screens are timed once the order index is in and the check after
  // opening has ended: a slice of either run inside a measured action would
  // be their time, not the screen's.
  std::vector<double> heldIndexing, heldChecking;
  runUntil([&] { return store->ordersIndexed(); }, heldIndexing);
  const double indexReady = ms(Clock::now() - opening);
  const double indexCpu = bench::threadCpuMs() - openingCpu;
  runUntil([&] { return store->checked(); }, heldChecking);
  const double checkDone = ms(Clock::now() - opening);
  const double checkCpu = bench::threadCpuMs() - openingCpu - indexCpu;
  if (store->damaged()) {
    std::fprintf(stderr, "office_bench: the check found the shop file damaged\n");
    return 1;
  }

  const auto [window, layers] = bench::openWindow();
  window->show();
  settle();

  const QStringList queries{QStringLiteral("товар 12"), QStringLiteral("клиент"), QStringLiteral("1234")};

  // Orders: every period's rows, typed character by character.
  auto* orders = new OrdersScreen;
  layers->setPage(orders);
  orders->setPeriod(QStringLiteral("all"));
  settle();
  std::vector<double> orderKeys, orderKeysCpu, clientKeysCpu, tapsCpu;
  cpuLog = &orderKeysCpu;
  for (const QString& q : queries) {
    for (int n = 1; n <= q.size(); ++n) orderKeys.push_back(timed([&] { orders->setQuery(q.left(n)); }));
    orders->setQuery(QString());
    settle();
  }

  // Clients: typing, then taps on rows.
  auto* clients = new ClientsScreen;
  layers->setPage(clients);
  settle();
  std::vector<double> clientKeys, taps;
  cpuLog = &clientKeysCpu;
  for (const QString& q : {QStringLiteral("алия 1"), QStringLiteral("77010001"), QStringLiteral("дана")}) {
    for (int n = 1; n <= q.size(); ++n) clientKeys.push_back(timed([&] { clients->setQuery(q.left(n)); }));
    clients->setQuery(QString());
    settle();
  }
  cpuLog = &tapsCpu;
  for (int i = 0; i < 40 && i < int(clients->rows().size()); ++i) {
    const QString uuid = records::uuidOf(*clients->rows()[size_t(i)]);
    taps.push_back(timed([&] { clients->select(uuid); }));
  }

  cpuLog = nullptr;

  // Reports: a custom period of 30 and of 365 days, each read afresh.
  auto* reports = new ReportsScreen;
  layers->setPage(reports);
  settle();
  const QDate today = ShopClock::now().date();
  std::vector<double> r30, r365, r365Cpu;
  for (int i = 0; i < 3; ++i) {
    r30.push_back(timed([&] { reports->setCustomRange(today.addDays(-29 - i), today.addDays(-i)); }));
    const double cpu = bench::threadCpuMs();
    r365.push_back(timed([&] { reports->setCustomRange(today.addDays(-364 - i), today.addDays(-i)); }));
    r365Cpu.push_back(bench::threadCpuMs() - cpu);
  }

  // Shifts: the open shift's figures, which the shift screen reads at every
  // rebuild, once 200 older debts were paid off in parts during it; and the
  // figures of a shift of a month ago read again (a closed shift without
  // stored figures), which also reads every order paid in parts since.
  const QDateTime now = ShopClock::nowUtc();
  store->put(QStringLiteral("shifts"), Json{{"openedAt", iso::format(now.addSecs(-8 * 3600)).toStdString()},
                                            {"closedAt", nullptr},
                                            {"openingCash", 1000}});
  std::vector<Rec> debts = Biz::orders(Biz::kAllRows, std::nullopt, QStringLiteral("unpaid")).value_or(std::vector<Rec>());
  const size_t step = std::max<size_t>(1, debts.size() / 200);
  for (size_t i = 0; i < debts.size(); i += step) {
    const double due = Biz::dueOf(*debts[i]);
    if (due > 0) Biz::takePayment(*debts[i], QStringLiteral("cash"), util::round2(due / 2));
  }
  settle();
  const Json monthAgo{{"openedAt", iso::format(now.addDays(-30)).toStdString()},
                      {"closedAt", iso::format(now.addDays(-30).addSecs(8 * 3600)).toStdString()},
                      {"openingCash", 0}};
  std::vector<double> shiftOpen, shiftOld;
  const Rec shift = Shifts::current();
  auto summaryMs = [](const Json& s) {
    const auto t0 = Clock::now();
    Shifts::summary(s);
    return ms(Clock::now() - t0);
  };
  for (int i = 0; i < 20 && shift; ++i) {
    shiftOpen.push_back(summaryMs(*shift));
    shiftOld.push_back(summaryMs(monthAgo));
  }

  std::printf("orders_keystroke_p50_ms %.2f ms\n", percentile(orderKeys, 0.5));
  std::printf("orders_keystroke_p99_ms %.2f ms\n", percentile(orderKeys, 0.99));
  std::printf("clients_keystroke_p50_ms %.2f ms\n", percentile(clientKeys, 0.5));
  std::printf("clients_keystroke_p99_ms %.2f ms\n", percentile(clientKeys, 0.99));
  std::printf("clients_row_tap_p50_ms %.2f ms\n", percentile(taps, 0.5));
  std::printf("clients_row_tap_p99_ms %.2f ms\n", percentile(taps, 0.99));
  std::printf("reports_rebuild_30d_ms %.1f ms\n", percentile(r30, 0.5));
  std::printf("reports_rebuild_365d_ms %.1f ms\n", percentile(r365, 0.5));
  // A loaded machine stretches the wall figures; the CPU time is what a rebuild cost.
  std::printf("# reports_rebuild_365d_cpu_ms %.1f ms\n", percentile(r365Cpu, 0.5));
  std::printf("# orders_keystroke_cpu_p50/p99_ms %.2f %.2f ms\n", percentile(orderKeysCpu, 0.5),
              percentile(orderKeysCpu, 0.99));
  std::printf("# clients_keystroke_cpu_p50/p99_ms %.2f %.2f ms\n", percentile(clientKeysCpu, 0.5),
              percentile(clientKeysCpu, 0.99));
  std::printf("# clients_row_tap_cpu_p50/p99_ms %.2f %.2f ms\n", percentile(tapsCpu, 0.5), percentile(tapsCpu, 0.99));
  std::printf("shift_summary_open_ms %.2f ms\n", percentile(shiftOpen, 0.5));
  std::printf("shift_summary_month_ago_ms %.2f ms\n", percentile(shiftOld, 0.5));
  std::printf("orders_index_ready_ms %.0f ms\n", indexReady);
  std::printf("after_open_check_ms %.0f ms\n", checkDone);
  std::vector<double> held = heldIndexing;
  held.insert(held.end(), heldChecking.begin(), heldChecking.end());
  std::printf("after_open_hold_p50_ms %.2f ms\n", percentile(held, 0.5));
  std::printf("after_open_hold_p99_ms %.2f ms\n", percentile(held, 0.99));
  std::printf("after_open_hold_max_ms %.2f ms\n", percentile(held, 1.0));
  std::printf("# orders_index_ready_cpu_ms %.0f ms (opening included), after_open_check_cpu_ms %.0f ms\n", indexCpu,
              checkCpu);
  std::printf("# the opening itself (one turn of the loop) %.0f ms\n", opened);
  std::printf("# after_open_hold_p99/max_ms while indexing %.2f %.2f, while checking %.2f %.2f\n",
              percentile(heldIndexing, 0.99), percentile(heldIndexing, 1.0), percentile(heldChecking, 0.99),
              percentile(heldChecking, 1.0));
  std::printf("# orders %d, clients %d, products %d\n", cfg.orders, cfg.clients, cfg.products);
  delete window;
  if (auto s = App::I().store()) QCoro::waitFor(s->close());
  return 0;
}
