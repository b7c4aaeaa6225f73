// Values that cross a method channel. Plain standard C++ so the codec builds
// on its own (fuzzing, either side of the library boundary).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace mavu::engine {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

using EncodableVariant =
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, std::vector<uint8_t>,
                 std::vector<int32_t>, std::vector<int64_t>, std::vector<double>, EncodableList,
                 EncodableMap>;

// A null, a scalar, a text (UTF-8 bytes), a typed list, a list or a map.
// Holds the variant instead of deriving from it, so comparisons are ours and
// never recurse through the library's three-way comparison of variants.
class EncodableValue {
 public:
  EncodableValue() = default;
  // Without this a string literal would become a bool.
  EncodableValue(const char* text) : _value(std::string(text)) {}
  template <typename T,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, EncodableValue> &&
                                        std::is_constructible_v<EncodableVariant, T&&>>>
  EncodableValue(T&& value) : _value(std::forward<T>(value)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(_value); }
  std::size_t index() const { return _value.index(); }

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(_value);
  }
  template <typename T>
  const T* getIf() const {
    return std::get_if<T>(&_value);
  }
  template <typename T>
  const T& get() const {
    return std::get<T>(_value);
  }
  const EncodableVariant& variant() const { return _value; }

  // An int32 or int64 widened to int64; false for every other type.
  bool toInt64(int64_t* out) const {
    if (auto v = getIf<int32_t>()) {
      *out = *v;
      return true;
    }
    if (auto v = getIf<int64_t>()) {
      *out = *v;
      return true;
    }
    return false;
  }

  friend bool operator==(const EncodableValue& a, const EncodableValue& b);
  // A strict weak order for map keys: by type, then by content.
  friend bool operator<(const EncodableValue& a, const EncodableValue& b);

 private:
  EncodableVariant _value;
};

}  // namespace mavu::engine
