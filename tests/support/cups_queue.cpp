/*
 * Builds and runs a cupsd whose files all hang off one temporary folder. The constructor works in
 * a fixed order: check the tools and the user, lay out folders and configuration, start the
 * daemon, wait for its socket, then add the queue. A step that stops it leaves its reason in
 * skipReason_, which is what running() reads. Printed jobs pass through the shell backend into the
 * out folder, where jobs() and waitJobs() find them.
 */
#include "tests/support/cups_queue.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <cups/cups.h>
#include <unistd.h>

namespace {

// A short write counts as failure. Empty perms leave the new file's permissions as they are.
bool writeFile(const QString& path, const QByteArray& text, QFile::Permissions perms = {}) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) return false;
  f.close();
  return perms == QFile::Permissions() || f.setPermissions(perms);
}

// The device: a backend of our own that keeps the job's bytes as they are.
const char* kBackend = R"(#!/bin/sh
[ $# -eq 0 ] && { echo 'direct capture "Unknown" "Job capture"'; exit 0; }
dir=${DEVICE_URI#capture:}
if [ -n "$6" ]; then cp "$6" "$dir/tmp-$1"; else cat > "$dir/tmp-$1"; fi
mv "$dir/tmp-$1" "$dir/job-$1.pdf"
)";

}  // namespace

CupsQueue::CupsQueue() {
  // With a folder list given, Qt searches only those folders and not PATH, so a cupsd elsewhere
  // counts as not installed.
  const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin")});
  if (cupsd.isEmpty()) {
    skipReason_ = QStringLiteral("cupsd is not installed");
    return;
  }
  if (QStandardPaths::findExecutable(QStringLiteral("lpadmin"), {QStringLiteral("/usr/sbin")}).isEmpty()) {
    skipReason_ = QStringLiteral("lpadmin is not installed");
    return;
  }
  if (::geteuid() != 0) {
    skipReason_ = QStringLiteral("a private cupsd needs root");
    return;
  }
  const QString root = dir_.path();
  // Qt's hex digits stand for owner, user, group and other, so this is Unix 0755. QTemporaryDir
  // creates its folder for the owner alone, and CUPS helpers that run as another user could not
  // enter it.
  QFile::setPermissions(root, QFile::Permissions(0x7755));
  for (const char* sub : {"conf/ppd", "spool/tmp", "cache", "state", "out", "bin/backend"})
    QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
  QFile::setPermissions(root + QStringLiteral("/out"), QFile::Permissions(0x7777));
  QFile::setPermissions(root + QStringLiteral("/spool/tmp"), QFile::Permissions(0x7777));
  // ServerBin points at our bin folder, so the installed helpers must be linked there. The backend
  // folder is left out of the links and holds only our own capture script.
  for (const char* sub : {"filter", "daemon", "cgi-bin", "driver", "notifier", "monitor"})
    QFile::link(QStringLiteral("/usr/lib/cups/") + QLatin1String(sub), root + QStringLiteral("/bin/") + QLatin1String(sub));
  // Owner-only: cupsd then runs the backend as root, which may write anywhere here.
  writeFile(root + QStringLiteral("/bin/backend/capture"), kBackend, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  const QByteArray r = root.toUtf8();
  // Listens on the socket file alone, and asks for no password, so lpadmin can add the queue
  // unattended.
  writeFile(root + QStringLiteral("/conf/cupsd.conf"),
            "Listen " + r + "/cups.sock\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
            "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
            "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
            "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
  writeFile(root + QStringLiteral("/conf/cups-files.conf"),
            "ServerRoot " + r + "/conf\nRequestRoot " + r + "/spool\nTempDir " + r + "/spool/tmp\nCacheDir " + r +
                "/cache\nStateDir " + r + "/state\nErrorLog " + r + "/error_log\nAccessLog " + r +
                "/access_log\nPageLog " + r + "/page_log\nServerBin " + r + "/bin\nDataDir /usr/share/cups\n");

  // Brings cupsd's error output into readAll(), which the message about a missing socket quotes.
  daemon_.setProcessChannelMode(QProcess::MergedChannels);
  // -f keeps cupsd in the foreground as our child process; if it detached, the destructor could
  // not stop it.
  daemon_.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/conf/cupsd.conf"),
                        QStringLiteral("-s"), root + QStringLiteral("/conf/cups-files.conf")});
  if (!daemon_.waitForStarted(5000)) {
    skipReason_ = QStringLiteral("cupsd did not start");
    return;
  }
  // A started process is not yet listening, so this waits for the socket file, up to 100 times 50
  // ms, or 5 seconds.
  for (int i = 0; i < 100 && !QFile::exists(socket()); ++i) QThread::msleep(50);
  if (!QFile::exists(socket())) {
    skipReason_ = QStringLiteral("cupsd did not open its socket: ") + QString::fromLocal8Bit(daemon_.readAll());
    return;
  }
  qputenv("CUPS_SERVER", socket().toUtf8());
  // The library keeps the first server it was told of, and its connection.
  cupsSetServer(socket().toUtf8().constData());
  // The URI scheme "capture" selects the backend of that name. -E must follow -p: there it enables
  // the queue, while before it would ask for encryption.
  if (!admin(QStringLiteral("lpadmin"), {QStringLiteral("-p"), QLatin1String(kPrinter), QStringLiteral("-E"),
                                          QStringLiteral("-v"), QStringLiteral("capture:") + root + QStringLiteral("/out"),
                                          QStringLiteral("-m"), QStringLiteral("raw")}))
    skipReason_ = QStringLiteral("lpadmin could not add the test queue");
}

CupsQueue::~CupsQueue() {
  if (daemon_.state() != QProcess::NotRunning) {
    // Asks first, then kills after 5 seconds. The daemon has to be gone before dir_ removes the
    // folder it writes to.
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) daemon_.kill();
    daemon_.waitForFinished(2000);
  }
}

QString CupsQueue::socket() const { return dir_.path() + QStringLiteral("/cups.sock"); }

QStringList CupsQueue::jobs() const {
  QStringList out;
  const QDir d(dir_.path() + QStringLiteral("/out"));
  // Time sorts newest first, so Reversed gives the oldest first. The backend writes under a tmp-
  // name and renames when done, so a half-copied job never matches.
  for (const QString& name : d.entryList({QStringLiteral("job-*.pdf")}, QDir::Files, QDir::Time | QDir::Reversed))
    out << d.filePath(name);
  return out;
}

bool CupsQueue::waitJobs(int n, int limitMs) const {
  for (int waited = 0; waited < limitMs; waited += 50) {
    if (jobs().size() >= n) return true;
    QThread::msleep(50);
  }
  // One last look catches a job that arrived during the final sleep.
  return jobs().size() >= n;
}

bool CupsQueue::admin(const QString& program, const QStringList& args) const {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")}),
          QStringList{QStringLiteral("-h"), socket()} + args);
  // A tool that fails to start, runs past 10 seconds or crashes gives false, as does a nonzero
  // exit code.
  return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
