#include <QtCore/QCoreApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <optional>

#include <QCoro/QCoroTask>

#include "engine/method_channel.h"
#include "engine/method_channel_task.h"
#include "engine/queued_binary_messenger.h"
#include "engine/standard_codec.h"

using namespace mavu::engine;

namespace {

// Runs the event loop until the answer is in (or a second passes).
std::optional<MethodResponse> call(MethodChannel& channel, const std::string& method,
                                   const EncodableValue& arguments = {}) {
  std::optional<MethodResponse> answer;
  channel.invokeMethod(method, arguments, [&answer](const MethodResponse& r) { answer = r; });
  EXPECT_FALSE(answer) << "answered inside invokeMethod";
  (void)QTest::qWaitFor([&] { return answer.has_value(); }, 1000);
  return answer;
}

class MethodChannelTest : public ::testing::Test {
 protected:
  QueuedBinaryMessenger messenger;
  MethodChannel host{&messenger, "test/channel"};
  MethodChannel app{&messenger, "test/channel"};
};

TEST_F(MethodChannelTest, DeliversArgumentsAndTheSuccessAnswer) {
  std::optional<MethodCall> received;
  host.setMethodCallHandler([&](const MethodCall& c, std::unique_ptr<MethodResult> result) {
    received = c;
    result->success(EncodableMap{{"echo", c.arguments}});
  });
  auto answer = call(app, "space", EncodableValue("/tmp/Папка"));
  ASSERT_TRUE(answer);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->method, "space");
  EXPECT_EQ(received->arguments, EncodableValue("/tmp/Папка"));
  EXPECT_EQ(*answer, MethodResponse::success(EncodableMap{{"echo", "/tmp/Папка"}}));
}

TEST_F(MethodChannelTest, AnswersEachKindOnce) {
  host.setMethodCallHandler([](const MethodCall& c, std::unique_ptr<MethodResult> result) {
    if (c.method == "error") {
      result->error("CODE", "сообщение", EncodableList{int32_t{1}});
      result->success();  // ignored: already answered
    } else if (c.method == "drop") {
      // Dropped without an answer.
    } else {
      result->notImplemented();
    }
  });
  EXPECT_EQ(*call(app, "error"),
            MethodResponse::failure("CODE", "сообщение", EncodableList{int32_t{1}}));
  EXPECT_EQ(call(app, "drop")->error().code, kNoAnswerCode);
  EXPECT_TRUE(call(app, "other")->isNotImplemented());
}

TEST_F(MethodChannelTest, NobodyListeningIsNotImplemented) {
  EXPECT_TRUE(call(app, "space")->isNotImplemented());
  host.setMethodCallHandler(
      [](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success(); });
  EXPECT_TRUE(call(app, "space")->isSuccess());
  host.setMethodCallHandler({});
  EXPECT_TRUE(call(app, "space")->isNotImplemented());
}

TEST_F(MethodChannelTest, DestroyedChannelRemovesItsHandler) {
  {
    MethodChannel shortLived(&messenger, "test/short");
    shortLived.setMethodCallHandler(
        [](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success(); });
    EXPECT_TRUE(messenger.hasHandler("test/short"));
  }
  EXPECT_FALSE(messenger.hasHandler("test/short"));
}

TEST_F(MethodChannelTest, MalformedCallGetsAnErrorAndNeverReachesTheHandler) {
  bool reached = false;
  host.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> r) {
    reached = true;
    r->success();
  });
  std::optional<std::vector<uint8_t>> reply;
  messenger.send("test/channel", {7, 200, 'x'},
                 [&](std::vector<uint8_t> bytes) { reply = std::move(bytes); });
  (void)QTest::qWaitFor([&] { return reply.has_value(); }, 1000);
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reached);
  auto decoded = StandardMethodCodec::decodeEnvelope(*reply);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value->error().code, kMalformedMessageCode);
}

TEST_F(MethodChannelTest, MalformedReplyReachesTheCallerAsAnError) {
  messenger.setMessageHandler("test/raw", [](std::vector<uint8_t>, BinaryReply reply) {
    reply({0, 7, 9});
  });
  MethodChannel raw(&messenger, "test/raw");
  auto answer = call(raw, "x");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error().code, kMalformedMessageCode);
}

TEST(QueuedBinaryMessenger, DropsDeliveriesAndAnswersWhenDestroyed) {
  bool answered = false;
  BinaryReply late;
  {
    QueuedBinaryMessenger messenger;
    messenger.setMessageHandler(
        "a", [&](std::vector<uint8_t>, BinaryReply reply) { late = std::move(reply); });
    messenger.send("a", {0}, [&](std::vector<uint8_t>) { answered = true; });
    (void)QTest::qWaitFor([&] { return bool(late); }, 1000);
    ASSERT_TRUE(late);
    messenger.send("a", {0}, [&](std::vector<uint8_t>) { answered = true; });
  }
  QCoreApplication::processEvents();
  late({0, 0});
  EXPECT_FALSE(answered);
}

TEST(MethodChannelTask, AwaitsTheAnswer) {
  QueuedBinaryMessenger messenger;
  MethodChannel host(&messenger, "test/task");
  host.setMethodCallHandler(
      [](const MethodCall& c, std::unique_ptr<MethodResult> r) { r->success(c.arguments); });
  MethodChannel app(&messenger, "test/task");
  MethodResponse response =
      QCoro::waitFor(invokeMethodTask(app, "echo", EncodableValue(int64_t{42})));
  EXPECT_EQ(response, MethodResponse::success(int64_t{42}));
}

}  // namespace
