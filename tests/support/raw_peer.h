#pragma once
// A peer on loopback, on the test's own event loop, that answers each whole
// request with raw bytes: in pieces, late, cut off, malformed, or not at all.

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <optional>
#include <vector>

class RawPeer {
 public:
  struct Piece {
    int delayMs = 0;  // after the previous piece
    QByteArray bytes;
  };
  struct Script {
    std::vector<Piece> pieces;  // none: no answer
    bool close = true;          // close the connection after the last piece
  };

  RawPeer();

  QString base() const { return QStringLiteral("http://127.0.0.1:%1/sapi").arg(server_.serverPort()); }
  quint16 port() const { return server_.serverPort(); }
  const std::vector<QByteArray>& requests() const { return requests_; }
  int connections() const { return connections_; }
  // Connections the client has not closed yet.
  int openConnections() const;
  // Writes bytes on the newest connection now, outside any script: the test
  // decides when each part of an answer arrives.
  void write(const QByteArray& bytes);
  // Hangs up every connection at once, before the client's event loop can
  // notice.
  void hangUp();

  // Chooses the answer to the nth request (from 0) seen by the peer.
  std::function<Script(size_t n, const QByteArray& request)> script;

  // One answer kept open for the next request.
  static Script reply(QByteArray bytes, bool close = false) { return {{{0, std::move(bytes)}}, close}; }
  // The same bytes in about count pieces written a millisecond apart, so that
  // the client reads them in many parts.
  static std::vector<Piece> split(const QByteArray& bytes, int count);

 private:
  static std::optional<QByteArray> takeRequest(QByteArray& buf);
  void answer(QTcpSocket* s, const QByteArray& request);

  QTcpServer server_;
  std::vector<QByteArray> requests_;
  std::vector<QPointer<QTcpSocket>> open_;
  int connections_ = 0;
};
