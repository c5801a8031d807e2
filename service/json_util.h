#pragma once
// JSON and time helpers of the vendor service. The service does not use Qt,
// so it carries its own small versions of the till's loose readers.

#include <nlohmann/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace svc {

using Json = nlohmann::ordered_json;

std::optional<Json> parseJson(std::string_view text);  // never throws
std::string dumpJson(const Json& v);                     // compact; never throws
std::string textOf(const Json& v);                       // null -> "", texts as they are, others compact JSON
const Json& member(const Json& obj, std::string_view key);
int64_t toI(const Json& v);  // integers, truncated reals, decimal texts; else 0
double toD(const Json& v);   // numbers and numeric texts; else 0
double round3(double x);

// "2025-03-08T20:30:05.120Z": the one stamp form the service writes.
std::string isoMs(int64_t epochMs);
// ISO-8601 date-time to epoch milliseconds; a text without a zone is UTC.
std::optional<int64_t> parseIsoMs(std::string_view text);
// RFC 7231 date for the Date header: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string httpDate(int64_t epochMs);

// "+" followed by every digit of the dial code and the number.
std::string phoneKey(const std::string& dial, const std::string& phone);
std::string digitsOf(std::string_view text);

}  // namespace svc
