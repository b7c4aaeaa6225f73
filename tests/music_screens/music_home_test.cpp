// The music tab in the program's home: in the narrow layout the home shows
// the music bar of five sections in place of its own, the tab keeps fewer
// chips while the bar stands, and the bar and the page follow each other.
// A friend's listening room reaches the home by its invitation dialog and by
// the invitation's notification; a friend's music status plays from her page.
#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include "media_player/mavu_null_outputs.h"
#include "routes.h"
#include "routes_cinema.h"
#include "screens/home/home_screen.h"
#include "screens/music/mavu_listening_screen.h"
#include "screens/music/mavu_listening_screen_state.h"
#include "screens/music/mavu_music_bottom_navigation.h"
#include "screens/music/mavu_music_player_sheet.h"
#include "screens/music/mavu_music_tab.h"
#include "screens/music/mavu_music_track_delegate.h"
#include "screens/music/mavu_music_track_list.h"
#include "screens/music/mavu_music_track_model.h"
#include "screens/notifications/mavu_notification_details.h"
#include "screens/profile/friend_profile_screen.h"
#include "screens/session/mavu_app.h"
#include "screens/session/mavu_login_state.h"
#include "services/appearance/mavu_appearance.h"
#include "services/appearance/mavu_image_loader.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_music_session.h"
#include "services/notifications/mavu_notifications.h"
#include "session/session_home_fixture.h"
#include "support/test_designs.h"
#include "support/test_paths.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/activity/mavu_activity_card.h"
#include "widgets/common/mavu_bottom_navigation.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_navigation_cell.h"
#include "widgets/common/mavu_navigation_rail.h"
#include "widgets/common/mavu_page_stack.h"

namespace {

constexpr int kWait = 20000;

// The bar's cell of a section: the items stand in their own order.
MavuNavigationCell* barItem(MavuMusicBottomNavigation& bar, MavuMusicSection section) {
  const QList<MavuNavigationItem> items = bar.items();
  for (int i = 0; i < items.size(); ++i) {
    if (items.at(i).index == int(section)) return bar.cells().at(i);
  }
  return nullptr;
}

// The invitation dialog open over `window`, if any.
MavuDialog* inviteDialog(QWidget* window) {
  for (auto* dialog : window->findChildren<MavuDialog*>(QStringLiteral("roomInviteDialog"))) {
    if (dialog->isVisible()) return dialog;
  }
  return nullptr;
}

QString dialogText(MavuDialog* dialog) {
  QStringList texts;
  for (QLabel* label : dialog->findChildren<QLabel*>()) texts.append(label->text());
  return texts.join(QLatin1Char('|'));
}

class MusicHome : public SessionHomeFixture {
 protected:
  MusicHome() {
    mavuSetReducedMotionForTesting(true);
    MavuThemeController::instance().install();
  }
};

}  // namespace

TEST_F(MusicHome, TheNarrowHomeShowsTheMusicBarInPlaceOfItsOwn) {
  signIn();
  MavuApp app(options());
  HomeScreen* shell = home(app, 480);
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(shell->musicBar(), nullptr);
  EXPECT_TRUE(shell->bottomBar()->isVisible());

  shell->selectTab(4);
  auto* tab = qobject_cast<MavuMusicTab*>(shell->currentTab());
  ASSERT_NE(tab, nullptr);
  auto* bar = qobject_cast<MavuMusicBottomNavigation*>(shell->musicBar());
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_FALSE(shell->bottomBar()->isVisible());
  EXPECT_TRUE(tab->compactNavigation());
  ASSERT_TRUE(QTest::qWaitFor([tab] { return tab->state() != nullptr; }, kWait));

  // The bar's "Офлайн" shows the offline section with its own header.
  barItem(*bar, MavuMusicSection::offline)->click();
  EXPECT_EQ(tab->section(), MavuMusicSection::offline);
  EXPECT_TRUE(tab->offlineHeader()->isVisible());
  // The page's own choice moves the bar: "Каталог" then "Альбомы".
  barItem(*bar, MavuMusicSection::tracks)->click();
  for (MavuChip* chip : tab->sectionChips()) {
    if (chip->property("musicSection").toInt() == int(MavuMusicSection::albums)) chip->click();
  }
  EXPECT_EQ(tab->section(), MavuMusicSection::albums);
  EXPECT_EQ(bar->selectedIndex(), int(MavuMusicSection::tracks));

  // Wide: the rail, no bar at all, every chip.
  app.resize(1280, 760);
  QApplication::processEvents();
  ASSERT_TRUE(QTest::qWaitFor([shell] { return shell->wide(); }, kWait));
  EXPECT_TRUE(shell->rail()->isVisible());
  EXPECT_FALSE(bar->isVisible());
  EXPECT_FALSE(shell->bottomBar()->isVisible());
  EXPECT_FALSE(tab->compactNavigation());
  app.resize(480, 760);
  ASSERT_TRUE(QTest::qWaitFor([shell] { return !shell->wide(); }, kWait));
  EXPECT_TRUE(bar->isVisible());
  EXPECT_TRUE(tab->compactNavigation());

  // Another tab: the home's own bar again; the music tab comes back seated.
  QPointer<QWidget> oldBar(bar);
  shell->selectTab(0);
  EXPECT_TRUE(oldBar.isNull());
  EXPECT_EQ(shell->musicBar(), nullptr);
  EXPECT_TRUE(shell->bottomBar()->isVisible());
  shell->selectTab(4);
  tab = qobject_cast<MavuMusicTab*>(shell->currentTab());
  ASSERT_NE(tab, nullptr);
  EXPECT_TRUE(tab->seatedHero());
  EXPECT_EQ(tab->section(), MavuMusicSection::forYou);
  ASSERT_NE(shell->musicBar(), nullptr);
  EXPECT_EQ(static_cast<MavuMusicBottomNavigation*>(shell->musicBar())->selectedIndex(),
            int(MavuMusicSection::forYou));
}

// The music tab under the narrow home's bar and in the wide home, in each
// design: rows are denser in every design but classic, the demo's two covers
// replace their placeholders, and nothing else is asked for.
TEST_F(MusicHome, PicturesInEachDesign) {
  MavuImageLoader::instance().setExtraCaCertificates({gateway.caCertificate()});
  signIn();
  MavuApp app(options());
  HomeScreen* shell = home(app, 480);
  ASSERT_NE(shell, nullptr);
  const QString folder = mavu::test::outputDir("music");
  for (const auto& [design, name] : mavu::test::kDesigns) {
    SCOPED_TRACE(name);
    MavuAppearance::instance().showForTesting(design);
    for (const int width : {480, 1280}) {
      app.resize(width, 760);
      ASSERT_TRUE(QTest::qWaitFor([&] { return shell->wide() == (width >= 770); }, kWait));
      shell->selectTab(4);
      auto* tab = qobject_cast<MavuMusicTab*>(shell->currentTab());
      ASSERT_NE(tab, nullptr);
      ASSERT_TRUE(QTest::qWaitFor(
          [tab] { return tab->state() && tab->state()->catalogEntries().size() >= 4; }, kWait));
      // Compact chips outside classic: the same label, less padding.
      for (MavuChip* chip : tab->sectionChips() + tab->filterChips()) {
        EXPECT_EQ(chip->compact(), design != MavuDesign::Classic);
        const MavuChip roomy(chip->text());
        if (chip->compact()) {
          EXPECT_LT(chip->sizeHint().height(), roomy.sizeHint().height());
        }
      }
      QApplication::processEvents();
      EXPECT_TRUE(shell->grab().save(
          QStringLiteral("%1/home_music_%2_%3.png").arg(folder, QLatin1String(name)).arg(width)));
      tab->selectSection(MavuMusicSection::tracks);
      MavuMusicTrackList* list = tab->list();
      ASSERT_GE(list->trackModel()->rowCount(), 4);
      // A catalogue kept from an earlier run names another port's covers;
      // the start's reload brings this gateway's.
      const auto covered = [list] {
        QStringList out;
        for (int row = 0; row < list->trackModel()->rowCount(); ++row) {
          const QModelIndex index = list->trackModel()->index(row);
          const QUrl cover = index.data(MavuMusicTrackModel::coverRole).toUrl();
          if (!cover.isEmpty()) out.append(cover.path());
        }
        out.sort();
        return out;
      };
      const QStringList expected{"/media/music/cover-1.ppm", "/media/music/cover-3.ppm"};
      ASSERT_TRUE(QTest::qWaitFor([&] { return covered() == expected; }, kWait))
          << covered().join(' ').toStdString();
      // The painted rows ask for their covers; the picture waits for both.
      list->viewport()->repaint();
      const QUrl first(gateway.baseUrl() + QStringLiteral("/media/music/cover-1.ppm"));
      const QUrl third(gateway.baseUrl() + QStringLiteral("/media/music/cover-3.ppm"));
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            return MavuImageLoader::instance().cached(first,
                                                      MavuMusicTrackDelegate::kArtworkPixels) &&
                   MavuImageLoader::instance().cached(third,
                                                      MavuMusicTrackDelegate::kArtworkPixels);
          },
          kWait));
      EXPECT_EQ(list->sizeHintForRow(0), design == MavuDesign::Classic ? 68 : 62);
      QApplication::processEvents();
      EXPECT_TRUE(shell->grab().save(QStringLiteral("%1/home_music_tracks_%2_%3.png")
                                         .arg(folder, QLatin1String(name))
                                         .arg(width)));
    }
  }
  MavuAppearance::instance().resetForTesting();
  MavuImageLoader::instance().setExtraCaCertificates({});
  // Each cover was fetched once at most for each size it is shown at across
  // every design and width: the rows' and the overview's recent cards'.
  EXPECT_LE(gateway.callsTo(QStringLiteral("/media/music/cover-1.ppm")).size(), 2);
  EXPECT_LE(gateway.callsTo(QStringLiteral("/media/music/cover-3.ppm")).size(), 2);
}

TEST_F(MusicHome, AFriendsListeningRoomIsOfferedAfterSignInAndFromItsNotification) {
  mavu::test::useNullMediaOutputs(gateway.caPem());
  MavuServiceModel& model = MavuServiceModel::of(gateway);
  const auto trackId = [&model](int at) {
    return model.tracks.at(at).toObject().value(QLatin1String("id")).toString();
  };
  const QString olgas = mavuSeedUnattendedListeningRoom(model, 1006, trackId(1), {}, 1001);
  const QString title = model.tracks.at(1).toObject().value(QLatin1String("title")).toString();
  signIn();
  MavuApp app(options());
  HomeScreen* shell = home(app, 1280);
  ASSERT_NE(shell, nullptr);

  // Right after sign-in: Ольга's invitation, which "Не сейчас" declines.
  MavuDialog* dialog = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = inviteDialog(&app)) != nullptr; }, kWait));
  EXPECT_EQ(dialog->title(), QStringLiteral("Послушаем вместе?"));
  EXPECT_TRUE(dialogText(dialog).contains(
      QStringLiteral("Ольга Новикова приглашает вас послушать «") + title + QStringLiteral("».")))
      << dialogText(dialog).toStdString();
  dialog->findChild<QPushButton*>(QStringLiteral("roomInviteLater"))->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !gateway.callsTo(QStringLiteral("mavu/watch/decline")).isEmpty(); }, kWait));
  EXPECT_EQ(gateway.callsTo(QStringLiteral("mavu/watch/decline")).first().body.value("room_id"),
            olgas);

  // With the inbox in front the home offers nothing by itself; Иван's room
  // comes as a notification whose page opens its invitation.
  shell->notifications().onOpenInbox();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return shell->pages().top() != shell->pages().root(); }, kWait));
  const QString ivans = mavuSeedUnattendedListeningRoom(model, 1003, trackId(0), {}, 1001);
  MavuNotificationEvent event;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const MavuNotificationEvent& item : shell->notifications().items()) {
          if (item.map().value("target_id").toString() == ivans) event = item;
        }
        return !event.map().isEmpty();
      },
      kWait));
  EXPECT_EQ(inviteDialog(&app), nullptr);
  shell->notifications().openEvent(event);
  MavuNotificationDetails* details = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (details = qobject_cast<MavuNotificationDetails*>(shell->pages().top())); },
      kWait));
  ASSERT_NE(details->invitationButton(), nullptr);
  EXPECT_EQ(details->invitationButton()->text(), QStringLiteral("Открыть приглашение"));
  details->invitationButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = inviteDialog(&app)) != nullptr; }, kWait));
  EXPECT_TRUE(dialogText(dialog).contains(QStringLiteral("Иван Петров приглашает вас")))
      << dialogText(dialog).toStdString();
  dialog->findChild<QPushButton*>(QStringLiteral("roomInviteJoin"))->click();
  MavuListeningScreen* room = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (room = qobject_cast<MavuListeningScreen*>(shell->pages().top())); }, kWait));
  EXPECT_EQ(room->state().args().roomId, ivans);
  EXPECT_EQ(room->state().args().trackId, trackId(0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return room->state().inRoom(); }, kWait));
  EXPECT_EQ(model.rooms.value(ivans).members.size(), 2);
}

TEST_F(MusicHome, AFriendsMusicStatusPlaysFromHerPageInTheFullPlayer) {
  mavu::test::useNullMediaOutputs(gateway.caPem());
  seedMusicDemoLibrary(gateway);
  signIn();
  MavuApp app(options());
  HomeScreen* shell = home(app, 1280);
  ASSERT_NE(shell, nullptr);
  shell->notifications().openEvent(MavuNotificationEvent(
      {{"id", 900001}, {"kind", "friend"}, {"target_type", "profile"}, {"target_id", "1006"}}));
  FriendProfileScreen* page = nullptr;
  MavuActivityCard* card = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        page = qobject_cast<FriendProfileScreen*>(shell->pages().top());
        card = page ? page->findChild<MavuActivityCard*>() : nullptr;
        return card != nullptr;
      },
      kWait));
  ASSERT_TRUE(card->listening());
  ASSERT_NE(card->musicCard()->listenButton(), nullptr);
  card->musicCard()->listenButton()->click();

  MavuMusicPlayer* player = MavuMusicSession::of(shell->context().services()).player();
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return player->current() &&
               player->current()->value("title").toString() == QStringLiteral("Снег над Волгой") &&
               player->mediaPlayer().playing();
      },
      kWait));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return app.findChild<MavuMusicPlayerSheet*>() != nullptr; }, kWait));
}
