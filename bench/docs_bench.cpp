// The loyalty rules are evaluated at every pricing of the receipt, several
// times per redraw of the sale screen; a receipt document is built once per
// print or preview.
#include "core/loyalty/bonuses.h"
#include "core/sales/cart.h"
#include "core/base/prefs.h"
#include "core/docs/printer.h"

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <qcoro/qcorotask.h>

namespace {

// Times all rounds together and prints the mean, so single slow rounds do not show. The scale
// turns nanoseconds into the unit: 2000 rounds in 50 ms are 25 000 ns each, printed as 25.0 with
// scale 1000.
template <typename F>
void measure(const char* name, const char* unit, double scale, int rounds, F&& f) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) f(i);
  const auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s %.1f %s\n", name, ns / rounds / scale, unit);
}

// Fifteen rules, as the printed name says; p1, p2 and p3 are lines of the cart built in main,
// while the gift g is not.
const char* kRules = R"([
  {"kind":"spend_discount","minTotal":1000,"value":5},{"kind":"spend_gift","minTotal":5000,"giftId":"g"},
  {"kind":"buy_get","buyQty":2,"getQty":1},{"kind":"product_gift","triggerId":"p1","giftId":"g"},
  {"kind":"qty_discount","minQty":10,"pct":5},{"kind":"nth_discount","nth":3,"pct":50},
  {"kind":"multi_price","nth":3,"value":100},{"kind":"per_spend","minTotal":1000,"value":50},
  {"kind":"special_price","scopeId":"p2","value":10},{"kind":"bundle","items":["p1","p2"],"value":50},
  {"kind":"cross_discount","triggerId":"p3","pct":10},{"kind":"scope_discount","pct":1,"hourFrom":"09:00","hourTo":"21:00"},
  {"kind":"first_purchase","value":5},{"kind":"loyal_nth","nth":5,"value":5},{"kind":"vip","minTotal":10000,"value":3}])";

}  // namespace

int main(int argc, char** argv) {
  // Has to be set before the application object is built, which picks its platform then; offscreen
  // needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  Prefs::set(Bonuses::_key(), parseJson(kRules).value());
  Cart cart(QStringLiteral("1"));
  // Prices run from 10 to 181.5 and quantities cycle through 1 to 4; every tenth line, from p9 on,
  // is marked fractional.
  for (int i = 0; i < 50; ++i) {
    CartLine l;
    l.productId = QStringLiteral("p") + QString::number(i);
    l.name = l.productId;
    l.price = 10 + i * 3.5;
    l.qty = 1 + i % 4;
    l.fractional = i % 10 == 9;
    cart.lines.push_back(l);
  }
  // Collects a figure from every round and is printed at the end, so the compiler cannot drop the
  // measured work as unused.
  double sink = 0;
  measure("bonus_apply_50_lines_15_rules", "us/op", 1000, 2000, [&](int) { sink += Bonuses::apply(cart).discount; });

  ReceiptData d;
  d.shopName = QStringLiteral("Лавка");
  d.number = QStringLiteral("17");
  d.payment = QStringLiteral("Наличными");
  for (int i = 0; i < 30; ++i) d.lines.push_back({QStringLiteral("Товар номер ") + QString::number(i), 2, 150, 300});
  measure("receipt_pdf_30_lines_80mm", "ms/op", 1e6, 50, [&](int) {
    QCoro::Task<QByteArray> t = Printers::receiptPdf(d, 80);  // completes at once: nothing in it waits
    sink += double(QCoro::waitFor(t).size());
  });
  std::printf("# checksum %.0f\n", sink);
  return 0;
}
