// One row of the chat list, a conversation or a person, read once from the
// server's map (or the local store's copy of it).
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

struct MavuChatListRecord {
  enum class Kind { conversation, person };
  // What `last_message` is: no such key, a message map, a plain text, or
  // anything else (null, a number).
  enum class LastMessage { absent, map, text, other };

  Kind kind = Kind::conversation;
  // The text of `conversation_id` as it came ("" or "0" for none).
  QString conversationId;
  // `conversation_id` when it is an integer above 0.
  std::optional<QString> dialogId;
  // The text of `user_id`.
  QString userId;
  // A conversation's first present `user_id`, `recipient_id` or `to_user_id`;
  // a person's `user_id`.
  std::optional<QString> recipientId;
  // `history_head_id`, `last_message_id` or the last message's `message_id`;
  // 0 when none is an integer.
  qint64 historyHead = 0;
  int unread = 0;
  QString name;  // displayName
  QString userName;
  QString nameList;
  // An https link, a site path made a link on the site, or empty.
  QString picture;
  LastMessage lastMessage = LastMessage::absent;
  // The last message's body as the messenger reads a message, or the text.
  QString lastBody;
  bool lastVoice = false;
  // The moment the time label shows, in milliseconds since 1970; none when
  // the value is missing, a real, unparsable or out of range.
  std::optional<qint64> timeMs;
  // `user_is_online` is true or "1".
  bool online = false;
  // The map as it was read; the local store writes it back unchanged, keys
  // this record does not read included. Nothing else reads it.
  QJsonObject stored;

  bool isConversation() const { return kind == Kind::conversation; }

  // `siteHost` is the site's host (with its port when it has one) that a
  // picture's site path is made a link on.
  static MavuChatListRecord read(const QJsonObject& map, Kind kind, const QString& siteHost);
  static QList<MavuChatListRecord> readAll(const QList<QJsonObject>& maps, Kind kind,
                                           const QString& siteHost);
  // What `base` reads as with every entry of `over`'s map written over its own.
  static MavuChatListRecord overlaid(const MavuChatListRecord& base, const MavuChatListRecord& over,
                                     const QString& siteHost);
};

// The `picture` (else `user_picture`) of a map: an https link, a site path
// made a link on `siteHost`, or empty.
QString mavuChatListPicture(const QJsonObject& map, const QString& siteHost);
