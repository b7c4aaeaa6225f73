/*
 * Holds the service's state in memory (accounts, friendships, conversations, messages,
 * notifications) and turns it into the JSON records that routes answer with. One model belongs to
 * each gateway and is reached through of(). A route registered with mavuRouteSignedIn first has
 * the call's token resolved to a user id, then works on the model for that user. Messages,
 * notifications and whatever is added without an id draw from one growing counter, and the order
 * of messages rests on that. Conversation and message records are built anew for one viewer, so
 * two members can get different answers from the same data.
 */
#include "mavu_service_model.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include "mavu_test_gateway.h"

namespace {

// The URL alphabet without trailing "=" is the form that the parts of a JWT require.
QString base64Url(const QByteArray& bytes) {
  return QString::fromLatin1(
      bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Puts the smaller id first, so that a friendship has a single key: (1004, 1001) and (1001, 1004)
// both give (1001, 1004). Each lookup, insert and removal in _friendships has to go through here.
QPair<qint64, qint64> pairOf(qint64 a, qint64 b) {
  return a < b ? qMakePair(a, b) : qMakePair(b, a);
}

}  // namespace

MavuGatewayReply mavuNotFound(const QString& message) {
  return MavuGatewayReply::error(404, message, QStringLiteral("NOT_FOUND"));
}

MavuGatewayReply mavuBadRequest(const QString& message, const QString& code) {
  return MavuGatewayReply::error(400, message, code);
}

// The gateway becomes the QObject parent and so deletes the model. The object name is what of()
// searches by, so the two strings must stay equal. The signing secret is drawn anew for each
// model.
MavuServiceModel::MavuServiceModel(MavuTestGateway& gateway)
    : QObject(&gateway), _gateway(gateway), _tokenSecret(randomHex(32).toLatin1()) {
  setObjectName(QStringLiteral("mavu_service_model"));
}

// Creates the model on first use, so seeding code and routes can call this in any order and share
// the same state. The reference is good for as long as the gateway lives.
MavuServiceModel& MavuServiceModel::of(MavuTestGateway& gateway) {
  auto* model = gateway.findChild<MavuServiceModel*>(QStringLiteral("mavu_service_model"),
                                                     Qt::FindDirectChildrenOnly);
  if (!model) model = new MavuServiceModel(gateway);
  return *model;
}

// Increments before returning. Zero has to stay unused as an id, because addAccount and
// addConversation read it as "none given".
qint64 MavuServiceModel::nextId() { return ++_nextId; }

// Whole seconds, not milliseconds; the windows and message times here are all counted in this
// unit.
qint64 MavuServiceModel::now() { return QDateTime::currentSecsSinceEpoch(); }

// Asking also updates the call: once the ring time is used up, a call still "ringing" turns into
// "missed" here. A call created 5 seconds ago has callRingSeconds - 5 left; the result does not go
// below 0, and any other status is left alone.
qint64 MavuServiceModel::ringLeft(Call& call) const {
  const qint64 left = qMax<qint64>(0, callRingSeconds - (now() - call.createdAt));
  if (left == 0 && call.status == QLatin1String("ringing")) call.status = QStringLiteral("missed");
  return left;
}

// The text is twice as long as the byte count: 8 bytes give 16 characters. The buffer may start
// uninitialized because the loop writes each byte.
QString MavuServiceModel::randomHex(int bytes) {
  QByteArray buffer(bytes, Qt::Uninitialized);
  for (char& byte : buffer) byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
  return QString::fromLatin1(buffer.toHex());
}

// The id is kept in a local because the account has been moved from by the time the stored entry
// is looked up. An existing account with the same id is replaced.
MavuServiceModel::Account& MavuServiceModel::addAccount(Account account) {
  const qint64 id = account.id ? account.id : nextId();
  account.id = id;
  _accounts.insert(id, std::move(account));
  return _accounts[id];
}

// Null for an unknown id. The pointer leads to the stored account, so changes through it take
// effect at once.
MavuServiceModel::Account* MavuServiceModel::account(qint64 id) {
  auto it = _accounts.find(id);
  return it == _accounts.end() ? nullptr : &*it;
}

// One login field serves for both the user name and the e-mail address, ignoring case; null when
// neither matches.
MavuServiceModel::Account* MavuServiceModel::accountByLogin(const QString& login) {
  for (Account& account : _accounts) {
    if (account.username.compare(login, Qt::CaseInsensitive) == 0 ||
        account.email.compare(login, Qt::CaseInsensitive) == 0) {
      return &account;
    }
  }
  return nullptr;
}

// An unknown id gives an empty object rather than an error, so callers that need a real person
// must check for that.
QJsonObject MavuServiceModel::userRecord(qint64 id) const {
  const auto it = _accounts.constFind(id);
  if (it == _accounts.constEnd()) return {};
  const Account& account = *it;
  // Trimming drops the joining space when either name is empty.
  const QString fullName = (account.firstName + QLatin1Char(' ') + account.lastName).trimmed();
  QJsonObject record{{QStringLiteral("user_id"), QString::number(account.id)},
                     {QStringLiteral("user_name"), account.username},
                     {QStringLiteral("user_firstname"), account.firstName},
                     {QStringLiteral("user_lastname"), account.lastName},
                     {QStringLiteral("user_fullname"), fullName},
                     {QStringLiteral("name"), fullName},
                     {QStringLiteral("user_picture"), account.picture},
                     {QStringLiteral("user_verified"), account.verified},
                     {QStringLiteral("activity_status"), account.activityStatus}};
  // The badges go with the person wherever the service names him.
  const QJsonValue badges = account.extra.value(QLatin1String("professional_badges"));
  if (badges.isArray()) record.insert(QStringLiteral("professional_badges"), badges);
  const qint64 seen = lastSeen.value(id, 0);
  // Someone seen 119 seconds ago is online, at 120 no longer; a person without an entry reads as 0
  // and is offline.
  record.insert(QStringLiteral("online"), seen > 0 && now() - seen < 120);
  return record;
}

// Builds header.payload.signature and registers the result as a session with the gateway. That
// registration is what makes the token work, since signedIn looks the token up there and does not
// read the user id out of it. The random jti keeps two tokens issued to one user in the same
// second apart.
QString MavuServiceModel::issueToken(qint64 userId) {
  const QByteArray header = QByteArrayLiteral("{\"alg\":\"HS256\",\"typ\":\"JWT\"}");
  const QByteArray payload = QJsonDocument(QJsonObject{{QStringLiteral("uid"), userId},
                                                       {QStringLiteral("iat"), now()},
                                                       {QStringLiteral("jti"), randomHex(8)}})
                                 .toJson(QJsonDocument::Compact);
  const QString signingInput = base64Url(header) + QLatin1Char('.') + base64Url(payload);
  // The signature covers the two encoded parts with the dot between them, exactly as they are
  // sent.
  const QByteArray signature = QMessageAuthenticationCode::hash(
      signingInput.toLatin1(), _tokenSecret, QCryptographicHash::Sha256);
  const QString token = signingInput + QLatin1Char('.') + base64Url(signature);
  _gateway.addSession(token, userId);
  return token;
}

std::optional<qint64> MavuServiceModel::signedIn(const MavuGatewayCall& call) const {
  return _gateway.userForToken(call.authToken);
}

bool MavuServiceModel::areFriends(qint64 a, qint64 b) const {
  return _friendships.contains(pairOf(a, b));
}

// The check keeps a person from being his own friend; friendsOf would otherwise list him twice,
// once for each side of the pair.
void MavuServiceModel::makeFriends(qint64 a, qint64 b) {
  if (a != b) _friendships.insert(pairOf(a, b));
}

// The user may stand on either side of a pair, as pairOf orders by id, so both sides are tested.
// Sorting gives callers a fixed order.
QList<qint64> MavuServiceModel::friendsOf(qint64 userId) const {
  QList<qint64> ids;
  for (const auto& pair : _friendships) {
    if (pair.first == userId) ids.append(pair.second);
    if (pair.second == userId) ids.append(pair.first);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

void MavuServiceModel::unfriend(qint64 a, qint64 b) { _friendships.remove(pairOf(a, b)); }

// Fills in a missing id and creation time; conversationsOf sorts by the latter as long as no
// message is visible. As in addAccount, the id is saved before the move.
MavuServiceModel::Conversation& MavuServiceModel::addConversation(Conversation conversation) {
  const qint64 id = conversation.id ? conversation.id : nextId();
  conversation.id = id;
  if (!conversation.createdAt) conversation.createdAt = now();
  _conversations.insert(id, std::move(conversation));
  return _conversations[id];
}

MavuServiceModel::Conversation* MavuServiceModel::conversation(qint64 id) {
  auto it = _conversations.find(id);
  return it == _conversations.end() ? nullptr : &*it;
}

// A group does not count even if it has just these two members. Null when the two have no direct
// conversation yet.
MavuServiceModel::Conversation* MavuServiceModel::directConversation(qint64 a, qint64 b) {
  for (Conversation& conversation : _conversations) {
    if (!conversation.group && conversation.members.size() == 2 &&
        conversation.members.contains(a) && conversation.members.contains(b)) {
      return &conversation;
    }
  }
  return nullptr;
}

// Newest activity first, as this user sees it: a message he removed or cleared does not lift the
// conversation.
QList<MavuServiceModel::Conversation*> MavuServiceModel::conversationsOf(qint64 userId) {
  QList<QPair<QPair<qint64, qint64>, Conversation*>> ordered;
  for (Conversation& conversation : _conversations) {
    if (!conversation.members.contains(userId)) continue;
    // Without visible messages the creation time and the conversation's own id form the key. The
    // comparison below starts from that id, so it relies on messages having higher ids than their
    // conversation.
    QPair<qint64, qint64> last{conversation.createdAt, conversation.id};
    for (const Message* message : visibleMessages(conversation, userId)) {
      if (message->id > last.second) last = {message->time, message->id};
    }
    ordered.append({last, &conversation});
  }
  // Pairs compare by time, then by id: of two messages from the same second, with ids 52 and 57,
  // the conversation holding 57 comes first.
  std::sort(ordered.begin(), ordered.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  QList<Conversation*> list;
  for (const auto& entry : ordered) list.append(entry.second);
  return list;
}

// The sender counts as having received and read the message from the start, at its own time. The
// conversation id is stored unchecked, so the caller must have made sure that it exists.
MavuServiceModel::Message& MavuServiceModel::addMessage(qint64 conversationId, qint64 userId,
                                                        const QString& text, QJsonObject media) {
  Message message;
  message.id = nextId();
  message.conversationId = conversationId;
  message.userId = userId;
  message.text = text;
  message.time = now();
  message.media = std::move(media);
  message.deliveredAt.insert(userId, message.time);
  message.readAt.insert(userId, message.time);
  const qint64 id = message.id;
  _messages.insert(id, std::move(message));
  return _messages[id];
}

MavuServiceModel::Message* MavuServiceModel::message(qint64 id) {
  auto it = _messages.find(id);
  return it == _messages.end() ? nullptr : &*it;
}

// Goes through all stored messages and keeps those of this conversation that the viewer may still
// see. Callers rely on the order: conversationRecord takes the last entry as the newest.
QList<MavuServiceModel::Message*> MavuServiceModel::visibleMessages(
    const Conversation& conversation, qint64 viewer) {
  QList<Message*> list;
  // Clearing hides everything up to and including the given id: with 40 cleared, message 40 is
  // gone and 41 still shows. The default 0 hides nothing.
  const qint64 cleared = conversation.clearedThrough.value(viewer, 0);
  for (Message& message : _messages) {
    if (message.conversationId != conversation.id || message.removedForEveryone ||
        message.removedFor.contains(viewer) || message.id <= cleared) {
      continue;
    }
    list.append(&message);
  }
  return list;  // oldest first (ids grow)
}

QJsonObject MavuServiceModel::messageRecord(const Message& message, qint64 viewer) const {
  // Counts by name, as members see them; the viewer's own under i_reaction.
  QHash<QString, int> counts;
  // Reactions are stored per user, so two users with "love" and one with "haha" become {"love": 2,
  // "haha": 1}.
  for (auto it = message.reactions.cbegin(); it != message.reactions.cend(); ++it) {
    ++counts[it.value()];
  }
  QJsonObject reactions;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) reactions.insert(it.key(), it.value());
  QJsonObject record{
      {QStringLiteral("message_id"), QString::number(message.id)},
      {QStringLiteral("conversation_id"), QString::number(message.conversationId)},
      {QStringLiteral("user_id"), QString::number(message.userId)},
      {QStringLiteral("message"), message.text},
      {QStringLiteral("time"), message.time},
      {QStringLiteral("reactions"), reactions},
      {QStringLiteral("i_reaction"), message.reactions.contains(viewer)
                                         ? QJsonValue(message.reactions.value(viewer))
                                         : QJsonValue()},
      {QStringLiteral("page_id"), message.pageId},
      {QStringLiteral("mine"), message.userId == viewer}};
  // Name and picture come from the account as it is now, so a change shows on old messages too.
  // For an unknown sender both values are undefined, and inserting those leaves the keys out.
  const QJsonObject sender = userRecord(message.userId);
  record.insert(QStringLiteral("user_fullname"), sender.value(QStringLiteral("user_fullname")));
  record.insert(QStringLiteral("user_picture"), sender.value(QStringLiteral("user_picture")));
  if (!message.media.isEmpty()) record.insert(QStringLiteral("media"), message.media);
  if (!message.directId.isEmpty())
    record.insert(QStringLiteral("mavu_direct_id"), message.directId);
  // Receipts of the other members, as the sender sees them.
  qint64 delivered = 0;
  qint64 read = 0;
  // The sender's own entry, set by addMessage, is skipped, or each message would look delivered
  // and read at once. The latest time of the others wins: reads at 100 and 160 give 160, and in a
  // group one reader is enough.
  for (auto it = message.deliveredAt.cbegin(); it != message.deliveredAt.cend(); ++it) {
    if (it.key() != message.userId) delivered = qMax(delivered, it.value());
  }
  for (auto it = message.readAt.cbegin(); it != message.readAt.cend(); ++it) {
    if (it.key() != message.userId) read = qMax(read, it.value());
  }
  // Zero means that nobody else has a receipt yet and is sent as null, not as a time.
  record.insert(QStringLiteral("delivered_at"), delivered ? QJsonValue(delivered) : QJsonValue());
  record.insert(QStringLiteral("read_at"), read ? QJsonValue(read) : QJsonValue());
  return record;
}

// Summarizes the conversation for one member. Preview, unread count and times come from the
// visible messages only, so they agree with the history that member can open.
QJsonObject MavuServiceModel::conversationRecord(Conversation& conversation, qint64 viewer) {
  const QList<Message*> visible = visibleMessages(conversation, viewer);
  QJsonObject record{{QStringLiteral("conversation_id"), QString::number(conversation.id)},
                     {QStringLiteral("multiple_recipients"), conversation.group}};
  QJsonArray recipients;
  for (qint64 member : conversation.members) {
    if (member != viewer) recipients.append(userRecord(member));
  }
  record.insert(QStringLiteral("recipients"), recipients);
  QJsonArray participants;
  for (qint64 member : conversation.members) participants.append(userRecord(member));
  record.insert(QStringLiteral("participants"), participants);
  // A group has a name of its own; a direct conversation takes name and picture from the other
  // person, so each side sees a different title.
  if (conversation.group) {
    record.insert(QStringLiteral("name"), conversation.name);
    record.insert(QStringLiteral("custom_name"), conversation.name);
  } else if (!recipients.isEmpty()) {
    const QJsonObject peer = recipients.first().toObject();
    record.insert(QStringLiteral("peer"), peer);
    record.insert(QStringLiteral("user_id"), peer.value(QStringLiteral("user_id")));
    record.insert(QStringLiteral("name"), peer.value(QStringLiteral("user_fullname")));
    record.insert(QStringLiteral("picture"), peer.value(QStringLiteral("user_picture")));
  }
  int unread = 0;
  for (const Message* message : visible) {
    // The viewer's own messages do not count, nor do those with a read receipt from him.
    if (message->userId != viewer && !message->readAt.contains(viewer)) ++unread;
  }
  record.insert(QStringLiteral("unread"), unread);
  // With nothing visible the preview keys are left out altogether, so readers must cope with their
  // absence.
  if (!visible.isEmpty()) {
    const Message* last = visible.last();
    record.insert(QStringLiteral("message"), last->text);
    record.insert(QStringLiteral("time"), last->time);
    record.insert(QStringLiteral("last_message_id"), QString::number(last->id));
    record.insert(QStringLiteral("history_head_id"), QString::number(last->id));
    record.insert(QStringLiteral("updated_at"), last->time);
    QJsonObject lastMessage{{QStringLiteral("message_id"), QString::number(last->id)},
                            {QStringLiteral("message"), last->text},
                            {QStringLiteral("time"), last->time},
                            {QStringLiteral("user_id"), QString::number(last->userId)}};
    if (last->media.value(QLatin1String("kind")).toString() == QLatin1String("voice"))
      lastMessage.insert(QStringLiteral("voice_note"),
                         last->media.value(QLatin1String("media_id")));
    record.insert(QStringLiteral("last_message"), lastMessage);
    // Set only while the newest message comes from someone else and has no delivery receipt from
    // the viewer.
    if (last->userId != viewer && !last->deliveredAt.contains(viewer)) {
      record.insert(QStringLiteral("receipt_preview_id"), QString::number(last->id));
    }
  }
  return record;
}

// Completes the item, stores it and tells the listeners. Values given by the caller win, except
// for the id, which is always new. The completed copy is returned.
QJsonObject MavuServiceModel::notify(qint64 userId, QJsonObject item) {
  item.insert(QStringLiteral("id"), nextId());
  if (!item.contains(QStringLiteral("time"))) item.insert(QStringLiteral("time"), now());
  if (!item.contains(QStringLiteral("read"))) item.insert(QStringLiteral("read"), false);
  // Derived from the time field, so it has to come after the default for that: a time of 0 gives
  // 1970-01-01T00:00:00Z.
  if (!item.contains(QStringLiteral("created_at"))) {
    const qint64 time = item.value(QLatin1String("time")).toInteger();
    item.insert(QStringLiteral("created_at"),
                QDateTime::fromSecsSinceEpoch(time, Qt::UTC).toString(Qt::ISODate));
  }
  if (!item.contains(QStringLiteral("body")) && item.contains(QStringLiteral("text")))
    item.insert(QStringLiteral("body"), item.value(QLatin1String("text")));
  if (!item.contains(QStringLiteral("actor_id")) && item.value(QLatin1String("actor")).isObject())
    item.insert(QStringLiteral("actor_id"),
                item.value(QLatin1String("actor")).toObject().value(QLatin1String("user_id")));
  notifications[userId].append(item);
  // Runs after the append, so a listener that reads the user's notifications finds the new one.
  // Listeners must not add or remove listeners from here, as the list is being walked.
  for (const auto& listener : std::as_const(notificationListeners)) listener(userId);
  return item;
}

// The handler runs only for a known user and gets his id; other calls are answered as unauthorized
// before it. The gateway is captured by reference and has to outlive the route.
void mavuRouteSignedIn(MavuTestGateway& gateway, const QString& path, MavuUserRoute route) {
  gateway.route(path, [&gateway, route = std::move(route)](const MavuGatewayCall& call) {
    MavuServiceModel& model = MavuServiceModel::of(gateway);
    const auto me = model.signedIn(call);
    if (!me) return MavuTestGateway::unauthorized();
    return route(model, *me, call);
  });
}

// Accepts a field sent as text, number or flag: 7 gives "7" and true gives "1". A fraction such as
// 7.5 gives "0", because toInteger falls back to 0; null, arrays and objects give an empty string.
QString mavuText(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) return QString::number(value.toInteger());
  if (value.isBool()) return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
  return {};
}

// Takes 42 as well as "42". Text such as "4x", an empty string, a flag or a missing value gives 0,
// so callers cannot tell these from a real 0.
qint64 mavuInteger(const QJsonValue& value) {
  if (value.isDouble()) return value.toInteger();
  bool ok = false;
  const qint64 number = value.toString().toLongLong(&ok);
  return ok ? number : 0;
}

// Answers with the localhost address when the client used that name with this gateway's port, and
// with the base address for any other Host header, so an arbitrary host is not echoed back.
QString mavuSiteOf(MavuTestGateway& gateway, const MavuGatewayCall& call) {
  const QString host = QString::fromLatin1(call.headers.value("host"));
  const QString port = QStringLiteral(":%1").arg(gateway.port());
  if (host == QStringLiteral("localhost") + port) return QStringLiteral("https://") + host;
  return gateway.baseUrl();
}

// Moves an address of the gateway to the site the client uses; foreign and relative addresses pass
// unchanged. The slash in the test stops a base ending in port 80 from matching one with port
// 8080, and mid() keeps the path from that slash on.
QString mavuOnSite(MavuTestGateway& gateway, const QString& site, const QString& address) {
  if (site == gateway.baseUrl() || !address.startsWith(gateway.baseUrl() + QLatin1Char('/')))
    return address;
  return site + address.mid(gateway.baseUrl().size());
}
