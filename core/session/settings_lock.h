#pragma once
// The owner's PIN over the till's settings and chosen sections. The server
// sets the PIN; the till keeps its hash to check offline and asks the server
// when it has none.

#include "core/base/async.h"
#include "core/base/json.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class SettingsLock : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxMisses = 5;
  static constexpr qint64 kMissWaitS = 30;
  static constexpr qint64 kRateWaitS = 900;
  static constexpr qint64 kMaxIterations = 1000000;

  static SettingsLock& I();

  const std::optional<QString>& lastError() const { return lastError_; }
  const QSet<QString>& unlockedSections() const { return unlocked_; }
  bool notReady() const { return notReady_; }
  qint64 failCount() const { return failCount_; }

  bool isSet() const;
  QCoro::Task<void> refresh();
  QCoro::Task<bool> check(QString pin, QString section);
  static bool matches(const QString& pin, const QString& hash);
  // True when the hash has the one form the till can verify.
  static bool parses(const QString& hash);
  static QString pbkdf2Hex(const QString& pin, const QString& salt, qint64 iterations);
  qint64 waitSeconds() const;
  bool locked(const QString& section) const;
  bool guards(const QString& section) const;
  bool shown(const QString& section) const;
  void setShown(const QString& section, bool on);
  void setGuard(const QString& section, bool on);
  QCoro::Task<std::optional<QString>> save(std::optional<QString> pin);
  void unlocked();
  // The section gate forgets its unlock when it closes.
  void relock(const QString& section);
  QSet<QString> _list(const QString& key) const;

  void resetForTests();

 signals:
  void notified();

 private:
  SettingsLock() = default;
  static QString key(const char* name);
  std::optional<QString> keptHash() const;
  void storeList(const QString& key, const QSet<QString>& set, const QString& changed, bool add);

  std::optional<QString> lastError_;
  QSet<QString> unlocked_;
  bool notReady_ = false;
  qint64 failCount_ = 0;
  std::optional<QDateTime> waitUntil_;
};
