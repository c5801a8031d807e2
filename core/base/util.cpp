/*
 * Reads loosely typed values into numbers and prints numbers, dates and identifiers in fixed
 * formats. JSON numbers are converted directly, while other values go through their text form into
 * the same strict parsers that the string overloads use. Text that is malformed or out of range
 * gives 0 instead of an error, so callers cannot tell it from a real zero.
 */
#include "core/base/util.h"

#include <QRandomGenerator>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace util {
namespace {

// A double cannot hold 2^63 - 1, so this literal rounds up to 2^63. The comparison must therefore
// be >=, as 2^63 itself no longer fits the cast.
constexpr double kInt64Max = 9223372036854775807.0;

int64_t clampToInt64(double d) {
  // NaN fails both limit comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(d)) return 0;
  d = std::trunc(d);
  if (d >= kInt64Max) return std::numeric_limits<int64_t>::max();
  if (d <= -kInt64Max) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// All or nothing: " -42 " gives -42, but "12.5", "4 2" and a lone sign give 0.
int64_t parseWholeInt(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  bool neg = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  uint64_t mag = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap silently and let a huge
    // number pass as a small one.
    if (mag > (std::numeric_limits<uint64_t>::max() - digit) / 10) return 0;
    mag = mag * 10 + digit;
  }
  const uint64_t limit = neg ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  if (mag > limit) return 0;  // does not fit: not an integer we can hold
  // Negating while still unsigned lets -9223372036854775808 through without signed overflow, as
  // its magnitude has no int64_t form.
  return neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
}

// Strict decimal grammar: [+-] (digits [. digits*] | . digits) [(e|E) [+-] digits]
bool isDecimal(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t intDigits = 0, fracDigits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++intDigits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++fracDigits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
  if (intDigits + fracDigits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == s.size();
}

// "1 234,50" is read as 1234.5. A comma is never a thousands separator: "1,234" gives 1.234, and
// "1,234.50" ends up with two points and gives 0.
double parseLooseDouble(std::string s) {
  std::string clean;
  clean.reserve(s.size());
  for (char c : s) {
    if (c == ' ') continue;
    clean.push_back(c == ',' ? '.' : c);
  }
  // The grammar check comes first because from_chars would also accept words such as "inf" and
  // "nan". It also proves the text is not empty, which front() below needs.
  if (!isDecimal(clean)) return 0;
  std::string_view v(clean);
  // from_chars takes a leading minus but no plus.
  if (v.front() == '+') v.remove_prefix(1);
  double out = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (ec == std::errc::result_out_of_range) {
    // Overflow gives an infinity we cannot use as money; underflow is zero.
    return 0;
  }
  if (ec != std::errc() || ptr != v.data() + v.size()) return 0;
  return out;
}

// Decimal digits of a non-negative whole double, exact for any size.
std::string wholeDigits(double whole) {
  // The largest double has 309 digits before the point, so the buffer cannot run out.
  std::array<char, 400> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), whole, std::chars_format::fixed, 0);
  return std::string(buf.data(), res.ptr);
}

}  // namespace

int64_t toI(const Json& v) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      const auto u = v.get<uint64_t>();
      // A JSON number that is too large stops at the limit, whereas the same digits as text give
      // 0.
      return u > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                 : static_cast<int64_t>(u);
    }
    return v.get<int64_t>();
  }
  if (v.is_number()) return clampToInt64(v.get<double>());
  return parseWholeInt(textOfStd(v));
}

int64_t toI(const QString& s) { return parseWholeInt(s.toStdString()); }

double toD(const Json& v) {
  if (v.is_number()) return v.get<double>();
  return parseLooseDouble(textOfStd(v));
}

double toD(const QString& s) { return parseLooseDouble(s.toStdString()); }

double round2(double x) { return std::round(x * 100) / 100; }

double round3(double x) { return std::round(x * 1000) / 1000; }

QString uuid4() {
  std::array<quint32, 4> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  std::array<unsigned char, 16> b{};
  for (size_t i = 0; i < 16; ++i) b[i] = static_cast<unsigned char>(words[i / 4] >> (8 * (i % 4)));
  // Version and variant bits overwrite random ones: byte 6 starts with hex 4, byte 8 with 8, 9, a
  // or b.
  b[6] = (b[6] & 0x0F) | 0x40;
  b[8] = (b[8] & 0x3F) | 0x80;
  static const char* hex = "0123456789abcdef";
  QString out;
  out.reserve(36);
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += QLatin1Char('-');
    out += QLatin1Char(hex[b[i] >> 4]);
    out += QLatin1Char(hex[b[i] & 0x0F]);
  }
  return out;
}

QString money(double x, const QString& symbol) {
  if (!std::isfinite(x)) x = 0;
  // Rounding to whole cents before splitting carries into the whole part: 1.999 becomes 200 cents
  // and prints as 2, not as 1 with 100 cents.
  const double cents = std::round(std::fabs(x) * 100);
  const double whole = std::floor(cents / 100);
  const int rest = static_cast<int>(cents - whole * 100);
  const std::string digits = wholeDigits(whole);

  QString out;
  if (x < 0) out += QChar(0x2212);
  for (size_t i = 0; i < digits.size(); ++i) {
    // A gap goes wherever the digits still to come are a multiple of three: in 1234 that is before
    // the 2.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += QChar(0x202F);
    out += QLatin1Char(digits[i]);
  }
  if (rest > 0) {
    out += QLatin1Char(',');
    out += two(rest);
  }
  if (!symbol.isEmpty()) out += QLatin1Char(' ') + symbol;
  return out;
}

QString qtyStr(double q) {
  if (!std::isfinite(q)) return QStringLiteral("0");
  std::array<char, 400> buf{};
  if (q == std::round(q)) {
    // Adding 0.0 turns negative zero into plain zero.
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::round(q) + 0.0, std::chars_format::fixed, 0);
    QString s = QString::fromLatin1(buf.data(), res.ptr - buf.data());
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
  }
  // Always three decimals here, so the trimming below stops at the point and cannot eat zeros of
  // the whole part: 1.500 becomes 1.5, and 0.0004 becomes 0.000 and then 0.
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), q, std::chars_format::fixed, 3);
  std::string s(buf.data(), res.ptr);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative amount rounds to zero; show it without a sign.
  if (s == "-0") s = "0";
  return QString::fromLatin1(s.data(), static_cast<int>(s.size()));
}

// The sign counts towards the width, so -5 stays as it is.
QString two(int64_t n) {
  QString s = QString::number(n);
  while (s.size() < 2) s.prepend(QLatin1Char('0'));
  return s;
}

QString dateStr(const QDateTime& d) {
  const QDate date = d.date();
  return two(date.day()) + QLatin1Char('.') + two(date.month()) + QLatin1Char('.') + QString::number(date.year());
}

QString timeStr(const QDateTime& d) {
  const QTime t = d.time();
  return two(t.hour()) + QLatin1Char(':') + two(t.minute());
}

}  // namespace util
