// The post composer's records: its author, read from the profile summary,
// and the service's answer to a publication.
#pragma once

#include <QtCore/QString>

#include <optional>

class QJsonObject;

struct MavuNewsAuthor {
  // "Имя Фамилия", else a full name or the user name; empty without any.
  QString name;
  QString picture;
  // The user name when the profile has one.
  std::optional<QString> userName;

  // From the summary's `data.user`; none when the answer has no user.
  static std::optional<MavuNewsAuthor> readSummary(const QJsonObject& answer);
  bool operator==(const MavuNewsAuthor&) const = default;
};

struct MavuPublishedNews {
  QString postId;
  QString postType;
  // The text as the service stored it.
  QString text;
  // The post waits for a moderator.
  bool pendingApproval = false;
  // A video still being processed.
  bool processing = false;

  static MavuPublishedNews read(const QJsonObject& data);
  bool operator==(const MavuPublishedNews&) const = default;
};
