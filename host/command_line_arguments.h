// The program's command line as the application's entry arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Longest argument handed on, in UTF-16 units.
inline constexpr int kMaxArgumentUnits = 32767;

// One argument as UTF-8: bytes that are not valid UTF-8 give an empty text;
// a longer text is cut to its first kMaxArgumentUnits UTF-16 units, never
// inside a surrogate pair.
std::string toUtf8Argument(std::string_view bytes);

// Every argument after the program path, converted in order.
std::vector<std::string> commandLineArguments(int argc, const char* const* argv);
