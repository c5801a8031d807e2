#include "host/linux/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace autostart {

QString entryPath() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
  return config + QStringLiteral("/autostart/tarvell-pos.desktop");
}

QString execLine(const QString& program) {
  // Inside the quotes of an Exec argument ", `, $ and \ take a backslash; the
  // value itself is a string in which every backslash is doubled again, and %
  // starts a field code unless doubled. So any path starts this program only.
  QString quoted;
  for (QChar ch : program) {
    if (ch == QLatin1Char('"') || ch == QLatin1Char('`') || ch == QLatin1Char('$') || ch == QLatin1Char('\\')) {
      quoted += QLatin1Char('\\');
    }
    quoted += ch;
  }
  quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
  return QLatin1Char('"') + quoted + QStringLiteral("\" --autostart");
}

bool write(bool on, const QString& program) {
  const QString path = entryPath();
  if (!on) return !QFileInfo::exists(path) || QFile::remove(path);
  if (program.contains(QLatin1Char('\n')) || program.contains(QLatin1Char('\r'))) return false;
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Tarvell POS\nExec=") + execLine(program) +
                       QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  f.write(text.toUtf8());
  return f.commit();
}

bool read() {
  QFile f(entryPath());
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = f.read(65536);
  return text.startsWith("[Desktop Entry]") && text.contains("\nExec=");
}

}  // namespace autostart
