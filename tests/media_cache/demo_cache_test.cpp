// The demo run's cache filler against the local gateway's demo media.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "gateway/mavu_cache_demo.h"
#include "gateway/mavu_test_client.h"
#include "gateway/mavu_test_gateway.h"
#include "gateway/mavu_test_wait.h"
#include "media_cache/mavu_demo_cache.h"
#include "media_player/mavu_null_outputs.h"
#include "services/media_cache/mavu_media_cache.h"
#include "services/preferences/mavu_preferences.h"

// Every item arrives through the download with its kind, names and the
// automatic mark; the copy under an old-style name is listed as a legacy file; a second run reuses
// the files without another transfer.
TEST(DemoCache, FillsEveryKindThroughTheDownloadAndAgainWithoutTraffic) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  MavuPreferences::useFileForTesting(dir.filePath(QStringLiteral("prefs.ini")));
  MavuTestGateway gateway;
  seedMediaCacheDemo(gateway);
  // The music and cinema demo media stand in small here: the demo gateway
  // serves a minute of film.
  const QList<MavuDemoCacheItem> items = mavuDemoCacheItems();
  for (const MavuDemoCacheItem& item : items) {
    if (item.kind != QLatin1String("media")) gateway.serveMedia(item.path, QByteArray(4096, 'm'));
  }
  MavuApi api(mavuTestClientOptions(gateway));
  MavuMediaCache cache(
      {dir.filePath(QStringLiteral("support")), dir.filePath(QStringLiteral("cache")),
       []() -> QCoro::Task<std::optional<QString>> {
         co_return std::optional<QString>(QStringLiteral("0123456789abcdef0123456789abcdef"));
       },
       [](QString) -> QCoro::Task<std::optional<MavuDeviceSpace>> { co_return std::nullopt; }});

  const QStringList saved = mavuWait(mavuFillDemoCache(api, cache, gateway.baseUrl()));
  ASSERT_EQ(saved.size(), items.size() + 1);
  EXPECT_TRUE(saved.constLast().endsWith(QLatin1String(".MP4")));
  const qsizetype transfers = gateway.calls().size();
  EXPECT_GE(transfers, items.size());

  const QList<MavuCachedDownload> listed = mavuWait(cache.listDownloads());
  ASSERT_EQ(listed.size(), items.size() + 1);
  for (const MavuDemoCacheItem& item : items) {
    const auto found = std::find_if(listed.begin(), listed.end(),
                                    [&item](const auto& d) { return d.mediaId == item.mediaId; });
    ASSERT_NE(found, listed.end()) << item.mediaId.toStdString();
    EXPECT_EQ(found->kind, item.kind);
    EXPECT_EQ(found->extension, item.extension);
    EXPECT_EQ(found->title, item.title);
    EXPECT_EQ(found->automatic, item.automatic);
    EXPECT_GT(found->size, 0);
  }
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const auto& d) { return d.isLegacy(); }),
            1);

  EXPECT_EQ(mavuWait(mavuFillDemoCache(api, cache, gateway.baseUrl())), saved);
  EXPECT_EQ(gateway.calls().size(), transfers);

  // The demo's videos are whole films for the offline viewer: a clip of
  // frames without times gives the player nothing to play.
  mavu::test::useNullMediaOutputs();
  for (const MavuCachedDownload& download : listed) {
    // The music and cinema media above are stand-ins.
    if (download.kind != QLatin1String("media") || download.extension != QLatin1String("mp4")) {
      continue;
    }
    MavuMediaPlayer player(MavuMediaPlayer::Output::Video);
    player.open(download.path);
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.duration() >= 1.0; }, 20000))
        << download.title.toStdString() << " lasts " << player.duration() << " s";
  }
}
