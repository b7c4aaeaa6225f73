#pragma once

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

// A music track as the service sends it: the map is kept whole, so keys this
// client does not read travel on unchanged (library file, catalogue snapshot,
// broadcast). The getters read the keys the music features use; a missing key
// reads as absent, never as an error.
class MavuTrackRecord {
 public:
  MavuTrackRecord() = default;
  explicit MavuTrackRecord(QJsonObject map) : _map(std::move(map)) {}

  const QJsonObject& map() const { return _map; }

  // The id as text (a non-text id in its text form).
  QString id() const;
  bool hasTextId() const;
  QString artist() const;
  QString album() const;
  QString cover() const;
  QString mime() const;
  bool hasPublishedKey() const;
  bool isPublished() const;
  bool isOwner() const;
  bool isOfflineOnly() const;
  // The size in bytes when it is a number.
  std::optional<double> size() const;
  // The length in seconds, also from a numeric text.
  std::optional<double> durationSeconds() const;

  // Trimmed text forms, as the music tab's lists group, sort and search by
  // them: a text, a number in its decimal form or a boolean as true/false;
  // absent, null, a list or a map read as empty.
  QString trimmedTitle() const;
  QString trimmedArtist() const;
  QString trimmedAlbum() const;
  QString trimmedAlbumArtist() const;

  // The value as stored, only when it is a text: a numeric year is none.
  std::optional<QString> titleText() const;
  std::optional<QString> artistText() const;
  std::optional<QString> albumText() const;
  std::optional<QString> yearText() const;
  std::optional<QString> genreText() const;
  std::optional<QString> descriptionText() const;
  // `name`, which some tracks carry in place of a title.
  std::optional<QString> nameText() const;

  // The key is there, whatever it holds.
  bool hasTitle() const;
  // Present and not null, whatever its kind: an empty album still counts.
  bool hasAlbum() const;
  bool hasCover() const;
  // `is_owner` when it holds a boolean, none otherwise: a track known not to
  // be one's own is told apart from one nobody said anything about.
  std::optional<bool> ownerFlag() const;
  // `metadata_source` is exactly "musicbrainz".
  bool isMusicBrainzChecked() const;
  bool isFingerprintVerified() const;

  // What may enter the player's catalogue: MP3 with a text id.
  bool isPlayerTrack() const;
  // 32 lower-case hexadecimal characters: what can be broadcast or shared.
  static bool isServiceId(const QString& id);

  // The display title: `title` when not blank, else the file name without
  // one ".mp3" and with blanks for underscores, "Без названия" without one.
  static QString titleOf(const QJsonObject* record);
  QString title() const { return titleOf(&_map); }
  // `title` as sent, in text form; none when missing or null.
  std::optional<QString> sentTitle() const;
  static bool isStudioTrack(const QJsonObject& record);
  bool isStudioTrack() const { return isStudioTrack(_map); }

  bool operator==(const MavuTrackRecord& other) const { return _map == other._map; }

 private:
  QJsonObject _map;
};

// m:ss, minutes not wrapped into hours, fractions of a second dropped.
QString mavuMusicTime(std::chrono::milliseconds duration);
