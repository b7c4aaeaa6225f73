// People, presence, call and notification operations: friends and requests,
// user look-up, the heartbeat and activity statuses, the notification inbox
// and the signalling of calls.

#include <QRegularExpression>

#include "services/people/mavu_people_operations.h"

#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_patterns.h"
#include "services/profile/mavu_profile_operations.h"

using namespace mavu::operations;

// Asks for page 0 and goes no further, handing back the user records as raw JSON.
// fingerprintedFriends() is built on this.
QCoro::Task<QList<QJsonObject>> MavuPeopleOperations::friends() {
  const QJsonObject query{{QStringLiteral("page"), 0}};
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/friends"), query);
  co_return itemsList(co_await std::move(pending));
}

// Fills two parallel lists: the fingerprint at index i belongs to the friend at index i, so every
// pass of the loop must append to both.
QCoro::Task<MavuFriendsAnswer> MavuPeopleOperations::fingerprintedFriends() {
  auto loading = friends();
  QList<QJsonObject> friendList = co_await std::move(loading);
  MavuFriendsAnswer answer;
  answer.friends.reserve(friendList.size());
  answer.fingerprints.reserve(friendList.size());
  for (QJsonObject& user : friendList) {
    // The fingerprint is taken first because the next line moves the record away, after which
    // `user` can no longer be read.
    answer.fingerprints.append(mavuFriendFingerprint(user));
    answer.friends.append(MavuFriendRecord(std::move(user)));
  }
  co_return answer;
}

// An absent argument leaves its key out of the query; a present one is sent as given, even when it
// is empty text. With neither, the query is empty.
QCoro::Task<MavuFriendRequestsPage> MavuPeopleOperations::friendRequests(
    std::optional<QString> before, std::optional<QString> userId) {
  QJsonObject query;
  if (userId) query.insert(QStringLiteral("user_id"), *userId);
  if (before) query.insert(QStringLiteral("before"), *before);
  auto pending2 =
      _api.request(QStringLiteral("GET"), QStringLiteral("mavu/friends/requests"), query);
  co_return MavuFriendRequestsPage::read(dataMap(co_await std::move(pending2)), siteName());
}

// Checks the id before anything is sent. As this is a coroutine, the exception reaches the caller
// when the task is awaited, not at the call itself. The parameters are taken by value so that the
// coroutine keeps its own copies while it is suspended.
QCoro::Task<void> MavuPeopleOperations::answerFriendRequest(QString requesterId, bool accept) {
  if (!isActivityId(requesterId)) throw failure(QStringLiteral("Заявка недоступна"));
  // `do` picks the action on an endpoint shared with addFriend(): accept = true posts
  // "friend-accept", false posts "friend-decline". `uid` goes as the text "0", not as a number.
  const MavuOrderedObject body{{QStringLiteral("do"), accept ? QStringLiteral("friend-accept")
                                                             : QStringLiteral("friend-decline")},
                               {QStringLiteral("id"), requesterId},
                               {QStringLiteral("uid"), QStringLiteral("0")}};
  auto pending = _api.request(QStringLiteral("POST"), QStringLiteral("user/connect"), {}, body);
  co_await std::move(pending);
}

QCoro::Task<void> MavuPeopleOperations::addFriend(QString userId) {
  // Only real user ids: a sign or a zero would address no user (or a wrong one).
  if (!isActivityId(userId)) throw failure(QStringLiteral("Некорректный ID пользователя"));
  // The same body shape as in answerFriendRequest(), with only `do` changed, so a change to the
  // shape concerns both methods.
  const MavuOrderedObject body{{QStringLiteral("do"), QStringLiteral("friend-add")},
                               {QStringLiteral("id"), userId},
                               {QStringLiteral("uid"), QStringLiteral("0")}};
  auto pending = _api.request(QStringLiteral("POST"), QStringLiteral("user/connect"), {}, body);
  co_await std::move(pending);
}

QString MavuPeopleOperations::siteName() const { return _api.siteName(); }

QCoro::Task<QString> MavuPeopleOperations::ownUserName() {
  // The local object lives in the coroutine's frame across the await. Keep it declared before the
  // task, so that it is destroyed after it.
  MavuProfileOperations profile(_api);
  auto loading = profile.settings();
  const QJsonObject answer = co_await std::move(loading);
  // toObject() gives an empty object for a missing or wrongly typed value, so a broken link
  // anywhere in data.user.user_name needs no check of its own.
  const QJsonObject user =
      answer.value(QLatin1String("data")).toObject().value(QLatin1String("user")).toObject();
  co_return textForm(user.value(QLatin1String("user_name")));
}

// Gives the user's raw record or throws; it never returns an empty object to mean that nobody was
// found because `data` was missing.
QCoro::Task<QJsonObject> MavuPeopleOperations::lookupFriend(QString userName) {
  // Asks for 2 to 64 Latin letters, digits, underscores, dots or hyphens: "a.b" passes, while "a"
  // is refused before any request is made. Being static, the pattern is built once, on first use.
  static const QRegularExpression pattern =
      mavuWholePattern(QStringLiteral("[a-zA-Z0-9_.-]{2,64}"));
  if (!pattern.match(userName).hasMatch()) {
    throw failure(QStringLiteral("Некорректное имя пользователя"));
  }
  const QJsonObject query{{QStringLiteral("username"), userName}};
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/user_lookup"), query);
  const QJsonObject answer = co_await std::move(pending);
  const QJsonValue data = answer.value(QStringLiteral("data"));
  // A missing or null `data` is reported as an unknown user. pendingCall() takes the same shape
  // for an ordinary "nothing there".
  if (!data.isObject()) throw failure(QStringLiteral("Пользователь не найден"));
  co_return data.toObject();
}

// One call sends one beat, with neither query nor body, and the answer's content is dropped.
// Repeating it is up to the caller.
QCoro::Task<void> MavuPeopleOperations::presenceHeartbeat() {
  auto pending = _api.request(QStringLiteral("POST"), QStringLiteral("mavu/presence"));
  co_await std::move(pending);
}

// Sends the choice and then requires the server to echo it. The result is the status parsed from
// the answer, not the caller's choice, so it can also carry the label and icon the server added.
// Any answer that does not confirm the request throws.
QCoro::Task<std::optional<MavuActivityStatus>> MavuPeopleOperations::setActivityStatus(
    std::optional<MavuActivityChoice> status) {
  // Read before the coroutine first suspends, so the answer is judged by the host that was current
  // when the request was made.
  const QString siteHost = _api.siteName();
  // Clearing is sent as an empty kind and an empty text; both keys are present either way.
  const QString kind = status ? status->kind : QString();
  const QString text = status ? status->text : QString();
  const MavuOrderedObject body{{QStringLiteral("kind"), kind}, {QStringLiteral("text"), text}};
  auto pending2 =
      _api.request(QStringLiteral("POST"), QStringLiteral("mavu/profile/activity"), {}, body);
  const QJsonObject answer = co_await std::move(pending2);
  const QString unconfirmed = QStringLiteral("Сервер не подтвердил сохранение статуса");
  const QJsonValue data = answer.value(QStringLiteral("data"));
  // The key itself must be there: a null under it is an answer, a missing key is not.
  if (!data.isObject() || !data.toObject().contains(QStringLiteral("activity_status"))) {
    throw failure(unconfirmed);
  }
  const QJsonValue value = data.toObject().value(QStringLiteral("activity_status"));
  // Null confirms only a clearing. If a status was asked for, null goes on to from(), which gives
  // none for anything but an object, and the check below throws.
  if (!status && value.isNull()) co_return std::nullopt;
  const auto parsed = MavuActivityStatus::from(value, siteHost);
  // from() trims a custom text and reads no text for other kinds. The choice must therefore come
  // trimmed, and with an empty text unless it is custom: " hi " comes back as "hi" and counts as
  // unconfirmed. After a clearing, any status still returned fails here as well, since its kind is
  // never empty.
  if (!parsed || parsed->kind() != kind || parsed->text() != text) throw failure(unconfirmed);
  co_return parsed;
}

// Strict about the frame of the answer and lenient about its items: a wrong flag or list type
// throws, an unreadable item is skipped.
QCoro::Task<MavuActivityCatalog> MavuPeopleOperations::activityCatalog() {
  const QString siteHost = _api.siteName();
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/profile/activity"));
  const QJsonObject answer = co_await std::move(pending);
  const QJsonValue dataValue = answer.value(QStringLiteral("data"));
  const QJsonObject data = dataValue.toObject();
  // The types are checked because toBool() and toArray() would quietly turn a malformed answer
  // into a disabled or empty catalogue.
  if (!dataValue.isObject() || !data.value(QStringLiteral("enabled")).isBool() ||
      !data.value(QStringLiteral("custom_enabled")).isBool() ||
      !data.value(QStringLiteral("items")).isArray()) {
    throw failure(QStringLiteral("Сервер не вернул каталог статусов."));
  }
  MavuActivityCatalog catalog;
  catalog.enabled = data.value(QStringLiteral("enabled")).toBool();
  catalog.customEnabled = data.value(QStringLiteral("custom_enabled")).toBool();
  for (const QJsonValue& item : data.value(QStringLiteral("items")).toArray()) {
    const auto parsed = MavuActivityStatus::from(item, siteHost);
    // A custom entry is left out even when it parses; whether custom texts are allowed is told by
    // `customEnabled` alone.
    if (parsed && !parsed->isCustom()) catalog.items.append(*parsed);
  }
  co_return catalog;
}

QCoro::Task<QJsonObject> MavuPeopleOperations::notificationsInbox() {
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/notifications"));
  co_return dataMap(co_await std::move(pending));
}

// No position is kept between polls: the caller supplies `after` each time, and 0 is sent like any
// other number.
QCoro::Task<QJsonObject> MavuPeopleOperations::notificationsPoll(qint64 after) {
  const QJsonObject query{{QStringLiteral("after"), after}};
  auto pending =
      _api.request(QStringLiteral("GET"), QStringLiteral("mavu/notifications/poll"), query);
  co_return dataMap(co_await std::move(pending));
}

// Shares its endpoint with markAllNotificationsRead(). The body tells them apart: `id` names one
// notification, `all` stands for the whole inbox.
QCoro::Task<void> MavuPeopleOperations::markNotificationRead(qint64 notificationId) {
  const QJsonObject body{{QStringLiteral("id"), notificationId}};
  auto pending =
      _api.request(QStringLiteral("POST"), QStringLiteral("mavu/notifications/read"), {}, body);
  co_await std::move(pending);
}

QCoro::Task<void> MavuPeopleOperations::markAllNotificationsRead() {
  const QJsonObject body{{QStringLiteral("all"), true}};
  auto pending =
      _api.request(QStringLiteral("POST"), QStringLiteral("mavu/notifications/read"), {}, body);
  co_await std::move(pending);
}

// Fetched anew on each call; nothing is cached here.
QCoro::Task<MavuIceConfiguration> MavuPeopleOperations::iceConfiguration() {
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/calls/ice_config"));
  co_return MavuIceConfiguration::read(dataMap(co_await std::move(pending)));
}

// Posts the caller's SDP offer and gives back the id that the other call methods take as `callId`.
QCoro::Task<QString> MavuPeopleOperations::startCall(QString recipientId, QString kind,
                                                     QString offerSdp) {
  const MavuOrderedObject body{{QStringLiteral("recipient_id"), recipientId},
                               {QStringLiteral("kind"), kind},
                               {QStringLiteral("sdp"), offerSdp}};
  auto pending = _api.request(QStringLiteral("POST"), QStringLiteral("mavu/calls/start"), {}, body);
  const QJsonObject answer = co_await std::move(pending);
  // A `data` map without `call_id` gives empty text and no exception, so the caller has to look at
  // the id before using it.
  co_return textForm(dataMap(answer).value(QStringLiteral("call_id")));
}

// Makes a single read and does not wait for a change. To follow a call, the caller repeats it and
// moves `after` on by itself.
QCoro::Task<MavuCallState> MavuPeopleOperations::callState(QString callId, qint64 after) {
  const QJsonObject query{{QStringLiteral("call_id"), callId}, {QStringLiteral("after"), after}};
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/calls/state"), query);
  co_return MavuCallState::read(dataMap(co_await std::move(pending)));
}

QCoro::Task<void> MavuPeopleOperations::sendIce(QString callId, MavuIceCandidate candidate) {
  const MavuOrderedObject body{{QStringLiteral("call_id"), callId},
                               {QStringLiteral("candidate"), candidate.map()}};
  auto pending = _api.request(QStringLiteral("POST"), QStringLiteral("mavu/calls/ice"), {}, body);
  co_await std::move(pending);
}

QCoro::Task<void> MavuPeopleOperations::respondCall(QString callId, bool accept,
                                                    std::optional<QString> answer) {
  MavuOrderedObject body{{QStringLiteral("call_id"), callId}, {QStringLiteral("accept"), accept}};
  // `sdp` exists in the body only when an answer was given, so a refusal can consist of the call
  // id and `accept` = false alone.
  if (answer) body.insert(QStringLiteral("sdp"), *answer);
  auto pending =
      _api.request(QStringLiteral("POST"), QStringLiteral("mavu/calls/respond"), {}, body);
  co_await std::move(pending);
}

QCoro::Task<void> MavuPeopleOperations::endCall(QString callId) {
  const QJsonObject body{{QStringLiteral("call_id"), callId}};
  auto pending = _api.request(QStringLiteral("POST"), QStringLiteral("mavu/calls/end"), {}, body);
  co_await std::move(pending);
}

// No waiting call is a normal result here, so a missing or null `data` ends in none and not in an
// exception.
QCoro::Task<std::optional<MavuIncomingCall>> MavuPeopleOperations::pendingCall() {
  const QString siteHost = _api.siteName();
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/calls/pending"));
  const QJsonObject answer = co_await std::move(pending);
  const QJsonValue data = answer.value(QStringLiteral("data"));
  if (!data.isObject()) co_return std::nullopt;
  co_return MavuIncomingCall::read(data.toObject(), siteHost);
}

QCoro::Task<std::optional<MavuCallRecord>> MavuPeopleOperations::callDetails(QString callId) {
  const QString siteHost = _api.siteName();
  // The key is `id` here, while callState() sends the same call id as `call_id`.
  const QJsonObject query{{QStringLiteral("id"), callId}};
  auto pending = _api.request(QStringLiteral("GET"), QStringLiteral("mavu/calls/details"), query);
  const QJsonObject details = dataMap(co_await std::move(pending));
  co_return MavuCallRecord::read(details, siteHost);
}

// Makes a full details request for one flag. An empty record counts as "no", but a failed request
// still throws. The result describes the moment of the answer; the call may end right after it.
QCoro::Task<bool> MavuPeopleOperations::callCanBeAnswered(QString callId) {
  auto reading = callDetails(std::move(callId));
  const std::optional<MavuCallRecord> details = co_await std::move(reading);
  co_return details && details->canAnswer;
}
