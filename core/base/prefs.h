#pragma once
// Device-wide small settings and per-shop caches: one JSON object in memory,
// mirrored to "prefs.json" in the home folder at most 150 ms after a change.

#include "core/base/async.h"
#include "core/base/json.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class Prefs {
 public:
  static constexpr async::ms kSaveDelay{150};

  // Chooses and creates the home folder and reads "prefs.json". False when
  // the home folder cannot be created (then nothing can be kept on disk).
  static QCoro::Task<bool> load();

  // Typed reads: none when the key is absent or holds another type. Integers
  // and fractional numbers are different types; getNum accepts both.
  static std::optional<QString> getText(const QString& key);
  static std::optional<bool> getBool(const QString& key);
  static std::optional<qint64> getInt(const QString& key);
  static std::optional<double> getReal(const QString& key);
  static std::optional<double> getNum(const QString& key);
  static std::optional<Json> getMap(const QString& key);
  static std::optional<Json> getList(const QString& key);
  // Any value, whatever its type; null when absent.
  static const Json& value(const QString& key);

  // A null value removes the key; a new key goes last, an existing one keeps
  // its place. Schedules a write.
  static void set(const QString& key, const Json& value);

  // Schedules a write of the whole map; changes inside the window join it.
  static void save();
  // Writes now when a write is pending (at quit).
  static void flush();

  // For the one owner that edits its entry in place, then calls save().
  static Json& map();

  static QString home();  // empty before load
  static QString file();  // empty before load
  static bool savePending();
  // Why load() failed, for the start-up message.
  static QString loadError();

  // Forgets the home folder and every value; used when a test switches homes.
  static void unload();

 private:
  static void write();
};
