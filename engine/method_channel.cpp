/*
 * Carries method calls over a BinaryMessenger by encoding them on the way out and decoding them on
 * the way in. A channel wraps the caller's callback in a byte-level reply, and on the answering
 * side wraps the messenger's reply in a MethodResult. Every way of answering a MethodResult ends
 * in answer(), which lets only the first one through.
 */
#include "engine/method_channel.h"

#include <utility>

#include "engine/standard_codec.h"

namespace mavu::engine {

MethodResult::MethodResult(BinaryReply reply) : _reply(std::move(reply)) {}

MethodResult::~MethodResult() {
  if (!_answered) {
    error(kNoAnswerCode, "the handler gave no answer");
  }
}

void MethodResult::success(const EncodableValue& value) {
  answer(StandardMethodCodec::encodeSuccessEnvelope(value));
}

void MethodResult::error(const std::string& code, const std::string& message,
                         const EncodableValue& details) {
  answer(StandardMethodCodec::encodeErrorEnvelope(MethodError{code, message, details}));
}

// Empty bytes are what decodeEnvelope reads as not implemented.
void MethodResult::notImplemented() { answer({}); }

void MethodResult::answer(std::vector<uint8_t> bytes) {
  if (_answered) {
    return;
  }
  // Set before the reply runs: if the reply destroys this object, the destructor must not answer
  // again.
  _answered = true;
  if (_reply) {
    // Moved out first: the reply may release the last reference to us.
    BinaryReply reply = std::move(_reply);
    reply(std::move(bytes));
  }
}

MethodChannel::MethodChannel(BinaryMessenger* messenger, std::string name)
    : _messenger(messenger), _name(std::move(name)) {}

MethodChannel::~MethodChannel() {
  // A channel that only sends must not remove a handler that another channel object installed
  // under the same name.
  if (_hasHandler) {
    _messenger->setMessageHandler(_name, {});
  }
}

void MethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments,
                                 MethodResponseCallback callback) {
  BinaryReply reply;
  // Without a callback the reply stays empty, which tells the messenger that no answer is wanted.
  if (callback) {
    reply = [callback = std::move(callback)](std::vector<uint8_t> bytes) {
      auto decoded = StandardMethodCodec::decodeEnvelope(bytes);
      if (decoded.ok()) {
        callback(*decoded.value);
      } else {
        callback(MethodResponse::failure(kMalformedMessageCode, decoded.error));
      }
    };
  }
  _messenger->send(_name, StandardMethodCodec::encodeMethodCall(MethodCall{method, arguments}),
                   std::move(reply));
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
  if (!handler) {
    _messenger->setMessageHandler(_name, {});
    _hasHandler = false;
    return;
  }
  _messenger->setMessageHandler(
      _name, [handler = std::move(handler)](std::vector<uint8_t> message, BinaryReply reply) {
        // Takes over the reply before decoding, so a malformed message can be answered as well.
        auto result = std::make_unique<MethodResult>(std::move(reply));
        auto decoded = StandardMethodCodec::decodeMethodCall(message);
        if (!decoded.ok()) {
          result->error(kMalformedMessageCode, decoded.error);
          return;
        }
        handler(*decoded.value, std::move(result));
      });
  _hasHandler = true;
}

}  // namespace mavu::engine
