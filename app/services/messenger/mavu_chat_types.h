#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

#include "services/people/mavu_activity_status.h"

// One page of a conversation's history as the server gives it, or as the
// conversation screen rebuilds it from its local history.
struct MavuChatMessagePage {
  QList<QJsonObject> messages;
  // The cursor that asks for the next older page; none when there is no more.
  std::optional<QString> nextCursor;
  // The answer stated the pinned message (null or a valid record).
  bool pinnedKnown = false;
  std::optional<QJsonObject> pinnedMessage;
  // Known message ids that the server reports removed.
  QSet<QString> removedMessageIds;
  // Receipt records of known messages by message id.
  QMap<QString, QJsonObject> receiptUpdates;
  std::optional<qint64> clearedThroughMessageId;
  bool receiptAck = false;
  bool peerActivityKnown = false;
  std::optional<MavuActivityStatus> peerActivity;
};

// Message reactions, in their fixed order; each travels under its name.
enum class MavuChatReaction { love, like, haha, yay, wow, sad, angry };
QString mavuChatReactionName(MavuChatReaction reaction);
// The reaction named by a text, none for any other text.
std::optional<MavuChatReaction> mavuChatReactionFromWire(const QString& text);

// Who a deletion removes the messages for; sent and echoed under its name.
enum class MavuMessageDeletionScope { me, everyone };
QString mavuMessageDeletionScopeName(MavuMessageDeletionScope scope);

// One sticker of the service's list, read once from its map. Texts are
// the map's values as text (empty when absent).
struct MavuChatSticker {
  QString id;
  QString code;
  QString url;
  QString title;  // trimmed
  QString categoryId;
  QString category;  // the category's name, trimmed
  // `enabled` is none of false, 0 and "0".
  bool enabled = true;

  static MavuChatSticker read(const QJsonObject& map);
  bool operator==(const MavuChatSticker&) const = default;
};

// The details of a chat message's music attachment, ready to play.
struct MavuChatMusicDetails {
  QString artist;
  QString title;
  QString url;
};
