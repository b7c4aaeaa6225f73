// What the karaoke practice needs of a microphone: permission, 16-bit
// little-endian mono chunks at 16000 Hz in order on the UI thread, and
// whether it still records.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class MavuMicrophoneCapture : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Whether the microphone may be used: it opens.
  virtual QCoro::Task<bool> hasPermission() = 0;
  // Starts the stream; fails when it cannot.
  virtual QCoro::Task<void> start() = 0;
  // Stops and releases the device; no chunk or state follows.
  virtual QCoro::Task<void> dispose() = 0;
  virtual bool recording() const = 0;

 Q_SIGNALS:
  void chunk(const QByteArray& pcm);
  // Not recording any more (an error, the end of the stream, a stop).
  void stopped(const QString& reason);
};

using MavuMicrophoneCaptureFactory = std::function<std::unique_ptr<MavuMicrophoneCapture>()>;
