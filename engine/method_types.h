// A method call and the three kinds of answer it can get.
#pragma once

#include <string>
#include <utility>

#include "engine/encodable_value.h"

namespace mavu::engine {

// The code of the error answer given for a message that cannot be decoded.
inline constexpr const char* kMalformedMessageCode = "MALFORMED_MESSAGE";
// The code given when a handler dropped its result without answering.
inline constexpr const char* kNoAnswerCode = "NO_ANSWER";
// The code given to calls still open when the messenger is closed.
inline constexpr const char* kMessengerGoneCode = "MESSENGER_CLOSED";

struct MethodCall {
  std::string method;
  EncodableValue arguments;

  bool operator==(const MethodCall&) const = default;
};

struct MethodError {
  std::string code;
  std::string message;  // empty when none was given
  EncodableValue details;

  bool operator==(const MethodError&) const = default;
};

class MethodResponse {
 public:
  enum class Kind { Success, Error, NotImplemented };

  // Not implemented.
  MethodResponse() = default;

  static MethodResponse success(EncodableValue value = {}) {
    MethodResponse r(Kind::Success);
    r._value = std::move(value);
    return r;
  }
  static MethodResponse failure(std::string code, std::string message = {},
                                EncodableValue details = {}) {
    MethodResponse r(Kind::Error);
    r._error = MethodError{std::move(code), std::move(message), std::move(details)};
    return r;
  }
  static MethodResponse notImplemented() { return MethodResponse(Kind::NotImplemented); }

  Kind kind() const { return _kind; }
  bool isSuccess() const { return _kind == Kind::Success; }
  bool isError() const { return _kind == Kind::Error; }
  bool isNotImplemented() const { return _kind == Kind::NotImplemented; }
  // The success value (null for the other kinds).
  const EncodableValue& value() const { return _value; }
  const MethodError& error() const { return _error; }

  bool operator==(const MethodResponse&) const = default;

 private:
  explicit MethodResponse(Kind kind) : _kind(kind) {}

  Kind _kind = Kind::NotImplemented;
  EncodableValue _value;
  MethodError _error;
};

}  // namespace mavu::engine
