#pragma once
// The one record type of the till: records, preferences and API bodies are
// insertion-ordered JSON objects that keep integers apart from reals.

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

using Json = nlohmann::ordered_json;

// Lets Qt texts go straight into Json values: Json{{"name", someQString}}.
inline void to_json(Json& j, const QString& s) { j = s.toStdString(); }

// The text form of any value: texts as they are, "true"/"false", integers in
// decimal, reals in shortest round-trip form, lists and maps as compact JSON,
// and the empty text for null (none).
QString textOf(const Json& v);
std::string textOfStd(const Json& v);

// Compact JSON text; never throws (invalid UTF-8 in texts is replaced).
std::string dumpJson(const Json& v);

// Lists and maps nested deeper than this are malformed input.
inline constexpr size_t kMaxJsonDepth = 512;

// Deepest nesting of lists and maps in JSON text (texts inside it aside);
// stops counting once it is past limit.
size_t nestingDepth(std::string_view text, size_t limit = kMaxJsonDepth);

// Parses JSON text; nullopt on any syntax error or nesting deeper than
// kMaxJsonDepth, never throws.
std::optional<Json> parseJson(std::string_view text);

// Whether parseJson would give a JSON object for the text, found without
// building the value.
bool isJsonObjectText(std::string_view text);
// The same, and when it would, the text form (textOf) of the object's member
// key goes to *value: the empty text when it has none.
bool isJsonObjectText(std::string_view text, std::string_view key, std::string* value);

// Convenience reads of an object member; absent or not an object gives null.
const Json& member(const Json& obj, std::string_view key);

inline QString qs(const std::string& s) { return QString::fromStdString(s); }
