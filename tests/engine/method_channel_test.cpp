/*
 * Checks that a method call sent through one channel reaches the handler set on another channel of
 * the same name, and that the caller gets its answer back. Both channels share one
 * QueuedBinaryMessenger, which delivers only while the event loop runs, so the tests pump events
 * before looking at results. The later tests destroy the messenger at chosen moments or answer
 * from worker threads, and count the answers to show that a call is neither lost nor answered
 * twice. Channels are destroyed before the messenger they point to.
 */
#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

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
  // Delivery is queued, so the callback must not run before invokeMethod returns; callers may
  // finish their own setup after the call.
  EXPECT_FALSE(answer) << "answered inside invokeMethod";
  (void)QTest::qWaitFor([&] { return answer.has_value(); }, 1000);
  // Still empty if the second passed without an answer.
  return answer;
}

// The messenger is declared first and so destroyed last, after both channels that hold a pointer
// to it.
class MethodChannelTest : public ::testing::Test {
 protected:
  QueuedBinaryMessenger messenger;
  MethodChannel host{&messenger, "test/channel"};
  MethodChannel app{&messenger, "test/channel"};
};

TEST_F(MethodChannelTest, DeliversArgumentsAndTheSuccessAnswer) {
  std::optional<MethodCall> received;
  // Runs later, inside the wait in call(), so the call is copied out for the checks that follow.
  host.setMethodCallHandler([&](const MethodCall& c, std::unique_ptr<MethodResult> result) {
    received = c;
    // Wrapping the arguments in a map tells a real answer from the request merely coming back.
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
  // The handler returns without using its result, and destroying the unanswered MethodResult is
  // what produces this error. The caller is not left waiting.
  EXPECT_EQ(call(app, "drop")->error().code, kNoAnswerCode);
  EXPECT_TRUE(call(app, "other")->isNotImplemented());
}

TEST_F(MethodChannelTest, NobodyListeningIsNotImplemented) {
  EXPECT_TRUE(call(app, "space")->isNotImplemented());
  host.setMethodCallHandler(
      [](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success(); });
  EXPECT_TRUE(call(app, "space")->isSuccess());
  // An empty handler unregisters the previous one, so the name goes back to "not implemented".
  host.setMethodCallHandler({});
  EXPECT_TRUE(call(app, "space")->isNotImplemented());
}

TEST_F(MethodChannelTest, DestroyedChannelRemovesItsHandler) {
  {
    // The inner scope ends the channel's life while the messenger lives on, so the registration
    // can be checked from both sides.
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
  // Sent past the channel's own encoder, which would not write such bytes: 7 starts a string, 200
  // is its length, and only one byte follows. The method name cannot be read.
  messenger.send("test/channel", {7, 200, 'x'},
                 [&](std::vector<uint8_t> bytes) { reply = std::move(bytes); });
  (void)QTest::qWaitFor([&] { return reply.has_value(); }, 1000);
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reached);
  auto decoded = StandardMethodCodec::decodeEnvelope(*reply);
  // Two levels are checked: the reply is itself a well-formed envelope, and the error is what it
  // carries.
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value->error().code, kMalformedMessageCode);
}

TEST_F(MethodChannelTest, MalformedReplyReachesTheCallerAsAnError) {
  messenger.setMessageHandler("test/raw", [](std::vector<uint8_t>, BinaryReply reply) {
    // 0 announces success and 7 a string of 9 bytes, but none follow, so the envelope cannot be
    // decoded.
    reply({0, 7, 9});
  });
  MethodChannel raw(&messenger, "test/raw");
  auto answer = call(raw, "x");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error().code, kMalformedMessageCode);
}

// The messenger's promise to callers: one answer, on its own thread, also when
// the handler answers elsewhere or the messenger goes first.
class MessengerTeardownTest : public ::testing::Test {
 protected:
  // Records the answer of one call and the thread it arrived on.
  struct Recorded {
    std::optional<MethodResponse> answer;
    QThread* thread = nullptr;
    // Counted separately because a second answer would only overwrite the first in the optional.
    int count = 0;
  };

  // The callback keeps a reference, so the Recorded must stay in place until the answer has been
  // delivered.
  static MethodResponseCallback record(Recorded& into) {
    return [&into](const MethodResponse& r) {
      into.answer = r;
      into.thread = QThread::currentThread();
      ++into.count;
    };
  }

  // Held by pointer so that a test can destroy each part at a moment of its choosing. The order of
  // declaration matters: the channels are built from messenger.get().
  std::unique_ptr<QueuedBinaryMessenger> messenger = std::make_unique<QueuedBinaryMessenger>();
  std::unique_ptr<MethodChannel> host = std::make_unique<MethodChannel>(messenger.get(), "t/c");
  std::unique_ptr<MethodChannel> app = std::make_unique<MethodChannel>(messenger.get(), "t/c");
};

TEST_F(MessengerTeardownTest, AnswerGivenOnAWorkerArrivesOnTheMessengersThread) {
  std::thread worker;
  host->setMethodCallHandler([&](const MethodCall& c, std::unique_ptr<MethodResult> result) {
    // The result moves into the thread, so success() is called there while the test thread keeps
    // running the event loop.
    worker = std::thread(
        [result = std::move(result), value = c.arguments]() mutable { result->success(value); });
  });
  Recorded got;
  app->invokeMethod("space", EncodableValue("/"), record(got));
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.count > 0; }, 5000));
  // A std::thread that is still joinable when destroyed ends the program, so the join comes before
  // the checks.
  worker.join();
  EXPECT_EQ(got.thread, QThread::currentThread());
  EXPECT_EQ(*got.answer, MethodResponse::success(EncodableValue("/")));
}

TEST_F(MessengerTeardownTest, ResultDroppedOnAWorkerAnswersOnTheMessengersThread) {
  std::thread worker;
  host->setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
    // The lambda is mutable because it resets the unique_ptr it owns; the result thus dies on the
    // worker, unanswered.
    worker = std::thread([result = std::move(result)]() mutable { result.reset(); });
  });
  Recorded got;
  app->invokeMethod("space", {}, record(got));
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.count > 0; }, 5000));
  worker.join();
  EXPECT_EQ(got.thread, QThread::currentThread());
  EXPECT_EQ(got.answer->error().code, kNoAnswerCode);
}

// Each moment a call can be in when the messenger goes.
enum class Moment { Queued, HeldByTheHandler, AnsweredNotYetRun };

class MessengerGoesWhileACallIs : public MessengerTeardownTest,
                                  public ::testing::WithParamInterface<Moment> {};

TEST_P(MessengerGoesWhileACallIs, CallerGetsOneAnswerAndLateAnswersReachNobody) {
  std::unique_ptr<MethodResult> held;
  host->setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
    // Answering here only queues the reply, so the call has an answer that its caller has not yet
    // seen.
    if (GetParam() == Moment::AnsweredNotYetRun) {
      result->success(EncodableValue("early"));
    } else {
      held = std::move(result);
    }
  });
  Recorded got;
  app->invokeMethod("space", {}, record(got));
  // In the Queued case no events run, so the handler is never entered and held stays null.
  if (GetParam() != Moment::Queued) {
    QCoreApplication::processEvents();  // delivers the call, not yet its answer
    ASSERT_EQ(got.count, 0);
  }
  host.reset();
  app.reset();
  messenger.reset();
  // No events are processed between the reset and this check, so destroying the messenger must
  // itself hand over the one answer.
  ASSERT_EQ(got.count, 1);
  // An answer given before the teardown wins over the "messenger gone" error.
  if (GetParam() == Moment::AnsweredNotYetRun) {
    EXPECT_EQ(*got.answer, MethodResponse::success(EncodableValue("early")));
  } else {
    EXPECT_EQ(got.answer->error().code, kMessengerGoneCode);
  }
  // Only HeldByTheHandler gets here. The result outlives its messenger, and answering it must
  // neither fail nor reach the caller a second time.
  if (held) {
    held->success(EncodableValue("late"));
    held.reset();
  }
  // Gives any stray queued delivery a chance to run before the count is checked again.
  QCoreApplication::processEvents();
  EXPECT_EQ(got.count, 1);
}

INSTANTIATE_TEST_SUITE_P(Moments, MessengerGoesWhileACallIs,
                         ::testing::Values(Moment::Queued, Moment::HeldByTheHandler,
                                           Moment::AnsweredNotYetRun));

// An awaiting task resumes with the error instead of hanging.
TEST_F(MessengerTeardownTest, AwaitingTaskResumesWhenTheMessengerGoes) {
  std::unique_ptr<MethodResult> held;
  host->setMethodCallHandler(
      [&](const MethodCall&, std::unique_ptr<MethodResult> result) { held = std::move(result); });
  std::optional<MethodResponse> response;
  // The closure captures by reference and is kept in a named variable, since the coroutine uses
  // those captures after it is suspended.
  auto awaiting = [&]() -> QCoro::Task<> {
    auto task = invokeMethodTask(*app, "space");
    response = co_await std::move(task);
  };
  auto running = awaiting();
  // Once the handler holds the result, the call is known to be delivered and the task to be
  // waiting on it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return held != nullptr; }, 5000));
  host.reset();
  app.reset();
  messenger.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return response.has_value(); }, 5000));
  EXPECT_EQ(response->error().code, kMessengerGoneCode);
}

// Answers from many threads at once while the messenger goes (the sanitizer
// builds watch the hand-over).
TEST_F(MessengerTeardownTest, AnswersRacingTheTeardownAreSafe) {
  std::vector<std::thread> workers;
  std::vector<std::unique_ptr<MethodResult>> results;
  host->setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
    results.push_back(std::move(result));
  });
  constexpr int kCalls = 16;
  // Sized once and never grown, so the references taken by record() below stay valid.
  std::vector<Recorded> got(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    app->invokeMethod("space", {}, record(got[i]));
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == kCalls; }, 5000));
  // A start gate: the workers spin until it opens, so their answers overlap with the resets below
  // instead of finishing early.
  std::atomic<bool> go{false};
  for (auto& result : results) {
    workers.emplace_back([&go, result = std::move(result)]() mutable {
      while (!go.load()) {
      }
      result->success();
    });
  }
  go = true;
  host.reset();
  app.reset();
  messenger.reset();
  for (auto& worker : workers) worker.join();
  QCoreApplication::processEvents();
  // Either side may win the race, so the content of the answer is left open; only its count and
  // its thread are fixed.
  for (const Recorded& one : got) {
    EXPECT_EQ(one.count, 1);
    EXPECT_EQ(one.thread, QThread::currentThread());
  }
}

TEST(MethodChannelTask, AwaitsTheAnswer) {
  QueuedBinaryMessenger messenger;
  MethodChannel host(&messenger, "test/task");
  host.setMethodCallHandler(
      [](const MethodCall& c, std::unique_ptr<MethodResult> r) { r->success(c.arguments); });
  MethodChannel app(&messenger, "test/task");
  std::optional<MethodResponse> response;
  auto awaiting = [&]() -> QCoro::Task<> {
    // An int64 that would also fit in 32 bits: the comparison below holds only if the type
    // survives the trip.
    auto task = invokeMethodTask(app, "echo", EncodableValue(int64_t{42}));
    response = co_await std::move(task);
  };
  auto running = awaiting();
  ASSERT_TRUE(QTest::qWaitFor([&] { return response.has_value(); }, 5000));
  EXPECT_EQ(*response, MethodResponse::success(int64_t{42}));
}

}  // namespace
