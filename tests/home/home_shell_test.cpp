// The home shell and the chat list against the local gateway: layouts by
// width, tabs, shortcuts, the badge, the Tab chain, the start and end orders,
// and the chat list's stale-answer guards, cache and people rules.
#include <QtCore/QBuffer>
#include <QtCore/QJsonArray>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>

#include "mavu_service_model.h"
#include "screens/home/conversations_panel.h"
#include "screens/home/home_screen.h"
#include "screens/home/mavu_delete_chat_dialog.h"
#include "screens/home/mavu_delete_chat_state.h"
#include "screens/home/mavu_drawer_profile_header.h"
#include "screens/home/mavu_drawer_profile_state.h"
#include "screens/home/mavu_menu_drawer.h"
#include "screens/home/mavu_menu_standalone_page.h"
#include "services/appearance/mavu_appearance.h"
#include "services/appearance/mavu_image_loader.h"
#include "services/gateway/mavu_api.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/notifications/mavu_notifications.h"
#include "session/session_fixture.h"
#include "support/test_designs.h"
#include "support/test_paths.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_badge.h"
#include "widgets/common/mavu_bottom_navigation.h"
#include "widgets/common/mavu_navigation_rail.h"
#include "widgets/common/mavu_page_stack.h"

namespace {

class HomeTest : public SessionFixture {
 protected:
  HomeTest() {
    // Animations would leave widgets between two states when a test reads or grabs them; with
    // reduced motion the drawer's entrance is 1.0 at once.
    mavuSetReducedMotionForTesting(true);
    MavuThemeController::instance().install();
    MavuSessionOperations session(api());
    // Sign-in is waited for here, so the screens and states that the tests build start with a
    // session.
    wait(session.signIn(QStringLiteral("demo"), QStringLiteral("mavu-demo")));
  }

  // The pages are handed over at construction, so a test that fills their slots must do so before
  // calling this. Showing the screen and processing events lets the layout settle at the given
  // width before anything is read.
  std::unique_ptr<HomeScreen> home(int width = 1280) {
    auto screen = std::make_unique<HomeScreen>(services(), pages);
    screen->resize(width, 720);
    screen->show();
    QApplication::processEvents();
    return screen;
  }

  // The count runs from the start of the test, so checks on later requests compare it with an
  // earlier reading.
  int callsTo(const char* path) const {
    return static_cast<int>(gateway.callsTo(QString::fromLatin1(path)).size());
  }

  // Left empty unless a test fills it, which is why a tab or section without a registered page
  // shows "pendingSection".
  MavuHomePages pages;
};

}  // namespace

TEST_F(HomeTest, LayoutFollowsTheWidth) {
  struct Case {
    int width;
    bool rail;
    bool extended;
  };
  // Each pair is one pixel apart: the rail replaces the bottom bar at 770, and it becomes extended
  // at 1100.
  for (const Case c : {Case{769, false, false}, Case{770, true, false}, Case{1099, true, false},
                       Case{1100, true, true}}) {
    auto screen = home(c.width);
    EXPECT_EQ(screen->rail()->isVisible(), c.rail) << c.width;
    EXPECT_EQ(screen->bottomBar()->isVisible(), !c.rail) << c.width;
    EXPECT_EQ(screen->rail()->extended(), c.extended) << c.width;
  }
}

TEST_F(HomeTest, OnlyTheCurrentTabLivesAndIsBuiltAfresh) {
  auto screen = home();
  // A QPointer turns null when its widget is destroyed, so it can tell a deleted tab from one that
  // is merely hidden.
  QPointer<QWidget> feed = screen->currentTab();
  screen->selectTab(1);
  // Objects passed to deleteLater go only when their DeferredDelete event is delivered. Sending
  // those events directly destroys the old tab now, without a return to the event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(feed.isNull());
  EXPECT_NE(qobject_cast<ConversationsPanel*>(screen->currentTab()), nullptr);
  QPointer<QWidget> chats = screen->currentTab();
  // Selecting the tab that is already current builds it again too, so pointers into a tab do not
  // outlive a selectTab call.
  screen->selectTab(1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(chats.isNull());
  // A tab nobody registered says so.
  screen->selectTab(3);
  EXPECT_EQ(screen->currentTab()->objectName(), "pendingSection");
  EXPECT_EQ(screen->bottomBar()->items().size(), 5);
}

TEST_F(HomeTest, LeavingMusicAlternatesItsHero) {
  auto screen = home();
  screen->selectTab(4);
  screen->selectTab(0);
  // The flag flips once for each departure from music: the first one sets it.
  EXPECT_TRUE(screen->musicHeroSeated());
  screen->selectTab(4);
  // Choosing music while already on it is not a departure, so the flag must not flip here.
  screen->selectTab(4);
  EXPECT_TRUE(screen->musicHeroSeated());
  // The second real departure flips it back to false.
  screen->selectTab(2);
  EXPECT_FALSE(screen->musicHeroSeated());
}

TEST_F(HomeTest, ShortcutsOpenChatsAndMusic) {
  auto screen = home();
  // Shortcuts are matched against the active window, so the screen is made active before the keys
  // are sent.
  QApplication::setActiveWindow(screen.get());
  QTest::keyClick(screen.get(), Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(screen->tabIndex(), 1);
  QTest::keyClick(screen.get(), Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(screen->tabIndex(), 4);
  // A second press stays on music; the shortcut selects the tab and does not toggle it.
  QTest::keyClick(screen.get(), Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(screen->tabIndex(), 4);
}

TEST_F(HomeTest, BellBadge) {
  auto screen = home();
  // A null text stands for a hidden badge, as expected for a count of 0.
  const std::pair<int, const char*> cases[] = {{0, nullptr}, {99, "99"}, {100, "99+"}};
  for (const auto& [count, text] : cases) {
    // The list of items is empty each time, so the badge must take its number from unread_count
    // and not from counting entries.
    screen->notifications().apply(QJsonObject{{"unread_count", count}, {"items", QJsonArray()}});
    EXPECT_EQ(screen->bellBadge()->isVisible(), text != nullptr) << count;
    if (text) {
      EXPECT_EQ(screen->bellBadge()->shownText().toStdString(), text);
    }
  }
}

// Tab walks the controls in reading order in both layouts.
TEST_F(HomeTest, TabChainInReadingOrder) {
  // One width on each side of 770, so both the rail and the bottom bar layouts are walked.
  for (const int width : {1280, 600}) {
    auto screen = home(width);
    screen->selectTab(1);
    QApplication::processEvents();
    QStringList names;
    // The walk starts at the title, which therefore gets index 0 in the list of names.
    QWidget* at = screen->findChild<QWidget*>("homeTitle");
    // The focus chain is a ring and never ends by itself, so the number of steps is capped.
    for (int i = 0; i < 40 && at; ++i) {
      // Only the first sighting of a name is kept, so going round the ring again cannot change the
      // order.
      if (!at->objectName().isEmpty() && !names.contains(at->objectName()))
        names << at->objectName();
      at = at->nextInFocusChain();
    }
    // indexOf gives -1 for a name that was not reached. As the title is at 0, a missing control
    // further on fails the comparison in which it stands on the right.
    const qsizetype title = names.indexOf("homeTitle");
    const qsizetype bell = names.indexOf("bell");
    const qsizetype search = names.indexOf("chatSearch");
    const qsizetype compose = names.indexOf("newMessage");
    const qsizetype chip = names.indexOf("filter_all");
    const qsizetype list = names.indexOf("chatList");
    EXPECT_LT(title, bell) << width;
    EXPECT_LT(bell, search) << width;
    EXPECT_LT(search, compose) << width;
    EXPECT_LT(compose, chip) << width;
    EXPECT_LT(chip, list) << width;
  }
}

TEST_F(HomeTest, StartAndEndInOrder) {
  QStringList order;
  // The inner lambda accepts arguments of any kind, so one recorder fits slots with different
  // signatures. It holds order by reference and the text by pointer, which is fine for string
  // literals.
  auto note = [&order](const char* what) { return [&order, what](auto&&...) { order << what; }; };
  pages.session.startHeartbeat = note("heartbeat");
  pages.session.createMusicPlayer = note("music");
  pages.session.initializeAssistant = note("assistant");
  pages.session.startNotifications = note("notifications");
  pages.session.disposeAssistant = note("~assistant");
  pages.session.disposeTourVoice = note("~voice");
  pages.session.disposeNotifications = note("~notifications");
  pages.session.disposeMusicPlayer = note("~music");
  pages.session.stopHeartbeat = note("~heartbeat");
  int checks = 0;
  // The coroutine reads its captures through the closure, so the closure stored in pages has to
  // live as long as a check is running.
  pages.checkIncoming = [&order, &checks](const MavuHomeContext&,
                                          std::optional<QString>) -> QCoro::Task<void> {
    ++checks;
    order << "incoming";
    co_return;
  };
  pages.checkRoomInvites = [&order](const MavuHomeContext&) -> QCoro::Task<void> {
    order << "invites";
    co_return;
  };
  {
    // The inner scope destroys the screen before the list is compared, because the second half of
    // the entries is written while it shuts down.
    auto screen = home();
    // The first check may come only after the event loop has run, so it is waited for and not
    // expected at once.
    ASSERT_TRUE(QTest::qWaitFor([&checks] { return checks >= 1; }, 3000));
    // Gives the room invites check, which comes after the incoming one, a chance to be recorded.
    QApplication::processEvents();
    // With five seconds between checks the scope normally ends before a second round could add
    // another "incoming" to the list.
    EXPECT_EQ(screen->checkTimer().interval(), 5000);
  }
  // The end order is not simply the start order reversed: the assistant starts before the
  // notifications and also ends before them, while the heartbeat starts first and ends last.
  EXPECT_EQ(order.join(','),
            "heartbeat,music,assistant,notifications,incoming,invites,"
            "~assistant,~voice,~notifications,~music,~heartbeat");
}

TEST_F(HomeTest, DrawerSelectsOneRowAndOpensSectionPages) {
  auto screen = home();
  screen->selectTab(2);
  MavuMenuDrawer* drawer = screen->openDrawer();
  int selected = 0;
  // Counting over all entries catches a section row that stays highlighted next to the tab's row.
  for (MavuDrawerEntry* entry : drawer->entries()) selected += entry->selected() ? 1 : 0;
  EXPECT_EQ(selected, 1);
  // The drawer's width does not simply grow with the window: 420 gives 356, but the narrower 400
  // gives 360. The two values lie on different branches of the rule.
  EXPECT_EQ(MavuMenuDrawer::widthFor(420), 356);
  EXPECT_EQ(MavuMenuDrawer::widthFor(400), 360);
  EXPECT_EQ(drawer->entrance(), 1.0);  // reduced motion: drawn at once
  QTest::mouseClick(drawer->findChild<QWidget*>("section_9"), Qt::LeftButton);
  QApplication::processEvents();
  // The section opens as a page on the screen's own stack, above the tabs.
  auto* page = qobject_cast<MavuMenuStandalonePage*>(screen->pages().top());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->section(), MavuMenuSection::about);
  QTest::mouseClick(page->body()->findChild<QWidget*>("checkUpdates"), Qt::LeftButton);
  // The same page object changes its section, so the pointer taken above stays valid and no second
  // page is needed.
  EXPECT_EQ(page->section(), MavuMenuSection::updates);
  EXPECT_EQ(page->body()->objectName(), "pendingSection");
  MavuMenuDrawer* inner = page->openDrawer();
  // Choosing a tab in the page's own drawer has to do two things: close the page, leaving the
  // stack at depth 0, and switch the screen underneath.
  QTest::mouseClick(inner->findChild<QWidget*>("tab_5"), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(screen->pages().depth(), 0);
  EXPECT_EQ(screen->tabIndex(), 5);
}

// The drawer's header names the signed-in user once the summary answers, and
// keeps that name while a later load fails.
TEST_F(HomeTest, DrawerHeaderShowsTheUserAndKeepsThemWhileReloading) {
  auto screen = home();
  MavuMenuDrawer* drawer = screen->openDrawer();
  MavuDrawerProfileHeader* header = drawer->profileHeader();
  auto* state = drawer->findChild<MavuDrawerProfileState*>();
  ASSERT_NE(state, nullptr);
  // The name is read only after the load has ended; until then the header has no answer to show.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !state->loading(); }, 8000));
  EXPECT_EQ(header->shownName(), QStringLiteral("Анна Смирнова"));
  EXPECT_EQ(header->accessibleName(), QStringLiteral("Анна Смирнова"));

  // The fault is set after the first load has succeeded, so only the reload meets it.
  gateway.setFault("mavu/profile/summary", MavuGatewayFault::httpStatus(503));
  header->reload();
  // No events have been processed since reload(), so the request is still running and the previous
  // name must be on show.
  EXPECT_EQ(header->shownName(), QStringLiteral("Анна Смирнова")) << "the last one stays";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !state->loading(); }, 8000));
  // A failed summary leaves only what the preferences hold: nothing here.
  EXPECT_EQ(header->shownName(), QStringLiteral("Профиль"));
  EXPECT_FALSE(header->verifiedShown());
}

// Rows paint the peer's picture once it arrives (the letter until then). A
// site path resolves on the site's own port (the gateway's is not 443).
TEST_F(HomeTest, ChatRowsPaintThePeersPicture) {
  // A flat pure red survives PNG encoding exactly, so a row can be recognised by comparing a
  // single pixel.
  QImage red(64, 64, QImage::Format_RGB32);
  red.fill(QColor(255, 0, 0));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  red.save(&buffer, "png");
  gateway.serveMedia(QStringLiteral("/media/avatars/peer.png"), png, "image/png");
  // The gateway presents a certificate from its own authority, which the image loader has to
  // accept before it can fetch the picture.
  MavuImageLoader::instance().setExtraCaCertificates({gateway.caCertificate()});
  MavuServiceModel& model = MavuServiceModel::of(gateway);
  const qint64 self = model.accountByLogin(QStringLiteral("demo"))->id;
  // Whichever accounts the chat list shows, their picture is the red one. The user's own account
  // is left out, so that red in a row can only come from the peer. This has to be set before the
  // screen loads its list.
  for (const qint64 id : model.accountIds())
    if (id != self) model.account(id)->picture = QStringLiteral("/media/avatars/peer.png");

  auto screen = home();
  screen->selectTab(1);
  auto* panel = qobject_cast<ConversationsPanel*>(screen->currentTab());
  ASSERT_NE(panel, nullptr);
  QListView* list = panel->list();
  // Counts the rows with a pure red pixel on their middle line, within 90 pixels of the left edge.
  // Each call grabs the viewport afresh, so polling it sees a picture that arrives late.
  const auto redRows = [list] {
    const QImage shot = list->viewport()->grab().toImage();
    int rows = 0;
    for (int r = 0; r < list->model()->rowCount(); ++r) {
      const QRect rect = list->visualRect(list->model()->index(r, 0));
      // Rows outside the image or cut off at its lower edge are skipped, because their middle line
      // may not be there to sample.
      if (!rect.isValid() || rect.bottom() >= shot.height()) continue;
      const int y = rect.center().y();
      for (int x = rect.left(); x < rect.left() + 90 && x < shot.width(); ++x) {
        // Widget coordinates are used directly as image coordinates, which holds at a device pixel
        // ratio of 1.
        if (shot.pixelColor(x, y) == QColor(255, 0, 0)) {
          ++rows;
          // One red pixel settles the row; going on would count it more than once.
          break;
        }
      }
    }
    return rows;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return redRows() > 0; }, 10000));
  // One load per link, however many rows show it.
  EXPECT_EQ(gateway.callsTo(QStringLiteral("/media/avatars/peer.png")).size(), 1);
}

// The home with its chat list, in the rail and the bar layouts and with the
// drawer open, in each design; the PNGs go to the build's test output. Each
// design paints the home in its own colours.
TEST_F(HomeTest, PicturesInEachDesign) {
  const QString folder = mavu::test::outputDir("home");
  const auto& designs = mavu::test::kDesigns;
  QSet<QRgb> backgrounds;
  for (const auto& [design, name] : designs) {
    // The design is chosen before the home is built, so the widgets are created under it.
    MavuAppearance::instance().showForTesting(design);
    for (const int width : {1280, 600}) {
      auto screen = home(width);
      screen->selectTab(1);
      auto* panel = qobject_cast<ConversationsPanel*>(screen->currentTab());
      ASSERT_NE(panel, nullptr);
      // A finished load with at least three rows is required, so that the saved picture does not
      // show an empty or half-loaded list.
      ASSERT_TRUE(QTest::qWaitFor(
          [panel] { return !panel->model().loading() && panel->model().rowCount() > 2; }, 20000));
      QApplication::processEvents();
      const QImage shot = screen->grab().toImage();
      ASSERT_FALSE(shot.isNull());
      EXPECT_TRUE(shot.save(QStringLiteral("%1/chats_%2_%3.png").arg(folder, name).arg(width)));
      // Sampled once for each design, near the right edge at half height. The set keeps distinct
      // colours only, so its size tells how many designs differ there.
      if (width == 1280) backgrounds.insert(shot.pixel(shot.width() - 4, shot.height() / 2));
      // The drawer is pictured at the narrow width only, after its profile has loaded, so that the
      // header is not caught midway.
      if (width == 600) {
        auto* profile = screen->openDrawer()->findChild<MavuDrawerProfileState*>();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !profile->loading(); }, 8000));
        QApplication::processEvents();
        EXPECT_TRUE(
            screen->grab().toImage().save(QStringLiteral("%1/drawer_%2.png").arg(folder, name)));
      }
    }
  }
  // The appearance is one instance shared by the whole process, so the forced design must not
  // reach later tests.
  MavuAppearance::instance().resetForTesting();
  EXPECT_GE(backgrounds.size(), 3);
}

// ------------------------------------------------------------ chat list state

class ChatStateTest : public HomeTest {
 protected:
  // Time stands still unless a test moves it, so ages of loaded data are exact to the second.
  QDateTime now = QDateTime::currentDateTime();
  MavuChatStoreSlots store;
  // The clock lambda reads the member now at each call, so a test can advance time for a state
  // that already exists. Slots in store are filled before this is called.
  std::unique_ptr<MavuConversationsState> state() {
    return std::make_unique<MavuConversationsState>(chat, store, [this] { return now; });
  }
  MavuChatOperations chat{api()};
};

TEST_F(ChatStateTest, LoadsConversationsAndPeople) {
  auto chats = state();
  wait(chats->reload());
  ASSERT_TRUE(chats->conversations());
  EXPECT_FALSE(chats->conversations()->error);
  EXPECT_FALSE(chats->conversations()->items.isEmpty());
  EXPECT_TRUE(chats->serverListLoaded());
  // People are loaded by a separate call; reload() alone is not relied on to have finished them.
  wait(chats->loadContacts());
  ASSERT_TRUE(chats->people());
  EXPECT_FALSE(chats->people()->items.isEmpty())
      << chats->people()->error.value_or(QString()).toStdString();
}

// A reload that starts the people load; the load joined, never doubled.
void reloadAndSettle(MavuConversationsState& chats, bool background) {
  // Waits for the conversations only. A people load started by the reload may still be running
  // afterwards, which is why it is checked next.
  mavuWait(chats.reload(background));
  if (chats.peopleLoading()) {
    // No events are processed between the check and the creation of the spy, so the signal cannot
    // slip by in between.
    QSignalSpy settled(&chats, &MavuConversationsState::peopleSettled);
    // ASSERT in a helper leaves the helper only; the calling test goes on with a recorded failure.
    ASSERT_TRUE(settled.wait(5000));
  }
}

TEST_F(ChatStateTest, PeopleReloadAfterSixtySecondsInTheBackground) {
  auto chats = state();
  reloadAndSettle(*chats, false);
  // Requests for friends serve as the measure of how often the people were loaded.
  const int first = callsTo("mavu/friends");
  EXPECT_EQ(first, 1);
  // At 59 seconds the people still count as fresh, and a background reload leaves them alone.
  now = now.addSecs(59);
  reloadAndSettle(*chats, true);
  EXPECT_EQ(callsTo("mavu/friends"), first);
  // One second more makes exactly 60, and the load runs: the limit itself already counts as old.
  now = now.addSecs(1);
  reloadAndSettle(*chats, true);
  EXPECT_EQ(callsTo("mavu/friends"), first + 1);
  // No time has passed since the last load, but a reload in the foreground ignores the age.
  reloadAndSettle(*chats, false);
  EXPECT_EQ(callsTo("mavu/friends"), first + 2);
}

TEST_F(ChatStateTest, FailedFriendsDropOnlineMarksAndReloadSoon) {
  auto chats = state();
  reloadAndSettle(*chats, false);
  // Only friends fail here; the contacts still answer, so the merged list carries no error.
  gateway.setFault("mavu/friends", MavuGatewayFault::httpStatus(500));
  reloadAndSettle(*chats, false);
  EXPECT_FALSE(chats->people()->error);  // contacts alone still count
  const int after = callsTo("mavu/friends");
  // No friends load has succeeded since: even a background reload asks again.
  reloadAndSettle(*chats, true);
  // The clock has not moved, so the extra request comes from the failed load and not from the
  // sixty-second rule.
  EXPECT_EQ(callsTo("mavu/friends"), after + 1);
}

TEST_F(ChatStateTest, StaleAnswersAreDiscarded) {
  // A deletion while the load runs.
  auto chats = state();
  // The task starts running when it is called, so the request is already under way when the
  // deletion below is applied.
  auto loading = chats->reload();
  // The id need not belong to a known chat: any deletion makes the answer under way out of date.
  wait(chats->applyDeletion(QStringLiteral("999999"), 1));
  wait(std::move(loading));
  // The whole answer is dropped, not just the deleted chat, so there is still no list at all.
  EXPECT_FALSE(chats->conversations().has_value());
  // The session user changed while the load ran.
  auto other = state();
  auto again = other->reload();
  // Changing the token during the request means that the answer belongs to another user and must
  // not be shown.
  api().setSessionToken(QStringLiteral("someone.else.token"));
  wait(std::move(again));
  EXPECT_FALSE(other->conversations().has_value());
}

TEST_F(ChatStateTest, CachedListOnlyBeforeTheServerList) {
  const QList<MavuChatListRecord> cached = {
      MavuChatListRecord::read(QJsonObject{{"conversation_id", "77"}, {"name", "Кэш"}},
                               MavuChatListRecord::Kind::conversation, api().siteName())};
  // The closure holds its own copy of the list and lives in store, so the coroutine can read it
  // whenever it runs.
  store.readInbox = [cached]() -> QCoro::Task<QList<MavuChatListRecord>> { co_return cached; };
  auto chats = state();
  wait(chats->reload());
  // The server's list has already arrived, so restoring must not bring chat 77 in from the cache.
  wait(chats->restoreDialogs());
  EXPECT_FALSE(chats->findDialog("77"));

  gateway.setFault("chat/conversations", MavuGatewayFault::httpStatus(500));
  auto offline = state();
  // The cache comes first this time. The reload that fails afterwards must leave its chats in
  // place and only add the error.
  wait(offline->restoreDialogs());
  wait(offline->reload());
  ASSERT_TRUE(offline->findDialog("77"));
  EXPECT_TRUE(offline->conversations()->error);
  MavuChatListModel model(*offline);
  // The model is new, so its rows are built from the state explicitly before they are read.
  model.refreshEntries();
  ASSERT_FALSE(model.rows().isEmpty());
  bool saved = false;
  // Among the rows must be one that tells the user that the chats shown are saved ones.
  for (const MavuChatListRow& row : model.rows())
    saved |= row.kind == MavuChatListRow::Kind::failure && row.text == "Показаны сохранённые чаты";
  EXPECT_TRUE(saved);
}

TEST_F(ChatStateTest, DeletionClearsItsKeysAndStaysOutUntilANewerMessage) {
  QStringList snapshots;
  QList<MavuChatListRecord> savedInbox;
  store.clearSnapshot = [&snapshots](QString key) -> QCoro::Task<void> {
    snapshots << key;
    co_return;
  };
  store.saveInbox = [&savedInbox](QList<MavuChatListRecord> list) -> QCoro::Task<void> {
    savedInbox = list;
    co_return;
  };
  auto chats = state();
  wait(chats->reload());
  std::optional<MavuChatListRecord> direct;
  for (const MavuChatListRecord& record : chats->conversations()->items) {
    // Without a break the last matching record wins. Group chats are passed over because the keys
    // checked below include one made from a single peer's id.
    if (!record.stored.value("multiple_recipients").toBool() && record.dialogId) direct = record;
  }
  ASSERT_TRUE(direct);
  const QString id = *direct->dialogId;
  const qint64 head = direct->historyHead;
  // The server deletes first and returns the id up to which the history was cleared. That id, and
  // not the head sent to it, is what the local deletion gets.
  const qint64 cleared = wait(chat.deleteChatForMe(id, head));
  // The chat is selected beforehand so that the deletion has a selection to clear.
  chats->selectDialog(id);
  wait(chats->applyDeletion(id, cleared));
  EXPECT_FALSE(chats->selected());
  EXPECT_FALSE(chats->findDialog(id));
  const QString peer = *direct->recipientId;
  // Four keys in a fixed order. With chat 12 and peer 7 they are "12", "direct-inbox:12",
  // "outgoing-text:chat:12" and "outgoing-text:peer:7".
  EXPECT_EQ(snapshots, QStringList({id, "direct-inbox:" + id, "outgoing-text:chat:" + id,
                                    "outgoing-text:peer:" + peer}));
  // A fresh answer from the server must not bring the chat back, as no newer message has come.
  wait(chats->reload());
  EXPECT_FALSE(chats->findDialog(id));
}

// The confirmation asks once at a time, cannot be dismissed meanwhile, keeps
// a failure with "Повторить" and closes with the cleared-through id.
TEST_F(ChatStateTest, DeleteDialogRetriesAFailureAndClosesWithTheClearedId) {
  auto chats = state();
  wait(chats->reload());
  std::optional<QString> id;
  qint64 head = 0;
  for (const MavuChatListRecord& record : chats->conversations()->items) {
    if (record.stored.value("multiple_recipients").toBool() || !record.dialogId) continue;
    id = record.dialogId;
    head = record.historyHead;
    break;
  }
  ASSERT_TRUE(id);
  // The gate holds the reply until it is released, which keeps the dialog in its running state for
  // as long as the checks need.
  auto gate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault refused = MavuGatewayFault::held(
      gate, 503, MavuGatewayReply::error(503, QStringLiteral("Сервис недоступен")).json);
  // Only the first request is refused; the retry gets the gateway's normal answer.
  refused.times = 1;
  gateway.setFault("chat/actions/leave", refused);
  MavuDeleteChatDialog dialog(new MavuDeleteChatState(chat, *id, head), QStringLiteral("Иван"));
  QSignalSpy finished(&dialog, &QDialog::finished);
  // open() returns at once, unlike exec(), so the test can go on pressing buttons.
  dialog.open();
  auto* confirm = dialog.findChild<QPushButton*>("confirm");
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->text(), QStringLiteral("Удалить у меня"));
  confirm->click();
  // A second press during the request must not send another one; the count at the end would show
  // it.
  confirm->click();
  EXPECT_TRUE(dialog.state().deleting());
  EXPECT_FALSE(confirm->isEnabled());
  dialog.reject();
  EXPECT_TRUE(dialog.isVisible()) << "no dismissing while the request runs";
  // The request has to reach the gateway before the gate is opened.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !gateway.callsTo("chat/actions/leave").isEmpty(); }, 5000));
  gate->release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.state().failed(); }, 8000));
  EXPECT_EQ(confirm->text(), QStringLiteral("Повторить"));
  EXPECT_TRUE(confirm->isEnabled());
  // A failure leaves the dialog open, so finished has not been sent yet.
  EXPECT_TRUE(finished.isEmpty());

  confirm->click();
  ASSERT_TRUE(finished.wait(8000));
  EXPECT_EQ(finished.first().first().toInt(), int(QDialog::Accepted));
  // result() here is the optional cleared-through id, separate from the Accepted code carried by
  // the signal.
  ASSERT_TRUE(dialog.result());
  EXPECT_GE(*dialog.result(), 0);
  // Three clicks give two requests: the refused one and the retry.
  EXPECT_EQ(gateway.callsTo("chat/actions/leave").size(), 2) << "one request per press";
}

TEST_F(ChatStateTest, SelectionAndBackGuard) {
  auto screen = home();
  screen->selectTab(1);
  auto* panel = qobject_cast<ConversationsPanel*>(screen->currentTab());
  ASSERT_NE(panel, nullptr);
  // The panel loads its list by itself; a chat can be selected only after that.
  ASSERT_TRUE(
      QTest::qWaitFor([panel] { return panel->state().conversations().has_value(); }, 5000));
  std::optional<QString> id;
  for (const MavuChatListRecord& record : panel->state().conversations()->items) {
    if (!id) id = record.dialogId;
  }
  ASSERT_TRUE(id);
  screen->pages().push(new QWidget);
  // back() closes the pushed page and reports that it did so.
  EXPECT_TRUE(screen->pages().back());
  panel->state().selectDialog(*id);
  EXPECT_TRUE(panel->findChild<QWidget*>("selectionBar")->isVisible());
  // The root page is never closed; Escape clears the selection.
  QTest::keyClick(panel, Qt::Key_Escape);
  EXPECT_FALSE(panel->state().selected());
}

// The shell reports shown, minimised and hidden; the heartbeat sends at once
// on every return to the foreground (once the last one was answered) and
// nothing while away.
TEST_F(HomeTest, LifecycleFollowsTheWindowAndTheHeartbeatFollowsIt) {
  auto screen = home();
  MavuAppLifecycle& lifecycle = screen->lifecycle();
  MavuLifecycleObserver* heartbeat = screen->heartbeatObserver();
  ASSERT_NE(heartbeat, nullptr);
  const auto reaches = [&](MavuLifecycleState state) {
    return QTest::qWaitFor([&] { return lifecycle.state() == state; }, 5000);
  };
  // Waits for an exact number of requests and for the last one to be answered. A return to the
  // foreground while one is still being sent would not send another, so the next step may not
  // begin earlier.
  const auto beats = [&](int count) {
    return QTest::qWaitFor(
        [&] { return callsTo("mavu/presence") == count && !heartbeat->sending(); }, 10000);
  };
  ASSERT_TRUE(reaches(MavuLifecycleState::resumed));
  ASSERT_TRUE(beats(1));

  screen->setWindowState(Qt::WindowMinimized);
  // Minimising gives hidden, whereas hide() further down gives paused. The timer must stop in
  // both.
  ASSERT_TRUE(reaches(MavuLifecycleState::hidden));
  EXPECT_FALSE(heartbeat->ticking());
  screen->setWindowState(Qt::WindowNoState);
  ASSERT_TRUE(reaches(MavuLifecycleState::resumed));
  ASSERT_TRUE(beats(2));
  EXPECT_TRUE(heartbeat->ticking());

  screen->hide();
  ASSERT_TRUE(reaches(MavuLifecycleState::paused));
  EXPECT_FALSE(heartbeat->ticking());
  // Still 2: going away sends nothing.
  EXPECT_EQ(callsTo("mavu/presence"), 2);
  screen->show();
  ASSERT_TRUE(reaches(MavuLifecycleState::resumed));
  ASSERT_TRUE(beats(3));
  EXPECT_TRUE(heartbeat->ticking());
}
