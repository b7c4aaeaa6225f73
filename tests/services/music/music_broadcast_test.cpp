// The listening-status broadcast against the local gateway.
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include "operations_fixture.h"
#include "services/music/mavu_music_broadcast.h"

namespace {

// Feeds track updates to the broadcast and checks the bodies that reach one activity path of the
// gateway. The fixture signs in first. A test then switches the broadcast on, sends updates and
// waits for the send loop to stop before it counts calls, because a send is still under way when
// updateTrack returns. A body with a null title is a clear. The device id check at the end needs
// no gateway.
const QString kActivity = QStringLiteral("mavu/profile/activity");

}  // namespace

class MusicBroadcast : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }
  // Waits until the send loop has stopped.
  void settle(MavuMusicBroadcast& broadcast) {
    // A changed signal only wakes the loop to read syncing() again. The ASSERT leaves this helper
    // alone, so after three silent seconds the failure is recorded but the calling test goes on.
    QSignalSpy changed(&broadcast, &MavuMusicBroadcast::changed);
    while (broadcast.syncing()) ASSERT_TRUE(changed.wait(3000));
  }
  // The index counts calls from 0 and must exist, so tests assert the call count first.
  QJsonObject presence(qsizetype i) const {
    return gateway.callsTo(kActivity).at(i).body.value("music_presence").toObject();
  }
};

TEST_F(MusicBroadcast, SendsWhatPlaysMergesBurstsAndClearsOnPause) {
  MavuMusicBroadcast broadcast(api());
  broadcast.setEnabled(true);
  settle(broadcast);
  EXPECT_EQ(callCount(kActivity), 0);  // nothing plays

  const QString id(32, QLatin1Char('a'));
  broadcast.updateTrack("Артист", "https://elsewhere.example/c.jpg", true, "Первый", id);
  EXPECT_TRUE(broadcast.syncing());
  // The first send is still under way here, so the later updates wait and the last usable one
  // wins: four updates become two calls.
  broadcast.updateTrack("", "", true, "Второй", "");
  broadcast.updateTrack("", "", true, "\x01  ", "");  // only control characters: not broadcast
  broadcast.updateTrack("Б", "", true, "Третий", "");
  settle(broadcast);
  ASSERT_EQ(callCount(kActivity), 2);
  EXPECT_EQ(presence(0).value("title"), "Первый");
  EXPECT_EQ(presence(0).value("track_id"), id);
  EXPECT_EQ(presence(1).value("title"), "Третий");
  EXPECT_FALSE(presence(1).contains("track_id"));
  ASSERT_TRUE(broadcast.status().has_value());
  EXPECT_EQ(broadcast.status()->trackCover(), QString());
  EXPECT_EQ(presence(0).value("device").toString().size(), 32);
  EXPECT_EQ(presence(0).value("device"), presence(1).value("device"));

  broadcast.updateTrack("Б", "", false, "Третий", "");
  settle(broadcast);
  ASSERT_EQ(callCount(kActivity), 3);
  EXPECT_TRUE(presence(2).value("title").isNull());
  EXPECT_FALSE(broadcast.status().has_value());
}

TEST_F(MusicBroadcast, AFailedClearStaysOwedAndRetrySendsIt) {
  MavuMusicBroadcast broadcast(api());
  broadcast.setEnabled(true);
  broadcast.updateTrack("", "", true, "Песня", "");
  settle(broadcast);
  // Set only after the track was sent, so the 503 meets the clear.
  answerOnce(kActivity, QJsonObject{{"status", "error"}, {"message", "Нет"}}, 503);
  broadcast.setEnabled(false);
  settle(broadcast);
  EXPECT_TRUE(broadcast.failed());
  broadcast.retry();
  settle(broadcast);
  EXPECT_FALSE(broadcast.failed());
  // The track, the failed clear and the repeated clear.
  ASSERT_EQ(callCount(kActivity), 3);
  EXPECT_TRUE(presence(2).value("title").isNull());
  broadcast.retry();  // nothing owed any more
  settle(broadcast);
  EXPECT_EQ(callCount(kActivity), 3);
}

TEST_F(MusicBroadcast, DisposingWhileLiveSendsOneClearAndNotifiesNobody) {
  auto broadcast = std::make_unique<MavuMusicBroadcast>(api());
  broadcast->setEnabled(true);
  broadcast->updateTrack("", "", true, "Песня", "");
  settle(*broadcast);
  QSignalSpy changed(broadcast.get(), &MavuMusicBroadcast::changed);
  broadcast->dispose();
  // settle() would not do here, since dispose() must emit no changed signal.
  ASSERT_TRUE(QTest::qWaitFor([&] { return callCount(kActivity) == 2; }, 20000));
  EXPECT_TRUE(presence(1).value("title").isNull());
  EXPECT_EQ(changed.count(), 0);
}

TEST(MusicBroadcastDevice, IsThirtyTwoRandomHexDigits) {
  const QString first = MavuMusicBroadcast::makeDeviceId();
  EXPECT_EQ(first.size(), 32);
  EXPECT_EQ(first, first.toLower());
  EXPECT_NE(first, MavuMusicBroadcast::makeDeviceId());
}
