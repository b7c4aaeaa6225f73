/*
 * Gives EncodableValue an equality and an order that also hold for nested containers and NaN, so
 * it can serve as a map key. Both operators compare the variant's type index first and only then
 * visit the contents, handing them to the less or equal overload for that type. Lists and maps
 * call the operators again on their elements, so the recursion follows the nesting. The two
 * families must agree on which values count as the same, NaN included.
 */
#include "engine/encodable_value.h"

#include <algorithm>
#include <cmath>

namespace mavu::engine {

namespace {

bool less(const EncodableMap& a, const EncodableMap& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](const auto& x, const auto& y) {
                                        // Entries compare by key, and the values decide only when
                                        // neither key is less: {1: "b"} sorts before {2: "a"}.
                                        if (x.first < y.first) {
                                          return true;
                                        }
                                        if (y.first < x.first) {
                                          return false;
                                        }
                                        return x.second < y.second;
                                      });
}

bool less(const EncodableList& a, const EncodableList& b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](const EncodableValue& x, const EncodableValue& y) { return x < y; });
}

// Serves the types without an overload of their own, such as bool, the integers and strings; for
// an exact match a non-template overload wins.
template <typename T>
bool less(const T& a, const T& b) {
  return a < b;
}

bool less(double a, double b);

bool less(std::monostate, std::monostate) { return false; }

// NaN sorts after every number, so doubles keep a strict weak order as keys.
bool less(double a, double b) {
  if (std::isnan(a)) {
    return false;
  }
  // Here a is a number, so less(5, NaN) is true. Two NaNs give false both ways, which makes them
  // one and the same map key.
  return std::isnan(b) || a < b;
}

bool equal(const EncodableMap& a, const EncodableMap& b) {
  // The sizes must match first: std::equal takes no end for b and would read past it when a is
  // longer.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
           return x.first == y.first && x.second == y.second;
         });
}

bool equal(const EncodableList& a, const EncodableList& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](const EncodableValue& x, const EncodableValue& y) { return x == y; });
}

template <typename T>
bool equal(const T& a, const T& b) {
  return a == b;
}

bool equal(std::monostate, std::monostate) { return true; }

bool equal(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Double lists compare their elements the same way as single doubles.
bool less(const std::vector<double>& a, const std::vector<double>& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](double x, double y) { return less(x, y); });
}

bool equal(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) { return equal(x, y); });
}

}  // namespace

bool operator==(const EncodableValue& a, const EncodableValue& b) {
  if (a.index() != b.index()) {
    return false;
  }
  return std::visit(
      [&b](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        return equal(x, b.get<T>());
      },
      a.variant());
}

bool operator<(const EncodableValue& a, const EncodableValue& b) {
  if (a.index() != b.index()) {
    // The order of the types in EncodableVariant decides here, so an int32 5 sorts before an int64
    // 1.
    return a.index() < b.index();
  }
  return std::visit(
      [&b](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        // The indices are equal at this point, so get finds the type it asks for and cannot throw.
        return less(x, b.get<T>());
      },
      a.variant());
}

}  // namespace mavu::engine
