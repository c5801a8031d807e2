// A stand-in application library: puts a label into the engine's view on the
// next turn of the event loop, as the real application does after start-up.
#include "engine/bridge.h"

#include <QLabel>
#include <QTimer>

extern "C" __attribute__((visibility("default"))) void TarvellAppMain(int, const char**) {
  QTimer::singleShot(0, [] { bridge::setRoot(new QLabel(QStringLiteral("root"))); });
}
