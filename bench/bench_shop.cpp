#include "bench/bench_shop.h"

#include "core/base/json.h"
#include "core/base/prefs.h"
#include "core/store/records.h"
#include "core/session/session.h"

#include <QtGlobal>
#include <algorithm>
#include <qcoro/qcorotask.h>
#include <random>
#include <string>

namespace bench {

namespace {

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

bool openShop(const QString& home) {
  qputenv("TARVELL_POS_HOME", home.toUtf8());
  if (!QCoro::waitFor(Prefs::load())) return false;
  Json reply = parseJson(R"({"role":"owner","merchant":{"id":1,"name":"Bench"},"shop":{"id":1,"currency_symbol":"₸"}})")
                   .value();
  QCoro::waitFor(App::I()._applyBootstrap(std::move(reply)));
  return App::I().store() != nullptr;
}

Catalogue seedCatalogue(Store& store, int n) {
  Catalogue out;
  std::mt19937 rng(7);
  store.batch([&] {
    for (int c = 0; c < 40; ++c) {
      Rec cat = store.put(QStringLiteral("categories"), Json{{"name", std::string(kWords[c % 32]) + " и другое"}});
      out.categories.push_back(records::uuidOf(*cat));
    }
    for (int i = 0; i < n; ++i) {
      const std::string name = std::string(kWords[rng() % 32]) + " " + kKinds[rng() % 8] + " " + std::to_string(i);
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

}  // namespace bench
