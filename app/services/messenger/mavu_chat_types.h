#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

#include "services/people/mavu_activity_person.h"

#include "services/profile/mavu_activity_status.h"

// Message reactions, in their fixed order; each travels under its name.
enum class MavuChatReaction { love, like, haha, yay, wow, sad, angry };
inline constexpr int kMavuChatReactions = int(MavuChatReaction::angry) + 1;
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

// A conversation of the service's list as the conversation page reads it:
// where to send, what to call it, and who the other member is.
struct MavuChatConversation {
  // `conversation_id`, else `conversationId`, trimmed.
  QString id;
  // `id`, trimmed: some lists name the conversation only by it.
  QString plainId;
  // The shared display name ("Пользователь" when it has none).
  QString name;
  // More than one other member: `multiple_recipients`, a node, or two recipients.
  bool group = false;
  // The user ids the map names as a member, in the order of preference, each
  // of the shared id form (1 to 12 digits, no leading zero).
  QStringList members;
  // The other person of a one-to-one conversation, with his badges; none for
  // a group or a record that does not name him.
  std::optional<MavuActivityPerson> person;

  // The other member of a one-to-one conversation; none for a group or a
  // conversation that names only `ownId`.
  std::optional<QString> peerId(const std::optional<QString>& ownId) const;
  static MavuChatConversation read(const QJsonObject& map);
  static QList<MavuChatConversation> readAll(const QList<QJsonObject>& maps);
};

// A voice message's recognition answer, read once.
struct MavuVoiceTranscriptResult {
  // `status` as text; "ready" when absent or null.
  QString status = QStringLiteral("ready");
  // `progress` when it is a number.
  std::optional<double> progress;
  // `transcript` as text; empty when absent or null.
  QString transcript;
  // `language` when it is a text.
  QString language;
  // Only an exact true counts.
  bool languageUncertain = false;
  // `message` when it is a text.
  QString message;

  static MavuVoiceTranscriptResult read(const QJsonObject& map);
  bool operator==(const MavuVoiceTranscriptResult&) const = default;
};

// A conversation's automation settings as the service answers them.
struct MavuChatAutomationSettings {
  // `auto_delete_seconds` when it is an integer (a number or its text).
  std::optional<qint64> autoDeleteSeconds;
  // `auto_transcribe` is true, 1 or "1".
  bool autoTranscribe = false;

  static MavuChatAutomationSettings read(const QJsonObject& map);
  bool operator==(const MavuChatAutomationSettings&) const = default;
};

// The details of a chat message's music attachment, ready to play.
struct MavuChatMusicDetails {
  QString artist;
  QString title;
  QString url;
};
