// A post's playlist over the music player on a fake backend: rows found by
// id in the player's list, the catalogue's order, one reload when missing,
// toggling the track that plays, and the snack-bar texts.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "operations_fixture.h"
#include "services/feed/mavu_post_playlist_state.h"
#include "services/music/fake_music_backend.h"
#include "services/music/mavu_music_player.h"

namespace {

// An empty title falls back to the id, so a row made with the default argument carries its id as
// its title.
QJsonObject track(const QString& id, const QString& title = {}) {
  return QJsonObject{{"id", id},
                     {"mime", "audio/mpeg"},
                     {"title", title.isEmpty() ? id : title},
                     {"published", true}};
}

// The same track as a post's playlist holds it.
MavuTrackRecord record(const QString& id) { return MavuTrackRecord(track(id)); }

// Repeats one character 32 times, so hexId('a') is 32 letters a. The character need not be a hex
// digit: 'x' is used for a catalogue row that no post holds.
QString hexId(char c) { return QString(32, QLatin1Char(c)); }

}  // namespace

class PostPlaylistTest : public OperationsFixture {
 protected:
  void SetUp() override {
    signInDemo();
    auto backend = std::make_unique<FakeMusicBackend>();
    // The raw pointer is taken before the move. The player owns the backend from then on, so
    // `fake` is valid only while `player` lives.
    fake = backend.get();
    player = std::make_unique<MavuMusicPlayer>(api(), std::move(backend),
                                               fakePlayerOptions(folder.path()));
    // The load is finished before the rows are cached, so the two cannot overlap.
    mavuWait(player->library().load());
    // The catalogue's order: c before b; a is not in it.
    player->library().cacheCatalog({track(hexId('c')), track(hexId('x')), track(hexId('b'))});
  }
  QString currentId() const {
    return player->current() ? player->current()->value("id").toString() : QString();
  }

  // Declared before `player`, so it is destroyed after it: the directory whose path the player was
  // given outlasts the player.
  QTemporaryDir folder;
  FakeMusicBackend* fake = nullptr;
  std::unique_ptr<MavuMusicPlayer> player;
};

TEST_F(PostPlaylistTest, PlayAllQueuesTheFoundTracksInTheCataloguesOrder) {
  // A title of blanks alone counts as missing and gives the default one. The records come as a, b,
  // c, the reverse of the catalogue's order for b and c.
  MavuPostPlaylistState block(player.get(), QStringLiteral("  "),
                              {record(hexId('a')), record(hexId('b')), record(hexId('c'))});
  EXPECT_EQ(block.title(), QStringLiteral("Музыкальный плейлист"));
  QSignalSpy messages(&block, &MavuPostPlaylistState::message);
  // A held open keeps playAll unfinished, which makes the busy state observable.
  fake->holdOpen = true;
  auto playing = block.playAll();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fake->opened.isEmpty(); }, 5000));
  EXPECT_TRUE(block.isBusy());
  // A second press while it runs is ignored.
  mavuWait(block.playAll());
  // The ignored press returned while the first was still held, and it opened nothing.
  EXPECT_EQ(fake->opened.size(), 1);
  // Cleared before the release, so that later opens are not held.
  fake->holdOpen = false;
  fake->release();
  mavuWait(std::move(playing));
  EXPECT_FALSE(block.isBusy());
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(currentId(), hexId('c'));
  // Of the three records, a has no catalogue row and is dropped without a message, which leaves c
  // and then b.
  ASSERT_EQ(player->queue().size(), 2);
  EXPECT_EQ(player->queue().at(1), hexId('b'));
  EXPECT_TRUE(block.isPlaying(record(hexId('c'))));
  EXPECT_FALSE(block.isPlaying(record(hexId('b'))));
}

TEST_F(PostPlaylistTest, ATrackTogglesWhenItIsCurrentAndFailsWhenNowhere) {
  MavuPostPlaylistState block(player.get(), QStringLiteral("Плейлист"),
                              {record(hexId('b')), record(hexId('a'))});
  QSignalSpy messages(&block, &MavuPostPlaylistState::message);
  mavuWait(block.playTrack(record(hexId('b'))));
  EXPECT_EQ(currentId(), hexId('b'));
  EXPECT_TRUE(block.isPlaying(record(hexId('b'))));
  const QStringList queue = player->queue();

  // The second press on the current track stops it and the third starts it again.
  mavuWait(block.playTrack(record(hexId('b'))));
  EXPECT_FALSE(block.isPlaying(record(hexId('b'))));
  EXPECT_EQ(player->queue(), queue) << "a toggle leaves the queue alone";
  mavuWait(block.playTrack(record(hexId('b'))));
  EXPECT_TRUE(block.isPlaying(record(hexId('b'))));

  // Missing after a reload of the catalogue from the server.
  const int before = int(gateway.calls().size());
  // The post holds a but the catalogue does not, so the press goes to the server and then reports
  // one message.
  mavuWait(block.playTrack(record(hexId('a'))));
  EXPECT_GT(int(gateway.calls().size()), before) << "the catalogue was reloaded";
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages.first().first().toString(),
            QStringLiteral("Не удалось включить песню: Трек пока недоступен в MAVU Музыке"));
}

TEST_F(PostPlaylistTest, APlaylistWithNothingInTheCatalogueSaysSo) {
  MavuPostPlaylistState block(player.get(), QString(), {record(hexId('a'))});
  QSignalSpy messages(&block, &MavuPostPlaylistState::message);
  mavuWait(block.playAll());
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages.first().first().toString(),
            QStringLiteral("Не удалось запустить плейлист: Треки пока не появились в разделе "
                           "«Музыка»"));
  EXPECT_FALSE(block.isBusy());

  // Without a player both calls simply finish. Track c is in the fixture's catalogue, yet that
  // player's queue stays empty.
  MavuPostPlaylistState none(nullptr, QString(), {record(hexId('c'))});
  mavuWait(none.playAll());
  mavuWait(none.playTrack(record(hexId('c'))));
  EXPECT_FALSE(none.hasPlayer());
  EXPECT_TRUE(player->queue().isEmpty());
}
