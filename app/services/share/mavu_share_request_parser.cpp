/*
 * Parses a request head incrementally, as a small state machine. feed() collects bytes in _line
 * until a line is complete, then takeLine() sends the first to takeRequestLine() and later ones to
 * takeField(), until an empty line sets Done. A refusal sets Bad; both states are final, and
 * feed() then uses no more bytes.
 */
#include "services/share/mavu_share_request_parser.h"

namespace {

bool isToken(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

bool allTokens(QByteArrayView text) {
  // An empty method or field name is refused as well.
  if (text.isEmpty()) return false;
  for (const char c : text) {
    if (!isToken(c)) return false;
  }
  return true;
}

QByteArrayView trimmed(QByteArrayView text) {
  while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t')) text = text.sliced(1);
  while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t')) text.chop(1);
  return text;
}

// Decimal digits only, at most 15 of them: any body this receiver takes is
// far smaller, and no sum with it can overflow.
std::optional<qint64> plainNumber(QByteArrayView text) {
  if (text.isEmpty() || text.size() > 15) return std::nullopt;
  qint64 value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

qsizetype MavuShareRequestParser::feed(QByteArrayView bytes) {
  qsizetype used = 0;
  while (_state == State::Reading && used < bytes.size()) {
    const qsizetype end = bytes.indexOf('\n', used);
    const qsizetype take = (end < 0 ? bytes.size() : end + 1) - used;
    // Line ends count too, and the test comes before the append, so _line cannot outgrow the
    // limit. A head of exactly 8192 bytes still passes.
    if (_headBytes + take > kMaxHead) {
      _state = State::Bad;
      return used;
    }
    _line.append(bytes.sliced(used, take));
    _headBytes += take;
    used += take;
    // The partial line stays in _line and the next call continues it: "POST /of" followed by "fer
    // HTTP/1.1\r\n" makes one line.
    if (end < 0) break;
    // Lines end in CRLF; a bare LF is a framing a smuggler would use.
    if (_line.size() < 2 || _line.at(_line.size() - 2) != '\r') {
      _state = State::Bad;
      return used;
    }
    const QByteArray line = _line.chopped(2);
    _line.clear();
    if (!takeLine(line)) _state = State::Bad;
  }
  return used;
}

bool MavuShareRequestParser::takeLine(QByteArrayView line) {
  if (_requestLine) {
    _requestLine = false;
    return takeRequestLine(line);
  }
  // Tested before the field count, so a head with exactly 64 fields can still end.
  if (line.isEmpty()) {
    _state = State::Done;
    return true;
  }
  if (_head.fields.size() >= kMaxFields) return false;
  return takeField(line);
}

bool MavuShareRequestParser::takeRequestLine(QByteArrayView line) {
  const qsizetype first = line.indexOf(' ');
  if (first <= 0) return false;
  // In "POST /offer HTTP/1.1" the spaces are at 4 and 11, which makes the target the 6 characters
  // from 5. A further space would fall into the version and fail its comparison.
  const qsizetype second = line.indexOf(' ', first + 1);
  if (second <= first + 1) return false;
  const QByteArrayView method = line.first(first);
  const QByteArrayView target = line.sliced(first + 1, second - first - 1);
  const QByteArrayView version = line.sliced(second + 1);
  if (!allTokens(method) || (version != "HTTP/1.1" && version != "HTTP/1.0")) return false;
  // Only visible ASCII, 0x21 to 0x7e, may stand in the target.
  for (const char c : target) {
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
      return false;
    }
  }
  _head.method = method.toByteArray();
  _head.target = target.toByteArray();
  return true;
}

bool MavuShareRequestParser::takeField(QByteArrayView line) {
  const qsizetype colon = line.indexOf(':');
  // No folded lines and no blank before the colon: both hide a field.
  if (colon <= 0 || !allTokens(line.first(colon))) return false;
  const QByteArray name = line.first(colon).toByteArray().toLower();
  const QByteArrayView value = trimmed(line.sliced(colon + 1));
  for (const char c : value) {
    // Lines are split at LF alone, so a stray CR can still sit inside a value and must be refused
    // here.
    if (c == '\0' || c == '\r' || c == '\n') return false;
  }
  if (name == "content-length") {
    const std::optional<qint64> length = plainNumber(value);
    // A repeated length is invalid even when both copies agree. The flag stays set, so a third
    // copy cannot restore a usable length.
    if (_head.contentLength || _head.lengthInvalid || !length) {
      _head.contentLength.reset();
      _head.lengthInvalid = true;
    } else {
      _head.contentLength = length;
    }
  } else if (name == "transfer-encoding") {
    _head.transferEncoding = true;
  } else if (name == "expect") {
    // When the field is repeated, the last one decides.
    _head.expectContinue = value.compare("100-continue", Qt::CaseInsensitive) == 0;
  }
  _head.fields.append({name, value.toByteArray()});
  return true;
}
