#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_api_types.h"
#include "services/gateway/mavu_byte_source.h"
#include "services/gateway/mavu_json.h"
#include "services/gateway/mavu_secure_store.h"

class MavuHttpClient;

// How a MavuApi is set up. The defaults are the product's; tests shorten the
// time-outs and trust their own gateway's CA.
struct MavuApiOptions {
  // The site address; the build setting MAVU_BASE_URL by default.
  QString baseUrl = defaultBaseUrl();
  // Name lookup, TCP connection and TLS handshake together.
  std::chrono::milliseconds openTimeout{15000};
  // The TCP connection attempt within the open phase (reported as a network error).
  std::chrono::milliseconds connectTimeout{12000};
  // From the request written until the response headers.
  std::chrono::milliseconds headersTimeout{25000};
  // From the response headers until the end of the body.
  std::chrono::milliseconds bodyTimeout{25000};
  // Idle keep-alive connections are dropped after this.
  std::chrono::seconds idleTimeout{15};
  // Trusted besides the system store. Empty in the product; the demo build
  // trusts its local gateway through the build setting MAVU_EXTRA_CA_FILE.
  QList<QSslCertificate> extraCaCertificates = defaultExtraCaCertificates();
  // Where the session token is kept; not owned.
  MavuSecureStore* secureStore = nullptr;

  static QString defaultBaseUrl();
  static QList<QSslCertificate> defaultExtraCaCertificates();
};

// Options of an upload besides the file itself.
struct MavuUploadOptions {
  QString kind = QStringLiteral("file");
  std::optional<QString> storageId;
  std::function<void(double)> onProgress;
  // Asked before and after every step; false cancels with "Загрузка отменена".
  std::function<bool()> shouldContinue;
};

// The single client of the service's gateway: every server operation is one
// HTTPS POST of the envelope {method, path, query, body} to
// mavu_gateway/index.php. Lives on the UI thread; nothing here blocks.
class MavuApi : public QObject {
  Q_OBJECT

 public:
  // Fails with std::invalid_argument "MAVU_BASE_URL must be an HTTPS site URL".
  // Performs no I/O.
  explicit MavuApi(MavuApiOptions options = {}, QObject* parent = nullptr);
  ~MavuApi() override;

  // One gateway call; completes with the whole answer object. The query and
  // body keep their keys in the order given (the server documents some
  // orders). Fails with std::invalid_argument "Invalid API path" before
  // sending for a bad path, with MavuApiException for every gateway, HTTP and
  // transport failure, and with MavuFormatException for a body that is not
  // valid UTF-8.
  QCoro::Task<QJsonObject> request(QString method, QString path, MavuOrderedObject query = {},
                                   MavuOrderedObject body = {});

  // GET "ping" and GET "gateway/health": the whole answer (diagnostics).
  QCoro::Task<QJsonObject> ping();
  QCoro::Task<QJsonObject> gatewayHealth();

  // The site's host name (no scheme, no port).
  QString siteName() const;
  const QUrl& siteUrl() const { return _siteUrl; }
  // The address every call is posted to.
  QUrl gatewayUrl() const;

  bool isAuthenticated() const { return _sessionToken.has_value() && !_sessionToken->isEmpty(); }

  // Drops the HTTP client and its open connections at once; requests in
  // flight fail with a network error. A later request makes a new client.
  void dispose();

  // The session token sent as x-auth-token; only the session operations set
  // or clear it.
  const std::optional<QString>& sessionToken() const { return _sessionToken; }
  void setSessionToken(std::optional<QString> token) { _sessionToken = std::move(token); }
  MavuSecureStore* secureStore() const { return _options.secureStore; }
  const MavuApiOptions& options() const { return _options; }

  // Chunked private upload: a hash pass and a send pass over two fresh
  // readings of the source. Completes with the `data` object of the finish
  // answer. Fails with MavuApiException for limits, protocol checks and
  // gateway failures, MavuStateError "Загрузка отменена" when shouldContinue
  // answers false, MavuTypeError for an answer of the wrong shape.
  QCoro::Task<QJsonObject> uploadPrivateStream(QString mime, QString name,
                                               std::function<void(double)> onProgress,
                                               MavuSourceOpener openSource,
                                               std::function<bool()> shouldContinue, qint64 size,
                                               QString kind = QStringLiteral("file"),
                                               std::optional<QString> storageId = std::nullopt);
  // The same for bytes already in memory.
  QCoro::Task<QJsonObject> uploadPrivateFile(QByteArray bytes, QString mime, QString name,
                                             MavuUploadOptions options = {});

 private:
  MavuHttpClient* http();
  QCoro::Task<QJsonObject> send(QString method, QString path, QByteArray envelope);

  MavuApiOptions _options;
  QUrl _siteUrl;
  QUrl _gatewayUrl;
  QPointer<MavuHttpClient> _http;
  std::optional<QString> _sessionToken;

 public:
  // ---------------------------------------------------------------------
  // Named operations, one file per area: mavu_api_<area>.cpp
  // ---------------------------------------------------------------------

  // Session and account (mavu_api_session.cpp) -----------------------------
  // Secure-store key of the session token.
  static const QString kSessionTokenKey;
  // The user id (decimal, no sign, no leading zero) in a token's payload `uid`.
  static std::optional<QString> userIdFromToken(const QString& token);

  // Makes the stored token the held one (none when the store has none).
  QCoro::Task<void> restoreSession();
  // The held token, else the stored one (read, not kept). For requests only:
  // per-account storage is named with MavuAccountStorage::accountName.
  QCoro::Task<std::optional<QString>> nativeBackgroundSession();
  // Forgets the held token, then deletes the stored copy.
  QCoro::Task<void> clearSession();
  // Ends the session on the server when one is held; always clears it.
  QCoro::Task<void> signOut();
  // The signed-in user's id from the held token, read anew on every call.
  std::optional<QString> sessionUserId() const;

  // The user id when the server asks for a second factor; otherwise the
  // token was stored and the result is none.
  QCoro::Task<std::optional<QString>> signIn(QString login, QString password);
  QCoro::Task<void> twoFactor(QString code, QString userId);
  // `extra` entries follow the named fields in their order.
  QCoro::Task<QJsonObject> signUp(QString email, QString firstName, QString lastName,
                                  QString password, QString phone, MavuOrderedObject extra,
                                  QString username);
  QCoro::Task<void> activateAccount(QString code);
  QCoro::Task<void> resendActivationCode();
  QCoro::Task<void> requestPasswordReset(QString email);
  QCoro::Task<void> confirmPasswordReset(QString email, QString resetKey);
  QCoro::Task<void> resetPassword(QString email, QString resetKey, QString password);
  QCoro::Task<QList<QJsonObject>> registrationGroups();
  QCoro::Task<QList<QJsonObject>> registrationGenders();
  QCoro::Task<QList<QJsonObject>> registrationCustomFields();
  // No call unless the id has 1 to 4096 characters.
  QCoro::Task<void> unregisterFcmInstallation(QString installationId);

  // Chat and conversations (mavu_api_chat.cpp) -----------------------------
  QCoro::Task<MavuChatMessagePage> chatMessagePage(QString conversationId,
                                                   std::optional<QString> cursor = std::nullopt,
                                                   QStringList knownMessageIds = {});
  // Delivery and read receipts: message id -> read, in the given order.
  QCoro::Task<void> _sendChatReceipts(std::optional<QString> conversationId,
                                      QList<QPair<qint64, bool>> receipts);
  QCoro::Task<QList<QJsonObject>> conversations();
  QCoro::Task<std::optional<QJsonObject>> conversationInfo(QString conversationId);
  QCoro::Task<std::optional<QJsonObject>> conversationForUser(QString userId);
  QCoro::Task<QJsonObject> sendMessage(std::optional<QString> conversationId, QString message,
                                       std::optional<QString> recipientId = std::nullopt);
  QCoro::Task<QJsonObject> sendChatMusic(QString recipientId, QString trackId);
  QCoro::Task<void> setChatReaction(QString messageId, MavuChatReaction reaction, bool removing);
  // The confirmed pinned message; none after an unpin (no message id).
  QCoro::Task<std::optional<QJsonObject>> setChatPinnedMessage(QString conversationId,
                                                               std::optional<QString> messageId);
  QCoro::Task<QSet<QString>> deleteChatMessages(QString conversationId, QStringList messageIds,
                                                MavuMessageDeletionScope scope);
  // The id through which the history is now cleared.
  QCoro::Task<qint64> deleteChatForMe(QString conversationId, qint64 throughMessageId);
  QCoro::Task<QJsonObject> chatAutomationSettings(QString conversationId);
  QCoro::Task<QJsonObject> updateChatAutomationSettings(QString conversationId,
                                                        qint64 autoDeleteSeconds,
                                                        bool autoTranscribe);
  QCoro::Task<QString> chatAttachmentUrl(QString mediaId);
  QCoro::Task<MavuChatMusicAttachment> chatMusicAttachment(QString mediaId);
  QCoro::Task<QJsonObject> chatVoiceRecognition(QString mediaId, QString messageId, bool retry);
  QCoro::Task<QList<QJsonObject>> stickers();
  QCoro::Task<QList<QJsonObject>> contacts(QString filter = {});
  // The new conversation's id; the same nonce names the same creation.
  QCoro::Task<QString> createChatGroup(QString name, QList<qint64> memberIds, QString nonce);
  // A copy of a pinned-message value that belongs to the conversation.
  static std::optional<QJsonObject> _chatPin(const QJsonValue& value,
                                             const QString& conversationId);

  // People, presence, calls and notifications (mavu_api_people.cpp) --------
  QCoro::Task<QList<QJsonObject>> friends();
  QCoro::Task<QJsonObject> friendRequests(std::optional<QString> before = std::nullopt,
                                          std::optional<QString> userId = std::nullopt);
  QCoro::Task<void> answerFriendRequest(QString requestId, bool accept);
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
  QCoro::Task<QJsonObject> iceConfiguration();
  QCoro::Task<QString> startCall(QString recipientId, QString kind, QString offerSdp);
  QCoro::Task<QJsonObject> callState(QString callId, qint64 after);
  QCoro::Task<void> sendIce(QString callId, QJsonObject candidate);
  QCoro::Task<void> respondCall(QString callId, bool accept,
                                std::optional<QString> answer = std::nullopt);
  QCoro::Task<void> endCall(QString callId);
  // The incoming call waiting for the user, none when there is none.
  QCoro::Task<std::optional<QJsonObject>> pendingCall();
  QCoro::Task<QJsonObject> callDetails(QString callId);

  // Cinema, watch rooms and listening rooms (mavu_api_cinema.cpp) ----------
  QCoro::Task<QJsonObject> movies(MavuMovieQuery query = {});
  QCoro::Task<QList<QJsonObject>> movieGenres();
  QCoro::Task<QJsonObject> movieDetail(qint64 titleId);
  QCoro::Task<QJsonObject> movieComments(qint64 titleId, std::optional<QJsonValue> before = {},
                                         std::optional<qint64> parentCommentId = {});
  QCoro::Task<void> addMovieComment(qint64 titleId, QString message, QString nonce,
                                    std::optional<qint64> parentCommentId = {});
  QCoro::Task<void> deleteMovieComment(qint64 titleId, qint64 commentId);
  QCoro::Task<QJsonObject> moviePlayback(qint64 titleId);
  QCoro::Task<QJsonObject> moviePlaybackFromSource(qint64 titleId, QString sourceId,
                                                   bool refresh = false);
  QCoro::Task<QJsonObject> refreshMoviePlayback(qint64 titleId);
  QCoro::Task<QJsonObject> mavuPlayerAd();
  QCoro::Task<QJsonObject> watchCreate(qint64 titleId, QStringList userIds);
  QCoro::Task<QJsonObject> listeningCreate(QString trackId, QStringList userIds);
  QCoro::Task<QJsonObject> watchJoin(QString roomId);
  QCoro::Task<void> watchLeave(QString roomId);
  QCoro::Task<QJsonObject> watchState(QString roomId, qint64 messageAfter, qint64 signalAfter);
  QCoro::Task<void> watchPlayback(QString roomId, bool playing, qint64 positionMs, double rate);
  QCoro::Task<void> listeningPlayback(QString roomId, bool playing, qint64 positionMs,
                                      qint64 trackRevision, double rate);
  QCoro::Task<QJsonObject> listeningSelectTrack(QString roomId, QString nextTrackId,
                                                qint64 trackRevision);
  QCoro::Task<QJsonObject> listeningUpdateQueue(QString roomId, MavuListeningQueueAction action,
                                                qint64 queueRevision,
                                                std::optional<QString> queueTrackId,
                                                qint64 trackRevision, bool autoplay = false);
  QCoro::Task<void> watchMessage(QString roomId, QString text);
  QCoro::Task<void> watchInvite(QString roomId, QStringList userIds);
  QCoro::Task<void> watchSignal(QString roomId, QString ownSessionId, QJsonObject payload,
                                QString peerUserId, QString peerSessionId, QString type);
  QCoro::Task<QJsonObject> watchMedia(QString roomId, QString kind);
  QCoro::Task<void> watchDecline(QString roomId);
  QCoro::Task<QList<QJsonObject>> watchPending();

  // Music (mavu_api_music.cpp) ---------------------------------------------
  QCoro::Task<QJsonObject> musicLibrary();
  // The body goes out unchanged; it holds its own `action`.
  QCoro::Task<void> musicAction(MavuOrderedObject body);
  QCoro::Task<QJsonObject> musicStream(QString trackId);
  QCoro::Task<void> setMusicPresence(MavuMusicPresence presence);
  QCoro::Task<QJsonObject> musicLyrics(QString trackId, MavuLyricsOptions options = {});
  QCoro::Task<QJsonObject> musicKaraokeMix(QString trackId, bool generate);
  QCoro::Task<QJsonObject> musicStudioJobs();
  QCoro::Task<QJsonObject> createMusicStudioSong(MavuStudioSongRequest song);
  QCoro::Task<QJsonObject> cancelMusicStudioJob(QString jobId);

  // Feed, comments and stories (mavu_api_feed.cpp) ------------------------
  QCoro::Task<QJsonObject> verifiedFeed(qint64 offset = 0,
                                        QString mode = QStringLiteral("official"));
  QCoro::Task<QList<QJsonObject>> profilePosts(QString userId = QStringLiteral("0"));
  QCoro::Task<QJsonObject> reactToFeedPost(QString postId, bool like,
                                           std::optional<QString> profileUserId = std::nullopt);
  QCoro::Task<QJsonObject> repostFeedPost(QString postId,
                                          std::optional<QString> profileUserId = std::nullopt);
  QCoro::Task<QJsonObject> manageFeedPost(QString postId, QString action,
                                          std::optional<QString> message = std::nullopt,
                                          std::optional<QString> profileUserId = std::nullopt);
  // The post's new view count; none when the answer has no usable count.
  QCoro::Task<std::optional<qint64>> recordFeedPostView(QString postId);
  // The post's page on the site; std::invalid_argument "Invalid post ID".
  QUrl postUrl(const QString& postId) const;
  QCoro::Task<QJsonObject> createFeedNews(QString message, QJsonArray attachments,
                                          QString musicTitle, QStringList musicTracks);
  QCoro::Task<QJsonObject> _feedComments(QString postId, int page,
                                         std::optional<QString> parentCommentId = std::nullopt,
                                         bool activity = false,
                                         std::optional<QString> profileUserId = std::nullopt);
  QCoro::Task<QJsonObject> activityComments(QString postId, int page,
                                            std::optional<QString> parentCommentId = std::nullopt);
  QCoro::Task<QJsonObject> addFeedComment(QString postId, QString message,
                                          std::optional<QString> parentCommentId = std::nullopt,
                                          std::optional<QString> profileUserId = std::nullopt);
  // The post's new comment count.
  QCoro::Task<qint64> deleteFeedComment(QString postId, QString commentId,
                                        std::optional<QString> profileUserId = std::nullopt);
  QCoro::Task<QJsonObject> aiActivityStatistics();
  QCoro::Task<QJsonObject> activityPost(QString activityPostId, bool photo);
  QCoro::Task<QList<QJsonObject>> stories();
  QCoro::Task<void> createStory(MavuStoryDraft story);
  QCoro::Task<QJsonObject> storyViewers(QString storyId, qint64 offset);
  QCoro::Task<QJsonObject> voteStory(QString storyId, int option);
  QCoro::Task<QList<QJsonObject>> storyMusic(QString tab);

  // Profile, gifts, storage and preferences (mavu_api_profile.cpp) ----------
  static const QStringList kProfileTemplates;
  static const QStringList kInterfaceDesigns;
  QCoro::Task<QJsonObject> profileSummary();
  QCoro::Task<QJsonObject> settings();
  QCoro::Task<QJsonObject> friendProfile(QString userId, int page = 0);
  QCoro::Task<QList<QJsonObject>> professionalProfile(QString userId, QString role);
  QCoro::Task<QJsonObject> profileAchievements();
  QCoro::Task<void> updateProfileBiography(QString biography);
  QCoro::Task<QJsonObject> updateProfilePhoto(QString kind, QByteArray jpeg,
                                              std::function<void(double)> onProgress = {});
  QCoro::Task<QJsonObject> profileGifts(std::optional<QString> profileId = std::nullopt,
                                        std::optional<QJsonValue> before = std::nullopt);
  QCoro::Task<QJsonObject> sendProfileGift(qint64 giftId, QString nonce, QString note,
                                           QString recipientId);
  QCoro::Task<QJsonObject> singerClips(qint64 offset, std::optional<QString> userId = std::nullopt);
  QCoro::Task<void> changeSingerClip(QString clipId, QString action,
                                     std::optional<QString> title = std::nullopt,
                                     std::optional<QString> description = std::nullopt,
                                     std::optional<bool> enabled = std::nullopt);
  QCoro::Task<QString> profileTemplate();
  QCoro::Task<QString> updateProfileTemplate(QString templateId);
  QCoro::Task<QString> interfaceDesign();
  QCoro::Task<QString> updateInterfaceDesign(QString design);
  QCoro::Task<bool> googleLinkStatus();
  QCoro::Task<QList<QJsonObject>> storageTargets();
  QCoro::Task<QList<QJsonObject>> storageFiles();
  QCoro::Task<QJsonObject> storageStatus(QString uploadId);
  QCoro::Task<QJsonObject> storageSendNow(QString uploadId);

  // Text translation (mavu_api_translation.cpp) -----------------------------
  // The translation of a text into a language named in English. `isCurrent`
  // tells whether the caller still wants it. Translations of one client run
  // one after another and are cached per account, language and text.
  QCoro::Task<QString> translateText(QString text, QString language,
                                     std::function<bool()> isCurrent);
  void setTranslationTiming(MavuTranslationTiming timing);

 private:
  QCoro::Task<void> _storeToken(QJsonObject answer);
  QCoro::Task<QList<QJsonObject>> _registrationList(QString path);
  QCoro::Task<void> _acknowledgeChatPreviews(QList<QJsonObject> conversations, QString token);
  QCoro::Task<QJsonObject> _chatAttachment(QString mediaId);
  QString _checkedChatAttachmentUrl(const QJsonValue& url) const;
  QCoro::Task<QJsonObject> _watch(QString method, QString subPath, QJsonObject query,
                                  MavuOrderedObject body);
  MavuTranslationState& _translation();
  QCoro::Task<QString> _requestTranslation(QString part, QString language,
                                           std::function<bool()> isCurrent);

  QList<qint64> _acknowledgedPreviewIds;
  std::optional<QString> _acknowledgedPreviewToken;
  bool _acknowledgingPreviews = false;
  // Made on first use; shared_ptr so this header needs no complete type.
  std::shared_ptr<MavuTranslationState> _translationState;
};
