// A load that runs once: later callers wait for the first run, and an owner
// that goes while the run is under way ends nobody's wait badly.
#include <QtCore/QObject>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

#include "base/mavu_once_load.h"
#include "base/mavu_signal_wait.h"

class OnceGate : public QObject {
  Q_OBJECT

 Q_SIGNALS:
  void opened();
};

namespace {

constexpr int kWait = 5000;

QCoro::Task<> through(OnceGate* gate, int* runs) {
  ++*runs;
  auto waiting = mavuSignalOrGone(gate, &OnceGate::opened);
  co_await std::move(waiting);
}

QCoro::Task<> marking(MavuOnceLoad* load, std::function<QCoro::Task<>()> body, bool* ended) {
  auto running = load->run(std::move(body));
  co_await std::move(running);
  *ended = true;
}

TEST(OnceLoad, LaterCallersWaitForTheFirstRunAndThenReturnAtOnce) {
  MavuOnceLoad load;
  OnceGate gate;
  int runs = 0;
  bool first = false;
  bool second = false;
  auto body = [&] { return through(&gate, &runs); };
  auto a = marking(&load, body, &first);
  auto b = marking(&load, body, &second);
  EXPECT_TRUE(load.started());
  EXPECT_FALSE(load.done());
  Q_EMIT gate.opened();
  ASSERT_TRUE(QTest::qWaitFor([&] { return first && second; }, kWait));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(load.done());
  bool third = false;
  auto c = marking(&load, body, &third);
  EXPECT_TRUE(third) << "a done load returns at once";
  EXPECT_EQ(runs, 1);
}

TEST(OnceLoad, AnOwnerGoneWhileTheBodyRunsIsNotTouched) {
  auto load = std::make_unique<MavuOnceLoad>();
  OnceGate gate;
  int runs = 0;
  bool first = false;
  bool waiter = false;
  auto a = marking(
      load.get(), [&] { return through(&gate, &runs); }, &first);
  auto b = marking(
      load.get(), [&] { return through(&gate, &runs); }, &waiter);
  load.reset();
  // The waiting caller ends with its load; the running body ends afterwards.
  ASSERT_TRUE(QTest::qWaitFor([&] { return waiter; }, kWait));
  Q_EMIT gate.opened();
  ASSERT_TRUE(QTest::qWaitFor([&] { return first; }, kWait));
  EXPECT_EQ(runs, 1);
}

}  // namespace

#include "once_load_test.moc"
