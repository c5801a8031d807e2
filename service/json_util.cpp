/*
 * Reads loosely typed JSON and converts times to and from text. parseJson and parseIsoMs answer
 * nullopt on input they cannot read, while toI and toD answer 0. member gives null for a missing
 * key, so lookups can be chained. Times are milliseconds since the Unix epoch, written in UTC.
 */
#include "service/json_util.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace svc {

std::optional<Json> parseJson(std::string_view text) {
  // With exceptions off, a syntax error comes back as a discarded value. The text "null" is valid
  // and gives a JSON null, not nullopt.
  Json v = Json::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

// The replace handler puts U+FFFD in place of invalid UTF-8, where the default would throw.
std::string dumpJson(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string textOf(const Json& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  return dumpJson(v);
}

// The result points into obj or at the shared null, so obj must outlive it.
const Json& member(const Json& obj, std::string_view key) {
  static const Json kNull;
  if (!obj.is_object()) return kNull;
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

int64_t toI(const Json& v) {
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_unsigned()) return static_cast<int64_t>(v.get<uint64_t>());
  if (v.is_number_float()) {
    double d = v.get<double>();
    return std::isfinite(d) ? static_cast<int64_t>(d) : 0;
  }
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    char* end = nullptr;
    // The whole text must be a number: "12" gives 12, while "12a" and "" give 0.
    long long n = std::strtoll(s.c_str(), &end, 10);
    return (end && *end == '\0' && !s.empty()) ? n : 0;
  }
  return 0;
}

double toD(const Json& v) {
  if (v.is_number()) {
    double d = v.get<double>();
    return std::isfinite(d) ? d : 0;
  }
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    return (end && *end == '\0' && !s.empty() && std::isfinite(d)) ? d : 0;
  }
  return 0;
}

double round3(double x) { return std::round(x * 1000.0) / 1000.0; }

std::string isoMs(int64_t epochMs) {
  // Rounds down for times before the epoch too: -1 gives second -1 and 999 ms, where plain
  // division would give second 0 and -1 ms.
  int64_t secs = epochMs >= 0 ? epochMs / 1000 : (epochMs - 999) / 1000;
  int ms = static_cast<int>(epochMs - secs * 1000);
  time_t t = static_cast<time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return buf;
}

namespace {

// out is written only on success, and a range past the end is refused, so callers need not check
// the length first.
bool num(std::string_view s, size_t at, size_t len, int& out) {
  if (at + len > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + len; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

// Takes a date, optionally followed by hours and minutes, seconds, a fraction and a zone. Parts
// left out count as zero, and no zone means UTC.
std::optional<int64_t> parseIsoMs(std::string_view s) {
  int y, mo, d, h = 0, mi = 0, se = 0;
  if (!num(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !num(s, 5, 2, mo) || s[7] != '-' || !num(s, 8, 2, d))
    return std::nullopt;
  size_t i = 10;
  int64_t ms = 0;
  if (i < s.size() && (s[i] == 'T' || s[i] == ' ')) {
    if (!num(s, i + 1, 2, h) || s.size() < i + 6 || s[i + 3] != ':' || !num(s, i + 4, 2, mi)) return std::nullopt;
    i += 6;
    if (i < s.size() && s[i] == ':') {
      if (!num(s, i + 1, 2, se)) return std::nullopt;
      i += 3;
      if (i < s.size() && s[i] == '.') {
        ++i;
        int64_t scale = 100;
        size_t digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
          // The scale runs 100, 10, 1, 0: ".5" adds 500 and ".1239" adds 123, with further digits
          // read but ignored.
          if (scale > 0) ms += (s[i] - '0') * scale;
          scale /= 10;
          ++i;
          ++digits;
        }
        if (digits == 0) return std::nullopt;
      }
    }
  }
  int64_t offsetMin = 0;
  if (i < s.size()) {
    if (s[i] == 'Z' || s[i] == 'z') {
      ++i;
    } else if (s[i] == '+' || s[i] == '-') {
      int oh, om = 0;
      if (!num(s, i + 1, 2, oh)) return std::nullopt;
      size_t j = i + 3;
      if (j < s.size() && s[j] == ':') ++j;
      if (j < s.size()) {
        if (!num(s, j, 2, om)) return std::nullopt;
        j += 2;
      }
      // The offset is subtracted at the end: 12:00+05:00 gives 300 minutes and so 07:00 UTC.
      offsetMin = (s[i] == '-' ? -1 : 1) * (oh * 60 + om);
      i = j;
    }
  }
  // Anything left over after the zone is refused. Second 60 is let through for leap seconds, and
  // timegm carries it into the next minute.
  if (i != s.size() || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  int64_t secs = static_cast<int64_t>(timegm(&tm));
  return (secs - offsetMin * 60) * 1000 + ms;
}

std::string httpDate(int64_t epochMs) {
  time_t t = static_cast<time_t>(epochMs / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Fixed English names, because HTTP dates must not follow the locale as strftime's names do.
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[80];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday, kMonths[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string digitsOf(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

// Different spellings of one number give one key: dial "+992" with "90-12" or "90 12" gives
// "+9929012".
std::string phoneKey(const std::string& dial, const std::string& phone) { return "+" + digitsOf(dial) + digitsOf(phone); }

}  // namespace svc
