// A PulseAudio server of a suite's own, on a private socket, with one null
// sink whose monitor serves as the microphone: removing the sink takes the
// capture device away as unplugging it would.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace mavu::test {

class TestSoundServer {
 public:
  TestSoundServer() = default;
  ~TestSoundServer();
  TestSoundServer(const TestSoundServer&) = delete;
  TestSoundServer& operator=(const TestSoundServer&) = delete;

  // False when PulseAudio is not installed or did not come up.
  bool start();
  // The server as PULSE_SERVER names it, for the default capture device.
  QString address() const { return QStringLiteral("unix:") + _socket; }
  // A GStreamer capture element reading the microphone of this server.
  QString captureSource() const;
  // Unloads the null sink, and with it its monitor; true once done.
  bool removeMicrophone();

 private:
  bool pactl(const QStringList& arguments, QString* output = nullptr);
  QProcessEnvironment environment() const;

  QTemporaryDir _folder;
  QString _socket;
  QProcess _server;
};

}  // namespace mavu::test
