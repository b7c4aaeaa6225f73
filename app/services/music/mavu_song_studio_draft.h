#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include "services/music/mavu_song_job.h"
#include "services/music/mavu_track_record.h"

// The music studio's unsent form as it is stored: a compact JSON object with
// the keys in a fixed order. Read back, it is a job-shaped map (the studio
// fills its form from it as from a job) with the form's own keys beside.
class MavuSongStudioDraft {
 public:
  struct Fields {
    QString title, description, style, lyrics;
    bool custom = false;
    bool instrumental = false;
    QString language, voice;
    int duration = 30;
    int variantCount = 2;
    bool remixing = false;
    QString remixMode;
    int sourceStrength = 50;
    QString originalLyrics;
    bool keepOriginalVocals = false;
    std::optional<MavuTrackRecord> source;
  };

  // The stored text; the source keeps id, title (else name) and duration
  // (null without one).
  static QByteArray write(const Fields& fields);
  // None for a text that is not a JSON object.
  static std::optional<MavuSongStudioDraft> read(const QByteArray& text);

  // The job-shaped reading: title, description, style, lyrics, language,
  // voice, instrumental, duration, variant_count, remix_mode,
  // source_strength, keep_original_vocals.
  const MavuSongJob& job() const { return _job; }
  bool custom() const;
  bool remixing() const;
  std::optional<QString> originalLyrics() const;
  std::optional<MavuTrackRecord> source() const;

 private:
  explicit MavuSongStudioDraft(MavuSongJob job) : _job(std::move(job)) {}
  MavuSongJob _job;
};
