// A tile's media on the offscreen platform: the inline video from its poster
// to its controls (libmpv with null outputs, no picture without OpenGL), the
// post without a playable source, and the playlist block.
#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QVariantAnimation>
#include <QtTest/QTest>

#include "feed/feed_test_services.h"
#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_test_clip.h"
#include "operations_fixture.h"
#include "screens/feed/mavu_feed_video.h"
#include "screens/feed/mavu_post_music_playlist.h"
#include "screens/feed/mavu_post_photos.h"
#include "screens/feed/mavu_post_tile.h"
#include "screens/feed/mavu_video_controls.h"
#include "services/appearance/mavu_image_loader.h"
#include "services/feed/mavu_feed_video_state.h"
#include "services/feed/mavu_post_playlist_state.h"
#include "services/feed/mavu_post_tile_state.h"
#include "services/feed/mavu_video_controls_state.h"
#include "services/media_player/mavu_media_player.h"
#include "support/test_paths.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_photo_viewer.h"

namespace {

// In milliseconds. It is an upper bound, because qWaitFor returns as soon as its condition holds,
// so a passing test does not spend it.
constexpr int kPostMediaWait = 20000;

// Records the addresses the outside browser was asked to open.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  // Qt keeps one handler per scheme for the whole process and calls it by method name, so `open`
  // has to stay a public slot taking a QUrl.
  UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
  // Without this, a later https address would be sent to a destroyed object.
  ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
  QList<QUrl> opened;
 public Q_SLOTS:
  void open(const QUrl& url) { opened.append(url); }
};

// Makes the film on the first call and hands out the same bytes afterwards. A failure to make or
// read it gives an empty array, which is kept as well, so a test checks for that before serving
// it.
QByteArray film() {
  static const QByteArray bytes = [] {
    const QString path = QDir(mavu::test::scratchDir()).filePath(QStringLiteral("tile_film.mp4"));
    if (!mavu::test::makeTestFilm(path, 4)) return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  return bytes;
}

}  // namespace

class PostMediaScreen : public OperationsFixture {
 protected:
  // Reduced motion keeps entry animations and their graphics effects off the tiles. The player and
  // the image loader are each given the gateway's certificate, since both fetch media from it.
  void SetUp() override {
    mavuSetReducedMotionForTesting(true);
    mavu::test::useNullMediaOutputs(gateway.caPem());
    MavuImageLoader::instance().setExtraCaCertificates({gateway.caCertificate()});
    signInDemo();
  }
  // Gives the full address for a post's JSON. The gateway's serveMedia takes the path alone, so
  // media("v360.mp4") answers only once "/media/v360.mp4" is registered.
  QString media(const QString& name) {
    return gateway.baseUrl() + QStringLiteral("/media/") + name;
  }
};

// Runs the whole way from poster to paused player twice, with a fresh post, state and window in
// each pass, so nothing carries over from one case to the next.
TEST_F(PostMediaScreen, AVideoPostStartsFromItsPosterIntoTheControls) {
  ASSERT_FALSE(film().isEmpty());
  gateway.serveMedia(QStringLiteral("/media/v360.mp4"), film());
  gateway.serveMedia(QStringLiteral("/media/v720.mp4"), film());
  QImage picture(64, 36, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  gateway.serveMedia(QStringLiteral("/media/poster.png"), png, "image/png");
  // Two heights give a quality menu, a single one gives none. Both cases contain 720p, so the same
  // starting quality is expected of each.
  const struct {
    QJsonObject sources;
    bool qualityMenu;
  } cases[] = {
      {QJsonObject{{"360p", media("v360.mp4")}, {"720p", media("v720.mp4")}}, true},
      {QJsonObject{{"720p", media("v720.mp4")}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.qualityMenu);
    const auto post =
        std::make_shared<MavuFeedPost>(QJsonObject{{"post_id", "41"},
                                                   {"post_type", "video"},
                                                   {"video_sources", c.sources},
                                                   {"video_thumbnail", media("poster.png")}});
    // Declared before the window, so it is destroyed after it: the window deletes its child tile
    // while the state the tile was built on still exists.
    MavuPostTileState state(mavuTestPostServices(api()), post, {});
    QWidget window;
    window.resize(640, 700);
    auto* tile = new PostTile(state, &window);
    tile->resize(600, 600);
    window.show();
    ASSERT_NE(tile->video(), nullptr);
    MavuFeedVideo& video = *tile->video();
    EXPECT_EQ(video.caption()->text(), QStringLiteral("Смотреть видео"));
    EXPECT_TRUE(video.startButton()->isVisibleTo(&video));
    // The video keeps a 16:9 frame: 640 * 9 / 16 = 360.
    EXPECT_EQ(video.heightForWidth(640), 360);
    ASSERT_TRUE(QTest::qWaitFor([&] { return video.posterShown(); }, kPostMediaWait));
    tile->grab().save(mavu::test::outputDir(QStringLiteral("feed_screens")) +
                      QStringLiteral("/video_tile.png"));

    video.startButton()->click();
    // There are no controls until the video is started, and the pointer is dereferenced below, so
    // this has to be an ASSERT.
    ASSERT_TRUE(QTest::qWaitFor([&] { return video.controls() != nullptr; }, kPostMediaWait));
    EXPECT_EQ(video.state().quality(), QStringLiteral("720p"));
    EXPECT_FALSE(video.startButton()->isVisibleTo(&video));
    MavuVideoControls& controls = *video.controls();
    EXPECT_EQ(controls.qualityButton() != nullptr, c.qualityMenu);
    EXPECT_EQ(controls.speedButton()->text(), QStringLiteral("1.0x"));
    MavuMediaPlayer* player = video.state().player();
    // Playback must be running before Space is sent, so that the key press is a pause and not a
    // start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controls.state().playing(); }, kPostMediaWait));
    EXPECT_EQ(controls.playButton()->toolTip(), QStringLiteral("Пауза"));

    // Space pauses; the controls then stay with the play tooltip.
    controls.setFocus();
    QTest::keyClick(&controls, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->isPaused(); }, kPostMediaWait));
    // The player and the controls' state are waited for separately; the tooltip is read once both
    // have settled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controls.state().playing(); }, kPostMediaWait));
    EXPECT_EQ(controls.playButton()->toolTip(), QStringLiteral("Воспроизвести"));
    EXPECT_TRUE(controls.panel()->isVisibleTo(&controls));
  }
  // Each pass ends by destroying its window and tile, so after the loop no started video may still
  // be remembered.
  EXPECT_EQ(MavuFeedVideoState::lastStarted(), nullptr) << "the players went with their tiles";
}

TEST_F(PostMediaScreen, AVideoWithoutSourcesOpensThePostOnTheSiteAndAFailureOffersRetry) {
  UrlRecorder browser;
  const auto post = std::make_shared<MavuFeedPost>(QJsonObject{
      {"post_id", "42"}, {"post_type", "video"}, {"video_thumbnail", media("poster.jpg")}});
  MavuPostTileState state(mavuTestPostServices(api()), post, {});
  {
    PostTile tile(state);
    ASSERT_NE(tile.video(), nullptr);
    EXPECT_EQ(tile.video()->caption()->text(), QStringLiteral("Открыть видео на MAVU"));
    EXPECT_EQ(tile.video()->startButton()->iconName(), QStringLiteral("open_in_new"));
    tile.video()->startButton()->click();
    // There is no wait here, so the click itself has to open the address, and exactly once. The
    // size is asserted first because first() needs a non-empty list.
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_TRUE(browser.opened.first().toString().contains(QStringLiteral("42")));
    EXPECT_EQ(tile.video()->state().player(), nullptr);
  }

  // This post gives its kind under "type" where the others use "post_type", and it still gets a
  // video block. Nothing here serves none.mp4, so starting it leads to the error cover.
  const auto broken = std::make_shared<MavuFeedPost>(
      QJsonObject{{"post_id", "43"},
                  {"type", "video"},
                  {"video_sources", QJsonObject{{"480p", media("none.mp4")}}}});
  MavuPostTileState brokenState(mavuTestPostServices(api()), broken, {});
  PostTile tile(brokenState);
  tile.resize(600, 600);
  tile.show();
  tile.video()->startButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tile.video()->errorCover()->isVisibleTo(&tile); },
                              kPostMediaWait));
  // Just the opening words are compared; what follows the colon is the reason and may vary.
  EXPECT_TRUE(tile.video()->errorText()->text().startsWith(
      QStringLiteral("Не удалось воспроизвести видео: ")));
  EXPECT_EQ(tile.video()->retryButton()->text(), QStringLiteral("Повторить"));
  // A QLabel's default format guesses whether its text is markup. Plain text shows the reason
  // literally, whatever characters it contains.
  EXPECT_EQ(tile.video()->errorText()->textFormat(), Qt::PlainText);
}

TEST_F(PostMediaScreen, APlaylistShowsFourRowsAndTheRestAsALine) {
  // The names end in an upper-case ".MP3", while the title expected below is "Песня 1": the
  // extension is dropped whatever its case.
  QJsonArray six;
  for (int i = 1; i <= 6; ++i)
    six.append(QJsonObject{{"id", QString::number(i)},
                           {"name", QStringLiteral("Песня %1.MP3").arg(i)},
                           {"artist", i == 1 ? QStringLiteral("  Автор  ") : QString()}});
  QJsonArray four;
  for (int i = 0; i < 4; ++i) four.append(six.at(i));
  // Six tracks leave 6 - 4 = 2 for the extra line. Exactly four fill the rows, and the line must
  // be absent.
  const struct {
    QJsonArray tracks;
    QString more;
  } cases[] = {{six, QStringLiteral("Ещё 2 песен")}, {four, QString()}};
  for (const auto& c : cases) {
    const auto post = std::make_shared<MavuFeedPost>(
        QJsonObject{{"post_id", "44"}, {"music_playlist", c.tracks}, {"music_title", "Вечер"}});
    MavuPostTileState state(mavuTestPostServices(api()), post, {});
    PostTile tile(state);
    ASSERT_NE(tile.playlist(), nullptr);
    MavuPostMusicPlaylist& block = *tile.playlist();
    EXPECT_EQ(block.trackButtons().size(), 4);
    EXPECT_EQ(block.trackTitles().first()->text(), QStringLiteral("Песня 1"));
    // A missing label is read as an empty string, so one comparison covers both cases.
    EXPECT_EQ(block.moreLabel() ? block.moreLabel()->text() : QString(), c.more);
    EXPECT_EQ(block.countLabel()->text(),
              QString::number(c.tracks.size()) + QStringLiteral(" песен · MAVU Музыка"));
    if (c.tracks.size() == 6) {
      tile.show();
      // heightForWidth is -1 for a widget whose height does not depend on its width; the size hint
      // is used then.
      tile.resize(
          560, tile.heightForWidth(560) > 0 ? tile.heightForWidth(560) : tile.sizeHint().height());
      // Lets the pending layout and resize events run, so that the picture shows the tile at its
      // new size.
      QApplication::processEvents();
      tile.grab().save(mavu::test::outputDir(QStringLiteral("feed_screens")) +
                       QStringLiteral("/playlist_tile.png"));
    }
    // No music player: every control is there and disabled.
    EXPECT_FALSE(block.playAllButton()->isEnabled());
    for (MavuIconButton* control : block.trackButtons()) EXPECT_FALSE(control->isEnabled());
  }
}

TEST_F(PostMediaScreen, APhotoOpensTheViewerOnItsOwnPageAtThatPhoto) {
  QJsonArray photos;
  // The photos are p0 to p4, so index 3 used below is the fourth of them.
  for (int i = 0; i < 5; ++i) photos.append(media(QStringLiteral("p%1.png").arg(i)));
  const auto post =
      std::make_shared<MavuFeedPost>(QJsonObject{{"post_id", "46"}, {"photos", photos}});
  MavuPostTileState state(mavuTestPostServices(api()), post, {});
  auto* root = new QWidget;
  auto* tile = new PostTile(state, root);
  MavuPageStack stack(root);
  stack.resize(700, 800);
  stack.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
  // Emits the gallery's signal directly, with a zero-based photo index, so the test depends on
  // neither the layout nor a loaded picture.
  Q_EMIT tile->photos()->opened(3);
  MavuPhotoViewer* viewer = nullptr;
  // The condition also assigns `viewer`, so the pointer is set once the wait succeeds.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (viewer = stack.findChild<MavuPhotoViewer*>()) != nullptr; }, kPostMediaWait));
  EXPECT_EQ(viewer->index(), 3);
  EXPECT_EQ(viewer->count(), 5);
  // A post's photos zoom up to 4 times, and the close button says what it ends.
  EXPECT_DOUBLE_EQ(viewer->maxZoom(), 4.0);
  auto* close = viewer->findChild<MavuIconButton*>(QStringLiteral("viewerClose"));
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->toolTip(), QStringLiteral("Закрыть просмотр"));
  // From index 3 this reaches 4, the last of five.
  viewer->step(1);
  EXPECT_EQ(viewer->index(), 4);
  EXPECT_EQ(tile->photos()->index(), 0) << "the gallery keeps its own page";
  viewer->leave();
  // The viewer is searched for anew, because the old pointer may dangle once it has left.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !stack.findChild<MavuPhotoViewer*>(); }, kPostMediaWait));
}

TEST_F(PostMediaScreen, ACardEntersOncePerPostUnlessMotionIsReduced) {
  const auto post =
      std::make_shared<MavuFeedPost>(QJsonObject{{"post_id", "45"}, {"text", "Привет"}});
  MavuPostTileState state(mavuTestPostServices(api()), post, {});
  for (bool reduced : {false, true}) {
    SCOPED_TRACE(reduced);
    // Set before the tile is made and shown, since SetUp has already turned reduced motion on. The
    // last pass leaves it on again.
    mavuSetReducedMotionForTesting(reduced);
    PostTile tile(state);
    tile.show();
    if (reduced) {
      EXPECT_EQ(tile.entryAnimation(), nullptr);
      EXPECT_EQ(tile.graphicsEffect(), nullptr);
      continue;
    }
    ASSERT_NE(tile.entryAnimation(), nullptr);
    EXPECT_EQ(tile.entryAnimation()->duration(), 360);
    EXPECT_NE(tile.graphicsEffect(), nullptr);
    // The effect's removal marks the end of the entry. The animation object itself stays, and is
    // compared below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile.graphicsEffect() == nullptr; }, kPostMediaWait));
    QVariantAnimation* first = tile.entryAnimation();
    tile.hide();
    tile.show();
    // The same object, still stopped, shows that hiding and showing the card neither replaces nor
    // restarts its entry.
    EXPECT_EQ(tile.entryAnimation(), first);
    EXPECT_EQ(first->state(), QAbstractAnimation::Stopped);
    // A card made again for the same post (scrolled back into view) enters at once.
    PostTile again(state);
    again.show();
    EXPECT_EQ(again.entryAnimation(), nullptr);
    EXPECT_EQ(again.graphicsEffect(), nullptr);
  }
}

#include "post_media_test.moc"
