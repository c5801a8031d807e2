#pragma once
// Newer releases of the till: a small JSON feed on the vendor's web site is
// checked at start and every 20 minutes; on the owner's request the Windows
// installer is downloaded into a private folder in the temp folder, checked by
// size and SHA-256, started silently, and the till leaves so the installer can
// replace it.

#include "core/base/async.h"
#include "core/base/json.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

// One usable entry of the release feed. Only parse() makes one, so a Release
// always names an installer on the vendor's site, over HTTPS unless the site
// is this machine, with a size and a digest.
struct Release {
  QString version;
  qint64 build = 0;
  QString url;
  qint64 size = 0;
  QString sha256;  // 64 lower-case hexadecimal digits
  std::map<QString, QString> notes;  // language code -> text

  static std::optional<Release> parse(const Json& value);
};

class Updater : public QObject {
  Q_OBJECT

 public:
  // This build's own number: the feed is asked with it, and only a higher one is an update.
  static constexpr qint64 kBuild = 14;
  static constexpr async::ms kCheckEvery{1200 * 1000};
  static constexpr async::ms kFeedWait{20000};
  // The feed is a few hundred bytes; a longer one is no feed.
  static constexpr qint64 kMaxFeed = 1024 * 1024;
  // A download that receives nothing for this long has stalled.
  static constexpr async::ms kStallWait{60000};
  // Time for the last notification to reach the screen before the till leaves.
  static constexpr async::ms kExitDelay{600};
  static constexpr const char* kFeedPath = "/assets/downloads/pos-release.json";
  static constexpr const char* kFolder = "TarvellPOS";
  static constexpr const char* kFallbackName = "TarvellPOS-Setup.exe";

  // Starts a program detached; false when it could not be started.
  using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;
  using Exit = std::function<void()>;

  static Updater& I();

  const std::optional<Release>& release() const { return release_; }
  bool checking() const { return checking_; }
  const std::optional<double>& progress() const { return progress_; }
  const std::optional<QString>& error() const { return error_; }
  const std::optional<QDateTime>& checkedAt() const { return checkedAt_; }
  bool hasTimer() const { return timerMade_; }
  // A release newer than this build is offered (the rail badge, the update card).
  bool offersUpdate() const { return release_ && release_->build > kBuild; }

  // The first check now and one every 20 minutes. Called once at start-up.
  void start();
  // One feed check; a check while another runs does nothing.
  QCoro::Task<void> check();
  // Downloads, verifies and starts the installer of the offered release, then
  // asks the till to leave. False at once when there is nothing to install or
  // an install runs, and on any failure (error() says which).
  QCoro::Task<bool> install();

  // The vendor's web site: a build setting, changed by tests and development.
  static QString siteBase();
  static void setSiteBase(const QString& base);
  // How the installer is started and how the till leaves; tests record the calls instead.
  void setLauncher(Launcher launcher);
  void setExit(Exit exit);

  // The file name for an installer address: its last path segment when made
  // only of [A-Za-z0-9._-], else the fixed name.
  static QString _fileName(const QString& url);
  // The download folder inside the system's temporary folder.
  static QString _folder();

  void resetForTests();

 signals:
  void notified();

 private:
  Updater() = default;
  void notify() { emit notified(); }
  void scheduleNext();
  QCoro::Task<void> _readFeed();
  // Writes the installer to path, checking size and digest of the bytes as
  // they are written; the failure code, or none.
  QCoro::Task<std::optional<QString>> _download(Release copy, QString path);
  // Checks the closed file once more: the bytes started are the bytes checked.
  static std::optional<QString> _verify(const Release& copy, const QString& path);
  // Records an install failure and ends the download state; always false.
  bool fail(const QString& code);

  std::optional<Release> release_;
  bool checking_ = false;
  std::optional<double> progress_;
  std::optional<QString> error_;
  std::optional<QDateTime> checkedAt_;
  bool timerMade_ = false;
  async::Timer timer_;
  Launcher launcher_;
  Exit exit_;
};
