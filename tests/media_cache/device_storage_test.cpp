// The application's side of mavu/device_storage over a real messenger with an
// answering handler: the answer read strictly, no answer when nothing is
// installed, and the media cache's storage card figures through it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include "engine/method_channel.h"
#include "engine/queued_binary_messenger.h"
#include "gateway/mavu_test_wait.h"
#include "services/media_cache/mavu_device_storage.h"
#include "services/media_cache/mavu_media_cache.h"
#include "services/preferences/mavu_preferences.h"

using namespace mavu::engine;

namespace {

// The fixture plays the platform's end of the channel. `host` and the storage object under test
// share one messenger, and the handler replies with whatever `answer` holds at the moment of the
// call. A test that needs the reply to stay outstanding sets `held` and completes `heldResult`
// itself.
class DeviceStorageTest : public ::testing::Test {
 protected:
  DeviceStorageTest() {
    // The handler counts and records the request before it looks at `held`, so a test can tell
    // that a question was asked even while its reply is being kept back.
    host.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      ++calls;
      // An argument that is not text is recorded as an empty string, so a wrongly typed call shows
      // up as a mismatch in `asked`.
      asked = call.arguments.getIf<std::string>() ? *call.arguments.getIf<std::string>() : "";
      if (held) {
        heldResult = std::move(result);
        return;
      }
      result->success(answer);
    });
  }

  // Takes encoded values instead of integers, so the table below can put text, reals or either
  // integer width in each place.
  static EncodableValue space(EncodableValue total, EncodableValue free) {
    return EncodableValue(EncodableMap{{EncodableValue("total"), std::move(total)},
                                       {EncodableValue("free"), std::move(free)}});
  }

  // Declared before `host`, which is built with its address, so the messenger is constructed first
  // and destroyed after it.
  QueuedBinaryMessenger messenger;
  MethodChannel host{&messenger, "mavu/device_storage"};
  EncodableValue answer;
  std::string asked;
  int calls = 0;
  bool held = false;
  // Owns the reply object while `held` is set. The caller's query stays suspended until a test
  // answers through it.
  std::unique_ptr<MethodResult> heldResult;
};

TEST_F(DeviceStorageTest, ReadsTheAnswerStrictly) {
  MavuDeviceStorage storage(&messenger);
  const struct {
    const char* name;
    EncodableValue value;
    std::optional<std::pair<qint64, qint64>> expected;  // total, free
  } cases[] = {
      {"int64", space(EncodableValue(int64_t{500'000'000'000}), EncodableValue(int64_t{42})),
       std::pair<qint64, qint64>{500'000'000'000, 42}},
      {"int32", space(EncodableValue(int32_t{1000}), EncodableValue(int32_t{0})),
       std::pair<qint64, qint64>{1000, 0}},
      {"null", EncodableValue(), std::nullopt},
      {"free above total", space(EncodableValue(int32_t{10}), EncodableValue(int32_t{11})),
       std::nullopt},
      {"negative free", space(EncodableValue(int32_t{10}), EncodableValue(int32_t{-1})),
       std::nullopt},
      {"no total", space(EncodableValue(int32_t{0}), EncodableValue(int32_t{0})), std::nullopt},
      {"text", space(EncodableValue("10"), EncodableValue("5")), std::nullopt},
      {"real", space(EncodableValue(10.0), EncodableValue(5.0)), std::nullopt},
      {"list", EncodableValue(EncodableList{EncodableValue(int32_t{10})}), std::nullopt},
  };
  // The handler reads `answer` when the call arrives, so replacing it here is enough to change the
  // reply for the next query.
  for (const auto& c : cases) {
    answer = c.value;
    const std::optional<MavuDeviceSpace> got =
        mavuWait(storage.space(QStringLiteral("/tmp/Музыка")));
    // Presence is asserted before the values are compared, because `c.expected` is dereferenced
    // below on the strength of `got` alone.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->total, c.expected->first) << c.name;
      EXPECT_EQ(got->free, c.expected->second) << c.name;
    }
  }
  // Holds the path of the last case. The Cyrillic folder name shows that the path crosses the
  // channel as UTF-8.
  EXPECT_EQ(asked, "/tmp/Музыка");
  // An empty folder is not asked about.
  const int before = calls;
  EXPECT_FALSE(mavuWait(storage.space(QString())));
  EXPECT_EQ(calls, before);
}

TEST_F(DeviceStorageTest, AnErrorOrACallNobodyAnswersGivesNone) {
  MavuDeviceStorage storage(&messenger);
  host.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> result) {
    result->error("IO", "no volume");
  });
  EXPECT_FALSE(mavuWait(storage.space(QStringLiteral("/"))));
  // With the handler gone nobody replies, and the query still has to end with no value instead of
  // waiting for ever.
  host.setMethodCallHandler(nullptr);
  EXPECT_FALSE(mavuWait(storage.space(QStringLiteral("/"))));
}

TEST_F(DeviceStorageTest, TheCacheAsksTheInstalledChannelUntilItsOwnerGoes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  MavuPreferences::useFileForTesting(dir.filePath(QStringLiteral("prefs.ini")));
  MavuMediaCache::Options options;
  options.supportFolder = dir.filePath(QStringLiteral("support"));
  options.cacheFolder = dir.filePath(QStringLiteral("cache"));
  options.accountName = []() -> QCoro::Task<std::optional<QString>> {
    co_return QStringLiteral("0123456789abcdef0123456789abcdef");
  };
  // The query is made before a channel is installed and is not replaced afterwards, so the later
  // successful answer proves that it looks the channel up at each call.
  options.deviceSpace = MavuDeviceStorage::query();
  MavuMediaCache cache(options);
  // 64 << 30 is 68,719,476,736, which does not fit in 32 bits, so the figures also check that the
  // wide integers arrive whole.
  answer = space(EncodableValue(int64_t{64} << 30), EncodableValue(int64_t{5} << 30));

  // Nothing installed: the card says the space is unknown.
  EXPECT_FALSE(mavuWait(cache.storage()).device);
  EXPECT_EQ(calls, 0);

  auto owner = std::make_unique<QObject>();
  MavuDeviceStorage::install(&messenger, owner.get());
  const MavuCacheStorage storage = mavuWait(cache.storage());
  ASSERT_TRUE(storage.device);
  EXPECT_EQ(storage.device->total, int64_t{64} << 30);
  EXPECT_EQ(storage.device->free, int64_t{5} << 30);
  EXPECT_EQ(asked, options.supportFolder.toStdString());

  // The owner goes while an answer is outstanding: the query still ends.
  held = true;
  auto pending = cache.storage();
  // Runs the event loop until the request has reached the handler. Without this the owner could go
  // before anything was outstanding, which is a different case.
  ASSERT_TRUE(QTest::qWaitFor([this] { return heldResult != nullptr; }, 10000));
  owner.reset();
  heldResult->success(answer);
  EXPECT_TRUE(mavuWait(std::move(pending)).device);
  held = false;
  // The count is taken after the held call, so the last check shows that no further request
  // reaches the host once the owner is destroyed.
  const int before = calls;
  EXPECT_FALSE(mavuWait(cache.storage()).device);
  EXPECT_EQ(calls, before);
}

}  // namespace
