#include "core/session/http.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <coroutine>
#include <limits>
#include <memory>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace http {
namespace {

qint64 g_sent = 0;

// Bytes taken from the socket at a time, so that what is buffered here stays
// within the limits checked between reads.
constexpr qint64 kReadPiece = 64 * 1024;

// Wakes the exchange when its socket has news or its time is up. The
// coroutine is resumed from the event loop, never from inside a socket's
// signal, so it may delete the socket when it wakes.
struct Wake {
  bool pending = false;
  bool expired = false;
  bool failed = false;
  QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
  quint64 phase = 0;
  std::coroutine_handle<> waiter;

  void poke() {
    pending = true;
    if (!waiter) return;
    auto h = waiter;
    waiter = {};
    async::post([h] { h.resume(); });
  }
};

// Holds a plain pointer: GCC 12 may destroy an owning co_await operand twice.
struct WakeAwaiter {
  Wake* wake;
  bool await_ready() const noexcept { return wake->pending || wake->expired; }
  void await_suspend(std::coroutine_handle<> h) noexcept { wake->waiter = h; }
  void await_resume() const noexcept { wake->pending = false; }
};

// Starts the time limit of the next phase; the limit of an earlier phase no
// longer counts once it is replaced.
void arm(const std::shared_ptr<Wake>& wake, async::ms limit) {
  const quint64 phase = ++wake->phase;
  wake->expired = false;
  std::weak_ptr<Wake> weak = wake;
  async::scheduler().singleShot(limit, [weak, phase] {
    auto w = weak.lock();
    if (!w || w->phase != phase) return;
    w->expired = true;
    w->poke();
  });
}

struct SocketDeleter {
  void operator()(QTcpSocket* s) const {
    if (!s) return;
    s->abort();
    s->deleteLater();
  }
};
using SocketPtr = std::unique_ptr<QTcpSocket, SocketDeleter>;

// ---- kept-alive connections ----

struct Idle {
  QTcpSocket* socket;
  QByteArray peer;
  QElapsedTimer since;
  std::vector<QMetaObject::Connection> watch;
};

std::vector<Idle>& pool() {
  static std::vector<Idle> p;
  return p;
}

Idle takeAt(size_t i) {
  auto& p = pool();
  Idle idle = std::move(p[i]);
  p.erase(p.begin() + qsizetype(i));
  for (auto& c : idle.watch) QObject::disconnect(c);
  return idle;
}

// Called from the socket's own signals: the socket is only scheduled for
// deletion here.
void evict(QTcpSocket* socket) {
  auto& p = pool();
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i].socket != socket) continue;
    takeAt(i).socket->deleteLater();
    return;
  }
}

void keep(QTcpSocket* socket, const QByteArray& peer) {
  auto& p = pool();
  size_t mine = 0;
  for (const Idle& i : p) mine += i.peer == peer;
  if (mine >= size_t(kKeepPerPeer)) {
    SocketDeleter()(socket);
    return;
  }
  Idle idle{socket, peer, {}, {}};
  idle.since.start();
  // Anything from an idle connection (bytes nobody asked for, a close) ends it.
  auto drop = [socket] { evict(socket); };
  idle.watch.push_back(QObject::connect(socket, &QIODevice::readyRead, socket, drop));
  idle.watch.push_back(QObject::connect(socket, &QAbstractSocket::disconnected, socket, drop));
  idle.watch.push_back(QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, drop));
  p.push_back(std::move(idle));
  QTimer::singleShot(kKeepIdle, socket, [socket] {
    for (const Idle& i : pool())
      if (i.socket == socket && i.since.elapsed() >= kKeepIdle.count()) {
        evict(socket);
        return;
      }
  });
}

// Whether the peer closed an idle connection (or, on plain TCP, sent bytes
// nobody asked for) before the event loop could notice: a request written on
// it would be lost, and it is never sent again.
bool closedUnnoticed(QTcpSocket* s, bool tls) {
  const qintptr fd = s->socketDescriptor();
  if (fd == -1) return true;
  char c;
#ifdef Q_OS_WIN
  const int n = ::recv(SOCKET(fd), &c, 1, MSG_PEEK);
  if (n == SOCKET_ERROR) return WSAGetLastError() != WSAEWOULDBLOCK;
#else
  const ssize_t n = ::recv(int(fd), &c, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
#endif
  // A TLS peer may still send session tickets after an answer.
  return n == 0 || !tls;
}

QTcpSocket* takeIdle(const QByteArray& peer) {
  auto& p = pool();
  for (size_t i = p.size(); i-- > 0;) {
    if (p[i].peer != peer) continue;
    Idle idle = takeAt(i);
    if (idle.socket->state() == QAbstractSocket::ConnectedState && idle.socket->bytesAvailable() == 0 &&
        idle.since.elapsed() < kKeepIdle.count() && !closedUnnoticed(idle.socket, qobject_cast<QSslSocket*>(idle.socket) != nullptr))
      return idle.socket;
    SocketDeleter()(idle.socket);
  }
  return nullptr;
}

// The exchanges under way, each with its socket and its wake, so that
// closeAll can end them.
struct Busy {
  QTcpSocket* socket;
  Wake* wake;
};

std::vector<Busy>& busy() {
  static std::vector<Busy> b;
  return b;
}

// Lists an exchange as under way for as long as it runs.
class BusyMark {
 public:
  BusyMark(QTcpSocket* s, Wake* w) : s_(s) { busy().push_back({s, w}); }
  ~BusyMark() {
    std::erase_if(busy(), [this](const Busy& b) { return b.socket == s_; });
  }
  BusyMark(const BusyMark&) = delete;
  BusyMark& operator=(const BusyMark&) = delete;

 private:
  QTcpSocket* s_;
};

// ---- the request ----

struct Peer {
  bool tls = false;
  QString host;
  quint16 port = 0;
  QByteArray key;
};

std::optional<Peer> peerOf(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
  if (url.host().isEmpty()) return std::nullopt;
  Peer p;
  p.tls = scheme == QLatin1String("https");
  p.host = url.host();
  p.port = quint16(url.port(p.tls ? 443 : 80));
  p.key = (scheme + QLatin1String("://") + p.host.toLower() + QLatin1Char(':') + QString::number(p.port)).toUtf8();
  return p;
}

bool cleanField(const QByteArray& text) {
  return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

bool sendsLength(const QByteArray& method) { return method == "POST" || method == "PUT" || method == "PATCH"; }

// The request as it goes on the wire; none when a header would break the
// framing (a line break in a value could smuggle a second request).
std::optional<QByteArray> encode(const Request& req) {
  QByteArray target = req.url.path(QUrl::FullyEncoded).toUtf8();
  if (target.isEmpty()) target = "/";
  if (req.url.hasQuery()) target += '?' + req.url.query(QUrl::FullyEncoded).toUtf8();
  QByteArray host = req.url.host(QUrl::FullyEncoded).toUtf8();
  if (host.contains(':')) host = '[' + host + ']';
  if (req.url.port() != -1) host += ':' + QByteArray::number(req.url.port());
  if (!cleanField(req.method) || req.method.contains(' ') || !cleanField(target) || target.contains(' ')) return std::nullopt;

  QByteArray out;
  out.reserve(512 + (req.body ? req.body->size() : 0));
  out += req.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  for (const auto& [name, value] : req.headers) {
    if (!cleanField(name) || !cleanField(value) || name.contains(':')) return std::nullopt;
    out += name + ": " + value + "\r\n";
  }
  if (req.body || sendsLength(req.method))
    out += "Content-Length: " + QByteArray::number(req.body ? req.body->size() : 0) + "\r\n";
  out += "\r\n";
  if (req.body) out += *req.body;
  return out;
}

// ---- the answer ----

struct Head {
  int status = 0;
  bool http11 = false;
  Headers headers;
};

// A line break or NUL inside a field is how a second answer is smuggled past
// a lenient reader: never read around one.
bool hasBreak(QByteArrayView text) { return text.contains('\r') || text.contains('\n') || text.contains('\0'); }

bool isTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text) { return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar); }

// What a field or an extension may hold: visible characters, blanks and tabs,
// and the bytes of other scripts; no other control character.
bool isFieldChar(char c) { return c == '\t' || (uchar(c) >= 0x20 && uchar(c) != 0x7f); }

// Blanks around a field value (spaces and tabs only).
QByteArrayView trimBlanks(QByteArrayView v) {
  while (!v.isEmpty() && (v.front() == ' ' || v.front() == '\t')) v = v.sliced(1);
  while (!v.isEmpty() && (v.back() == ' ' || v.back() == '\t')) v.chop(1);
  return v;
}

std::optional<Head> parseHead(QByteArrayView text) {
  Head h;
  const QList<QByteArrayView> lines = [&] {
    QList<QByteArrayView> out;
    qsizetype at = 0;
    while (at <= text.size()) {
      qsizetype end = text.indexOf("\r\n", at);
      if (end < 0) end = text.size();
      out.push_back(text.sliced(at, end - at));
      at = end + 2;
    }
    return out;
  }();
  if (lines.isEmpty()) return std::nullopt;
  const QByteArrayView first = lines.front();
  if (!(first.startsWith("HTTP/1.1 ") || first.startsWith("HTTP/1.0 ")) || first.size() < 12 || hasBreak(first))
    return std::nullopt;
  h.http11 = first[7] == '1';
  const QByteArrayView code = first.sliced(9, 3);
  for (char c : code)
    if (c < '0' || c > '9') return std::nullopt;
  if (first.size() > 12 && first[12] != ' ') return std::nullopt;
  h.status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
  if (h.status < 100 || h.status > 599) return std::nullopt;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArrayView line = lines[i];
    if (hasBreak(line)) return std::nullopt;
    if (line.isEmpty()) continue;
    if ((line[0] == ' ' || line[0] == '\t') && !h.headers.empty()) {  // an obsolete folded line
      h.headers.back().second += ' ' + trimBlanks(line).toByteArray();
      continue;
    }
    const qsizetype colon = line.indexOf(':');
    // No blank may stand between a name and its colon.
    if (colon <= 0 || !isToken(line.first(colon))) return std::nullopt;
    h.headers.emplace_back(line.first(colon).toByteArray().toLower(), trimBlanks(line.sliced(colon + 1)).toByteArray());
  }
  return h;
}

QByteArray headerOf(const Headers& headers, const QByteArray& name) {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  return {};
}

bool hasToken(const Headers& headers, const QByteArray& name, const QByteArray& token) {
  for (const auto& [k, v] : headers) {
    if (k != name) continue;
    for (const QByteArray& t : v.split(','))
      if (t.trimmed().toLower() == token) return true;
  }
  return false;
}

// Where a section closed by an empty line (a head, a trailer section) ends
// in buf: its length with the empty line; 0 while it may still end within
// max bytes; -1 when it cannot.
qsizetype sectionEnd(const QByteArray& buf, qsizetype max) {
  const qsizetype end = buf.indexOf("\r\n\r\n");
  if (end >= 0) return end + 4 <= max ? end + 4 : -1;
  return buf.size() >= max ? -1 : 0;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// How the body of an answer ends, and reading it from what has arrived. No
// body grows past the call's limit, whatever its framing announces.
class Framing {
 public:
  enum class Step { More, Done, Bad };

  static std::optional<Framing> of(const QByteArray& method, const Head& head, qint64 maxBody) {
    Framing f;
    f.max_ = maxBody;
    if (method == "HEAD" || head.status == 204 || head.status == 304) return f;
    bool chunked = false, coded = false, sized = false;
    for (const auto& [k, v] : head.headers) {
      sized = sized || k == "content-length";
      if (k != "transfer-encoding") continue;
      coded = true;
      const QList<QByteArray> codings = v.split(',');
      chunked = codings.last().trimmed().toLower() == "chunked";
    }
    // Two framings, or a coding HTTP/1.0 does not have: a reader and the
    // server may disagree on where this answer ends and the next begins.
    if (coded && (sized || !head.http11)) return std::nullopt;
    if (coded) {
      f.mode_ = chunked ? Mode::Chunked : Mode::UntilClose;
      return f;
    }
    std::optional<qint64> length;
    for (const auto& [k, v] : head.headers) {
      if (k != "content-length") continue;
      for (const QByteArray& part : v.split(',')) {
        const QByteArray digits = part.trimmed();
        if (digits.isEmpty() || digits.size() > 18 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
          return std::nullopt;
        const qint64 n = digits.toLongLong();
        if (length && *length != n) return std::nullopt;  // two lengths: no telling where it ends
        length = n;
      }
    }
    if (length) {
      if (*length > maxBody) return std::nullopt;
      f.mode_ = Mode::Length;
      f.left_ = *length;
    } else {
      f.mode_ = Mode::UntilClose;
    }
    return f;
  }

  bool untilClose() const { return mode_ == Mode::UntilClose; }

  // Moves what is complete of buf into body.
  Step feed(QByteArray& buf, QByteArray& body) {
    switch (mode_) {
      case Mode::None:
        return Step::Done;
      case Mode::Length: {
        const qint64 take = std::min<qint64>(left_, buf.size());
        body += buf.first(take);
        buf.remove(0, take);
        left_ -= take;
        return left_ == 0 ? Step::Done : Step::More;
      }
      case Mode::UntilClose:
        if (buf.size() > max_ - body.size()) return Step::Bad;
        body += buf;
        buf.clear();
        return Step::More;
      case Mode::Chunked:
        return chunks(buf, body);
    }
    return Step::Bad;
  }

 private:
  enum class Mode { None, Length, Chunked, UntilClose };

  // The size of the next chunk from its line (the line without its CRLF):
  // hexadecimal digits only, then nothing or an extension after optional
  // blanks; no control character but a tab anywhere, so a line never ends
  // at a bare CR or LF that another reader would take for its end. None when
  // the line is malformed or the chunk would pass the limit.
  std::optional<qint64> chunkSize(QByteArrayView line, qint64 room) const {
    if (!std::all_of(line.begin(), line.end(), isFieldChar)) return std::nullopt;
    qsizetype i = 0;
    qint64 n = 0;
    for (; i < line.size(); ++i) {
      const int d = hexDigit(line[i]);
      if (d < 0) break;
      if (n > (std::numeric_limits<qint64>::max() - d) / 16) return std::nullopt;
      n = n * 16 + d;
      if (n > room) return std::nullopt;
    }
    if (i == 0) return std::nullopt;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i < line.size() && line[i] != ';') return std::nullopt;
    if (i == line.size() && (line.back() == ' ' || line.back() == '\t')) return std::nullopt;
    return n;
  }

  Step chunks(QByteArray& buf, QByteArray& body) {
    for (;;) {
      if (left_ > 0) {  // inside a chunk's data
        const qint64 take = std::min<qint64>(left_, buf.size());
        body += buf.first(take);
        buf.remove(0, take);
        left_ -= take;
        if (left_ > 0) return Step::More;
        needCrlf_ = true;
      }
      if (needCrlf_) {
        if (buf.size() < 2) return Step::More;
        if (!buf.startsWith("\r\n")) return Step::Bad;
        buf.remove(0, 2);
        needCrlf_ = false;
      }
      if (trailers_) {
        // Trailers end with an empty line; their content is not needed.
        if (buf.startsWith("\r\n")) {
          buf.remove(0, 2);
          return Step::Done;
        }
        const qsizetype end = sectionEnd(buf, kMaxHead);
        if (end < 0) return Step::Bad;
        if (end == 0) return Step::More;
        buf.remove(0, end);
        return Step::Done;
      }
      const qsizetype eol = buf.indexOf("\r\n");
      // A line not ended yet may still end with the CR it has.
      if (eol < 0) return buf.size() > kMaxChunkLine + 1 ? Step::Bad : Step::More;
      if (eol > kMaxChunkLine) return Step::Bad;
      const std::optional<qint64> n = chunkSize(QByteArrayView(buf).first(eol), max_ - body.size());
      if (!n) return Step::Bad;
      buf.remove(0, eol + 2);
      if (*n == 0) {
        trailers_ = true;
        continue;
      }
      left_ = *n;
    }
  }

  Mode mode_ = Mode::None;
  qint64 max_ = 0;
  qint64 left_ = 0;
  bool needCrlf_ = false;
  bool trailers_ = false;
};

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

bool followed(const Reply& r) { return isRedirect(r.status) && !r.header("location").isEmpty(); }

Reply outcome(Reply::Outcome o) {
  Reply r;
  r.outcome = o;
  return r;
}

QCoro::Task<Reply> once(const Request& req, async::ms headWait, async::ms bodyWait,
                        const std::function<void(const Reply&)>& onHead) {
  const std::optional<Peer> peer = peerOf(req.url);
  const std::optional<QByteArray> wire = encode(req);
  if (!peer || !wire) co_return outcome(Reply::Outcome::Unsent);

  auto wake = std::make_shared<Wake>();
  arm(wake, headWait);

  SocketPtr socket(takeIdle(peer->key));
  const bool reused = socket != nullptr;
  if (!socket) socket.reset(peer->tls ? new QSslSocket : new QTcpSocket);
  QTcpSocket* s = socket.get();
  const BusyMark mark(s, wake.get());
  auto poke = [wake] { wake->poke(); };
  std::vector<QMetaObject::Connection> watch;
  watch.push_back(QObject::connect(s, &QAbstractSocket::connected, s, poke));
  watch.push_back(QObject::connect(s, &QIODevice::readyRead, s, poke));
  watch.push_back(QObject::connect(s, &QAbstractSocket::disconnected, s, poke));
  watch.push_back(QObject::connect(s, &QAbstractSocket::errorOccurred, s, [wake](QAbstractSocket::SocketError e) {
    if (!wake->failed) wake->error = e;
    wake->failed = true;
    wake->poke();
  }));
  if (peer->tls) watch.push_back(QObject::connect(static_cast<QSslSocket*>(s), &QSslSocket::encrypted, s, poke));

  if (!reused) {
    // TLS errors are never ignored: an unverified peer fails the handshake.
    if (peer->tls) {
      static_cast<QSslSocket*>(s)->connectToHostEncrypted(peer->host, peer->port);
    } else {
      s->connectToHost(peer->host, peer->port);
    }
    for (;;) {
      const bool up = peer->tls ? static_cast<QSslSocket*>(s)->isEncrypted()
                                : s->state() == QAbstractSocket::ConnectedState;
      if (up) break;
      // Not a byte of the request was written: it cannot have acted.
      if (wake->failed || wake->expired || s->state() == QAbstractSocket::UnconnectedState)
        co_return outcome(Reply::Outcome::Unsent);
      co_await WakeAwaiter{wake.get()};
    }
    // The request leaves in one write; Nagle's wait for an acknowledgement
    // would only add a delay to each exchange.
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  }

  if (s->write(*wire) != wire->size()) co_return outcome(Reply::Outcome::Unsent);
  ++g_sent;

  // The head; interim answers (100 Continue and the like) are skipped.
  QByteArray buf;
  Reply reply;
  Head head;
  for (;;) {
    const qsizetype end = sectionEnd(buf, kMaxHead);
    if (end < 0) co_return outcome(Reply::Outcome::Lost);
    if (end > 0) {
      auto parsed = parseHead(QByteArrayView(buf).first(end - 4));
      if (!parsed) co_return outcome(Reply::Outcome::Lost);
      buf.remove(0, end);
      if (parsed->status >= 100 && parsed->status < 200 && parsed->status != 101) continue;
      head = std::move(*parsed);
      break;
    }
    if (s->bytesAvailable() > 0) {
      buf += s->read(kReadPiece);
      continue;
    }
    if (wake->failed || wake->expired || s->state() != QAbstractSocket::ConnectedState)
      co_return outcome(Reply::Outcome::Lost);
    co_await WakeAwaiter{wake.get()};
  }
  if (head.status == 101) co_return outcome(Reply::Outcome::Lost);  // no protocol switch was asked for
  reply.status = head.status;
  reply.headers = head.headers;

  std::optional<Framing> framing = Framing::of(req.method, head, req.maxBody);
  if (!framing) co_return outcome(Reply::Outcome::Lost);
  // A redirect's body still counts against the head's limit: the whole chain
  // up to the final head shares it.
  if (!followed(reply)) {
    if (onHead) onHead(reply);
    arm(wake, bodyWait);
  }
  for (;;) {
    const Framing::Step step = framing->feed(buf, reply.body);
    if (step == Framing::Step::Done) break;
    if (step == Framing::Step::Bad) co_return outcome(Reply::Outcome::Lost);
    if (s->bytesAvailable() > 0) {
      buf += s->read(kReadPiece);
      continue;
    }
    const bool closed = s->state() != QAbstractSocket::ConnectedState ||
                        (wake->failed && wake->error == QAbstractSocket::RemoteHostClosedError);
    if (closed && framing->untilClose() && (!wake->failed || wake->error == QAbstractSocket::RemoteHostClosedError))
      break;
    if (closed || wake->failed || wake->expired) co_return outcome(Reply::Outcome::Lost);
    co_await WakeAwaiter{wake.get()};
  }
  reply.outcome = Reply::Outcome::Answered;

  const bool reusable = head.http11 && !framing->untilClose() && !hasToken(head.headers, "connection", "close") &&
                        buf.isEmpty() && s->bytesAvailable() == 0 && !wake->failed &&
                        s->state() == QAbstractSocket::ConnectedState;
  if (reusable) {
    for (auto& c : watch) QObject::disconnect(c);
    keep(socket.release(), peer->key);
  }
  co_return reply;
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
  const auto pa = peerOf(a), pb = peerOf(b);
  return pa && pb && pa->key == pb->key;
}

}  // namespace

QByteArray Reply::header(const QByteArray& lowerName) const { return headerOf(headers, lowerName); }

QCoro::Task<Reply> exchange(Request request, async::ms headWait, async::ms bodyWait,
                            std::function<void(const Reply&)> onHead) {
  // One limit for every hop: a chain of slow redirects ends when a single
  // slow answer would.
  const qint64 headDue = async::nowMs() + headWait.count();
  for (int hop = 0;; ++hop) {
    const qint64 left = std::min<qint64>(headDue - async::nowMs(), headWait.count());
    if (hop > 0 && left <= 0) co_return outcome(Reply::Outcome::Lost);
    Reply r = co_await once(request, async::ms(std::max<qint64>(left, 1)), bodyWait, onHead);
    if (r.outcome != Reply::Outcome::Answered) {
      // A later hop's failure does not unsay that the first request left.
      if (hop > 0) r.outcome = Reply::Outcome::Lost;
      co_return r;
    }
    if (!followed(r)) co_return r;
    const QUrl next = request.url.resolved(QUrl::fromEncoded(r.header("location")));
    // The bearer token must never follow a redirect to another host.
    if (hop >= kMaxRedirects || !next.isValid() || !sameOrigin(request.url, next))
      co_return outcome(Reply::Outcome::Lost);
    const bool toGet = r.status == 303 || ((r.status == 301 || r.status == 302) && request.method == "POST");
    if (toGet && request.method != "HEAD") {
      request.method = "GET";
      request.body.reset();
    }
    request.url = next;
  }
}

bool encryptedOrLocal(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  if (scheme != QLatin1String("http")) return false;
  const QString host = url.host().toLower();
  if (host == QLatin1String("localhost")) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

void dropIdle() {
  auto& p = pool();
  while (!p.empty()) SocketDeleter()(takeAt(p.size() - 1).socket);
}

void closeAll() {
  dropIdle();
  // Closed, not deleted: each exchange wakes to a closed socket, gives its
  // caller no answer and deletes the socket itself. A socket still
  // connecting sends no signal when aborted, hence the explicit wake.
  const std::vector<Busy> underWay = busy();
  for (const Busy& b : underWay) {
    b.socket->abort();
    b.wake->failed = true;
    b.wake->poke();
  }
}

qint64 requestsSent() { return g_sent; }

}  // namespace http
