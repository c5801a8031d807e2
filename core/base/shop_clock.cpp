/*
 * Holds one process-wide clock offset and zone, and turns instants into shop wall time in three
 * steps: offset added to the device clock, conversion to the zone, fields relabelled as UTC. The
 * current time and zoned texts both go through that conversion, and toUtc is the way back. ShopDay
 * reads the same clock from a timer that re-arms itself, and calls its owner when the date differs
 * from the one last seen.
 */
#include "core/base/shop_clock.h"

#include "core/base/async.h"
#include "core/base/iso_time.h"

#include <algorithm>

namespace {

struct State {
  qint64 offsetMs = 0;
  std::optional<QTimeZone> zone;
  QString zoneName;
  bool tzReady = false;
};

State& st() {
  static State s;
  return s;
}

QDateTime fieldsAsWall(const QDateTime& dt) {
  // Microseconds do not exist in QDateTime; milliseconds are kept.
  return QDateTime(dt.date(), dt.time(), Qt::UTC);
}

}  // namespace

void ShopClock::setOffsetMs(qint64 ms) {
  // Both ends of the band count as noise: 5000 and -5000 become 0, while 5001 is kept whole.
  st().offsetMs = (ms >= -kIgnoredOffsetMs && ms <= kIgnoredOffsetMs) ? 0 : ms;
}

qint64 ShopClock::offsetMs() { return st().offsetMs; }

void ShopClock::setZone(const QString& name) {
  State& s = st();
  const QString trimmed = name.trimmed();
  // Names are compared, not zones, so repeating an unknown name does not look it up again.
  if (trimmed == s.zoneName) return;
  s.zoneName = trimmed;
  if (trimmed.isEmpty()) {
    s.zone.reset();
    return;
  }
  // Qt reads the system's IANA database on first use of a zone.
  s.tzReady = true;
  QTimeZone z(trimmed.toUtf8());
  if (z.isValid()) {
    s.zone = z;
  } else {
    s.zone.reset();
  }
}

QString ShopClock::zoneName() { return st().zoneName; }
std::optional<QTimeZone> ShopClock::zone() { return st().zone; }
QByteArray ShopClock::zoneId() { return st().zone ? st().zone->id() : QTimeZone::systemTimeZoneId(); }
bool ShopClock::tzReady() { return st().tzReady; }

QDateTime ShopClock::nowUtc() { return async::nowUtc().addMSecs(st().offsetMs); }

QDateTime ShopClock::now() { return wall(nowUtc()); }

QDateTime ShopClock::wall(const QDateTime& instant) {
  const auto& z = st().zone;
  if (z) return fieldsAsWall(instant.toTimeZone(*z));
  return fieldsAsWall(instant.toLocalTime());
}

QDateTime ShopClock::toUtc(const QDateTime& w) {
  const auto& z = st().zone;
  // The UTC label on w is dropped and its fields are read in the shop's zone: at UTC+3, 12:00
  // becomes 09:00 UTC.
  if (z) return QDateTime(w.date(), w.time(), *z).toUTC();
  return QDateTime(w.date(), w.time(), Qt::LocalTime).toUTC();
}

std::optional<QDateTime> ShopClock::parse(const QString& text) {
  auto p = iso::parse(text);
  if (!p) return std::nullopt;
  if (p->hasZone) return wall(p->asUtc());
  return QDateTime(p->date, p->time, Qt::UTC);
}

std::optional<QDateTime> ShopClock::parse(const Json& value) { return parse(textOf(value)); }

void ShopClock::reset() { st() = State{}; }

ShopDay::ShopDay(std::function<void()> moved) : moved_(std::move(moved)) {}

void ShopDay::saw(QDate day) {
  day_ = day;
  arm();
}

void ShopDay::arm() {
  const QDateTime now = ShopClock::now();
  // The wall clock's next midnight, a little after, so the date has turned.
  const qint64 untilMidnight = now.msecsTo(QDateTime(now.date().addDays(1), QTime(0, 0), Qt::UTC)) + 50;
  // At 23:59:30 the wait is 30050 ms; at noon it is cut to 60000.
  timer_.start(async::ms(std::clamp<qint64>(untilMidnight, 0, kRecheck.count())), [this] {
    const QDate today = ShopClock::now().date();
    if (today != day_) {
      day_ = today;
      moved_();
    }
    arm();
  });
}
