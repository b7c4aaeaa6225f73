/*
 * Turns the JSON answers about calls into typed records and keeps no state between reads. The
 * readers look up fields by name and fall back to a default or none, and only the two that return
 * an optional can refuse a whole answer. Expiry times, the cursor and line indexes share one
 * integer rule, while a candidate stays a wrapped map that its getters read on demand.
 */
#include "services/people/mavu_call_records.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonValue>

#include "services/gateway/mavu_json.h"

namespace {

QString keyPart(const QJsonValue& value) {
  if (value.isNull() || value.isUndefined()) return QStringLiteral("null");
  if (value.isDouble()) return QString::number(value.toInteger());
  return value.toString();
}

}  // namespace

// A double counts only when the cast to a whole number and back leaves it unchanged, so 90.0 gives
// 90 and 90.5 gives none. Text goes through toLongLong, so " 90 " gives 90, while "90.5", an empty
// text or an overflowing number gives none.
std::optional<qint64> mavuCallInteger(const QJsonValue& value) {
  if (value.isDouble()) {
    const double number = value.toDouble();
    if (number == static_cast<double>(static_cast<qint64>(number)))
      return static_cast<qint64>(number);
    return std::nullopt;
  }
  if (value.isString()) {
    bool ok = false;
    const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
    if (ok) return parsed;
  }
  return std::nullopt;
}

std::optional<MavuIncomingCall> MavuIncomingCall::read(const QJsonObject& pending,
                                                       const QString& siteName) {
  const QJsonValue idValue = pending.value(QLatin1String("call_id"));
  // Unlike MavuCallRecord::read, this takes no text form: a numeric `call_id` becomes an empty
  // text, which mavuCallId refuses.
  const QString id = idValue.isString() ? idValue.toString() : QString();
  if (!mavuCallId(id)) return std::nullopt;
  MavuIncomingCall call;
  call.callId = id;
  call.video = pending.value(QLatin1String("kind")).toString() == QLatin1String("video");
  call.caller = MavuActivityPerson::from(pending.value(QLatin1String("caller")), siteName);
  // Missing or unreadable seconds become 90, but a given 0 stays 0.
  call.expiresIn = mavuCallInteger(pending.value(QLatin1String("expires_in"))).value_or(90);
  return call;
}

std::optional<MavuCallRecord> MavuCallRecord::read(const QJsonObject& details,
                                                   const QString& siteName) {
  if (details.isEmpty()) return std::nullopt;
  MavuCallRecord call;
  call.callId = mavuValueText(details.value(QLatin1String("call_id")));
  call.incoming = details.value(QLatin1String("incoming")).toBool();
  call.video = details.value(QLatin1String("kind")).toString() == QLatin1String("video");
  call.status = details.value(QLatin1String("status")).toString();
  const QJsonValue created = details.value(QLatin1String("created_at"));
  if (!created.isUndefined() && !created.isNull()) call.createdAt = mavuValueText(created);
  call.canAnswer = details.value(QLatin1String("can_answer")).toBool();
  call.peer = MavuActivityPerson::from(details.value(QLatin1String("peer")), siteName);
  return call;
}

QString MavuIceCandidate::line() const {
  const QJsonValue line = _map.value(QLatin1String("candidate"));
  return line.isString() ? line.toString() : QString();
}

std::optional<QString> MavuIceCandidate::mid() const {
  const QJsonValue mid = _map.value(QLatin1String("sdpMid"));
  // An empty text is still a mid here; only a missing or non-text value gives none.
  return mid.isString() ? std::optional(mid.toString()) : std::nullopt;
}

std::optional<int> MavuIceCandidate::lineIndex() const {
  const auto index = mavuCallInteger(_map.value(QLatin1String("sdpMLineIndex")));
  return index ? std::optional(static_cast<int>(*index)) : std::nullopt;
}

QString MavuIceCandidate::key() const {
  // With line "a", no mid and index 0 this gives "a|null|0". An index sent as the text "0" gives
  // the same key, though operator== tells the two maps apart.
  return keyPart(_map.value(QLatin1String("candidate"))) + QLatin1Char('|') +
         keyPart(_map.value(QLatin1String("sdpMid"))) + QLatin1Char('|') +
         keyPart(_map.value(QLatin1String("sdpMLineIndex")));
}

MavuIceConfiguration MavuIceConfiguration::read(const QJsonObject& data) {
  const QJsonValue servers = data.value(QLatin1String("ice_servers"));
  return {servers.isArray() ? servers.toArray() : QJsonArray()};
}

MavuCallState MavuCallState::read(const QJsonObject& data) {
  MavuCallState state;
  state.status = data.value(QLatin1String("status")).toString();
  state.offer = data.value(QLatin1String("offer")).toString();
  state.answer = data.value(QLatin1String("answer")).toString();
  // A missing or non-list value reads as an empty array, and entries that are not objects are
  // dropped without disturbing the order of the rest.
  for (const QJsonValue& value : data.value(QLatin1String("candidates")).toArray()) {
    if (value.isObject()) state.candidates.append(MavuIceCandidate(value.toObject()));
  }
  state.cursor = mavuCallInteger(data.value(QLatin1String("cursor")));
  state.expiresIn = mavuCallInteger(data.value(QLatin1String("expires_in")));
  return state;
}
