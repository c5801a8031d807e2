/*
 * Builds the shop the benchmarks measure and supplies their timing arithmetic. Both writeShop and
 * openShop first point the till at a home folder; the former fills a store it opens and closes
 * itself, the latter signs in through App with a fixed reply and leaves the store open there. The
 * seeders write through whichever store they are given, and seedCatalogue has to run before
 * seedOrders, whose lines refer to the product uuids it returns.
 */
#include "bench/bench_shop.h"

#include "core/base/json.h"
#include "core/base/prefs.h"
#include "core/base/shop_clock.h"
#include "core/store/records.h"
#include "core/session/session.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QtGlobal>
#include <algorithm>
#include <qcoro/qcorotask.h>
#include <ctime>
#include <random>
#include <string>

namespace bench {

namespace {

// Indexed with % 32 in seedCatalogue, and kKinds below with % 8, so a shortened list would be read
// past its end.
const char* const kWords[] = {"Молоко", "Кефир",   "Шоколад", "Хлеб",   "Сметана", "Творог",  "Сыр",     "Масло",
                              "Чай",    "Кофе",    "Сок",     "Вода",   "Печенье", "Конфеты", "Йогурт",  "Колбаса",
                              "Рис",    "Гречка",  "Макароны", "Мука",  "Сахар",   "Соль",    "Яблоки",  "Бананы",
                              "Шампунь", "Мыло",   "Зубная",  "Паста",  "Салфетки", "Пакет",  "Батарейки", "Лампа"};
const char* const kKinds[] = {"домашний", "классический", "отборный", "нежный", "зелёный", "чёрный", "большой", "мини"};

}  // namespace

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t at = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
  return v[at];
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

namespace {

// The check after opening reads the file under a snapshot of its own; the
// benchmarks write and time on a store whose check has ended, as the till
// does a few seconds after opening.
void waitChecked(const Store& store) {
  while (!store.checked() && !store.isClosed()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Points the till at home and loads its preferences.
bool useHome(const QString& home) {
  qputenv("TARVELL_POS_HOME", home.toUtf8());
  return QCoro::waitFor(Prefs::load());
}

}  // namespace

bool writeShop(const QString& home, const std::function<void(Store&)>& fill) {
  if (!useHome(home)) return false;
  // The shop number has to match the shop id in openShop's reply for the file written here to be
  // the one opened there.
  StoreOpen opened = QCoro::waitFor(Store::open(App::_dataDir(), 1));
  if (!opened) return false;
  waitChecked(*opened.store);
  fill(*opened.store);
  QCoro::waitFor(opened.store->close());
  return true;
}

bool openShop(const QString& home, bool checked) {
  if (!useHome(home)) return false;
  Json reply = parseJson(R"({"role":"owner","merchant":{"id":1,"name":"Bench"},"shop":{"id":1,"currency_symbol":"₸"}})")
                   .value();
  QCoro::waitFor(App::I()._applyBootstrap(std::move(reply)));
  // Success is judged by whether App holds a store after the reply; the shared pointer keeps that
  // store alive during the wait.
  const std::shared_ptr<Store> store = App::I().store();
  if (store && checked) waitChecked(*store);
  return store != nullptr;
}

Catalogue seedCatalogue(Store& store, int n) {
  Catalogue out;
  // The seed is fixed, and an added or removed draw shifts every value drawn after it.
  std::mt19937 rng(7);
  store.batch([&] {
    for (int c = 0; c < 40; ++c) {
      Rec cat = store.put(QStringLiteral("categories"), Json{{"name", std::string(kWords[c % 32]) + " и другое"}});
      out.categories.push_back(records::uuidOf(*cat));
    }
    for (int i = 0; i < n; ++i) {
      const std::string name = std::string(kWords[rng() % 32]) + " " + kKinds[rng() % 8] + " " + std::to_string(i);
      // The step of 37 keeps the 13-digit codes distinct: product 2 gets 4600000000074.
      const QString code = QString::number(4600000000000LL + i * 37);
      Json p{{"name", name},
             {"desc", "Описание товара " + name + ", хранить в сухом месте"},
             {"price", double(rng() % 50000) / 100},
             {"cost", 1},
             {"barcode", code},
             {"categoryId", out.categories[rng() % out.categories.size()]},
             {"stock", 1000000}};
      out.products.push_back(records::uuidOf(*store.put(QStringLiteral("products"), p)));
      out.barcodes.push_back(code);
    }
    return true;
  });
  return out;
}

// The catalogue must hold at least one product when n is above 0, since each line picks one modulo
// their number.
void seedOrders(Store& store, const Catalogue& cat, const std::vector<QString>& clients, int n) {
  std::mt19937 rng(11);
  const QDateTime end = ShopClock::nowUtc();
  const char* statuses[] = {"done", "done", "done", "new", "delivering", "canceled", "returned", "reserved"};
  const char* methods[] = {"cash", "card", "online"};
  const char* sources[] = {"offline", "offline", "catalog", "instagram"};
  // Limits how many orders one batch holds: 200 000 orders take ten batches, 2 000 a single short
  // one.
  constexpr int kChunk = 20000;
  for (int from = 0; from < n; from += kChunk) {
    store.batch([&] {
      for (int i = from; i < std::min(n, from + kChunk); ++i) {
        // The cast comes before the minus, because negating an unsigned remainder would wrap to a
        // huge positive number instead of going back in time.
        const QDateTime at = end.addSecs(-qint64(rng() % (365u * 86400u)));
        Json items = Json::array();
        double total = 0;
        for (int k = 0, lines = 1 + int(rng() % 3); k < lines; ++k) {
          const double price = 100 + rng() % 3000;
          const int qty = 1 + int(rng() % 3);
          items.push_back(Json{{"productId", cat.products[rng() % cat.products.size()].toStdString()},
                               {"name", "Товар " + std::to_string(rng() % 1000)},
                               {"price", price},
                               {"cost", (rng() % 2) ? price * 0.6 : 0.0},
                               {"qty", qty}});
          total += price * qty;
        }
        // Four orders in five are paid, whatever their status; an unpaid one of 1000 carries 250
        // as prepaid.
        const bool paid = rng() % 5 != 0;
        Json o{{"code", i + 1},          {"createdAt", at.toString(Qt::ISODateWithMs).toStdString()},
               {"status", statuses[rng() % 8]}, {"paid", paid},
               {"prepaid", paid ? 0.0 : total / 4},    {"total", total},
               {"discount", 0},          {"paymentMethod", methods[rng() % 3]},
               {"source", sources[rng() % 4]},          {"items", items}};
        // The empty check comes first: it prevents a remainder by zero and also skips the draw, so
        // the later orders differ between runs with and without clients.
        if (!clients.empty() && rng() % 3 == 0) {
          const QString& c = clients[rng() % clients.size()];
          o["clientId"] = c.toStdString();
          o["clientName"] = "Клиент";
        }
        store.put(QStringLiteral("orders"), o);
      }
      return true;
    });
  }
}

}  // namespace bench
