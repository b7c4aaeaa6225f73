// A user's gifts and the gift catalogue as the gifts page uses them, read
// once where the operations receive them.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

// A received gift or a gift of the catalogue.
struct MavuGift {
  // `id` in text form, and as an integer when its text is one.
  QString idText;
  std::optional<qint64> id;
  // None when absent or null.
  std::optional<QString> name;
  QString imageUrl;
  // Only a non-empty text.
  QString senderName;
  // Invalid when absent or not an ISO date.
  QDateTime sentAt;
  QString note;
  std::optional<qint64> categoryId;

  static MavuGift read(const QJsonObject& record);
};

struct MavuGiftCategory {
  qint64 id = 0;
  QString name;
};

// One answer of `mavu/gifts`.
struct MavuGiftsPage {
  QList<MavuGift> received;
  // Empty at the last page.
  QString nextCursor;
  // Hidden only when the answer says so.
  bool canViewReceived = true;
  bool canSend = false;
  // The profile the answer is about, in text form.
  QString profileId;
  // In their order, one per integer id (a later name wins).
  QList<MavuGiftCategory> categories;
  QList<MavuGift> catalog;

  static MavuGiftsPage read(const QJsonObject& data);
};

// The service's acknowledgement of a send.
struct MavuGiftSent {
  MavuGift gift;
  // The send was recognised by its nonce as one already delivered.
  bool repeat = false;
};
