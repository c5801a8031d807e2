#include "core/base/json.h"

namespace {
const Json kNull;
}

std::string dumpJson(const Json& v) {
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string textOfStd(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return {};
    case Json::value_t::string:
      return v.get_ref<const std::string&>();
    default:
      return dumpJson(v);
  }
}

QString textOf(const Json& v) { return QString::fromStdString(textOfStd(v)); }

// Deepest nesting of lists and maps outside texts; stops counting past limit.
size_t nestingDepth(std::string_view text, size_t limit) {
  size_t depth = 0, deepest = 0;
  bool inText = false, escaped = false;
  for (const char c : text) {
    if (inText) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inText = false;
      continue;
    }
    switch (c) {
      case '"': inText = true; break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          if (deepest > limit) return deepest;
        }
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

std::optional<Json> parseJson(std::string_view text) {
  // Copying, printing and comparing values recurse once per level: input
  // deeper than any record of ours is refused before it becomes a value.
  if (nestingDepth(text, kMaxJsonDepth) > kMaxJsonDepth) return std::nullopt;
  Json j = Json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

bool isJsonObjectText(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\n\r");
  if (first == std::string_view::npos || text[first] != '{') return false;
  if (nestingDepth(text, kMaxJsonDepth) > kMaxJsonDepth) return false;
  return Json::accept(text.begin(), text.end());
}

namespace {

// Reads JSON text as the parser does and keeps only the value of one member
// of the outer object, as its text form. The last of repeated keys counts, as
// it does in a parsed value. A list or map there is only noted: its text form
// comes from the parsed value, which the caller then builds.
class MemberReader {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  MemberReader(std::string_view key, std::string* value) : key_(key), value_(value) { value_->clear(); }

  bool null() { return take(Json()); }
  bool boolean(bool v) { return take(Json(v)); }
  bool number_integer(number_integer_t v) { return take(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return take(Json(v)); }
  bool number_float(number_float_t v, const string_t&) { return take(Json(v)); }
  bool string(string_t& v) {
    if (wanted_) {
      value_->assign(v);
      wanted_ = nested_ = false;
    }
    return true;
  }
  bool binary(binary_t&) { return take(Json()); }
  bool start_object(std::size_t) { return open(true); }
  bool key(string_t& k) {
    wanted_ = depth_ == 1 && k == key_;
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

  bool object() const { return object_; }
  bool nested() const { return nested_; }

 private:
  bool take(const Json& v) {
    if (wanted_) {
      *value_ = textOfStd(v);
      wanted_ = nested_ = false;
    }
    return true;
  }
  bool open(bool object) {
    if (depth_ == 0) object_ = object;
    if (wanted_) {
      value_->clear();
      wanted_ = false;
      nested_ = true;
    }
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::string_view key_;
  std::string* value_;
  size_t depth_ = 0;
  bool object_ = false;
  bool wanted_ = false;  // the next value is the member's
  bool nested_ = false;  // the member's value is a list or a map
};

}  // namespace

bool isJsonObjectText(std::string_view text, std::string_view key, std::string* value) {
  value->clear();
  const size_t first = text.find_first_not_of(" \t\n\r");
  if (first == std::string_view::npos || text[first] != '{') return false;
  if (nestingDepth(text, kMaxJsonDepth) > kMaxJsonDepth) return false;
  MemberReader reader(key, value);
  if (!Json::sax_parse(text.begin(), text.end(), &reader) || !reader.object()) return false;
  if (reader.nested()) {
    const std::optional<Json> whole = parseJson(text);
    if (!whole) return false;
    *value = textOfStd(member(*whole, key));
  }
  return true;
}

const Json& member(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return kNull;
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}
