// Waiting for a task at most a given time; a late value reaches its handler.
#include <QtCore/QTimer>
#include <QtTest/QTest>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include "base/mavu_time_limit.h"
#include "mavu_test_wait.h"

namespace {

QCoro::Task<int> valueAfter(QTimer* timer, int value) {
  co_await *timer;
  co_return value;
}

TEST(TimeLimit, GivesTheValueInTimeAndHandsALateOneOn) {
  QTimer quick;
  quick.setSingleShot(true);
  quick.start(0);
  EXPECT_EQ(mavuWait(mavuWithinLimit(valueAfter(&quick, 7), std::chrono::seconds(30))), 7);

  QTimer slow;
  slow.setSingleShot(true);
  slow.start(std::chrono::hours(1));
  std::optional<int> late;
  bool timedOut = false;
  try {
    mavuWait(mavuWithinLimit<int>(valueAfter(&slow, 9), std::chrono::milliseconds(1),
                                  [&late](int value) { late = value; }));
  } catch (const MavuTimeLimitExceeded&) {
    timedOut = true;
  }
  EXPECT_TRUE(timedOut);
  slow.start(0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return late.has_value(); }, 30000));
  EXPECT_EQ(late, 9);
}

}  // namespace
