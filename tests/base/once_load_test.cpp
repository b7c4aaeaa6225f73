// A load that runs once, and an owner that goes while it runs.
#include <QtCore/QObject>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "base/mavu_once_load.h"
#include "base/mavu_signal_wait.h"

class LoadGate : public QObject {
  Q_OBJECT

 Q_SIGNALS:
  void opened();
};

namespace {

constexpr int kOnceLoadWait = 5000;

QCoro::Task<> runThrough(MavuOnceLoad* load, LoadGate* gate, bool* ended) {
  auto running = load->run([gate]() -> QCoro::Task<> {
    auto waiting = mavuSignalOrGone(gate, &LoadGate::opened);
    co_await std::move(waiting);
  });
  co_await std::move(running);
  *ended = true;
}

TEST(OnceLoad, LaterCallersWaitForTheFirstRun) {
  LoadGate gate;
  MavuOnceLoad load;
  bool first = false;
  bool second = false;
  auto one = runThrough(&load, &gate, &first);
  auto two = runThrough(&load, &gate, &second);
  EXPECT_TRUE(load.started());
  EXPECT_FALSE(load.done());
  Q_EMIT gate.opened();
  ASSERT_TRUE(QTest::qWaitFor([&] { return first && second; }, kOnceLoadWait));
  EXPECT_TRUE(load.done());
}

// The owner (a store signed out) destroys its load while the body waits: the
// run ends when the body does, touching nothing of the load.
TEST(OnceLoad, ARunOutlivesItsLoad) {
  LoadGate gate;
  auto* load = new MavuOnceLoad;
  bool ended = false;
  auto task = runThrough(load, &gate, &ended);
  delete load;
  Q_EMIT gate.opened();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, kOnceLoadWait));
}

// A second caller waiting for the run ends with the load; the body still
// runs once and ends after it. A load that is done returns at once.
TEST(OnceLoad, AWaitingCallerEndsWithItsLoadAndTheBodyRunsOnce) {
  LoadGate gate;
  auto* load = new MavuOnceLoad;
  int runs = 0;
  bool first = false;
  bool waiter = false;
  const auto body = [&gate, &runs]() -> QCoro::Task<> {
    ++runs;
    auto waiting = mavuSignalOrGone(&gate, &LoadGate::opened);
    co_await std::move(waiting);
  };
  const auto through = [](MavuOnceLoad* once, std::function<QCoro::Task<>()> work,
                          bool* ended) -> QCoro::Task<> {
    auto running = once->run(std::move(work));
    co_await std::move(running);
    *ended = true;
  };
  auto one = through(load, body, &first);
  auto two = through(load, body, &waiter);
  delete load;
  ASSERT_TRUE(QTest::qWaitFor([&] { return waiter; }, kOnceLoadWait));
  Q_EMIT gate.opened();
  ASSERT_TRUE(QTest::qWaitFor([&] { return first; }, kOnceLoadWait));
  EXPECT_EQ(runs, 1);

  MavuOnceLoad done;
  bool ran = false;
  auto settle = through(&done, body, &ran);
  Q_EMIT gate.opened();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, kOnceLoadWait));
  bool again = false;
  auto repeat = through(&done, body, &again);
  EXPECT_TRUE(again);
  EXPECT_EQ(runs, 2);
}

}  // namespace

#include "once_load_test.moc"
