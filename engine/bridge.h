#pragma once
// The application's side of the engine: what the application library reaches
// of the engine that loaded it (the view it draws into and the channels to the
// host). The host never sees this; it speaks only the C interface of engine.h.

#include "engine/engine.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bridge {

using Bytes = std::vector<std::uint8_t>;

// Why a message did not reach the host. NoHandler: the host has not installed
// a handler on that channel (yet); the caller may try again later.
enum class Failure { None, NoHandler, NoEngine };
TARVELL_ENGINE_EXPORT QString failureText(Failure f);

// The host's reply, or nothing with the failure. Always runs later on the event
// loop, never inside send(), and exactly once.
using ReplyFn = std::function<void(std::optional<Bytes> reply, Failure failure)>;
TARVELL_ENGINE_EXPORT void send(const std::string& channel, Bytes message, ReplyFn done);

// Answers one message from the host; the first answer counts, later ones are dropped.
using Respond = std::function<void(const Bytes& reply)>;
using Handler = std::function<void(const Bytes& message, Respond respond)>;
// Installs (or with an empty handler removes) the application's handler of a channel.
TARVELL_ENGINE_EXPORT void setHandler(const std::string& channel, Handler handler);

// The view the application draws into; null before the host made one.
TARVELL_ENGINE_EXPORT QWidget* view();
// Puts the application's root widget into the view; a frame with it counts as the first real frame.
TARVELL_ENGINE_EXPORT void setRoot(QWidget* root);
// The folder holding the application's assets ("data" beside the host program).
TARVELL_ENGINE_EXPORT QString dataFolder();

}  // namespace bridge

// The entry point the engine looks up in the application library.
extern "C" {
typedef void (*TarvellAppMainFn)(int argc, const char** argv);
}
#define TARVELL_APP_MAIN_SYMBOL "TarvellAppMain"
