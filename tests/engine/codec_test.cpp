/*
 * Checks the binary message codec in both directions, against wire bytes written out by hand.
 * Values, method calls and replies are built on the same tagged layout, so the value table comes
 * first and the call and reply tests add their envelopes to it. The second half feeds the decoders
 * broken, cut, deeply nested and random input, which they must refuse by returning no value.
 * Doubles need special care throughout, because their padding depends on the position in the whole
 * message.
 */
#include "engine/codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using codec::Bytes;
using codec::List;
using codec::Map;
using codec::Value;

Bytes b(std::initializer_list<int> xs) {
  Bytes out;
  for (int x : xs) out.push_back(static_cast<std::uint8_t>(x));
  return out;
}

// Takes the first part by value and appends to that copy, so calls can be nested without changing
// their inputs.
Bytes cat(Bytes a, const Bytes& more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// Gives the bare characters with neither tag nor size; callers put those in front with b().
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A value and the exact bytes it must become. The name ends up in the test's name, so it may hold
// just letters, digits and underscores.
struct WireCase {
  const char* name;
  Value value;
  Bytes wire;
};

class Wire : public ::testing::TestWithParam<WireCase> {};

// Decodes the expected bytes and not the encoder's output, so an error made alike in both
// directions cannot cancel itself out.
TEST_P(Wire, encodes_to_the_standard_layout_and_back) {
  const auto& c = GetParam();
  EXPECT_EQ(codec::encode(c.value), c.wire);
  auto back = codec::decode(c.wire);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, c.value);
}

// These are the shortest texts that need the longer size forms. Up to 253 the size is one byte;
// 254 marks a two-byte size and 255 a four-byte one, so 65536 is written as 255, 0, 0, 1, 0.
const std::string k254(254, 'x');
const std::string k65536(65536, 'y');

// Numbers are stored lowest byte first. An integer takes tag 3 and four bytes if it fits in 32
// bits, otherwise tag 4 and eight bytes, so 2147483648 is the first positive value to switch. In
// the list case the double's tag sits at offset 2, so five zero bytes bring its data to offset 8.
INSTANTIATE_TEST_SUITE_P(
    Codec, Wire,
    ::testing::Values(
        WireCase{"null", Value(), b({0})}, WireCase{"true", Value(true), b({1})},
        WireCase{"false", Value(false), b({2})}, WireCase{"int_small", Value(5), b({3, 5, 0, 0, 0})},
        WireCase{"int_minus_one", Value(-1), b({3, 0xFF, 0xFF, 0xFF, 0xFF})},
        WireCase{"int32_max", Value(2147483647), b({3, 0xFF, 0xFF, 0xFF, 0x7F})},
        WireCase{"int_past_32_bits", Value(std::int64_t{2147483648}), b({4, 0, 0, 0, 0x80, 0, 0, 0, 0})},
        WireCase{"int64_min", Value(std::numeric_limits<std::int64_t>::min()), b({4, 0, 0, 0, 0, 0, 0, 0, 0x80})},
        // The tag sits at offset 0, so seven zero bytes bring the double to offset 8.
        WireCase{"double_aligned", Value(1.5), b({6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F})},
        WireCase{"double_in_list_aligned_to_message_start", Value(List{Value(-2.0)}),
                 b({12, 1, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0})},
        WireCase{"empty_text", Value(""), b({7, 0})},
        WireCase{"utf8_text", Value("ок"), b({7, 4, 0xD0, 0xBE, 0xD0, 0xBA})},
        WireCase{"text_size_253_one_byte", Value(std::string(253, 'x')), cat(b({7, 253}), text(std::string(253, 'x')))},
        WireCase{"text_size_254_escape", Value(k254), cat(b({7, 254, 254, 0}), text(k254))},
        WireCase{"text_size_65536_escape", Value(k65536), cat(b({7, 255, 0, 0, 1, 0}), text(k65536))},
        WireCase{"bytes", Value(Bytes{0, 255, 7}), b({8, 3, 0, 255, 7})},
        WireCase{"list", Value(List{Value(1), Value("a"), Value()}), b({12, 3, 3, 1, 0, 0, 0, 7, 1, 'a', 0})},
        WireCase{"map_in_order", Value(Map{{Value("on"), Value(true)}, {Value("b"), Value(false)}}),
                 b({13, 2, 7, 2, 'o', 'n', 1, 7, 1, 'b', 2})},
        WireCase{"map_with_non_text_key", Value(Map{{Value(7), Value(List{})}}), b({13, 1, 3, 7, 0, 0, 0, 12, 0})}),
    [](const auto& info) { return std::string(info.param.name); });

// The padding of a double counts from the start of the message and not of the argument. Here that
// takes one pad byte; counted from the argument, which starts at offset 9, it would take two.
TEST(Codec, method_call_carries_name_then_argument_with_alignment_from_the_message_start) {
  codec::MethodCall call{"setTray", Value(Map{{Value("x"), Value(0.0)}})};
  Bytes wire = codec::encodeMethodCall(call);
  // name: 7 7 "setTray" (9 bytes), map 13 1, key 7 1 'x', tag 6 at offset 14, one pad byte, data at 16.
  Bytes expected = cat(cat(b({7, 7}), text("setTray")), b({13, 1, 7, 1, 'x', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(wire, expected);
  auto back = codec::decodeMethodCall(wire);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->method, "setTray");
  EXPECT_EQ(back->argument, call.argument);
  ASSERT_NE(back->argument.find("x"), nullptr);
  EXPECT_EQ(back->argument.find("y"), nullptr);
  // Looking up a key in a value that is not a map finds nothing instead of failing.
  EXPECT_EQ(Value(true).find("x"), nullptr);
}

TEST(Codec, replies_distinguish_success_error_and_not_implemented) {
  // The first zero is the success envelope and the second is the null value itself.
  EXPECT_EQ(codec::encodeSuccess(Value()), b({0, 0}));
  auto ok = codec::decodeReply(codec::encodeSuccess(Value(true)));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->kind, codec::Reply::Kind::Success);
  EXPECT_EQ(ok->value, Value(true));

  // An error is the byte 1 followed by three encoded values: code, message and details.
  Bytes err = codec::encodeError("bad", "went wrong", Value(3));
  EXPECT_EQ(err, cat(cat(cat(b({1, 7, 3}), text("bad")), cat(b({7, 10}), text("went wrong"))), b({3, 3, 0, 0, 0})));
  auto e = codec::decodeReply(err);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->kind, codec::Reply::Kind::Error);
  EXPECT_EQ(e->code, "bad");
  EXPECT_EQ(e->message, "went wrong");
  EXPECT_EQ(e->details, Value(3));

  // Peers may leave the message out as null.
  auto nullMessage = codec::decodeReply(b({1, 7, 1, 'c', 0, 0}));
  ASSERT_TRUE(nullMessage.has_value());
  // A null message is read as an empty text, so callers need not tell the two apart.
  EXPECT_EQ(nullMessage->message, "");

  auto none = codec::decodeReply(codec::encodeNotImplemented());
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->kind, codec::Reply::Kind::NotImplemented);
}

struct BadCase {
  const char* name;
  Bytes wire;
};

class Malformed : public ::testing::TestWithParam<BadCase> {};

// The same bytes go to both decoders, so each case has to be wrong as a plain value and as a
// method call.
TEST_P(Malformed, is_refused_without_crashing) {
  EXPECT_FALSE(codec::decode(GetParam().wire).has_value());
  EXPECT_FALSE(codec::decodeMethodCall(GetParam().wire).has_value());
}

// The cases with huge sizes must fail on the claim itself, since the bytes that follow cannot hold
// it. Two map pairs need at least four bytes, one for each key and value, but just three follow.
// In the trailing case the first zero is already a complete null, so the rest is too much.
INSTANTIATE_TEST_SUITE_P(
    Codec, Malformed,
    ::testing::Values(BadCase{"empty", b({})}, BadCase{"big_integer_tag", b({5, 1, '1'})},
                      BadCase{"int32_list_tag", b({9, 0})}, BadCase{"int64_list_tag", b({10, 0})},
                      BadCase{"float64_list_tag", b({11, 0})}, BadCase{"float32_list_tag", b({14, 0})},
                      BadCase{"unknown_tag", b({200})}, BadCase{"int32_short", b({3, 1, 2})},
                      BadCase{"double_short", b({6, 0, 0, 0, 0, 0, 0, 0, 1})},
                      BadCase{"double_padding_missing", b({6, 0, 0})},
                      BadCase{"text_longer_than_message", b({7, 5, 'a'})},
                      BadCase{"size_escape_short", b({7, 254, 1})},
                      BadCase{"text_claims_4_gib", b({7, 255, 0xFF, 0xFF, 0xFF, 0xFF, 'a'})},
                      BadCase{"list_claims_4_billion_items", b({12, 255, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0})},
                      BadCase{"map_claims_more_pairs_than_bytes", b({13, 2, 0, 0, 0})},
                      BadCase{"map_missing_value", b({13, 1, 0})},
                      BadCase{"trailing_byte", b({0, 0, 0})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Codec, every_truncation_of_a_valid_message_is_refused) {
  // Mixes a padded double, a 64-bit integer, raw bytes and a text long enough for the two-byte
  // size, so the cuts fall inside each of these forms.
  Value v(Map{{Value("list"), Value(List{Value(1.25), Value(std::int64_t{1} << 40), Value(Bytes{1, 2})})},
              {Value("text"), Value(std::string(300, 'z'))}});
  Bytes wire = codec::encodeMethodCall({"state", v});
  // Shows that the whole message decodes; without this the refusals below would prove nothing. The
  // loop stops one byte short of the full length.
  ASSERT_TRUE(codec::decodeMethodCall(wire).has_value());
  for (std::size_t n = 0; n < wire.size(); ++n) {
    Bytes cut(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(codec::decodeMethodCall(cut).has_value()) << "length " << n;
  }
}

// Each level is a list tag with a count of one, and a null closes the innermost list. A depth of 2
// gives 12, 1, 12, 1, 0.
Bytes nestedLists(int depth) {
  Bytes out;
  for (int i = 0; i < depth; ++i) {
    out.push_back(12);
    out.push_back(1);
  }
  out.push_back(0);
  return out;
}

// Pins the limit from both sides: kMaxDepth levels are accepted and one more is refused. The input
// of 100000 levels must be turned down by the limit before recursion gets that deep.
TEST(Codec, nesting_is_bounded_so_hostile_input_cannot_exhaust_the_stack) {
  EXPECT_TRUE(codec::decode(nestedLists(codec::kMaxDepth)).has_value());
  EXPECT_FALSE(codec::decode(nestedLists(codec::kMaxDepth + 1)).has_value());
  EXPECT_FALSE(codec::decode(nestedLists(100000)).has_value());
}

TEST(Codec, method_call_needs_a_text_name_and_one_argument) {
  EXPECT_FALSE(codec::decodeMethodCall(b({3, 1, 0, 0, 0, 0})).has_value());  // name is an integer
  EXPECT_FALSE(codec::decodeMethodCall(b({7, 1, 'm'})).has_value());         // no argument
  EXPECT_FALSE(codec::decodeMethodCall(b({7, 1, 'm', 0, 0})).has_value());   // two arguments
}

TEST(Codec, reply_with_unknown_envelope_or_trailing_bytes_is_refused) {
  EXPECT_FALSE(codec::decodeReply(b({2, 0})).has_value());
  // A success envelope needs exactly one value after it: none is refused here, and two on the next
  // line.
  EXPECT_FALSE(codec::decodeReply(b({0})).has_value());
  EXPECT_FALSE(codec::decodeReply(b({0, 0, 0})).has_value());
  EXPECT_FALSE(codec::decodeReply(b({1, 3, 1, 0, 0, 0, 0, 0})).has_value());  // code is no text
  EXPECT_FALSE(codec::decodeReply(b({1, 7, 1, 'c', 1, 0})).has_value());      // message is a boolean
}

TEST(Codec, random_bytes_never_crash_the_decoders) {
  // A fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 20000; ++round) {
    Bytes junk(rng() % 64);
    for (auto& x : junk) x = static_cast<std::uint8_t>(rng() % 16);  // mostly valid tags, to go deep
    (void)codec::decode(junk);
    (void)codec::decodeMethodCall(junk);
    (void)codec::decodeReply(junk);
  }
  // The results are thrown away, as some of the junk may well decode; getting this far without a
  // crash is the whole test.
  SUCCEED();
}

}  // namespace
