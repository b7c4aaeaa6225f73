/*
 * Checks the binary message format from several sides: values survive encoding and decoding, the
 * encoder writes exact bytes, and damaged input is refused with a reason. A value is a type byte
 * followed by its content, with sizes in front of strings, lists and maps, and containers nest the
 * same form. The method codec tests build on this with calls (a name, then arguments) and reply
 * envelopes (a kind byte, then values). Most cases are rows in tables that feed parameterised
 * tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/standard_codec.h"

using namespace mavu::engine;

namespace {

using Bytes = std::vector<uint8_t>;

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique in its table.
struct RoundTrip {
  const char* name;
  EncodableValue value;
};

// Wraps the number 7 in the given number of one-element lists: nested(2) is [[7]], nested(0) is
// the bare number.
EncodableValue nested(int depth) {
  EncodableValue value(int32_t{7});
  for (int i = 0; i < depth; ++i) {
    value = EncodableList{value};
  }
  return value;
}

// The rows sit on the edges of the format. 9007199254740993 is 2^53 + 1, which a double cannot
// hold, so a detour through double would show. Strings of 253 and 254 bytes lie on either side of
// the one-byte size limit, 65535 and 65536 on either side of the 16-bit one. The string with a NUL
// is built with an explicit length, as a plain literal would stop at "a".
std::vector<RoundTrip> roundTrips() {
  return {
      {"null", EncodableValue()},
      {"true", EncodableValue(true)},
      {"false", EncodableValue(false)},
      {"int32_min", EncodableValue(std::numeric_limits<int32_t>::min())},
      {"int32_max", EncodableValue(std::numeric_limits<int32_t>::max())},
      {"int64_min", EncodableValue(std::numeric_limits<int64_t>::min())},
      {"int64_large", EncodableValue(int64_t{9007199254740993})},
      {"double", EncodableValue(3.25)},
      {"double_negative_zero", EncodableValue(-0.0)},
      {"double_infinity", EncodableValue(std::numeric_limits<double>::infinity())},
      {"double_nan", EncodableValue(std::nan(""))},
      {"empty_string", EncodableValue(std::string())},
      {"cyrillic_string", EncodableValue("Привет, мир")},
      {"emoji_string", EncodableValue("👍🏽")},
      {"string_253", EncodableValue(std::string(253, 'a'))},
      {"string_254", EncodableValue(std::string(254, 'b'))},
      {"string_65535", EncodableValue(std::string(65535, 'c'))},
      {"string_65536", EncodableValue(std::string(65536, 'd'))},
      {"string_with_nul", EncodableValue(std::string("a\0b", 3))},
      {"bytes", EncodableValue(std::vector<uint8_t>{0, 1, 254, 255})},
      {"empty_bytes", EncodableValue(std::vector<uint8_t>{})},
      {"int32_list", EncodableValue(std::vector<int32_t>{-1, 0, 1, 1 << 30})},
      {"int64_list", EncodableValue(std::vector<int64_t>{std::numeric_limits<int64_t>::max(), -5})},
      {"double_list", EncodableValue(std::vector<double>{0.5, -1e300, 1e-300})},
      {"double_list_with_nan", EncodableValue(std::vector<double>{std::nan(""), 1.0})},
      {"empty_list", EncodableValue(EncodableList{})},
      {"mixed_list", EncodableValue(EncodableList{EncodableValue(), true, int32_t{1}, "x", 2.5,
                                                  std::vector<int64_t>{1}})},
      {"map", EncodableValue(EncodableMap{{"total", int64_t{100}}, {"free", int64_t{40}}})},
      {"map_with_mixed_keys",
       EncodableValue(EncodableMap{{int32_t{1}, "one"},
                                   {"two", int32_t{2}},
                                   {EncodableValue(), EncodableList{}},
                                   {EncodableList{int32_t{3}}, EncodableMap{}}})},
      {"nested_containers",
       EncodableValue(EncodableList{
           EncodableMap{{"list", EncodableList{EncodableMap{{"deep", std::vector<double>{1.5}}}}}},
           EncodableList{EncodableList{}}})},
      {"nested_100", nested(100)},
  };
}

class CodecRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(CodecRoundTrip, DecodesWhatItEncoded) {
  const EncodableValue& value = GetParam().value;
  const Bytes bytes = StandardMessageCodec::encode(value);
  auto decoded = StandardMessageCodec::decode(bytes);
  ASSERT_TRUE(decoded.ok()) << decoded.error;
  // For the NaN rows this needs EncodableValue to treat NaN as equal to NaN, unlike plain double
  // comparison.
  EXPECT_TRUE(*decoded.value == value);
  // The same value again inside a list, behind one byte, so typed lists and
  // doubles are checked at a different alignment too.
  const EncodableValue wrapped(EncodableList{true, value});
  // The list takes three bytes (12, size 2, true), so the value's type byte moves from offset 0 to
  // 3. A double's content still starts at offset 8, now after four padding bytes instead of seven.
  auto again = StandardMessageCodec::decode(StandardMessageCodec::encode(wrapped));
  ASSERT_TRUE(again.ok()) << again.error;
  EXPECT_TRUE(*again.value == wrapped);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, CodecRoundTrip, ::testing::ValuesIn(roundTrips()),
                         [](const auto& info) { return std::string(info.param.name); });

struct Wire {
  const char* name;
  EncodableValue value;
  Bytes bytes;
};

class CodecWireForm : public ::testing::TestWithParam<Wire> {};

// Round trips cannot notice an encoder and a decoder that share the same mistake; comparing with
// bytes written by hand can.
TEST_P(CodecWireForm, WritesTheDocumentedBytes) {
  EXPECT_EQ(StandardMessageCodec::encode(GetParam().value), GetParam().bytes);
}

// In "bools", 12 is a list, 2 its size, then 1 for true and 2 for false. In "double_aligned", type
// 6 is followed by seven padding bytes up to offset 8, then 1.0 with its lowest byte first. In
// "int32_list_aligned", type and size take two bytes and two more pad to offset 4. A map writes
// its size, then each key followed by its value.
INSTANTIATE_TEST_SUITE_P(
    Layout, CodecWireForm,
    ::testing::Values(Wire{"null", EncodableValue(), {0}},
                      Wire{"bools", EncodableList{true, false}, {12, 2, 1, 2}},
                      Wire{"int32", EncodableValue(int32_t{-2}), {3, 0xfe, 0xff, 0xff, 0xff}},
                      Wire{"int64", EncodableValue(int64_t{1}), {4, 1, 0, 0, 0, 0, 0, 0, 0}},
                      Wire{"string", EncodableValue("hi"), {7, 2, 'h', 'i'}},
                      // A double is aligned to 8 from the start of the message.
                      Wire{"double_aligned",
                           EncodableValue(1.0),
                           {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
                      Wire{"int32_list_aligned",
                           EncodableValue(std::vector<int32_t>{1}),
                           {9, 1, 0, 0, 1, 0, 0, 0}},
                      Wire{"map", EncodableMap{{"a", true}}, {13, 1, 7, 1, 'a', 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodecWireForm, WritesLongSizesWithTheirMarkers) {
  Bytes medium = StandardMessageCodec::encode(EncodableValue(std::string(300, 'x')));
  // 300 is 0x012c: too big for one byte, so marker 254 is followed by 16 bits, low byte first.
  EXPECT_EQ((Bytes{medium.begin(), medium.begin() + 4}), (Bytes{7, 254, 0x2c, 0x01}));
  Bytes large = StandardMessageCodec::encode(EncodableValue(std::string(70000, 'x')));
  // 70000 is 0x00011170, which no longer fits 16 bits, so marker 255 is followed by 32 bits.
  EXPECT_EQ((Bytes{large.begin(), large.begin() + 6}), (Bytes{7, 255, 0x70, 0x11, 0x01, 0x00}));
}

struct Malformed {
  const char* name;
  Bytes bytes;
};

// Writes the bytes by hand, so the depth is not subject to the encoder. Each level is 12, 1 (a
// list of one element) and the innermost element is null: deepList(2) is {12, 1, 12, 1, 0}.
Bytes deepList(int depth) {
  Bytes bytes;
  for (int i = 0; i < depth; ++i) {
    bytes.push_back(12);
    bytes.push_back(1);
  }
  bytes.push_back(0);
  return bytes;
}

class CodecMalformed : public ::testing::TestWithParam<Malformed> {};

// A failed decode must also explain itself, so the error text may not be empty.
TEST_P(CodecMalformed, IsRejectedWithAReason) {
  auto decoded = StandardMessageCodec::decode(GetParam().bytes);
  EXPECT_FALSE(decoded.ok());
  EXPECT_FALSE(decoded.error.empty());
}

// Each row breaks one rule. The "huge" rows claim sizes far beyond the few bytes that follow. The
// "cut_short" rows declare two elements but hold only one whole element. "trailing_bytes" is a
// complete null plus one more byte: a message has to be used up entirely.
INSTANTIATE_TEST_SUITE_P(
    Inputs, CodecMalformed,
    ::testing::Values(Malformed{"empty", {}}, Malformed{"unknown_type", {0x42}},
                      Malformed{"retired_large_int_type", {5, 1, '1'}},
                      Malformed{"type_255", {0xff}}, Malformed{"truncated_int32", {3, 1, 2}},
                      Malformed{"truncated_int64", {4, 1, 2, 3, 4, 5, 6, 7}},
                      Malformed{"truncated_double_padding", {6, 0, 0}},
                      Malformed{"string_longer_than_message", {7, 5, 'a', 'b'}},
                      Malformed{"truncated_16_bit_size", {7, 254, 1}},
                      Malformed{"truncated_32_bit_size", {7, 255, 1, 0}},
                      Malformed{"huge_string", {7, 255, 0xff, 0xff, 0xff, 0xff, 'a'}},
                      Malformed{"huge_list", {12, 255, 0xff, 0xff, 0xff, 0x7f, 0}},
                      Malformed{"huge_map", {13, 255, 0xff, 0xff, 0xff, 0xff, 0, 0}},
                      Malformed{"map_missing_value", {13, 1, 0}},
                      Malformed{"huge_int64_list",
                                {10, 255, 0xff, 0xff, 0xff, 0x1f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                      Malformed{"double_list_cut_short",
                                {11, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
                      Malformed{"int32_list_cut_short", {9, 2, 0, 0, 1, 0, 0, 0}},
                      Malformed{"list_missing_element", {12, 2, 0}},
                      Malformed{"trailing_bytes", {0, 0}},
                      Malformed{"deep_nesting", deepList(kMaxDecodeDepth + 10)}),
    [](const auto& info) { return std::string(info.param.name); });

// Pins the limit from both sides: exactly kMaxDecodeDepth nested lists pass and one more fails.
TEST(CodecMalformed, AcceptsNestingUpToTheLimit) {
  EXPECT_TRUE(StandardMessageCodec::decode(deepList(kMaxDecodeDepth)).ok());
  EXPECT_FALSE(StandardMessageCodec::decode(deepList(kMaxDecodeDepth + 1)).ok());
}

TEST(MethodCodec, RoundTripsCallsAndEnvelopes) {
  const MethodCall call{"space", EncodableValue("/дом")};
  auto decodedCall =
      StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
  ASSERT_TRUE(decodedCall.ok()) << decodedCall.error;
  EXPECT_EQ(*decodedCall.value, call);

  const EncodableValue result(EncodableMap{{"ssid", "Mavu-1"}});
  auto success =
      StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeSuccessEnvelope(result));
  ASSERT_TRUE(success.ok());
  EXPECT_EQ(*success.value, MethodResponse::success(result));

  const MethodError error{"SHARE_HOTSPOT", "", EncodableValue()};
  // Kind 1, then the code as a string of 13 bytes, then null for the empty message and null for
  // the missing details.
  const Bytes errorBytes = StandardMethodCodec::encodeErrorEnvelope(error);
  // An empty message travels as null.
  EXPECT_EQ(errorBytes, (Bytes{1, 7, 13, 'S', 'H', 'A', 'R', 'E', '_', 'H', 'O', 'T', 'S', 'P', 'O',
                               'T', 0, 0}));
  auto failure = StandardMethodCodec::decodeEnvelope(errorBytes);
  ASSERT_TRUE(failure.ok());
  // The null message comes back as an empty one, so the result equals a failure built from the
  // code alone.
  EXPECT_EQ(*failure.value, MethodResponse::failure("SHARE_HOTSPOT"));

  auto detailed = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeErrorEnvelope(
      MethodError{"E", "текст", EncodableList{int32_t{1}}}));
  ASSERT_TRUE(detailed.ok());
  EXPECT_EQ(*detailed.value, MethodResponse::failure("E", "текст", EncodableList{int32_t{1}}));

  // An empty reply is not malformed: it is how "not implemented" travels.
  auto empty = StandardMethodCodec::decodeEnvelope({});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value->isNotImplemented());
}

TEST(MethodCodec, RejectsMalformedCallsAndEnvelopes) {
  // Unlike an envelope, a call with no bytes at all is an error.
  const std::vector<Bytes> calls = {
      {},                  // nothing
      {3, 1, 0, 0, 0, 0},  // method name is a number
      {7, 1, 'a'},         // no arguments
      {7, 1, 'a', 0, 0},   // trailing byte
      {7, 200, 'a'},       // name longer than the message
  };
  for (const Bytes& bytes : calls) {
    EXPECT_FALSE(StandardMethodCodec::decodeMethodCall(bytes).ok());
  }
  // Kind 0 must be followed by exactly one value. Kind 1 needs a code, a message and details, with
  // a string as the code and a string or null as the message.
  const std::vector<Bytes> envelopes = {
      {2, 0},                            // unknown kind
      {0},                               // success without a value
      {0, 0, 0},                         // trailing byte
      {1, 3, 1, 0, 0, 0, 0, 0},          // error code is a number
      {1, 7, 1, 'E', 3, 1, 0, 0, 0, 0},  // message is a number
      {1, 7, 1, 'E'},                    // cut short
  };
  for (const Bytes& bytes : envelopes) {
    EXPECT_FALSE(StandardMethodCodec::decodeEnvelope(bytes).ok());
  }
}

TEST(EncodableValue, OrdersMapKeysByTypeThenContent) {
  EncodableMap map{{"b", 1}, {"a", 2}, {int32_t{5}, 3}, {std::nan(""), 4}, {1.0, 5}};
  // NaN needs a fixed place in the order. With plain < it would count as equivalent to 1.0, and
  // the map would keep only four entries.
  EXPECT_EQ(map.size(), 5u);
  // The type decides before the content: the int32 5 comes ahead of the double 1.0.
  EXPECT_EQ(map.begin()->first, EncodableValue(int32_t{5}));
  EXPECT_EQ(map.at(EncodableValue("a")), EncodableValue(2));
  // The same number in different integer types is a different value, and so would be a different
  // map key.
  EXPECT_FALSE(EncodableValue(int32_t{1}) == EncodableValue(int64_t{1}));
}

}  // namespace
