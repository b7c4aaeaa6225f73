// The player over the real offline media cache and the local gateway: one
// track cached on request, the offline list rebuilt from the cache, the
// automatic fill in its order, and publishing one's own track.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "fake_music_backend.h"
#include "operations_fixture.h"
#include "services/media_cache/mavu_cache_errors.h"
#include "services/media_cache/mavu_media_cache.h"
#include "services/music/mavu_music_player.h"
#include "services/preferences/mavu_preferences.h"
#include "support/test_ids.h"

using namespace std::chrono_literals;

namespace {

constexpr int kWait = 20000;

using mavu::test::hexId;
QString mediaPath(char c) { return QStringLiteral("/media/music/") + hexId(c) + ".mp3"; }

QByteArray mp3Bytes(char c, qsizetype size = 40000) {
  QByteArray bytes(size, c);
  bytes.replace(0, 3, "ID3");
  return bytes;
}

QJsonObject cachedTrack(char c, QJsonObject extra = {}) {
  QJsonObject record{{"id", hexId(c)},
                     {"mime", "audio/mpeg"},
                     {"title", QStringLiteral("Песня ") + QLatin1Char(c)},
                     {"artist", "Кино"},
                     {"published", true}};
  for (auto it = extra.begin(); it != extra.end(); ++it) record.insert(it.key(), it.value());
  return record;
}

}  // namespace

class MusicOfflineCache : public OperationsFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    MavuPreferences::useFileForTesting(dir.filePath(QStringLiteral("prefs.ini")));
    MavuMediaCache::Options options{dir.filePath(QStringLiteral("support")),
                                    dir.filePath(QStringLiteral("cache")),
                                    []() -> QCoro::Task<std::optional<QString>> {
                                      co_return std::optional<QString>(QStringLiteral("demo"));
                                    },
                                    [](QString) -> QCoro::Task<std::optional<MavuDeviceSpace>> {
                                      co_return std::optional<MavuDeviceSpace>(
                                          MavuDeviceSpace{qint64(1) << 40, qint64(1) << 41});
                                    }};
    // Kept to the end of the run, as the application keeps its cache past
    // its players: a rebuild a player started may resume after its test.
    // The application object deletes it at the very end.
    cache = new MavuMediaCache(std::move(options), QCoreApplication::instance());
    signInDemo();
  }
  void TearDown() override {
    if (player) player->dispose();
  }

  // The gateway's catalogue is exactly these tracks, each served as an MP3
  // unless named in `unserved`.
  void serve(const QList<QJsonObject>& tracks, const QString& unserved = {}) {
    QJsonArray all;
    for (const QJsonObject& record : tracks) {
      all.append(record);
      const char c = record.value("id").toString().at(0).toLatin1();
      if (!unserved.contains(QLatin1Char(c))) {
        gateway.serveMedia(mediaPath(c), mp3Bytes(c), "audio/mpeg");
      } else {
        gateway.serveRaw(mediaPath(c), [](const MavuGatewayCall&) {
          return MavuRawAnswer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};
        });
      }
    }
    model().tracks = all;
    model().musicFavorites = {};
    model().musicRecent = {};
    model().musicPlaylists = {};
  }

  // The automatic fill waits `fillDelay` after each refresh.
  void start(std::chrono::milliseconds fillDelay = std::chrono::hours(1)) {
    MavuMusicPlayerOptions options;
    options.library.folder = dir.filePath(QStringLiteral("library"));
    options.random = [](int) { return 0; };
    options.mediaCache = cache;
    options.timings.automaticCacheDelay = fillDelay;
    player =
        std::make_unique<MavuMusicPlayer>(api(), std::make_unique<FakeMusicBackend>(), options);
    wait(player->library().load());
  }

  // Media paths in the order of their first request.
  QStringList downloadOrder() const {
    QStringList order;
    for (const MavuGatewayCall& call : gateway.calls()) {
      if (call.path.startsWith("/media/music/") && !order.contains(call.path))
        order.append(call.path);
    }
    return order;
  }

  QTemporaryDir dir;
  MavuMediaCache* cache = nullptr;
  std::unique_ptr<MavuMusicPlayer> player;
};

TEST_F(MusicOfflineCache, CachesOneTrackListsItOfflineAndReusesTheFile) {
  serve({cachedTrack('a'), cachedTrack('b')});
  start();
  wait(player->refresh());
  ASSERT_EQ(player->tracks().size(), 2);
  EXPECT_FALSE(wait(player->isTrackCached(hexId('a'))));

  QList<double> reports;
  const QString path =
      wait(player->cacheTrack(player->tracks().at(0), [&](double f) { reports.append(f); }));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), mp3Bytes('a'));
  ASSERT_FALSE(reports.isEmpty());
  EXPECT_LE(reports.last(), 1.0);
  EXPECT_TRUE(wait(player->isTrackCached(hexId('a'))));
  EXPECT_FALSE(wait(player->isTrackCached(hexId('b'))));

  // The cache's music notice rebuilds the offline list.
  ASSERT_TRUE(QTest::qWaitFor([&] { return player->isTrackOffline(hexId('a')); }, kWait));
  const QJsonObject offline = player->offlineTracks().value(hexId('a'));
  EXPECT_EQ(offline.value("offline_only"), QJsonValue(true));
  EXPECT_EQ(offline.value("title").toString(), "Песня a");
  EXPECT_EQ(offline.value("artist").toString(), "Кино");
  EXPECT_EQ(offline.value("mime").toString(), "audio/mpeg");
  EXPECT_FALSE(offline.value("created").toString().isEmpty());
  // In the catalogue already: the merged list does not repeat it.
  EXPECT_EQ(player->tracks().size(), 2);

  // Asked again: the same file, nothing fetched.
  const qsizetype fetched = callCount(mediaPath('a'));
  EXPECT_EQ(wait(player->cacheTrack(player->tracks().at(0))), path);
  EXPECT_EQ(callCount(mediaPath('a')), fetched);

  // Without an id nothing is asked of anyone.
  try {
    wait(player->cacheTrack(QJsonObject{{"id", "  "}, {"title", "Без id"}}));
    ADD_FAILURE() << "no failure";
  } catch (const MavuCacheError& error) {
    EXPECT_EQ(error.message(), "Не найден ID трека");
    EXPECT_EQ(error.kind(), MavuCacheError::Kind::Format);
  }
}

TEST_F(MusicOfflineCache, OfflineListKeepsOnlyTheLatestRebuild) {
  serve({cachedTrack('a')});
  start();
  wait(player->cacheTrack(cachedTrack('a')));
  // Two rebuilds back to back: the first's answer comes after the second
  // started and is dropped; the second's is the one applied.
  auto first = player->refreshOffline();
  auto second = player->refreshOffline();
  wait(std::move(first));
  wait(std::move(second));
  EXPECT_TRUE(player->isTrackOffline(hexId('a')));
  // A track only the cache still has stays in the list as an offline record.
  model().tracks = {};
  wait(player->refresh());
  ASSERT_EQ(player->tracks().size(), 1);
  EXPECT_EQ(player->tracks().at(0).value("offline_only"), QJsonValue(true));
  EXPECT_EQ(player->tracks().at(0).value("title").toString(), "Песня a");
}

TEST_F(MusicOfflineCache, AutomaticFillTakesTracksByPriorityAndTriesAFailureOncePerRefresh) {
  serve(
      {cachedTrack('d'), cachedTrack('c'), cachedTrack('b'), cachedTrack('a', {{"is_owner", true}}),
       cachedTrack('e', {{"is_owner", true}}), cachedTrack('f', {{"is_owner", true}})},
      QStringLiteral("f"));
  model().musicFavorites = QJsonArray{hexId('b'), hexId('e')};
  start(1ms);
  player->library().recordListening(hexId('c'), true);
  QSignalSpy filled(player.get(), &MavuMusicPlayer::automaticCacheFinished);
  wait(player->refresh());
  ASSERT_TRUE(filled.wait(kWait));
  // Owned and favourite (6), owned (4: a before the unserved f, equal scores
  // in the list's order), favourite (2), finished (1); d has nothing.
  EXPECT_EQ(downloadOrder(), QStringList({mediaPath('e'), mediaPath('a'), mediaPath('f'),
                                          mediaPath('b'), mediaPath('c')}));
  for (char c : {'a', 'b', 'c', 'e'}) {
    SCOPED_TRACE(c);
    EXPECT_TRUE(player->library().wasAutoCached(hexId(c)));
  }
  EXPECT_FALSE(player->library().wasAutoCached(hexId('f')));
  const qsizetype failed = callCount(mediaPath('f'));
  EXPECT_GE(failed, 1);

  // A library change runs the fill again without the failed track.
  player->library().toggleFavorite(hexId('d'));
  ASSERT_TRUE(QTest::qWaitFor([&] { return player->library().wasAutoCached(hexId('d')); }, kWait));
  EXPECT_EQ(callCount(mediaPath('f')), failed);
  // After the next refresh it is tried again.
  wait(player->refresh());
  ASSERT_TRUE(QTest::qWaitFor([&] { return callCount(mediaPath('f')) > failed; }, kWait));
}

TEST_F(MusicOfflineCache, PublishingOnesOwnTrackReloadsTheCatalogue) {
  serve({cachedTrack('a', {{"is_owner", true}, {"published", false}}), cachedTrack('b')});
  start();
  wait(player->refresh());
  wait(player->publishTrack(hexId('a'), true));
  EXPECT_EQ(player->tracks().at(0).value("published"), QJsonValue(true));
  QJsonObject sent;
  for (const MavuGatewayCall& call : gateway.callsTo("mavu/music/action")) {
    if (call.body.value("action") == QJsonValue("publish")) sent = call.body;
  }
  EXPECT_EQ(sent.value("id").toString(), hexId('a'));
  EXPECT_EQ(sent.value("enabled"), QJsonValue(true));
  // Another's track is refused by the service and reported as a failure.
  EXPECT_THROW(wait(player->publishTrack(hexId('b'), false)), MavuApiException);
}
