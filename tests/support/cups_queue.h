#pragma once
// A private CUPS daemon for one test: its own configuration, spool and socket
// under a temporary folder, one raw queue whose device copies each job, as
// it arrives, into a folder the test reads. Nothing of the machine's own
// printing system is touched. Needs root and cupsd; skipReason() says why not.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class CupsQueue {
 public:
  static constexpr const char* kPrinter = "tarvell-test";

  CupsQueue();
  ~CupsQueue();

  bool running() const { return skipReason_.isEmpty(); }
  const QString& skipReason() const { return skipReason_; }
  QString socket() const;
  // Jobs that reached the device, oldest first.
  QStringList jobs() const;
  // Waits (real time) until n jobs arrived; false after the limit.
  bool waitJobs(int n, int limitMs = 10000) const;
  // Runs a CUPS command-line tool against this daemon.
  bool admin(const QString& program, const QStringList& args) const;

 private:
  QTemporaryDir dir_;
  QProcess daemon_;
  QString skipReason_;
};
