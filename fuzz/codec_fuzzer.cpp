// Feeds arbitrary bytes to every decoder of the standard codec. Decoding must
// never crash or read outside the input, and whatever decodes must survive an
// encode/decode round trip unchanged.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/standard_codec.h"
#include "engine/utf8.h"

using namespace mavu::engine;

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input, so the sanitizer sees any over-read.
  const std::vector<uint8_t> bytes(data, data + size);

  auto value = StandardMessageCodec::decode(bytes.data(), bytes.size());
  check(value.ok() || !value.error.empty());
  if (value.ok()) {
    auto again = StandardMessageCodec::decode(StandardMessageCodec::encode(*value.value));
    check(again.ok() && *again.value == *value.value);
  }

  auto call = StandardMethodCodec::decodeMethodCall(bytes);
  if (call.ok()) {
    auto again =
        StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(*call.value));
    check(again.ok() && *again.value == *call.value);
  }

  auto envelope = StandardMethodCodec::decodeEnvelope(bytes);
  if (envelope.ok() && envelope.value->isSuccess()) {
    auto again = StandardMethodCodec::decodeEnvelope(
        StandardMethodCodec::encodeSuccessEnvelope(envelope.value->value()));
    check(again.ok() && *again.value == *envelope.value);
  } else if (envelope.ok() && envelope.value->isError()) {
    auto again = StandardMethodCodec::decodeEnvelope(
        StandardMethodCodec::encodeErrorEnvelope(envelope.value->error()));
    check(again.ok() && *again.value == *envelope.value);
  }

  (void)isValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return 0;
}
