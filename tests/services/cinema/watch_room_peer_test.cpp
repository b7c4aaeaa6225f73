// The peer program as a room's host: it creates a film room, invites the
// demo account, plays on its own clock, greets whoever joins and answers
// the room chat. The demo side is a real party over the local gateway.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "operations_fixture.h"
#include "services/cinema/mavu_cinema_operations.h"
#include "services/cinema/mavu_watch_party.h"

namespace {

// What a follower's player was made to do.
class FollowingPlayer : public MavuWatchPlayer {
 public:
  bool isPlaying = false;
  qint64 position = 0;

  bool playing() const override { return isPlaying; }
  qint64 positionMs() const override { return position; }
  qint64 durationMs() const override { return 60000; }
  double rate() const override { return 1.0; }
  bool buffering() const override { return false; }
  QCoro::Task<> play() override {
    isPlaying = true;
    co_return;
  }
  QCoro::Task<> pause() override {
    isPlaying = false;
    co_return;
  }
  QCoro::Task<> seekTo(qint64 target) override {
    position = target;
    co_return;
  }
  QCoro::Task<> setRate(double) override { co_return; }
};

class WatchRoomPeer : public OperationsFixture {
 protected:
  void TearDown() override {
    if (peer.state() != QProcess::NotRunning) {
      peer.kill();
      peer.waitForFinished();
    }
  }

  // Starts the peer as Иван hosting film 501 for the demo account.
  void startHost() {
    ASSERT_TRUE(folder.isValid());
    const QString ca = folder.filePath(QStringLiteral("ca.pem"));
    QFile file(ca);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(gateway.caPem());
    file.close();
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QStringLiteral(MAVU_CALL_PEER),
               {QStringLiteral("--base-url"), gateway.baseUrl(), QStringLiteral("--ca"), ca,
                QStringLiteral("--login"), QStringLiteral("ivan"), QStringLiteral("--password"),
                QStringLiteral("mavu-friend"), QStringLiteral("--watch-room"),
                QStringLiteral("501"), QStringLiteral("--invite"), QStringLiteral("1001")});
    ASSERT_TRUE(said("hosting")) << log.toStdString();
  }

  bool said(const QByteArray& text) {
    return QTest::qWaitFor(
        [&] {
          log += peer.readAllStandardOutput();
          return log.contains(text);
        },
        30000);
  }

  static bool until(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 30000);
  }

  static bool hasMessage(const MavuWatchParty& party, const std::function<bool(QString)>& match) {
    for (const MavuWatchMessage& message : party.messages())
      if (match(message.text)) return true;
    return false;
  }

  QTemporaryDir folder;
  QProcess peer;
  QByteArray log;
};

TEST_F(WatchRoomPeer, ThePeerHostsAFilmRoomInvitesGreetsAndAnswers) {
  startHost();
  signInDemo();
  MavuCinemaOperations cinema(api());
  QJsonObject invitation;
  for (const QJsonObject& entry : mavuWait(cinema.watchPending()))
    if (entry.value(QLatin1String("host_id")).toString() == QLatin1String("1003"))
      invitation = entry;
  ASSERT_FALSE(invitation.isEmpty());
  EXPECT_EQ(invitation.value(QLatin1String("movie_id")).toString(), QStringLiteral("501"));
  EXPECT_EQ(invitation.value(QLatin1String("host_id")).toString(), QStringLiteral("1003"));
  const QString roomId = invitation.value(QLatin1String("room_id")).toString();

  MavuWatchTimings quick;
  quick.poll = std::chrono::milliseconds(200);
  MavuWatchParty party(cinema, 501, quick);
  FollowingPlayer player;
  party.attach(&player);
  mavuWait(party.join(roomId));
  ASSERT_TRUE(party.room().has_value()) << party.error().value_or(QString()).toStdString();
  EXPECT_EQ(party.hostId(), QStringLiteral("1003"));
  EXPECT_EQ(party.members().size(), 2);

  // The host's film plays on its clock, and the follower follows it.
  ASSERT_TRUE(until([&] { return player.isPlaying; }));
  // The greeting names the film.
  ASSERT_TRUE(until([&] {
    return hasMessage(party, [](const QString& text) {
      return text.startsWith(QStringLiteral("Привет, ")) &&
             text.contains(QStringLiteral("«Северный ветер»"));
    });
  })) << log.toStdString();
  EXPECT_TRUE(said("room joined 1001"));

  ASSERT_TRUE(mavuWait(party.sendMessage(QStringLiteral("Отличное начало"))));
  ASSERT_TRUE(until([&] {
    return hasMessage(party, [](const QString& text) {
      return text == QStringLiteral("Получено: Отличное начало");
    });
  })) << log.toStdString();
  // Its own messages are not answered again.
  EXPECT_FALSE(hasMessage(party, [](const QString& text) {
    return text.startsWith(QStringLiteral("Получено: Получено"));
  }));
  mavuWait(party.leave());
}

}  // namespace
