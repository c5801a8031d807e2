// Formatting runs for every visible row of long lists; keep it cheap.
#include "core/base/util.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>

namespace {

// Reads the clock once around the whole loop, so the printed mean includes loop and call overhead;
// rounds must be above zero, as it is the divisor.
template <typename F>
void measure(const char* name, int rounds, F&& f) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) f(i);
  const auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s %.1f ns/op\n", name, ns / rounds);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Collects every result and is printed at the end, so the optimizer cannot drop the measured
  // calls as unused.
  qsizetype sink = 0;
  measure("util_money", 200000, [&](int i) { sink += util::money(i * 1.37 + 0.05, QStringLiteral("$")).size(); });
  measure("util_qtyStr", 200000, [&](int i) { sink += util::qtyStr(i * 0.125).size(); });
  // Round 7 passes the text "7,5", with a comma before the fraction.
  measure("util_toD_text", 200000, [&](int i) { sink += qsizetype(util::toD(Json(std::to_string(i) + ",5"))); });
  measure("util_uuid4", 100000, [&](int) { sink += util::uuid4().size(); });
  std::printf("# checksum %lld\n", static_cast<long long>(sink));
  return 0;
}
