#pragma once
// One till per user: a second start asks the first to show its window and ends.

#include <QLocalServer>
#include <QString>
#include <functional>
#include <memory>

namespace single_instance {

// The socket name, per user so that two users of one machine each have a till.
QString name();
// True when another instance took the message; this one should then end.
bool handOver(const QString& name);
// Listens for later starts; onShow runs for each. Null when it cannot listen.
std::unique_ptr<QLocalServer> listen(const QString& name, std::function<void()> onShow);

}  // namespace single_instance
