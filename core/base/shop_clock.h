#pragma once
// The shop's wall clock: the shop's IANA zone and the server clock offset.
//
// Two kinds of QDateTime pass through here. An instant is a point in time
// (kept in UTC). A shop wall time is the calendar date and time of day a clock
// in the shop shows; it carries the UTC time spec only as a neutral container,
// so its fields can be read and compared without any zone conversion.

#include "core/base/async.h"
#include "core/base/json.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <functional>
#include <optional>

class ShopClock {
 public:
  // Offsets within this band are noise, not a wrong clock.
  static constexpr qint64 kIgnoredOffsetMs = 5000;
  // No device clock is this far wrong: a server time or a kept offset beyond
  // it is a damaged value, never a correction.
  static constexpr qint64 kMaxOffsetMs = 10LL * 366 * 24 * 3600 * 1000;

  static void setOffsetMs(qint64 ms);
  static qint64 offsetMs();

  // Trimmed; the same name again changes nothing; empty means the device's
  // own zone; an unknown name also falls back to it.
  static void setZone(const QString& name);
  static QString zoneName();
  static std::optional<QTimeZone> zone();
  // The zone wall times are read in now: the shop's, or the device's while
  // the shop names none this system knows. Whatever shows shop times is
  // kept under it.
  static QByteArray zoneId();
  static bool tzReady();

  // Device clock in UTC plus the server offset.
  static QDateTime nowUtc();
  // Shop wall time of now.
  static QDateTime now();
  static QDateTime wall(const QDateTime& instant);
  // The instant at which the shop's clock shows w's fields.
  static QDateTime toUtc(const QDateTime& wall);
  // An ISO-8601 text as shop wall time: with a zone it is converted, without
  // one its fields are taken as they stand.
  static std::optional<QDateTime> parse(const QString& text);
  static std::optional<QDateTime> parse(const Json& value);

  // Back to the start state (no offset, device zone); used by tests.
  static void reset();
};

// Tells its owner when the shop's date is no longer the one it last saw:
// what a screen counts from "today" moves at the shop's midnight even while
// nothing else happens. It looks at the shop's midnight, and at least once
// a minute, so that a device clock set forward is noticed too; a zone or
// offset that moves the day comes with a notice of the session anyway.
class ShopDay {
 public:
  static constexpr async::ms kRecheck{60000};

  explicit ShopDay(std::function<void()> moved);
  // The date the owner now counts from; watches from there on.
  void saw(QDate day);

 private:
  void arm();
  std::function<void()> moved_;
  QDate day_;
  async::Timer timer_;
};
