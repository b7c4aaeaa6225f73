/*
 * Runs gst-launch-1.0 or sox as a child process and blocks the caller until the file is ready or
 * has failed. Each maker turns its parameters into an argument list for run(), which judges the
 * outcome by the exit and the size of the file. The makers share no state; the HLS one writes its
 * playlist once the segment exists.
 */
#include "media_player/mavu_test_clip.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <utility>

namespace mavu::test {

namespace {

// The arguments go to the program as a list with no shell between, so the "!" of a pipeline needs
// no quoting.
bool run(const QString& program, const QStringList& arguments, const QString& path) {
  QProcess process;
  process.start(program, arguments);
  // Also false when the program could not start, for instance when it is not installed. The wait
  // after kill() lets the process end before `process` is destroyed.
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return false;
  }
  // QFileInfo gives size 0 for a missing file, so one test covers both missing and empty output.
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
         QFileInfo(path).size() > 0;
}

}  // namespace

bool makeTestTone(const QString& path, double seconds, int hertz) {
  // -n means no input file: the synth effect makes the sound. sox picks the output format from the
  // path's extension, so an MP3 needs a path ending in .mp3.
  return run(QStringLiteral("sox"),
             {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
              QStringLiteral("-c"), QStringLiteral("2"), path, QStringLiteral("synth"),
              QString::number(seconds, 'f', 3), QStringLiteral("sine"), QString::number(hertz)},
             path);
}

bool makeTestPhoto(const QString& path, int width, int height, int pattern) {
  return run(
      QStringLiteral("gst-launch-1.0"),
      {QStringLiteral("-q"), QStringLiteral("videotestsrc"),
       QStringLiteral("pattern=%1").arg(pattern), QStringLiteral("num-buffers=1"),
       QStringLiteral("!"), QStringLiteral("video/x-raw,width=%1,height=%2").arg(width).arg(height),
       QStringLiteral("!"), QStringLiteral("jpegenc"), QStringLiteral("!"),
       QStringLiteral("filesink"), QStringLiteral("location=") + path},
      path);
}

bool makeTestClip(const QString& path, int frames) {
  // num-buffers sets the length (30 frames at 15 a second are 2 seconds) and ends the stream.
  // Without that end mp4mux could not finish the file and run() would reach its limit.
  return run(
      QStringLiteral("gst-launch-1.0"),
      {QStringLiteral("-q"), QStringLiteral("videotestsrc"),
       QStringLiteral("num-buffers=%1").arg(frames), QStringLiteral("!"),
       QStringLiteral("video/x-raw,width=160,height=120,framerate=15/1"), QStringLiteral("!"),
       QStringLiteral("avenc_mpeg4"), QStringLiteral("!"), QStringLiteral("mp4mux"),
       QStringLiteral("!"), QStringLiteral("filesink"), QStringLiteral("location=") + path},
      path);
}

bool makeTestFilm(const QString& path, int seconds, int width, int height) {
  // openh264 keeps the frame times that mp4mux needs for the sample table.
  return run(
      QStringLiteral("gst-launch-1.0"),
      {QStringLiteral("-q"), QStringLiteral("videotestsrc"),
       QStringLiteral("num-buffers=%1").arg(seconds * 15), QStringLiteral("!"),
       QStringLiteral("video/x-raw,width=%1,height=%2,framerate=15/1").arg(width).arg(height),
       QStringLiteral("!"), QStringLiteral("openh264enc"), QStringLiteral("!"),
       QStringLiteral("h264parse"), QStringLiteral("!"), QStringLiteral("mp4mux"),
       QStringLiteral("faststart=false"), QStringLiteral("!"), QStringLiteral("filesink"),
       QStringLiteral("location=") + path},
      path);
}

bool makeTestDubbedFilm(const QString& path, int seconds, int width, int height) {
  // The muxer comes first and is named, so each later branch can join it by ending in "mux."; no
  // "!" stands between branches, which keeps them separate.
  QStringList arguments{
      QStringLiteral("-q"),
      QStringLiteral("mp4mux"),
      QStringLiteral("name=mux"),
      QStringLiteral("!"),
      QStringLiteral("filesink"),
      QStringLiteral("location=") + path,
      QStringLiteral("videotestsrc"),
      QStringLiteral("num-buffers=%1").arg(seconds * 15),
      QStringLiteral("!"),
      QStringLiteral("video/x-raw,width=%1,height=%2,framerate=15/1").arg(width).arg(height),
      QStringLiteral("!"),
      QStringLiteral("openh264enc"),
      QStringLiteral("!"),
      QStringLiteral("h264parse"),
      QStringLiteral("!"),
      QStringLiteral("mux.")};
  // 1024 samples a buffer at 44.1 kHz.
  const int buffers = seconds * 44100 / 1024;
  for (const auto& [language, hertz] : {std::pair{"rus", 440}, std::pair{"eng", 660}}) {
    // The whole-number division drops a last partial buffer, so the sound may end just before the
    // picture: 12 seconds give 529200 / 1024 = 516 buffers, about 11.98 seconds.
    arguments << QStringLiteral("audiotestsrc") << QStringLiteral("num-buffers=%1").arg(buffers)
              << QStringLiteral("freq=%1").arg(hertz) << QStringLiteral("!")
              << QStringLiteral("audioconvert") << QStringLiteral("!")
              << QStringLiteral("taginject")
              << QStringLiteral("tags=language-code=%1").arg(QLatin1String(language))
              << QStringLiteral("!") << QStringLiteral("avenc_aac") << QStringLiteral("!")
              << QStringLiteral("aacparse") << QStringLiteral("!") << QStringLiteral("mux.");
  }
  return run(QStringLiteral("gst-launch-1.0"), arguments, path);
}

bool makeTestAv1Film(const QString& path, int seconds) {
  // AV1 encoding is slow and run() allows a minute; a high cpu-used trades quality for speed.
  return run(QStringLiteral("gst-launch-1.0"),
             {QStringLiteral("-q"), QStringLiteral("videotestsrc"),
              QStringLiteral("num-buffers=%1").arg(seconds * 15), QStringLiteral("!"),
              QStringLiteral("video/x-raw,width=64,height=64,framerate=15/1"), QStringLiteral("!"),
              QStringLiteral("av1enc"), QStringLiteral("cpu-used=8"), QStringLiteral("!"),
              QStringLiteral("av1parse"), QStringLiteral("!"), QStringLiteral("mp4mux"),
              QStringLiteral("!"), QStringLiteral("filesink"), QStringLiteral("location=") + path},
             path);
}

bool makeTestHlsStream(const QString& folder, int seconds, int width, int height) {
  // One MPEG-TS segment under a media playlist written here: hlssink2 stops
  // at the end of the stream only now and then on this GStreamer (1.22),
  // leaving a suite waiting out its limit. Without rate control openh264
  // takes any picture size; a key frame a second.
  const QString segment = folder + QStringLiteral("/seg00000.ts");
  // The folder must exist already, since neither filesink nor QFile creates it.
  if (!run(QStringLiteral("gst-launch-1.0"),
           {QStringLiteral("-q"), QStringLiteral("videotestsrc"),
            QStringLiteral("num-buffers=%1").arg(seconds * 15), QStringLiteral("!"),
            QStringLiteral("video/x-raw,width=%1,height=%2,framerate=15/1").arg(width).arg(height),
            QStringLiteral("!"), QStringLiteral("openh264enc"), QStringLiteral("rate-control=off"),
            QStringLiteral("gop-size=15"), QStringLiteral("!"), QStringLiteral("h264parse"),
            QStringLiteral("!"), QStringLiteral("mpegtsmux"), QStringLiteral("!"),
            QStringLiteral("filesink"), QStringLiteral("location=") + segment},
           segment))
    return false;
  QFile playlist(folder + QStringLiteral("/index.m3u8"));
  if (!playlist.open(QIODevice::WriteOnly)) return false;
  // The one segment spans the whole stream, so its length is also the target duration: 6 seconds
  // give 6 and 6.0. Its bare name resolves against the playlist's own address, and ENDLIST tells a
  // player not to poll for more.
  playlist.write("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-TARGETDURATION:" +
                 QByteArray::number(seconds) + "\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:" +
                 QByteArray::number(seconds) + ".0,\nseg00000.ts\n#EXT-X-ENDLIST\n");
  return true;
}

}  // namespace mavu::test
