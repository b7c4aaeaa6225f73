#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "services/gateway/mavu_json.h"
#include "services/people/mavu_call_records.h"
#include "services/people/mavu_friend_request.h"
#include "services/people/mavu_people_types.h"

class MavuApi;

// People, presence, call and notification operations: friends and requests,
// the presence heartbeat, activity statuses, notifications and call
// signalling.
// A view over the client: make it where it is needed and keep it until the
// tasks it returned have finished.
class MavuPeopleOperations {
 public:
  explicit MavuPeopleOperations(MavuApi& api) : _api(api) {}

  // The host of the site the client speaks to, which profile links and
  // pictures must name.
  QString siteName() const;
  // The signed-in user's name as the own settings give it; empty when they
  // give none.
  QCoro::Task<QString> ownUserName();

  QCoro::Task<QList<QJsonObject>> friends();
  // The same list with a fingerprint per friend, for a list that is polled.
  QCoro::Task<MavuFriendsAnswer> fingerprintedFriends();
  QCoro::Task<MavuFriendRequestsPage> friendRequests(std::optional<QString> before = std::nullopt,
                                                     std::optional<QString> userId = std::nullopt);
  QCoro::Task<void> answerFriendRequest(QString requesterId, bool accept);
  QCoro::Task<void> addFriend(QString userId);
  QCoro::Task<QJsonObject> lookupFriend(QString userName);
  QCoro::Task<void> presenceHeartbeat();
  // None clears the status.
  QCoro::Task<std::optional<MavuActivityStatus>> setActivityStatus(
      std::optional<MavuActivityChoice> status);
  QCoro::Task<MavuActivityCatalog> activityCatalog();
  QCoro::Task<QJsonObject> notificationsInbox();
  QCoro::Task<QJsonObject> notificationsPoll(qint64 after);
  QCoro::Task<void> markNotificationRead(qint64 notificationId);
  QCoro::Task<void> markAllNotificationsRead();
  QCoro::Task<MavuIceConfiguration> iceConfiguration();
  QCoro::Task<QString> startCall(QString recipientId, QString kind, QString offerSdp);
  // The call's status, SDP and the other side's candidates after `after`.
  QCoro::Task<MavuCallState> callState(QString callId, qint64 after);
  // The candidate goes as its map came.
  QCoro::Task<void> sendIce(QString callId, MavuIceCandidate candidate);
  QCoro::Task<void> respondCall(QString callId, bool accept,
                                std::optional<QString> answer = std::nullopt);
  QCoro::Task<void> endCall(QString callId);
  // The incoming call waiting for the user, none when there is none or its
  // call id is not valid.
  QCoro::Task<std::optional<MavuIncomingCall>> pendingCall();
  // None when the service gives an empty record.
  QCoro::Task<std::optional<MavuCallRecord>> callDetails(QString callId);
  // The details' `can_answer`: the call still waits for an answer.
  QCoro::Task<bool> callCanBeAnswered(QString callId);

 private:
  MavuApi& _api;
};
