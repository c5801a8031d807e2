/*
 * Turns Value trees into tagged bytes and back, for bare values, method calls and replies. Writer
 * appends to one growing buffer, and Reader walks the input and gives up with nothing at the first
 * byte that does not fit. Both recurse through lists and maps, and both measure padding from the
 * start of the message, so a whole message has to go through a single Writer or Reader. The
 * decoders also reject input with bytes left over. The two sides must change together, as each
 * tag, size form and padding step written here is read back here.
 */
#include "engine/codec.h"

#include <cstring>
#include <limits>

namespace codec {
namespace {

// These numbers travel in the messages, so changing one breaks the exchange with the other side.
// Reader refuses any number that is not in this list.
enum Tag : std::uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kUint8List = 8,
  kList = 12,
  kMap = 13,
};

// The first byte of a reply tells which layout follows: a single value after success, or code,
// message and details after an error.
constexpr std::uint8_t kSuccessEnvelope = 0;
constexpr std::uint8_t kErrorEnvelope = 1;

class Writer {
 public:
  explicit Writer(Bytes& out) : out_(out) {}

  void byte(std::uint8_t b) { out_.push_back(b); }

  // Writes the lowest byte first by shifting, so the result does not depend on the machine's own
  // byte order. The 16-bit value 258 becomes 02 01. The conversion to unsigned makes the shifts
  // plain bit moves for negative numbers too.
  template <typename T>
  void little(T v) {
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(v);
    for (std::size_t i = 0; i < sizeof(T); ++i) out_.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
  }

  // Sizes below 254 take one byte; 254 and 255 are markers for a 16-bit or 32-bit size that
  // follows. So 253 is written as FD, 254 as FE FE 00, and 65536 as FF 00 00 01 00.
  void size(std::size_t n) {
    if (n < 254) {
      byte(static_cast<std::uint8_t>(n));
    } else if (n <= 0xFFFF) {
      byte(254);
      little(static_cast<std::uint16_t>(n));
    } else {
      byte(255);
      little(static_cast<std::uint32_t>(n));
    }
  }

  // Padding counts from the start of the whole message, as readers expect.
  void align(std::size_t to) {
    while (out_.size() % to != 0) out_.push_back(0);
  }

  void raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }

  void value(const Value& v) {
    if (v.isNull()) {
      byte(kNull);
    } else if (const bool* b = v.get<bool>()) {
      byte(*b ? kTrue : kFalse);
    } else if (const std::int64_t* i = v.get<std::int64_t>()) {
      // The narrow form is chosen by value: 2147483647 takes five bytes with its tag, and
      // 2147483648 takes nine.
      if (*i >= std::numeric_limits<std::int32_t>::min() && *i <= std::numeric_limits<std::int32_t>::max()) {
        byte(kInt32);
        little(static_cast<std::int32_t>(*i));
      } else {
        byte(kInt64);
        little(*i);
      }
    } else if (const double* d = v.get<double>()) {
      byte(kFloat64);
      // Padding comes after the tag, not before it. For a lone double the tag is byte 0, seven
      // zeros follow and the number fills bytes 8 to 15. Inside a success reply the tag is byte 1,
      // so six zeros are enough.
      align(8);
      std::uint64_t bits = 0;
      std::memcpy(&bits, d, sizeof bits);
      little(bits);
    } else if (const std::string* s = v.get<std::string>()) {
      byte(kString);
      size(s->size());
      raw(s->data(), s->size());
    } else if (const Bytes* bytes = v.get<Bytes>()) {
      byte(kUint8List);
      size(bytes->size());
      raw(bytes->data(), bytes->size());
    } else if (const List* list = v.get<List>()) {
      byte(kList);
      size(list->size());
      for (const Value& item : *list) value(item);
    } else if (const Map* map = v.get<Map>()) {
      byte(kMap);
      size(map->size());
      for (const MapEntry& e : *map) {
        value(e.key);
        value(e.value);
      }
    }
  }

 private:
  Bytes& out_;
};

// Every read checks what remains before moving, so pos_ never passes the end and remaining()
// cannot wrap around. A failed read may leave the position in the middle of a value, so the caller
// must then drop the whole message. The input is only viewed and must outlive the reader.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}

  bool atEnd() const { return pos_ == in_.size(); }
  std::size_t remaining() const { return in_.size() - pos_; }

  std::optional<std::uint8_t> byte() {
    if (remaining() < 1) return std::nullopt;
    return in_[pos_++];
  }

  template <typename T>
  std::optional<T> little() {
    if (remaining() < sizeof(T)) return std::nullopt;
    std::make_unsigned_t<T> u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) u |= static_cast<decltype(u)>(in_[pos_ + i]) << (8 * i);
    pos_ += sizeof(T);
    return static_cast<T>(u);
  }

  // A longer form than needed is accepted as well: FE 05 00 reads as 5, although Writer would use
  // one byte.
  std::optional<std::size_t> size() {
    auto b = byte();
    if (!b) return std::nullopt;
    if (*b < 254) return *b;
    if (*b == 254) {
      auto n = little<std::uint16_t>();
      return n ? std::optional<std::size_t>(*n) : std::nullopt;
    }
    auto n = little<std::uint32_t>();
    return n ? std::optional<std::size_t>(*n) : std::nullopt;
  }

  bool align(std::size_t to) {
    // At position 13 with a step of 8 this gives 3, moving on to 16. The outer remainder turns a
    // full step of 8 into 0 when the position is already aligned. The skipped bytes are not looked
    // at.
    std::size_t pad = (to - pos_ % to) % to;
    if (remaining() < pad) return false;
    pos_ += pad;
    return true;
  }

  std::optional<std::span<const std::uint8_t>> take(std::size_t n) {
    if (remaining() < n) return std::nullopt;
    auto s = in_.subspan(pos_, n);
    pos_ += n;
    return s;
  }

  std::optional<Value> value(int depth) {
    // Each level of nesting is a recursive call and needs as little as two bytes of input, so the
    // depth must be bounded to keep a small message from using up the stack.
    if (depth > kMaxDepth) return std::nullopt;
    auto tag = byte();
    if (!tag) return std::nullopt;
    switch (*tag) {
      case kNull:
        return Value();
      case kTrue:
        return Value(true);
      case kFalse:
        return Value(false);
      case kInt32:
        if (auto i = little<std::int32_t>()) return Value(*i);
        return std::nullopt;
      case kInt64:
        if (auto i = little<std::int64_t>()) return Value(*i);
        return std::nullopt;
      case kFloat64: {
        if (!align(8)) return std::nullopt;
        auto bits = little<std::uint64_t>();
        if (!bits) return std::nullopt;
        double d = 0;
        std::memcpy(&d, &*bits, sizeof d);
        return Value(d);
      }
      case kString:
      case kUint8List: {
        auto n = size();
        if (!n) return std::nullopt;
        auto body = take(*n);
        if (!body) return std::nullopt;
        if (*tag == kString) return Value(std::string(body->begin(), body->end()));
        return Value(Bytes(body->begin(), body->end()));
      }
      case kList:
      case kMap: {
        auto n = size();
        // Every element takes at least one byte: a count beyond what remains is a lie,
        // and checking it first keeps the reservation bounded by the input.
        std::size_t perItem = *tag == kMap ? 2 : 1;
        if (!n || *n > remaining() / perItem) return std::nullopt;
        if (*tag == kList) {
          List list;
          list.reserve(*n);
          for (std::size_t i = 0; i < *n; ++i) {
            auto item = value(depth + 1);
            if (!item) return std::nullopt;
            list.push_back(std::move(*item));
          }
          return Value(std::move(list));
        }
        Map map;
        map.reserve(*n);
        for (std::size_t i = 0; i < *n; ++i) {
          auto key = value(depth + 1);
          if (!key) return std::nullopt;
          auto val = value(depth + 1);
          if (!val) return std::nullopt;
          map.push_back(MapEntry{std::move(*key), std::move(*val)});
        }
        return Value(std::move(map));
      }
      default:
        // Typed number lists and the old big-integer form are not spoken on our channels.
        return std::nullopt;
    }
  }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
};

}  // namespace

// Keys that are not strings are passed over, and of duplicate keys the first wins. A key that is
// present with a null value gives a pointer to that null, while a missing key gives nullptr. The
// pointer leads into this value and lasts only as long as the map is left unchanged.
const Value* Value::find(std::string_view key) const {
  const Map* map = get<Map>();
  if (!map) return nullptr;
  for (const MapEntry& e : *map) {
    const std::string* k = e.key.get<std::string>();
    if (k && *k == key) return &e.value;
  }
  return nullptr;
}

Bytes encode(const Value& value) {
  Bytes out;
  Writer(out).value(value);
  return out;
}

std::optional<Value> decode(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  auto v = r.value(0);
  if (!v || !r.atEnd()) return std::nullopt;
  return v;
}

// Name and argument share one Writer because padding depends on the position in the message.
// Joining two separate encode() results could put a double in the argument at the wrong offset.
Bytes encodeMethodCall(const MethodCall& call) {
  Bytes out;
  Writer w(out);
  w.value(Value(call.method));
  w.value(call.argument);
  return out;
}

std::optional<MethodCall> decodeMethodCall(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  auto name = r.value(0);
  if (!name || !name->get<std::string>()) return std::nullopt;
  auto argument = r.value(0);
  if (!argument || !r.atEnd()) return std::nullopt;
  // The name was checked to be a string above, so std::get cannot throw here.
  return MethodCall{std::move(std::get<std::string>(name->data)), std::move(*argument)};
}

Bytes encodeSuccess(const Value& value) {
  Bytes out;
  Writer w(out);
  w.byte(kSuccessEnvelope);
  w.value(value);
  return out;
}

Bytes encodeError(std::string_view code, std::string_view message, const Value& details) {
  Bytes out;
  Writer w(out);
  w.byte(kErrorEnvelope);
  w.value(Value(code));
  w.value(Value(message));
  w.value(details);
  return out;
}

// Empty input gives a Reply left at its defaults, while malformed input gives nothing, so callers
// can tell the two apart.
std::optional<Reply> decodeReply(std::span<const std::uint8_t> bytes) {
  Reply reply;
  if (bytes.empty()) return reply;
  Reader r(bytes);
  auto envelope = r.byte();
  // The byte is certain to be there, since empty input has already returned.
  if (*envelope == kSuccessEnvelope) {
    auto v = r.value(0);
    if (!v || !r.atEnd()) return std::nullopt;
    reply.kind = Reply::Kind::Success;
    reply.value = std::move(*v);
    return reply;
  }
  if (*envelope != kErrorEnvelope) return std::nullopt;
  auto code = r.value(0);
  if (!code || !code->get<std::string>()) return std::nullopt;
  auto message = r.value(0);
  // The message may be null, and reply.message then keeps its default; the code must always be a
  // string.
  if (!message || (!message->isNull() && !message->get<std::string>())) return std::nullopt;
  auto details = r.value(0);
  if (!details || !r.atEnd()) return std::nullopt;
  reply.kind = Reply::Kind::Error;
  reply.code = *code->get<std::string>();
  if (const std::string* m = message->get<std::string>()) reply.message = *m;
  reply.details = std::move(*details);
  return reply;
}

}  // namespace codec
