// One track of the Jamendo catalogue, read once from an item of the search
// reply. It becomes a track of the user's music only once imported.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

struct JamendoTrack {
  QString id;
  QString provider = QStringLiteral("jamendo");
  QString title;
  QString artist;
  QString album;
  QString cover;
  QString audio;  // the stream link
  QString downloadUrl;
  bool downloadAllowed = false;
  QString license;
  QString shareUrl;
  // The reply's value, unchanged; none when the reply has no duration.
  std::optional<QJsonValue> duration;

  // Every text is the reply value as text, or its default when missing.
  static JamendoTrack read(const QJsonObject& item);
  // The catalogue track map (keys named as in the music track map).
  QJsonObject map() const;

  bool operator==(const JamendoTrack&) const = default;
};
