#pragma once
// Holiday seasons: which one is current on the shop's calendar date, whether
// its accent shows, and how a user keeps their own accent for the rest of it.

#include "core/base/json.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <optional>

struct Season {
  QString id;
  QString accent;

  static const Season& ramadan();
  static const Season& march8();
  static const Season& newyear();

  static bool userOn();
  static void setUserOn(bool on);

  // settings: the shop settings map of the session configuration.
  static std::optional<Season> current(const Json& settings);
  static std::optional<Season> at(const QDate& date, const Json& settings);
  static std::optional<QString> accentNow(const Json& settings);
  static void keepOwnAccent(const Json& settings);

  static QString _stamp(const Season& s, const QDate& date);
  static QVector<QDate> _ramadan(const Json& settings);
  static qint64 _days(const QDate& a, const QDate& b);
  static std::optional<QDate> _parse(const Json& value);

  bool operator==(const Season& o) const { return id == o.id; }
};
