// The page a notification's post opens: the identity rule of its answer, the
// tile with activity interaction, "Публикация недоступна" and its retry.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

#include "feed/feed_test_services.h"
#include "mavu_feed_demo.h"
#include "operations_fixture.h"
#include "screens/feed/mavu_activity_post_screen.h"
#include "screens/feed/mavu_post_tile.h"
#include "services/feed/mavu_activity_post_state.h"
#include "services/feed/mavu_feed_rules.h"
#include "services/feed/mavu_post_tile_state.h"
#include "services/feed/post_comments_sheet_state.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"

namespace {

// Loads a single post through a local gateway and checks what the page shows when its record is
// accepted, refused or not delivered. Most page tests queue a one-time answer for the route, show
// the page, then spin the event loop until the tile or the unavailable line appears. An answer has
// to be queued before the request that consumes it, so each retry gets its own before the click.
// The demo data test works on seeded notifications instead and drives the state without a page.
constexpr int kActivityPostScreenWait = 5000;
const QString kRoute = QStringLiteral("mavu/activity/post");

}  // namespace

// The record's id is compared as a string: the number 12 in the answer matches "12", while "012"
// does not, since nothing is compared by numeric value. An empty record does not match an empty
// target either, so two absent ids never count as the same post.
TEST(ActivityPostIdentity, ComparesThePhotoOrThePostIdAsText) {
  const QJsonObject photoAnswer{{"post_id", 12}, {"activity_photo_id", 55}};
  const struct {
    QJsonObject record;
    const char* target;
    // Chooses the id that counts: true compares activity_photo_id, false compares post_id. Target
    // "55" therefore fits photoAnswer only as a photo and "12" only as a post; a record without a
    // photo id cannot fit a photo.
    bool photo;
    bool matches;
  } cases[] = {
      {photoAnswer, "55", true, true},
      {photoAnswer, "55", false, false},
      {photoAnswer, "12", false, true},
      {QJsonObject{{"post_id", "12"}}, "12", true, false},
      {QJsonObject{{"post_id", "012"}}, "12", false, false},
      {QJsonObject{}, "", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mavu::feed::activityPostMatches(c.record, QString::fromLatin1(c.target), c.photo),
              c.matches)
        << c.target << " photo " << c.photo;
  }
}

class ActivityPostScreen : public OperationsFixture {
 protected:
  // Runs before each test body, so the states below are built on an api() that has already signed
  // in.
  void SetUp() override { signInDemo(); }
};

TEST_F(ActivityPostScreen, APhotoNotificationShowsItsPostAsAnActivityTile) {
  answerDataOnce(kRoute, QJsonObject{{"post_id", "12"},
                                     {"activity_photo_id", "55"},
                                     {"author_name", "Автор"},
                                     {"text", "Фото дня"}});
  // The state's last argument marks "55" as a photo id, so the record is accepted by its
  // activity_photo_id although its post_id is 12. The page's own last argument reaches the tile as
  // openComments; the next test passes true and reads it back.
  MavuActivityPostScreen page(std::make_unique<MavuActivityPostState>(mavuTestPostServices(api()),
                                                                      QStringLiteral("55"), true),
                              false);
  page.resize(700, 800);
  page.show();
  // The tile stays null until a record is accepted, and the checks below dereference it, hence an
  // assertion and not an expectation.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.tile() != nullptr; }, kActivityPostScreenWait));
  EXPECT_FALSE(page.spinner()->isVisible());
  EXPECT_FALSE(page.unavailableLine()->isVisible());
  EXPECT_EQ(page.tile()->textLabel()->text(), QStringLiteral("Фото дня"));
  EXPECT_TRUE(page.tile()->state().inputs().activity);
  EXPECT_FALSE(page.tile()->state().inputs().bookmark);
  const MavuGatewayCall call = lastCall(kRoute);
  EXPECT_EQ(call.query.value("id").toString(), QStringLiteral("55"));
  // The flag travels with the id, because the number alone does not tell a photo from a post.
  EXPECT_EQ(call.query.value("photo").toInteger(), 1);
}

TEST_F(ActivityPostScreen, AnotherPostOrAFailureIsUnavailableAndRetryAsksAgain) {
  // A successful answer, but for post 12 while 55 was asked for: the identity rule refuses it, and
  // the page must end as it would after a failure.
  answerDataOnce(kRoute, QJsonObject{{"post_id", "12"}});
  MavuActivityPostScreen page(std::make_unique<MavuActivityPostState>(mavuTestPostServices(api()),
                                                                      QStringLiteral("55"), false),
                              true);
  page.resize(700, 800);
  page.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.unavailableLine()->isVisible(); },
                              kActivityPostScreenWait));
  EXPECT_EQ(page.unavailableLine()->text(), QStringLiteral("Публикация недоступна"));
  EXPECT_EQ(page.tile(), nullptr);

  // Queued ahead of the click, because the click itself starts the request.
  answerOnce(kRoute, QJsonObject{{"status", "error"}, {"message", "Сбой"}}, 500);
  page.retryButton()->click();
  // No event loop turn lies between the click and these two checks, so the click must switch to
  // progress at once. If the old line stayed visible, the wait below would end before the new
  // answer came.
  EXPECT_TRUE(page.spinner()->isVisible()) << "progress until the new answer";
  EXPECT_FALSE(page.unavailableLine()->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.unavailableLine()->isVisible(); },
                              kActivityPostScreenWait));
  // The server's own message is not passed on to the reader; the page keeps its own wording.
  EXPECT_FALSE(page.unavailableLine()->text().contains(QStringLiteral("Сбой")));

  // This time post_id equals the target "55", so the same page recovers and builds its tile.
  answerDataOnce(kRoute, QJsonObject{{"post_id", "55"}, {"text", "Нашлась"}});
  page.retryButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.tile() != nullptr; }, kActivityPostScreenWait));
  EXPECT_TRUE(page.tile()->state().inputs().openComments);
  // The first load plus two clicks: neither the foreign record nor the error made the page ask
  // again by itself.
  EXPECT_EQ(gateway.callsTo(kRoute).size(), 3);
}

TEST_F(ActivityPostScreen, UnavailableReadsUnderTheBarWithItsRetryRightBelow) {
  answerOnce(kRoute, QJsonObject{{"status", "error"}, {"message", "Сбой"}}, 500);
  MavuActivityPostScreen page(std::make_unique<MavuActivityPostState>(mavuTestPostServices(api()),
                                                                      QStringLiteral("55"), false),
                              false);
  page.resize(1280, 720);
  page.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.unavailableLine()->isVisible(); },
                              kActivityPostScreenWait));
  // Lets pending layout work finish, so the positions measured below are the settled ones.
  QApplication::processEvents();
  const auto* back = page.findChild<MavuIconButton*>(QStringLiteral("activityPostBack"));
  ASSERT_NE(back, nullptr);
  EXPECT_LT(back->mapTo(&page, QPoint(0, 0)).y(), 24) << "the bar stays at the top";
  // Both rectangles are mapped to the page, which makes them comparable whatever parents the two
  // widgets have.
  const QRect line(page.unavailableLine()->mapTo(&page, QPoint(0, 0)),
                   page.unavailableLine()->size());
  const QRect retry(page.retryButton()->mapTo(&page, QPoint(0, 0)), page.retryButton()->size());
  EXPECT_GE(retry.top(), line.bottom());
  // QRect::bottom() is the last row inside the rectangle, so a retry touching the line gives 1,
  // and a difference below 32 leaves at most 30 free rows.
  EXPECT_LT(retry.top() - line.bottom(), 32) << "the retry goes with its line";
  // On a page 720 high the line's centre may lie between 270 and 450: the middle, 360, give or
  // take 90.
  EXPECT_NEAR(line.center().y(), page.height() / 2, page.height() / 8);
}

TEST_F(ActivityPostScreen, EveryDemoNotificationAboutAPostOrPhotoOpensIt) {
  seedFeedShowcase(gateway);
  seedNotificationsDemoData(gateway);
  int opened = 0;
  for (const QJsonValue& value : model().notifications.value(1001)) {
    const QString type = value[QLatin1String("target_type")].toString();
    // Prefixes are tested, not whole names, so the types ending in "_comments" are opened too;
    // other targets are skipped.
    if (!type.startsWith(QLatin1String("post")) && !type.startsWith(QLatin1String("photo")))
      continue;
    const QString target = value[QLatin1String("target_id")].toString();
    MavuActivityPostState state(mavuTestPostServices(api()), target,
                                type.startsWith(QLatin1String("photo")));
    state.start();
    // Loading ends on success and on failure alike, so a target that cannot be opened is reported
    // by the next check with its type and id.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isLoading(); }, kActivityPostScreenWait));
    EXPECT_NE(state.post(), nullptr) << type.toStdString() << " " << target.toStdString();
    ++opened;
    if (!type.endsWith(QLatin1String("_comments"))) continue;
    // The comments the notification is about are there, as the tile reads them.
    PostCommentsSheetState::Inputs inputs;
    // The target id is passed on unchanged for posts and photos alike, with activity set as on the
    // tile.
    inputs.postId = target;
    inputs.activity = true;
    PostCommentsSheetState comments(mavuTestPostServices(api()), inputs);
    wait(comments.load());
    EXPECT_FALSE(comments.comments().isEmpty()) << type.toStdString();
  }
  // Keeps the loop from passing without work: with no matching notification, none of the checks
  // above would run.
  EXPECT_GE(opened, 3) << "a post, its comments and a photo's comments";
}

TEST_F(ActivityPostScreen, EscapeFromWithinTheTileGoesBack) {
  answerDataOnce(kRoute, QJsonObject{{"post_id", "12"}, {"text", "Публикация дня"}});
  MavuPageStack stack(new QWidget);
  stack.resize(700, 800);
  stack.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
  // The stack owns the page once it is pushed, and the guarded pointer turns null when the page is
  // deleted, which is how leaving it is observed.
  QPointer<MavuActivityPostScreen> page =
      new MavuActivityPostScreen(std::make_unique<MavuActivityPostState>(
                                     mavuTestPostServices(api()), QStringLiteral("12"), false),
                                 false);
  stack.push(page);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->tile() != nullptr; }, kActivityPostScreenWait));
  // The key goes to the tile and not to the page, so it has to travel up from the child before the
  // page is left.
  QTest::keyClick(page->tile(), Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return page.isNull(); }, kActivityPostScreenWait));
  // The root widget is not counted in the depth, so zero means that only the root remains.
  EXPECT_EQ(stack.depth(), 0);
}
