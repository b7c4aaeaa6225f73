// How message maps are read: ids, numbers, text, ownership, order, sameness,
// time, reply quotes, sticker codes and receipt levels. A message stays the
// map the service sent; the shown history holds shared maps, so a message
// that did not change is the same object and compares at once.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>

#include <memory>
#include <optional>
#include <utility>

#include "services/messenger/mavu_chat_types.h"

enum class MavuOwnership { own, notOwn, unknown };

// A shown message: the service's map kept whole (sameness compares it and the
// local history writes it back), with what the conversation reads of it read
// once. Shared and never changed in place.
struct MavuShownMessage {
  QJsonObject map;
  // MavuMessengerPlus::id and its integer parse.
  QString id;
  std::optional<qint64> number;
  // MavuMessengerPlus::body: the text as sent.
  QString text;
  // MavuChatMessages::body: the text, "[Медиа]" for a media message without one.
  QString body;
  // The sending time in UTC; none when the message has none.
  std::optional<QDateTime> instant;
  MavuOwnership ownership = MavuOwnership::unknown;
  // The text forms of the present `user_id`, `author_id`, `from_user_id`.
  QStringList authorIds;
  // The first of them that is not null, trimmed; "" when none.
  QString authorId;
  // `user_firstname` and `user_lastname`, trimmed.
  QString firstName;
  QString lastName;
  // `mavu_direct_id` as text; "" when none.
  QString directId;
  // `page_id` as a whole number; 0 when none (a message sent as a page).
  qint64 pageId = 0;
  // 2 read, 1 delivered, 0 none.
  int receipt = 0;
  bool receiptGroup = false;
  // The user's own reaction, and every reaction's count (0 to 2^30) in the
  // fixed order.
  std::optional<MavuChatReaction> ownReaction;
  std::array<int, kMavuChatReactions> reactions{};

  qint64 numberOrZero() const { return number.value_or(0); }
  // The sending time in local time.
  std::optional<QDateTime> date() const;
  // Own by the explicit flag, else by an author id equal to `selfId`.
  bool mine(const std::optional<QString>& selfId) const;
  // Every reaction with its count in the fixed order; the own one counts at
  // least once.
  QList<QPair<MavuChatReaction, int>> reactionCounts() const;
  // The message with the user's own reaction changed to `chosen` (none:
  // taken back) and the counts moved with it, written into its map as the
  // service sends them.
  std::shared_ptr<const MavuShownMessage> withOwnReaction(
      std::optional<MavuChatReaction> chosen) const;
};
using MavuChatMessage = std::shared_ptr<const MavuShownMessage>;
MavuChatMessage mavuChatMessage(QJsonObject map);
QList<MavuChatMessage> mavuChatMessages(const QList<QJsonObject>& maps);
QList<QJsonObject> mavuChatMaps(const QList<MavuChatMessage>& messages);

// What a send answer's data tells the conversation: the conversation the
// message went to and, when the answer names it, the message it became.
struct MavuChatSent {
  // `conversation_id` of `data.conversation`, else of `data`; "" when none.
  QString conversationId;
  // Its `last_message` when that is a map with an id of at least 1; else null.
  MavuChatMessage lastMessage;
  // Its `last_message_id` as text.
  QString lastMessageId;

  static MavuChatSent read(const QJsonValue& data);
};

// A known message's receipt change that a history page reports.
struct MavuChatReceiptUpdate {
  QJsonValue readAt;
  QJsonValue deliveredAt;
  // Only an exact true counts.
  bool group = false;

  static MavuChatReceiptUpdate read(const QJsonObject& update);
};

// One page of a conversation's history as the server gives it, or as the
// conversation screen rebuilds it from its local history; each message
// read once.
struct MavuChatMessagePage {
  // In the service's order (either end may be the newest).
  QList<MavuChatMessage> messages;
  // The cursor that asks for the next older page; none when there is no more.
  std::optional<QString> nextCursor;
  // The answer stated the pinned message (null or a valid record).
  bool pinnedKnown = false;
  // The pinned message of this conversation; null when none.
  MavuChatMessage pinnedMessage;
  // Known message ids that the server reports removed.
  QSet<QString> removedMessageIds;
  // Receipt changes of known messages by message id.
  QMap<QString, MavuChatReceiptUpdate> receiptUpdates;
  std::optional<qint64> clearedThroughMessageId;
  bool receiptAck = false;
  bool peerActivityKnown = false;
  std::optional<MavuActivityStatus> peerActivity;
};

struct MavuMessengerPlus {
  // "message_id", else "id", as trimmed text; "" when neither is present.
  static QString id(const QJsonObject& message);
  // The first present text key, not trimmed; "" when none.
  static QString body(const QJsonObject& message);

  // An attachment named by a marker "[MAVU:KIND:32 hex]"; kind in lower case.
  struct Attachment {
    QString id;
    QString kind;
    bool operator==(const Attachment&) const = default;
  };
  // A label with its Material icon name.
  struct Label {
    QString text;
    QString icon;
    bool operator==(const Label&) const = default;
  };
  static QList<Attachment> attachments(const QString& text);
  static QString textWithoutAttachments(const QString& text);
  // The one-line preview of a message text for lists, banners and quotes.
  static Label preview(const QString& text, bool voice = false);
  static Label attachmentLabel(const QString& kind);
  // The plain text for the clipboard and translation.
  static QString copyText(const QString& text);
  // Web links with trailing punctuation and unbalanced brackets dropped;
  // links with user information are left out.
  static QList<QUrl> webLinks(const QString& text);
};

struct MavuChatMessagePresentation {
  // The sending time, or none (zero dates, non-positive or out-of-range numbers).
  static std::optional<QDateTime> date(const QJsonObject& message);
  // The time a value gives when read as a message's "time".
  static std::optional<QDateTime> timeOf(const QJsonValue& value);
  // The same instants in UTC: reading them never consults the local zone
  // (the C library stats the zone file on each local conversion).
  static std::optional<QDateTime> instant(const QJsonObject& message);
  static std::optional<QDateTime> instantOf(const QJsonValue& value);
  // The answer without its quote, and the quote.
  static std::pair<QString, std::optional<QString>> splitReply(const QString& text);
  static std::optional<QString> stickerId(const QString& text);
  // 2 read, 1 delivered, 0 none.
  static int receipt(const QJsonObject& message);
  static QJsonObject withReceiptUpdate(const QJsonObject& message,
                                       const MavuChatReceiptUpdate& update);
};

// The conversation's readings that depend on the signed-in user's id.
struct MavuChatMessages {
  static std::optional<qint64> number(const QJsonObject& message);
  static qint64 numberOrZero(const QJsonObject& message) { return number(message).value_or(0); }
  static bool validMessageId(const QString& id);
  // Like MavuMessengerPlus::body, with "[Медиа]" for a media message without text.
  static QString body(const QJsonObject& message);
  static MavuOwnership ownershipFlag(const QJsonObject& message);
  static bool mine(const QJsonObject& message, const std::optional<QString>& selfId);
  static bool needsSelfId(const QList<QJsonObject>& messages, const std::optional<QString>& selfId);
  static bool needsSelfId(const QList<MavuChatMessage>& messages,
                          const std::optional<QString>& selfId);
  // Reversed when the ends show the list newest first; nothing else is sorted.
  static QList<MavuChatMessage> chronological(QList<MavuChatMessage> messages);
  static bool sameMessage(const QJsonObject* a, const QJsonObject* b);
  static bool sameMessage(const MavuChatMessage& a, const MavuChatMessage& b) {
    return a == b || sameMessage(a ? &a->map : nullptr, b ? &b->map : nullptr);
  }
  static bool sameHistory(const QList<MavuChatMessage>& a, const QList<MavuChatMessage>& b);
};
