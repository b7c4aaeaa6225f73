/*
 * Runs isValidUtf8 over a table of byte strings, each with the expected verdict, covering
 * well-formed text up to the highest code point and the main ways in which a sequence can be
 * wrong.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/utf8.h"

namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

class Utf8Validation : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validation, MatchesStrictUtf8) {
  EXPECT_EQ(mavu::engine::isValidUtf8(GetParam().bytes), GetParam().valid);
}

// The rejected rows look almost right. C0 AF would decode to "/" but uses two bytes for what fits
// in one. ED A0 80 is U+D800, a surrogate. F4 90 80 80 is U+110000, one past the last code point,
// which the "max_code_point" row accepts. "ab\xe2\x82" ends before the third byte of its last
// character.
INSTANTIATE_TEST_SUITE_P(Texts, Utf8Validation,
                         ::testing::Values(Utf8Case{"empty", "", true},
                                           Utf8Case{"ascii", "/home/user", true},
                                           Utf8Case{"cyrillic", "/home/Пользователь/Музыка", true},
                                           Utf8Case{"emoji", "\xf0\x9f\x91\x8d", true},
                                           Utf8Case{"max_code_point", "\xf4\x8f\xbf\xbf", true},
                                           Utf8Case{"lone_continuation", "a\x80", false},
                                           Utf8Case{"overlong_slash", "\xc0\xaf", false},
                                           Utf8Case{"overlong_three_bytes", "\xe0\x80\xaf", false},
                                           Utf8Case{"surrogate", "\xed\xa0\x80", false},
                                           Utf8Case{"above_max", "\xf4\x90\x80\x80", false},
                                           Utf8Case{"truncated_at_end", "ab\xe2\x82", false},
                                           Utf8Case{"invalid_lead", "\xf8\x88\x80\x80\x80", false},
                                           Utf8Case{"latin1_byte", "caf\xe9", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
