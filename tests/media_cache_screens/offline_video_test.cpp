// The offline viewer on a real GL context (Xvfb, Mesa's software renderer):
// libmpv gives a file opened before the view has its render context no video
// output, so the saved video must wait for the view, however late it shows.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "media_player/mavu_test_clip.h"
#include "screens/media_cache/mavu_offline_media_screen.h"
#include "services/gateway/mavu_playback_focus.h"
#include "services/media_player/mavu_media_player.h"
#include "services/media_player/mavu_video_view.h"

namespace {
constexpr int kWait = 30000;
}  // namespace

TEST(OfflineVideo, AViewShownAfterTheFileIsCheckedStillPlaysItsPicture) {
  if (!MavuVideoView::available()) GTEST_SKIP() << "no OpenGL on this display";
  QTemporaryDir dir;
  const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
  ASSERT_TRUE(mavu::test::makeTestClip(clip));
  MavuCachedDownload video;
  video.title = QStringLiteral("Видео");
  video.extension = QStringLiteral("mp4");
  video.path = clip;
  MavuOfflineMediaScreen viewer(video);
  MavuMediaPlayer* player = viewer.player();
  ASSERT_TRUE(player);
  // The file is checked and the focus taken while the page is still hidden,
  // as on a busy machine where the first paint comes late.
  ASSERT_TRUE(QTest::qWaitFor([&] { return MavuPlaybackFocus::active().contains(player); }, kWait));
  QCoreApplication::processEvents();
  EXPECT_FALSE(viewer.failed());

  viewer.resize(640, 480);
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  auto* view = viewer.findChild<MavuVideoView*>();
  ASSERT_TRUE(view);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return viewer.failed() || view->framesRequested() > 0; }, kWait));
  EXPECT_FALSE(viewer.failed());
}
