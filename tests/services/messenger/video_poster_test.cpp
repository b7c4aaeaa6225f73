// Posters of local videos made by the real GStreamer pipeline from clips
// made here: scaled to the width limit with the aspect kept, the still at
// 250 ms or the only frame of a shorter clip, nothing for what is no video.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "services/messenger/mavu_video_poster.h"

namespace {

// The moving "ball" is encoded by openh264, which keeps the true frame times.
bool makeClip(const QString& path, int width, int height, int frames,
              const QString& pattern = QStringLiteral("smpte")) {
  QStringList arguments{
      QStringLiteral("-q"),
      QStringLiteral("videotestsrc"),
      QStringLiteral("pattern=") + pattern,
      QStringLiteral("num-buffers=%1").arg(frames),
      QStringLiteral("!"),
      QStringLiteral("video/x-raw,width=%1,height=%2,framerate=15/1").arg(width).arg(height),
      QStringLiteral("!")};
  if (pattern == QLatin1String("ball")) {
    arguments << QStringLiteral("openh264enc") << QStringLiteral("!")
              << QStringLiteral("h264parse");
  } else {
    arguments << QStringLiteral("avenc_mpeg4");
  }
  arguments << QStringLiteral("!") << QStringLiteral("mp4mux") << QStringLiteral("!")
            << QStringLiteral("filesink") << QStringLiteral("location=") + path;
  QProcess gst;
  gst.start(QStringLiteral("gst-launch-1.0"), arguments);
  return gst.waitForFinished(60000) && gst.exitCode() == 0 && QFile(path).size() > 0;
}

}  // namespace

TEST(VideoPoster, MakesASmallJpegOfTheStillWithTheAspectKept) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    int width, height, frames;
    QSize poster;
  };
  const Case cases[] = {{720, 480, 15, {360, 240}},  // scaled down
                        {160, 120, 15, {160, 120}},  // small stays
                        {320, 240, 1, {320, 240}}};  // shorter than 250 ms
  for (const Case& c : cases) {
    const QString path = dir.filePath(QStringLiteral("clip-%1-%2.mp4").arg(c.width).arg(c.frames));
    ASSERT_TRUE(makeClip(path, c.width, c.height, c.frames)) << "gst-launch-1.0 failed";
    const QByteArray jpeg = mavuVideoPoster(path).result();
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8")) << path.toStdString();
    const QImage image = QImage::fromData(jpeg, "JPEG");
    EXPECT_EQ(image.size(), c.poster) << path.toStdString();
  }
}

TEST(VideoPoster, TheStillIsTheFrameShownAtItsTime) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A moving ball: every frame differs. 15 frames a second, frame 3 spans
  // 200-267 ms.
  const QString path = dir.filePath(QStringLiteral("ball.mp4"));
  ASSERT_TRUE(makeClip(path, 160, 120, 15, QStringLiteral("ball"))) << "gst-launch-1.0 failed";
  const auto at = [&](qint64 ms) {
    MavuVideoPosterOptions options;
    options.atMs = ms;
    return QImage::fromData(mavuVideoPosterNow(path, options), "JPEG");
  };
  const QImage still = at(250);
  ASSERT_FALSE(still.isNull());
  EXPECT_EQ(still, at(210)) << "the same frame spans both times";
  EXPECT_NE(still, at(0));
  EXPECT_NE(still, at(270));
}

TEST(VideoPoster, GivesNothingForWhatIsNoVideo) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString text = dir.filePath(QStringLiteral("notes.mp4"));
  QFile file(text);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a video at all");
  file.close();
  MavuVideoPosterOptions quick;
  quick.stepLimitMs = 5000;
  EXPECT_TRUE(mavuVideoPosterNow(text, quick).isEmpty());
  EXPECT_TRUE(mavuVideoPosterNow(dir.filePath(QStringLiteral("missing.mp4")), quick).isEmpty());
  EXPECT_TRUE(mavuVideoPosterNow(QStringLiteral("https://example.com/v.mp4"), quick).isEmpty());
}
