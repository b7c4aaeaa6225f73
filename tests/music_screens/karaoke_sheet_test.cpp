// The karaoke sheet from the full player's shortcut: lyric lines after the
// recognition, the list's measured items and its keys, a picture of it under
// the build folder, the practice card asking for the stems, and the header's
// and play button's cross-fades.
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest/QTest>

#include "base/mavu_launch.h"
#include "operations_fixture.h"
#include "screens/music/mavu_karaoke_lyric_list.h"
#include "screens/music/mavu_karaoke_practice_panel.h"
#include "screens/music/mavu_karaoke_sheet.h"
#include "services/music/fake_music_backend.h"
#include "services/music/mavu_music_player.h"
#include "support/test_paths.h"
#include "theme/mavu_reduced_motion.h"

using namespace std::chrono_literals;

// Drives the real karaoke sheet over a player with a fake backend, so a test can set the playing
// position and read back the seeks while lyrics and stem requests go to the test gateway. SetUp
// signs in, puts one track into the service's model and starts it; the tests then build their own
// sheets on the shared window. Answers arrive through the event loop, so the tests wait for a
// condition before they read what the sheet shows. TearDown removes the sheet before it disposes
// the player the sheet was given.
class KaraokeSheetScreen : public OperationsFixture {
 protected:
  void SetUp() override {
    signInDemo();
    // The id is the letter a 32 times. The stems test builds the same string again for its
    // "mix_status:" and "mix_message:" keys, so the two must change together.
    QJsonObject track{{"id", QString(32, QLatin1Char('a'))},
                      {"mime", "audio/mpeg"},
                      {"title", "Белые ночи"},
                      {"artist", "Нева"},
                      {"published", true}};
    model().tracks = QJsonArray{track};
    gateway.state("karaoke").insert("lyrics_polls", 0);
    auto backend = std::make_unique<FakeMusicBackend>();
    // The raw pointer is taken before the move, because the player owns the backend from then on;
    // fake is valid only as long as player is.
    fake = backend.get();
    player = std::make_unique<MavuMusicPlayer>(api(), std::move(backend),
                                               fakePlayerOptions(folder.path()));
    wait(player->library().load());
    player->library().cacheCatalog({track});
    wait(player->playIndex(0));
    window.resize(720, 900);
    window.show();
  }
  // A test may have deleted its sheet already; the QPointer is then null and the delete does
  // nothing.
  void TearDown() override {
    delete sheet;
    if (player) player->dispose();
  }
  template <typename T>
  T wait(QCoro::Task<T>&& task) {
    return mavuWait(std::move(task));
  }

  // Members are destroyed in reverse order, so the folder outlives the player whose options point
  // into it, and the window, with any child sheet, goes before the player.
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->state().lines().isEmpty(); }, 30000));
  // Lets queued layout work run, so the offsets and extents below belong to the lines that have
  // just arrived.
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

  sheet->grab().save(QDir(mavu::test::outputDir(QStringLiteral("karaoke_sheet")))
                         .filePath(QStringLiteral("karaoke_sheet.png")));
}

TEST_F(KaraokeSheetScreen, ThePracticeCardAsksForTheStemsAndShowsWhyTheyDidNotCome) {
  const QString id(32, QLatin1Char('a'));
  // The gate is shared between the fault and the test: the 503 answer stays held until release,
  // which keeps the busy state on screen long enough to check.
  auto gate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault held = MavuGatewayFault::held(
      gate, 503, QJsonObject{{"status", "error"}, {"message", "Сервис перегружен"}});
  // Only the first matching request fails; the second press further down gets the gateway's
  // ordinary answer.
  held.times = 1;
  // The fault is set on the whole path, so the action in the body picks out the stem request.
  // Without this filter another action could use up the single fault.
  held.only = [](const MavuGatewayCall& call) {
    return call.body.value("action").toString() == "karaoke_mix";
  };
  gateway.setFault("mavu/music/action", held);
  sheet = new MavuKaraokeSheet(*player, {}, &window);
  sheet->resize(720, 900);
  sheet->show();
  auto* card = sheet->findChild<MavuKaraokePracticeCard*>();
  ASSERT_NE(card, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return card->isVisible(); }, 30000));
  EXPECT_EQ(card->view().status, "Отделить вокал");
  auto* message = sheet->findChild<QLabel*>("karaokeMixMessage");
  ASSERT_NE(message, nullptr);

  // Asked: the card waits, turning, and cannot be pressed again.
  card->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return card->view().busy; }, 30000));
  EXPECT_EQ(card->view().status, "Готовим вокальную дорожку…");
  EXPECT_FALSE(card->isEnabled());
  EXPECT_TRUE(card->spinning());
  // This press comes while the first request is still held, so the count of 1 below shows that it
  // sent nothing.
  card->click();
  gate->release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !card->view().busy; }, 30000));
  // The 503 body says "Сервис перегружен", yet the sheet shows its own wording for a failed
  // request. The refusal below is the opposite case.
  EXPECT_EQ(message->text(), "Не удалось загрузить дорожки. Попробуйте ещё раз.");
  EXPECT_TRUE(message->isVisible());
  EXPECT_EQ(card->view().status, "Отделить вокал");
  EXPECT_TRUE(card->isEnabled());
  EXPECT_FALSE(card->spinning());
  // Counts the stem requests since the test began, not since the last check, so the second press
  // brings the total to 2.
  const auto asked = [&] {
    qsizetype count = 0;
    for (const MavuGatewayCall& call : gateway.callsTo("mavu/music/action")) {
      if (call.body.value("action").toString() == "karaoke_mix") ++count;
    }
    return count;
  };
  EXPECT_EQ(asked(), 1) << "a busy card takes no press";

  // A refusal shows the service's own words, as plain text.
  gateway.state("karaoke").insert("mix_status:" + id, "unavailable");
  gateway.state("karaoke").insert("mix_message:" + id, "<b>Вокал</b> этой песни не отделить");
  card->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return message->text() == "<b>Вокал</b> этой песни не отделить"; }, 30000));
  // With plain text the tags in the service's message appear as typed characters instead of
  // turning the word bold.
  EXPECT_EQ(message->textFormat(), Qt::PlainText);
  EXPECT_FALSE(card->view().busy);
  EXPECT_EQ(asked(), 2);
}

TEST_F(KaraokeSheetScreen, ThePlayButtonCrossFadesUnlessMotionIsReduced) {
  sheet = new MavuKaraokeSheet(*player, {}, &window);
  sheet->resize(720, 900);
  sheet->show();
  auto* play = sheet->findChild<QToolButton*>("karaokePlay");
  ASSERT_NE(play, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return play->isVisible(); }, 30000));
  // Cross-fades share one object name, so the fadeTarget property tells those of the play button
  // from those of other widgets.
  const auto fades = [&] {
    QList<QWidget*> out;
    for (QWidget* fade : sheet->findChildren<QWidget*>("karaokeCrossFade")) {
      if (fade->property("fadeTarget").value<QObject*>() == play) out.append(fade);
    }
    return out;
  };
  // SetUp left the track playing, so the first click pauses it and the second one, with reduced
  // motion, resumes it.
  ASSERT_TRUE(fake->playing());
  play->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fake->playing(); }, 30000));
  ASSERT_EQ(fades().size(), 1);
  EXPECT_EQ(play->property("iconName").toString(), "play_arrow");
  EXPECT_EQ(play->toolTip(), "Воспроизвести");
  // It goes by itself, and takes the button's fade with it.
  QPointer<QWidget> fade = fades().first();
  // The QPointer turns null when the fade widget is destroyed, which shows that it was removed and
  // not merely hidden.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fade.isNull(); }, 10000));
  EXPECT_EQ(play->graphicsEffect(), nullptr);

  mavuSetReducedMotionForTesting(true);
  play->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fake->playing(); }, 30000));
  EXPECT_TRUE(fades().isEmpty());
  EXPECT_EQ(play->property("iconName").toString(), "pause");
  // The switch is shared by the whole process, so it is put back for the tests that follow.
  mavuSetReducedMotionForTesting(false);
}

TEST_F(KaraokeSheetScreen, NarrowSheetsKeepEveryControlInside) {
  // Pictures of the end state, no fade caught half-way.
  mavuSetReducedMotionForTesting(true);
  for (const int width : {320, 420}) {
    window.resize(width, 900);
    sheet = new MavuKaraokeSheet(*player, {}, &window);
    sheet->resize(width, 900);
    sheet->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->state().lines().isEmpty(); }, 30000));
    QCoreApplication::processEvents();
    for (QWidget* child : sheet->findChildren<QWidget*>()) {
      if (!child->isVisibleTo(sheet) || child->objectName() == "karaokeCrossFade") continue;
      // The child's corner is mapped into the sheet's coordinates, since nested widgets count from
      // their own parent. QRect::right() is x + width - 1: at sheet width 320, a child at x 300
      // that is 20 wide ends at 319 and passes, while one 22 wide ends at 321 and fails.
      const QRect box(child->mapTo(sheet, QPoint(0, 0)), child->size());
      EXPECT_LE(box.right(), sheet->width())
          << child->metaObject()->className() << " " << child->objectName().toStdString() << " at "
          << width;
    }
    sheet->grab().save(QDir(mavu::test::outputDir(QStringLiteral("karaoke_sheet")))
                           .filePath(QStringLiteral("karaoke_sheet_%1.png").arg(width)));
    // Each width starts with a fresh sheet, and after the last round TearDown finds a null
    // pointer.
    delete sheet;
  }
  mavuSetReducedMotionForTesting(false);
}
