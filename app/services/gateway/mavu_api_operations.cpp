/*
 * Reads values out of gateway answers and turns them into checked C++ values. Of the readers of
 * `data`, dataMap throws on a wrong shape, while dataMapOrEmpty and itemsList answer with an empty
 * result when `data` is not an object. Integers are parsed from text, so a JSON number and a
 * numeric string go through one check.
 */
#include "services/gateway/mavu_api_operations_p.h"

#include <QJsonDocument>

#include <limits>

#include "services/gateway/mavu_json.h"

namespace mavu::operations {

QJsonObject dataMap(const QJsonObject& answer) {
  const QJsonValue data = answer.value(QStringLiteral("data"));
  if (!data.isObject()) throw MavuTypeError("The answer's data is not an object");
  return data.toObject();
}

QJsonObject dataMapOrEmpty(const QJsonObject& answer) {
  const QJsonValue data = answer.value(QStringLiteral("data"));
  return data.isObject() ? data.toObject() : QJsonObject();
}

QList<QJsonObject> dataList(const QJsonObject& answer) {
  return asRecords(answer.value(QStringLiteral("data")));
}

QList<QJsonObject> itemsList(const QJsonObject& answer) {
  const QJsonValue data = answer.value(QStringLiteral("data"));
  if (!data.isObject()) return {};
  return asRecords(data.toObject().value(QStringLiteral("items")));
}

QString textForm(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String:
      return value.toString();
    case QJsonValue::Double: {
      const double number = value.toDouble();
      // The smallest qint64 marks "not a whole number in range". So 3.0 becomes "3", while 2.5 and
      // 1e20 fall through to the form below as "2.5" and "1e+20".
      const qint64 whole = value.toInteger(std::numeric_limits<qint64>::min());
      if (whole != std::numeric_limits<qint64>::min() && static_cast<double>(whole) == number) {
        return QString::number(whole);
      }
      return QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
      return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      break;
  }
  return {};
}

std::optional<qint64> parseInteger(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
  if (!pattern.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  // Digits alone can still overflow: "9223372036854775808" matches the pattern, but toLongLong
  // refuses it and the result is nothing, not a clamped number.
  const qint64 value = text.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

std::optional<qint64> integerAtLeast(const QString& text, qint64 minimum) {
  const auto value = parseInteger(text);
  if (!value || *value < minimum) return std::nullopt;
  return value;
}

// Going through textForm lets 7, 7.0 and "7" all give 7; true, null and 2.5 give nothing.
std::optional<qint64> integerValue(const QJsonValue& value) {
  return parseInteger(textForm(value));
}

bool isActivityId(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[1-9][0-9]{0,11}$"));
  return pattern.match(text).hasMatch();
}

bool isSuccess(const QJsonObject& answer) {
  return answer.value(QStringLiteral("status")) == QJsonValue(QStringLiteral("success"));
}

}  // namespace mavu::operations
