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

#include "services/gateway/mavu_byte_source.h"
#include "services/gateway/mavu_json.h"
#include "services/messenger/mavu_chat_list_record.h"
#include "services/messenger/mavu_chat_message_presentation.h"
#include "services/messenger/mavu_chat_types.h"

class MavuApi;
class MavuServices;
struct MavuChatPreviewAcknowledgements;

// Chat and conversation operations: history pages with receipts and pins,
// sending, reactions, deletions, automation settings, chat media, stickers,
// contacts and groups. Keeps which conversation previews it has acknowledged
// as delivered, for its own life.
// Keep the object until the tasks it returned have finished; the owner of the
// client keeps one for the client's life, so previews are acknowledged once.
class MavuChatOperations {
 public:
  explicit MavuChatOperations(MavuApi& api);

  QCoro::Task<MavuChatMessagePage> chatMessagePage(QString conversationId,
                                                   std::optional<QString> cursor = std::nullopt,
                                                   QStringList knownMessageIds = {});
  // Delivery and read receipts: message id -> read, in the given order.
  QCoro::Task<void> _sendChatReceipts(std::optional<QString> conversationId,
                                      QList<QPair<qint64, bool>> receipts);
  QCoro::Task<QList<QJsonObject>> conversations();
  // The same list, each conversation read once.
  QCoro::Task<QList<MavuChatConversation>> conversationRecords();
  // The conversation the service names (its id, else none); none for an
  // id that is not an activity id.
  QCoro::Task<std::optional<MavuChatConversation>> conversationInfo(QString conversationId);
  // The one-to-one conversation with a user; none while there is none.
  QCoro::Task<std::optional<MavuChatConversation>> conversationForUser(QString userId);
  // Each send completes with what its answer's `data` tells.
  QCoro::Task<MavuChatSent> sendMessage(std::optional<QString> conversationId, QString message,
                                        std::optional<QString> recipientId = std::nullopt);
  QCoro::Task<MavuChatSent> sendChatMusic(QString recipientId, QString trackId);
  // Posts uploaded files as one message: `upload_id` for one file,
  // `upload_ids` in file order for several, `caption` only when not empty.
  QCoro::Task<MavuChatSent> sendChatMedia(QString recipientId, QString kind, QStringList uploadIds,
                                          QString caption = {});
  // Replaces a message's text; fails unless the answer confirms it.
  QCoro::Task<void> editChatMessage(QString messageId, QString text);
  QCoro::Task<void> setChatReaction(QString messageId, MavuChatReaction reaction, bool removing);
  // The confirmed pinned message; null after an unpin (no message id).
  QCoro::Task<MavuChatMessage> setChatPinnedMessage(QString conversationId,
                                                    std::optional<QString> messageId);
  QCoro::Task<QSet<QString>> deleteChatMessages(QString conversationId, QStringList messageIds,
                                                MavuMessageDeletionScope scope);
  // The id through which the history is now cleared.
  QCoro::Task<qint64> deleteChatForMe(QString conversationId, qint64 throughMessageId);
  QCoro::Task<MavuChatAutomationSettings> chatAutomationSettings(QString conversationId);
  // The settings as the service confirms them.
  QCoro::Task<MavuChatAutomationSettings> updateChatAutomationSettings(QString conversationId,
                                                                       qint64 autoDeleteSeconds,
                                                                       bool autoTranscribe);
  QCoro::Task<QString> chatAttachmentUrl(QString mediaId);
  QCoro::Task<MavuChatMusicDetails> chatMusicAttachment(QString mediaId);
  QCoro::Task<MavuVoiceTranscriptResult> chatVoiceRecognition(QString mediaId, QString messageId,
                                                              bool retry);
  QCoro::Task<QList<MavuChatSticker>> stickers();
  QCoro::Task<QList<QJsonObject>> contacts(QString filter = {});
  // The chat list's rows: `conversations`, `contacts` and the people
  // operations' `friends`, each record read once.
  QCoro::Task<QList<MavuChatListRecord>> chatListConversations();
  QCoro::Task<QList<MavuChatListRecord>> chatListContacts();
  QCoro::Task<QList<MavuChatListRecord>> chatListFriends();
  // The signed-in user the client's answers are for; none when signed out.
  std::optional<QString> sessionUserId() const;
  // The site's host (with its port) that pictures' site paths are links on.
  QString siteHost() const;
  // The site the client speaks to, which media addresses must stay on.
  QUrl siteUrl() const;
  // The signed-in user's id as the own profile summary names it; none when
  // it names nobody.
  QCoro::Task<std::optional<QString>> ownUserId();
  // The account's storage name, which drafts are kept under; none unknown.
  QCoro::Task<std::optional<QString>> accountName();
  // One file stored privately for a message; its upload id (32 hex digits),
  // else MavuApiException "Сервер не подтвердил загрузку файла".
  QCoro::Task<QString> uploadChatFile(QString mime, QString name,
                                      std::function<void(double)> onProgress,
                                      MavuSourceOpener openSource,
                                      std::function<bool()> shouldContinue, qint64 size);
  // Posts a text sent over the direct channel; the server's message id.
  QCoro::Task<QString> syncDirectText(QString conversationId, QString directId, QString text);
  // The new conversation's id; the same nonce names the same creation.
  QCoro::Task<QString> createChatGroup(QString name, QList<qint64> memberIds, QString nonce);
  // A pinned-message value that belongs to the conversation, read; else null.
  static MavuChatMessage _chatPin(const QJsonValue& value, const QString& conversationId);

 private:
  // Fetches with a client of its own, trusting what the site's client trusts.
  friend class MavuChatAttachmentDownload;

  MavuApi& _api;
  QCoro::Task<QJsonObject> _chatAttachment(QString mediaId);
  QString _checkedChatAttachmentUrl(const QJsonValue& url) const;

  // Shared with acknowledgements still running.
  std::shared_ptr<MavuChatPreviewAcknowledgements> _previews;
};

// The client's one chat operations object, kept by the services context (so
// each preview is acknowledged once for the client's life).
MavuChatOperations& mavuChatOperations(MavuServices& services);
