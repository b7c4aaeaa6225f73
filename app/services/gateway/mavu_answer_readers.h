#pragma once

// Readings of gateway answers and argument checks shared by the named
// operations of every area.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <optional>

#include "services/gateway/mavu_api_exception.h"

namespace mavu::operations {

// An operation's own failure: the message alone.
inline MavuApiException failure(const QString& message) { return MavuApiException(message); }

// `data` as an object; a format error when it is something else.
QJsonObject dataMap(const QJsonObject& answer);
// `data` as an object, or an empty one (room answers never fail on shape).
QJsonObject dataMapOrEmpty(const QJsonObject& answer);
// The objects of a `data` list; empty when `data` is not a list.
QList<QJsonObject> dataList(const QJsonObject& answer);
// The objects of `data.items`; empty when `data` is not an object.
QList<QJsonObject> itemsList(const QJsonObject& answer);

// A value written as text (42 gives "42", absent or null gives "").
QString textForm(const QJsonValue& value);
// A decimal integer text (optional sign, digits only) as a number.
std::optional<qint64> parseInteger(const QString& text);
// An integer of at least `minimum`, given as text.
std::optional<qint64> integerAtLeast(const QString& text, qint64 minimum);
// The integer parse of a value's text form.
std::optional<qint64> integerValue(const QJsonValue& value);
// An activity id: [1-9][0-9]{0,11}, the whole text.
bool isActivityId(const QString& text);

bool isSuccess(const QJsonObject& answer);

}  // namespace mavu::operations
