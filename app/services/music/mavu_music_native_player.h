// The music player's playback engine with its karaoke mode: outside it every
// call passes to the engine (the libmpv adapter); with a stems file open the
// karaoke mixer plays instead, and play, pause, seek, volume, the position
// and every state signal come from the mixer, so the music player and its
// screens work unchanged.
#pragma once

#include <QList>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

#include "services/karaoke_engine/mavu_karaoke_library.h"
#include "services/karaoke_engine/mavu_karaoke_reference.h"
#include "services/music/mavu_music_backend.h"

struct MavuMusicNativePlayerOptions {
  // The library beside the program unless a suite gives another.
  MavuKaraokeLibrary* library = nullptr;
  std::chrono::milliseconds positionPeriod{40};
};

class MavuMusicNativePlayer : public MavuMusicBackend {
  Q_OBJECT
 public:
  using Options = MavuMusicNativePlayerOptions;

  explicit MavuMusicNativePlayer(std::unique_ptr<MavuMusicBackend> engine, Options options = {},
                                 QObject* parent = nullptr);
  MavuMusicNativePlayer() : MavuMusicNativePlayer(nullptr) {}
  // Closes the mixer; the stems file goes once any analysis of it has ended.
  ~MavuMusicNativePlayer() override;

  MavuMusicBackend& engine() { return *_engine; }

  // A new item leaves the karaoke mode first.
  QCoro::Task<void> open(QString source, std::chrono::milliseconds startAt) override;
  QCoro::Task<void> play() override;
  QCoro::Task<void> pause() override;
  QCoro::Task<void> stop() override;
  QCoro::Task<void> seek(std::chrono::milliseconds position) override;
  QCoro::Task<void> setVolume(double volume) override;

  bool playing() const override;
  bool completed() const override;
  std::chrono::milliseconds position() const override;
  std::chrono::milliseconds duration() const override;
  double volume() const override;
  bool isNativeMusicPlayer() const override { return true; }

  // Switches to the mixer on `file`, paused at 0; the file is this player's
  // from then on. MavuStateError "Не удалось открыть дорожки" leaves the
  // engine as it was.
  QCoro::Task<void> openKaraoke(QString file);
  bool karaokeOpen() const { return _mixer != nullptr; }
  void setVocalVolume(double gain);
  std::chrono::microseconds karaokePosition() const;
  // The stems file's reference pitch curve, analysed once per file.
  QCoro::Task<QList<float>> karaokeReference();
  void dispose();

 private:
  struct KaraokeState {
    bool playing = false;
    bool completed = false;
    std::chrono::milliseconds position{0};
    std::chrono::milliseconds duration{0};
    double volume = 100;
  };

  QCoro::Task<void> leaveKaraoke();
  void pauseKaraoke();
  void updatePosition();
  void releaseStems();

  std::unique_ptr<MavuMusicBackend> _engine;
  MavuKaraokeLibrary* _library;
  std::unique_ptr<MavuKaraokeAudio> _mixer;
  std::optional<QString> _stems;
  std::optional<MavuKaraokeReferenceRun> _analysis;
  int _analysisNumber = 0;
  std::optional<KaraokeState> _karaoke;
  std::optional<double> _volume;
  QTimer _positionTimer;
  bool _disposed = false;
};
