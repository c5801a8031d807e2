#include "core/session/updater.h"

#include "core/base/files.h"
#include "core/session/http.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <memory>

#ifndef TARVELL_SITE_BASE
#define TARVELL_SITE_BASE "http://127.0.0.1:8787"
#endif

namespace {

QString& site() {
  static QString s = QStringLiteral(TARVELL_SITE_BASE);
  return s;
}

struct ReplyDeleter {
  void operator()(QNetworkReply* r) const {
    if (!r) return;
    if (r->isRunning()) r->abort();
    r->deleteLater();
  }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Errors below ContentAccessDenied are transport failures; the ones above are
// Qt's names for HTTP statuses, which are answers.
bool transportFailed(const QNetworkReply& r) {
  const auto err = r.error();
  return (err > QNetworkReply::NoError && err < QNetworkReply::ContentAccessDenied) ||
         err == QNetworkReply::ProtocolFailure;
}

// A decimal integer and nothing else: "15" and 15 parse, "15.0" and "x" do not.
qint64 decimal(const Json& v) {
  bool ok = false;
  const qint64 n = textOf(v).toLongLong(&ok, 10);
  return ok ? n : 0;
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port(-1) == b.port(-1);
}

QNetworkAccessManager& feedClient() {
  static QNetworkAccessManager* client = nullptr;
  if (!client) client = new QNetworkAccessManager(QCoreApplication::instance());
  return *client;
}

bool startDetached(const QString& program, const QStringList& arguments) {
  return QProcess::startDetached(program, arguments);
}

}  // namespace

std::optional<Release> Release::parse(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Json& windows = member(value, "windows");
  const Json& entry = windows.is_object() ? windows : value;

  const Json& setup = member(entry, "setup");
  const QString url = textOf(setup.is_null() ? member(entry, "url") : setup);
  const qint64 build = decimal(member(entry, "build"));
  // An installer from anywhere but the vendor's own site is never offered, nor
  // one that could be swapped on the way.
  const QString prefix = Updater::siteBase() + QLatin1Char('/');
  if (build <= 0 || !url.startsWith(prefix) || !sameOrigin(QUrl(url), QUrl(Updater::siteBase())) ||
      !http::encryptedOrLocal(QUrl(url)))
    return std::nullopt;

  Release r;
  r.version = textOf(member(entry, "version"));
  r.build = build;
  r.url = url;
  r.size = decimal(member(entry, "size"));
  r.sha256 = textOf(member(entry, "sha256")).toLower();
  // Without a digest and a size nothing could prove the download is the
  // vendor's installer, so such an entry is no release.
  static const QRegularExpression kHex(QStringLiteral("^[0-9a-f]{64}$"));
  if (r.size <= 0 || !kHex.match(r.sha256).hasMatch()) return std::nullopt;
  const Json& notes = member(entry, "notes");
  if (notes.is_object())
    for (const auto& [lang, text] : notes.items()) r.notes[QString::fromStdString(lang)] = textOf(text);
  return r;
}

Updater& Updater::I() {
  static Updater* u = new Updater;
  return *u;
}

QString Updater::siteBase() { return site(); }
void Updater::setSiteBase(const QString& base) { site() = base; }
void Updater::setLauncher(Launcher launcher) { launcher_ = std::move(launcher); }
void Updater::setExit(Exit exit) { exit_ = std::move(exit); }

QString Updater::_fileName(const QString& url) {
  // The encoded path: an escaped "/" or ".." stays escaped and is refused below.
  const QString path = QUrl(url).path(QUrl::FullyEncoded);
  const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  static const QRegularExpression kSafe(QStringLiteral("^[A-Za-z0-9._-]+$"));
  if (name == QLatin1String(".") || name == QLatin1String("..") || !kSafe.match(name).hasMatch())
    return QString::fromLatin1(kFallbackName);
  return name;
}

QString Updater::_folder() { return QDir(QDir::tempPath()).filePath(QString::fromLatin1(kFolder)); }

void Updater::start() {
  check();
  if (timerMade_) return;
  timerMade_ = true;
  scheduleNext();
}

void Updater::scheduleNext() {
  timer_.start(kCheckEvery, [this] {
    check();
    scheduleNext();
  });
}

QCoro::Task<void> Updater::check() {
  if (checking_) co_return;
  checking_ = true;
  error_.reset();
  notify();
  const QString feedFile = qEnvironmentVariable("TARVELL_POS_FEED_FILE");
  if (!feedFile.isEmpty()) {
    const auto bytes = files::readAll(feedFile);
    const auto parsed = bytes ? parseJson(std::string_view(bytes->constData(), size_t(bytes->size()))) : std::nullopt;
    if (parsed) {
      release_ = Release::parse(*parsed);
      checkedAt_ = async::nowUtc().toLocalTime();
    } else {
      error_ = QStringLiteral("net");
    }
  } else {
    co_await _readFeed();
  }
  checking_ = false;
  notify();
}

QCoro::Task<void> Updater::_readFeed() {
  QUrl url(siteBase() + QLatin1String(kFeedPath));
  url.setQuery(QStringLiteral("b=%1").arg(kBuild));
  // Its own request: the feed is the web site's, not the API's, so it carries
  // neither the API's headers nor the session token.
  QNetworkRequest req(url);
  req.setRawHeader("Cache-Control", "no-cache");
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  ReplyPtr reply(feedClient().get(req));
  QPointer<QNetworkReply> guard(reply.get());
  // Qt buffers no more than this ahead of the reads below.
  reply->setReadBufferSize(64 * 1024);
  // One limit for the whole answer, body included.
  const qint64 due = async::nowMs() + kFeedWait.count();
  QByteArray bytes;
  for (;;) {
    if (reply->bytesAvailable() > 0) {
      bytes += reply->read(kMaxFeed + 1 - bytes.size());
      if (bytes.size() > kMaxFeed) {
        error_ = QStringLiteral("net");
        co_return;
      }
      continue;
    }
    if (reply->isFinished()) break;
    const qint64 left = due - async::nowMs();
    bool moved = false;
    if (left > 0)
      moved =
          co_await async::waitSignal(reply.get(), async::ms(left), &QNetworkReply::readyRead, &QNetworkReply::finished);
    if (!guard) reply.release();
    if (!guard || !moved) {
      error_ = QStringLiteral("net");
      co_return;
    }
  }
  const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!statusAttr.isValid() || transportFailed(*reply)) {
    error_ = QStringLiteral("net");
    co_return;
  }
  const int status = statusAttr.toInt();
  if (status == 200) {
    const auto parsed = parseJson(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!parsed) {
      error_ = QStringLiteral("net");
      co_return;
    }
    release_ = Release::parse(*parsed);
  } else if (status == 404) {
    release_.reset();
  } else {
    error_ = QStringLiteral("http_%1").arg(status);
  }
  checkedAt_ = async::nowUtc().toLocalTime();
}

bool Updater::fail(const QString& code) {
  error_ = code;
  progress_.reset();
  notify();
  return false;
}

QCoro::Task<bool> Updater::install() {
  if (!release_ || progress_) co_return false;
  // The download is verified against this copy: a check that runs meanwhile
  // may drop or replace the offered release without touching the install.
  const Release copy = *release_;
  error_.reset();
  progress_ = 0.0;
  notify();

  // The temporary folder may be shared with other users: in a folder they
  // could write to, the checked installer could be swapped before it starts.
  const QString folder = _folder();
  if (!files::makePrivateFolder(folder)) co_return fail(QStringLiteral("file"));
  const QString path = QDir(folder).filePath(_fileName(copy.url));
  if (auto failure = co_await _download(copy, path)) co_return fail(*failure);
  if (auto failure = _verify(copy, path)) co_return fail(*failure);

  const Launcher launch = launcher_ ? launcher_ : Launcher(startDetached);
  if (!launch(QDir::toNativeSeparators(path), {QStringLiteral("/S")})) co_return fail(QStringLiteral("launch"));
  progress_ = 1.0;
  notify();
  co_await async::sleep(kExitDelay);
  if (exit_)
    exit_();
  else
    QCoreApplication::quit();
  co_return true;
}

QCoro::Task<std::optional<QString>> Updater::_download(Release copy, QString path) {
  QFile file;
  if (!files::createNew(file, path)) co_return QStringLiteral("file");
  QCryptographicHash digest(QCryptographicHash::Sha256);
  // A client of its own, gone with the download.
  std::unique_ptr<QNetworkAccessManager> net = std::make_unique<QNetworkAccessManager>();
  QNetworkRequest req{QUrl(copy.url)};
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  ReplyPtr reply(net->get(req));
  QPointer<QNetworkReply> guard(reply.get());

  bool headSeen = false;
  qint64 announced = -1;
  qint64 total = 0;
  qint64 written = 0;
  for (;;) {
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!headSeen && statusAttr.isValid()) {
      // A redirect's own status shows first; only the final answer counts.
      const int status = statusAttr.toInt();
      if (status >= 300 && status < 400 && !reply->isFinished()) {
        // wait for the followed request
      } else {
        if (status != 200) co_return QStringLiteral("http_%1").arg(status);
        headSeen = true;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) announced = length.toLongLong();
        total = announced > 0 ? announced : copy.size;
      }
    }
    if (headSeen && reply->bytesAvailable() > 0) {
      const QByteArray chunk = reply->readAll();
      // Never more than the release announced: a longer body is the wrong file.
      if (written + chunk.size() > copy.size) co_return QStringLiteral("size");
      if (file.write(chunk) != chunk.size()) co_return QStringLiteral("file");
      digest.addData(chunk);
      written += chunk.size();
      if (total > 0) {
        progress_ = std::clamp(double(written) / double(total), 0.0, 1.0);
        notify();
      }
      continue;
    }
    if (reply->isFinished()) break;
    const bool moved = co_await async::waitSignal(reply.get(), kStallWait, &QNetworkReply::readyRead,
                                                  &QNetworkReply::finished, &QNetworkReply::metaDataChanged);
    if (!guard) {
      reply.release();
      co_return QStringLiteral("net");
    }
    if (!moved) co_return QStringLiteral("stall");
  }
  if (transportFailed(*reply)) co_return QStringLiteral("net");
  if (!headSeen) {
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    co_return statusAttr.isValid() ? QStringLiteral("http_%1").arg(statusAttr.toInt()) : QStringLiteral("net");
  }
  // Qt may report a connection closed mid-body as a finished answer; fewer
  // bytes than the server announced is still a cut, not a wrong file.
  const QByteArray coding = reply->rawHeader("Content-Encoding").trimmed().toLower();
  if (announced >= 0 && written < announced && (coding.isEmpty() || coding == "identity"))
    co_return QStringLiteral("net");
  if (!file.flush()) co_return QStringLiteral("file");
  file.close();
  if (file.error() != QFileDevice::NoError) co_return QStringLiteral("file");
  if (written != copy.size) co_return QStringLiteral("size");
  if (QString::fromLatin1(digest.result().toHex()) != copy.sha256) co_return QStringLiteral("hash");
  co_return std::nullopt;
}

std::optional<QString> Updater::_verify(const Release& copy, const QString& path) {
  QFile file;
  if (!files::openUnlinked(file, path)) return QStringLiteral("file");
  if (file.size() != copy.size) return QStringLiteral("size");
  QCryptographicHash digest(QCryptographicHash::Sha256);
  if (!digest.addData(&file)) return QStringLiteral("file");
  if (QString::fromLatin1(digest.result().toHex()) != copy.sha256) return QStringLiteral("hash");
  return std::nullopt;
}

void Updater::resetForTests() {
  timer_.stop();
  timerMade_ = false;
  release_.reset();
  checking_ = false;
  progress_.reset();
  error_.reset();
  checkedAt_.reset();
  launcher_ = nullptr;
  exit_ = nullptr;
  // A kept-alive connection would hold a test's server open until it times out.
  feedClient().clearConnectionCache();
}
