// The call records the service gives: a call waiting for the user
// (`mavu/calls/pending`) and one call's details (`mavu/calls/details`), each
// read once from its answer.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

#include "services/people/mavu_activity_person.h"

struct MavuIncomingCall {
  QString callId;
  bool video = false;
  std::optional<MavuActivityPerson> caller;
  // Seconds the call still rings.
  qint64 expiresIn = 90;

  // The call of a pending answer; none without a valid call id. Picture
  // addresses are read against `siteName`.
  static std::optional<MavuIncomingCall> read(const QJsonObject& pending, const QString& siteName);
};

struct MavuCallRecord {
  // The text form of `call_id`.
  QString callId;
  bool incoming = false;
  bool video = false;
  // `status` as the service names it ("ringing", "active", ...).
  QString status;
  // The text form of `created_at`; none when missing or null.
  std::optional<QString> createdAt;
  bool canAnswer = false;
  std::optional<MavuActivityPerson> peer;

  // None for an empty record. Picture addresses are read against `siteName`.
  static std::optional<MavuCallRecord> read(const QJsonObject& details, const QString& siteName);
};
