#include "host/linux/single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <unistd.h>

namespace single_instance {

namespace {
constexpr int kWaitMs = 1000;
}

QString name() {
  // The user's runtime folder is theirs alone, so nobody else can take the
  // name first; /tmp is shared, so there the name at least carries the user.
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) {
    return runtime + QStringLiteral("/tarvell-pos.sock");
  }
  return QStringLiteral("TarvellPosSingle-%1").arg(::getuid());
}

bool handOver(const QString& name) {
  QLocalSocket s;
  s.connectToServer(name);
  if (!s.waitForConnected(kWaitMs)) return false;
  s.write("show\n");
  s.waitForBytesWritten(kWaitMs);
  s.disconnectFromServer();
  return true;
}

std::unique_ptr<QLocalServer> listen(const QString& name, std::function<void()> onShow) {
  auto server = std::make_unique<QLocalServer>();
  // Only this user may talk to the socket.
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(name)) {
    // A socket left by a till that crashed; nobody answered on it above.
    QLocalServer::removeServer(name);
    if (!server->listen(name)) return nullptr;
  }
  QLocalServer* raw = server.get();
  QObject::connect(raw, &QLocalServer::newConnection, raw, [raw, onShow] {
    while (QLocalSocket* c = raw->nextPendingConnection()) {
      QObject::connect(c, &QLocalSocket::readyRead, c, [c, onShow] {
        if (c->readLine(16).trimmed() == "show") onShow();
        c->disconnectFromServer();
      });
      QObject::connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
    }
  });
  return server;
}

}  // namespace single_instance
