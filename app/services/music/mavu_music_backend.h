#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>

// What the music player needs of the thing that really plays audio. The
// product's backend is a thin adapter over the libmpv player (`MavuMediaPlayer`):
//  - mpv runs with keep-open=yes, so a track that ends stays loaded at its end
//    and `completed` is mpv's eof-reached, not the end of the file list;
//  - `open` passes the start position as start=<seconds> in loadfile's options
//    (never a seek after loading) and completes at file-loaded, or fails at an
//    end-file that came first (its error text as the failure's message);
//  - an end-file with an error after file-loaded (no audio output, a stream
//    cut off) is `failed`, never passed over in silence;
//  - playing is !pause && !idle-active; position and duration come from
//    time-pos and duration; volume is mpv's 0..100.
// Suites use a fake with the same contract. UI thread only; failures are
// exceptions.
class MavuMusicBackend : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Opens a local path or a URL and starts playing at `startAt`.
  virtual QCoro::Task<void> open(QString source, std::chrono::milliseconds startAt) = 0;
  virtual QCoro::Task<void> play() = 0;
  virtual QCoro::Task<void> pause() = 0;
  virtual QCoro::Task<void> stop() = 0;
  virtual QCoro::Task<void> seek(std::chrono::milliseconds position) = 0;
  virtual QCoro::Task<void> setVolume(double volume) = 0;

  virtual bool playing() const = 0;
  virtual bool completed() const = 0;
  virtual std::chrono::milliseconds position() const = 0;
  virtual std::chrono::milliseconds duration() const = 0;
  virtual double volume() const = 0;
  // The native music player with the karaoke mixer; no other backend can mix.
  virtual bool isNativeMusicPlayer() const { return false; }

 Q_SIGNALS:
  void playingChanged(bool playing);
  void completedChanged(bool completed);
  void positionChanged(std::chrono::milliseconds position);
  void durationChanged(std::chrono::milliseconds duration);
  void volumeChanged(double volume);
  // The track that was opened stopped on a failure of the engine (no sound
  // device, a broken stream); `message` is the failure's Russian text.
  void failed(const QString& message);
};
