/*
 * Decides from a calendar date and the shop settings whether a holiday season is running and which
 * accent it brings. The user can switch seasons off altogether, or keep their own accent for one
 * season, which is remembered as a stamp of season and year. Dates are the shop's and not the
 * device's. Settings can disable all seasons, disable single ones, or give other Ramadan dates.
 */
#include "core/look/season.h"

#include "core/base/iso_time.h"
#include "core/base/prefs.h"
#include "core/base/shop_clock.h"

#include <cstdlib>

namespace {

constexpr int kRamadanBefore = 2;
constexpr int kRamadanAfter = 3;
// A shop's own start date replaces the built-in one of the same Ramadan.
constexpr int kSameRamadanDays = 20;

const char* const kBuiltInRamadan[] = {"2027-02-08", "2028-01-28", "2029-01-16", "2030-01-06",
                                       "2030-12-26", "2031-12-15", "2032-12-04", "2033-11-23",
                                       "2034-11-12", "2035-11-01", "2036-10-20", "2037-10-10"};

bool listed(const Json& off, const QString& id) {
  for (const auto& v : off)
    if (v.is_string() && qs(v.get<std::string>()) == id) return true;
  return false;
}

QDate shopToday() { return ShopClock::now().date(); }

}  // namespace

// The accent must be an id of the Accents table, because Accents::byId turns an unknown one into
// the first accent. The season id is also what "season_off" and the stored stamp are compared
// with, so renaming it would break both.
const Season& Season::ramadan() {
  static const Season s{QStringLiteral("ramadan"), QStringLiteral("emerald")};
  return s;
}
const Season& Season::march8() {
  static const Season s{QStringLiteral("march8"), QStringLiteral("sakura")};
  return s;
}
const Season& Season::newyear() {
  static const Season s{QStringLiteral("newyear"), QStringLiteral("ruby")};
  return s;
}

// Unset counts as on; only a stored true switches seasons off.
bool Season::userOn() { return Prefs::getBool(QStringLiteral("seasonOff")) != true; }

void Season::setUserOn(bool on) { Prefs::set(QStringLiteral("seasonOff"), on ? Json() : Json(true)); }

std::optional<Season> Season::current(const Json& settings) {
  if (!userOn()) return std::nullopt;
  return at(shopToday(), settings);
}

// Takes the date as given and ignores the user's own switch, which current() checks first.
std::optional<Season> Season::at(const QDate& d, const Json& settings) {
  const Json& on = member(settings, "season_on");
  if (on.is_boolean() && !on.get<bool>()) return std::nullopt;
  const Json& offValue = member(settings, "season_off");
  const Json off = offValue.is_array() ? offValue : Json::array();

  // Tested first, so Ramadan wins where windows overlap: with a start of 2030-01-06, 4 to 6
  // January are Ramadan and not New Year.
  if (!listed(off, ramadan().id)) {
    for (const QDate& r : _ramadan(settings)) {
      // Positive once the start has passed. A start of 2027-02-08 gives a window from 6 to 11
      // February, both ends included.
      const qint64 days = _days(r, d);
      if (days >= -kRamadanBefore && days <= kRamadanAfter) return ramadan();
    }
  }
  if (!listed(off, march8().id) && d.month() == 3 && d.day() >= 6 && d.day() <= 9) return march8();
  if (!listed(off, newyear().id) && ((d.month() == 12 && d.day() >= 27) || (d.month() == 1 && d.day() <= 6)))
    return newyear();
  return std::nullopt;
}

std::optional<QString> Season::accentNow(const Json& settings) {
  auto s = current(settings);
  if (!s) return std::nullopt;
  if (Prefs::getText(QStringLiteral("seasonSkip")) == _stamp(*s, shopToday())) return std::nullopt;
  return s->accent;
}

void Season::keepOwnAccent(const Json& settings) {
  auto s = current(settings);
  if (!s) return;
  Prefs::set(QStringLiteral("seasonSkip"), _stamp(*s, shopToday()));
}

QString Season::_stamp(const Season& s, const QDate& d) {
  int year = d.year();
  // New Year runs over the turn of the year, so January counts to the year before: 28 December
  // 2027 and 3 January 2028 both give "newyear:2027", and a choice made in December still holds.
  if (s.id == newyear().id && d.month() == 1) --year;
  return s.id + QLatin1Char(':') + QString::number(year);
}

QVector<QDate> Season::_ramadan(const Json& settings) {
  const Json& given = member(settings, "season_ramadan");
  // The setting may be one date or a list; a single value is wrapped so that one loop reads both.
  const Json list = given.is_array() ? given : Json::array({given});
  QVector<QDate> shop;
  for (const auto& v : list) {
    if (auto d = _parse(v)) shop.push_back(*d);
  }
  QVector<QDate> out = shop;
  for (const char* text : kBuiltInRamadan) {
    const QDate builtIn = QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
    bool replaced = false;
    for (const QDate& s : shop) {
      // A shop date of 2027-02-10 is 2 days from the built-in 2027-02-08 and replaces it, while
      // the other years keep their built-in dates.
      if (std::llabs(_days(builtIn, s)) <= kSameRamadanDays) replaced = true;
    }
    if (!replaced) out.push_back(builtIn);
  }
  return out;
}

qint64 Season::_days(const QDate& a, const QDate& b) { return a.daysTo(b); }

std::optional<QDate> Season::_parse(const Json& value) {
  const QString text = textOf(value).trimmed();
  if (text.size() < 10) return std::nullopt;
  // Only the date part is read, so a value with a time after it is accepted too.
  auto p = iso::parse(QStringView(text).left(10));
  if (!p) return std::nullopt;
  return p->date;
}
