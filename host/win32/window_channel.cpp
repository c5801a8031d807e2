/*
 * Carries method calls between the engine's messenger and one handler. An incoming message enters
 * at OnMessage, which wraps its response handle in a MethodResult, decodes the call and runs the
 * handler; the result's destructor answers whatever was left open. The argument helpers read
 * values from a call and fall back when a key is missing or holds another type.
 */
#include "host/win32/window_channel.h"

#include "host/win32/utf.h"

MethodResult::MethodResult(TarvellMessengerRef messenger, TarvellResponseHandleRef response)
    : messenger_(messenger), response_(response) {}

MethodResult::~MethodResult() { NotImplemented(); }

void MethodResult::Success(const codec::Value& value) { Send(codec::encodeSuccess(value)); }

void MethodResult::NotImplemented() { Send(codec::encodeNotImplemented()); }

void MethodResult::Send(const codec::Bytes& bytes) {
  if (!response_) return;
  TarvellResponseHandleRef response = response_;
  // Cleared before sending, so a handle is used once: after Success, the destructor's
  // NotImplemented finds null and returns at the check above.
  response_ = nullptr;
  TarvellMessengerSendResponse(messenger_, response, bytes.data(), bytes.size());
}

MethodChannel::MethodChannel(TarvellMessengerRef messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

MethodChannel::~MethodChannel() { Detach(); }

void MethodChannel::Detach() {
  // The callback was registered with a bare this pointer, so it must be taken back before the
  // channel is gone.
  if (messenger_ && handler_) TarvellMessengerSetCallback(messenger_, name_.c_str(), nullptr, nullptr);
  messenger_ = nullptr;
}

void MethodChannel::SetMethodCallHandler(Handler handler) {
  if (!messenger_) return;
  handler_ = std::move(handler);
  TarvellMessengerSetCallback(messenger_, name_.c_str(), handler_ ? &MethodChannel::OnMessage : nullptr,
                              handler_ ? this : nullptr);
}

void MethodChannel::InvokeMethod(const std::string& method, const codec::Value& argument) {
  if (!messenger_) return;
  const codec::Bytes bytes = codec::encodeMethodCall({method, argument});
  TarvellMessengerSend(messenger_, name_.c_str(), bytes.data(), bytes.size(), nullptr, nullptr);
}

void MethodChannel::OnMessage(TarvellMessengerRef messenger, const TarvellChannelMessage* message, void* self) {
  auto* channel = static_cast<MethodChannel*>(self);
  // Lives on this stack frame: the handler must answer before it returns, and an early return
  // below still replies through the destructor.
  MethodResult result(messenger, message->response);
  auto call = codec::decodeMethodCall({message->message, message->messageSize});
  // A message that is no method call never reaches the handler.
  if (!call || !channel->handler_) return;
  channel->handler_(*call, result);
}

const codec::Value* FindArgument(const codec::Value& argument, std::string_view key) { return argument.find(key); }

bool GetBoolArgument(const codec::Value& argument, std::string_view key, bool fallback) {
  const codec::Value* v = FindArgument(argument, key);
  const bool* b = v ? v->get<bool>() : nullptr;
  return b ? *b : fallback;
}

std::wstring GetStringArgument(const codec::Value& argument, std::string_view key, const std::wstring& fallback) {
  const codec::Value* v = FindArgument(argument, key);
  const std::string* s = v ? v->get<std::string>() : nullptr;
  if (!s || s->empty()) return fallback;
  return Utf8ToWide(*s);
}
