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

bool makeClip(const QString& path, int width, int height, int frames) {
  QProcess gst;
  gst.start(QStringLiteral("gst-launch-1.0"),
            {QStringLiteral("-q"), QStringLiteral("videotestsrc"),
             QStringLiteral("num-buffers=%1").arg(frames), QStringLiteral("!"),
             QStringLiteral("video/x-raw,width=%1,height=%2,framerate=15/1").arg(width).arg(height),
             QStringLiteral("!"), QStringLiteral("avenc_mpeg4"), QStringLiteral("!"),
             QStringLiteral("mp4mux"), QStringLiteral("!"), QStringLiteral("filesink"),
             QStringLiteral("location=") + path});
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
