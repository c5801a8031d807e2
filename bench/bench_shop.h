#pragma once
// What the sales benchmarks share: a signed-in owner of one shop with its
// store, a generated catalogue, and the timing arithmetic.

#include "core/store/store.h"

#include <QString>
#include <chrono>
#include <functional>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d);
// The processor time this thread has used: a loaded machine stretches wall
// times, not this.
double threadCpuMs();
// The value below which the share p of the samples lies (nearest rank).
double percentile(std::vector<double> v, double p);

// Signs an owner into shop 1 with its store in home, by default waiting for
// the check after opening to end; false when that fails.
bool openShop(const QString& home, bool checked = true);
// Writes shop 1's file in home through a store of its own, closed again
// afterwards, so that openShop then opens a shop as the till finds it after
// a restart; false when that fails.
bool writeShop(const QString& home, const std::function<void(Store&)>& fill);

struct Catalogue {
  std::vector<QString> categories;  // uuids
  std::vector<QString> products;    // uuids
  std::vector<QString> barcodes;
};
// 40 categories and n products with Russian names, a barcode each and ample
// stock, written in one batch; the same shop on every run.
Catalogue seedCatalogue(Store& store, int n);

// n orders of one to three lines from the catalogue over the last year, in
// every status, method and source; about a third carry one of the clients
// (uuids; none when empty). Codes run from 1 to n; the same orders on every run.
void seedOrders(Store& store, const Catalogue& catalogue, const std::vector<QString>& clients, int n);

}  // namespace bench
