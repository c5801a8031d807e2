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

const Json& member(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return kNull;
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}
