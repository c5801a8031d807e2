/*
 * Checks the JSON helpers: the text form of a value, parsing that reports failure as an empty
 * result, and dumping. Integers and reals must stay distinct all the way through, and nesting is
 * limited so that later recursive work on an accepted value cannot exhaust the stack.
 */
#include "core/base/json.h"

#include <gtest/gtest.h>

namespace {

struct TextCase {
  const char* name;
  Json value;
  const char* text;
};

class TextOf : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextOf, gives_the_text_form) { EXPECT_EQ(textOfStd(GetParam().value), GetParam().text); }

// A text comes out without quotes, but one inside a list keeps them. 18446744073709551615 is the
// largest unsigned 64-bit value and would turn negative if passed through a signed one. 1.0 keeps
// its point, so it can be read back as a real.
INSTANTIATE_TEST_SUITE_P(
    Json, TextOf,
    ::testing::Values(TextCase{"null_is_empty", Json(), ""}, TextCase{"text_as_is", Json("Хлеб"), "Хлеб"},
                      TextCase{"bool_true", Json(true), "true"}, TextCase{"bool_false", Json(false), "false"},
                      TextCase{"integer", Json(-42), "-42"}, TextCase{"big_unsigned", Json(18446744073709551615ull), "18446744073709551615"},
                      TextCase{"real_shortest", Json(0.1), "0.1"}, TextCase{"whole_real_keeps_point", Json(1.0), "1.0"},
                      TextCase{"list_compact", Json::parse("[1, \"a\"]"), "[1,\"a\"]"},
                      TextCase{"map_keeps_order", Json::parse(R"({"b":1,"a":2})"), R"({"b":1,"a":2})"}),
    [](const auto& info) { return info.param.name; });

TEST(Json, keeps_integers_apart_from_reals_through_a_round_trip) {
  auto j = parseJson(R"({"i":80,"r":1.0,"f":0.85,"t":"80"})");
  ASSERT_TRUE(j);
  EXPECT_TRUE((*j)["i"].is_number_integer());
  EXPECT_TRUE((*j)["r"].is_number_float());
  EXPECT_TRUE((*j)["t"].is_string());
  // Writing "r" as 1 would turn it into an integer at the next parse.
  EXPECT_EQ(dumpJson(*j), R"({"i":80,"r":1.0,"f":0.85,"t":"80"})");
}

TEST(Json, parse_failures_are_values_not_exceptions) {
  for (const char* bad : {"", "{", "[1,]", "{\"a\":}", "nul"}) EXPECT_FALSE(parseJson(bad)) << bad;
}

// Wraps inner in depth lists, so nested(2) gives "[[1]]".
std::string nested(size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

struct DepthCase {
  const char* name;
  std::string text;
  bool parses;
};

class Depth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(Depth, refuses_only_nesting_past_the_limit) {
  const auto j = parseJson(GetParam().text);
  EXPECT_EQ(j.has_value(), GetParam().parses);
  // What was accepted can be copied and printed without running out of stack.
  if (j) EXPECT_FALSE(dumpJson(Json(*j)).empty());
}

// The limit itself is accepted and one more level is refused. The unclosed case must be refused as
// well, although it never gets to a closing bracket. Brackets inside a text are not nesting, and
// in the last case the escaped quote does not end the text, so the 5000 braces after it must not
// count either.
INSTANTIATE_TEST_SUITE_P(
    Json, Depth,
    ::testing::Values(DepthCase{"at_the_limit", nested(kMaxJsonDepth), true},
                      DepthCase{"one_past_the_limit", nested(kMaxJsonDepth + 1), false},
                      DepthCase{"lists_100000_deep", nested(100000), false},
                      DepthCase{"maps_100000_deep", [] {
                                  std::string s;
                                  for (int i = 0; i < 100000; ++i) s += "{\"a\":";
                                  return s + "1" + std::string(100000, '}');
                                }(),
                                false},
                      DepthCase{"unclosed_100000_deep", std::string(100000, '['), false},
                      DepthCase{"brackets_inside_texts_do_not_count", "[\"" + std::string(5000, '[') + "\"]", true},
                      DepthCase{"escaped_quote_keeps_the_text_open", "[\"\\\"" + std::string(5000, '{') + "\"]", true}),
    [](const auto& info) { return info.param.name; });

TEST(Json, dump_survives_invalid_utf8) {
  // The byte 0xff never occurs in UTF-8. The literal is split because "b" is a hex digit and would
  // otherwise be read as part of the escape.
  Json j = std::string("a\xff" "b");
  EXPECT_NO_THROW(dumpJson(j));
}

TEST(Json, qstring_converts_in_initializers) {
  const QString name = QStringLiteral("Анна");
  Json j{{"name", name}};
  EXPECT_EQ(j["name"].get<std::string>(), "Анна");
}

}  // namespace
