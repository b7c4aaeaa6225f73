#include "media_player/mavu_test_clip.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace mavu::test {

namespace {

bool run(const QString& program, const QStringList& arguments, const QString& path) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return false;
  }
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
         QFileInfo(path).size() > 0;
}

}  // namespace

bool makeTestTone(const QString& path, double seconds, int hertz) {
  return run(QStringLiteral("sox"),
             {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
              QStringLiteral("-c"), QStringLiteral("2"), path, QStringLiteral("synth"),
              QString::number(seconds, 'f', 3), QStringLiteral("sine"), QString::number(hertz)},
             path);
}

bool makeTestClip(const QString& path, int frames) {
  return run(
      QStringLiteral("gst-launch-1.0"),
      {QStringLiteral("-q"), QStringLiteral("videotestsrc"),
       QStringLiteral("num-buffers=%1").arg(frames), QStringLiteral("!"),
       QStringLiteral("video/x-raw,width=160,height=120,framerate=15/1"), QStringLiteral("!"),
       QStringLiteral("avenc_mpeg4"), QStringLiteral("!"), QStringLiteral("mp4mux"),
       QStringLiteral("!"), QStringLiteral("filesink"), QStringLiteral("location=") + path},
      path);
}

bool makeTestFilm(const QString& path, int seconds) {
  // openh264 keeps the frame times that mp4mux needs for the sample table.
  return run(QStringLiteral("gst-launch-1.0"),
             {QStringLiteral("-q"), QStringLiteral("videotestsrc"),
              QStringLiteral("num-buffers=%1").arg(seconds * 15), QStringLiteral("!"),
              QStringLiteral("video/x-raw,width=160,height=120,framerate=15/1"),
              QStringLiteral("!"), QStringLiteral("openh264enc"), QStringLiteral("!"),
              QStringLiteral("h264parse"), QStringLiteral("!"), QStringLiteral("mp4mux"),
              QStringLiteral("!"), QStringLiteral("filesink"), QStringLiteral("location=") + path},
             path);
}

}  // namespace mavu::test
