#pragma once
// The standard method codec: the binary form of values, method calls and
// replies on engine channels (docs/method-codec.md). Portable C++ without Qt,
// shared by the hosts, the engine and the application. Decoding never throws
// and never trusts a size it has not checked against the bytes that remain.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace codec {

using Bytes = std::vector<std::uint8_t>;

struct Value;
struct MapEntry;
using List = std::vector<Value>;
// Entries keep their order on the wire; keys may be any value, in practice texts.
using Map = std::vector<MapEntry>;

struct Value {
  // Integers are one kind: 32-bit on the wire when they fit, 64-bit otherwise.
  using Data = std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes, List, Map>;
  Data data;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data(b) {}
  template <typename I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  Value(I i) : data(static_cast<std::int64_t>(i)) {}
  Value(double d) : data(d) {}
  Value(std::string s) : data(std::move(s)) {}
  Value(std::string_view s) : data(std::string(s)) {}
  Value(const char* s) : data(std::string(s)) {}
  Value(Bytes b) : data(std::move(b)) {}
  Value(List l) : data(std::move(l)) {}
  Value(Map m) : data(std::move(m)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(data); }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&data);
  }
  // The value stored under a text key, or nullptr when this is no map or has no such key.
  const Value* find(std::string_view key) const;

  bool operator==(const Value&) const;
};

struct MapEntry {
  Value key;
  Value value;
  bool operator==(const MapEntry&) const = default;
};

inline bool Value::operator==(const Value& other) const { return data == other.data; }

// Deeper nesting than this is refused when decoding, so hostile input cannot exhaust the stack.
inline constexpr int kMaxDepth = 64;

Bytes encode(const Value& value);
// The one value that fills the whole buffer; nothing on any fault or trailing byte.
std::optional<Value> decode(std::span<const std::uint8_t> bytes);

struct MethodCall {
  std::string method;
  Value argument;
};

Bytes encodeMethodCall(const MethodCall& call);
// Nothing when the method name is not a text or anything else is malformed.
std::optional<MethodCall> decodeMethodCall(std::span<const std::uint8_t> bytes);

struct Reply {
  enum class Kind { NotImplemented, Success, Error };
  Kind kind = Kind::NotImplemented;
  Value value;        // Success
  std::string code;   // Error
  std::string message;
  Value details;
};

Bytes encodeSuccess(const Value& value);
Bytes encodeError(std::string_view code, std::string_view message, const Value& details = {});
// The empty reply is the "not implemented" answer.
inline Bytes encodeNotImplemented() { return {}; }
std::optional<Reply> decodeReply(std::span<const std::uint8_t> bytes);

}  // namespace codec
