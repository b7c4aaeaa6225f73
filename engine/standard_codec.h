// The standard message and method codec: a compact, self-describing binary
// form of EncodableValue, plus method calls and answer envelopes built on it.
//
// Value layout: one type byte, then the payload. Sizes are 1 byte (< 254),
// 254 + uint16 or 255 + uint32, little-endian. Typed lists are aligned to
// their element size relative to the start of the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/encodable_value.h"
#include "engine/method_types.h"

namespace mavu::engine {

// Nesting deeper than this is rejected as malformed.
inline constexpr int kMaxDecodeDepth = 128;

template <typename T>
struct Decoded {
  std::optional<T> value;
  std::string error;  // why decoding failed; empty on success

  bool ok() const { return value.has_value(); }
};

class StandardMessageCodec {
 public:
  static std::vector<uint8_t> encode(const EncodableValue& value);
  static void encodeInto(const EncodableValue& value, std::vector<uint8_t>& out);

  // Decodes exactly one value covering all of [data, data + size).
  static Decoded<EncodableValue> decode(const uint8_t* data, size_t size);
  static Decoded<EncodableValue> decode(const std::vector<uint8_t>& bytes) {
    return decode(bytes.data(), bytes.size());
  }
};

class StandardMethodCodec {
 public:
  static std::vector<uint8_t> encodeMethodCall(const MethodCall& call);
  static Decoded<MethodCall> decodeMethodCall(const std::vector<uint8_t>& bytes);

  static std::vector<uint8_t> encodeSuccessEnvelope(const EncodableValue& result);
  static std::vector<uint8_t> encodeErrorEnvelope(const MethodError& error);

  // An empty reply means nobody handled the call: not implemented.
  static Decoded<MethodResponse> decodeEnvelope(const std::vector<uint8_t>& bytes);
};

}  // namespace mavu::engine
