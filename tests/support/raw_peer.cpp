/*
 * Keeps a buffer for each accepted connection, cuts whole requests out of it, records each one and
 * answers it by timers as the script says. All of this runs on the test's thread, so nothing moves
 * until the test spins its event loop. Sockets delete themselves on disconnect, so open_ may hold
 * null pointers that each walk must skip.
 */
#include "tests/support/raw_peer.h"

#include <QTimer>
#include <memory>

RawPeer::RawPeer() {
  server_.listen(QHostAddress::LocalHost, 0);
  QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
    while (QTcpSocket* s = server_.nextPendingConnection()) {
      ++connections_;
      open_.push_back(s);
      auto buf = std::make_shared<QByteArray>();
      // A read may bring half a request or several: the loop answers the whole ones and leaves the
      // rest in buf.
      QObject::connect(s, &QIODevice::readyRead, s, [this, s, buf] {
        *buf += s->readAll();
        while (auto request = takeRequest(*buf)) answer(s, *request);
      });
      QObject::connect(s, &QAbstractSocket::disconnected, s, &QObject::deleteLater);
    }
  });
}

int RawPeer::openConnections() const {
  int n = 0;
  for (const auto& s : open_) n += s && s->state() == QAbstractSocket::ConnectedState;
  return n;
}

void RawPeer::write(const QByteArray& bytes) {
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
    if (!*it) continue;
    (*it)->write(bytes);
    return;
  }
}

void RawPeer::hangUp() {
  for (auto& s : open_)
    if (s) s->abort();
}

std::vector<RawPeer::Piece> RawPeer::split(const QByteArray& bytes, int count) {
  std::vector<Piece> out;
  // Rounded up: 10 bytes in 4 pieces give a step of 3 and pieces of 3, 3, 3 and 1. count must not
  // be zero.
  const qsizetype step = std::max<qsizetype>(1, (bytes.size() + count - 1) / count);
  for (qsizetype at = 0; at < bytes.size(); at += step) out.push_back({1, bytes.mid(at, step)});
  return out;
}

std::optional<QByteArray> RawPeer::takeRequest(QByteArray& buf) {
  const qsizetype end = buf.indexOf("\r\n\r\n");
  if (end < 0) return std::nullopt;
  qsizetype length = 0;
  const QByteArray head = buf.first(end).toLower();
  const qsizetype at = head.indexOf("content-length:");
  // As the last header it has no line end within head; the length then comes out negative and
  // mid() takes the rest.
  if (at >= 0) length = head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
  if (buf.size() < end + 4 + length) return std::nullopt;
  QByteArray request = buf.first(end + 4 + length);
  buf.remove(0, end + 4 + length);
  return request;
}

void RawPeer::answer(QTcpSocket* s, const QByteArray& request) {
  requests_.push_back(request);
  // The request is already stored, so the first one has n = 0. Without a script the connection is
  // closed unanswered.
  const Script sc = script ? script(requests_.size() - 1, request) : Script{};
  QPointer<QTcpSocket> to(s);
  int at = 0;
  for (const Piece& p : sc.pieces) {
    at += p.delayMs;
    QTimer::singleShot(at, s, [to, bytes = p.bytes] {
      if (to) to->write(bytes);
    });
  }
  if (sc.close && sc.pieces.empty()) {
    s->disconnectFromHost();
  } else if (sc.close) {
    QTimer::singleShot(at, s, [to] {
      if (to) to->disconnectFromHost();
    });
  }
}
