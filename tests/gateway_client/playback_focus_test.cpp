/*
 * Exercises the static registry of active players, where activating some players pauses the active
 * ones outside that group. Fake players write their names to a shared log as they pause, so a test
 * can compare who was paused, and in what order, with the set that stays active. Coroutines are
 * run to their end by mavuWait, which also passes on their exceptions.
 */
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "mavu_test_wait.h"
#include "services/gateway/mavu_playback_focus.h"

namespace {

class FakePlayer : public MavuPausable {
 public:
  FakePlayer(QString name, QStringList* log) : _name(std::move(name)), _log(log) {}
  // The name is logged after the delay but before the throw: a slow player appears when its pause
  // completes, and a failing one still appears.
  QCoro::Task<void> pause() override {
    if (slow) {
      QTimer timer;
      timer.setSingleShot(true);
      timer.start(20);
      co_await timer;
    }
    _log->append(_name);
    if (fails) throw std::runtime_error(("pause failed: " + _name).toStdString());
  }
  bool fails = false;
  bool slow = false;

 private:
  QString _name;
  QStringList* _log;
};

class PlaybackFocus : public ::testing::Test {
 protected:
  // The registry is shared by the whole process, so players left in it would carry over into the
  // next test.
  ~PlaybackFocus() override {
    for (MavuPausable* player : MavuPlaybackFocus::active()) MavuPlaybackFocus::release(player);
  }
  // Declared before the players, which hold its address, so it is destroyed after them.
  QStringList paused;
  FakePlayer a{"A", &paused}, b{"B", &paused}, c{"C", &paused}, d{"D", &paused};
};

TEST_F(PlaybackFocus, ActivatingTheOnlyActivePlayerPausesNothing) {
  mavuWait(MavuPlaybackFocus::activate(&a));
  mavuWait(MavuPlaybackFocus::activate(&a));
  EXPECT_TRUE(paused.isEmpty());
  EXPECT_EQ(MavuPlaybackFocus::active(), QList<MavuPausable*>{&a});
}

TEST_F(PlaybackFocus, GroupActivationPausesOnlyThePlayersOutsideIt) {
  mavuWait(MavuPlaybackFocus::activateTogether({&a, &c}));
  // C alone is outside the new group, so it is paused. A stays active without a pause and, though
  // named twice, is registered once.
  mavuWait(MavuPlaybackFocus::activateTogether({&a, &b, &a}));
  EXPECT_EQ(paused, QStringList{"C"});
  EXPECT_EQ(MavuPlaybackFocus::active(), (QList<MavuPausable*>{&a, &b}));
}

TEST_F(PlaybackFocus, ReleasingAPlayerNeverActivatedChangesNothing) {
  mavuWait(MavuPlaybackFocus::activate(&a));
  MavuPlaybackFocus::release(&b);
  EXPECT_EQ(MavuPlaybackFocus::active(), QList<MavuPausable*>{&a});
  EXPECT_TRUE(paused.isEmpty());
}

TEST_F(PlaybackFocus, PauseActiveKeepsEveryoneRegistered) {
  mavuWait(MavuPlaybackFocus::activateTogether({&a, &b}));
  mavuWait(MavuPlaybackFocus::pauseActive());
  EXPECT_EQ(paused, (QStringList{"A", "B"}));
  paused.clear();
  // Pausing A again shows that it was still registered after pauseActive().
  mavuWait(MavuPlaybackFocus::activate(&b));
  EXPECT_EQ(paused, QStringList{"A"});
}

TEST_F(PlaybackFocus, OneFailingPauseStillPausesTheRestAndIsReported) {
  mavuWait(MavuPlaybackFocus::activateTogether({&a, &b, &c}));
  a.fails = true;
  try {
    mavuWait(MavuPlaybackFocus::activate(&d));
    ADD_FAILURE() << "the failure was swallowed";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "pause failed: A");
  }
  EXPECT_EQ(paused, (QStringList{"A", "B", "C"}));
  // The failed pause does not undo the activation: D holds the focus alone.
  EXPECT_EQ(MavuPlaybackFocus::active(), QList<MavuPausable*>{&d});
}

TEST_F(PlaybackFocus, TheFirstOfSeveralFailuresIsReported) {
  mavuWait(MavuPlaybackFocus::activateTogether({&a, &b}));
  a.fails = b.fails = true;
  try {
    mavuWait(MavuPlaybackFocus::pauseActive());
    ADD_FAILURE();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "pause failed: A");
  }
  EXPECT_EQ(paused, (QStringList{"A", "B"}));
}

TEST_F(PlaybackFocus, LaterActivationWinsWhileEarlierPausesRun) {
  mavuWait(MavuPlaybackFocus::activate(&a));
  a.slow = true;
  auto first = MavuPlaybackFocus::activate(&b);
  // The set changed before A's pause finished.
  EXPECT_EQ(MavuPlaybackFocus::active(), QList<MavuPausable*>{&b});
  // B pauses at once while A is still in its 20 ms delay, so the log reads B, A although A was
  // asked first. A's late finish must not bring B back.
  auto second = MavuPlaybackFocus::activate(&c);
  mavuWait(std::move(first));
  mavuWait(std::move(second));
  EXPECT_EQ(MavuPlaybackFocus::active(), QList<MavuPausable*>{&c});
  EXPECT_EQ(paused, (QStringList{"B", "A"}));
}

TEST_F(PlaybackFocus, DestroyedPlayerLeavesTheRegistry) {
  QStringList log;
  auto temporary = std::make_unique<FakePlayer>("T", &log);
  mavuWait(MavuPlaybackFocus::activateTogether({&a, temporary.get()}));
  // FakePlayer has no destructor of its own, so leaving the registry is the work of the base
  // class.
  temporary.reset();
  EXPECT_EQ(MavuPlaybackFocus::active(), QList<MavuPausable*>{&a});
  mavuWait(MavuPlaybackFocus::activate(&b));
  EXPECT_EQ(paused, QStringList{"A"});
}

}  // namespace
