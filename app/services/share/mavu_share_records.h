// What the service's sharing answers hold, read once: an inbox entry (a
// stored file or a nearby device's request) and a person one may send to.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

struct MavuShareEntry {
  QString id;    // the transfer id in its text form
  QString mode;  // "remote" or "nearby"
  bool isSelf = false;
  QString status;
  QString filename;
  qint64 bytes = 0;  // 0 when missing or unreadable
  // Unix seconds, only when a real time was given.
  std::optional<qint64> expiresAt;
  QString sender;  // the sender's user id as text
  QString firstName;
  QString lastName;
  QString login;

  bool isNearbyRequest() const {
    return mode == QLatin1String("nearby") && status == QLatin1String("pending");
  }

  static MavuShareEntry read(const QJsonObject& item);
  bool operator==(const MavuShareEntry&) const = default;
};

struct MavuShareRecipient {
  QString userId;
  QString firstName;
  QString lastName;
  QString login;
  QString picture;

  static MavuShareRecipient read(const QJsonObject& item);
  bool operator==(const MavuShareRecipient&) const = default;
};

// Where an accepted entry's bytes are and what they must hash to.
struct MavuShareDownloadLink {
  QString url;
  QString sha256;
};
