// The clip slider's preview on the screen's own player output (libmpv drawing
// into the video view, Mesa under Xvfb): each clip the slider moves to shows
// its first frame in the one player the slider keeps.
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "mavu_test_gateway.h"
#include "media_player/mavu_test_clip.h"
#include "screens/profile/mavu_singer_clip.h"
#include "screens/profile/singer_clip_slider.h"
#include "services/media_player/mavu_media_player.h"
#include "services/media_player/mavu_video_view.h"
#include "widgets/common/mavu_page_stack.h"

namespace {

TEST(SingerClipView, EveryClipTheSliderMovesToShowsItsFirstFrame) {
  if (!MavuVideoView::available()) GTEST_SKIP() << "no OpenGL on this display";
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("clip.mp4"));
  ASSERT_TRUE(mavu::test::makeTestFilm(path, 12));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  MavuTestGateway gateway;
  MavuMediaPlayerSettings settings = MavuMediaPlayer::settings();
  settings.extraCaPem = gateway.caPem();
  MavuMediaPlayer::configure(settings);
  // Only moves by hand here.
  mavuSingerClipTimings().advanceMs = 600000;
  QList<MavuSingerClip> clips;
  QList<QJsonObject> items;
  for (const char* name : {"first", "second"}) {
    const QString media = QStringLiteral("/media/clips/%1.mp4").arg(QString::fromLatin1(name));
    gateway.serveMedia(media, bytes);
    items << QJsonObject{{QStringLiteral("title"), QString::fromLatin1(name)},
                         {QStringLiteral("video_sources"),
                          QJsonObject{{QStringLiteral("480p"), gateway.baseUrl() + media}}}};
    clips << MavuSingerClip::fromItem(MavuSingerClipItem::read(items.last()));
  }
  auto* slider = new SingerClipSlider(clips, QString());
  MavuPageStack stack(slider);
  stack.resize(480, 300);
  stack.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
  // Back to the first as well: the player that showed it is the same one.
  for (int move = 0; move < 3; ++move) {
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return slider->preview() && slider->preview()->ready(); }, 20000))
        << "clip " << slider->index() << " after " << move << " moves";
    slider->move(1);
  }
  mavuSingerClipTimings() = MavuSingerClipTimings{};
}

}  // namespace
