#pragma once
// The API client's own HTTP/1.1 exchange over a TCP or TLS socket.
//
// A request goes out exactly once. A connection that closes before the
// answer is a lost answer, never a reason to send again: QNetworkAccessManager
// resends by itself when a kept-alive connection drops, and a resent sync,
// SMS or promo-code use would act twice on the server. Idle connections are
// kept for a few seconds so that a burst of requests (a sync pass) does not
// pay for a new connection and TLS handshake each time.

#include "core/base/async.h"

#include <QByteArray>
#include <QUrl>
#include <functional>
#include <optional>
#include <utility>
#include <vector>
#include <qcoro/qcorotask.h>

namespace http {

using Headers = std::vector<std::pair<QByteArray, QByteArray>>;

// An answer body longer than this is no answer from the service: the largest
// sync page it sends is a small part of it. A longer body is a lost answer.
inline constexpr qint64 kMaxBody = 32 * 1024 * 1024;

struct Request {
  QByteArray method;
  QUrl url;
  Headers headers;
  std::optional<QByteArray> body;
  qint64 maxBody = kMaxBody;
};

struct Reply {
  enum class Outcome {
    Answered,  // a whole answer came
    Unsent,    // not a byte of the request left this machine
    Lost,      // it may have reached the server; no whole answer came back
  };
  Outcome outcome = Outcome::Lost;
  int status = 0;
  Headers headers;  // names in lower case, in arrival order
  QByteArray body;

  // The first value of the header, or empty.
  QByteArray header(const QByteArray& lowerName) const;
};

// Redirects to the same scheme, host and port are followed, at most this many.
inline constexpr int kMaxRedirects = 10;
// An idle connection is reused only this long after its last answer, well
// inside the few seconds after which servers close idle connections, so that
// a request seldom meets a connection the server is just closing.
inline constexpr async::ms kKeepIdle{3000};
inline constexpr int kKeepPerPeer = 6;
// Larger heads (and trailer sections) are not HTTP from a server we know,
// and neither are longer chunk-size lines; both counted however the bytes
// arrive.
inline constexpr qsizetype kMaxHead = 256 * 1024;
inline constexpr qsizetype kMaxChunkLine = 1024;

// Sends the request and reads the answer. headWait bounds the whole call up to
// the final answer's head: connecting, sending, and every redirect hop; bodyWait
// then bounds the final answer's body. onHead sees the final answer's head as
// soon as it arrived (its body still empty).
QCoro::Task<Reply> exchange(Request request, async::ms headWait, async::ms bodyWait,
                            std::function<void(const Reply&)> onHead = {});

// Whether what is sent to url can be read on the way by nobody but this
// machine: HTTPS, or plain HTTP to the local host.
bool encryptedOrLocal(const QUrl& url);

// Closes every idle kept-alive connection.
void dropIdle();
// Closes every connection, idle or carrying a request; a request under way
// gets no answer (Lost, or Unsent when it had not left).
void closeAll();
// Requests written to a socket since start (redirect hops included).
qint64 requestsSent();

}  // namespace http
