// The notification pages over the local gateway: the router on recording
// factories, the inbox list's model as the centre changes, the screens'
// actions and failures, the service dialog, the details page and the
// activity controls' pulse.
#include <QtCore/QFutureWatcher>
#include <QtCore/QJsonArray>
#include <QtCore/QPromise>
#include <QtGui/QPainter>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <stdexcept>

#include "../services/notifications/notifications_fixture.h"
#include "l10n/mavu_text.h"
#include "screens/notifications/mavu_event_router.h"
#include "screens/notifications/mavu_notification_details.h"
#include "screens/notifications/mavu_notification_list_model.h"
#include "screens/notifications/mavu_notification_texts.h"
#include "screens/notifications/mavu_notifications_screen.h"
#include "screens/notifications/mavu_system_message_model.h"
#include "screens/notifications/mavu_system_notifications_screen.h"
#include "services/appearance/mavu_appearance.h"
#include "support/test_designs.h"
#include "support/test_paths.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/activity/mavu_activity_avatar.h"
#include "widgets/activity/mavu_activity_card.h"
#include "widgets/activity/mavu_activity_label.h"
#include "widgets/activity/mavu_activity_pulse.h"
#include "widgets/activity/mavu_music_equalizer.h"
#include "widgets/activity/mavu_music_status_card.h"
#include "widgets/common/mavu_badge.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

using D = MavuActivityDestination;

// A 32-digit hexadecimal id that serves as call, watch and track id. The music card cases set it
// against the id "42", with which a status gets no listen button.
const QString kCall = QStringLiteral("0123456789abcdef0123456789abcdef");

// The search goes through the whole widget tree below the window and takes the last bar found. No
// bar gives an empty string, so tests wait for a message by polling until the result is not empty.
QString snackText(QWidget* window) {
  const auto bars = window->findChildren<MavuSnackBar*>();
  return bars.isEmpty() ? QString() : bars.last()->text();
}

// A page stack in a window, and a router whose factories record what they
// were asked for.
class RouterTest : public ::testing::Test {
 protected:
  // The stack has no layout around it, so it takes the window's size by hand. The window is shown
  // before any page opens, and the router gets the factories by move, so they must be complete by
  // then.
  void SetUp() override {
    window.resize(600, 500);
    stack = new MavuPageStack(new QWidget, &window);
    stack->resize(window.size());
    window.show();
    MavuEventPages pages;
    // The inbox has its own counter and does not touch `opened`, so a test can tell an inbox
    // opening from an event page opening.
    pages.inbox = [this] {
      ++inboxes;
      auto* page = new QWidget;
      page->setObjectName("inbox");
      return page;
    };
    // One lambda body serves all six destinations. It does not capture the loop variable: a test
    // reads which destination was chosen from the recorded `args.target.destination`.
    for (const D destination :
         {D::conversation, D::chat, D::requests, D::profile, D::call, D::post}) {
      pages[destination] = [this](const MavuEventPageArgs& args) -> QWidget* {
        // The flag works once: it is cleared before the throw, so the next opening succeeds. The
        // throw comes before the recording, so a failed page does not count in `opened`.
        if (failNext) {
          failNext = false;
          throw std::runtime_error("Страница не открылась");
        }
        opened << args;
        auto* page = new QWidget;
        page->setObjectName(args.target.targetId);
        return page;
      };
    }
    // The id is taken by value, so the coroutine owns its copy. The answer is whatever `ringing`
    // holds when the check runs: true means the call is still ringing and no page is pushed, false
    // lets the call page open.
    pages.checkIncoming = [this](QString callId) -> QCoro::Task<bool> {
      checked << callId;
      co_return ringing;
    };
    router = new MavuEventRouter(*stack, std::move(pages), "mavu.local");
  }

  QWidget window;
  // A child of the window, which deletes it.
  MavuPageStack* stack = nullptr;
  MavuEventRouter* router = nullptr;
  // Arguments of the event pages built so far, in order of opening. A case that waits for a size
  // of 1 has to clear the list first.
  QList<MavuEventPageArgs> opened;
  QStringList checked;
  int inboxes = 0;
  bool ringing = false;
  bool failNext = false;
};

}  // namespace

// Both openings are requested before the event loop gets a turn, so the second arrives while the
// first page may still be on its way. The router has to tell them apart by the event's key, not by
// what is already on the stack.
TEST_F(RouterTest, TheSameEventOpensOnePageUntilItCloses) {
  const QJsonObject event{{"id", 5}, {"target_type", "chat"}, {"target_id", "1003"}};
  router->openEvent(MavuNotificationEvent(event));
  router->openEvent(MavuNotificationEvent(event));
  ASSERT_TRUE(QTest::qWaitFor([&] { return stack->depth() == 1; }, 2000));
  // The depth reaches 1 with the first page. One more turn of the event loop gives a wrongly
  // queued second page the chance to appear before the counts are checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(opened.size(), 1);
  EXPECT_EQ(stack->depth(), 1);

  stack->back();
  // The key is released some time after `back()`, so the test waits for it to go empty. Reopening
  // earlier could still be taken for the page that is closing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !router->eventKey(); }, 2000));
  router->openEvent(MavuNotificationEvent(event));
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 2; }, 2000));
  EXPECT_EQ(stack->depth(), 1);
}

TEST_F(RouterTest, EachDestinationGetsItsPageAndTheActor) {
  // The third case has no target type, so its destination comes from the kind. It also carries a
  // bare `actor_id`, which is not enough for an actor: only the second case, with an `actor`
  // object, expects one.
  const struct {
    QJsonObject event;
    D destination;
    bool actor;
  } cases[] = {
      {{{"id", 1}, {"target_type", "conversation"}, {"target_id", "77"}}, D::conversation, false},
      {{{"id", 2},
        {"target_type", "chat"},
        {"target_id", "1003"},
        {"actor", QJsonObject{{"user_id", 1005}, {"user_firstname", "Иван"}}}},
       D::chat,
       true},
      {{{"id", 3}, {"kind", "friend_request"}, {"actor_id", "1007"}}, D::requests, false},
      {{{"id", 4}, {"target_type", "profile"}, {"target_id", "9"}}, D::profile, false},
      {{{"id", 5}, {"target_type", "post_comments"}, {"target_id", "12"}}, D::post, false},
  };
  for (const auto& c : cases) {
    // Emptying the record makes the wait for a size of 1 mean this case's page, not one left from
    // the case before.
    opened.clear();
    router->openEvent(MavuNotificationEvent(c.event));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, 2000));
    EXPECT_EQ(opened[0].target.destination, c.destination);
    EXPECT_EQ(opened[0].actor.has_value(), c.actor);
    // The factory receives the event's own map along with the resolved target, so the id must come
    // through unchanged.
    EXPECT_EQ(opened[0].event.map().value("id"), c.event.value("id"));
  }
  // Opened over each other, one page per event.
  EXPECT_EQ(stack->depth(), 5);
}

TEST_F(RouterTest, ACallAsksTheIncomingCheckFirst) {
  const QJsonObject event{{"id", 8}, {"target_type", "call"}, {"target_id", kCall}};
  ringing = true;
  router->openEvent(MavuNotificationEvent(event));
  ASSERT_TRUE(QTest::qWaitFor([&] { return checked.size() == 1; }, 2000));
  // The check has been asked by now, but its answer may still be on the way to the router. The
  // extra turn lets a page that should not open show itself before the depth is compared with 0.
  QCoreApplication::processEvents();
  EXPECT_EQ(checked[0], kCall);
  EXPECT_EQ(stack->depth(), 0) << "the ringing call's dialog stands for the page";

  // The same event is sent again on purpose. The ringing attempt ended without a page, so it must
  // not leave a key behind that would make this opening look like a duplicate.
  ringing = false;
  router->openEvent(MavuNotificationEvent(event));
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, 2000));
  EXPECT_EQ(opened[0].target.destination, D::call);
}

// The fixture registers no factory for these two destinations, yet a page opens: the router builds
// the details page by itself.
TEST_F(RouterTest, DetailsAndWatchOpenTheDetailsPage) {
  router->openEvent(
      MavuNotificationEvent(QJsonObject{{"id", 1}, {"kind", "system"}, {"title", "Привет"}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return stack->depth() == 1; }, 2000));
  auto* details = qobject_cast<MavuNotificationDetails*>(stack->top());
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->titleLabel()->text(), "Привет");
  EXPECT_EQ(details->invitationButton(), nullptr);

  router->openEvent(MavuNotificationEvent(
      QJsonObject{{"id", 2}, {"target_type", "watch"}, {"target_id", kCall}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return stack->depth() == 2; }, 2000));
  details = qobject_cast<MavuNotificationDetails*>(stack->top());
  ASSERT_NE(details, nullptr);
  // The watch event has no title, so the heading falls back to "Mavu".
  EXPECT_EQ(details->titleLabel()->text(), "Mavu");
}

// The key follows the page in front. With profiles "9" and then "10" open it is "10", and after
// one step back it is "9" again, so the duplicate check works for the older page too.
TEST_F(RouterTest, ClosingTheNewerPageBringsBackTheOlderOnesKey) {
  const QJsonObject first{{"id", 1}, {"target_type", "profile"}, {"target_id", "9"}};
  const QJsonObject second{{"id", 2}, {"target_type", "profile"}, {"target_id", "10"}};
  router->openEvent(MavuNotificationEvent(first));
  router->openEvent(MavuNotificationEvent(second));
  ASSERT_TRUE(QTest::qWaitFor([&] { return stack->depth() == 2; }, 2000));
  EXPECT_EQ(router->eventKey()->targetId, "10");
  stack->back();
  ASSERT_TRUE(QTest::qWaitFor([&] { return router->eventKey()->targetId == "9"; }, 2000));
  // The first is in front again: opening it pushes nothing.
  router->openEvent(MavuNotificationEvent(first));
  QCoreApplication::processEvents();
  // Still the two original openings. A third entry would mean the router had forgotten the older
  // page's key and built that page anew.
  EXPECT_EQ(opened.size(), 2);
  EXPECT_EQ(stack->depth(), 1);
}

// The exception thrown by the factory has to end in three places: its text in a snack bar, an
// empty key, and an untouched stack. A key left set would make a second try look like a page
// already open.
TEST_F(RouterTest, AFailedPageShowsItsFailureAndLeavesNothingOpen) {
  failNext = true;
  router->openEvent(MavuNotificationEvent(
      QJsonObject{{"id", 3}, {"target_type", "profile"}, {"target_id", "9"}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !snackText(&window).isEmpty(); }, 2000));
  EXPECT_EQ(snackText(&window), "Страница не открылась");
  EXPECT_FALSE(router->eventKey().has_value());
  EXPECT_EQ(stack->depth(), 0);
}

TEST_F(RouterTest, TheBellOpensTheInboxOnce) {
  router->openInbox();
  router->openInbox();
  ASSERT_TRUE(QTest::qWaitFor([&] { return stack->depth() == 1; }, 2000));
  // Two requests came before the first inbox was on the stack, so the router has to remember an
  // inbox that is still opening as well as one already shown.
  EXPECT_EQ(inboxes, 1);
  EXPECT_TRUE(router->inboxOpen());
  // An event page over the inbox does not let a second inbox in.
  router->openEvent(MavuNotificationEvent(
      QJsonObject{{"id", 1}, {"target_type", "profile"}, {"target_id", "9"}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return stack->depth() == 2; }, 2000));
  router->openInbox();
  QCoreApplication::processEvents();
  EXPECT_EQ(inboxes, 1);
  // `top()` is read anew for each call: the first closes the event page, the second the inbox
  // under it. Only when `inboxOpen()` turns false may the bell build another inbox.
  stack->close(stack->top());
  stack->close(stack->top());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !router->inboxOpen(); }, 2000));
  router->openInbox();
  ASSERT_TRUE(QTest::qWaitFor([&] { return inboxes == 2; }, 2000));
}

class NotificationPagesTest : public NotificationsFixture {
 protected:
  // A clock standing still at noon UTC, handed to the models that word times relative to now.
  // Without it the expected texts would change with the day of the run.
  QDateTime fixedNow() const { return QDateTime::fromString("2026-03-10T12:00:00Z", Qt::ISODate); }
};

TEST_F(NotificationPagesTest, ListModelFollowsTheCentreThroughRefreshAndReads) {
  addEvent({{"kind", "message"}, {"title", "Ольга"}, {"body", "Привет"}});
  addEvent({{"kind", "friend_request"},
            {"actor", model().userRecord(1007)},
            {"created_at", "2026-03-10T11:55:00Z"}});
  // The model is built before the centre starts, so it begins with no rows and has to grow through
  // its change signals. The tester checks those signals as they come and aborts the run on an
  // inconsistent one.
  MavuNotificationListModel list(centre(), api().siteName(), [this] { return fixedNow(); });
  QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(list.rowCount(), 0);

  holdPolls();
  startCentre();
  ASSERT_EQ(list.rowCount(), 2);
  // The friend request was added last and stands first: the newest event is on top. Its time of
  // 11:55 against the fixed 12:00 gives "5 мин назад". The message in row 1 has a title but no
  // actor, so it counts as having no person.
  const MavuNotificationRow& newest = list.row(0);
  EXPECT_TRUE(newest.hasPerson);
  EXPECT_EQ(newest.who, newest.personName);
  EXPECT_EQ(newest.headline, "Заявка в друзья");
  EXPECT_EQ(newest.action, "Открыть заявку");
  EXPECT_EQ(newest.time, "5 мин назад");
  EXPECT_TRUE(newest.unread);
  EXPECT_FALSE(list.row(1).hasPerson);

  // The wait runs until the whole read-all task has ended, so the rows can be checked at once.
  // They are fetched from the model again, not taken from the earlier reference.
  mavuWait(centre().readAll());
  EXPECT_FALSE(list.row(0).unread);
  EXPECT_FALSE(list.row(1).unread);
}

// Follows one key press through the real parts: the list reports the row, the centre calls
// `onOpenEvent`, the router resolves the target and asks the chat factory for a page. The read
// mark travels separately to the gateway and has its own wait.
TEST_F(NotificationPagesTest, ScreenOpensTheEventsPageThroughTheCentre) {
  const QJsonObject chat = addEvent({{"kind", "message"},
                                     {"target_type", "chat"},
                                     {"target_id", "1003"},
                                     {"actor", model().userRecord(1003)}});
  holdPolls();
  startCentre();
  QWidget window;
  auto* stack = new MavuPageStack(new QWidget, &window);
  QList<MavuEventPageArgs> opened;
  MavuEventPages pages;
  pages.inbox = [this] { return new MavuNotificationsScreen(centre(), api().siteName()); };
  pages[D::chat] = [&opened](const MavuEventPageArgs& args) {
    opened << args;
    return new QWidget;
  };
  auto* router = new MavuEventRouter(*stack, std::move(pages), api().siteName());
  // The centre knows nothing of pages; this handler is its link to the router. It has to be in
  // place before the key press, or the opening would have nowhere to go.
  centre().onOpenEvent = [router](const MavuNotificationEvent& event) { router->openEvent(event); };
  window.resize(700, 600);
  stack->resize(window.size());
  window.show();
  router->openInbox();
  ASSERT_TRUE(QTest::qWaitFor([&] { return stack->depth() == 1; }, kWait));
  auto* screen = qobject_cast<MavuNotificationsScreen*>(stack->top());
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->model()->rowCount(), 1);

  screen->list()->setFocus();
  // Return acts on the current row, so the row is chosen first.
  screen->list()->setCurrentIndex(screen->model()->index(0, 0));
  QTest::keyClick(screen->list(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, kWait));
  EXPECT_EQ(opened[0].target.targetId, "1003");
  EXPECT_EQ(opened[0].actor->id, "1003");
  // The open marked it read on the service.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !gateway.callsTo("mavu/notifications/read").isEmpty(); },
                              kWait));
  // The service must be told the id of the very event that was opened, not just that something was
  // read.
  EXPECT_EQ(lastCall("mavu/notifications/read").body.value("id").toInteger(), idOf(chat));
}

TEST_F(NotificationPagesTest, ReadAllMarksEverythingAndAFailureShowsInASnackBar) {
  addEvent();
  addEvent();
  holdPolls();
  startCentre();
  MavuNotificationsScreen screen(centre(), api().siteName());
  screen.resize(700, 600);
  // `isVisible()` is true only when the ancestors are shown as well, so the badge checks need the
  // screen on display.
  screen.show();
  EXPECT_TRUE(screen.unreadBadge()->isVisible());

  screen.readAllButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return centre().unreadCount() == 0; }, kWait));
  EXPECT_FALSE(screen.unreadBadge()->isVisible());

  // The failure is prepared after the first click has succeeded, so it meets the second one. By
  // then nothing is unread, yet the button still sends its request, and the message from the 503
  // answer is what the snack bar shows.
  answerOnce("mavu/notifications/read",
             {{"status", "error"}, {"message", "Сервис занят, попробуйте позже"}}, 503);
  screen.readAllButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !snackText(&screen).isEmpty(); }, kWait));
  EXPECT_EQ(snackText(&screen), "Сервис занят, попробуйте позже");
}

TEST_F(NotificationPagesTest, ScreenShowsTheLoadFailurePanelAndRetries) {
  // Prepared before the centre starts, so the very first load fails. The screen is built after
  // that and has to show the failure from the centre's present state, without a new signal.
  answerOnce("mavu/notifications", {{"status", "error"}, {"message", "Нет связи"}}, 503);
  holdPolls();
  startCentre();
  MavuNotificationsScreen screen(centre(), api().siteName());
  // The screen is not shown in this test, so `isVisible()` would be false for every part of it.
  // `isHidden()` asks about the widget's own flag instead.
  EXPECT_FALSE(screen.errorPanel()->isHidden());
  EXPECT_EQ(screen.errorTitle()->text(), "Не удалось загрузить уведомления");
  // The list has no rows here, but after a failed load that must not be presented as an empty
  // inbox.
  EXPECT_TRUE(screen.emptyNotice()->isHidden());

  // The event is added before the retry. The prepared failure has been used up, so this load
  // succeeds and brings exactly one row.
  addEvent();
  screen.retryButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.model()->rowCount() == 1; }, kWait));
  EXPECT_TRUE(screen.errorPanel()->isHidden());
}

TEST_F(NotificationPagesTest, ServiceDialogListsSystemEventsOldestFirst) {
  addEvent({{"kind", "system"}, {"title", "Старое"}, {"read", true}});
  addEvent({{"kind", "message"}, {"title", "Не служебное"}});
  addEvent({{"kind", "reaction"}, {"title", "Новое событие"}, {"read", false}});
  holdPolls();
  startCentre();
  bool servicePage = false;
  MavuSystemNotificationsScreen screen(
      centre(), [&servicePage] { servicePage = true; }, [this] { return fixedNow(); });
  // Two of the three events remain: the ordinary message is left out, while a reaction counts as a
  // service event. The order is the reverse of the inbox, with the older one in row 0.
  ASSERT_EQ(screen.model()->rowCount(), 2);
  EXPECT_EQ(screen.model()->row(0).title, "Старое");
  EXPECT_FALSE(screen.model()->row(0).isNew);
  EXPECT_EQ(screen.model()->row(1).title, "Новое событие");
  // The unread event's second line begins with the word for new; the first event was stored as
  // read and is not marked new.
  EXPECT_TRUE(screen.model()->row(1).meta.startsWith("Новое"));
  ASSERT_NE(screen.servicePageButton(), nullptr);
  screen.servicePageButton()->click();
  EXPECT_TRUE(servicePage);

  // Opened without the page action it has only the refresh.
  MavuSystemNotificationsScreen plain(centre());
  EXPECT_EQ(plain.servicePageButton(), nullptr);
  EXPECT_NE(plain.refreshButton(), nullptr);
}

// Events of every kind, a verified critic among the actors, on the inbox,
// the service dialog and a details page, saved in each design for people to
// look at.
TEST_F(NotificationPagesTest, PagesInEveryDesignCarryTheActorsBadges) {
  MavuThemeController::instance().install();
  // The stored record is copied and given its badges here, so the user record kept by the model
  // stays as it was.
  QJsonObject critic = model().userRecord(1003);
  critic.insert("user_verified", true);
  critic.insert("professional_badges", QJsonArray{"critic"});
  addEvent({{"kind", "system"}, {"title", "Обновление Mavu"}, {"body", "Новая версия готова"}});
  addEvent({{"kind", "call"}, {"body", "Видеозвонок"}, {"actor", model().userRecord(1005)}});
  addEvent({{"kind", "comment"},
            {"target_type", "post"},
            {"target_id", "77"},
            {"body", "Отличный кадр!"},
            {"actor", model().userRecord(1007)}});
  addEvent({{"kind", "friend_request"}, {"actor", model().userRecord(1004)}});
  addEvent({{"kind", "message"},
            {"target_type", "chat"},
            {"target_id", "1003"},
            {"body", "Увидимся вечером?"},
            {"actor", critic}});
  holdPolls();
  startCentre();
  MavuNotificationsScreen inbox(centre(), api().siteName());
  ASSERT_EQ(inbox.model()->rowCount(), 5);
  // The newest event comes first, so the critic's message is row 0, the request from 1004 row 1,
  // the comment row 2, the call row 3 and the system event row 4. Verified stands before the
  // professional badge.
  EXPECT_EQ(inbox.model()->row(0).badges, (QStringList{"verified", "critic"}));
  // Мария's badges come with her friend request; Алексей has none.
  EXPECT_EQ(inbox.model()->row(1).badges, (QStringList{"critic", "singer"}));
  EXPECT_TRUE(inbox.model()->row(3).badges.isEmpty());
  MavuSystemNotificationsScreen service(centre(), [] {});
  MavuNotificationDetails details(centre().items().last());
  const QString folder = mavu::test::outputDir("notification_screens");
  const auto& designs = mavu::test::kDesigns;
  for (const auto& design : designs) {
    // The three pages are built once, before the loop, and stay alive through the changes of
    // design. They therefore have to restyle themselves; a page that kept its first colours would
    // show it in the pictures.
    MavuAppearance::instance().showForTesting(design.design);
    for (auto [page, name] : {std::pair<QWidget*, const char*>{&inbox, "inbox"},
                              {&service, "service_dialog"},
                              {&details, "details"}}) {
      page->resize(720, 640);
      // `grab()` renders a widget that is not on screen, so the pages need a size but no `show()`.
      const QImage shot = page->grab().toImage();
      EXPECT_FALSE(shot.isNull());
      shot.save(QStringLiteral("%1/%2_%3.png").arg(folder, name, design.name));
    }
  }
  // The appearance is shared by the whole process, so the design forced for the pictures is
  // dropped before other tests run.
  MavuAppearance::instance().resetForTesting();
}

TEST(NotificationDetailsTest, TheInvitationActionAddsItsButtonAndGroupIcon) {
  bool invited = false;
  MavuNotificationDetails details(
      MavuNotificationEvent({{"title", "Кино вечером"}, {"body", "Присоединяйтесь"}}),
      [&invited](QWidget*) -> QCoro::Task<void> {
        invited = true;
        co_return;
      });
  EXPECT_EQ(details.iconName(), "group");
  ASSERT_NE(details.invitationButton(), nullptr);
  details.invitationButton()->click();
  // There is no wait here: the action has no suspension point, so it runs to its end inside the
  // click.
  EXPECT_TRUE(invited);
  // A body that is a number, not a string, reads as empty text, and the missing title becomes
  // "Mavu". Without an invitation action the icon is the plain bell.
  MavuNotificationDetails plain(MavuNotificationEvent({{"body", 5}}));
  EXPECT_EQ(plain.iconName(), "notifications_none");
  // Its icon is drawn before any change of design.
  const QList<QLabel*> labels = plain.findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(labels.cbegin(), labels.cend(),
                          [](const QLabel* label) { return !label->pixmap().isNull(); }));
  EXPECT_EQ(plain.titleLabel()->text(), "Mavu");
  EXPECT_EQ(plain.bodyLabel()->text(), "");
}

TEST(ActivityControlsTest, PulseRepeatsWhileShownAndStaysStillUnderReducedMotion) {
  // The curve starts and ends at 1.0 and peaks at 1.17 halfway, so one beat joins the next without
  // a jump.
  EXPECT_DOUBLE_EQ(mavuActivityPulseScale(0), 1.0);
  EXPECT_NEAR(mavuActivityPulseScale(0.5), 1.17, 1e-9);
  EXPECT_DOUBLE_EQ(mavuActivityPulseScale(1), 1.0);

  // The switch is global and outlives the test. It is set outright at the start, not assumed, and
  // put back to false at the end.
  mavuSetReducedMotionForTesting(false);
  MavuActivityPulse pulse("work_outline_rounded", 12, Qt::white, true);
  EXPECT_FALSE(pulse.animating()) << "hidden: still";
  pulse.show();
  EXPECT_TRUE(pulse.animating());
  EXPECT_TRUE(pulse.waiting());
  // Hiding has to stop the running beat and the wait for the next one, and return the scale to
  // 1.0. Otherwise a hidden control would go on waking up, or come back at a size from mid-beat.
  pulse.hide();
  EXPECT_FALSE(pulse.animating());
  EXPECT_FALSE(pulse.waiting());
  EXPECT_DOUBLE_EQ(pulse.scale(), 1.0);

  // Reduced motion: shown, a new icon, a repeat tick — never a scale.
  mavuSetReducedMotionForTesting(true);
  MavuActivityPulse still("work_outline_rounded", 12, Qt::white, true);
  still.show();
  still.setIcon("coffee_rounded");
  EXPECT_FALSE(still.animating());
  EXPECT_DOUBLE_EQ(still.scale(), 1.0);
  mavuSetReducedMotionForTesting(false);
}

TEST(ActivityControlsTest, BadgeLetsClicksThroughAndCardsMarkOnlyTheOwnProfile) {
  mavuSetReducedMotionForTesting(true);
  // `from` returns an optional, which the avatar and the card take as it is. The labels below take
  // the status itself, hence the dereference there.
  const auto status = MavuActivityStatus::from(QJsonObject{{"kind", "work"}}, "mavu.local");
  auto* child = new QWidget;
  child->setFixedSize(52, 52);
  MavuActivityAvatar bare(child, std::nullopt, 20, Qt::AlignBottom | Qt::AlignLeft);
  EXPECT_EQ(bare.badge(), nullptr);
  MavuActivityAvatar avatar(new QWidget, status, 20, Qt::AlignBottom | Qt::AlignRight);
  ASSERT_NE(avatar.badge(), nullptr);
  // The badge lies over the avatar. With this attribute Qt passes mouse events by it, so a click
  // on the badge reaches what is beneath.
  EXPECT_TRUE(avatar.badge()->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(avatar.pulse()->icon(), "work_outline_rounded");

  const auto broadcast = MavuActivityStatus::from(
      QJsonObject{{"kind", "music_broadcast"}, {"track_title", "Песня"}}, "mavu.local");
  EXPECT_EQ(MavuActivityLabel(*broadcast, 12, false, 1).leadingIcon(), "equalizer");
  EXPECT_EQ(MavuActivityLabel(*status, 12, false, 1).leadingIcon(), "");
  EXPECT_EQ(MavuActivityLabel(*status, 12, false, 1).text(), "Работаю");

  int taps = 0;
  // The mark depends on the tap action and the status together. An action without a status gives
  // "add", an action with one gives "edit", and a status without an action, as on another user's
  // card, gives no mark.
  MavuActivityCard own(std::nullopt, [&taps] { ++taps; });
  EXPECT_EQ(own.leadingIcon(), "add_reaction_outlined");
  EXPECT_EQ(own.markIcon(), "add");
  EXPECT_EQ(own.markName(), "Установить статус");
  own.show();
  QTest::mouseClick(&own, Qt::LeftButton);
  EXPECT_EQ(taps, 1);
  MavuActivityCard edit(status, [] {});
  EXPECT_EQ(edit.markIcon(), "edit");
  EXPECT_EQ(edit.markName(), "Изменить статус");
  MavuActivityCard other(status);
  EXPECT_EQ(other.markIcon(), "");
  mavuSetReducedMotionForTesting(false);
}

// A card wider than its texts keeps the heading on one line beside the icon,
// whatever the status label's width.
TEST(ActivityControlsTest, TheCardsHeadingStaysOnOneLineBesideTheIcon) {
  const auto status = MavuActivityStatus::from(QJsonObject{{"kind", "coffee"}}, "mavu.local");
  ASSERT_TRUE(status);
  MavuActivityCard card(status, [] {});
  card.resize(420, card.sizeHint().height());
  card.show();
  // The positions and sizes below are real only after the layout has run, so the test waits until
  // the window is exposed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
  auto* heading = card.findChild<QLabel*>(QStringLiteral("activityHeading"));
  ASSERT_NE(heading, nullptr);
  // Two checks for one line: the label is at least as wide as its text, so nothing has to wrap,
  // and it is lower than two line spacings, so nothing did.
  EXPECT_GE(heading->width(), heading->fontMetrics().horizontalAdvance(heading->text()));
  EXPECT_LT(heading->height(), 2 * heading->fontMetrics().lineSpacing());
  // Right after the 34 px icon (12 px margin, 10 px gap), not centred.
  EXPECT_EQ(heading->mapTo(&card, QPoint(0, 0)).x(), 12 + 34 + 10);
}

TEST(ActivityControlsTest, EqualizerBarsFollowTheirCurveAndRestUnderReducedMotion) {
  // At rest the four bars stand at these shares of the height.
  const qreal rest[] = {0.615, 0.9472, 0.5294, 0.3049};
  // Phase 0 is also the resting pose, so these heights are what reduced motion shows.
  for (int bar = 0; bar < MavuMusicEqualizer::kBars; ++bar)
    EXPECT_NEAR(MavuMusicEqualizer::barHeight(bar, 0), rest[bar], 1e-4) << bar;
  EXPECT_NEAR(MavuMusicEqualizer::barHeight(0, 0.25), 0.95, 1e-9);

  // The drawing: bars a seventh wide, two sevenths apart, centred vertically.
  QImage image(70, 70, QImage::Format_ARGB32_Premultiplied);
  // A new `QImage` has undefined pixels. It has to be cleared before the gaps can be tested for an
  // alpha of 0.
  image.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished with the image before the pixels
    // are read.
    QPainter painter(&image);
    MavuMusicEqualizer::paint(painter, QRectF(0, 0, 70, 70), Qt::black, 0);
  }
  // At 70 px a bar is 10 px wide and they start 20 px apart: 0 to 10, 20 to 30, 40 to 50, 60 to
  // 70. So x = 5, 25 and 65 hit bars, while 15 and 55 fall in gaps. The fourth bar is 0.3049 × 70,
  // about 21 px high, from roughly y = 24 to 46: it covers y = 35 but not y = 10.
  EXPECT_GT(qAlpha(image.pixel(5, 35)), 200) << "bar 0";
  EXPECT_EQ(qAlpha(image.pixel(15, 35)), 0) << "gap";
  EXPECT_GT(qAlpha(image.pixel(25, 35)), 200) << "bar 1";
  EXPECT_EQ(qAlpha(image.pixel(55, 35)), 0) << "gap before the fourth bar";
  EXPECT_GT(qAlpha(image.pixel(65, 35)), 200) << "the fourth bar ends at the right edge";
  EXPECT_EQ(qAlpha(image.pixel(65, 10)), 0) << "the fourth bar is short";

  mavuSetReducedMotionForTesting(false);
  MavuMusicEqualizer playing(12, Qt::black, true);
  EXPECT_FALSE(playing.moving()) << "hidden";
  playing.show();
  EXPECT_TRUE(playing.moving());
  // The switch is thrown while the widget is on display, so it has to react to the change itself,
  // not just look at the setting when shown. It stops at phase 0, and starts again once motion is
  // allowed.
  mavuSetReducedMotionForTesting(true);
  EXPECT_FALSE(playing.moving()) << "motion switched off while shown";
  EXPECT_DOUBLE_EQ(playing.phase(), 0);
  mavuSetReducedMotionForTesting(false);
  EXPECT_TRUE(playing.moving());
  // The last argument decides whether it plays at all: with false it stays still even when shown
  // with motion allowed.
  MavuMusicEqualizer still(12, Qt::black, false);
  still.show();
  EXPECT_FALSE(still.moving());
}

namespace {

// The fields come by value, so adding the kind leaves the caller's object alone. The result is
// empty when the status is not accepted, and callers assert on it before use.
std::optional<MavuActivityStatus> broadcast(QJsonObject fields) {
  fields.insert("kind", "music_broadcast");
  return MavuActivityStatus::from(fields, "mavu.local");
}

}  // namespace

TEST(ActivityControlsTest, MusicStatusCardOffersListeningOnlyWithATrackAndAnAction) {
  mavuSetReducedMotionForTesting(true);
  // Only this status has a usable track id. None of the three has an accepted cover, which is why
  // every case expects the placeholder.
  const auto listenable =
      broadcast({{"track_title", "Песня"}, {"track_artist", "Певица"}, {"track_id", kCall}});
  const auto noTrack = broadcast({{"track_title", "Песня"}, {"track_id", "42"}});
  // A cover from another host is refused: the placeholder shows.
  const auto foreignCover =
      broadcast({{"track_title", "Песня"},
                 {"track_cover", "https://example.com/mavu_gateway/music_art.php?id=" + kCall}});
  ASSERT_TRUE(listenable && noTrack && foreignCover);
  int listens = 0;
  int taps = 0;
  const MavuMusicStatusCard::Listen listen = [&listens]() -> QCoro::Task<void> {
    ++listens;
    co_return;
  };
  const auto tap = [&taps] { ++taps; };

  struct Case {
    const char* name;
    std::optional<MavuActivityStatus> status;
    bool withListen, withTap;
    bool button, mark, focus;
  };
  // The rows follow three rules. The button needs both a track and a listen action; the settings
  // mark needs a tap action and no button; the card takes focus when it has a button or a tap
  // action. With both actions on a listenable track the button wins and the mark gives way.
  const Case cases[] = {
      {"listenable with both", listenable, true, true, true, false, true},
      {"listenable, no action", listenable, false, true, false, true, true},
      {"no track, tap only", noTrack, true, true, false, true, true},
      {"no track, nothing", noTrack, true, false, false, false, false},
      {"foreign cover", foreignCover, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    // An empty function stands for a missing action, so the card decides by whether the function
    // is set.
    MavuMusicStatusCard card(*c.status, c.withListen ? listen : MavuMusicStatusCard::Listen{},
                             c.withTap ? std::function<void()>(tap) : std::function<void()>{});
    EXPECT_EQ(card.listenButton() != nullptr, c.button) << c.name;
    EXPECT_EQ(card.showsSettingsMark(), c.mark) << c.name;
    EXPECT_EQ(card.focusPolicy() != Qt::NoFocus, c.focus) << c.name;
    EXPECT_TRUE(card.showsPlaceholder()) << c.name;
  }

  // A tap runs the tap action when there is one, else listening.
  {
    MavuMusicStatusCard card(*listenable, listen, tap);
    card.show();
    // The click is sent to the card itself, not to the listen button on it, so it tests which
    // action the card prefers. With both present the tap runs and listening does not.
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(listens, 0);
    EXPECT_EQ(card.titleText(), "Песня");
  }
  {
    MavuMusicStatusCard card(*listenable, listen);
    card.show();
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(listens, 1);
    // With no track and no actions a click has nothing to run, so both counters must keep their
    // earlier values.
    MavuMusicStatusCard inert(*noTrack);
    inert.show();
    QTest::mouseClick(&inert, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(listens, 1);
    EXPECT_EQ(taps, 1);
  }
  // The broadcast status of a profile card is this card, its equaliser moving
  // where motion is allowed; the title falls back to the status's.
  mavuSetReducedMotionForTesting(false);
  const auto untitled = broadcast({{"label", "Радио"}, {"track_id", kCall}});
  ASSERT_TRUE(untitled);
  MavuActivityCard profile(untitled, {}, listen);
  ASSERT_NE(profile.musicCard(), nullptr);
  ASSERT_NE(profile.musicCard()->listenButton(), nullptr);
  // The equaliser moves only while shown, so the profile card has to be on display before the
  // check.
  profile.show();
  EXPECT_TRUE(profile.musicCard()->equalizer()->moving());
  EXPECT_EQ(profile.musicCard()->titleText(), untitled->title());
  EXPECT_EQ(profile.focusProxy(), profile.musicCard());
  // The temporary card lives until the end of the whole expression, so the pointer to its inner
  // music card is still valid when the button is asked for.
  EXPECT_EQ(MavuActivityCard(listenable).musicCard()->listenButton(), nullptr)
      << "another user's card without a listen action";
}

TEST(ActivityControlsTest, AListenRunsOnceAndAFailureSaysSoInASnackBar) {
  mavuSetReducedMotionForTesting(true);
  const auto status = broadcast({{"track_title", "Песня"}, {"track_id", kCall}});
  ASSERT_TRUE(status);
  // The promise works as a gate: the listen action stops at `co_await` until `finish()` is called,
  // which keeps the card busy for as long as the test needs.
  QPromise<void> release;
  release.start();
  const QFuture<void> started = release.future();
  int listens = 0;
  bool fail = true;
  QWidget window;
  window.resize(400, 300);
  // The action refers to the test's locals. The window that owns the card is declared after them,
  // so it is destroyed first and the action does not outlive what it uses.
  auto* card = new MavuMusicStatusCard(*status, [&]() -> QCoro::Task<void> {
    ++listens;
    co_await started;
    if (fail) throw std::runtime_error("нет трека");
  });
  card->setParent(&window);
  card->resize(360, 100);
  window.show();
  QAbstractButton* button = card->listenButton();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->toolTip(), "Слушать");
  // The action runs inside the click up to its first wait, so the busy state can be checked
  // straight away, without the event loop.
  button->click();
  EXPECT_TRUE(card->busy());
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(button->toolTip(), "Открываем трек");
  // Both ways of starting are tried: the disabled button ignores its click, and the card must
  // itself refuse a click while busy.
  button->click();
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(listens, 1) << "a second start while the first runs";
  release.finish();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !card->busy(); }, 30000));
  // The card shows its own wording and not the exception's text, unlike the router, which passes
  // the text on. The button is then enabled again, so the user can retry.
  EXPECT_EQ(snackText(&window), "Трек сейчас недоступен. Попробуйте ещё раз.");
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(button->toolTip(), "Слушать");

  // A card gone while its listen runs is not touched afterwards.
  QPromise<void> second;
  second.start();
  const QFuture<void> held = second.future();
  fail = false;
  auto* gone = new MavuMusicStatusCard(*status, [held]() -> QCoro::Task<void> { co_await held; });
  gone->setParent(&window);
  gone->show();
  gone->listenButton()->click();
  ASSERT_TRUE(gone->busy());
  // The card is deleted while its listen is still suspended. Finishing the promise then resumes
  // the task, which must notice that the card is gone before it touches the button or the busy
  // state.
  delete gone;
  second.finish();
  // No widget is left to wait on, so a watcher on the same future shows when its end has been
  // delivered. The extra turn of the event loop then lets the resumed task run before the test
  // ends.
  QFutureWatcher<void> watcher;
  QSignalSpy done(&watcher, &QFutureWatcherBase::finished);
  watcher.setFuture(held);
  EXPECT_TRUE(done.wait(30000) || watcher.isFinished());
  QCoreApplication::processEvents();
  mavuSetReducedMotionForTesting(false);
}

TEST(ActivityControlsTest, MusicStatusTextsHaveEnglishAndKazakh) {
  const MavuTextTable& table = musicStatusTable();
  ASSERT_TRUE(table.isValid());
  // The count is fixed on purpose or not at all: adding or removing a text in this table means
  // changing the number here.
  EXPECT_EQ(table.keys().size(), 18);
  for (const QString& key : table.keys()) {
    EXPECT_NE(table.find("en", key), nullptr) << key.toStdString();
    EXPECT_NE(table.find("kk", key), nullptr) << key.toStdString();
  }
  EXPECT_EQ(mavuText("Слушает сейчас", table, "en"), "Listening now");
  EXPECT_EQ(mavuText("Не транслируется", table, "kk"), "Көрсетілмейді");
  // The keys are the Russian texts themselves, so a language without an entry, such as "de", gets
  // its key back.
  EXPECT_EQ(mavuText("Слушает сейчас", table, "de"), "Слушает сейчас");
}

TEST(NotificationTextsTest, EveryPageTextHasItsEnglishEntry) {
  const MavuTextTable& table = mavuNotificationTable();
  ASSERT_TRUE(table.isValid());
  // Only English is required of this table; unlike the music table above, it is not checked for
  // Kazakh.
  for (const QString& key : table.keys())
    EXPECT_NE(table.find("en", key), nullptr) << key.toStdString();
  EXPECT_EQ(mavuText("Прочитать все", table, "en"), "Mark all as read");
  EXPECT_EQ(mavuNotificationText("Служебный диалог"), "Служебный диалог") << "Russian by default";
}
