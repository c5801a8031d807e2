#pragma once
// Product photos: fetched from the service on demand, one at a time and
// 1500 ms apart, kept in the "photos" folder of the home folder and in memory
// for the whole run; a failing picture is not asked for again for 30 minutes.

#include <QByteArray>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class Photos {
 public:
  // The preference "photos"; false when absent.
  static bool enabled();
  // The picture in memory, without any other check.
  static std::optional<QByteArray> cached(const std::optional<QString>& id);
  // The picture from memory, the photo folder or the service; none when it cannot be had.
  static QCoro::Task<std::optional<QByteArray>> get(std::optional<QString> id);
  // 8 to 40 characters of hexadecimal digits and "-", not starting with "-".
  static bool _okId(const QString& id);

  // The photo folder of the home folder; empty before the preferences load.
  static QString _dir();
  // Forgets everything in memory; waiting callers get none. Files stay.
  static void resetForTests();
};
