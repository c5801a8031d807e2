#pragma once
// The one ISO-8601 reader and writer. Record stamps are compared as text, so
// every instant the till writes has exactly one form:
// 2025-03-08T20:30:05.120Z (milliseconds always, UTC, "Z").

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <optional>

namespace iso {

struct Parts {
  QDate date;
  QTime time;           // midnight for a date-only text; milliseconds kept, finer digits dropped
  bool hasTime = false;
  bool hasZone = false;  // "Z" or a numeric offset was given
  int offsetSeconds = 0;  // east of UTC, when hasZone

  // The instant this text names: with a zone as given, without one read as UTC.
  QDateTime asUtc() const;
};

// Accepts a date (four-digit year, month and day joined by "-"), optionally
// followed by "T" or a space and hh:mm[:ss[.fraction]], optionally followed by
// "Z" or an offset (+hh, +hhmm, +hh:mm). Anything else, or an impossible date
// or time, gives nullopt.
std::optional<Parts> parse(QStringView text);

// The instant in the till's form, always UTC with milliseconds.
QString format(const QDateTime& instant);

// Any accepted text as the till's UTC form; a text without a zone is read as
// UTC. nullopt when it does not parse.
std::optional<QString> normalize(QStringView text);

}  // namespace iso
