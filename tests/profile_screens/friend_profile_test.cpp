// Another user's page over the local gateway: its loads and their
// generations, the failure texts, the official page, the header, actions and
// "about" card, paging, the reload on resume and after the chat.
#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QRegularExpression>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "operations_fixture.h"
#include "profile_test_pictures.h"
#include "profile_test_services.h"
#include "screens/feed/mavu_post_tile.h"
#include "screens/home/mavu_system_profile_header.h"
#include "screens/profile/friend_profile_screen.h"
#include "screens/profile/friend_profile_state.h"
#include "screens/profile/professional_profile_state.h"
#include "services/feed/mavu_post_tile_state.h"
#include "services/notifications/mavu_app_lifecycle.h"
#include "services/notifications/mavu_notifications.h"
#include "support/test_paths.h"
#include "support/test_pull.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_pull_to_refresh.h"

namespace {

// The gateway path of the one request that carries a profile with its posts. Prepared answers,
// faults and call counts in the tests are all keyed by it.
const QString kSummary = QStringLiteral("mavu/profile/summary");

// The author id matches the user built by ivanData. The post id is sent as text, so the checks on
// id() compare with strings such as "1".
QJsonObject post(int id) {
  return QJsonObject{{"post_id", QString::number(id)},
                     {"author_id", "1003"},
                     {"text", QStringLiteral("Запись %1").arg(id)},
                     {"user_name", "ivan"},
                     {"time", "2026-12-01T10:00:00Z"}};
}

// A summary of ivan (1003) in the service's shape, with `extra` on top.
QJsonObject ivanData(QJsonObject extra = {}, QJsonObject user = {}) {
  // `user` is merged into the record before the record goes into `data`, because QJsonObject has
  // value semantics and a later change to `record` would not reach `data`.
  QJsonObject record{{"user_id", "1003"},
                     {"user_name", "ivan"},
                     {"user_firstname", "Иван"},
                     {"user_lastname", "Петров"},
                     {"friends_count", 4}};
  // insert() replaces an existing key, so {"friends_count", 0} in `user` takes the place of the 4
  // above. In the same way a "user" key in `extra` would replace the whole record, not merge with
  // it.
  for (auto it = user.begin(); it != user.end(); ++it) record.insert(it.key(), it.value());
  QJsonObject data{{"profile_view_version", 1}, {"user", record}, {"can_message", true}};
  for (auto it = extra.begin(); it != extra.end(); ++it) data.insert(it.key(), it.value());
  return data;
}

// Each test opens a page with open(), waits with waitLoaded() and then looks at widgets through
// child(), shown() and text(), or at the data through state(). Prepared answers serve one request
// each, so a test must queue one just before the step that is to consume it.
class FriendProfileTest : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }
  // The screen was given a bare pointer to the notifications, so the stack that holds the screen
  // goes first.
  void TearDown() override {
    stack.reset();
    notifications.reset();
  }

  // The page inside a page stack, as the home shows it.
  FriendProfileScreen* open(const QString& userId, FriendProfileHooks hooks = {}) {
    // May be called several times in one test: the stack, the notifications and the state are all
    // made anew, and `screen` and state() then refer to the newest page only. Widgets found on an
    // earlier page must not be used after that.
    notifications = std::make_unique<MavuNotifications>(api(), &lifecycle, nullptr);
    stack = std::make_unique<MavuPageStack>(new QWidget);
    // Wide enough for the two profile buttons to stand in one row; the layout test narrows the
    // stack from here.
    stack->resize(520, 900);
    stack->show();
    auto* state = new FriendProfileState(profileTestServices(api()), userId, &lifecycle);
    screen = new FriendProfileScreen(state, notifications.get(), std::move(hooks));
    stack->push(screen);
    return screen;
  }
  FriendProfileState& state() { return screen->state(); }
  // Returns at once if no load is running, so the load must have begun before the call. Where a
  // reload starts later, a test first waits for the call count to rise. A failed ASSERT here
  // leaves only this helper, and the test goes on.
  void waitLoaded() {
    ASSERT_TRUE(QTest::qWaitFor([this] { return !state().loading(); }, 20000));
  }
  // A child of the page, never one of a body that is being replaced.
  template <typename T = QWidget>
  T* child(const char* name) {
    // Climbs from the widget, itself included, to the nearest "profileBody". With no such ancestor
    // the widget lies outside the body and is accepted; otherwise the body found must be the
    // screen's current one. Without this check a name could match a widget of the old body while
    // both exist.
    for (T* widget : screen->findChildren<T*>(QString::fromLatin1(name))) {
      QWidget* body = widget;
      while (body && body->objectName() != QLatin1String("profileBody"))
        body = body->parentWidget();
      if (!body || body == screen->body()) return widget;
    }
    return nullptr;
  }
  // False both for a hidden widget and for one that doesn't exist. Tests that need the widget to
  // be absent check child() instead. isVisibleTo() asks about visibility relative to the page, so
  // the state of the window around it doesn't matter.
  bool shown(const char* name) {
    QWidget* widget = child(name);
    return widget && widget->isVisibleTo(screen);
  }
  // A missing label reads as an empty string, so a comparison with an expected text fails without
  // a crash.
  QString text(const char* name) {
    auto* label = child<QLabel>(name);
    return label ? label->text() : QString();
  }
  // Demands a visible button, because QAbstractButton::click() would also work on a hidden one and
  // a test could then pass through a control the user can't reach.
  void click(const char* name) {
    auto* button = child<QAbstractButton>(name);
    ASSERT_TRUE(button) << name;
    ASSERT_TRUE(button->isVisibleTo(screen)) << name;
    button->click();
  }

  // Declared before the objects that are given its address, so it is destroyed after them.
  MavuAppLifecycle lifecycle;
  std::unique_ptr<MavuNotifications> notifications;
  std::unique_ptr<MavuPageStack> stack;
  FriendProfileScreen* screen = nullptr;
};

TEST_F(FriendProfileTest, FailuresShowTheirTextAndRetryLoadsAgain) {
  // `calls` is the number of summary requests expected: "015" fails without any request, while the
  // other two ids are asked for once and come back as unavailable, which has its own text.
  const struct {
    const char* id;
    QString text;
    qsizetype calls;
  } cases[] = {{"015", FriendProfileState::kLoadFailed, 0},
               {"999999", FriendProfileState::kUnavailable, 1},
               {"1008", FriendProfileState::kUnavailable, 1}};
  for (const auto& c : cases) {
    // The count is checked per case, so the calls of the previous case have to go before open()
    // starts the next load.
    gateway.clearCalls();
    open(QString::fromLatin1(c.id));
    waitLoaded();
    EXPECT_EQ(text("errorText"), c.text) << c.id;
    EXPECT_EQ(callCount(kSummary), c.calls) << c.id;
    EXPECT_EQ(screen->bar()->title(), QStringLiteral("Профиль"));
    EXPECT_TRUE(shown("retry"));
  }
  // A malformed answer is a load failure too; the retry then succeeds.
  open(QStringLiteral("1003"));
  waitLoaded();
  // The version is sent as the text "1" where ivanData normally has the number 1, and that alone
  // makes the answer malformed. It is queued after the first load so that the refresh consumes it.
  answerDataOnce(kSummary, ivanData({{"profile_view_version", "1"}}));
  screen->refreshButton()->click();
  // No events run between the click and these two checks, so the load has to begin, and the button
  // has to be disabled, within the click itself.
  EXPECT_TRUE(state().loading());
  EXPECT_FALSE(screen->refreshButton()->isEnabled());
  waitLoaded();
  EXPECT_EQ(state().error(), FriendProfileState::kLoadFailed);
  // The malformed answer was good for one request, so this one gets the gateway's ordinary answer.
  click("retry");
  waitLoaded();
  ASSERT_TRUE(state().profile().has_value());
  EXPECT_TRUE(shown("visitorHeader"));
}

TEST_F(FriendProfileTest, TheOfficialPageHasItsHeaderAndNoVisitorParts) {
  open(QStringLiteral("2"));
  waitLoaded();
  EXPECT_EQ(screen->bar()->title(), QStringLiteral("Страница Mavu"));
  EXPECT_TRUE(child<MavuSystemProfileHeader>("systemProfileHeader"));
  for (const char* name : {"visitorHeader", "visitorActions", "visitorAbout", "writeMessage",
                           "openGifts", "visitor-friends-count"}) {
    // The visitor parts must not exist at all on this page; being hidden is not enough.
    EXPECT_FALSE(child(name)) << name;
  }
  EXPECT_TRUE(child("postsHeading"));
  // Every Tab stop is a control that draws its ring, never the page or its
  // scroll area.
  QWidget* start = screen->bar()->findChild<QAbstractButton*>();
  ASSERT_TRUE(start);
  int stops = 0;
  // Qt's focus chain is a ring over the whole window, so the walk ends when it comes back to
  // `start`, which is not counted itself.
  for (QWidget* widget = start->nextInFocusChain(); widget != start && stops < 200;
       widget = widget->nextInFocusChain()) {
    // TabFocus is a single bit of the policy. StrongFocus contains it and passes the test, while
    // ClickFocus and NoFocus don't. Widgets outside the page are dropped by the visibility check.
    if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(screen)) continue;
    ++stops;
    EXPECT_FALSE(qobject_cast<QAbstractScrollArea*>(widget)) << widget->objectName().toStdString();
    EXPECT_NE(widget, screen);
  }
  EXPECT_GE(stops, 3);

  // The same id under another user name is an ordinary user.
  answerDataOnce(
      kSummary,
      QJsonObject{
          {"profile_view_version", 1},
          {"is_system_account", true},
          {"user", QJsonObject{{"user_id", 2}, {"user_name", "mavu"}, {"user_verified", true}}}});
  // The answer above still says is_system_account and user_verified, so neither flag is enough to
  // make the page official when the user name differs.
  screen->refreshButton()->click();
  waitLoaded();
  EXPECT_EQ(screen->bar()->title(), QStringLiteral("Профиль"));
  EXPECT_FALSE(child<MavuSystemProfileHeader>("systemProfileHeader"));
  EXPECT_TRUE(shown("visitorHeader"));
}

TEST_F(FriendProfileTest, TheOfficialTileRunsItsActionOrOpensTheServiceDialog) {
  int opened = 0;
  FriendProfileHooks hooks;
  // With this hook set the tile only calls it and the stack stays at one page; without it the
  // screen pushes its own "systemNotifications" page.
  hooks.openSystemNotifications = [&opened] { ++opened; };
  open(QStringLiteral("2"), std::move(hooks));
  waitLoaded();
  auto* header = screen->findChild<MavuSystemProfileHeader*>();
  ASSERT_TRUE(header);
  header->serviceTile()->click();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(stack->depth(), 1);

  // The stack is new as well, so its depth starts from 1 again and 2 means exactly one pushed
  // page.
  open(QStringLiteral("2"));
  waitLoaded();
  screen->findChild<MavuSystemProfileHeader*>()->serviceTile()->click();
  EXPECT_EQ(stack->depth(), 2);
  EXPECT_EQ(stack->top()->objectName(), QStringLiteral("systemNotifications"));
}

TEST_F(FriendProfileTest, FriendsPillActionsAndAboutCard) {
  open(QStringLiteral("1003"));
  waitLoaded();
  EXPECT_EQ(text("friendsCountText"), QStringLiteral("Друзья · 3"));
  EXPECT_EQ(child("visitor-friends-count")->accessibleName(), QStringLiteral("Друзей: 3"));
  EXPECT_TRUE(shown("visitorIsFriend"));
  EXPECT_TRUE(shown("writeMessage"));
  // White on the action colour, as the button's label.
  const IconInk ink = iconInk(child<QPushButton>("writeMessage")->icon());
  // An empty icon would also have no dark pixels, so the ink count is checked first to prove that
  // something was drawn.
  EXPECT_GT(ink.inked, 10);
  EXPECT_EQ(ink.dark, 0);
  EXPECT_TRUE(shown("openGifts"));
  // His posts in the service's own shape: the author's name and a readable time.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !screen->body()->findChildren<PostTile*>().isEmpty(); }, 20000));
  PostTile* tile = screen->body()->findChildren<PostTile*>().first();
  EXPECT_EQ(tile->findChild<QLabel*>(QStringLiteral("postAuthor"))->text(),
            QStringLiteral("Иван Петров"));
  const QString time = tile->findChild<QLabel*>(QStringLiteral("postTime"))->text();
  // A time of digits only, such as 1700000000, would mean that a raw number reached the label.
  EXPECT_FALSE(QRegularExpression(QStringLiteral("^\\d+$")).match(time).hasMatch())
      << time.toStdString();
  // The biography and the details, the phone the service sent left out.
  EXPECT_TRUE(shown("visitorAbout"));
  QStringList values;
  for (QLabel* value : child("visitorAbout")->findChildren<QLabel*>("detailValue")) {
    values << value->text();
    EXPECT_EQ(value->textFormat(), Qt::PlainText);
  }
  // For people to look at.
  stack->grab().save(QDir(mavu::test::outputDir(QStringLiteral("profile_screens")))
                         .filePath(QStringLiteral("friend_profile_critic.png")));
  // The whole list is compared, so an extra value such as a phone, or a different order, fails the
  // test.
  EXPECT_EQ(values,
            QStringList({QStringLiteral("Санкт-Петербург"), QStringLiteral("Журнал «Экран»"),
                         QStringLiteral("https://ekran.example")}));

  // Hidden friends, no messaging: "Подарки" alone at the full width.
  open(QStringLiteral("1009"));
  waitLoaded();
  EXPECT_EQ(text("friendsCountText"), QStringLiteral("Друзья · скрыто"));
  EXPECT_EQ(child("visitor-friends-count")->accessibleName(),
            QStringLiteral("Количество друзей скрыто"));
  EXPECT_FALSE(child("writeMessage"));
  EXPECT_FALSE(shown("visitorIsFriend"));
  QWidget* buttons = child("profileButtons");
  // With no message button beside it, the gifts button takes the entire width of its container.
  EXPECT_EQ(child("openGifts")->width(), buttons->width());

  // A count of 0 is shown; blanks and no details give no "about" card.
  open(QStringLiteral("1003"));
  waitLoaded();
  // Zero is a real count and must not turn into the "hidden" text. The biography is three spaces,
  // which counts as blank, and ivanData sends no details, so nothing is left for the card.
  answerDataOnce(kSummary, ivanData({}, {{"friends_count", 0}, {"user_biography", "   "}}));
  screen->refreshButton()->click();
  waitLoaded();
  EXPECT_EQ(text("friendsCountText"), QStringLiteral("Друзья · 0"));
  EXPECT_FALSE(child("visitorAbout"));
}

TEST_F(FriendProfileTest, ButtonsStandSideBySideOnlyWhenWideEnough) {
  open(QStringLiteral("1003"));
  waitLoaded();
  auto* write = child("writeMessage");
  auto* gifts = child("openGifts");
  ASSERT_TRUE(write && gifts);
  // Positions are settled by the layout while events run, so the test waits for the geometry
  // instead of reading it once.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return write->y() == gifts->y() && write->x() < gifts->x(); }, 20000));
  stack->resize(250, 900);
  ASSERT_TRUE(QTest::qWaitFor([&] { return write->y() != gifts->y(); }, 20000));
  // Once stacked, both buttons have the same width.
  EXPECT_EQ(write->width(), gifts->width());
}

TEST_F(FriendProfileTest, PagingThroughThePosts) {
  // Queued before open(), because the opening load is the one that should receive the empty list.
  answerDataOnce(kSummary, ivanData({{"posts", QJsonArray()}}));
  open(QStringLiteral("1003"));
  waitLoaded();
  EXPECT_TRUE(shown("noPosts"));
  EXPECT_FALSE(child("postsPaging"));

  answerDataOnce(kSummary, ivanData({{"posts", QJsonArray{post(1), post(2)}}, {"next_page", 2}}));
  screen->refreshButton()->click();
  waitLoaded();
  EXPECT_EQ(screen->body()->findChildren<PostTile*>().size(), 2);
  EXPECT_TRUE(child("visitor-post-1"));
  // The page's posts come read as the feed's records, in the server's order.
  ASSERT_EQ(state().posts().size(), 2);
  EXPECT_EQ(state().posts()[0]->id(), QStringLiteral("1"));
  EXPECT_EQ(state().posts()[1]->id(), QStringLiteral("2"));
  // The tile's state is looked up by the tile's name, prefix included, and has to hold the very
  // record that is in posts().
  EXPECT_EQ(state().tileState(QStringLiteral("visitor-post-2"))->post(), state().posts()[1]);
  EXPECT_FALSE(child("firstPosts"));
  EXPECT_FALSE(child("pageText"));

  // next_page comes as a number in the previous answer and as text here; both forms must lead to a
  // "next" button.
  answerDataOnce(kSummary, ivanData({{"posts", QJsonArray{post(5)}}, {"next_page", "3"}}));
  click("nextPosts");
  waitLoaded();
  // The page asked for is the next_page of the answer before it. Pages count from 0 while the
  // label counts from 1, so page 2 reads "Стр. 3".
  EXPECT_EQ(lastCall(kSummary).query.value("page").toInt(), 2);
  EXPECT_EQ(text("pageText"), QStringLiteral("Стр. 3"));
  // A new page replaces the posts shown before and is not appended to them: two posts become one.
  ASSERT_EQ(state().posts().size(), 1);
  EXPECT_EQ(state().posts()[0]->id(), QStringLiteral("5"));
  EXPECT_TRUE(shown("firstPosts"));
  EXPECT_TRUE(shown("nextPosts"));
  EXPECT_EQ(iconInk(child<QPushButton>("nextPosts")->icon()).dark, 0);

  // A failed load keeps the page number of the last success.
  answerOnce(kSummary, QJsonObject{{"status", "error"}, {"message", "Ошибка"}}, 500);
  click("nextPosts");
  waitLoaded();
  // The failed request was for page 3, yet currentPage() stays at 2, while the posts are dropped.
  EXPECT_EQ(state().currentPage(), 2);
  EXPECT_TRUE(state().posts().isEmpty());

  click("retry");
  waitLoaded();
  // Retry goes back to the first page, neither to page 3 that failed nor to page 2 that was shown
  // last.
  EXPECT_EQ(lastCall(kSummary).query.value("page").toInt(), 0);
  EXPECT_EQ(state().currentPage(), 0);
  EXPECT_FALSE(child("pageText"));
}

TEST_F(FriendProfileTest, ResumeDuringALoadWinsOverTheHeldAnswer) {
  open(QStringLiteral("1003"));
  waitLoaded();
  answerDataOnce(kSummary, ivanData({{"posts", QJsonArray{post(5)}}, {"next_page", 4}}));
  screen->refreshButton()->click();
  waitLoaded();

  // Keeps the answer to the next request back until release(), so that a second load can overtake
  // it.
  auto gate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault held = MavuGatewayFault::held(
      gate, 200,
      QJsonObject{{"status", "success"}, {"data", ivanData({}, {{"user_name", "old"}})}});
  // Only the request of the "next" click is held; the load started by the resume must get the
  // ordinary answer.
  held.times = 1;
  gateway.setFault(kSummary, held);
  click("nextPosts");
  // The opening load, the refresh and the "next" click make three calls. Waiting for the third
  // makes sure that the held fault is taken by that click and not by the reload on resume.
  ASSERT_TRUE(QTest::qWaitFor([this] { return callCount(kSummary) == 3; }, 20000));
  lifecycle.report(MavuLifecycleState::paused);
  lifecycle.report(MavuLifecycleState::resumed);
  // loading() turns false when the newer load is done, even though the held one is still running.
  waitLoaded();
  EXPECT_EQ(state().currentPage(), 0);
  // Taken before the release, so any effect of the late answer would show as a changed generation.
  const quint64 applied = state().generation();
  gate->release();
  // The held answer arrives and changes nothing.
  ASSERT_TRUE(QTest::qWaitFor([this] { return state().runningLoads() == 0; }, 20000));
  EXPECT_EQ(state().generation(), applied);
  EXPECT_EQ(state().visitor().userName, QStringLiteral("ivan"));
  EXPECT_EQ(state().currentPage(), 0);
}

TEST_F(FriendProfileTest, ComingBackFromTheChatReloadsTheFirstPage) {
  // A QPointer, because the stack takes the widget over and it may be deleted on the way back.
  QPointer<QWidget> chat;
  MavuChatScreenArgs asked;
  FriendProfileHooks hooks;
  hooks.chatScreen = [&](const MavuChatScreenArgs& args) {
    asked = args;
    chat = new QWidget;
    chat->setObjectName("chat");
    return chat.data();
  };
  open(QStringLiteral("1003"), std::move(hooks));
  waitLoaded();
  const qsizetype before = callCount(kSummary);
  click("writeMessage");
  ASSERT_TRUE(chat);
  EXPECT_EQ(stack->top(), chat.data());
  EXPECT_EQ(asked.recipientId, QStringLiteral("1003"));
  EXPECT_EQ(asked.title, QStringLiteral("Иван Петров"));
  // The chat is opened by recipient; the profile passes no conversation id.
  EXPECT_FALSE(asked.conversationId.has_value());
  ASSERT_TRUE(stack->back());
  // The reload has to be seen at the gateway first, since waitLoaded() alone could return before
  // it has begun.
  ASSERT_TRUE(QTest::qWaitFor([&] { return callCount(kSummary) == before + 1; }, 20000));
  waitLoaded();
  EXPECT_EQ(lastCall(kSummary).query.value("page").toInt(), 0);
}

TEST_F(FriendProfileTest, ProfessionalRolesGetTheirSectionsInOrder) {
  open(QStringLiteral("1003"));
  waitLoaded();
  EXPECT_TRUE(child("professional-critic"));
  EXPECT_FALSE(child("professional-singer"));
  // Both roles: the critic's section first.
  open(QStringLiteral("1004"));
  waitLoaded();
  auto* sections = child("professionalSections");
  ASSERT_TRUE(sections);
  auto* critic = child("professional-critic");
  auto* singer = child("professional-singer");
  ASSERT_TRUE(critic && singer);
  // Compares places in the layout, so the order holds whatever the current geometry is.
  EXPECT_LT(sections->layout()->indexOf(critic), sections->layout()->indexOf(singer));
  // A page without roles has none.
  open(QStringLiteral("1005"));
  waitLoaded();
  EXPECT_FALSE(child("professionalSections"));
}

// Pulled past the top by the wheel or a drag, the page loads its first page
// of posts again, from whatever page it showed.
TEST_F(FriendProfileTest, PullingThePageDownReloadsTheFirstPage) {
  answerDataOnce(kSummary, ivanData({{"posts", QJsonArray{post(1)}}, {"next_page", 2}}));
  open(QStringLiteral("1003"));
  waitLoaded();
  auto* content = screen->findChild<QScrollArea*>(QStringLiteral("profileContent"));
  ASSERT_NE(content, nullptr);
  auto* pull = content->findChild<MavuPullToRefresh*>();
  ASSERT_NE(pull, nullptr);
  // Each round moves to page 2 first, so the return to page 0 is a real change. The answer to the
  // pull again has a next_page, which gives the following round its "next" button.
  for (const auto& gesture : mavu::test::kPullGestures) {
    SCOPED_TRACE(gesture.what);
    answerDataOnce(kSummary, ivanData({{"posts", QJsonArray{post(5)}}, {"next_page", 3}}));
    click("nextPosts");
    waitLoaded();
    ASSERT_EQ(state().currentPage(), 2);
    // A pull counts only from the top edge, so the content is scrolled there before the gesture.
    content->verticalScrollBar()->setValue(0);
    const qsizetype before = callCount(kSummary);
    answerDataOnce(kSummary, ivanData({{"posts", QJsonArray{post(1)}}, {"next_page", 2}}));
    gesture.pull(content);
    // The gesture itself must start the refresh, before the test waits for anything. The indicator
    // may end only when the load is over, which the check on loading() below confirms.
    EXPECT_TRUE(pull->refreshing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pull->refreshing(); }, 20000));
    EXPECT_FALSE(state().loading());
    EXPECT_EQ(callCount(kSummary), before + 1);
    EXPECT_EQ(lastCall(kSummary).query.value("page").toInt(), 0);
    EXPECT_EQ(state().currentPage(), 0);
  }
}

TEST_F(FriendProfileTest, ServerTextsArePlainAndF5Reloads) {
  answerDataOnce(kSummary,
                 ivanData({}, {{"user_biography", "<b>жирный</b>"}, {"user_name", "<i>x</i>"}}));
  open(QStringLiteral("1003"));
  waitLoaded();
  // The tags must appear literally. The text alone wouldn't prove that, since a QLabel with rich
  // text returns the same string, so the format is checked too.
  EXPECT_EQ(text("visitorBiography"), QStringLiteral("<b>жирный</b>"));
  EXPECT_EQ(child<QLabel>("visitorBiography")->textFormat(), Qt::PlainText);
  EXPECT_EQ(child<QLabel>("visitorHandle")->textFormat(), Qt::PlainText);
  const qsizetype before = callCount(kSummary);
  screen->setFocus();
  QTest::keyClick(screen, Qt::Key_F5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return callCount(kSummary) == before + 1; }, 20000));
  waitLoaded();
}

}  // namespace

namespace {

// Reads the raw "title" value, unlike trackTitle(): ".MP3" stays and a track without a title gives
// an empty string.
QStringList titlesOf(const QList<MavuTrackRecord>& tracks) {
  QStringList titles;
  for (const MavuTrackRecord& track : tracks) titles << track.map().value("title").toString();
  return titles;
}

QStringList titlesOf(const QList<MavuProfessionalReview>& reviews) {
  QStringList titles;
  for (const MavuProfessionalReview& review : reviews) titles << review.title;
  return titles;
}

}  // namespace

// Checks the filter and order rules on plain records, with no page or gateway. The tracks differ
// on purpose in spaces, letter case, duration type and missing fields.
TEST(ProfessionalRules, SearchAlbumFilterAndReviewOrders) {
  using namespace mavu::professional;
  const QList<MavuTrackRecord> tracks = {
      MavuTrackRecord(
          {{"title", "Рассвет.MP3"}, {"artist", "Вера"}, {"album", " Море "}, {"duration", "187"}}),
      MavuTrackRecord(
          {{"title", "Прибой"}, {"artist", "Вера"}, {"album", "Море"}, {"duration", 0}}),
      MavuTrackRecord({{"title", "Город"}, {"artist", "Гость"}, {"album", "азбука"}}),
      MavuTrackRecord({{"artist", "Вера"}})};
  // " Море " and "Море" become one album, and the track without an album adds none. Comparing
  // without lower-casing would put "Море" first, because capital Cyrillic letters have smaller
  // code points than small ones.
  EXPECT_EQ(albums(tracks), (QStringList{QStringLiteral("азбука"), QStringLiteral("Море")}))
      << "trimmed, once, by lower-cased text";
  EXPECT_EQ(trackTitle(tracks[0]), QStringLiteral("Рассвет"));
  EXPECT_EQ(trackTitle(tracks[3]), QStringLiteral("Трек"));
  // The duration is sent as the text "187": 187 seconds are 3 minutes and 7 seconds, hence 3:07.
  EXPECT_EQ(trackLine(tracks[0]), QStringLiteral("Вера · Море · 3:07"));
  EXPECT_EQ(trackLine(tracks[1]), QStringLiteral("Вера · Море")) << "no zero duration";
  const struct {
    const char* query;
    // No album, an empty one and one that no track has all mean "no filter"; the row with "Нет
    // такого" therefore expects all four tracks.
    std::optional<QString> album;
    QStringList titles;
  } singerRows[] = {
      {"", QStringLiteral("Море"), {"Рассвет.MP3", "Прибой"}},
      {"", QStringLiteral("Нет такого"), {"Рассвет.MP3", "Прибой", "Город", ""}},
      {"", QString(), {"Рассвет.MP3", "Прибой", "Город", ""}},
      {"  ГОСТЬ ", std::nullopt, {"Город"}},
      {"море", QStringLiteral("азбука"), {}},
  };
  // The query is trimmed and ignores case, so "  ГОСТЬ " finds the artist "Гость". Query and album
  // must both match: "море" together with "азбука" leaves nothing.
  for (const auto& row : singerRows) {
    EXPECT_EQ(titlesOf(shownTracks(tracks, QString::fromUtf8(row.query), row.album)), row.titles)
        << row.query << row.album.value_or(QStringLiteral("<none>")).toStdString();
  }

  const QList<MavuProfessionalReview> reviews = MavuProfessionalReview::readAll(
      {{{"title", "бег"}, {"text", "Старое"}, {"time", "2024-01-01T10:00:00Z"}},
       {{"title", "Аэлита"}, {"text", "Немое кино"}, {"time", "2024-03-01T10:00:00Z"}},
       {{"title", "Бег"}, {"text", "Пересмотр"}, {"time", "2025-01-01T10:00:00Z"}}});
  // The times in the list rise from 2024 to 2025, yet `recent` expects the order as given and
  // `oldest` its reverse. Neither sorts by time; both rely on the order in which the reviews came.
  EXPECT_EQ(titlesOf(shownReviews(reviews, {}, MavuReviewOrder::recent)),
            (QStringList{"бег", "Аэлита", "Бег"}));
  EXPECT_EQ(titlesOf(shownReviews(reviews, {}, MavuReviewOrder::oldest)),
            (QStringList{"Бег", "Аэлита", "бег"}));
  // Titles are compared without case, so "Бег" and "бег" are equal and the time decides: 2025
  // comes before 2024.
  EXPECT_EQ(titlesOf(shownReviews(reviews, {}, MavuReviewOrder::title)),
            (QStringList{"Аэлита", "Бег", "бег"}))
      << "equal titles: the later time first";
  EXPECT_EQ(titlesOf(shownReviews(reviews, QStringLiteral("немое"), MavuReviewOrder::recent)),
            QStringList{"Аэлита"})
      << "the text is searched";
  EXPECT_EQ(orderLabel(MavuReviewOrder::title), QStringLiteral("По названию фильма"));
}

TEST(ProfessionalRules, ReviewYearAndFilmAreWholeNumbersAboveZero) {
  const struct {
    // The same value is fed to both year and movie_id. Whole numbers above zero are accepted as
    // number or text, and everything else, from -4 to "19x9" and null, becomes 0, which stands for
    // "none".
    QJsonValue value;
    qint64 read;
  } rows[] = {{2020, 2020}, {"1999", 1999}, {0, 0}, {-4, 0}, {"19x9", 0}, {QJsonValue(), 0}};
  for (const auto& row : rows) {
    const MavuProfessionalReview review =
        MavuProfessionalReview::read({{"year", row.value}, {"movie_id", row.value}});
    EXPECT_EQ(review.year, row.read) << row.value.toVariant().toString().toStdString();
    EXPECT_EQ(review.movieId, row.read) << row.value.toVariant().toString().toStdString();
  }
  const MavuProfessionalReview titled = MavuProfessionalReview::read(
      {{"title", 7}, {"year", 2001}, {"time", "2024-03-01T10:00:00Z"}});
  EXPECT_EQ(titled.title, QStringLiteral("7")) << "texts in text form";
  EXPECT_TRUE(mavu::professional::reviewLine(titled).startsWith(QStringLiteral("2001 · ")));
  // An empty review gives an empty line, with neither a year of 0 nor a lone separator.
  EXPECT_EQ(mavu::professional::reviewLine(MavuProfessionalReview{}), QString());
}
