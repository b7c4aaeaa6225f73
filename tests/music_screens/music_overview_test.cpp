// The music tab's overview over the session's player on a fake backend: the
// hero and its buttons, the offline tile, recent cards, the playlist and
// community strips, the upload line, the placeholder covers' colours, and a
// friend's status played into the full player.
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "operations_fixture.h"
#include "screens/music/mavu_music_artwork.h"
#include "screens/music/mavu_music_cover.h"
#include "screens/music/mavu_music_hero.h"
#include "screens/music/mavu_music_motion.h"
#include "screens/music/mavu_music_overview.h"
#include "screens/music/mavu_music_player_rules.h"
#include "screens/music/mavu_music_player_sheet.h"
#include "screens/music/mavu_music_sheet.h"
#include "screens/music/mavu_music_tab.h"
#include "screens/music/mavu_music_track_model.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/music/fake_music_backend.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_music_session.h"
#include "stepped_animation_driver.h"
#include "support/test_designs.h"
#include "support/test_ids.h"
#include "support/test_paths.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_text_field.h"

namespace {

constexpr int kMusicOverviewWait = 20000;

using mavu::test::hexId;

QJsonObject overviewTrack(char c, QString title, QString artist, bool own = false) {
  return {{"id", hexId(c)}, {"mime", "audio/mpeg"}, {"published", true},
          {"title", title}, {"artist", artist},     {"is_owner", own}};
}

QStringList titlesOf(const QList<MavuMusicCard*>& cards) {
  QStringList out;
  for (const MavuMusicCard* card : cards) out.append(card->title());
  return out;
}

}  // namespace

class MusicOverview : public OperationsFixture {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<FakeMusicBackend>();
    fake = backend.get();
    auto player = std::make_unique<MavuMusicPlayer>(api(), std::move(backend),
                                                    fakePlayerOptions(folder.path()));
    mavuWait(player->library().load());
    session.adopt(std::move(player));
    window.resize(900, 700);
  }
  void TearDown() override { session.dispose(); }

  MavuMusicPlayer& player() { return *session.player(); }
  MavuMusicTab* makeTab() {
    auto* tab = new MavuMusicTab(session, &window);
    tab->resize(window.size());
    window.show();
    return tab;
  }

  QTemporaryDir folder;
  MavuMusicSession session;
  FakeMusicBackend* fake = nullptr;
  QWidget window;
};

TEST_F(MusicOverview, AnEmptyCatalogue) {
  MavuMusicTab* tab = makeTab();
  MavuMusicOverview* overview = tab->overview();
  ASSERT_TRUE(overview->isVisible());
  EXPECT_TRUE(overview->hero()->isVisible());
  EXPECT_FALSE(overview->hero()->playButton()->isEnabled());
  EXPECT_EQ(tab->findChild<QLabel*>("musicEmptyTitle")->text(), "Ваша музыка пока пустая");
  EXPECT_EQ(overview->findChild<QLabel*>("musicOfflineSubtitle")->text(),
            "Скачайте музыку для прослушивания без сети");
  EXPECT_FALSE(overview->recentBlock()->isVisible());
  EXPECT_FALSE(overview->communityBlock()->isVisible());
  // The strip always has the favourites card and "Новый плейлист".
  EXPECT_EQ(titlesOf(overview->playlistCards()), (QStringList{"Любимые треки", "Новый плейлист"}));
  EXPECT_EQ(overview->playlistCards().first()->subtitle(), "0 треков");
  // The count line fits under the title inside the card, not cut at its edge:
  // the square cover is inset 8 px, the title 6 px below it.
  const MavuMusicCard* favorites = overview->playlistCards().first();
  QFont bold = favorites->font();
  bold.setBold(true);
  const int lines = QFontMetrics(bold).height() + 2 +
                    QFontMetrics(mavuMusicScaledFont(favorites->font(), 0.85)).height();
  ASSERT_TRUE(QTest::qWaitFor([&] { return favorites->isVisible(); }, kMusicOverviewWait));
  EXPECT_GE(favorites->height(), favorites->width() - 8 + 6 + lines);
}

// Recent and community cards show the track's own cover from the service,
// over the placeholder; a cover elsewhere is never asked for.
TEST_F(MusicOverview, CardsShowTheTracksCoverFromTheServiceOnly) {
  const QString own = api().siteUrl().resolved(QUrl("/media/covers/a.jpg")).toString();
  QJsonObject served = overviewTrack('a', "Звезда", "Кино");
  served.insert("cover", own);
  QJsonObject foreign = overviewTrack('c', "Апрель", "Кино");
  foreign.insert("cover", "https://elsewhere.example/c.jpg");
  player().library().cacheCatalog({served, foreign});
  player().library().markPlayed(hexId('c'));
  player().library().markPlayed(hexId('a'));
  MavuMusicTab* tab = makeTab();
  MavuMusicOverview* overview = tab->overview();
  const QList<MavuMusicCard*> recent = overview->recentCards();
  ASSERT_EQ(recent.size(), 2);
  ASSERT_NE(recent.at(0)->artwork(), nullptr);
  EXPECT_EQ(recent.at(0)->artwork()->source(), QUrl(own));
  EXPECT_EQ(recent.at(0)->artwork()->size(), QSize(46, 46));
  EXPECT_EQ(recent.at(1)->artwork(), nullptr);
  const QList<MavuMusicCard*> community = overview->communityCards();
  ASSERT_EQ(community.size(), 2);
  ASSERT_NE(community.at(0)->artwork(), nullptr);
  EXPECT_EQ(community.at(0)->artwork()->source(), QUrl(own));
  EXPECT_EQ(community.at(1)->artwork(), nullptr);
}

TEST_F(MusicOverview, SectionsOverACatalogue) {
  player().library().cacheCatalog({
      overviewTrack('a', "Звезда", "Кино"),
      overviewTrack('b', "Своя песня", "Я", true),
      overviewTrack('c', "Апрель", "Кино"),
  });
  player().library().markPlayed(hexId('c'));
  player().library().markPlayed(hexId('a'));
  player().library().toggleFavorite(hexId('b'));
  ASSERT_TRUE(player().library().createPlaylist("Вечер"));
  player().library().setPlaylistTrack("Вечер", hexId('a'), true);
  MavuMusicTab* tab = makeTab();
  MavuMusicOverview* overview = tab->overview();
  EXPECT_TRUE(overview->hero()->playButton()->isEnabled());
  // Recent: newest first.
  ASSERT_TRUE(overview->recentBlock()->isVisible());
  EXPECT_EQ(titlesOf(overview->recentCards()), (QStringList{"Звезда", "Апрель"}));
  EXPECT_EQ(overview->recentCards().first()->objectName(), "music-recent-" + hexId('a'));
  // Playlists: favourites, the library's in order, then "new"; " треков" whatever the number.
  const QStringList playlists = titlesOf(overview->playlistCards());
  EXPECT_EQ(playlists.first(), "Любимые треки");
  EXPECT_EQ(playlists.last(), "Новый плейлист");
  EXPECT_TRUE(playlists.contains("Вечер"));
  EXPECT_EQ(overview->playlistCards().first()->subtitle(), "1 треков");
  // The strips' cards stand whole, nothing cut off below.
  QApplication::processEvents();
  for (QWidget* card : overview->playlistCards() + overview->communityCards()) {
    const QWidget* viewport = card->parentWidget()->parentWidget();
    EXPECT_LE(card->mapTo(viewport, QPoint(0, card->height())).y(), viewport->height())
        << card->objectName().toStdString();
  }
  // Community: others' tracks only, in list order.
  ASSERT_TRUE(overview->communityBlock()->isVisible());
  EXPECT_EQ(titlesOf(overview->communityCards()), (QStringList{"Звезда", "Апрель"}));
  // The rows under "Мои треки" are one's own.
  ASSERT_EQ(tab->model()->rowCount(), 1);
  EXPECT_EQ(tab->model()->index(0).data().toString(), "Своя песня");

  // A community card's save button puts the track into "Моя музыка" without playing.
  ASSERT_EQ(overview->communitySaveButtons().size(), 2);
  overview->communitySaveButtons().first()->click();
  EXPECT_TRUE(player().library().isSaved(hexId('a')));
  EXPECT_TRUE(fake->opened.isEmpty());
  EXPECT_EQ(overview->communitySaveButtons().first()->toolTip(), "Убрать из моей музыки");

  // A recent card plays the recent list from itself; the current card pauses.
  const auto recentCard = [&](char c) -> MavuMusicCard* {
    for (MavuMusicCard* card : overview->recentCards()) {
      if (card->objectName() == "music-recent-" + hexId(c)) return card;
    }
    return nullptr;
  };
  recentCard('c')->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fake->opened.isEmpty(); }, kMusicOverviewWait));
  EXPECT_EQ(fake->opened.last(), "/music/" + hexId('c') + ".mp3");
  ASSERT_TRUE(QTest::qWaitFor([&] { return fake->playing(); }, kMusicOverviewWait));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return recentCard('c') && recentCard('c')->current() && recentCard('c')->badge() == "pause";
      },
      kMusicOverviewWait));
  EXPECT_FALSE(recentCard('a')->current());
  recentCard('c')->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fake->playing(); }, kMusicOverviewWait));
  EXPECT_EQ(fake->opened.size(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return recentCard('c')->badge() == "play_arrow"; },
                              kMusicOverviewWait));

  // Links and the favourites card choose their sections.
  overview->playlistCards().first()->click();
  EXPECT_EQ(tab->state()->tab(), MavuMusicSection::favorites);
  EXPECT_FALSE(overview->isVisible());
  tab->state()->selectSection(MavuMusicSection::forYou);
  overview->hero()->catalogButton()->click();
  EXPECT_EQ(tab->state()->tab(), MavuMusicSection::tracks);
  EXPECT_EQ(tab->state()->trackFilter(), 0);
  tab->state()->selectSection(MavuMusicSection::forYou);
  overview->findChild<QAbstractButton*>("musicCommunityLink")->click();
  EXPECT_EQ(tab->state()->tab(), MavuMusicSection::tracks);
  EXPECT_EQ(tab->state()->trackFilter(), 2);
  // The playlists section shows the strip and the catalogue below it.
  tab->state()->selectSection(MavuMusicSection::playlists);
  EXPECT_TRUE(overview->isVisible());
  EXPECT_FALSE(overview->hero()->isVisible());
  EXPECT_EQ(tab->findChild<QLabel*>("musicHeading")->text(), "Каталог — добавить в плейлист");
  EXPECT_EQ(tab->model()->rowCount(), 3);

  // A first search character leaves the overview.
  tab->state()->selectSection(MavuMusicSection::forYou);
  EXPECT_TRUE(overview->hero()->isVisible());
  tab->searchField()->setText("к");
  EXPECT_FALSE(overview->isVisible());
  EXPECT_FALSE(overview->hero()->isVisible());
  EXPECT_EQ(tab->findChild<QLabel*>("musicHeading")->text(), "Все треки");
}

// The hero's panel is dark in every design: both its buttons read light on it.
TEST_F(MusicOverview, HeroButtonsReadLightOnThePanelInEachDesign) {
  MavuThemeController::instance().install();
  for (const auto& [design, name] : mavu::test::kDesigns) {
    SCOPED_TRACE(name);
    MavuAppearance::instance().showForTesting(design);
    MavuMusicHero hero(false);
    hero.ensurePolished();
    for (MavuButton* button : {hero.playButton(), hero.catalogButton()}) {
      button->ensurePolished();
      EXPECT_GT(button->palette().color(QPalette::ButtonText).lightness(), 200)
          << button->objectName().toStdString();
    }
  }
}

TEST_F(MusicOverview, HeroPlaysTheWaveAndDrawsOffTheUiThread) {
  player().library().cacheCatalog(
      {overviewTrack('a', "Звезда", "Кино"), overviewTrack('c', "Апрель", "Кино")});
  MavuMusicTab* tab = makeTab();
  MavuMusicHero* hero = tab->overview()->hero();
  if (!hero->hasPicture()) {
    QSignalSpy ready(hero, &MavuMusicHero::picturesReady);
    ASSERT_TRUE(ready.wait(kMusicOverviewWait * 4));
  }
  EXPECT_EQ(hero->accessibleName(), "Mavu Музыка. Музыка твоего настроения");
  // A picture of the overview to look at.
  player().library().markPlayed(hexId('a'));
  // The whole picture and its panel get their room.
  ASSERT_TRUE(QTest::qWaitFor([&] { return hero->height() >= hero->heightForWidth(hero->width()); },
                              kMusicOverviewWait));
  const QWidget* panel = hero->findChild<QWidget*>("musicHeroPanel");
  EXPECT_TRUE(hero->rect().contains(panel->geometry()));
  // The chips move below it once the page has laid itself out again.
  const QWidget* chip = tab->findChild<QWidget*>("musicChip0");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return chip->y() > hero->geometry().bottom(); }, kMusicOverviewWait));
  tab->grab().save(mavu::test::outputDir("music_screens") + "/music_overview.png");
  hero->playButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fake->opened.isEmpty(); }, kMusicOverviewWait));
  EXPECT_TRUE(player().waveMode());
  // Wide: the panel over the picture; narrow: below it.
  hero->resize(600, hero->heightForWidth(600));
  EXPECT_TRUE(hero->panelOverPicture());
  hero->resize(400, hero->heightForWidth(400));
  EXPECT_FALSE(hero->panelOverPicture());
  EXPECT_GT(hero->heightForWidth(400), 400 * 941 / 1672);
  // The blur spreads a sharp edge and keeps a flat field as it is.
  QImage edge(64, 64, QImage::Format_ARGB32_Premultiplied);
  edge.fill(Qt::black);
  for (int y = 0; y < 64; ++y) {
    for (int x = 32; x < 64; ++x) edge.setPixel(x, y, qRgb(255, 255, 255));
  }
  const QImage blurred = MavuMusicHero::blurred(edge, 16);
  const int middle = blurred.width() / 2;
  EXPECT_GT(qRed(blurred.pixel(middle - 1, 8)), 20);
  EXPECT_LT(qRed(blurred.pixel(middle - 1, 8)), 235);
  EXPECT_EQ(qRed(MavuMusicHero::blurred(QImage(edge).copy(0, 0, 16, 16), 16).pixel(2, 2)), 0);
}

TEST(MusicCover, StableColoursAndUploadLine) {
  // Fixed values: the hash may not change between runs or builds.
  EXPECT_EQ(mavuMusicCoverPosition(hexId('a')), 0);
  EXPECT_EQ(mavuMusicCoverPosition(hexId('b')), 2);
  EXPECT_EQ(mavuMusicCoverPosition(hexId('c')), 1);
  EXPECT_EQ(mavuMusicCoverPosition("track-1"), 3);
  EXPECT_EQ(mavuMusicCoverColors(hexId('b')).first, QColor::fromRgba(0xFF244B98));
  const struct {
    double fraction;
    const char* text;
  } lines[] = {{0, "Загрузка 0%"},
               {0.424, "Загрузка 42%"},
               {0.996, "Загрузка 100%"},
               {1, "Проверяем аудиозапись на копии…"}};
  for (const auto& line : lines) {
    EXPECT_EQ(mavuMusicUploadStatus(line.fraction), QString::fromUtf8(line.text));
  }
}

TEST_F(MusicOverview, AFriendsStatusPlaysAndOpensTheFullPlayer) {
  player().library().cacheCatalog({overviewTrack('a', "Звезда", "Кино")});
  MavuMusicTab* tab = makeTab();
  const auto status = [](QJsonValue id) {
    return *MavuActivityStatus::from(
        QJsonObject{{"kind", "music_broadcast"}, {"track_title", "Звезда"}, {"track_id", id}},
        "example.test");
  };
  const auto refused = [&](MavuActivityStatus given) {
    try {
      mavuWait(playMavuMusicStatus(tab, player(), given));
    } catch (const MavuApiException& error) {
      return error.message();
    }
    return QString();
  };
  // No listenable track, or one the player does not have.
  EXPECT_EQ(refused(status(QJsonValue())), "Трек сейчас недоступен");
  EXPECT_EQ(refused(status(hexId('e'))), "Трек сейчас недоступен");
  EXPECT_TRUE(fake->opened.isEmpty());

  auto playing = playMavuMusicStatus(tab, player(), status(hexId('a')));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return mavuMusicPlayerVisible(player()); }, kMusicOverviewWait));
  EXPECT_EQ(fake->opened.last(), "/music/" + hexId('a') + ".mp3");
  for (QWidget* widget : QApplication::allWidgets()) {
    if (auto* sheet = qobject_cast<MavuBottomSheet*>(widget)) sheet->close();
  }
  mavuWait(std::move(playing));
  EXPECT_FALSE(mavuMusicPlayerVisible(player()));
}

TEST(MusicEntrance, WaitsItsStaggerThenFadesRisesAndGrows) {
  const MavuMusicEntrance::Frame first = MavuMusicEntrance::frameAt(0);
  EXPECT_EQ(first.opacity, 0.0);
  EXPECT_DOUBLE_EQ(first.shift, 0.035);
  EXPECT_DOUBLE_EQ(first.scale, 0.985);
  const MavuMusicEntrance::Frame last = MavuMusicEntrance::frameAt(1);
  EXPECT_EQ(last.opacity, 1.0);
  EXPECT_EQ(last.shift, 0.0);
  EXPECT_EQ(last.scale, 1.0);
  // No row waits longer than the eighth.
  EXPECT_EQ(MavuMusicEntrance::delayFor(0), 0);
  EXPECT_EQ(MavuMusicEntrance::delayFor(3), 84);
  EXPECT_EQ(MavuMusicEntrance::delayFor(8), 224);
  EXPECT_EQ(MavuMusicEntrance::delayFor(20), 224);

  SteppedAnimationDriver clock;
  QWidget page;
  QWidget* cards[3];
  MavuMusicEntrance* entrances[3];
  const int indexes[3] = {0, 8, 20};
  for (int i = 0; i < 3; ++i) {
    cards[i] = new QWidget(&page);
    cards[i]->setGeometry(0, 60 * i, 200, 50);
    entrances[i] = new MavuMusicEntrance(cards[i], indexes[i]);
  }
  // Nothing moves before the first frame the cards are shown in.
  clock.step(500);
  for (MavuMusicEntrance* entrance : entrances) EXPECT_FALSE(entrance->started());
  page.show();
  clock.step(1);
  EXPECT_TRUE(entrances[0]->started());
  EXPECT_FALSE(entrances[1]->started());
  clock.step(221);
  EXPECT_FALSE(entrances[1]->started());
  EXPECT_FALSE(entrances[2]->started());
  EXPECT_EQ(entrances[2]->frame().opacity, 0.0);
  clock.step(4);
  // Index 20 starts with index 8.
  EXPECT_TRUE(entrances[1]->started());
  EXPECT_TRUE(entrances[2]->started());
  const MavuMusicEntrance::Frame midway = entrances[0]->frame();
  EXPECT_GT(midway.opacity, 0.0);
  EXPECT_LT(midway.opacity, 1.0);
  EXPECT_GT(midway.shift, 0.0);
  EXPECT_LT(midway.scale, 1.0);
  EXPECT_TRUE(cards[0]->graphicsEffect());
  clock.step(400);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(entrances[i]->pending());
    EXPECT_EQ(entrances[i]->frame().opacity, 1.0);
    // Done: drawn as any other widget again.
    EXPECT_FALSE(cards[i]->graphicsEffect());
  }

  // Under reduced motion a card is there at once, with no effect at all.
  mavuSetReducedMotionForTesting(true);
  auto* still = new QWidget(&page);
  const auto* entrance = new MavuMusicEntrance(still, 5);
  EXPECT_FALSE(entrance->pending());
  EXPECT_FALSE(still->graphicsEffect());
  mavuSetReducedMotionForTesting(false);

  // A card gone during its delay takes its entrance with it.
  auto* gone = new QWidget(&page);
  QPointer<MavuMusicEntrance> waiting(new MavuMusicEntrance(gone, 8));
  gone->show();
  clock.step(10);
  delete gone;
  EXPECT_TRUE(waiting.isNull());
  clock.step(400);
}

TEST_F(MusicOverview, ACardMadeAgainForItsTrackDoesNotEnterAgain) {
  SteppedAnimationDriver clock;
  player().library().cacheCatalog(
      {overviewTrack('a', "Звезда", "Кино"), overviewTrack('c', "Апрель", "Кино")});
  player().library().markPlayed(hexId('c'));
  player().library().markPlayed(hexId('a'));
  MavuMusicTab* tab = makeTab();
  MavuMusicOverview* overview = tab->overview();
  ASSERT_EQ(overview->recentCards().size(), 2);
  QPointer<MavuMusicCard> before = overview->recentCards().first();
  EXPECT_TRUE(before->findChild<MavuMusicEntrance*>());
  EXPECT_TRUE(overview->hero()->findChild<MavuMusicEntrance*>());
  clock.step(1000);
  // Playing remakes the recent cards for the current one.
  wait(player().playIndex(1));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return !overview->recentCards().isEmpty() && overview->recentCards().first() != before;
      },
      kMusicOverviewWait));
  for (MavuMusicCard* card : overview->recentCards()) {
    EXPECT_FALSE(card->findChild<MavuMusicEntrance*>()) << card->objectName().toStdString();
    EXPECT_FALSE(card->graphicsEffect());
  }
}

// Others' tracks of a large catalogue: the strip has a place for each but
// cards only for those in view, keeps its cards when the current track
// changes, binds them to other places as it scrolls, and Tab walks on past
// the cards made.
TEST_F(MusicOverview, TheCommunityStripMakesCardsOnlyForThePlacesInView) {
  QList<QJsonObject> catalogue;
  constexpr int kTracks = 2000;
  for (int i = 0; i < kTracks; ++i) {
    catalogue.append({{"id", QStringLiteral("%1").arg(i + 1, 32, 16, QLatin1Char('0'))},
                      {"mime", "audio/mpeg"},
                      {"published", true},
                      {"title", QStringLiteral("Трек %1").arg(i)},
                      {"artist", QStringLiteral("Артист")}});
  }
  player().library().cacheCatalog(catalogue);
  MavuMusicTab* tab = makeTab();
  MavuMusicOverview* overview = tab->overview();
  ASSERT_TRUE(overview->communityBlock()->isVisible());
  MavuMusicCardStrip* strip = overview->communityStrip();
  EXPECT_EQ(strip->count(), kTracks);
  const int made = strip->madeCards();
  EXPECT_LE(made, 12);
  const auto titles = [&] { return titlesOf(overview->communityCards()); };
  QStringList expected;
  for (int i = 0; i < overview->communityCards().size(); ++i)
    expected.append(QStringLiteral("Трек %1").arg(i));
  EXPECT_EQ(titles(), expected);
  ASSERT_GE(expected.size(), 4);

  // A track played from the strip: the same cards, the current one marked.
  QList<QPointer<MavuMusicCard>> before;
  for (MavuMusicCard* card : overview->communityCards()) before.append(card);
  overview->communityCards().at(2)->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fake->playing(); }, kMusicOverviewWait));
  ASSERT_TRUE(QTest::qWaitFor([&] { return overview->communityCards().at(2)->current(); },
                              kMusicOverviewWait));
  for (int i = 0; i < before.size(); ++i) {
    ASSERT_TRUE(before.at(i));
    EXPECT_EQ(before.at(i), overview->communityCards().at(i));
    EXPECT_EQ(before.at(i)->current(), i == 2) << i;
  }
  EXPECT_EQ(strip->madeCards(), made);

  // Scrolled far along: the same few cards show the places there.
  QScrollBar* bar = strip->scrollArea()->horizontalScrollBar();
  const int step = 148 + MavuMusicCardStrip::kGap;
  bar->setValue(1000 * step);
  EXPECT_EQ(overview->communityCards().first()->title(), QStringLiteral("Трек 999"));
  EXPECT_EQ(strip->placeOf(overview->communityCards().at(1)), 1000);
  EXPECT_LE(strip->madeCards(), 12);

  // Tab from the first card walks card and save button, place by place.
  bar->setValue(0);
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  overview->communityCards().first()->setFocus(Qt::TabFocusReason);
  constexpr int kPlaces = 20;
  for (int i = 0; i < 2 * kPlaces; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  auto* focused = qobject_cast<MavuMusicCard*>(QApplication::focusWidget());
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(strip->placeOf(focused), kPlaces);
  EXPECT_EQ(focused->title(), QStringLiteral("Трек %1").arg(kPlaces));
  EXPECT_TRUE(focused->visibleRegion().boundingRect().width() > 0);
  QTest::keyClick(focused, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget()->parentWidget(), focused);
  for (int i = 0; i < 2 * kPlaces + 1; ++i)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  focused = qobject_cast<MavuMusicCard*>(QApplication::focusWidget());
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(strip->placeOf(focused), 0);
  EXPECT_LE(strip->madeCards(), 12);
}

// A theme that sizes its text in pixels: the headings and second lines keep
// their proportions (a point size of -1 scaled is no size at all).
TEST_F(MusicOverview, HeadingsFollowATextSizeInPixels) {
  const struct {
    qreal points;
    int pixels;
    qreal scale;
    qreal points2;
    int pixels2;
  } cases[] = {{10, -1, 1.3, 13, -1}, {-1, 14, 1.3, -1, 18}, {-1, 14, 0.85, -1, 12}};
  for (const auto& row : cases) {
    QFont font;
    if (row.points > 0) font.setPointSizeF(row.points);
    if (row.pixels > 0) font.setPixelSize(row.pixels);
    const QFont scaled = mavuMusicScaledFont(font, row.scale);
    EXPECT_EQ(scaled.pointSizeF(), row.points2);
    EXPECT_EQ(scaled.pixelSize(), row.pixels2);
  }
  QFont pixels = window.font();
  pixels.setPixelSize(14);
  window.setFont(pixels);
  MavuMusicTab* tab = makeTab();
  auto* heading = tab->overview()->findChild<QLabel*>("musicPlaylistsHeadingTitle");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->font().pixelSize(), 18);
}
