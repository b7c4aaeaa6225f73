// What the studio plays and how its preview follows: one start at a time,
// versions to compare (with the remix's source), a queue of created tracks,
// and the track menu's actions (next, queue, offline). Widget-free, over the
// session's music player; `changed` after every change, `message` for the
// snack bar, `notice` for the studio's status line.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

#include "services/music/mavu_music_player.h"
#include "services/music/mavu_song_job.h"

// A version the preview offers: a job's variant, or the remix's source.
struct MavuStudioPreviewVersion {
  QString id;
  std::optional<int> variant;
  bool source = false;

  bool operator==(const MavuStudioPreviewVersion&) const = default;
};

enum class MavuStudioTrackAction { remix, next, queue, offline };

class MavuMusicStudioPlayback : public QObject {
  Q_OBJECT

 public:
  explicit MavuMusicStudioPlayback(MavuMusicPlayer& player, QObject* parent = nullptr);

  MavuMusicPlayer* player() const { return _player; }
  const std::optional<QString>& startingTrackId() const { return _startingTrackId; }
  const std::optional<QString>& previewTrackId() const { return _previewTrackId; }
  const QList<MavuStudioPreviewVersion>& previewVersions() const { return _previewVersions; }
  const QStringList& studioQueueIds() const { return _studioQueueIds; }
  bool actionRunning(const QString& id) const { return _trackActionIds.contains(id); }
  bool savedOffline(const QString& id) const { return _offlineSavedIds.contains(id); }

  // The player's current track id when it is a text.
  std::optional<QString> currentId() const;
  // The track is current and the media player plays.
  bool isPlaying(const QString& id) const;
  // The preview shows: the current id is previewed or queued.
  bool previewShown() const;
  std::optional<int> queuePosition() const;
  // "Сравнение версий" or "Очередь треков · 2 из 3"; empty without one.
  QString previewLine() const;

  QCoro::Task<> play(QString id, QList<MavuStudioPreviewVersion> variants = {},
                     std::optional<QString> sourceId = std::nullopt,
                     std::optional<std::chrono::milliseconds> startAt = std::nullopt,
                     bool toggleCurrent = true);
  void showTrackPreview(const QString& id, const QList<MavuStudioPreviewVersion>& variants,
                        const std::optional<QString>& sourceId);
  QCoro::Task<> playStudioQueue(QList<MavuTrackRecord> tracks);
  // Next, queue and offline; remix is the studio's own.
  QCoro::Task<> runTrackAction(MavuStudioTrackAction action, MavuTrackRecord track);
  // "Скрыть плеер": the preview only, playback goes on.
  void hidePreview();
  // The versions of a job, for its rows and for comparing.
  static QList<MavuStudioPreviewVersion> versionsOf(const MavuSongJob& job);

 Q_SIGNALS:
  void changed();
  void notice(const QString& text);
  void message(const QString& text);

 private:
  int indexOf(const QString& id) const;
  QCoro::Task<int> findIndex(QString id);
  QStringList queueIds() const;

  QPointer<MavuMusicPlayer> _player;
  std::optional<QString> _startingTrackId;
  std::optional<QString> _previewTrackId;
  QList<MavuStudioPreviewVersion> _previewVersions;
  QStringList _studioQueueIds;
  QSet<QString> _trackActionIds;
  QSet<QString> _offlineSavedIds;
};
