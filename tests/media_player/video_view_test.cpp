// The video view on a real GL context (Xvfb, Mesa's software renderer): the
// window's thread draws the picture and also asks the player for its state,
// so the engine must never wait on that thread while it decodes.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "media_player/mavu_test_clip.h"
#include "services/media_player/mavu_media_player.h"
#include "services/media_player/mavu_media_tracks.h"
#include "services/media_player/mavu_video_view.h"

namespace {

constexpr int kWait = 30000;

// Ends the program with a failure when the window's thread is still held
// after `limit`: a deadlock never comes back for a test to report it.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : _thread([this, limit] {
          std::unique_lock lock(_mutex);
          if (!_done.wait_for(lock, limit, [this] { return _finished; })) {
            std::fprintf(stderr, "The window's thread was held by the player for %llds.\n",
                         static_cast<long long>(limit.count()));
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(_mutex);
      _finished = true;
    }
    _done.notify_all();
    _thread.join();
  }

 private:
  std::mutex _mutex;
  std::condition_variable _done;
  bool _finished = false;
  std::thread _thread;
};

}  // namespace

// While films start and seek, the window's thread reads the track list and
// the position again and again, as the player screen does; each read comes
// back, and the picture keeps coming.
TEST(VideoView, TheEngineNeverWaitsOnTheWindowsThreadWhileItDecodes) {
  if (!MavuVideoView::available()) GTEST_SKIP() << "no OpenGL on this display";
  QTemporaryDir dir;
  const QString film = dir.filePath(QStringLiteral("film.mp4"));
  ASSERT_TRUE(mavu::test::makeTestDubbedFilm(film, 12, 640, 480));
  MavuMediaPlayer player(MavuMediaPlayer::Output::Video);
  ASSERT_TRUE(player.isReady()) << player.errorText().toStdString();
  MavuVideoView view(&player);
  view.resize(640, 480);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

  const Watchdog watchdog(std::chrono::seconds(90));
  for (const double start : {0.0, 4.0, 8.0}) {
    QSignalSpy loaded(&player, &MavuMediaPlayer::entryLoaded);
    player.load(film, start);
    player.play();
    QElapsedTimer clock;
    clock.start();
    bool playing = false;
    while (!playing && clock.elapsed() < kWait) {
      // Synchronous reads, as the screen makes them on every change.
      (void)mavuMediaTracks(player);
      playing = loaded.count() > 0 && player.position() > start + 1.0;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    EXPECT_TRUE(playing) << start;
    const int drawn = view.framesRequested();
    player.seek(start + 0.5);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          (void)mavuMediaTracks(player);
          return view.framesRequested() > drawn + 5;
        },
        kWait))
        << start;
  }
}
