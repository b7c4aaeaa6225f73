// Filters on video: the video view's colour pass on a real GL context (Xvfb,
// Mesa's software renderer) against the photo path, on a colour-bar clip
// made here and drawn by libmpv; and the composer's covering preview.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "media_player/mavu_test_clip.h"
#include "screens/stories/story_video_preview.h"
#include "services/media_player/mavu_media_player.h"
#include "services/media_player/mavu_video_view.h"
#include "services/stories/mavu_story_filters.h"
#include "services/stories/mavu_story_video_preview_state.h"

using namespace mavu::stories;

namespace {

constexpr int kWait = 30000;

// The largest difference of one channel between two pictures of one size
// within `area`.
int largestDifference(const QImage& a, const QImage& b, const QRect& area) {
  int largest = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
    }
  }
  return largest;
}

double meanDifference(const QImage& a, const QImage& b, const QRect& area) {
  double sum = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
             std::abs(qBlue(p) - qBlue(q));
    }
  }
  return sum / (3.0 * area.width() * area.height());
}

bool allBlack(const QImage& image, const QRect& area) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if ((image.pixel(x, y) & 0xFFFFFF) != 0) return false;
    }
  }
  return true;
}

class StoryVideoFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MavuVideoView::available()) GTEST_SKIP() << "no OpenGL on this display";
    ASSERT_TRUE(mavu::test::makeTestFilm(dir.filePath("bars.mp4"), 2));
    QFile file(dir.filePath("bars.mp4"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    player = std::make_unique<MavuMediaPlayer>(MavuMediaPlayer::Output::Video);
    ASSERT_TRUE(player->isReady()) << player->errorText().toStdString();
    view = std::make_unique<MavuVideoView>(player.get());
    // 160×120 fitted into 320×320: 320×240 between two 40 px bars.
    view->resize(320, 320);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QSignalSpy loaded(player.get(), &MavuMediaPlayer::entryLoaded);
    ASSERT_GE(player->loadMemory(file.readAll(), false), 0);
    ASSERT_TRUE(loaded.wait(kWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player->videoSize().isEmpty(); }, kWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->framesRequested() > 0; }, kWait));
  }
  void TearDown() override {
    view.reset();
    player.reset();
  }
  QImage grab(MavuVideoView::Placement placement, std::optional<MavuVideoColourPass> pass = {}) {
    view->setPicture(placement, pass);
    return view->grabFramebuffer().convertToFormat(QImage::Format_ARGB32);
  }

  QTemporaryDir dir;
  std::unique_ptr<MavuMediaPlayer> player;
  std::unique_ptr<MavuVideoView> view;
  const QRect picture{0, 40, 320, 240};
};

TEST_F(StoryVideoFilter, ThePictureAloneLiesWhereTheEngineWouldPutItBetweenBlackBars) {
  // A frame was asked for, not yet drawn: on a loaded machine the first
  // grab could still be black.
  QImage engine;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        engine = grab(MavuVideoView::Placement::Engine);
        return !allBlack(engine, picture);
      },
      kWait));
  const int before = view->passFrames();
  const QImage alone = grab(MavuVideoView::Placement::Fit);
  EXPECT_GT(view->passFrames(), before);
  ASSERT_EQ(alone.size(), QSize(320, 320));
  // Upright and in place: what the engine draws, up to its dithering.
  EXPECT_LT(meanDifference(alone, engine, picture), 2.0);
  EXPECT_TRUE(allBlack(alone, QRect(0, 0, 320, 40)));
  EXPECT_TRUE(allBlack(alone, QRect(0, 280, 320, 40)));
  EXPECT_FALSE(allBlack(alone, QRect(0, 40, 320, 1)));

  // Covering: the picture is cropped at the sides, no bars.
  const QImage cover = grab(MavuVideoView::Placement::Cover);
  EXPECT_FALSE(allBlack(cover, QRect(0, 0, 320, 1)));
  EXPECT_FALSE(allBlack(cover, QRect(0, 319, 320, 1)));
}

TEST_F(StoryVideoFilter, EachFilterIsWithinOneLevelOfThePhotoPathAndLeavesTheBarsBlack) {
  const QImage unfiltered = grab(MavuVideoView::Placement::Fit, MavuVideoColourPass{});
  for (const StoryFilter& filter : storyFilters()) {
    if (filter.kind == StoryFilter::Kind::none) continue;
    SCOPED_TRACE(filter.name.toStdString());
    const QImage shaded = grab(MavuVideoView::Placement::Fit, storyVideoPass(&filter));
    const QImage photo = applyStoryFilter(unfiltered, &filter);
    EXPECT_LE(largestDifference(shaded, photo, picture), 1);
    // The photo path would tint the bars too (fade greys them).
    EXPECT_TRUE(allBlack(shaded, QRect(0, 0, 320, 40)));
    EXPECT_TRUE(allBlack(shaded, QRect(0, 280, 320, 40)));
    EXPECT_GT(meanDifference(shaded, unfiltered, picture), 1.0);
  }
}

// The composer's preview is made before its page is first painted, so the
// view's render context comes after the player is made. A clip opened before
// then had no video output and showed the preview's failure line.
TEST(StoryVideoPreviewPicture, MadeBeforeItsWindowIsPaintedItOpensOnceThePictureCanBeDrawn) {
  if (!MavuVideoView::available()) GTEST_SKIP() << "no OpenGL on this display";
  QTemporaryDir dir;
  // Index after the frames; the walk's 854 rows are no multiple of 16, 848 are.
  for (const QSize& size : {QSize(480, 854), QSize(480, 848)}) {
    SCOPED_TRACE(size.height());
    const QString path = dir.filePath(QStringLiteral("clip%1.mp4").arg(size.height()));
    ASSERT_TRUE(mavu::test::makeTestFilm(path, 2, size.width(), size.height()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    QWidget window;
    window.resize(360, 640);
    auto* preview = new StoryVideoPreview(bytes, &window);
    preview->setGeometry(window.rect());
    preview->setFilter(storyFilters().at(1).name);
    // As long as an opening of the same bytes takes: the preview's own would
    // have ended by then.
    MavuMediaPlayer reference(MavuMediaPlayer::Output::Audio);
    QSignalSpy loaded(&reference, &MavuMediaPlayer::entryLoaded);
    ASSERT_GE(reference.loadMemory(bytes, false), 0);
    ASSERT_TRUE(loaded.wait(kWait));
    EXPECT_FALSE(preview->state().opened());
    EXPECT_FALSE(preview->state().failed());

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    MavuStoryVideoPreviewState& state = preview->state();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return state.failed() || (state.ready() && state.player()->position() > 0.2 &&
                                    !state.player()->videoSize().isEmpty());
        },
        kWait));
    EXPECT_FALSE(state.failed());
    EXPECT_EQ(state.player()->videoSize(), size);
    // The test pattern, not black, at the middle of the covered canvas.
    const QImage drawn = preview->video()->grabFramebuffer();
    EXPECT_NE(drawn.pixel(drawn.width() / 2, drawn.height() / 4) & 0xFFFFFF, 0u);
  }
}

}  // namespace
