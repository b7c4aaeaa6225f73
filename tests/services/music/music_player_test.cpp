// The music player on a fake backend: starting tracks, the queue and its
// modes, listening counts, the end of a track and the sleep timer.
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <QCoro/QCoroTimer>
#include <QTest>
#include <QTimer>

#include "fake_music_backend.h"
#include "operations_fixture.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/music/mavu_music_media_backend.h"
#include "services/music/mavu_music_player.h"
#include "support/test_ids.h"

using namespace std::chrono_literals;

namespace {

using mavu::test::hexId;

QJsonObject track(char c, QJsonObject extra = {}) {
  QJsonObject record{{"id", hexId(c)},
                     {"mime", "audio/mpeg"},
                     {"title", QString(QLatin1Char(c)).toUpper()},
                     {"published", true}};
  for (auto it = extra.begin(); it != extra.end(); ++it) record.insert(it.key(), it.value());
  return record;
}

}  // namespace

class MusicPlayer : public OperationsFixture {
 protected:
  void start(QList<QJsonObject> catalogue, std::function<int(int)> random = {}) {
    auto backend = std::make_unique<FakeMusicBackend>();
    fake = backend.get();
    MavuMusicPlayerOptions options;
    options.library.folder = folder.path();
    options.random = random ? random : [](int) { return 0; };
    options.cachedFile = [this](QString id) {
      if (notCached.contains(id)) return readyCachedFile(std::nullopt);
      return readyCachedFile(QStringLiteral("/music/") + id + QStringLiteral(".mp3"));
    };
    player = std::make_unique<MavuMusicPlayer>(api(), std::move(backend), options);
    wait(player->library().load());
    player->library().cacheCatalog(std::move(catalogue));
  }
  void play(int i, std::optional<std::chrono::microseconds> at = {}) {
    wait(player->playIndex(i, at));
  }
  QString currentId() const {
    return player->current() ? player->current()->value("id").toString() : QString();
  }

  QTemporaryDir folder;
  QSet<QString> notCached;
  FakeMusicBackend* fake = nullptr;
  std::unique_ptr<MavuMusicPlayer> player;
};

TEST_F(MusicPlayer, AdoptsOnlyMp3WithTextIdsAndFillsTheQueueOnTheFirstStart) {
  start({track('a'),
         track('b', {{"mime", "audio/mp4"}}),
         {{"id", 5}, {"mime", "audio/mpeg"}},
         track('c'),
         track('a', {{"title", "A2"}})});
  ASSERT_EQ(player->tracks().size(), 2);
  EXPECT_EQ(player->tracks().at(0).value("title"), "A2");  // later record, earlier place
  play(2);                                                 // outside: nothing
  EXPECT_TRUE(fake->opened.isEmpty());
  play(1);
  EXPECT_EQ(player->queue(), QStringList({hexId('a'), hexId('c')}));
  EXPECT_EQ(player->index(), 1);
  EXPECT_EQ(player->currentTitle(), "C");
  EXPECT_EQ(player->library().recent().first(), hexId('c'));
}

TEST_F(MusicPlayer, StartPositionIsUsedOnlyInsideTheTrack) {
  start({track('a', {{"duration", "180"}}), track('b')});
  const struct {
    int index;
    std::optional<std::chrono::microseconds> at;
    std::chrono::milliseconds expected;
  } cases[] = {
      {0, 0us, 0ms},  {0, 90s, 90000ms},   {0, 180s, 0ms},
      {0, 200s, 0ms}, {1, 500s, 500000ms}, {1, std::nullopt, 0ms},
  };
  for (const auto& row : cases) {
    play(row.index, row.at);
    EXPECT_EQ(fake->lastStart, row.expected) << row.index;
  }
}

TEST_F(MusicPlayer, FailedStartsKeepThePreviousTrackAndSayWhy) {
  signInDemo();
  // The server's catalogue is the same, so the sync that each start causes keeps it.
  const QList<QJsonObject> catalogue{track('a'), track('b', {{"offline_only", true}}), track('c')};
  model().tracks = QJsonArray();
  for (const QJsonObject& record : catalogue) model().tracks.append(record);
  start(catalogue);
  play(0);
  notCached.insert(hexId('b'));
  play(1);
  EXPECT_EQ(player->error(),
            QStringLiteral("Не удалось воспроизвести: Трек больше не сохранён на устройстве"));
  EXPECT_EQ(currentId(), hexId('a'));

  notCached.insert(hexId('c'));
  // The sync the earlier starts caused has ended: the scripted answer is the stream's.
  wait(player->library().synchronize());
  answerDataOnce(QStringLiteral("mavu/music/action"),
                 QJsonObject{{"download_url", "http://127.0.0.1/x.mp3"}});
  play(2);
  EXPECT_EQ(
      player->error(),
      QStringLiteral("Не удалось воспроизвести: Сервер не вернул защищённую HTTPS-ссылку на MP3"));
  EXPECT_EQ(currentId(), hexId('a'));

  fake->openFailure = QStringLiteral("Файл не открылся");
  play(0);
  EXPECT_EQ(player->error(), QStringLiteral("Не удалось воспроизвести: Файл не открылся"));

  // Opened, then stopped by the engine (libmpv opens the sound device only
  // at the first sound): said as plainly, never passed over.
  fake->openFailure.clear();
  play(0);
  EXPECT_EQ(player->error(), std::nullopt);
  QSignalSpy changes(player.get(), &MavuMusicPlayer::changed);
  Q_EMIT fake->failed(mavuMusicEngineFailure(QStringLiteral("audio output initialization failed")));
  EXPECT_EQ(player->error(),
            QStringLiteral("Не удалось воспроизвести: нет устройства для вывода звука"));
  EXPECT_GE(changes.size(), 1);
  // Other engine texts are passed on as they are.
  Q_EMIT fake->failed(mavuMusicEngineFailure(QStringLiteral("loading failed")));
  EXPECT_EQ(player->error(), QStringLiteral("Не удалось воспроизвести: loading failed"));
}

TEST_F(MusicPlayer, CountsSkipsAndFinishesFromWhatWasHeard) {
  const struct {
    qint64 heard;
    qint64 duration;
    int skipped;
  } cases[] = {
      {20000, 180000, 1}, {50000, 180000, 0}, {800, 180000, 0}, {3000, 8000, 0}, {1500, 8000, 1},
  };
  start({track('a'), track('b')});
  int expected = 0;
  for (const auto& row : cases) {
    play(0);
    fake->setDuration(std::chrono::milliseconds(row.duration));
    fake->advance(row.heard);
    play(1);
    expected += row.skipped;
    EXPECT_EQ(player->library().skippedCount(hexId('a')), expected) << row.heard;
  }
  // Jumps and paused time are not heard.
  play(0);
  fake->setDuration(100000ms);
  fake->jumpTo(60000ms);
  fake->advance(20000);
  fake->finish();
  EXPECT_EQ(player->library().finishedCount(hexId('a')), 0);

  play(0);
  fake->advance(86000);
  fake->finish();
  EXPECT_EQ(player->library().finishedCount(hexId('a')), 1);
}

TEST_F(MusicPlayer, QueueStepsAndRepeatModes) {
  start({track('a'), track('b'), track('c')});
  play(1);
  wait(player->next());
  EXPECT_EQ(currentId(), hexId('c'));
  EXPECT_FALSE(player->hasNext());
  player->cycleRepeat();  // all
  wait(player->next());
  EXPECT_EQ(currentId(), hexId('a'));
  wait(player->previous());
  EXPECT_EQ(currentId(), hexId('c'));
  player->cycleRepeat();  // one
  EXPECT_TRUE(player->repeatOne());
  fake->finish();
  EXPECT_EQ(fake->seeks.last(), 0ms);
  EXPECT_TRUE(fake->playing());
  player->cycleRepeat();  // off
  EXPECT_FALSE(player->repeatOne() || player->repeatAll());

  // A track not in the queue: next plays the first entry.
  EXPECT_TRUE(player->removeQueued(0));
  EXPECT_FALSE(player->removeQueued(2));  // the current one
  play(0);
  EXPECT_FALSE(wait(player->enqueue(1)));  // already queued
  EXPECT_TRUE(wait(player->playNext(2)));
  EXPECT_EQ(player->queueIndices(), QList<int>({0, 2, 1}));  // right after the current one
  player->clearUpcoming();
  EXPECT_EQ(player->queue(), QStringList({hexId('a')}));
}

TEST_F(MusicPlayer, StopAfterTrackAndTheSleepTimerWaitingForASwitch) {
  start({track('a'), track('b')});
  play(0);
  player->setSleepTimer(std::nullopt, true);
  fake->finish();
  EXPECT_EQ(currentId(), hexId('a'));
  EXPECT_FALSE(player->stopAfterTrack());

  player->setSleepTimer(15min, true);
  EXPECT_FALSE(player->stopAfterTrack());
  EXPECT_TRUE(player->sleepUntil().has_value());

  fake->holdOpen = true;
  auto opening = player->playIndex(1);
  player->setSleepTimer(1ms);
  QSignalSpy changed(player.get(), &MavuMusicPlayer::changed);
  ASSERT_TRUE(changed.wait(2000));
  EXPECT_EQ(fake->pauses, 0);  // not while the switch runs
  fake->release();
  wait(std::move(opening));
  EXPECT_EQ(currentId(), hexId('b'));
  EXPECT_FALSE(fake->playing());
  EXPECT_FALSE(player->sleepUntil().has_value());
}

TEST_F(MusicPlayer, WaveStartsAfterTheCurrentTrackAndMuteRemembersTheVolume) {
  start({track('a'), track('b'), track('c', {{"studio", true}})});
  play(0);
  wait(player->playWave());
  EXPECT_TRUE(player->waveMode());
  EXPECT_EQ(player->queue().first(), hexId('a'));
  EXPECT_EQ(player->queue().size(), 2);
  EXPECT_EQ(currentId(), hexId('b'));

  wait(player->setVolume(40));
  wait(player->toggleMute());
  EXPECT_EQ(fake->volume(), 0);
  wait(player->toggleMute());
  EXPECT_EQ(fake->volume(), 40);
}

// The wave over the catalogue: a shuffled run that keeps the current track
// first and plays the next one, restarts a single track, leaves out studio
// songs, and starts over at the end of the run.
TEST_F(MusicPlayer, TheWaveShufflesTheCatalogueAroundTheCurrentTrack) {
  // The random source always answers 0: [a, b, c] shuffles to [b, c, a].
  start({track('a'), track('b'), track('c'), track('s', {{"studio", true}})});
  wait(player->playWave());
  EXPECT_TRUE(player->waveMode());
  EXPECT_EQ(player->queue(), (QStringList{hexId('b'), hexId('c'), hexId('a')}))
      << "nothing current: the whole shuffled catalogue, no studio song";
  EXPECT_EQ(currentId(), hexId('b'));

  // At the end of the run a new wave starts with the current track first,
  // and plays the next one.
  play(0);
  ASSERT_EQ(currentId(), hexId('a'));
  wait(player->next());
  EXPECT_TRUE(player->waveMode());
  EXPECT_EQ(player->queue(), (QStringList{hexId('a'), hexId('b'), hexId('c')}));
  EXPECT_EQ(currentId(), hexId('b'));
  wait(player->previous());
  EXPECT_EQ(currentId(), hexId('a')) << "previous leads back to the track before the wave";

  // While a switch runs the wave does nothing.
  const QStringList before = player->queue();
  fake->holdOpen = true;
  auto switching = player->playIndex(0);
  wait(player->playWave());
  EXPECT_EQ(player->queue(), before);
  fake->holdOpen = false;
  fake->release();
  wait(std::move(switching));
}

TEST_F(MusicPlayer, AOneTrackWaveRestartsItAndStudioSongsMakeNone) {
  start({track('a'), track('s', {{"studio", true}})});
  play(0);
  const qsizetype opens = fake->opened.size();
  wait(player->playWave());
  EXPECT_TRUE(player->waveMode());
  EXPECT_EQ(player->queue(), QStringList{hexId('a')});
  EXPECT_EQ(fake->opened.size(), opens + 1) << "the single entry starts again";
  EXPECT_EQ(currentId(), hexId('a'));

  start({track('s', {{"studio", true}}), track('t', {{"studio", true}})});
  play(0);
  const QStringList queue = player->queue();
  wait(player->playWave());
  EXPECT_FALSE(player->waveMode());
  EXPECT_EQ(player->queue(), queue);
}

TEST_F(MusicPlayer, KaraokeNeedsTheNativeMusicPlayer) {
  start({track('a')});
  play(0);
  try {
    wait(player->enableKaraokeMix(hexId('a'), QStringLiteral("https://elsewhere.example/x")));
    FAIL();
  } catch (const MavuStateError& error) {
    EXPECT_EQ(error.message(), "Не удалось включить дорожки караоке");
  }
  wait(player->enableKaraokeMix(hexId('b'), QString()));  // not current: nothing
  wait(player->setKaraokeVocalVolume(0.3));
  EXPECT_EQ(player->karaokeVocalVolume(), 1.0);
}

namespace {

// The offline cache answers from its worker: later, on the event loop.
QCoro::Task<std::optional<QString>> laterCachedFile(std::optional<QString> file) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(20);
  co_await timer;
  co_return file;
}

}  // namespace

TEST_F(MusicPlayer, PlaysTheCachedFileTheCacheAnswersLater) {
  auto backend = std::make_unique<FakeMusicBackend>();
  FakeMusicBackend* later = backend.get();
  MavuMusicPlayerOptions options;
  options.library.folder = folder.path();
  options.random = [](int) { return 0; };
  int asked = 0;
  options.cachedFile = [&asked](QString id) {
    ++asked;
    return laterCachedFile(QStringLiteral("/offline/") + id + QStringLiteral(".mp3"));
  };
  auto own = std::make_unique<MavuMusicPlayer>(api(), std::move(backend), options);
  wait(own->library().load());
  own->library().cacheCatalog({track('a'), track('b')});
  wait(own->playIndex(0));
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(later->opened.size(), 1);
  EXPECT_EQ(later->opened.first(), "/offline/" + hexId('a') + ".mp3");

  // The player going away while the cache is still answering opens nothing.
  auto starting = own->playIndex(1);
  own.reset();
  wait(std::move(starting));
}

TEST_F(MusicPlayer, APlayerGoneWhileTheStreamAddressIsAskedTouchesNothing) {
  signInDemo();
  model().tracks = QJsonArray{track('a')};
  start({track('a')});
  wait(player->library().synchronize());
  notCached.insert(hexId('a'));
  auto gate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault hold = MavuGatewayFault::held(gate);
  hold.times = 1;
  hold.only = [](const MavuGatewayCall& call) {
    return call.body.value("action").toString() == QLatin1String("stream");
  };
  gateway.setFault(QStringLiteral("mavu/music/action"), hold);
  const auto asked = [this] {
    for (const MavuGatewayCall& call : gateway.callsTo(QStringLiteral("mavu/music/action"))) {
      if (call.body.value("action").toString() == QLatin1String("stream")) return true;
    }
    return false;
  };
  auto starting = player->playIndex(0);
  ASSERT_TRUE(QTest::qWaitFor(asked, 10000));
  player.reset();
  gate->release();
  wait(std::move(starting));
}

// The screens read the typed records: they follow every merge in order and
// stay the same value (what the music tab memoises on) while the list does.
TEST_F(MusicPlayer, RecordsFollowTheMergedListAndStayWhileItIsUnchanged) {
  start({track('a'), track('b')});
  const auto ids = [this] {
    QStringList out;
    for (const MavuTrackRecord& record : player->records()) out.append(record.id());
    return out;
  };
  EXPECT_EQ(ids(), QStringList({hexId('a'), hexId('b')}));
  EXPECT_EQ(player->currentRecord(), nullptr);
  const MavuTrackList first = player->trackList();
  ASSERT_EQ(first->size(), 2);

  player->setOfflineTracks({}, {});
  EXPECT_EQ(player->trackList(), first);

  player->setOfflineTracks({{hexId('d'), track('d', {{"offline_only", true}})}}, {hexId('d')});
  EXPECT_EQ(ids(), QStringList({hexId('a'), hexId('b'), hexId('d')}));
  EXPECT_NE(player->trackList(), first);
  EXPECT_EQ(player->trackList()->size(), 3);

  play(2);
  ASSERT_NE(player->currentRecord(), nullptr);
  EXPECT_EQ(player->currentRecord()->id(), hexId('d'));
  EXPECT_EQ(player->currentRecord()->map(), *player->current());
}

TEST_F(MusicPlayer, MergeAppendsOfflineOnlyFilesAndKeepsAnOfflineCurrentTrack) {
  start({track('a'), track('b')});
  const QJsonObject offlineD = track('d', {{"offline_only", true}, {"title", "D"}});
  const QJsonObject copyA = track('a', {{"title", "Копия"}});
  // The catalogue's record wins over an offline copy; repeats in the order count once.
  player->setOfflineTracks({{hexId('a'), copyA}, {hexId('d'), offlineD}},
                           {hexId('d'), hexId('a'), hexId('d'), hexId('z')});
  ASSERT_EQ(player->tracks().size(), 3);
  EXPECT_EQ(player->tracks().at(0).value("title"), "A");
  EXPECT_EQ(player->tracks().at(2).value("id"), hexId('d'));
  EXPECT_TRUE(player->isTrackOffline(hexId('a')));

  // The offline-only track plays, then leaves the cache: it stays, last.
  play(2);
  ASSERT_EQ(currentId(), hexId('d'));
  player->setOfflineTracks({}, {});
  ASSERT_EQ(player->tracks().size(), 3);
  EXPECT_EQ(player->index(), 2);
  EXPECT_EQ(player->queueIndices(), QList<int>({0, 1, 2}));

  // Without offline extras the catalogue's part is the whole list again.
  play(0);
  player->setOfflineTracks({}, {});
  EXPECT_EQ(player->tracks().size(), 2);
  EXPECT_EQ(player->index(), 0);
}
