// The music studio's form without widgets: its fields and limits, the order
// checks and body, the style presets, the stored draft's value and key, and
// the lengths a remix source or a job brings. Pure functions of their input.
#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <variant>

#include "services/music/mavu_music_types.h"
#include "services/music/mavu_song_job.h"
#include "services/music/mavu_song_studio_draft.h"
#include "services/music/mavu_song_studio_snapshot.h"
#include "services/music/mavu_track_record.h"

struct MavuMusicStudioForm {
  static constexpr int kTitleLimit = 80;
  static constexpr int kDescriptionLimit = 500;
  static constexpr int kStyleLimit = 300;
  static constexpr int kLyricsLimit = 2000;

  // The four text fields as typed.
  QString title;
  QString description;
  QString style;
  QString lyrics;
  bool advanced = false;
  bool instrumental = false;
  QString language = QStringLiteral("ru");
  QString voice = QStringLiteral("auto");
  int duration = 30;
  int variants = 2;

  bool remixing = false;
  // The source track as the catalogue has it; at least `id` and `title`.
  std::optional<MavuTrackRecord> source;
  QString remixKind = QStringLiteral("remix");
  int sourceInfluence = 50;
  bool keepSourceVocals = false;
  QString sourceLyricsText;

  int minimumSourceStrength() const { return keepSourceVocals ? 70 : 20; }
  // A title, description, style or lyrics that is not blank, or a source.
  bool hasDraftContent() const;

  // Copies a job's settings in (a repeat, the start job, a stored draft).
  void fillFromJob(const MavuSongJob& job, const MavuSongStudioSettings& settings);
  // Leaves remix mode (the source's loaded words are the caller's).
  void leaveRemix();
};

// The refusal of an order (steps 2 to 7), or the request to send.
using MavuSongOrder = std::variant<QString, MavuStudioSongRequest>;
MavuSongOrder mavuSongOrder(const MavuMusicStudioForm& form, bool lyricsOnly,
                            const QString& requestId);

struct MavuStylePreset {
  QString label;
  QString value;
};
struct MavuStylePresetGroup {
  QString title;
  QList<MavuStylePreset> presets;
};
// "Жанр", "Настроение", "Инструменты", "Темп" in order.
const QList<MavuStylePresetGroup>& mavuStylePresetGroups();
bool mavuHasStylePreset(const QString& style, const QString& value);
// The style with the preset toggled; none when it would pass 300 UTF-16 units.
std::optional<QString> mavuToggleStylePreset(const QString& style, const QString& value);

// The stored draft's text.
QByteArray mavuStudioDraftValue(const MavuMusicStudioForm& form);
// Applies a stored draft to the form (over fillFromJob's reading).
void mavuRestoreStudioDraft(MavuMusicStudioForm& form, const MavuSongStudioDraft& stored,
                            const MavuSongStudioSettings& settings);
// "mavu_music_studio_draft_v1_" + SHA-256 hex of host ":" account name.
QString mavuStudioDraftKey(const QString& host, const QString& accountName);

// A remix source's length up to the next 10 s, within 30..max; 60 s without
// one.
int mavuSourceDuration(std::optional<double> trackSeconds, std::optional<int> jobSeconds,
                       int maxDuration);
// The source's title followed by " · Новая версия", cut to 80 characters.
QString mavuRemixTitle(const MavuTrackRecord& track);
// A track's `title`, else its `name`; empty without either.
QString mavuSourceTitle(const MavuTrackRecord& track);
