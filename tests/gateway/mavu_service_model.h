#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

#include "mavu_song_studio_model.h"

class MavuTestGateway;
struct MavuGatewayCall;
struct MavuGatewayReply;

// The living service behind the test gateway's named routes: accounts and
// sessions, friends, conversations, notifications, calls, the film and music
// catalogues, rooms, the feed and stories, profiles and gifts. One model per
// gateway, made on first use; routes change it as the real service would.
class MavuServiceModel : public QObject {
  Q_OBJECT

 public:
  struct Account {
    qint64 id = 0;
    QString username;
    QString email;
    QString password;
    QString firstName;
    QString lastName;
    QString phone;
    QString picture;
    QString cover;
    bool activated = true;
    QString activationCode;
    // Sign-in asks for this code as a second factor when set.
    std::optional<QString> twoFactorCode;
    std::optional<QString> resetKey;
    bool resetConfirmed = false;
    QString interfaceDesign = QStringLiteral("classic");
    QString profileTemplate = QStringLiteral("classic");
    QString biography;
    QJsonValue activityStatus = QJsonValue::Null;
    bool googleConnected = false;
    bool verified = false;
    QString city;
    QJsonObject extra;  // registration fields beyond the named ones
  };

  struct Message {
    qint64 id = 0;
    qint64 conversationId = 0;
    qint64 userId = 0;
    QString text;
    qint64 time = 0;
    QJsonObject media;                  // kind, media_id, ... for attachments
    QHash<qint64, QString> reactions;   // user id -> reaction
    QHash<qint64, qint64> deliveredAt;  // user id -> time
    QHash<qint64, qint64> readAt;
    bool removedForEveryone = false;
    QSet<qint64> removedFor;
    qint64 pageId = 0;  // a post of a page, not deletable for everyone
    QString directId;   // posted over the direct channel: its 32-hex id
  };

  struct Conversation {
    qint64 id = 0;
    QList<qint64> members;
    bool group = false;
    QString name;  // groups only
    QString nonce;
    qint64 createdAt = 0;  // now() when added without one
    std::optional<qint64> pinnedMessageId;
    QHash<qint64, qint64> clearedThrough;   // user id -> message id
    QHash<qint64, QJsonObject> automation;  // user id -> settings
  };

  struct Call {
    QString id;
    qint64 callerId = 0;
    qint64 calleeId = 0;
    QString kind;
    QString status = QStringLiteral("ringing");
    QString offer;
    QString answer;
    QList<QPair<qint64, QJsonObject>> candidates;  // sender, candidate (sequence = index + 1)
    qint64 createdAt = 0;
  };

  struct Room {
    QString id;
    QString kind;  // "movie" or "music"
    qint64 hostId = 0;
    qint64 movieId = 0;
    QString trackId;
    QList<qint64> members;
    QSet<qint64> invited;
    QHash<qint64, qint64> invitedBy;  // who asked each invited account in
    bool playing = false;
    qint64 positionMs = 0;
    double rate = 1.0;
    // The host's last sample: its revision and when (server clock, ms) it was taken.
    qint64 playbackRevision = 0;
    qint64 playbackUpdatedAt = 0;
    qint64 trackRevision = 0;
    qint64 queueRevision = 0;
    QStringList queue;
    qint64 queueLimit = 20;
    // The track revision the last queue advance asked to start; -1 for none.
    qint64 queueStartRevision = -1;
    // A music room whose host runs no program (the demo's): the service plays
    // it on by its own clock, as the host's samples would.
    bool unattended = false;
    QJsonArray messages;   // {id, user_id, text, time}
    QJsonArray signalLog;  // {id, from_id, to_id, from_session, to_session, type, payload}
    QJsonObject media;
    // Each member's call: {kind, media_session}; absent while it is off.
    QHash<qint64, QJsonObject> memberMedia;
  };

  static MavuServiceModel& of(MavuTestGateway& gateway);

  // Accounts and sessions.
  Account& addAccount(Account account);
  Account* account(qint64 id);
  Account* accountByLogin(const QString& login);
  QJsonObject userRecord(qint64 id) const;
  // A JWT-shaped token whose payload holds `uid`; registered as a session.
  QString issueToken(qint64 userId);
  std::optional<qint64> signedIn(const MavuGatewayCall& call) const;

  // Social graph.
  bool areFriends(qint64 a, qint64 b) const;
  void makeFriends(qint64 a, qint64 b);
  void unfriend(qint64 a, qint64 b);
  QList<qint64> friendsOf(qint64 userId) const;
  QList<qint64> accountIds() const { return _accounts.keys(); }
  struct FriendRequest {
    qint64 id = 0;
    qint64 from = 0;
    qint64 to = 0;
    qint64 time = 0;
  };
  QList<FriendRequest> friendRequests;
  QHash<qint64, qint64> lastSeen;  // user id -> heartbeat time

  // Conversations.
  Conversation& addConversation(Conversation conversation);
  Conversation* conversation(qint64 id);
  Conversation* directConversation(qint64 a, qint64 b);
  // The user's conversations, the most recently active first (by the last
  // visible message's time, else the creation time; then by id).
  QList<Conversation*> conversationsOf(qint64 userId);
  Message& addMessage(qint64 conversationId, qint64 userId, const QString& text,
                      QJsonObject media = {});
  QList<Message*> visibleMessages(const Conversation& conversation, qint64 viewer);
  Message* message(qint64 id);
  QJsonObject messageRecord(const Message& message, qint64 viewer) const;
  QJsonObject conversationRecord(Conversation& conversation, qint64 viewer);

  // Notifications.
  // Adds an item to the user's inbox (id, time, created_at, read and the
  // actor's id are filled in; `text` gives `body`) and tells the listeners.
  QJsonObject notify(qint64 userId, QJsonObject item);
  // Told the user id of every new inbox item (a held poll waits on it).
  QList<std::function<void(qint64)>> notificationListeners;
  QHash<qint64, QJsonArray> notifications;  // user id -> items, oldest first

  QHash<QString, Call> calls;
  // What mavu/calls/ice_config hands out, and how long a call rings before
  // it turns "missed".
  QJsonArray iceServers{
      QJsonObject{{QStringLiteral("urls"), QJsonArray{QStringLiteral("stun:127.0.0.1:3478")}}}};
  qint64 callRingSeconds = 60;
  // The port every candidate handed out by mavu/calls/state is rewritten to
  // (a closed one makes ICE fail); 0 leaves them alone.
  int callCandidatePort = 0;
  // Seconds of ringing left; a call past its ring turns "missed".
  qint64 ringLeft(Call& call) const;
  QHash<QString, Room> rooms;
  // mavu/chat/direct: each member's device in a conversation and when it
  // last asked, the SDP texts by (conversation, from device, to device), the
  // words to mask, and how long a silent device still counts as there.
  struct DirectDevice {
    QString token;
    qint64 seenAtMs = 0;
  };
  QHash<qint64, QHash<qint64, DirectDevice>> directDevices;  // conversation -> user -> device
  QHash<QString, QString> directSdp;
  QJsonArray directRules;
  qint64 directLiveMs = 60000;

  // Catalogues and content: records as the service answers them.
  QJsonArray movies;
  QJsonArray genres;
  QHash<qint64, QJsonArray> movieComments;  // movie id -> comments
  QJsonArray tracks;                        // music library tracks
  QJsonArray playlists;
  // The music library's own state: favourite and recent ids, playlists by
  // name, the actions received in order, and its fault switches: the Nth
  // library action from now fails with 503 unstored (0: none), or every
  // action is stored and then answered with 503.
  QJsonArray musicFavorites;
  QJsonArray musicRecent;
  QJsonObject musicPlaylists;
  QList<QJsonObject> musicActions;
  int musicFailingAction = 0;
  bool musicFailAfterStoring = false;
  MavuSongStudioModel songStudio;  // the music studio's song jobs
  QJsonArray posts;                         // feed posts, newest first
  QHash<QString, QJsonArray> postComments;  // post id -> comments
  QJsonArray stories;
  QJsonArray stickers;
  QJsonArray giftCatalog;                   // {id, name, category_id, image_url}
  QJsonArray giftCategories;                // {id, name}
  QHash<qint64, QJsonArray> receivedGifts;  // user id -> gifts, newest first
  QHash<qint64, QJsonArray> clips;          // singer clips by user
  QJsonArray storageTargets;
  QHash<QString, QJsonObject> translationJobs;   // assistant job id -> job
  QHash<qint64, QJsonArray> assistantKnowledge;  // user id -> the AI knowledge items

  // Registration lists.
  QJsonArray userGroups;
  QJsonArray genders;
  QJsonArray customFields;

  qint64 nextId();
  static qint64 now();
  static QString randomHex(int bytes);

 private:
  explicit MavuServiceModel(MavuTestGateway& gateway);

  MavuTestGateway& _gateway;
  QMap<qint64, Account> _accounts;
  QSet<QPair<qint64, qint64>> _friendships;  // (smaller, larger)
  QMap<qint64, Conversation> _conversations;
  QMap<qint64, Message> _messages;
  QByteArray _tokenSecret;
  qint64 _nextId = 5000;
};

// Answers shared by the named routes.
MavuGatewayReply mavuNotFound(const QString& message);
MavuGatewayReply mavuBadRequest(const QString& message, const QString& code = QString());

// A route that needs a signed-in user; others get HTTP 401.
using MavuUserRoute = std::function<MavuGatewayReply(MavuServiceModel& model, qint64 me,
                                                     const MavuGatewayCall& call)>;
void mavuRouteSignedIn(MavuTestGateway& gateway, const QString& path, MavuUserRoute route);

// Text of a body or query value (numbers as integers).
QString mavuText(const QJsonValue& value);
// Integer of a body or query value given as number or decimal text; 0 when neither.
qint64 mavuInteger(const QJsonValue& value);
// The site the client spoke to, as the service answers addresses on its own
// site: the demo client knows the gateway as localhost, the suites as
// 127.0.0.1, and each takes media from its own site only.
QString mavuSiteOf(MavuTestGateway& gateway, const MavuGatewayCall& call);
// `address` on `site` when it is on the gateway's own address; else as it is.
QString mavuOnSite(MavuTestGateway& gateway, const QString& site, const QString& address);
