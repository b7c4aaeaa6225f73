// The karaoke sheet from the full player's shortcut: lyric lines after the
// recognition, the list's measured items and its keys, and a picture of it
// under the build folder.
#include <QDir>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "base/mavu_launch.h"
#include "operations_fixture.h"
#include "screens/music/mavu_karaoke_lyric_list.h"
#include "screens/music/mavu_karaoke_sheet.h"
#include "services/music/fake_music_backend.h"
#include "services/music/mavu_music_player.h"

using namespace std::chrono_literals;

class KaraokeSheetScreen : public OperationsFixture {
 protected:
  void SetUp() override {
    signInDemo();
    QJsonObject track{{"id", QString(32, QLatin1Char('a'))},
                      {"mime", "audio/mpeg"},
                      {"title", "Белые ночи"},
                      {"artist", "Нева"},
                      {"published", true}};
    model().tracks = QJsonArray{track};
    gateway.state("karaoke").insert("lyrics_polls", 0);
    auto backend = std::make_unique<FakeMusicBackend>();
    fake = backend.get();
    player = std::make_unique<MavuMusicPlayer>(api(), std::move(backend),
                                               fakePlayerOptions(folder.path()));
    wait(player->library().load());
    player->library().cacheCatalog({track});
    wait(player->playIndex(0));
    window.resize(720, 900);
    window.show();
  }
  void TearDown() override {
    delete sheet;
    if (player) player->dispose();
  }
  template <typename T>
  T wait(QCoro::Task<T>&& task) {
    return mavuWait(std::move(task));
  }

  QTemporaryDir folder;
  FakeMusicBackend* fake = nullptr;
  std::unique_ptr<MavuMusicPlayer> player;
  QWidget window;
  QPointer<MavuKaraokeSheet> sheet;
};

TEST_F(KaraokeSheetScreen, ShowsTheLinesFillingAndMovesTheMusicByKeys) {
  sheet = new MavuKaraokeSheet(*player, {}, &window);
  sheet->resize(720, 900);
  sheet->show();
  for (int i = 0; i < 100 && sheet->state().lines().isEmpty(); ++i) {
    QSignalSpy spy(&sheet->state(), &MavuKaraokeSheetState::changed);
    spy.wait(50);
  }
  ASSERT_FALSE(sheet->state().lines().isEmpty());
  QCoreApplication::processEvents();
  MavuKaraokeLyricList* list = sheet->lyricList();
  ASSERT_EQ(list->offsets().size(), sheet->state().lines().size());
  for (const qreal extent : list->extents()) EXPECT_GE(extent, 80);
  // A heading never makes its line shorter.
  EXPECT_GE(list->extents().at(0), list->extents().at(1));
  fake->jumpTo(3000ms);
  EXPECT_EQ(sheet->state().activeLine(), 0);

  list->setFocus();
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(fake->seeks.last(), std::chrono::milliseconds(sheet->state().lines().at(1).start()));

  QDir().mkpath(QStringLiteral(MAVU_TEST_OUTPUT_DIR));
  sheet->grab().save(QStringLiteral(MAVU_TEST_OUTPUT_DIR "/karaoke_sheet.png"));
}
