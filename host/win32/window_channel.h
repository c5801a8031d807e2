#pragma once
// A method channel on the engine's messenger: decodes calls with the standard
// method codec, hands them to one handler, and makes sure every call gets
// exactly one reply.

#include <functional>
#include <optional>
#include <string>

#include "engine/codec.h"
#include "engine/engine.h"

inline constexpr char kWindowChannelName[] = "tarvell/window";

// The single reply to one call. Whatever the handler does not answer is answered
// as not implemented when the result goes away, so the caller never waits forever.
class MethodResult {
 public:
  MethodResult(TarvellMessengerRef messenger, TarvellResponseHandleRef response);
  ~MethodResult();
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  void Success(const codec::Value& value = {});
  void NotImplemented();

 private:
  void Send(const codec::Bytes& bytes);

  TarvellMessengerRef messenger_;
  TarvellResponseHandleRef response_;
};

class MethodChannel {
 public:
  using Handler = std::function<void(const codec::MethodCall& call, MethodResult& result)>;

  MethodChannel(TarvellMessengerRef messenger, std::string name);
  ~MethodChannel();
  MethodChannel(const MethodChannel&) = delete;
  MethodChannel& operator=(const MethodChannel&) = delete;

  void SetMethodCallHandler(Handler handler);
  // Sends a call without waiting for, or looking at, a reply.
  void InvokeMethod(const std::string& method, const codec::Value& argument = {});
  // Lets go of the messenger before its engine ends; later calls do nothing.
  void Detach();
  bool IsAttached() const { return messenger_ != nullptr; }

 private:
  static void OnMessage(TarvellMessengerRef messenger, const TarvellChannelMessage* message, void* self);

  TarvellMessengerRef messenger_;
  std::string name_;
  Handler handler_;
};

// Only a map argument is searched; anything else makes every key missing.
const codec::Value* FindArgument(const codec::Value& argument, std::string_view key);
bool GetBoolArgument(const codec::Value& argument, std::string_view key, bool fallback);
// The text under the key when it is a non-empty text, else the fallback.
std::wstring GetStringArgument(const codec::Value& argument, std::string_view key, const std::wstring& fallback);
