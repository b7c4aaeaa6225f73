/*
 * Translates between EncodableValue trees and a compact tagged byte format, and builds method
 * calls and answer envelopes from such values. Writer and Reader mirror each other: a type byte,
 * then a size where needed, padding for some types, then the content. Padding is counted from the
 * start of the whole buffer, so both sides must begin at the same byte. Reader keeps the first
 * error and its position, and the decode functions return that error in place of a value.
 */
#include "engine/standard_codec.h"

#include <cstring>
#include <limits>
#include <type_traits>

namespace mavu::engine {

namespace {

// These numbers are the wire format, shared by Writer and Reader, so changing one breaks peers
// built with the old value. A number not listed, such as 5, is refused on reading.
enum Type : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kUint8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
};

// Appends to a buffer owned by the caller, which must outlive the writer.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : _out(out) {}

  void byte(uint8_t b) { _out.push_back(b); }

  // Copies the bytes as they lie in memory, so numbers travel in the machine's byte order and both
  // sides must share it.
  template <typename T>
  void raw(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    _out.insert(_out.end(), p, p + sizeof(T));
  }

  // Sizes below 254 take one byte; 254 and 255 announce a 16-bit or 32-bit size. So 253 takes one
  // byte, while 254 and 300 take three.
  void size(size_t n) {
    if (n < 254) {
      byte(static_cast<uint8_t>(n));
    } else if (n <= 0xffff) {
      byte(254);
      raw(static_cast<uint16_t>(n));
    } else {
      byte(255);
      raw(static_cast<uint32_t>(n));
    }
  }

  // Adds zeros up to the next multiple, or nothing when already there. A double alone in a buffer
  // has its type at byte 0, seven zeros and its content from byte 8.
  void align(size_t alignment) {
    while (_out.size() % alignment != 0) {
      byte(0);
    }
  }

  // The int32 list {7} becomes type, count 1, two zeros and four content bytes, eight in all. An
  // empty list is padded too, because the reader aligns before it looks at the count.
  template <typename T>
  void typedList(Type type, const std::vector<T>& list) {
    byte(type);
    size(list.size());
    align(sizeof(T));
    if (!list.empty()) {
      const auto* p = reinterpret_cast<const uint8_t*>(list.data());
      _out.insert(_out.end(), p, p + list.size() * sizeof(T));
    }
  }

  void value(const EncodableValue& v) {
    std::visit([this](const auto& x) { write(x); }, v.variant());
  }

 private:
  void write(std::monostate) { byte(kNull); }
  void write(bool b) { byte(b ? kTrue : kFalse); }
  void write(int32_t i) {
    byte(kInt32);
    raw(i);
  }
  // Unlike a double, a single int64 follows its type byte without padding, and the reader expects
  // it so.
  void write(int64_t i) {
    byte(kInt64);
    raw(i);
  }
  void write(double d) {
    byte(kFloat64);
    align(8);
    raw(d);
  }
  void write(const std::string& s) {
    byte(kString);
    size(s.size());
    _out.insert(_out.end(), s.begin(), s.end());
  }
  void write(const std::vector<uint8_t>& l) { typedList(kUint8List, l); }
  void write(const std::vector<int32_t>& l) { typedList(kInt32List, l); }
  void write(const std::vector<int64_t>& l) { typedList(kInt64List, l); }
  void write(const std::vector<double>& l) { typedList(kFloat64List, l); }
  void write(const EncodableList& l) {
    byte(kList);
    size(l.size());
    for (const auto& e : l) {
      value(e);
    }
  }
  // Keys and values alternate in the map's key order, whatever the order of insertion.
  void write(const EncodableMap& m) {
    byte(kMap);
    size(m.size());
    for (const auto& [k, v] : m) {
      value(k);
      value(v);
    }
  }

  std::vector<uint8_t>& _out;
};

// Reads from a bounded buffer; every read checks the bytes left first, and
// declared element counts are checked against them before anything is
// allocated, so a hostile length cannot make us over-read or over-allocate.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : _data(data), _size(size) {}

  bool atEnd() const { return _pos == _size; }
  size_t position() const { return _pos; }
  size_t left() const { return _size - _pos; }
  const std::string& error() const { return _error; }

  // Returns false so that callers can fail and return in one statement. Only the first reason is
  // kept, as it names the place where reading went wrong.
  bool fail(std::string why) {
    if (_error.empty()) {
      _error = std::move(why) + " at byte " + std::to_string(_pos);
    }
    return false;
  }

  bool byte(uint8_t* out) {
    if (left() < 1) {
      return fail("unexpected end of message");
    }
    *out = _data[_pos++];
    return true;
  }

  template <typename T>
  bool raw(T* out) {
    if (left() < sizeof(T)) {
      return fail("unexpected end of message");
    }
    // Copied rather than cast, since the position may not be aligned for T.
    std::memcpy(out, _data + _pos, sizeof(T));
    _pos += sizeof(T);
    return true;
  }

  bool size(size_t* out) {
    uint8_t b = 0;
    if (!byte(&b)) {
      return false;
    }
    // The shortest form is not demanded: 254 followed by a 16-bit 5 also reads as 5.
    if (b < 254) {
      *out = b;
    } else if (b == 254) {
      uint16_t v = 0;
      if (!raw(&v)) {
        return false;
      }
      *out = v;
    } else {
      uint32_t v = 0;
      if (!raw(&v)) {
        return false;
      }
      *out = v;
    }
    return true;
  }

  bool align(size_t alignment) {
    // At position 2 with alignment 8 this gives 6; at position 8 the outer remainder turns 8 into
    // 0. The skipped bytes are not checked for zero.
    size_t pad = (alignment - _pos % alignment) % alignment;
    if (left() < pad) {
      return fail("unexpected end of message");
    }
    _pos += pad;
    return true;
  }

  // Hands out a pointer into the message itself, valid only as long as that buffer.
  bool bytes(size_t n, const uint8_t** out) {
    if (left() < n) {
      return fail("declared length exceeds the message");
    }
    *out = _data + _pos;
    _pos += n;
    return true;
  }

  template <typename T>
  bool typedList(EncodableValue* out) {
    size_t count = 0;
    if (!size(&count) || !align(sizeof(T))) {
      return false;
    }
    // Dividing avoids the overflow that count * sizeof(T) could have. With 20 bytes left and
    // 8-byte elements, at most 2 are accepted.
    if (count > left() / sizeof(T)) {
      return fail("declared length exceeds the message");
    }
    std::vector<T> list(count);
    if (count > 0) {
      std::memcpy(list.data(), _data + _pos, count * sizeof(T));
      _pos += count * sizeof(T);
    }
    *out = std::move(list);
    return true;
  }

  bool value(EncodableValue* out, int depth) {
    // Each list or map adds one level, so this bounds the recursion and with it the stack a
    // message can use. A value exactly at the limit is still read.
    if (depth > kMaxDecodeDepth) {
      return fail("nesting too deep");
    }
    uint8_t type = 0;
    if (!byte(&type)) {
      return false;
    }
    switch (type) {
      case kNull:
        *out = EncodableValue();
        return true;
      case kTrue:
        *out = true;
        return true;
      case kFalse:
        *out = false;
        return true;
      case kInt32: {
        int32_t v = 0;
        if (!raw(&v)) {
          return false;
        }
        *out = v;
        return true;
      }
      case kInt64: {
        int64_t v = 0;
        if (!raw(&v)) {
          return false;
        }
        *out = v;
        return true;
      }
      case kFloat64: {
        double v = 0;
        if (!align(8) || !raw(&v)) {
          return false;
        }
        *out = v;
        return true;
      }
      case kString: {
        size_t n = 0;
        const uint8_t* p = nullptr;
        // The length alone ends the text, so it may contain NUL bytes; whether it is valid UTF-8
        // is not checked.
        if (!size(&n) || !bytes(n, &p)) {
          return false;
        }
        *out = std::string(reinterpret_cast<const char*>(p), n);
        return true;
      }
      case kUint8List:
        return typedList<uint8_t>(out);
      case kInt32List:
        return typedList<int32_t>(out);
      case kInt64List:
        return typedList<int64_t>(out);
      case kFloat64List:
        return typedList<double>(out);
      case kList: {
        size_t count = 0;
        if (!size(&count)) {
          return false;
        }
        // Every element takes at least its type byte.
        if (count > left()) {
          return fail("declared length exceeds the message");
        }
        // Filled locally and moved out at the end, so a failure halfway leaves the caller's value
        // untouched.
        EncodableList list;
        list.reserve(count);
        for (size_t i = 0; i < count; ++i) {
          EncodableValue element;
          if (!value(&element, depth + 1)) {
            return false;
          }
          list.push_back(std::move(element));
        }
        *out = std::move(list);
        return true;
      }
      case kMap: {
        size_t count = 0;
        if (!size(&count)) {
          return false;
        }
        // An entry needs at least two type bytes, one for the key and one for the value: 9 bytes
        // left allow no more than 4 entries.
        if (count > left() / 2) {
          return fail("declared length exceeds the message");
        }
        EncodableMap map;
        for (size_t i = 0; i < count; ++i) {
          EncodableValue key;
          EncodableValue val;
          if (!value(&key, depth + 1) || !value(&val, depth + 1)) {
            return false;
          }
          // When a key occurs twice, the later value wins.
          map.insert_or_assign(std::move(key), std::move(val));
        }
        *out = std::move(map);
        return true;
      }
      default:
        // Steps back so the error names the position of the type byte and not the one after it.
        _pos--;
        return fail("unknown type " + std::to_string(type));
    }
  }

 private:
  const uint8_t* _data;
  size_t _size;
  size_t _pos = 0;
  std::string _error;
};

template <typename T>
Decoded<T> failed(const Reader& reader) {
  return Decoded<T>{std::nullopt, reader.error()};
}

// For the last value of a message: bytes left over make the whole message invalid.
bool readAll(Reader& reader, EncodableValue* out) {
  if (!reader.value(out, 0)) {
    return false;
  }
  if (!reader.atEnd()) {
    return reader.fail("trailing bytes after the value");
  }
  return true;
}

}  // namespace

std::vector<uint8_t> StandardMessageCodec::encode(const EncodableValue& value) {
  std::vector<uint8_t> out;
  encodeInto(value, out);
  return out;
}

// Bytes already in the buffer count towards the padding: a double after one existing byte gets six
// zeros, in an empty buffer seven.
void StandardMessageCodec::encodeInto(const EncodableValue& value, std::vector<uint8_t>& out) {
  Writer(out).value(value);
}

Decoded<EncodableValue> StandardMessageCodec::decode(const uint8_t* data, size_t size) {
  Reader reader(data, size);
  EncodableValue value;
  if (!readAll(reader, &value)) {
    return failed<EncodableValue>(reader);
  }
  return {std::move(value), {}};
}

std::vector<uint8_t> StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
  std::vector<uint8_t> out;
  Writer writer(out);
  // Name and arguments stand back to back without a leading kind byte; decodeMethodCall reads them
  // in this order.
  writer.value(EncodableValue(call.method));
  writer.value(call.arguments);
  return out;
}

Decoded<MethodCall> StandardMethodCodec::decodeMethodCall(const std::vector<uint8_t>& bytes) {
  Reader reader(bytes.data(), bytes.size());
  EncodableValue method;
  // Not readAll, because the arguments still follow the name.
  if (!reader.value(&method, 0)) {
    return failed<MethodCall>(reader);
  }
  if (!method.is<std::string>()) {
    reader.fail("method name is not a text");
    return failed<MethodCall>(reader);
  }
  MethodCall call{method.get<std::string>(), {}};
  if (!readAll(reader, &call.arguments)) {
    return failed<MethodCall>(reader);
  }
  return {std::move(call), {}};
}

std::vector<uint8_t> StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& result) {
  // The leading 0 marks success. It also keeps the envelope from being empty, even for a null
  // result, which would read as not implemented.
  std::vector<uint8_t> out{0};
  Writer(out).value(result);
  return out;
}

std::vector<uint8_t> StandardMethodCodec::encodeErrorEnvelope(const MethodError& error) {
  std::vector<uint8_t> out{1};
  Writer writer(out);
  writer.value(EncodableValue(error.code));
  // An empty message travels as null, and decodeEnvelope turns null back into an empty text.
  writer.value(error.message.empty() ? EncodableValue() : EncodableValue(error.message));
  writer.value(error.details);
  return out;
}

Decoded<MethodResponse> StandardMethodCodec::decodeEnvelope(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) {
    return {MethodResponse::notImplemented(), {}};
  }
  Reader reader(bytes.data(), bytes.size());
  uint8_t kind = 0;
  // Cannot fail, since the empty case has returned above.
  reader.byte(&kind);
  if (kind == 0) {
    EncodableValue value;
    if (!readAll(reader, &value)) {
      return failed<MethodResponse>(reader);
    }
    return {MethodResponse::success(std::move(value)), {}};
  }
  if (kind != 1) {
    reader.fail("unknown envelope kind " + std::to_string(kind));
    return failed<MethodResponse>(reader);
  }
  EncodableValue code;
  EncodableValue message;
  EncodableValue details;
  // Must follow the order of encodeErrorEnvelope; only the last value may have to end the message.
  if (!reader.value(&code, 0) || !reader.value(&message, 0) || !readAll(reader, &details)) {
    return failed<MethodResponse>(reader);
  }
  // The details may be of any type, but the code must be a text and the message a text or null.
  if (!code.is<std::string>() || !(message.isNull() || message.is<std::string>())) {
    reader.fail("error envelope without a text code and message");
    return failed<MethodResponse>(reader);
  }
  std::string text = message.isNull() ? std::string() : message.get<std::string>();
  return {MethodResponse::failure(code.get<std::string>(), std::move(text), std::move(details)),
          {}};
}

}  // namespace mavu::engine
