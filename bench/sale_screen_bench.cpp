// Speed of the sale screen on a large shop with loyalty rules, measured the
// way the cashier sees it: from a key to the repainted screen. Prints
// "name value unit" lines.
//
//   scan_to_cart      Enter after a scanned code in the search field, until
//                     the screen (cart and the grid behind it) is repainted
//   search_to_grid    one typed character, until the grid is repainted
//
//   sale_screen_bench          50 000 products, 30 loyalty rules
//   sale_screen_bench --small  2 000 products (the smoke test)
#include "bench/bench_shop.h"
#include "bench/bench_window.h"
#include "core/sales/biz.h"
#include "core/loyalty/bonuses.h"
#include "core/sales/cart.h"
#include "core/base/prefs.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "ui/sale/cart_panel.h"
#include "ui/kit/layers.h"
#include "ui/sale/sale_catalogue.h"
#include "ui/sale/sale_screen.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <qcoro/qcorotask.h>
#include <map>
#include <random>

namespace {

using bench::Clock;
using bench::ms;
using bench::percentile;

struct Config {
  int products = 50000;
  int scans = 400;
  int rounds = 4;  // of the typed queries
};

// A shop of cfg.products products in 40 categories, every one with a
// barcode, and 30 loyalty rules of every kind over those categories.
bool setUp(const Config& cfg, const QString& home, std::vector<QString>& barcodes) {
  if (!bench::openShop(home)) return false;
  bench::Catalogue shop = bench::seedCatalogue(*App::I().store(), cfg.products);
  barcodes = shop.barcodes;
  const std::vector<QString>& categories = shop.categories;
  const std::vector<QString>& ids = shop.products;

  Json rules = Json::array();
  const char* const kinds[] = {"scope_discount", "per_spend",   "qty_discount", "spend_discount", "buy_get",
                               "nth_discount",   "multi_price", "bundle",       "cross_discount", "special_price"};
  for (int r = 0; r < 30; ++r) {
    const std::string kind = kinds[r % 10];
    const std::string cat = categories[size_t(r) % categories.size()].toStdString();
    Json rule{{"id", "rule-" + std::to_string(r)}, {"kind", kind}, {"active", true}, {"title", "Акция " + std::to_string(r)}};
    if (kind == "scope_discount") rule.update(Json{{"scope", "category"}, {"scopeId", cat}, {"pct", 5}});
    if (kind == "per_spend") rule.update(Json{{"minTotal", 1000}, {"value", 20}});
    if (kind == "qty_discount") rule.update(Json{{"minQty", 5}, {"pct", 3}});
    if (kind == "spend_discount") rule.update(Json{{"minTotal", 3000}, {"dkind", "amount"}, {"value", 100}});
    if (kind == "buy_get") rule.update(Json{{"buyQty", 3}, {"getQty", 1}, {"scope", "category"}, {"scopeId", cat}});
    if (kind == "nth_discount") rule.update(Json{{"nth", 3}, {"pct", 50}});
    if (kind == "multi_price") rule.update(Json{{"nth", 2}, {"value", 150}, {"scope", "category"}, {"scopeId", cat}});
    if (kind == "bundle") {
      Json items = Json::array();
      items.push_back(ids[size_t(r) * 7 % ids.size()].toStdString());
      items.push_back(ids[size_t(r) * 11 % ids.size()].toStdString());
      rule.update(Json{{"items", items}, {"value", 200}});
    }
    if (kind == "cross_discount")
      rule.update(Json{{"triggerId", ids[size_t(r) * 13 % ids.size()].toStdString()}, {"triggerQty", 2}, {"pct", 10}});
    if (kind == "special_price") rule.update(Json{{"scope", "category"}, {"scopeId", cat}, {"value", 99}});
    rules.push_back(rule);
  }
  Prefs::set(Bonuses::_key(), rules);
  Bonuses::install();
  return true;
}

void send(QWidget* to, int key, const QString& text = {}) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(to, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(to, &up);
}

// What the event loop does before the next frame: layouts, deferred deletes
// and the painting of every region marked dirty (the offscreen platform
// paints and flushes synchronously). Run twice, for work the first round posts.
void settle() {
  for (int round = 0; round < 2; ++round) {
    QApplication::sendPostedEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Config cfg;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--small") == 0) cfg = Config{2000, 60, 1};

  bench::loadLook();

  QTemporaryDir home;
  std::vector<QString> barcodes;
  if (!home.isValid() || !setUp(cfg, home.path(), barcodes)) {
    std::fprintf(stderr, "sale_screen_bench: could not set up the shop\n");
    return 1;
  }

  const auto [window, layers] = bench::openWindow();
  auto* screen = new SaleScreen;
  screen->dialogs.sound = nullptr;
  layers->setPage(screen);
  window->show();
  QApplication::processEvents();  // the window is exposed from here on
  settle();
  QWidget* field = screen->searchField();

  // The till stands for 3 s after the store opened, the event loop running
  // (the search keys are made ready on idle meanwhile); the longest gap
  // between two turns of the loop is the worst freeze a cashier would feel.
  double stallMax = 0;
  {
    QTimer tick;
    auto last = Clock::now();
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const auto now = Clock::now();
      stallMax = std::max(stallMax, ms(now - last));
      last = now;
    });
    tick.start(0);
    QEventLoop loop;
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    loop.exec();
  }

  // Typing: every prefix of a few queries, one character at a time.
  const char* const queries[] = {"молоко домашний", "shokolad", "vjkjrj", "сметнаа", "460000000", "чай зел"};
  const auto first = Clock::now();
  send(field, Qt::Key_A, QStringLiteral("ж"));
  settle();
  const double firstMs = ms(Clock::now() - first);
  send(field, Qt::Key_Backspace);
  settle();
  struct PaintLog : QObject {
    std::map<QString, int> seen;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Paint && qEnvironmentVariableIsSet("SALE_BENCH_PAINT_TIMES")) {
        static bool inside = false;
        if (inside) return false;
        inside = true;
        const auto t0 = Clock::now();
        QApplication::sendEvent(o, e);
        seen[QStringLiteral("us ") + QString::fromLatin1(o->metaObject()->className()) + u'/' + o->objectName()] +=
            int(ms(Clock::now() - t0) * 1000);
        inside = false;
        return true;
      }
      if (e->type() == QEvent::Paint) ++seen[QString::fromLatin1(o->metaObject()->className()) + u'/' + o->objectName()];
      if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::UpdateRequest || e->type() == QEvent::Resize ||
          e->type() == QEvent::Show || e->type() == QEvent::Hide || e->type() == QEvent::UpdateLater || e->type() == QEvent::Move)
        ++seen[QStringLiteral("ev%1 ").arg(int(e->type())) + QString::fromLatin1(o->metaObject()->className()) + u'/' + o->objectName()];
      return false;
    }
  };
  if (qEnvironmentVariableIsSet("SALE_BENCH_PAINTS")) {
    PaintLog log;
    app.installEventFilter(&log);
    send(field, Qt::Key_A, QStringLiteral("м"));
    settle();
    log.seen.clear();
    send(field, Qt::Key_A, QStringLiteral("о"));
    QApplication::sendPostedEvents();
    for (const auto& [k, n] : log.seen) std::printf("# key paints round1 %s %d\n", qPrintable(k), n);
    log.seen.clear();
    settle();
    for (const auto& [k, n] : log.seen) std::printf("# key paints %s %d\n", qPrintable(k), n);
    log.seen.clear();
    send(field, Qt::Key_Escape);
    settle();
    screen->searchField()->setText(barcodes[3]);
    settle();
    log.seen.clear();
    send(field, Qt::Key_Return, QStringLiteral("\r"));
    settle();
    for (const auto& [k, n] : log.seen) std::printf("# scan paints %s %d\n", qPrintable(k), n);
    app.removeEventFilter(&log);
  }
  std::vector<double> typing;
  for (int round = 0; round < cfg.rounds; ++round) {
    for (const char* q : queries) {
      for (QChar ch : QString::fromUtf8(q)) {
        const auto t0 = Clock::now();
        send(field, Qt::Key_A, QString(ch));
        settle();
        typing.push_back(ms(Clock::now() - t0));
        if (qEnvironmentVariableIsSet("SALE_BENCH_KEYS"))
          std::printf("# key %s %.2f ms\n", qPrintable(screen->searchField()->text()), typing.back());
      }
      send(field, Qt::Key_Escape);
      settle();
    }
  }

  // Scrolling the whole catalogue to places never shown: a screenful of
  // tiles drawn for the first time, then the same screenful again.
  std::vector<double> freshTiles, drawnTiles, nextTiles, pausedTiles;
  {
    QScrollBar* bar = screen->grid()->verticalScrollBar();
    for (int i = 1; i <= 12; ++i) {
      QApplication::processEvents();  // idle turns between scrolls, as a wheel leaves them
      bar->setValue(bar->maximum() * i / 13);
      auto t0 = Clock::now();
      screen->grid()->viewport()->repaint();
      freshTiles.push_back(ms(Clock::now() - t0));
      t0 = Clock::now();
      screen->grid()->viewport()->repaint();
      drawnTiles.push_back(ms(Clock::now() - t0));
      settle();
    }
    // Scrolling on by a screenful at a time, the loop left to itself for a
    // moment between two flicks of the wheel: tiles never drawn before, but
    // those just below what is shown may be made ahead on idle.
    bar->setValue(0);
    settle();
    for (int i = 0; i < 12; ++i) {
      QEventLoop pause;
      QTimer::singleShot(40, &pause, &QEventLoop::quit);
      pause.exec();
      bar->setValue(bar->value() + screen->grid()->viewport()->height());
      const auto t0 = Clock::now();
      screen->grid()->viewport()->repaint();
      nextTiles.push_back(ms(Clock::now() - t0));
      settle();
    }
    // The last screenful drawn again after the same pause: what tiles made
    // ahead compare with, since the pause leaves the memory caches colder
    // than a repaint straight after a repaint.
    for (int i = 0; i < 12; ++i) {
      QEventLoop pause;
      QTimer::singleShot(40, &pause, &QEventLoop::quit);
      pause.exec();
      const auto t0 = Clock::now();
      screen->grid()->viewport()->repaint();
      pausedTiles.push_back(ms(Clock::now() - t0));
    }
    bar->setValue(0);
    settle();
  }

  // Scanning: the code arrives as typed text, Enter adds it to the cart.
  std::mt19937 rng(11);
  std::vector<double> scans;
  for (int i = 0; i < cfg.scans; ++i) {
    if (i % 20 == 0) {
      Carts::cur().clear();  // a long receipt, then the next customer
      screen->redraw();
      settle();
    }
    screen->searchField()->setText(barcodes[rng() % barcodes.size()]);
    settle();
    const auto t0 = Clock::now();
    send(field, Qt::Key_Return, QStringLiteral("\r"));
    settle();
    scans.push_back(ms(Clock::now() - t0));
  }
  const size_t lines = Carts::cur().lines.size();
  // What every notification of the session costs (a sale, a sync): the
  // catalogue read again and the screen redrawn.
  std::vector<double> notices;
  for (int i = 0; i < 10; ++i) {
    const auto t0 = Clock::now();
    screen->redraw();
    settle();
    notices.push_back(ms(Clock::now() - t0));
  }
  // After a sale the sold products are new records: the catalogue is read again.
  std::vector<double> changed;
  Store* store = App::I().store().get();
  for (int i = 0; i < 5; ++i) {
    const Rec sold = store->raw(QStringLiteral("products"))[size_t(i) * 97];
    Json next = *sold;
    next["stock"] = 999999 - i;
    store->put(QStringLiteral("products"), next);
    const auto t0 = Clock::now();
    screen->redraw();
    settle();
    changed.push_back(ms(Clock::now() - t0));
  }
  if (qEnvironmentVariableIsSet("SALE_BENCH_PARTS")) {
    auto time = [&](const char* name, const std::function<void()>& fn) {
      const auto t0 = Clock::now();
      for (int i = 0; i < 20; ++i) fn();
      std::printf("# %s %.2f ms\n", name, ms(Clock::now() - t0) / 20);
    };
    time("bonus", [] { (void)Carts::cur().bonus(); });
    time("byBarcode", [&] { (void)Biz::byBarcode(barcodes[5]); });
    time("panel_build", [&] { screen->cartPanel()->_cartPanel(); });
    time("panel_grab", [&] { (void)screen->cartPanel()->grab(); });
    time("grid_grab", [&] { (void)screen->grid()->grab(); });
    time("screen_grab", [&] { (void)screen->grab(); });
    QApplication::processEvents();
    std::printf("# exposed %d visible %d\n", int(window->windowHandle() && window->windowHandle()->isExposed()), int(window->isVisible()));
    time("window_repaint", [&] { window->repaint(); });
    QWidget blank;
    blank.resize(screen->cartPanel()->size());
    time("blank_panel_sized_grab", [&] { (void)blank.grab(); });
    time("lines_grab", [&] { (void)screen->cartPanel()->lines()->grab(); });
    time("grid_viewport_grab", [&] { (void)screen->grid()->viewport()->grab(); });
    const std::vector<Rec> all = Biz::products();
    (void)Biz::findProducts(all, QStringLiteral("ж"));
    time("fuzzy_search_only", [&] { (void)Biz::findProducts(all, QStringLiteral("молоко д")); });
    auto* tiles = static_cast<ProductTile*>(screen->grid()->itemDelegate());
    time("grid_fresh_tiles", [&] { tiles->forget(); screen->grid()->viewport()->repaint(); });
    time("grid_drawn_tiles", [&] { screen->grid()->viewport()->repaint(); });
    time("filtered_empty", [&] { (void)screen->_filtered(); });
  }

  std::printf("search_first_after_open_ms %.1f ms\n", firstMs);
  std::printf("search_index_stall_max_ms %.1f ms\n", stallMax);
  std::printf("search_to_grid_p50_ms %.2f ms\n", percentile(typing, 0.50));
  std::printf("search_to_grid_p99_ms %.2f ms\n", percentile(typing, 0.99));
  std::printf("grid_new_tiles_p50_ms %.2f ms\n", percentile(freshTiles, 0.50));
  std::printf("grid_drawn_tiles_p50_ms %.2f ms\n", percentile(drawnTiles, 0.50));
  std::printf("grid_next_tiles_p50_ms %.2f ms\n", percentile(nextTiles, 0.50));
  std::printf("grid_drawn_after_pause_p50_ms %.2f ms\n", percentile(pausedTiles, 0.50));
  std::printf("scan_to_cart_p50_ms %.2f ms\n", percentile(scans, 0.50));
  std::printf("scan_to_cart_p99_ms %.2f ms\n", percentile(scans, 0.99));
  std::printf("notify_redraw_p50_ms %.2f ms\n", percentile(notices, 0.50));
  std::printf("notify_after_sale_p50_ms %.2f ms\n", percentile(changed, 0.50));
  std::printf("# products %d, rules 30, keystrokes %zu, scans %zu, last receipt %zu lines\n", cfg.products,
              typing.size(), scans.size(), lines);
  delete window;
  if (auto s = App::I().store()) QCoro::waitFor(s->close());
  return lines ? 0 : 1;
}
