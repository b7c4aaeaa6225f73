/*
 * Runs a PulseAudio process on a socket in a temporary folder and questions it through pactl.
 * start() comes first: it sets the socket path that the environment, the capture element and the
 * pactl calls are built from. The same environment goes to server and tool, so both stay within
 * that folder.
 */
#include "media_player/mavu_test_sound_server.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemWatcher>
#include <QStandardPaths>
#include <QTimer>

namespace mavu::test {

namespace {

constexpr int kProcessLimit = 60000;

}  // namespace

// The server is stopped here, before the members go, so the folder with its socket outlives the
// process using it.
TestSoundServer::~TestSoundServer() {
  if (_server.state() == QProcess::NotRunning) return;
  _server.terminate();
  if (!_server.waitForFinished(kProcessLimit)) {
    _server.kill();
    _server.waitForFinished(kProcessLimit);
  }
}

QProcessEnvironment TestSoundServer::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Nothing of the user's own sound setup is read or touched.
  env.insert(QStringLiteral("HOME"), _folder.path());
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _folder.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), _folder.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + _socket);
  // Without this address the server does not find the user's session bus through the environment.
  env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  return env;
}

bool TestSoundServer::start() {
  const QString server = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
  if (server.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty() ||
      !_folder.isValid())
    return false;
  _socket = _folder.filePath(QStringLiteral("native"));
  _server.setProcessEnvironment(environment());
  _server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  _server.setStandardOutputFile(QProcess::nullDevice());
  // -n skips the default script, leaving the two modules named here. Staying in the foreground
  // keeps the server a child that `_server` can watch and stop, and the idle time of -1 keeps it
  // up without clients.
  _server.start(
      server,
      {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
       QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
       QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-level=error"),
       QStringLiteral("-L"),
       QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(_socket),
       QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=mic")});
  if (!_server.waitForStarted(kProcessLimit)) return false;
  // The socket appears once the modules given on the command line are loaded.
  if (!QFile::exists(_socket)) {
    // The folder is watched because a path that does not exist yet cannot be.
    QFileSystemWatcher watcher({_folder.path()});
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, [this, &loop] {
      if (QFile::exists(_socket)) loop.quit();
    });
    // A server that dies early ends the wait at once; the check after the loop tells the outcomes
    // apart.
    QObject::connect(&_server, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(kProcessLimit);
    // It may have appeared before the watch began.
    if (!QFile::exists(_socket)) loop.exec();
    if (!QFile::exists(_socket)) return false;
  }
  QString sources;
  // A listed mic.monitor shows both that a client can connect and that the null sink is loaded.
  return _server.state() == QProcess::Running &&
         pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")},
               &sources) &&
         sources.contains(QStringLiteral("mic.monitor"));
}

QString TestSoundServer::captureSource() const {
  return QStringLiteral("pulsesrc server=\"unix:%1\" device=mic.monitor").arg(_socket);
}

bool TestSoundServer::removeMicrophone() {
  return pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")});
}

// On a timeout `output` is left as it was; after a failed exit it still holds what the tool
// printed.
bool TestSoundServer::pactl(const QStringList& arguments, QString* output) {
  QProcess tool;
  tool.setProcessEnvironment(environment());
  tool.start(QStringLiteral("pactl"), arguments);
  if (!tool.waitForFinished(kProcessLimit)) {
    tool.kill();
    tool.waitForFinished(kProcessLimit);
    return false;
  }
  if (output) *output = QString::fromUtf8(tool.readAllStandardOutput());
  return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

}  // namespace mavu::test
