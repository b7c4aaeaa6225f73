#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <optional>

#include "engine/method_channel.h"
#include "engine/queued_binary_messenger.h"
#include "host/channels/device_storage_channel.h"
#include "support/test_paths.h"

using namespace mavu::engine;

namespace {

class DeviceStorageChannelTest : public ::testing::Test {
 public:
  static std::string path(const char* relative) {
    return QDir(mavu::test::scratchDir()).filePath(QString::fromUtf8(relative)).toStdString();
  }

 protected:
  static void SetUpTestSuite() {
    QDir scratch(mavu::test::scratchDir());
    scratch.mkpath(QStringLiteral("Музыка/Кэш"));
    QFile file(scratch.filePath(QStringLiteral("file.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
  }

  MethodResponse ask(const std::string& method, const EncodableValue& argument) {
    std::optional<MethodResponse> answer;
    app.invokeMethod(method, argument, [&](const MethodResponse& r) { answer = r; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
    return answer.value_or(MethodResponse::failure("TIMEOUT"));
  }

  QueuedBinaryMessenger messenger;
  MavuDeviceStorageChannel channel{&messenger};
  MethodChannel app{&messenger, kDeviceStorageChannel};
};

TEST_F(DeviceStorageChannelTest, AnswersTotalAndFreeForAFolder) {
  const std::string folder = path("Музыка/Кэш");
  const MethodResponse answer = ask("space", EncodableValue(folder));
  ASSERT_TRUE(answer.isSuccess());
  const auto* map = answer.value().getIf<EncodableMap>();
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->size(), 2u);
  const auto* total = map->at(EncodableValue("total")).getIf<int64_t>();
  const auto* free = map->at(EncodableValue("free")).getIf<int64_t>();
  ASSERT_TRUE(total && free);

  struct statvfs volume {};
  ASSERT_EQ(statvfs(folder.c_str(), &volume), 0);
  EXPECT_EQ(*total, static_cast<int64_t>(volume.f_blocks * volume.f_frsize));
  // Free space moves while the suites run; what matters is that it is the
  // user's share (f_bavail), which never exceeds the total.
  EXPECT_GT(*total, 0);
  EXPECT_GE(*free, 0);
  EXPECT_LE(*free, *total);
  EXPECT_LE(*free, static_cast<int64_t>(volume.f_bfree * volume.f_frsize));
}

struct NullCase {
  const char* name;
  EncodableValue argument;
};

class DeviceStorageNull : public DeviceStorageChannelTest,
                          public ::testing::WithParamInterface<NullCase> {};

TEST_P(DeviceStorageNull, AnswersNull) {
  const MethodResponse answer = ask("space", GetParam().argument);
  ASSERT_TRUE(answer.isSuccess()) << answer.error().code;
  EXPECT_TRUE(answer.value().isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, DeviceStorageNull,
    ::testing::Values(NullCase{"empty_text", EncodableValue("")},
                      NullCase{"null", EncodableValue()},
                      NullCase{"number", EncodableValue(int32_t{42})},
                      NullCase{"map", EncodableValue(EncodableMap{{"path", "/"}})},
                      NullCase{"invalid_utf8", EncodableValue(std::string("/tmp/\xff\xfe"))},
                      NullCase{"embedded_nul", EncodableValue(std::string("/tmp\0/x", 7))},
                      NullCase{"missing_folder", EncodableValue("/nonexistent/папка")},
                      NullCase{"file_not_folder",
                               EncodableValue(DeviceStorageChannelTest::path("file.txt"))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceStorageChannelTest, OtherMethodsAreNotImplemented) {
  for (const char* method : {"Space", "SPACE", "space ", "free", ""}) {
    EXPECT_TRUE(ask(method, EncodableValue("/")).isNotImplemented()) << method;
  }
}

TEST_F(DeviceStorageChannelTest, ManyCallsAtOnceEachGetTheirAnswer) {
  int answers = 0;
  for (int i = 0; i < 20; ++i) {
    app.invokeMethod("space", EncodableValue(i % 2 ? std::string("/") : std::string()),
                     [&](const MethodResponse& r) {
                       EXPECT_TRUE(r.isSuccess());
                       ++answers;
                     });
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return answers == 20; }, 5000));
}

}  // namespace
