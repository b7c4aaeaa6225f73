// Strict UTF-8 validation (no overlong forms, no surrogates, at most U+10FFFF).
#pragma once

#include <string_view>

namespace mavu::engine {

bool isValidUtf8(std::string_view text);

}  // namespace mavu::engine
