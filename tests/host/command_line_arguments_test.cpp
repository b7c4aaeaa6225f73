/*
 * Checks how raw command-line bytes become the text handed to the application. Valid UTF-8 passes
 * through, invalid input becomes an empty string, and long text is cut to 32767 UTF-16 units.
 * cases() builds the table for one parameterized test, and a separate test covers a whole argv.
 */
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <string>

#include "host/command_line_arguments.h"

namespace {

struct ArgumentCase {
  const char* name;
  std::string bytes;
  std::string expected;
};

std::string repeat(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += unit;
  }
  return out;
}

class ArgumentConversion : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentConversion, GivesTheExpectedText) {
  const std::string converted = toUtf8Argument(GetParam().bytes);
  EXPECT_EQ(converted.size(), GetParam().expected.size());
  // A plain comparison keeps strings of many thousand characters out of the failure message, while
  // the size check above still shows how far off the result is.
  EXPECT_TRUE(converted == GetParam().expected);
}

// Built at run time: GCC's bounds warning misfires on long string literals
// concatenated inside a parameter list.
std::vector<ArgumentCase> cases() {
  const std::string mic = "🎤";
  // The literal for invalid_byte is split because \xffb would be read as a single hex escape.
  std::vector<ArgumentCase> list = {
      {"plain", "--local-video", "--local-video"},
      {"empty", "", ""},
      {"cyrillic", "Видеостудия", "Видеостудия"},
      {"emoji", mic, mic},
      {"invalid_byte",
       "a\xff"
       "b",
       ""},
      {"overlong", "\xc0\xaf", ""},
      {"encoded_surrogate", "\xed\xa0\x80", ""},
      {"latin1", "caf\xe9", ""},
  };
  list.push_back({"exactly_the_limit", std::string(32767, 'x'), std::string(32767, 'x')});
  list.push_back({"one_over_the_limit", std::string(32768, 'x'), std::string(32767, 'x')});
  // Two UTF-8 bytes but one UTF-16 unit per letter.
  list.push_back({"long_cyrillic", repeat("ж", 40000), repeat("ж", 32767)});
  // The limit falls inside the emoji's surrogate pair: the half is dropped.
  list.push_back({"cut_inside_a_pair", repeat("a", 32766) + mic, repeat("a", 32766)});
  // 32765 letters plus the emoji's two units make exactly 32767, so the emoji stays and the "b" is
  // cut.
  list.push_back({"pair_just_fits", repeat("a", 32765) + mic + "b", repeat("a", 32765) + mic});
  return list;
}

INSTANTIATE_TEST_SUITE_P(Arguments, ArgumentConversion, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineArguments, SkipsTheProgramAndKeepsOrderAndPlaces) {
  // The invalid "\xfe" must leave an empty string in its place, so that later arguments keep their
  // positions.
  const char* argv[] = {"/opt/mavu/mavu_app", "--local-video", "\xfe", "Фильм", nullptr};
  EXPECT_EQ(commandLineArguments(4, argv),
            (std::vector<std::string>{"--local-video", "", "Фильм"}));
  EXPECT_TRUE(commandLineArguments(1, argv).empty());
  EXPECT_TRUE(commandLineArguments(0, argv).empty());
}

}  // namespace
