#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

#include "services/music/mavu_track_record.h"

// One finished version of a song job: the library track it became.
struct MavuSongVersion {
  QString id;
  int variant = 1;
  // Seconds, when the service sent a number.
  std::optional<double> duration;
  // The entry as sent (the single `track_id` version has only id and variant).
  QJsonObject map;

  bool operator==(const MavuSongVersion& other) const { return map == other.map; }
};

// A song job of the music studio as the service sends it. The map is kept
// whole and never edited: a record handed to another feature (the chat's song
// card) carries every key. Every key may be absent; the getters read each one
// by one rule.
class MavuSongJob {
 public:
  MavuSongJob() = default;
  explicit MavuSongJob(QJsonObject map) : _map(std::move(map)) {}

  const QJsonObject& map() const { return _map; }

  QString id() const;
  bool hasTextId() const;
  QString kind() const;
  // A lyrics-only job (a lyrics draft).
  bool isLyrics() const;
  QString status() const;
  // "queued" or "working".
  bool isPending() const;
  // `phase` as sent; none when absent or not a text.
  std::optional<QString> sentPhase() const;
  // The phase a feature shows: a working job without one is synthesizing.
  std::optional<QString> phase() const;

  // Texts as ordered; absent reads as empty.
  QString title() const;
  // `title` when it is a text, none otherwise.
  std::optional<QString> titleText() const;
  QString description() const;
  bool hasDescription() const;
  QString style() const;
  QString lyrics() const;
  QString generatedLyrics() const;
  QString language() const;
  QString voice() const;
  bool instrumental() const;
  // `duration` as a whole number of seconds.
  std::optional<int> duration() const;
  // 1 when absent.
  int variantCount() const;
  int variantIndex() const;
  // `variant_count` as sent; none when absent.
  std::optional<int> sentVariantCount() const;

  // The finished versions: the entries of `tracks` (maps with a text id), or
  // the single `track_id` as variant 1 when that list is empty.
  QList<MavuSongVersion> versions() const;
  // `track_id`, else the first text id of `tracks`; empty without one.
  QString trackId() const;
  // Whether a finished track of this job has that id.
  bool hasTrack(const QString& id) const;

  std::optional<QString> sourceId() const;
  QString sourceTitle() const;
  QString remixMode() const;
  std::optional<int> sourceStrength() const;
  bool keepOriginalVocals() const;

  std::optional<int> elapsedSeconds() const;
  std::optional<int> phaseSeconds() const;
  std::optional<int> partIndex() const;
  std::optional<int> partCount() const;
  std::optional<int> queuePosition() const;
  std::optional<qint64> uploadedBytes() const;
  std::optional<qint64> totalBytes() const;
  bool canCancel() const;
  std::optional<QString> message() const;
  std::optional<qint64> created() const;

  // The length a feature shows: one version with a numeric duration gives
  // that, rounded half away from zero; otherwise the ordered `duration`.
  std::optional<int> workDuration() const;
  // The trimmed `generated_lyrics`, else the trimmed `lyrics`.
  QString workLyrics() const;
  // Share of the upload sent, 0..1, only during the phase "uploading".
  std::optional<double> uploadFraction() const;

  // A version as a track: its id, the job's title (with " · Вариант N" when
  // more than one was ordered) and the version's length, else the job's.
  MavuTrackRecord versionTrack(const MavuSongVersion& version) const;
  // The remix's source as a track: the catalogue's track when found, with
  // this job's `source_id` and the track's title; else id and source title.
  MavuTrackRecord sourceTrack(const MavuTrackRecord* found) const;

  bool operator==(const MavuSongJob& other) const { return _map == other._map; }

 private:
  QJsonObject _map;
};
