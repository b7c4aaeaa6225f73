// The chat videos' cache lookups when their owner goes during a wait: the
// lookup ends as "no copy" and touches nothing of what went.
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "base/mavu_signal_wait.h"
#include "mavu_test_client.h"
#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "services/gateway/mavu_api.h"
#include "services/media_cache/mavu_media_cache.h"
#include "services/messenger/mavu_chat_video_cache.h"
#include "services/preferences/mavu_preferences.h"

namespace {

TEST(ChatVideoCacheGone, ALookupWhoseOwnerWentEndsWithoutACopy) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  MavuPreferences::useFileForTesting(dir.filePath(QStringLiteral("prefs.ini")));
  // The account's name comes when the gate opens (a slow keyring).
  MavuGatewayGate gate;
  bool asked = false;
  MavuMediaCache::Options options;
  options.supportFolder = dir.filePath(QStringLiteral("support"));
  options.cacheFolder = dir.filePath(QStringLiteral("cache"));
  options.accountName = [&gate, &asked]() -> QCoro::Task<std::optional<QString>> {
    asked = true;
    if (!gate.isOpen()) {
      auto opened = mavuSignalOrGone(&gate, &MavuGatewayGate::released);
      co_await std::move(opened);
    }
    co_return QStringLiteral("0123456789abcdef0123456789abcdef");
  };
  MavuMediaCache media(options);
  MavuTestGateway gateway;
  MavuApi api(mavuTestClientOptions(gateway));
  auto videos = std::make_unique<MavuChatVideoCache>(api, &media, nullptr);

  QCoro::Task<std::optional<QString>> looking = videos->cachedVideo(QStringLiteral("a1"));
  ASSERT_TRUE(asked);
  videos.reset();
  gate.release();
  EXPECT_EQ(mavuWait(std::move(looking)), std::nullopt);
}

}  // namespace
