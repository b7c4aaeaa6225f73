#include "media_player/mavu_test_clip.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace mavu::test {

bool makeTestClip(const QString& path, int frames) {
  QProcess gst;
  gst.start(QStringLiteral("gst-launch-1.0"),
            {QStringLiteral("-q"), QStringLiteral("videotestsrc"),
             QStringLiteral("num-buffers=%1").arg(frames), QStringLiteral("!"),
             QStringLiteral("video/x-raw,width=160,height=120,framerate=15/1"), QStringLiteral("!"),
             QStringLiteral("avenc_mpeg4"), QStringLiteral("!"), QStringLiteral("mp4mux"),
             QStringLiteral("!"), QStringLiteral("filesink"), QStringLiteral("location=") + path});
  if (!gst.waitForFinished(60000)) {
    gst.kill();
    gst.waitForFinished();
    return false;
  }
  return gst.exitStatus() == QProcess::NormalExit && gst.exitCode() == 0 &&
         QFileInfo(path).size() > 0;
}

}  // namespace mavu::test
