// A clip item and a track of a singer as the service lists them, read once
// where the operations receive them. The whole map stays with it: its video sources are
// read by the feed's rules, which the profile operations sit below.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

struct MavuSingerClipItem {
  // Every text in text form.
  QString clipId;
  QString title;
  QString description;
  // A `title` present and not null (an empty one included).
  bool hasTitle = false;
  // `video_thumbnail` only as an https link with a host, else empty.
  QString thumbnail;
  // Only the boolean true sets them.
  bool hidden = false;
  bool onBanner = false;
  QJsonObject record;

  static MavuSingerClipItem read(const QJsonObject& record);
  static QList<MavuSingerClipItem> readAll(const QList<QJsonObject>& records);
};

// A page of `mavu/profile/clips`.
struct MavuSingerClipsPage {
  QList<MavuSingerClipItem> items;
  // None at the last page.
  std::optional<qint64> nextOffset;

  static MavuSingerClipsPage read(const QJsonObject& data);
};

// A track of a singer's page as the release card shows it; texts in text
// form, the album trimmed.
struct MavuSingerTrack {
  QString title;
  QString album;
  QString cover;

  static MavuSingerTrack read(const QJsonObject& record);
};

namespace mavu::clips {

// `next_offset` as a whole number, else none.
std::optional<qint64> nextOffset(const QJsonValue& value);

}  // namespace mavu::clips
