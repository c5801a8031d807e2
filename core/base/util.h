#pragma once
// Loose value reading, money rounding, identifiers and the till's one style
// of printing money, quantities, dates and times.

#include "core/base/json.h"

#include <QDateTime>
#include <QString>
#include <cstdint>

namespace util {

// Money comparisons allow this much; quantity comparisons the smaller one.
inline constexpr double kMoneyEps = 0.004;
inline constexpr double kQtyEps = 0.0005;

// Integers as they are, other numbers truncated toward zero, anything else
// read as a whole decimal integer from its text form; 0 when it does not parse.
int64_t toI(const Json& v);
int64_t toI(const QString& s);

// Numbers as they are; texts with "," as the decimal point and ordinary spaces
// removed; 0 when it does not parse.
double toD(const Json& v);
double toD(const QString& s);

// Cents, halves away from zero.
double round2(double x);

// Quantities are kept to thousandths.
double round3(double x);

// A random version-4 UUID from the system's secure random source.
QString uuid4();

// 1 234,50 $ with U+202F grouping and U+2212 for negatives; whole amounts
// carry no decimals.
QString money(double x, const QString& symbol = {});

// 3, 1.5, 0.125: "." as the point, no grouping, at most three decimals.
QString qtyStr(double q);

// dd.mm.yyyy and hh:mm from the date-time's own fields (no zone conversion).
QString dateStr(const QDateTime& d);
QString timeStr(const QDateTime& d);

// Decimal text padded with 0 to at least two characters.
QString two(int64_t n);

}  // namespace util
