// How message maps are read: ids, numbers, text, ownership, order, sameness,
// time, reply quotes, sticker codes and receipt levels. A message stays the
// map the service sent; the shown history holds shared maps, so a message
// that did not change is the same object and compares at once.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <utility>

// A shown message: the service's map with its id and number read once,
// shared and never changed in place.
struct MavuShownMessage {
  QJsonObject map;
  QString id;
  std::optional<qint64> number;
  qint64 numberOrZero() const { return number.value_or(0); }
};
using MavuChatMessage = std::shared_ptr<const MavuShownMessage>;
MavuChatMessage mavuChatMessage(QJsonObject map);
QList<MavuChatMessage> mavuChatMessages(const QList<QJsonObject>& maps);
QList<QJsonObject> mavuChatMaps(const QList<MavuChatMessage>& messages);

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
  static QJsonObject withReceiptUpdate(const QJsonObject& message, const QJsonObject& update);
};

enum class MavuOwnership { own, notOwn, unknown };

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
  static QList<QJsonObject> chronological(QList<QJsonObject> messages);
  static bool sameMessage(const QJsonObject* a, const QJsonObject* b);
  static bool sameMessage(const MavuChatMessage& a, const MavuChatMessage& b) {
    return a == b || sameMessage(a ? &a->map : nullptr, b ? &b->map : nullptr);
  }
  static bool sameHistory(const QList<MavuChatMessage>& a, const QList<MavuChatMessage>& b);
};
