#include "services/people/mavu_call_records.h"

#include <QtCore/QJsonValue>

#include "services/gateway/mavu_json.h"

namespace {

// The integer written in `value`'s text form; 90 otherwise.
qint64 expirySeconds(const QJsonValue& value) {
  if (value.isDouble()) {
    const double number = value.toDouble();
    if (number == static_cast<double>(static_cast<qint64>(number)))
      return static_cast<qint64>(number);
    return 90;
  }
  bool ok = false;
  const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
  return value.isString() && ok ? parsed : 90;
}

}  // namespace

std::optional<MavuIncomingCall> MavuIncomingCall::read(const QJsonObject& pending,
                                                       const QString& siteName) {
  const QJsonValue idValue = pending.value(QLatin1String("call_id"));
  const QString id = idValue.isString() ? idValue.toString() : QString();
  if (!mavuCallId(id)) return std::nullopt;
  MavuIncomingCall call;
  call.callId = id;
  call.video = pending.value(QLatin1String("kind")).toString() == QLatin1String("video");
  call.caller = MavuActivityPerson::from(pending.value(QLatin1String("caller")), siteName);
  call.expiresIn = expirySeconds(pending.value(QLatin1String("expires_in")));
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
