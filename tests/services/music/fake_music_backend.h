// A backend that plays nothing: it records what it was asked and lets the
// suite move the position, end the track and hold an open.
#pragma once

#include <QCoro/QCoroSignal>

#include <optional>
#include <stdexcept>

#include "services/music/mavu_music_backend.h"
#include "services/music/mavu_music_player.h"

// An offline-cache answer that is ready at once (the player awaits it).
inline QCoro::Task<std::optional<QString>> readyCachedFile(std::optional<QString> file) {
  co_return file;
}

// The screens suites' player options: a library in `folder`, no shuffling,
// every track cached at /music/<id>.mp3.
inline MavuMusicPlayerOptions fakePlayerOptions(const QString& folder) {
  MavuMusicPlayerOptions options;
  options.library.folder = folder;
  options.random = [](int) { return 0; };
  options.cachedFile = [](QString id) {
    return readyCachedFile(QStringLiteral("/music/") + id + QStringLiteral(".mp3"));
  };
  return options;
}

class FakeMusicBackend : public MavuMusicBackend {
  Q_OBJECT
 public:
  QCoro::Task<void> open(QString source, std::chrono::milliseconds startAt) override {
    opened.append(source);
    lastStart = startAt;
    if (holdOpen) co_await qCoro(this, &FakeMusicBackend::released);
    if (!openFailure.isEmpty()) throw std::runtime_error(openFailure.toStdString());
    _position = startAt;
    _completed = false;
    setPlaying(true);
    Q_EMIT positionChanged(_position);
  }
  QCoro::Task<void> play() override {
    setPlaying(true);
    co_return;
  }
  QCoro::Task<void> pause() override {
    ++pauses;
    setPlaying(false);
    co_return;
  }
  QCoro::Task<void> stop() override {
    setPlaying(false);
    co_return;
  }
  QCoro::Task<void> seek(std::chrono::milliseconds position) override {
    seeks.append(position);
    _position = position;
    _completed = false;
    co_return;
  }
  QCoro::Task<void> setVolume(double volume) override {
    _volume = volume;
    Q_EMIT volumeChanged(volume);
    co_return;
  }
  bool playing() const override { return _playing; }
  bool completed() const override { return _completed; }
  std::chrono::milliseconds position() const override { return _position; }
  std::chrono::milliseconds duration() const override { return _duration; }
  double volume() const override { return _volume; }

  // Plays `ms` in steps of at most one second, from a first report of where it is.
  void advance(qint64 ms) {
    Q_EMIT positionChanged(_position);
    while (ms > 0) {
      const qint64 step = std::min<qint64>(ms, 1000);
      _position += std::chrono::milliseconds(step);
      ms -= step;
      Q_EMIT positionChanged(_position);
    }
  }
  void jumpTo(std::chrono::milliseconds position) {
    _position = position;
    Q_EMIT positionChanged(_position);
  }
  void setDuration(std::chrono::milliseconds duration) {
    _duration = duration;
    Q_EMIT durationChanged(duration);
  }
  void finish() {
    _completed = true;
    setPlaying(false);
    Q_EMIT completedChanged(true);
  }
  void release() { Q_EMIT released(); }

  QStringList opened;
  std::chrono::milliseconds lastStart{-1};
  QList<std::chrono::milliseconds> seeks;
  int pauses = 0;
  bool holdOpen = false;
  QString openFailure;

 Q_SIGNALS:
  void released();

 private:
  void setPlaying(bool playing) {
    if (_playing == playing) return;
    _playing = playing;
    Q_EMIT playingChanged(playing);
  }
  bool _playing = false;
  bool _completed = false;
  std::chrono::milliseconds _position{0};
  std::chrono::milliseconds _duration{0};
  double _volume = 100;
};
