// The call records the service gives: a call waiting for the user
// (`mavu/calls/pending`), one call's details (`mavu/calls/details`), the
// ICE configuration (`mavu/calls/ice_config`), the signalling state of a call
// (`mavu/calls/state`) and its trickled candidates, each read once from its
// answer.
#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

#include "services/people/mavu_activity_person.h"

// The integer a call answer's value holds: a whole number, or a decimal
// integer text with blanks around; none otherwise.
std::optional<qint64> mavuCallInteger(const QJsonValue& value);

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

// One ICE candidate of the signalling. The map is kept whole: the own
// candidates go to the service as the peer connection wrote them.
class MavuIceCandidate {
 public:
  MavuIceCandidate() = default;
  explicit MavuIceCandidate(QJsonObject map) : _map(std::move(map)) {}

  const QJsonObject& map() const { return _map; }

  // `candidate` when it is a text, else empty: nothing to add or send.
  QString line() const;
  // `sdpMid` when it is a text.
  std::optional<QString> mid() const;
  std::optional<int> lineIndex() const;
  // The candidate line, mid and line index in their text forms, "null" for
  // an absent one: tells a candidate the poll gave before.
  QString key() const;

  bool operator==(const MavuIceCandidate& other) const { return _map == other._map; }

 private:
  QJsonObject _map;
};

// The ICE configuration for peer connections.
struct MavuIceConfiguration {
  // `ice_servers` when it is a list, else empty. The entries go to the WebRTC
  // stack as the service sent them.
  QJsonArray iceServers;

  static MavuIceConfiguration read(const QJsonObject& data);
};

// One poll of a call's signalling.
struct MavuCallState {
  // "ringing", "active", "declined", "ended" or "missed"; empty when it is
  // not a text.
  QString status;
  // The caller's offer and the callee's answer when they are texts.
  QString offer;
  QString answer;
  // The other side's candidates: the maps of `candidates`, in order.
  QList<MavuIceCandidate> candidates;
  // The highest candidate sequence the answer covers; none when absent.
  std::optional<qint64> cursor;
  // The integer in `expires_in`; none when absent or not an integer.
  std::optional<qint64> expiresIn;

  static MavuCallState read(const QJsonObject& data);
};
