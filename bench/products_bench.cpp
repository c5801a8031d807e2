// Speed of the products screen on a large shop, measured from the user's
// action to the repainted screen. Prints "name value unit" lines.
//
//   products_first_frame_ms     the screen built and painted the first time
//   products_keystroke_p99_ms   one typed character of a search
//   products_chip_ms            a filter chip chosen (median)
//   products_scroll_page_ms     the frame that adds a page while scrolling (median)
//   products_scan_to_dialog_ms  Enter after a scanned code until the stock dialog shows (median)
//
//   products_bench          50 000 products
//   products_bench --small  2 000 products (the smoke test)
#include "bench/bench_shop.h"
#include "bench/bench_window.h"
#include "core/sales/biz.h"
#include "core/sales/product_order.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "ui/kit/dialog.h"
#include "ui/kit/layers.h"
#include "ui/kit/parts.h"
#include "ui/office/products_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <qcoro/qcorotask.h>
#include <random>

namespace {

using bench::Clock;
using bench::ms;
using bench::percentile;
using bench::threadCpuMs;

struct Config {
  int products = 50000;
  int scans = 60;
  int rounds = 3;
  int idleMs = 6000;
};

void send(QWidget* to, int key, const QString& text = {}) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(to, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(to, &up);
}

void click(QWidget* w) {
  const QPointF p = QRectF(w->rect()).center();
  QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

// Layouts, deferred deletes, posted work and the painting of what is dirty:
// what the loop does before the next frame.
void settle() {
  for (int round = 0; round < 2; ++round) {
    QApplication::sendPostedEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
}

Chip* chip(QWidget* screen, const char* key) {
  for (Chip* c : screen->findChildren<Chip*>(QStringLiteral("productsChip")))
    if (c->accessibleName() == QLatin1String(key) && !c->isHidden()) return c;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Config cfg;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--small") == 0) cfg = Config{2000, 10, 1, 500};

  bench::loadLook();

  QTemporaryDir home;
  if (!home.isValid() || !bench::openShop(home.path())) {
    std::fprintf(stderr, "products_bench: could not set up the shop\n");
    return 1;
  }
  const bench::Catalogue shop = bench::seedCatalogue(*App::I().store(), cfg.products);

  const auto [window, layers] = bench::openWindow();
  window->show();
  QApplication::processEvents();
  settle();

  if (qEnvironmentVariableIsSet("PRODUCTS_BENCH_PARTS")) {
    auto t = Clock::now();
    std::vector<Rec> all = Biz::products(false);
    std::printf("# products(false) %.1f ms\n", ms(Clock::now() - t));
    t = Clock::now();
    (void)Biz::findProducts(all, QStringLiteral("ж"));
    std::printf("# cold find %.1f ms\n", ms(Clock::now() - t));
    all.pop_back();
    t = Clock::now();
    (void)Biz::findProducts(all, QStringLiteral("ж"));
    std::printf("# warm keys, new index %.1f ms\n", ms(Clock::now() - t));
    t = Clock::now();
    (void)Biz::findProducts(all, QStringLiteral("жа"));
    std::printf("# same index %.1f ms\n", ms(Clock::now() - t));
    t = Clock::now();
    for (const Rec& r : all) (void)Biz::lowStock(*r);
    std::printf("# low over all %.1f ms\n", ms(Clock::now() - t));
    const std::vector<Rec> raw = App::I().store()->raw(QStringLiteral("products"));
    for (int i = 0; i < 5; ++i) {
      t = Clock::now();
      const double cpu = threadCpuMs();
      ProductOrder order(raw);
      (void)order.first(60);
      std::printf("# product order %.1f ms, cpu %.1f ms\n", ms(Clock::now() - t), threadCpuMs() - cpu);
    }
    for (int i = 0; i < 3; ++i) {
      t = Clock::now();
      ProductOrder order(raw, App::I().store()->productKeys());
      (void)order.first(60);
      std::printf("# product order from the store's keys %.1f ms\n", ms(Clock::now() - t));
    }
  }
  const auto first = Clock::now();
  const double firstCpu = threadCpuMs();
  auto* screen = new ProductsScreen;
  layers->setPage(screen);
  settle();
  const double firstMs = ms(Clock::now() - first);
  const double firstCpuMs = threadCpuMs() - firstCpu;
  // The user reads the screen before typing: idle time the screen may use.
  QElapsedTimer idle;
  idle.start();
  while (idle.elapsed() < cfg.idleMs) QApplication::processEvents(QEventLoop::AllEvents, 50);
  auto* field = screen->findChild<QLineEdit*>(QStringLiteral("productsSearch"));
  auto* grid = screen->findChild<ProductsGrid*>(QStringLiteral("productsGrid"));
  if (!field || !grid) return 1;

  // Typing: every prefix of a few queries, one character at a time.
  const char* const queries[] = {"молоко домашний", "shokolad", "сметнаа", "460000000", "чай зел"};
  std::vector<double> typing;
  for (int round = 0; round < cfg.rounds; ++round) {
    for (const char* q : queries) {
      field->setFocus();
      for (QChar ch : QString::fromUtf8(q)) {
        const auto t0 = Clock::now();
        send(field, Qt::Key_A, QString(ch));
        settle();
        typing.push_back(ms(Clock::now() - t0));
        if (qEnvironmentVariableIsSet("PRODUCTS_BENCH_SLOW") && typing.back() > 16)
          std::printf("# slow key %d %s %.1f ms\n", round, q, typing.back());
      }
      field->clear();
      settle();
    }
  }

  // Chips, each chosen in turn.
  std::vector<double> chips;
  for (int round = 0; round < cfg.rounds + 1; ++round) {
    for (const char* key : {"low", "nocode", "hidden", "all"}) {
      Chip* c = chip(screen, key);
      if (!c) continue;
      const auto t0 = Clock::now();
      click(c);
      settle();
      chips.push_back(ms(Clock::now() - t0));
    }
  }

  // Scrolling to the end of the laid-out cells adds the next page.
  std::vector<double> pages;
  for (int i = 0; i < 20 && grid->laidOut() < int(screen->_list().size()); ++i) {
    QScrollBar* bar = grid->verticalScrollBar();
    const auto t0 = Clock::now();
    bar->setValue(bar->maximum());
    settle();
    pages.push_back(ms(Clock::now() - t0));
  }

  // Scanning: the code arrives as typed text, Enter opens the stock dialog.
  std::mt19937 rng(5);
  std::vector<double> scans;
  for (int i = 0; i < cfg.scans; ++i) {
    field->setFocus();
    field->setText(shop.barcodes[rng() % shop.barcodes.size()]);
    settle();
    const auto t0 = Clock::now();
    send(field, Qt::Key_Return, QStringLiteral("\r"));
    settle();
    const bool open = Dialog::top(screen) != nullptr;
    scans.push_back(ms(Clock::now() - t0));
    if (!open) {
      std::fprintf(stderr, "products_bench: a scan opened no dialog\n");
      return 1;
    }
    send(Dialog::top(screen), Qt::Key_Escape);
    settle();
  }

  std::printf("products_first_frame_ms %.1f ms\n", firstMs);
  // A loaded machine stretches the wall figure; the CPU time is what the frame cost.
  std::printf("# products_first_frame_cpu_ms %.1f ms\n", firstCpuMs);
  std::printf("products_keystroke_p50_ms %.2f ms\n", percentile(typing, 0.50));
  std::printf("products_keystroke_p99_ms %.2f ms\n", percentile(typing, 0.99));
  std::printf("products_chip_ms %.2f ms\n", percentile(chips, 0.50));
  std::printf("products_scroll_page_ms %.2f ms\n", percentile(pages, 0.50));
  std::printf("products_scan_to_dialog_ms %.2f ms\n", percentile(scans, 0.50));
  std::printf("# products %d, keystrokes %zu, chips %zu, pages %zu, scans %zu\n", cfg.products, typing.size(),
              chips.size(), pages.size(), scans.size());
  delete window;
  if (auto s = App::I().store()) QCoro::waitFor(s->close());
  return 0;
}
