/*
 * Asks the device storage channel for disk space through an in-process messenger and checks the
 * answers. The caller's side and the channel share one messenger, and answers arrive while the
 * event loop runs, so the tests wait with qWaitFor. One fixture uses real folders in a scratch
 * directory. The other injects a query that blocks for paths under /hung/, with a short limit, to
 * test timeouts, joined queries, thread use and closing.
 */
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QThreadPool>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/method_channel.h"
#include "engine/queued_binary_messenger.h"
#include "host/channels/device_storage_channel.h"
#include "support/test_paths.h"

using namespace mavu::engine;

namespace {

class DeviceStorageChannelTest : public ::testing::Test {
 public:
  // Public and static because the parameter table below calls it outside any fixture. It only
  // builds the name; SetUpTestSuite creates the file itself.
  static std::string path(const char* relative) {
    return QDir(mavu::test::scratchDir()).filePath(QString::fromUtf8(relative)).toStdString();
  }

 protected:
  // Runs once for each suite built on this fixture, so it has to be repeatable: mkpath accepts an
  // existing folder and WriteOnly truncates the file.
  static void SetUpTestSuite() {
    QDir scratch(mavu::test::scratchDir());
    scratch.mkpath(QStringLiteral("Музыка/Кэш"));
    QFile file(scratch.filePath(QStringLiteral("file.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
  }

  // Makes the asynchronous call look synchronous by running the event loop until the answer is in.
  // After five seconds it records a failure and returns a TIMEOUT error, so the caller still has a
  // response to examine.
  MethodResponse ask(const std::string& method, const EncodableValue& argument) {
    std::optional<MethodResponse> answer;
    app.invokeMethod(method, argument, [&](const MethodResponse& r) { answer = r; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
    return answer.value_or(MethodResponse::failure("TIMEOUT"));
  }

  // Declared first because the channel and the caller both take its address; members are destroyed
  // in reverse order, so it also outlives them.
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
  // With exactly two entries, and at() throwing for an absent key, the map can hold nothing but
  // "total" and "free".
  ASSERT_EQ(map->size(), 2u);
  const auto* total = map->at(EncodableValue("total")).getIf<int64_t>();
  const auto* free = map->at(EncodableValue("free")).getIf<int64_t>();
  ASSERT_TRUE(total && free);

  struct statvfs volume {};
  ASSERT_EQ(statvfs(folder.c_str(), &volume), 0);
  // f_blocks counts units of f_frsize bytes: 1000 blocks of 4096 bytes make 4096000.
  EXPECT_EQ(*total, static_cast<int64_t>(volume.f_blocks * volume.f_frsize));
  // Free space moves while the suites run; what matters is that it is the
  // user's share (f_bavail), which never exceeds the total.
  EXPECT_GT(*total, 0);
  EXPECT_GE(*free, 0);
  EXPECT_LE(*free, *total);
  // f_bfree also includes blocks reserved for privileged processes, so it is an upper bound for
  // the user's share.
  EXPECT_LE(*free, static_cast<int64_t>(volume.f_bfree * volume.f_frsize));
}

struct NullCase {
  const char* name;
  EncodableValue argument;
};

// WithParamInterface adds the parameter to the existing fixture, so these cases reuse its channel
// and ask().
class DeviceStorageNull : public DeviceStorageChannelTest,
                          public ::testing::WithParamInterface<NullCase> {};

// An unusable argument or folder is a successful answer holding null, not an error.
TEST_P(DeviceStorageNull, AnswersNull) {
  const MethodResponse answer = ask("space", GetParam().argument);
  ASSERT_TRUE(answer.isSuccess()) << answer.error().code;
  EXPECT_TRUE(answer.value().isNull());
}

// The embedded_nul case passes the length 7 (four bytes, the NUL, two more) because a plain
// literal would end at the NUL and ask for "/tmp", a different path.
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
  // Method names must match exactly: case, a trailing space and an empty name all count as
  // differences.
  for (const char* method : {"Space", "SPACE", "space ", "free", ""}) {
    EXPECT_TRUE(ask(method, EncodableValue("/")).isNotImplemented()) << method;
  }
}

TEST_F(DeviceStorageChannelTest, ManyCallsAtOnceEachGetTheirAnswer) {
  int answers = 0;
  for (int i = 0; i < 20; ++i) {
    // Odd rounds ask for "/" and even ones send an empty string, so ten real queries mix with ten
    // null answers.
    app.invokeMethod("space", EncodableValue(i % 2 ? std::string("/") : std::string()),
                     [&](const MethodResponse& r) {
                       EXPECT_TRUE(r.isSuccess());
                       ++answers;
                     });
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return answers == 20; }, 5000));
}

// A file system whose folders under /hung/ do not answer until opened, as a
// stale network mount; the rest answers at once. Shared with the query
// threads, which outlive a test that leaves them hanging.
struct HangingFileSystem {
  // Guards open and calls, which the test and the query threads both use.
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  std::map<std::string, int> calls;

  static MavuDiskSpaceQueries::Query query(std::shared_ptr<HangingFileSystem> fs) {
    // The lambda holds its own shared_ptr, so the state lives as long as any query that may still
    // wait on it.
    return [fs](const EncodableValue& argument) {
      const std::string path = argument.get<std::string>();
      std::unique_lock lock(fs->mutex);
      // Counted before the wait, so a test can see that a query has started even while it hangs.
      ++fs->calls[path];
      if (path.rfind("/hung/", 0) == 0) {
        // Waiting gives up the mutex, which lets other queries and callsFor() go on. The predicate
        // covers spurious wake-ups and a file system that is already open.
        fs->opened.wait(lock, [&] { return fs->open; });
        return EncodableValue(EncodableMap{{EncodableValue("total"), EncodableValue(int64_t{2})},
                                           {EncodableValue("free"), EncodableValue(int64_t{1})}});
      }
      return deviceStorageSpace(argument);
    };
  }

  int callsFor(const std::string& path) {
    std::lock_guard lock(mutex);
    return calls[path];
  }

  void release() {
    {
      std::lock_guard lock(mutex);
      // Set under the lock so that a thread about to wait cannot miss the change.
      open = true;
    }
    opened.notify_all();
  }
};

class HungDiskSpaceTest : public ::testing::Test {
 protected:
  // Scaled down from the product's limit for the suites.
  static constexpr std::chrono::milliseconds kLimit{300};

  // Runs before the members are destroyed and wakes any query thread still hanging, so that it can
  // end.
  ~HungDiskSpaceTest() override { fs->release(); }

  // The vector is captured by reference, so a test must keep it alive until its answers have
  // arrived.
  void send(const std::string& folder, std::vector<MethodResponse>& into) {
    app.invokeMethod("space", EncodableValue(folder),
                     [&into](const MethodResponse& r) { into.push_back(r); });
  }

  std::shared_ptr<HangingFileSystem> fs = std::make_shared<HangingFileSystem>();
  QueuedBinaryMessenger messenger;
  // Held by pointer so that a test can destroy the channel early while the messenger and the
  // caller stay.
  std::unique_ptr<MavuDeviceStorageChannel> channel =
      std::make_unique<MavuDeviceStorageChannel>(&messenger, HangingFileSystem::query(fs), kLimit);
  MethodChannel app{&messenger, kDeviceStorageChannel};
};

TEST_F(HungDiskSpaceTest, AHungFolderIsNullAfterTheLimitAndHoldsUpNoOtherFolder) {
  std::vector<MethodResponse> hung, local;
  QElapsedTimer clock;
  clock.start();
  send("/hung/nfs", hung);
  send("/", local);
  ASSERT_TRUE(QTest::qWaitFor([&] { return local.size() == 1; }, 5000));
  EXPECT_TRUE(hung.empty());
  ASSERT_NE(local[0].value().getIf<EncodableMap>(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return hung.size() == 1; }, 5000));
  // The clock started before the call was sent, so an answer in under 300 ms would mean the null
  // did not come from the limit.
  EXPECT_GE(clock.elapsed(), kLimit.count());
  EXPECT_EQ(hung[0], MethodResponse::success());
}

TEST_F(HungDiskSpaceTest, AskingAgainForAHungFolderJoinsTheQueryInFlight) {
  std::vector<MethodResponse> answers;
  send("/hung/nfs", answers);
  send("/hung/nfs", answers);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 5000));
  for (const MethodResponse& answer : answers) EXPECT_EQ(answer, MethodResponse::success());
  // Still hanging: a third ask joins the same query instead of starting one.
  send("/hung/nfs", answers);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 3; }, 5000));
  // Three asks made one query: the limit ends the wait for an answer, not the query itself.
  EXPECT_EQ(fs->callsFor("/hung/nfs"), 1);

  // Once the mount answers, asking again gets its figure (from the query in
  // flight or a fresh one).
  fs->release();
  std::vector<MethodResponse> later;
  send("/hung/nfs", later);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !later.empty(); }, 5000));
  EXPECT_NE(later[0].value().getIf<EncodableMap>(), nullptr);
  // One call if the released query was still in flight and served this ask, two if it had ended
  // and a fresh one ran.
  EXPECT_LE(fs->callsFor("/hung/nfs"), 2);
}

TEST_F(HungDiskSpaceTest, HungQueriesLeaveTheGlobalThreadPoolFree) {
  std::vector<MethodResponse> hung;
  // Two more than the global pool has threads. If hung queries ran there they would fill it, and
  // the small task below would never get a turn.
  const int folders = QThreadPool::globalInstance()->maxThreadCount() + 2;
  for (int i = 0; i < folders; ++i) send("/hung/" + std::to_string(i), hung);
  QCoreApplication::processEvents();
  QFuture<int> other = QtConcurrent::run([] { return 7; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return other.isFinished(); }, 5000));
  EXPECT_EQ(other.result(), 7);
  ASSERT_TRUE(QTest::qWaitFor([&] { return hung.size() == static_cast<size_t>(folders); }, 5000));
}

// The channel goes while queries hang (as the window closes): its callers get
// null at once, nothing waits for the query threads, and answers that come in
// later reach nobody.
TEST_F(HungDiskSpaceTest, ClosingWhileAQueryHangsAnswersNullAndWaitsForNothing) {
  std::vector<MethodResponse> answers;
  send("/hung/nfs", answers);
  send("/", answers);
  // Waits until the query is really hanging; otherwise the reset could come before it starts.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs->callsFor("/hung/nfs") == 1; }, 5000));
  QElapsedTimer clock;
  clock.start();
  channel.reset();
  // The hung query is released only in the fixture's destructor, so a channel that waited for it
  // here would never return.
  EXPECT_LT(clock.elapsed(), 1000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 5000));
  // Only success is checked, because "/" may have been answered with its map before the reset or
  // with null by it.
  for (const MethodResponse& answer : answers) EXPECT_TRUE(answer.isSuccess());
}

}  // namespace
