// Waiting for a signal of an object that may go first.
#include <QtCore/QObject>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "base/mavu_signal_wait.h"

// Checks that a coroutine waiting on a signal ends in every way it can: with the signal's
// arguments, with an empty result when the sender is destroyed or null, or with false when a time
// limit runs out. Each waiter starts its coroutine in its constructor, which runs as far as the
// wait, and keeps the outcome in an optional. A test then emits or destroys the sender and turns
// the event loop until that optional is filled. Emissions have to follow the waiter's
// construction, as an earlier one finds nobody listening.
class SignalSource : public QObject {
  Q_OBJECT

 Q_SIGNALS:
  void nothing();
  void one(int value);
  void text(const QString& value);
};

namespace {

// Milliseconds, and only an upper bound: qWaitFor returns as soon as its condition holds.
constexpr int kSignalWait = 5000;

// Runs the wait in a task of its own and records what it gave.
template <typename Result>
struct Waiter {
  // Empty while waiting. When Result is itself an optional, a set outer with an empty inner one
  // means the wait ended without a signal.
  std::optional<Result> got;
  // The coroutine writes through a raw pointer to this object, so a waiter must stay at its
  // address until the wait is over.
  QCoro::Task<> task;

  template <typename Signal>
  Waiter(SignalSource* source, Signal signal) {
    // Everything is passed as a parameter because parameters are copied into the coroutine frame;
    // captures would die with the lambda at the end of this statement.
    task = [](Waiter* self, SignalSource* sender, Signal which) -> QCoro::Task<> {
      auto waiting = mavuSignalOrGone(sender, which);
      self->got = co_await std::move(waiting);
    }(this, source, signal);
  }

  bool ended() const { return got.has_value(); }
};

TEST(SignalOrGone, GivesTheSignalsArguments) {
  SignalSource source;
  Waiter<bool> none(&source, &SignalSource::nothing);
  Waiter<std::optional<int>> one(&source, &SignalSource::one);
  Waiter<std::optional<QString>> text(&source, &SignalSource::text);
  EXPECT_FALSE(none.ended());
  Q_EMIT source.nothing();
  Q_EMIT source.one(7);
  Q_EMIT source.text(QStringLiteral("Привет"));
  // Queued: nothing goes on inside the emission.
  EXPECT_FALSE(one.ended());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return none.ended() && one.ended() && text.ended(); }, kSignalWait));
  EXPECT_TRUE(*none.got);
  EXPECT_EQ(*one.got, 7);
  EXPECT_EQ(*text.got, QStringLiteral("Привет"));
}

TEST(SignalOrGone, TheFirstEmissionWins) {
  SignalSource source;
  Waiter<std::optional<int>> one(&source, &SignalSource::one);
  Q_EMIT source.one(1);
  Q_EMIT source.one(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return one.ended(); }, kSignalWait));
  // Gives anything the second emission left queued its turn, so a 2 overwriting the 1 would show
  // below.
  QCoreApplication::processEvents();
  EXPECT_EQ(*one.got, 1);
}

// QCoro's own awaiter never resumes in either case: its call rides on the sender.
TEST(SignalOrGone, EndsWhenTheSenderGoes) {
  auto source = std::make_unique<SignalSource>();
  Waiter<std::optional<int>> silent(source.get(), &SignalSource::one);
  Waiter<bool> none(source.get(), &SignalSource::nothing);
  source.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return silent.ended() && none.ended(); }, kSignalWait));
  EXPECT_EQ(*silent.got, std::nullopt);
  EXPECT_FALSE(*none.got);
}

TEST(SignalOrGone, AnEmissionJustBeforeTheSenderGoesIsKept) {
  auto source = std::make_unique<SignalSource>();
  Waiter<std::optional<int>> one(source.get(), &SignalSource::one);
  Q_EMIT source->one(42);
  // Delivery is queued, so the waiter has not seen the 42 yet; it must survive without the sender.
  source.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return one.ended(); }, kSignalWait));
  EXPECT_EQ(*one.got, 42);
}

TEST(SignalOrGone, NoSenderEndsAtOnce) {
  // With nothing to wait for, the coroutine finishes inside the constructor, so the checks need no
  // event loop.
  Waiter<std::optional<int>> one(nullptr, &SignalSource::one);
  EXPECT_TRUE(one.ended());
  EXPECT_EQ(*one.got, std::nullopt);
}

// The time-limited form, run in a task of its own.
struct LimitedWaiter {
  std::optional<bool> got;
  QCoro::Task<> task;

  LimitedWaiter(SignalSource* source, std::chrono::milliseconds limit) {
    task = [](LimitedWaiter* self, SignalSource* sender,
              std::chrono::milliseconds within) -> QCoro::Task<> {
      auto waiting = mavuSignalWithin(sender, &SignalSource::nothing, within);
      self->got = co_await std::move(waiting);
    }(this, source, limit);
  }

  bool ended() const { return got.has_value(); }
};

TEST(SignalWithin, TellsTheSignalFromTheLimitAndTheSendersEnd) {
  using std::chrono::milliseconds;
  SignalSource source;
  // Far longer than kSignalWait, so only the signal can end this wait in time.
  LimitedWaiter signalled(&source, milliseconds(60'000));
  // A negative limit means none; taken as already expired it would give false.
  LimitedWaiter unlimited(&source, milliseconds(-1));
  Q_EMIT source.nothing();
  Q_EMIT source.nothing();
  ASSERT_TRUE(QTest::qWaitFor([&] { return signalled.ended() && unlimited.ended(); }, kSignalWait));
  EXPECT_TRUE(*signalled.got);
  EXPECT_TRUE(*unlimited.got);

  LimitedWaiter expired(&source, milliseconds(5));
  ASSERT_TRUE(QTest::qWaitFor([&] { return expired.ended(); }, kSignalWait));
  EXPECT_FALSE(*expired.got);

  auto going = std::make_unique<SignalSource>();
  LimitedWaiter orphaned(going.get(), milliseconds(60'000));
  going.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return orphaned.ended(); }, kSignalWait));
  EXPECT_FALSE(*orphaned.got);
}

// A wait that got its signal is not ended a second time by its limit.
TEST(SignalWithin, TheLimitAfterTheSignalChangesNothing) {
  using std::chrono::milliseconds;
  SignalSource source;
  LimitedWaiter early(&source, milliseconds(5));
  // Sent before the event loop turns, so the 5 ms limit cannot be handled first.
  Q_EMIT source.nothing();
  ASSERT_TRUE(QTest::qWaitFor([&] { return early.ended(); }, kSignalWait));
  // The later wait of the same length ends after the first one's limit.
  SignalSource silent;
  LimitedWaiter later(&silent, milliseconds(5));
  ASSERT_TRUE(QTest::qWaitFor([&] { return later.ended(); }, kSignalWait));
  EXPECT_TRUE(*early.got);
}

}  // namespace

#include "signal_wait_test.moc"
