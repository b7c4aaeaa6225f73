// The chat video viewer against the local gateway and real libmpv with null
// outputs: streaming, the copy kept in the offline cache and played next
// time without the service, failures with a retry at the same place, speed
// and sound, the time limits and a page closed while it opens.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_test_clip.h"
#include "operations_fixture.h"
#include "screens/messenger/chat_video_viewer.h"
#include "screens/messenger/chat_video_viewer_state.h"
#include "services/gateway/mavu_playback_focus.h"
#include "services/media_cache/mavu_media_cache.h"
#include "services/media_player/mavu_media_player.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/messenger/mavu_chat_video_cache.h"
#include "services/preferences/mavu_preferences.h"

namespace {

// Upper limit in milliseconds for each polled wait; the waits return as soon as their condition
// holds.
constexpr int kWait = 30000;
// The number 7 padded to 32 hexadecimal digits: thirty-one zeros, then 7.
const QString kVideo = QStringLiteral("%1").arg(7, 32, 16, QLatin1Char('0'));
const QString kAddressPath = QStringLiteral("mavu/chat/media");

// The film is made once per process and then served from memory. A failure gives an empty array,
// which is kept too, so SetUp() stops each test on it.
QByteArray film() {
  static const QByteArray bytes = [] {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("film.mp4"));
    if (!mavu::test::makeTestFilm(path, 6)) return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  return bytes;
}

}  // namespace

// Each test gets its own gateway entry for the film and its own empty cache. viewer() starts an
// opening, settled() waits for its end, and copied() waits for the background copy that later
// openings can play.
class ChatVideoViewerTest : public OperationsFixture {
 protected:
  void SetUp() override {
    ASSERT_FALSE(film().isEmpty()) << "could not make a film";
    ASSERT_TRUE(temp.isValid());
    mavu::test::useNullMediaOutputs(gateway.caPem());
    MavuPreferences::useFileForTesting(temp.filePath(QStringLiteral("prefs.ini")));
    signInDemo();
    MavuServiceModel::Conversation chat;
    chat.members = {1001, 1005};
    const qint64 conversation = model().addConversation(chat).id;
    QJsonObject& media = gateway.state("chat_media");
    // This is a copy of the nested object, so it has to be put back into media after the insert
    // for the gateway to see the video.
    QJsonObject items = media.value("items").toObject();
    items.insert(kVideo, QJsonObject{{"kind", "video"},
                                     {"upload_id", "u-video"},
                                     {"mime", "video/mp4"},
                                     {"conversation_id", conversation}});
    media.insert("items", items);
    // The key is "upload:" plus the upload_id of the item above; that links the media entry to its
    // bytes.
    gateway.blob("upload:u-video") = film();
    cache = std::make_unique<MavuMediaCache>(MavuMediaCache::Options{
        temp.filePath(QStringLiteral("support")),
        temp.filePath(QStringLiteral("cache")),
        []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("viewer"); },
        {}});
    videos = std::make_unique<MavuChatVideoCache>(api(), cache.get(), nullptr);
  }
  // The wait uses EXPECT, not ASSERT, so the base teardown still runs when a copy does not end in
  // time.
  void TearDown() override {
    // Background copies end before their cache and client go.
    EXPECT_TRUE(QTest::qWaitFor([] { return ChatVideoViewerState::copiesRunning() == 0; }, kWait));
    OperationsFixture::TearDown();
  }
  // Returns right after start(), so callers wait with settled() before they look at the source or
  // the player.
  std::unique_ptr<ChatVideoViewerState> viewer(ChatVideoViewerTimings timings = {}) {
    auto state = std::make_unique<ChatVideoViewerState>(operations<MavuChatOperations>(),
                                                        videos.get(), kVideo, timings);
    state->start();
    return state;
  }
  // True means only that the opening ended, well or badly; callers check failed() separately.
  static bool settled(ChatVideoViewerState& state) {
    return QTest::qWaitFor([&] { return !state.opening(); }, kWait);
  }
  // The player is checked on each poll because a failure takes it away.
  static bool playsPast(ChatVideoViewerState& state, double seconds) {
    return QTest::qWaitFor([&] { return state.player() && state.player()->position() > seconds; },
                           kWait);
  }
  // Asks the cache again until it has the video, since the copy goes on after the opening has
  // settled.
  bool copied() {
    return QTest::qWaitFor([&] { return mavuWait(videos->cachedVideo(kVideo)).has_value(); },
                           kWait);
  }

  // Members are destroyed in reverse order: videos, which holds a plain pointer to the cache, goes
  // first, then the cache, then the folder with its files.
  QTemporaryDir temp;
  std::unique_ptr<MavuMediaCache> cache;
  std::unique_ptr<MavuChatVideoCache> videos;
};

TEST_F(ChatVideoViewerTest, StreamsFirstThenPlaysTheKeptCopyWithoutTheService) {
  {
    auto state = std::make_unique<ChatVideoViewerState>(operations<MavuChatOperations>(),
                                                        videos.get(), kVideo);
    ChatVideoViewer page(std::move(state));
    // The page owns the state after the move, so it is reached through the page from here on.
    ChatVideoViewerState& streaming = page.state();
    QToolButton* sound = page.findChild<QToolButton*>(QStringLiteral("videoSound"));
    ASSERT_NE(sound, nullptr);
    streaming.start();
    EXPECT_TRUE(streaming.opening());
    // The page is not shown in this test, so isVisible() would be false for every child;
    // isVisibleTo() tells whether the child would appear with its page.
    EXPECT_FALSE(sound->isVisibleTo(&page));
    // The picture's place is shown under the opening cover, so a view in it
    // has its renderer before the file opens.
    QWidget* screen = page.findChild<QWidget*>(QStringLiteral("videoScreen"));
    QWidget* cover = page.findChild<QWidget*>(QStringLiteral("videoOpening"));
    ASSERT_TRUE(screen && cover);
    EXPECT_TRUE(screen->isVisibleTo(&page));
    EXPECT_TRUE(cover->isVisibleTo(&page));
    // The cover sits inside a page of the stack, so the stack is two parents up.
    auto* pages = qobject_cast<QStackedWidget*>(cover->parentWidget()->parentWidget());
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->currentWidget(), cover->parentWidget()) << "the cover on top";
    ASSERT_TRUE(settled(streaming));
    ASSERT_FALSE(streaming.failed());
    EXPECT_TRUE(streaming.source().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(sound->isVisibleTo(&page));
    EXPECT_EQ(MavuPlaybackFocus::active(), QList<MavuPausable*>{streaming.player()});
    // The copy is made only after the first frame, in the background.
    ASSERT_TRUE(copied());
  }
  // The page was destroyed at the end of the block, and its player must have left the focus list
  // with it.
  EXPECT_TRUE(MavuPlaybackFocus::active().isEmpty());
  // Counted after the streamed opening, so an equal count below proves that the second opening did
  // not ask for an address.
  const qsizetype asked = callCount(kAddressPath);
  auto local = viewer();
  ASSERT_TRUE(settled(*local));
  ASSERT_FALSE(local->failed());
  EXPECT_FALSE(local->source().startsWith(QStringLiteral("https://")));
  EXPECT_TRUE(QFile::exists(local->source()));
  EXPECT_EQ(callCount(kAddressPath), asked);
}

TEST_F(ChatVideoViewerTest, ARetryStreamsPastTheCopyAtTheFailedPlaceWithSpeedAndSound) {
  {
    // This viewer is here to fill the cache; it is closed at the end of the block, before the one
    // under test opens.
    auto first = viewer();
    ASSERT_TRUE(settled(*first));
    ASSERT_TRUE(copied());
  }
  auto state = viewer();
  ASSERT_TRUE(settled(*state));
  ASSERT_FALSE(state->source().startsWith(QStringLiteral("https://")));
  state->setSpeed(1.5);
  EXPECT_EQ(state->rate(), 1.5);
  state->toggleMute();
  EXPECT_TRUE(state->muted());
  // Muting keeps the earlier volume aside, and that is what the second toggleMute() brings back.
  EXPECT_EQ(state->restoreVolume(), 100);
  // Playing on first makes the failed place clearly different from the start, so a retry from zero
  // would be caught.
  ASSERT_TRUE(playsPast(*state, 1.5));
  const double at = state->player()->position();
  // The signal is raised by hand and the checks follow with no event loop in between, so the state
  // must react within the emit. The player is gone afterwards, which is why its position was read
  // before.
  Q_EMIT state->player()->errorOccurred(QStringLiteral("decoder gone"));
  EXPECT_TRUE(state->failed());
  EXPECT_EQ(state->player(), nullptr);
  EXPECT_GE(state->startPosition(), at);
  EXPECT_TRUE(MavuPlaybackFocus::active().isEmpty());
  const qsizetype asked = callCount(kAddressPath);
  state->retry();
  EXPECT_TRUE(state->opening());
  ASSERT_TRUE(settled(*state));
  ASSERT_FALSE(state->failed());
  // Exactly one more request, although the kept copy exists: a retry goes back to the service
  // instead of the copy that just failed.
  EXPECT_EQ(callCount(kAddressPath), asked + 1);
  EXPECT_TRUE(state->source().startsWith(QStringLiteral("https://")));
  // The retry loads at the failed place (the stand-in's byte route answers
  // no ranges, so the stream itself cannot seek there; local copies do).
  EXPECT_GE(state->startPosition(), at);
  EXPECT_EQ(state->rate(), 1.5);
  EXPECT_TRUE(state->muted());
  // The state knows its rate and mute at once, but the new player takes them over in its own time,
  // so its values are polled. Muted shows there as volume 0.
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->player()->speed() == 1.5; }, kWait));
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->player()->volume() == 0; }, kWait));
  state->toggleMute();
  EXPECT_FALSE(state->muted());
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->player()->volume() == 100; }, kWait));
}

TEST_F(ChatVideoViewerTest, FailuresShowThePanelAndReleaseEverything) {
  // An open that cannot finish in its limit fails like any other.
  auto late = viewer({.openMs = 1, .firstFrameMs = 20000});
  ASSERT_TRUE(settled(*late));
  EXPECT_TRUE(late->failed());
  EXPECT_EQ(late->player(), nullptr);
  EXPECT_TRUE(MavuPlaybackFocus::active().isEmpty());
  late.reset();

  // The service hands out an address that is not the site's.
  answerDataOnce(kAddressPath,
                 QJsonObject{{"media_id", kVideo}, {"kind", "video"}, {"url", "https://x.test/v"}});
  // The planted answer serves a single request, so the retry below gets the gateway's own address
  // and can play.
  auto refused = viewer();
  ASSERT_TRUE(settled(*refused));
  EXPECT_TRUE(refused->failed());
  EXPECT_EQ(refused->player(), nullptr);
  // The retry asks again and plays.
  refused->retry();
  ASSERT_TRUE(settled(*refused));
  EXPECT_FALSE(refused->failed());
  refused.reset();
  EXPECT_TRUE(MavuPlaybackFocus::active().isEmpty());
}

TEST_F(ChatVideoViewerTest, APageClosedWhileOpeningKeepsNoPlayerOrFocus) {
  for (int round = 0; round < 3; ++round) {
    auto state = viewer();
    // One pass over the events lets the opening get under way before the viewer is destroyed in
    // the middle of it.
    QCoreApplication::processEvents();
    state.reset();
  }
  // Late answers of those attempts find nothing to change.
  auto last = viewer();
  ASSERT_TRUE(settled(*last));
  EXPECT_FALSE(last->failed());
  // One entry is the last viewer's own player; any left over from the three rounds would raise the
  // count.
  EXPECT_EQ(MavuPlaybackFocus::active().size(), 1);
}

// Whole speeds keep one decimal, as in 1.0×, while 0.75× and 1.25× keep two. Comparing the lists
// also fixes the order of the menu.
TEST(ChatVideoViewerSpeeds, TheMenuReadsAsTheServiceShowsIt) {
  QStringList labels;
  for (double rate : ChatVideoViewerState::speeds())
    labels << ChatVideoViewerState::speedLabel(rate);
  EXPECT_EQ(labels, (QStringList{"0.5×", "0.75×", "1.0×", "1.25×", "1.5×", "2.0×"}));
}
