#include "services/gateway/mavu_json.h"

#include <QLocale>

#include <cmath>

#include <QJsonDocument>
#include <QJsonParseError>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <QFutureWatcher>
#include <QRegularExpression>

#include "base/mavu_signal_wait.h"
#include "services/gateway/mavu_patterns.h"

namespace {

// Whole reals below this magnitude have a next real above them that is not whole.
constexpr double kMarkLimit = 4503599627370496.0;  // 2^52

// `number` as decoded from a number written with a fraction or an exponent
// whose value `whole` is a whole number.
bool isMarkedWhole(double number, double* whole) {
  if (!std::isfinite(number) || number == std::trunc(number)) return false;
  const double below = std::nextafter(number, -HUGE_VAL);
  if (below != std::trunc(below) || std::abs(below) >= kMarkLimit) return false;
  if (whole) *whole = below;
  return true;
}

// The text as UTF-8 with every number that is written with a fraction or an
// exponent but has a whole value replaced by the next real above it.
QByteArray markWrittenReals(const QString& text) {
  QByteArray bytes = text.toUtf8();
  QByteArray out;
  qsizetype copied = 0;
  bool inString = false;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const char c = bytes.at(i);
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) continue;
    qsizetype end = i;
    bool written = false;
    while (end < bytes.size()) {
      const char d = bytes.at(end);
      if (d == '.' || d == 'e' || d == 'E')
        written = true;
      else if (d != '-' && d != '+' && (d < '0' || d > '9'))
        break;
      ++end;
    }
    if (written) {
      bool ok = false;
      const double value = bytes.mid(i, end - i).toDouble(&ok);
      if (ok && value == std::trunc(value) && std::abs(value) < kMarkLimit) {
        out.append(bytes.constData() + copied, i - copied);
        out.append(QByteArray::number(std::nextafter(value + 0.0, HUGE_VAL), 'g', 17));
        copied = end;
      }
    }
    i = end - 1;
  }
  if (copied == 0) return bytes;
  out.append(bytes.constData() + copied, bytes.size() - copied);
  return out;
}

// The worker reports a format error as text: exceptions do not cross
// QtConcurrent unless they derive from QException.
struct DecodeOutcome {
  QJsonValue value;
  QString error;
};

DecodeOutcome decodeOutcome(const QString& text) {
  // QJsonDocument only holds objects and arrays; wrapping the text in a list
  // accepts every top-level kind, and exactly one element must come back.
  QByteArray bytes;
  bytes.reserve(text.size() + 2);
  bytes.append('[');
  bytes.append(markWrittenReals(text));
  bytes.append(']');
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !document.isArray()) {
    return {QJsonValue(), QStringLiteral("Invalid JSON: %1 at offset %2")
                              .arg(error.errorString())
                              .arg(qMax(0, error.offset - 1))};
  }
  const QJsonArray wrapper = document.array();
  if (wrapper.size() != 1) {
    return {QJsonValue(), QStringLiteral("Invalid JSON: expected one value")};
  }
  return {wrapper.first(), QString()};
}

}  // namespace

QByteArray mavuEncodeJsonValue(const QJsonValue& value) {
  const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return wrapped.mid(1, wrapped.size() - 2);
}

QString mavuJsonStringText(QByteArrayView token) {
  // Only a token with escapes needs the parser. Its own reading, not
  // decodeMavuJsonNow, which turns the bytes into UTF-16 and back first: a
  // byte that is not UTF-8 after a backslash then changes the escape.
  if (token.size() < 2) return QString();
  const QByteArrayView inside = token.sliced(1, token.size() - 2);
  if (!inside.contains('\\')) return QString::fromUtf8(inside);
  const QByteArray wrapped = '[' + token.toByteArray() + ']';
  return QJsonDocument::fromJson(wrapped).array().at(0).toString();
}

QString mavuValueText(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String:
      return value.toString();
    case QJsonValue::Double: {
      const QVariant variant = value.toVariant();
      if (variant.typeId() == QMetaType::LongLong) return QString::number(variant.toLongLong());
      // A whole value written as a real reads as it was written, never as digits.
      if (double whole = 0; isMarkedWhole(value.toDouble(), &whole))
        return QString::number(whole, 'f', 1);
      return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
    case QJsonValue::Object:
      return QString::fromUtf8(mavuEncodeJsonValue(value));
    default:
      return QString();
  }
}

std::optional<QString> mavuPresentValueText(const QJsonObject& record, QLatin1String key) {
  const QJsonValue value = record.value(key);
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  return mavuValueText(value);
}

QJsonValue decodeMavuJsonNow(const QString& text) {
  DecodeOutcome outcome = decodeOutcome(text);
  if (!outcome.error.isEmpty()) throw MavuFormatException(outcome.error.toStdString());
  return outcome.value;
}

QCoro::Task<QJsonValue> decodeMavuJson(QString text) {
  if (text.size() < kMavuJsonWorkerThreshold) co_return decodeMavuJsonNow(text);
  // The worker gets its own reference to the (shared, immutable) text and
  // hands back a value; the awaiting resumes on the caller's thread.
  // Temporaries never span a suspension here: GCC 12 destroys them twice.
  QFuture<DecodeOutcome> decoding = QtConcurrent::run([text]() {
    QThread::currentThread()->setObjectName(QStringLiteral("Mavu JSON"));
    return decodeOutcome(text);
  });
  // Awaited through a watcher of our own and taken out of the future: a
  // result left in the future's store would be freed by a deferred watcher
  // deletion, and freeing a large tree stalls the UI thread at a random later
  // moment.
  QFutureWatcher<DecodeOutcome> watcher;
  watcher.setFuture(decoding);
  if (!decoding.isFinished()) {
    auto finished = mavuSignalOrGone(&watcher, &QFutureWatcherBase::finished);
    co_await std::move(finished);
  }
  decoding.waitForFinished();
  DecodeOutcome outcome = decoding.takeResult();
  if (!outcome.error.isEmpty()) throw MavuFormatException(outcome.error.toStdString());
  co_return outcome.value;
}

std::optional<qint64> mavuWholeText(const QString& text) {
  // A sign and ASCII digits, nothing else; scanned by hand, as this runs for
  // fields of every row of long lists.
  qsizetype at = 0;
  if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) at = 1;
  if (at == text.size()) return std::nullopt;
  for (qsizetype i = at; i < text.size(); ++i) {
    if (text.at(i) < u'0' || text.at(i) > u'9') return std::nullopt;
  }
  bool ok = false;
  const qint64 value = text.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

std::optional<qint64> mavuJsonWhole(const QJsonValue& value) {
  if (!value.isDouble() && !value.isString()) return std::nullopt;
  return mavuWholeText(mavuValueText(value));
}

std::optional<qint64> mavuJsonInteger(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  return mavuJsonWhole(value);
}

QList<QJsonObject> asRecords(const QJsonValue& value) {
  QList<QJsonObject> records;
  if (!value.isArray()) return records;
  const QJsonArray list = value.toArray();
  records.reserve(list.size());
  for (const QJsonValue& item : list) {
    if (item.isObject()) records.append(item.toObject());
  }
  return records;
}

QString displayName(const QJsonObject& record) {
  static const char* const kKeys[] = {"name", "user_fullname", "name_list", "user_name",
                                      "user_firstname"};
  for (const char* key : kKeys) {
    const QJsonValue value = record.value(QLatin1String(key));
    if (value.isNull() || value.isUndefined()) continue;
    const QString text = mavuValueText(value).trimmed();
    if (!text.isEmpty()) return text;
  }
  return QStringLiteral("Пользователь");
}

MavuOrderedObject::MavuOrderedObject(std::initializer_list<QPair<QString, QJsonValue>> members) {
  for (const auto& member : members) insert(member.first, member.second);
}

MavuOrderedObject::MavuOrderedObject(const QJsonObject& object) {
  for (auto it = object.begin(); it != object.end(); ++it) insert(it.key(), it.value());
}

MavuOrderedObject& MavuOrderedObject::insert(const QString& key, const MavuOrderedObject& value) {
  insert(key, QJsonValue(value.toObject()));
  _nestedJson.insert(key, value.toJson());
  return *this;
}

MavuOrderedObject& MavuOrderedObject::insert(const QString& key, const QJsonValue& value) {
  _nestedJson.remove(key);
  _reals.remove(key);
  for (auto& member : _members) {
    if (member.first == key) {
      member.second = value;
      return *this;
    }
  }
  _members.append({key, value});
  return *this;
}

bool MavuOrderedObject::contains(const QString& key) const {
  for (const auto& member : _members) {
    if (member.first == key) return true;
  }
  return false;
}

QJsonValue MavuOrderedObject::value(const QString& key) const {
  for (const auto& member : _members) {
    if (member.first != key) continue;
    if (member.second.isUndefined() && _nestedJson.contains(key)) {
      return decodeMavuJsonNow(QString::fromUtf8(_nestedJson.value(key)));
    }
    return member.second;
  }
  return QJsonValue(QJsonValue::Undefined);
}

QByteArray MavuOrderedObject::toJson() const {
  QByteArray out;
  out.append('{');
  bool first = true;
  for (const auto& member : _members) {
    const auto nested = _nestedJson.constFind(member.first);
    if (member.second.isUndefined() && nested == _nestedJson.cend()) continue;
    if (!first) out.append(',');
    first = false;
    out.append(mavuEncodeJsonValue(QJsonValue(member.first)));
    out.append(':');
    const double number = member.second.toDouble();
    if (nested != _nestedJson.cend()) {
      out.append(*nested);
    } else if (_reals.contains(member.first) && member.second.isDouble() && std::isfinite(number) &&
               number == std::trunc(number) && std::abs(number) < 1e15) {
      // QJsonValue keeps no difference between 1.0 and 1; the wire does.
      out.append(QByteArray::number(number, 'f', 1));
    } else {
      out.append(mavuEncodeJsonValue(member.second));
    }
  }
  out.append('}');
  return out;
}

MavuOrderedObject& MavuOrderedObject::insertReal(const QString& key, double value) {
  insert(key, value);
  _reals.insert(key);
  return *this;
}

QJsonObject MavuOrderedObject::toObject() const {
  QJsonObject object;
  for (const auto& member : _members) {
    const QJsonValue member_value = value(member.first);
    if (!member_value.isUndefined()) object.insert(member.first, member_value);
  }
  return object;
}

MavuOrderedObject MavuOrderedObject::fromObject(const QJsonObject& object) {
  return MavuOrderedObject(object);
}

namespace {

// Walks a JSON text that QJsonDocument has already accepted, to learn what it
// forgets: the order of each object's keys. Positions only; values come from
// the parsed document.
class MavuOrderScanner {
 public:
  explicit MavuOrderScanner(QByteArrayView text) : _text(text) {}

  void skipSpace(qsizetype& pos) const {
    while (pos < _text.size() &&
           (_text[pos] == ' ' || _text[pos] == '\t' || _text[pos] == '\n' || _text[pos] == '\r')) {
      ++pos;
    }
  }

  // From the first character of a value to just past its end.
  qsizetype valueEnd(qsizetype pos) const {
    if (pos >= _text.size()) return pos;
    const char first = _text[pos];
    if (first == '"') return stringEnd(pos);
    if (first == '{' || first == '[') {
      int depth = 0;
      while (pos < _text.size()) {
        const char c = _text[pos];
        if (c == '"') {
          pos = stringEnd(pos);
          continue;
        }
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') {
          if (--depth == 0) return pos + 1;
        }
        ++pos;
      }
      return pos;
    }
    while (pos < _text.size() && _text[pos] != ',' && _text[pos] != '}' && _text[pos] != ']' &&
           _text[pos] != ' ' && _text[pos] != '\n' && _text[pos] != '\r' && _text[pos] != '\t') {
      ++pos;
    }
    return pos;
  }

  qsizetype stringEnd(qsizetype pos) const {
    ++pos;
    while (pos < _text.size() && _text[pos] != '"') pos += _text[pos] == '\\' ? 2 : 1;
    return pos + 1;
  }

  // The object starting at `pos` (a '{'), whose parsed form is `value`.
  MavuOrderedObject object(qsizetype pos, const QJsonObject& value) const {
    MavuOrderedObject out;
    ++pos;
    while (true) {
      skipSpace(pos);
      if (pos >= _text.size() || _text[pos] != '"') break;
      const qsizetype keyEnd = stringEnd(pos);
      const QString key = mavuJsonStringText(_text.sliced(pos, keyEnd - pos));
      pos = keyEnd;
      skipSpace(pos);
      ++pos;  // ':'
      skipSpace(pos);
      const qsizetype end = valueEnd(pos);
      const QJsonValue member = value.value(key);
      if (_text[pos] == '{') {
        out.insert(key, object(pos, member.toObject()));
      } else if (_text[pos] == '[') {
        out.insertWire(key, member, _text.sliced(pos, end - pos).toByteArray());
      } else {
        out.insert(key, member);
      }
      pos = end;
      skipSpace(pos);
      if (pos < _text.size() && _text[pos] == ',') ++pos;
    }
    return out;
  }

  // The objects of the list starting at `pos` (a '['), in order.
  QList<MavuOrderedObject> objects(qsizetype pos, const QJsonArray& value) const {
    QList<MavuOrderedObject> out;
    ++pos;
    qsizetype index = 0;
    while (true) {
      skipSpace(pos);
      if (pos >= _text.size() || _text[pos] == ']') break;
      const qsizetype end = valueEnd(pos);
      if (_text[pos] == '{') out.append(object(pos, value.at(index).toObject()));
      ++index;
      pos = end;
      skipSpace(pos);
      if (pos < _text.size() && _text[pos] == ',') ++pos;
    }
    return out;
  }

 private:
  QByteArrayView _text;
};

}  // namespace

MavuOrderedObject& MavuOrderedObject::insertWire(const QString& key, const QJsonValue& value,
                                                 QByteArray wire) {
  insert(key, value);
  _nestedJson.insert(key, std::move(wire));
  return *this;
}

MavuOrderedObject& MavuOrderedObject::insertWire(const QString& key, QByteArray wire) {
  insert(key, QJsonValue(QJsonValue::Undefined));
  _nestedJson.insert(key, std::move(wire));
  return *this;
}

std::optional<MavuOrderedObject> MavuOrderedObject::fromJson(QByteArrayView text) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toByteArray(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const MavuOrderScanner scanner(text);
  qsizetype pos = 0;
  scanner.skipSpace(pos);
  return scanner.object(pos, document.object());
}

MavuOrderedObject MavuOrderedObject::object(const QString& key) const {
  const QJsonValue member = value(key);
  if (!member.isObject()) return {};
  const auto nested = _nestedJson.constFind(key);
  if (nested == _nestedJson.cend()) return MavuOrderedObject(member.toObject());
  return MavuOrderScanner(*nested).object(0, member.toObject());
}

QList<MavuOrderedObject> MavuOrderedObject::objects(const QString& key) const {
  const QJsonValue member = value(key);
  if (!member.isArray()) return {};
  const auto nested = _nestedJson.constFind(key);
  if (nested != _nestedJson.cend()) return MavuOrderScanner(*nested).objects(0, member.toArray());
  QList<MavuOrderedObject> out;
  for (const QJsonValue& item : member.toArray()) {
    if (item.isObject()) out.append(MavuOrderedObject(item.toObject()));
  }
  return out;
}
