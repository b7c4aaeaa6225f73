// The music player's backend over the application's one media player
// (libmpv): the contract of MavuMusicBackend on MavuMediaPlayer.
#pragma once

#include <QHash>
#include <QPointer>

#include "services/media_player/mavu_media_player.h"
#include "services/music/mavu_music_backend.h"

// The Russian text of an engine's failure as the user reads it: libmpv's
// texts are English, and the one that means "no sound device" is put in
// words.
QString mavuMusicEngineFailure(const QString& engineError);

class MavuMusicMediaBackend : public MavuMusicBackend {
  Q_OBJECT
 public:
  explicit MavuMusicMediaBackend(QObject* parent = nullptr);
  ~MavuMusicMediaBackend() override;

  MavuMediaPlayer& mediaPlayer() { return *_player; }

  // Completes at file-loaded; fails with the end-file's text when the source
  // ended first, or when another open replaced this one.
  QCoro::Task<void> open(QString source, std::chrono::milliseconds startAt) override;
  QCoro::Task<void> play() override;
  QCoro::Task<void> pause() override;
  QCoro::Task<void> stop() override;
  QCoro::Task<void> seek(std::chrono::milliseconds position) override;
  QCoro::Task<void> setVolume(double volume) override;

  bool playing() const override;
  bool completed() const override { return _player->atEnd(); }
  std::chrono::milliseconds position() const override;
  std::chrono::milliseconds duration() const override;
  double volume() const override { return _player->volume(); }

 Q_SIGNALS:
  // The open of `entry` settled: loaded when `error` is empty.
  void openSettled(qint64 entry, const QString& error);
  // Internal: the same, its error kept for the open that waits for it.
  void entrySettled(qint64 entry);

 private:
  void updatePlaying();
  void requireReady() const;

  MavuMediaPlayer* _player;
  qint64 _opening = -1;
  // The entry that was opened last and has not ended yet.
  qint64 _opened = -1;
  QHash<qint64, QString> _settledErrors;
  bool _playing = false;
};
