// The watch room's panel over two parties in one room on the local gateway:
// the intro, the room card by role, the chat with its unread counter, the
// friend pickers' limits and the compact view.
#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "operations_fixture.h"
#include "screens/cinema/mavu_watch_panel.h"
#include "screens/cinema/mavu_watch_stage.h"
#include "services/appearance/mavu_appearance.h"
#include "services/cinema/mavu_watch_party.h"
#include "services/people/mavu_people_operations.h"
#include "still_watch_player.h"
#include "support/test_designs.h"
#include "support/test_paths.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_icon_button.h"

namespace {

using namespace std::chrono_literals;

// Checks the watch panel and the stage over the picture against the room model behind
// OperationsFixture. A test acts through a party, the panel or plain cinema operations, the
// party's polling brings the room's state back, and until() runs the event loop until the widgets
// show it. The host works on the fixture's api(), a second user on the client inside Follower.
// Each party has a still player attached before it creates or joins a room. Requests are checked
// through lastCall() and callCount(), widgets by their object names, so renaming a widget breaks
// these tests.
QCoro::Task<QList<MavuWatchFriend>> friendsOf(MavuApi* api) {
  // A local of the coroutine, so it lives in the frame and is still there while the friends are
  // awaited below.
  MavuPeopleOperations people(*api);
  auto loading = mavuWatchFriends(people.friends());
  co_return co_await std::move(loading);
}

// Runs the event loop while it waits, which lets the parties' polling go on; returns true as soon
// as the condition holds and false after 30 seconds.
bool until(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 30000); }

QString label(QWidget& panel, const char* name) {
  auto* found = panel.findChild<QLabel*>(QLatin1String(name));
  return found ? found->text() : QStringLiteral("<none>");
}

}  // namespace

// Ivan signed in on a client of his own, with a party over a still player.
struct Follower {
  Follower(const MavuApiOptions& options, MavuWatchTimings timings)
      : api(options), signedIn(signIn(api)), party(MavuCinemaOperations(api), 501, timings) {
    // `player` is declared after `party`, so it is attached here in the body, once both are built.
    party.attach(&player);
  }
  // Waits until the sign-in is over. The result is the same true each time: it only gives
  // `signedIn` a value, so that the call can stand in the initializer list.
  static bool signIn(MavuApi& api) {
    mavuWait(
        MavuSessionOperations(api).signIn(QStringLiteral("ivan"), QStringLiteral("mavu-friend")));
    return true;
  }
  MavuApi api;
  // Must stay between `api` and `party`: members are initialised in the order they are declared,
  // so the client exists before the sign-in and the sign-in is over before the party is built.
  bool signedIn;
  MavuWatchParty party;
  StillWatchPlayer player;
};

class WatchPanelTest : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }
  // Polls every 40 ms, so that a change in the room reaches a party well within the limit of
  // until().
  MavuWatchTimings quick{.poll = 40ms, .publish = 500ms};
};

TEST(WatchPanelRules, UnreadBadgeText) {
  EXPECT_EQ(MavuWatchPanel::unreadText(1), QStringLiteral("1"));
  EXPECT_EQ(MavuWatchPanel::unreadText(99), QStringLiteral("99"));
  // 99 is the last count shown as a number; 100 is the first to get the plus.
  EXPECT_EQ(MavuWatchPanel::unreadText(100), QStringLiteral("99+"));
}

TEST(WatchPanelRules, FriendRecords) {
  // The id may come as a string, an integer or a double and ends up as the same kind of text:
  // 1005.0 reads as "1005". A name is trimmed, an empty surname leaves no space behind it, and
  // user_name serves when the other names are absent. Values of the wrong type, as in the last
  // case, give an empty id and the general word for a friend.
  const struct {
    QJsonObject person;
    MavuWatchFriend read;
  } cases[] = {
      {{{"user_id", "1003"}, {"user_firstname", " Анна"}, {"user_lastname", ""}},
       {"1003", QString::fromUtf8("Анна")}},
      {{{"user_id", 1004}, {"user_firstname", "Анна"}, {"user_lastname", "Лис"}},
       {"1004", QString::fromUtf8("Анна Лис")}},
      {{{"user_id", 1005.0}, {"user_name", "anna"}}, {"1005", "anna"}},
      {{{"user_id", true}, {"user_firstname", 5}}, {"", QString::fromUtf8("Друг")}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MavuWatchFriend::read(c.person), c.read) << c.read.name.toStdString();
}

TEST_F(WatchPanelTest, TheHostCreatesWithAFriendChatsAndSeesTheRoomCard) {
  MavuWatchParty party(MavuCinemaOperations(api()), 501, quick);
  StillWatchPlayer player;
  party.attach(&player);
  bool collapsed = false;
  MavuApi* client = &api();
  // In a window of its own, as beside the picture: a child may be made
  // shorter than its layout asks for.
  QWidget window;
  window.resize(400, 700);
  // Owned by `window`, which is declared after `party` and so destroys the panel while the party
  // it refers to still exists.
  auto* shown = new MavuWatchPanel(
      party, [client] { return friendsOf(client); }, [&] { collapsed = true; },
      QStringLiteral("1003"), &window);
  MavuWatchPanel& panel = *shown;
  QList<MavuWatchFriend> offered;
  int offeredMaximum = -1;
  panel.setPickerHook([&](const QList<MavuWatchFriend>& friends, int maximum, bool create) {
    offered = friends;
    offeredMaximum = maximum;
    EXPECT_TRUE(create);
    // These ids take the place of a choice made by hand; the create request below must carry them
    // as user_ids.
    return std::optional<QStringList>(QStringList{QStringLiteral("1003")});
  });
  panel.setGeometry(0, 0, 360, 640);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(label(panel, "watchPanelTitle"), QStringLiteral("Смотреть вместе"));
  auto* withFriends = panel.findChild<QPushButton*>(QStringLiteral("watchCreateWithFriends"));
  ASSERT_NE(withFriends, nullptr);
  // Called directly and not through the button, so that mavuWait() can hold the test until the
  // room has been created.
  mavuWait(panel.createWithFriends());
  ASSERT_TRUE(party.room().has_value());
  // A room holds four and the host takes one place, so 4 - 1 = 3 friends can be picked.
  EXPECT_EQ(offeredMaximum, 3);
  EXPECT_FALSE(offered.isEmpty());
  EXPECT_EQ(lastCall(QStringLiteral("mavu/watch/create")).body.value("user_ids").toArray(),
            QJsonArray{"1003"});
  EXPECT_EQ(label(panel, "watchRole"), QStringLiteral("Вы ведущий"));
  EXPECT_EQ(label(panel, "watchRoleStatus"), QStringLiteral("Ваши действия видят участники"));
  // The invited friend is not counted until he joins: one member, although one invitation is out.
  EXPECT_EQ(label(panel, "watchPanelCount"), QStringLiteral("1 из 4 участников"));
  // The host has nobody to catch up with, so the button is there but hidden; a follower sees it.
  EXPECT_FALSE(panel.findChild<MavuIconButton*>(QStringLiteral("watchResync"))->isVisible());
  ASSERT_TRUE(
      until([&] { return label(panel, "watchWaiting").startsWith(QStringLiteral("Ожидаем: ")); }));
  EXPECT_TRUE(panel.findChild<QPushButton*>(QStringLiteral("watchInviteFriends"))->isEnabled());
  EXPECT_TRUE(panel.findChild<QLabel*>(QStringLiteral("watchChatEmpty"))->isVisible());

  // Enter sends the trimmed text; spaces alone send nothing.
  panel.composer()->setText(QStringLiteral("   "));
  mavuWait(panel.send());
  EXPECT_EQ(callCount(QStringLiteral("mavu/watch/message")), 0);
  panel.composer()->setText(QStringLiteral("  Начинаем  "));
  mavuWait(panel.send());
  EXPECT_EQ(lastCall(QStringLiteral("mavu/watch/message")).body.value("text").toString(),
            QStringLiteral("Начинаем"));
  EXPECT_TRUE(panel.composer()->text().isEmpty());
  ASSERT_TRUE(until([&] { return panel.findChild<QWidget*>("watchMessageMine") != nullptr; }));
  EXPECT_FALSE(panel.findChild<QLabel*>(QStringLiteral("watchChatEmpty"))->isVisible());

  // Below 210 only the composer stays, with its text.
  panel.composer()->setText(QStringLiteral("черновик"));
  // One pixel under the limit is the tallest panel that is still compact. The change is awaited
  // because it need not happen within setGeometry().
  panel.setGeometry(0, 0, 360, MavuWatchPanel::kCompactBelow - 1);
  ASSERT_TRUE(until([&] { return panel.compact(); }));
  EXPECT_TRUE(panel.composer()->isVisible());
  EXPECT_FALSE(panel.findChild<QLabel*>(QStringLiteral("watchRole"))->isVisible());
  panel.setGeometry(0, 0, 360, 640);
  ASSERT_TRUE(until([&] { return !panel.compact(); }));
  // The draft has gone through both changes of layout, so neither of them may clear the composer
  // or replace it with an empty one.
  EXPECT_EQ(panel.composer()->text(), QStringLiteral("черновик"));

  // Esc collapses.
  QTest::keyClick(&panel, Qt::Key_Escape);
  EXPECT_TRUE(collapsed);
}

// The party keeps the newest 200 messages: once that window is full, a new
// message still shows at the chat's end and the oldest bubble goes.
TEST_F(WatchPanelTest, ANewMessageShowsWhenTheChatWindowIsFull) {
  MavuWatchParty party(MavuCinemaOperations(api()), 501, quick);
  StillWatchPlayer player;
  party.attach(&player);
  mavuWait(party.create());
  ASSERT_TRUE(party.room().has_value());
  QWidget window;
  window.resize(400, 700);
  MavuApi* client = &api();
  auto* panel = new MavuWatchPanel(
      party, [client] { return friendsOf(client); }, [] {}, QString(), &window);
  panel->setGeometry(0, 0, 360, 640);
  window.show();
  // Writes straight into the model's room, with no request, as if user 1003 had sent the messages
  // elsewhere; the party learns of them only by polling. `to` is not included, so add(0, 200)
  // makes numbers 0 to 199.
  const auto add = [&](int from, int to) {
    MavuServiceModel::Room& room = model().rooms[party.roomId()];
    for (int i = from; i < to; ++i) {
      room.messages.append(QJsonObject{{"id", model().nextId()},
                                       {"user_id", QStringLiteral("1003")},
                                       {"text", QStringLiteral("Сообщение %1").arg(i)}});
    }
  };
  // The texts of the bubbles in the chat, leaving out those that are hidden. Only what follows the
  // last line break is taken, so a body of two lines gives its second one.
  const auto bodies = [&] {
    QStringList texts;
    for (QLabel* body : panel->findChildren<QLabel*>(QStringLiteral("watchMessageBody")))
      if (body->isVisibleTo(panel)) texts << body->text().section(u'\n', -1);
    return texts;
  };
  add(0, 200);
  ASSERT_TRUE(until([&] { return bodies().size() == 200; }));
  EXPECT_EQ(bodies().last(), QStringLiteral("Сообщение 199"));
  add(200, 203);
  // Waits for the last text and not for the count, which is 200 before and after and so can't tell
  // that anything has arrived.
  ASSERT_TRUE(until([&] { return bodies().last() == QStringLiteral("Сообщение 202"); }))
      << bodies().last().toStdString();
  EXPECT_EQ(bodies().size(), 200);
  // 203 messages were added and 200 are kept, so numbers 0, 1 and 2 are gone and 3 is the oldest.
  EXPECT_EQ(bodies().first(), QStringLiteral("Сообщение 3"));
}

TEST_F(WatchPanelTest, AFollowersUnreadCountAndTheInvitePlaces) {
  MavuWatchParty host(MavuCinemaOperations(api()), 501, quick);
  StillWatchPlayer hostPlayer;
  host.attach(&hostPlayer);
  mavuWait(host.create({QStringLiteral("1003"), QStringLiteral("1004")}));
  const QString room = host.roomId();
  // Enough messages to overflow a panel 480 high, so that the chat has somewhere to scroll when
  // the follower enters.
  for (int i = 0; i < 40; ++i) {
    mavuWait(MavuCinemaOperations(api()).watchMessage(
        room, QStringLiteral("Сообщение ") + QString::number(i)));
  }

  Follower ivan(options(), quick);
  MavuApi& ivanApi = ivan.api;
  MavuWatchParty& follower = ivan.party;
  MavuApi* client = &ivanApi;
  MavuWatchPanel panel(follower, [client] { return friendsOf(client); });
  panel.resize(360, 480);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  mavuWait(follower.join(room));
  ASSERT_TRUE(until([&] { return follower.messages().size() == 40; }));
  EXPECT_EQ(label(panel, "watchRole"), QStringLiteral("Просмотр с ведущим"));
  EXPECT_EQ(label(panel, "watchRoleStatus"), QStringLiteral("Позиция и пауза следуют за ведущим"));
  EXPECT_TRUE(panel.findChild<MavuIconButton*>(QStringLiteral("watchResync"))->isVisible());
  EXPECT_FALSE(panel.findChild<QPushButton*>(QStringLiteral("watchInviteFriends"))->isVisible());
  // Entering the room scrolls to the newest message, with nothing unread.
  QScrollBar* bar = panel.chat()->verticalScrollBar();
  // A bar with no range yet has value and maximum both 0 and would count as being at the end, so a
  // maximum above 0 is asked for as well.
  ASSERT_TRUE(until([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
  EXPECT_EQ(panel.unread(), 0);

  // Scrolled up, two messages of others and one's own: two unread.
  bar->setValue(0);
  mavuWait(MavuCinemaOperations(api()).watchMessage(room, QStringLiteral("Раз")));
  mavuWait(MavuCinemaOperations(ivanApi).watchMessage(room, QStringLiteral("Мой")));
  mavuWait(MavuCinemaOperations(api()).watchMessage(room, QStringLiteral("Два")));
  // 40 + 3 = 43: one's own message has to arrive too, or the count of two would not show that it
  // was left out.
  ASSERT_TRUE(until([&] { return follower.messages().size() == 43; }));
  EXPECT_EQ(panel.unread(), 2);
  auto* unreadButton = panel.findChild<MavuIconButton*>(QStringLiteral("watchUnread"));
  EXPECT_TRUE(unreadButton->isVisible());
  EXPECT_EQ(unreadButton->toolTip(), QStringLiteral("К новым сообщениям · 2"));
  // Pressing it scrolls to the end, which reads them.
  unreadButton->click();
  ASSERT_TRUE(until([&] { return panel.unread() == 0; }));
  EXPECT_FALSE(unreadButton->isVisible());
}

TEST_F(WatchPanelTest, TheInvitePickerOffersOnlyTheFreePlaces) {
  MavuWatchParty party(MavuCinemaOperations(api()), 501, quick);
  StillWatchPlayer player;
  party.attach(&player);
  MavuApi* client = &api();
  MavuWatchPanel panel(party, [client] { return friendsOf(client); });
  int offeredMaximum = -1;
  QStringList offeredIds;
  panel.setPickerHook([&](const QList<MavuWatchFriend>& friends, int maximum, bool create) {
    // The same hook serves both pickers; false tells that this one invites to a room that exists
    // already.
    EXPECT_FALSE(create);
    offeredMaximum = maximum;
    for (const MavuWatchFriend& person : friends) offeredIds << person.userId;
    // A list that is present but empty, unlike std::nullopt: the picker gave an answer, and the
    // answer names nobody.
    return std::optional<QStringList>(QStringList{});
  });
  panel.resize(360, 640);
  panel.show();
  mavuWait(party.create({QStringLiteral("1003")}));
  // The picker's limit depends on the invitations the party knows of, so the one to 1003 must be
  // there before inviteFriends() runs.
  ASSERT_TRUE(until([&] { return party.room()->invites().size() == 1; }));
  // One member and one invitation: two places left; nothing ticked invites nobody.
  mavuWait(panel.inviteFriends());
  // 4 places - 1 member - 1 invitation = 2, and the friend already invited is not offered again.
  EXPECT_EQ(offeredMaximum, 2);
  EXPECT_FALSE(offeredIds.contains(QStringLiteral("1003")));
  EXPECT_EQ(callCount(QStringLiteral("mavu/watch/invite")), 0);
  EXPECT_FALSE(panel.picking());
}

TEST_F(WatchPanelTest, TheStageShowsTheLiveBadgeAndNewMessagesForAWhile) {
  MavuWatchParty party(MavuCinemaOperations(api()), 501, quick);
  StillWatchPlayer player;
  party.attach(&player);
  int opened = 0;
  QWidget picture;
  picture.resize(640, 360);
  auto* stage = new MavuWatchStage(
      party, [&] { ++opened; }, &picture);
  // Short, so that the wait for the message to go does not hold up the test.
  stage->setHideDelay(200ms);
  stage->place(picture.size(), false);
  picture.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&picture));
  EXPECT_FALSE(stage->isVisible());

  mavuWait(party.create());
  ASSERT_TRUE(stage->isVisible());
  EXPECT_TRUE(stage->badge()->text().contains(QStringLiteral("LIVE")));
  EXPECT_TRUE(stage->badge()->text().endsWith(QStringLiteral("1")));
  EXPECT_FALSE(stage->chatVisible());
  stage->badge()->click();
  EXPECT_EQ(opened, 1);

  // A message shows, server text as plain text, then goes after the delay.
  EXPECT_TRUE(mavuWait(party.sendMessage(QStringLiteral("<b>Смотрите</b>"))));
  // Looked at as soon as the send is over, because the message hides by itself after the 200 ms
  // set above.
  ASSERT_TRUE(stage->chatVisible());
  auto* text = stage->findChild<QLabel*>(QStringLiteral("watchStageText"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), QStringLiteral("<b>Смотрите</b>"));
  // text() returns the same string whether or not the tags are rendered, so the format is checked
  // separately: under Qt's automatic format the tags would turn into bold type.
  EXPECT_EQ(text->textFormat(), Qt::PlainText);
  ASSERT_TRUE(until([&] { return !stage->chatVisible(); }));

  mavuWait(party.leave());
  EXPECT_FALSE(stage->isVisible());
}

// The panel's intro and a follower's room with the chat, saved in each design
// to be looked at.
TEST_F(WatchPanelTest, PicturesOfThePanelInEachDesign) {
  MavuThemeController::instance().install();
  MavuWatchParty host(MavuCinemaOperations(api()), 501, quick);
  StillWatchPlayer hostPlayer;
  host.attach(&hostPlayer);
  mavuWait(host.create({QStringLiteral("1003")}));
  const QString room = host.roomId();
  mavuWait(MavuCinemaOperations(api()).watchMessage(room, QStringLiteral("Начинаем через минуту")));

  Follower ivan(options(), quick);
  MavuApi& ivanApi = ivan.api;
  MavuWatchParty& follower = ivan.party;
  MavuApi* client = &ivanApi;
  MavuWatchPanel panel(follower, [client] { return friendsOf(client); });
  panel.resize(360, 640);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  // The appearance is shared by the whole process. The guard puts it back even when an ASSERT
  // leaves the test early, so later tests don't inherit the last design.
  const auto restore = qScopeGuard([] { MavuAppearance::instance().resetForTesting(); });
  const QString folder = mavu::test::outputDir(QStringLiteral("cinema_screens"));
  // Saves one picture for each design. A failed ASSERT in here leaves only this lambda, and the
  // test goes on after the call.
  const auto save = [&](const char* what) {
    for (const auto& design : mavu::test::kDesigns) {
      MavuAppearance::instance().showForTesting(design.design);
      // Lets the updates queued by the change of design run before the panel is grabbed.
      QApplication::processEvents();
      const QImage picture = panel.grab().toImage();
      ASSERT_FALSE(picture.isNull());
      EXPECT_TRUE(picture.save(QStringLiteral("%1/watch_panel_%2_%3.png")
                                   .arg(folder, QLatin1String(what), design.name)));
    }
  };
  // Taken before join(), while the follower has no room and the panel still shows its intro.
  save("intro");

  mavuWait(follower.join(room));
  mavuWait(MavuCinemaOperations(ivanApi).watchMessage(room, QStringLiteral("Я тут, жду")));
  // The party's list can be ahead of the widgets, so the wait also asks for the follower's own
  // bubble before the picture is taken.
  ASSERT_TRUE(until([&] {
    return follower.messages().size() == 2 &&
           panel.findChild<QWidget*>(QStringLiteral("watchMessageMine")) != nullptr;
  }));
  save("room");
  // The bubbles shown follow each design, not the one they came in under.
  for (const auto& design : mavu::test::kDesigns) {
    MavuAppearance::instance().showForTesting(design.design);
    QApplication::processEvents();
    const QList<QLabel*> bodies = panel.findChildren<QLabel*>(QStringLiteral("watchMessageBody"));
    ASSERT_EQ(bodies.size(), 2);
    for (QLabel* body : bodies) {
      // The label carries whose message it is as a dynamic property, which picks the colour
      // expected below.
      const bool mine = body->property("mine").toBool();
      const QImage bubble = body->grab().toImage();
      // Samples the middle of the third row below the top one: away from the corners and near the
      // edge, to meet the background and not a letter. The expected colour is read after the
      // switch, so it belongs to the design now shown.
      EXPECT_EQ(bubble.pixelColor(bubble.width() / 2, 3).rgb(),
                (mine ? CinemaColors::action() : MavuColors::card2()).rgb())
          << design.name << (mine ? " mine" : " theirs");
    }
  }
}
