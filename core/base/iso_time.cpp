/*
 * Turns ISO-8601 text into date, time and offset fields, and instants into one fixed UTC text.
 * parse moves a Reader once from left to right and gives up at the first mismatch. normalize
 * chains parse, asUtc and format, so one instant written with different offsets comes out as the
 * same text.
 */
#include "core/base/iso_time.h"

namespace iso {
namespace {

struct Reader {
  QStringView s;
  qsizetype i = 0;

  bool atEnd() const { return i >= s.size(); }
  // Past the end this is a null character, which matches no digit or separator, so callers need no
  // bounds check.
  QChar peek() const { return atEnd() ? QChar() : s[i]; }
  bool take(QChar c) {
    if (peek() == c) {
      ++i;
      return true;
    }
    return false;
  }
  // Exactly n digits.
  std::optional<int> digits(int n) {
    int v = 0;
    for (int k = 0; k < n; ++k) {
      const QChar c = peek();
      // isDigit also accepts digits of other scripts; the second test keeps c - '0' within 0 to 9.
      if (!c.isDigit() || c.unicode() > '9') return std::nullopt;
      v = v * 10 + (c.unicode() - '0');
      ++i;
    }
    return v;
  }
};

}  // namespace

QDateTime Parts::asUtc() const {
  if (!hasZone) return QDateTime(date, time, Qt::UTC);
  return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toUTC();
}

std::optional<Parts> parse(QStringView text) {
  Reader r{text};
  Parts p;
  auto y = r.digits(4);
  if (!y || !r.take(u'-')) return std::nullopt;
  auto mo = r.digits(2);
  if (!mo || !r.take(u'-')) return std::nullopt;
  auto d = r.digits(2);
  if (!d) return std::nullopt;
  p.date = QDate(*y, *mo, *d);
  if (!p.date.isValid()) return std::nullopt;
  p.time = QTime(0, 0);

  if (r.atEnd()) return p;
  if (!(r.take(u'T') || r.take(u't') || r.take(u' '))) return std::nullopt;
  auto h = r.digits(2);
  if (!h || !r.take(u':')) return std::nullopt;
  auto mi = r.digits(2);
  if (!mi) return std::nullopt;
  int sec = 0, msec = 0;
  if (r.take(u':')) {
    auto sv = r.digits(2);
    if (!sv) return std::nullopt;
    sec = *sv;
    if (r.take(u'.') || r.take(u',')) {
      int n = 0;
      while (r.peek().isDigit() && r.peek().unicode() <= '9') {
        // ".5" gives 5, then 500 below; ".1239" gives 123, the fourth digit being read but
        // dropped.
        if (n < 3) msec = msec * 10 + (r.peek().unicode() - '0');
        ++n;
        ++r.i;
      }
      if (n == 0) return std::nullopt;
      for (int k = n; k < 3; ++k) msec *= 10;
    }
  }
  if (*h > 23 || *mi > 59 || sec > 59) return std::nullopt;
  p.time = QTime(*h, *mi, sec, msec);
  p.hasTime = true;

  if (r.take(u'Z') || r.take(u'z')) {
    p.hasZone = true;
  } else if (r.peek() == u'+' || r.peek() == u'-') {
    const int sign = r.peek() == u'-' ? -1 : 1;
    ++r.i;
    auto oh = r.digits(2);
    if (!oh) return std::nullopt;
    int om = 0;
    if (!r.atEnd()) {
      // The colon is optional: "+0530" and "+05:30" both give 19800 seconds.
      r.take(u':');
      auto m = r.digits(2);
      if (!m) return std::nullopt;
      om = *m;
    }
    if (*oh > 23 || om > 59) return std::nullopt;
    p.hasZone = true;
    p.offsetSeconds = sign * (*oh * 3600 + om * 60);
  }
  // Leftover text, even a space after "Z", refuses the whole.
  if (!r.atEnd()) return std::nullopt;
  return p;
}

QString format(const QDateTime& instant) {
  // Fixed-width fields make text order match time order for four-digit years.
  return instant.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

std::optional<QString> normalize(QStringView text) {
  auto p = parse(text);
  if (!p) return std::nullopt;
  return format(p->asUtc());
}

}  // namespace iso
