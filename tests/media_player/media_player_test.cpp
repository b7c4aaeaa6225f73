// The media player against real libmpv with null outputs, on a clip made here.
#include <gtest/gtest.h>

#include <QDir>
#include <QOpenGLContext>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include "gateway/mavu_test_gateway.h"
#include "gateway/mavu_test_wait.h"
#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_player_waits.h"
#include "media_player/mavu_test_clip.h"
#include "services/gateway/mavu_playback_focus.h"
#include "services/media_player/mavu_media_player.h"
#include "services/media_player/mavu_mpv_library.h"
#include "services/media_player/mavu_video_view.h"
#include "support/test_paths.h"

namespace {

constexpr int kWait = 20000;

const QString& clip() {
  static const QString path = [] {
    const QString file = QDir(mavu::test::scratchDir()).filePath(QStringLiteral("clip.mp4"));
    return mavu::test::makeTestClip(file, 30) ? file : QString();
  }();
  return path;
}

class MediaPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mavu::test::useNullMediaOutputs(); }
  void SetUp() override {
    ASSERT_FALSE(clip().isEmpty()) << "gst-launch-1.0 could not make a clip";
  }
};

// Declared first, so it runs before any player of this process exists.
TEST_F(MediaPlayerTest, OpensTheLibraryWithTheFirstPlayerOnly) {
  EXPECT_FALSE(MavuMpvLibrary::opened());
  MavuMediaPlayer player;
  EXPECT_TRUE(MavuMpvLibrary::opened());
  EXPECT_TRUE(player.isReady()) << player.errorText().toStdString();
}

TEST_F(MediaPlayerTest, PlaysAClipToItsEndReportingEachField) {
  MavuMediaPlayer player(MavuMediaPlayer::Output::Video);
  QSignalSpy loaded(&player, &MavuMediaPlayer::loaded);
  QSignalSpy duration(&player, &MavuMediaPlayer::durationChanged);
  QSignalSpy eof(&player, &MavuMediaPlayer::eofChanged);
  QSignalSpy errors(&player, &MavuMediaPlayer::errorOccurred);
  player.open(clip());
  ASSERT_TRUE(loaded.wait(kWait));
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.atEnd(); }, kWait));
  EXPECT_FALSE(duration.isEmpty());
  EXPECT_GT(player.duration(), 0);
  EXPECT_EQ(eof.last().at(0).toBool(), true);
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MediaPlayerTest, SourcesThatCannotPlayReportAnError) {
  MavuTestGateway gateway;
  gateway.setConnectionFault(MavuConnectionFault::UntrustedCertificate);
  const QString garbage = QDir(mavu::test::scratchDir()).filePath(QStringLiteral("garbage.mp4"));
  QFile file(garbage);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(4096, 'x'));
  file.close();
  const QStringList sources = {
      QDir(mavu::test::scratchDir()).filePath(QStringLiteral("missing.mp4")),
      garbage,
      // A certificate nobody trusts: verification is on.
      gateway.localhostUrl() + QStringLiteral("/media/clip.mp4"),
  };
  for (const QString& source : sources) {
    SCOPED_TRACE(source.toStdString());
    MavuMediaPlayer player;
    QSignalSpy errors(&player, &MavuMediaPlayer::errorOccurred);
    player.open(source);
    ASSERT_TRUE(errors.wait(kWait));
    EXPECT_FALSE(player.errorText().isEmpty());
  }
}

TEST_F(MediaPlayerTest, ASourceIsOneArgumentNeverACommandLine) {
  // A name that the command parser would split and run as a second command.
  const QString odd =
      QDir(mavu::test::scratchDir()).filePath(QStringLiteral("a\" ; quit ; \"b.mp4"));
  ASSERT_TRUE(QFile::copy(clip(), odd));
  MavuMediaPlayer player;
  QSignalSpy loaded(&player, &MavuMediaPlayer::loaded);
  player.open(odd);
  ASSERT_TRUE(loaded.wait(kWait));
  EXPECT_TRUE(player.errorText().isEmpty());
}

TEST_F(MediaPlayerTest, PlaybackFocusPausesTheOtherPlayer) {
  MavuMediaPlayer first;
  MavuMediaPlayer second;
  mavuWait(MavuPlaybackFocus::activate(&first));
  first.play();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !first.isPaused(); }, kWait));
  mavuWait(MavuPlaybackFocus::activate(&second));
  EXPECT_TRUE(QTest::qWaitFor([&] { return first.isPaused(); }, kWait));
  MavuPlaybackFocus::release(&second);
}

// A film with true frame times: seeking and looping need them.
const QString& film() {
  static const QString path = [] {
    const QString file = QDir(mavu::test::scratchDir()).filePath(QStringLiteral("film.mp4"));
    return mavu::test::makeTestFilm(file, 3) ? file : QString();
  }();
  return path;
}

TEST_F(MediaPlayerTest, LoadsAtAPlaceAtASpeedAndReportsItsFirstFrameOnce) {
  ASSERT_FALSE(film().isEmpty());
  MavuMediaPlayer player(MavuMediaPlayer::Output::Video);
  QSignalSpy frames(&player, &MavuMediaPlayer::firstFrame);
  EXPECT_TRUE(player.setSpeed(2.0));
  const qint64 entry = player.load(film(), 1.0);
  ASSERT_GE(entry, 0);
  ASSERT_TRUE(frames.wait(kWait));
  EXPECT_EQ(frames.first().at(0).toLongLong(), entry);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.position() > 0; }, kWait));
  EXPECT_GE(player.position(), 0.9);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.speed() == 2.0; }, kWait));
  // A seek restarts playback but is no first frame.
  player.setPaused(true);
  player.seek(0.2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.position() < 0.9; }, kWait));
  player.play();
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.atEnd(); }, kWait));
  EXPECT_EQ(frames.size(), 1);
}

TEST_F(MediaPlayerTest, ALoopedFileNeverReachesItsEnd) {
  MavuMediaPlayer player(MavuMediaPlayer::Output::Video);
  player.setLoopFile(true);
  EXPECT_TRUE(player.loopsFile());
  ASSERT_FALSE(film().isEmpty());
  player.open(film());
  // The 3 s film comes round again: the position falls back near its start.
  ASSERT_TRUE(mavu::test::cameRoundAgain(player, kWait));
  EXPECT_FALSE(player.atEnd());
  player.setLoopFile(false);
  EXPECT_FALSE(player.loopsFile());
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.atEnd(); }, kWait));
}

QByteArray readWhole(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(MediaPlayerTest, AFileInMemoryOpensPausedLoopsAndOutlivesTheCallersCopy) {
  ASSERT_FALSE(film().isEmpty());
  MavuMediaPlayer player(MavuMediaPlayer::Output::Video);
  QSignalSpy loaded(&player, &MavuMediaPlayer::entryLoaded);
  QSignalSpy sizes(&player, &MavuMediaPlayer::videoSizeChanged);
  QByteArray bytes = readWhole(film());
  const qint64 entry = player.loadMemory(bytes, false);
  ASSERT_GE(entry, 0);
  // The player keeps its own share: the caller's buffer may go at once.
  bytes.clear();
  bytes.squeeze();
  ASSERT_TRUE(loaded.wait(kWait));
  EXPECT_EQ(loaded.first().at(0).toLongLong(), entry);
  EXPECT_TRUE(player.isPaused());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !player.videoSize().isEmpty(); }, kWait));
  EXPECT_EQ(player.videoSize(), QSize(160, 120));
  EXPECT_FALSE(sizes.isEmpty());
  EXPECT_LT(player.position(), 0.1);
  // Looping reads the memory again from its start.
  player.setLoopFile(true);
  player.play();
  ASSERT_TRUE(mavu::test::cameRoundAgain(player, kWait));
  EXPECT_FALSE(player.atEnd());
}

TEST_F(MediaPlayerTest, BytesThatAreNoVideoFailAsAFileWould) {
  MavuMediaPlayer player(MavuMediaPlayer::Output::Video);
  QSignalSpy errors(&player, &MavuMediaPlayer::errorOccurred);
  QSignalSpy ended(&player, &MavuMediaPlayer::entryEnded);
  const qint64 entry = player.loadMemory(QByteArray(4096, 'x'));
  ASSERT_GE(entry, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty(); }, kWait));
  EXPECT_EQ(ended.first().at(0).toLongLong(), entry);
  EXPECT_FALSE(ended.first().at(1).toString().isEmpty());
  EXPECT_FALSE(errors.isEmpty());
}

// The engine runs none of its own scripts (the console, the statistics
// overlay, the profile switcher): the program drives it alone. A script is a
// thread of its own, and one drawing its overlay sets up fonts, per player.
TEST_F(MediaPlayerTest, TheEngineRunsNoScriptOfItsOwn) {
  MavuMediaPlayer player(MavuMediaPlayer::Output::Video);
  ASSERT_TRUE(player.isReady()) << player.errorText().toStdString();
  // A message reaches only a client that is there: the player's own handle is.
  const auto delivered = [&](const char* client) {
    const quint64 id = player.startCommand({"script-message-to", client, "mavu-probe"});
    std::optional<bool> result;
    EXPECT_NE(id, 0u) << client;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          result = player.takeCommandResult(id);
          return result.has_value();
        },
        kWait))
        << client;
    return result.value_or(false);
  };
  EXPECT_TRUE(delivered("main"));
  for (const char* script : {"console", "stats", "auto_profiles"}) {
    EXPECT_FALSE(delivered(script)) << script;
  }
}

TEST_F(MediaPlayerTest, DisposingInTheBackgroundLeavesNothingBehindOnTheUiThread) {
  ASSERT_FALSE(film().isEmpty());
  QPointer<MavuMediaPlayer> player = new MavuMediaPlayer(MavuMediaPlayer::Output::Video);
  MavuVideoView view(player.data());
  QSignalSpy closing(player.data(), &MavuMediaPlayer::closing);
  QSignalSpy loaded(player.data(), &MavuMediaPlayer::entryLoaded);
  player->loadMemory(readWhole(film()));
  ASSERT_TRUE(loaded.wait(kWait));
  MavuMediaPlayer::disposeInBackground(player.data());
  // Gone at once, the view told first; the engine ends on a worker.
  EXPECT_TRUE(player.isNull());
  EXPECT_EQ(closing.size(), 1);
  EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(kWait));
  view.update();
  QCoreApplication::processEvents();
}

TEST_F(MediaPlayerTest, AViewOutlivingItsPlayerHoldsNothingOfIt) {
  auto player = std::make_unique<MavuMediaPlayer>(MavuMediaPlayer::Output::Video);
  MavuVideoView view(player.get());
  view.resize(160, 120);
  // Qt 6.4 crashes flushing a GL widget on a platform without OpenGL (offscreen).
  QOpenGLContext probe;
  if (probe.create()) view.show();
  player->open(clip());
  player.reset();
  view.update();
  QCoreApplication::processEvents();
  SUCCEED();
}

}  // namespace
