/*
 * Reads parts of a gateway's JSON answer and checks number texts. dataMap() is the strict reader
 * and throws on a wrong shape, while the other readers of data fall back to an empty result.
 * Numbers come back as optionals, so a value that does not parse is told apart from 0.
 */
#include "services/gateway/mavu_answer_readers.h"

#include "services/gateway/mavu_json.h"
#include "services/gateway/mavu_patterns.h"

namespace mavu::operations {

QJsonObject dataMap(const QJsonObject& answer) {
  // A missing key yields an undefined value, which is not an object and so throws as well.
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

QString textForm(const QJsonValue& value) { return mavuValueText(value); }

std::optional<qint64> parseInteger(const QString& text) { return mavuWholeText(text); }

std::optional<qint64> integerAtLeast(const QString& text, qint64 minimum) {
  const auto value = parseInteger(text);
  // Unparsable and too small give the same result: with a minimum of 1, "0" gives none and "7"
  // gives 7.
  if (!value || *value < minimum) return std::nullopt;
  return value;
}

std::optional<qint64> integerValue(const QJsonValue& value) { return mavuJsonWhole(value); }

bool isActivityId(const QString& text) {
  // At most twelve digits, so a match fits a qint64; "012" fails on its leading zero. The pattern
  // is built once and reused.
  static const QRegularExpression pattern = mavuWholePattern(QStringLiteral("[1-9][0-9]{0,11}"));
  return pattern.match(text).hasMatch();
}

bool isSuccess(const QJsonObject& answer) {
  // Compares JSON values, so a missing status or one that is not a string is no success.
  return answer.value(QStringLiteral("status")) == QJsonValue(QStringLiteral("success"));
}

}  // namespace mavu::operations
