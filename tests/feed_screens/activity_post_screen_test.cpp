// The page a notification's post opens: the identity rule of its answer, the
// tile with activity interaction, "Публикация недоступна" and its retry.
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

#include "operations_fixture.h"
#include "screens/feed/mavu_activity_post_screen.h"
#include "screens/feed/mavu_post_tile.h"
#include "services/feed/mavu_activity_post_state.h"
#include "services/feed/mavu_post_tile_state.h"
#include "widgets/common/mavu_circular_progress.h"

namespace {

constexpr int kWait = 5000;
const QString kRoute = QStringLiteral("mavu/activity/post");

}  // namespace

TEST(ActivityPostIdentity, ComparesThePhotoOrThePostIdAsText) {
  const QJsonObject photoAnswer{{"post_id", 12}, {"activity_photo_id", 55}};
  const struct {
    QJsonObject record;
    const char* target;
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
    EXPECT_EQ(MavuActivityPostState::matches(c.record, QString::fromLatin1(c.target), c.photo),
              c.matches)
        << c.target << " photo " << c.photo;
  }
}

class ActivityPostScreen : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }
};

TEST_F(ActivityPostScreen, APhotoNotificationShowsItsPostAsAnActivityTile) {
  answerDataOnce(kRoute, QJsonObject{{"post_id", "12"},
                                     {"activity_photo_id", "55"},
                                     {"author_name", "Автор"},
                                     {"text", "Фото дня"}});
  MavuActivityPostScreen page(
      std::make_unique<MavuActivityPostState>(api(), QStringLiteral("55"), true), false);
  page.resize(700, 800);
  page.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.tile() != nullptr; }, kWait));
  EXPECT_FALSE(page.spinner()->isVisible());
  EXPECT_FALSE(page.unavailableLine()->isVisible());
  EXPECT_EQ(page.tile()->textLabel()->text(), QStringLiteral("Фото дня"));
  EXPECT_TRUE(page.tile()->state().inputs().activity);
  EXPECT_FALSE(page.tile()->state().inputs().bookmark);
  const MavuGatewayCall call = lastCall(kRoute);
  EXPECT_EQ(call.query.value("id").toString(), QStringLiteral("55"));
  EXPECT_EQ(call.query.value("photo").toInteger(), 1);
}

TEST_F(ActivityPostScreen, AnotherPostOrAFailureIsUnavailableAndRetryAsksAgain) {
  answerDataOnce(kRoute, QJsonObject{{"post_id", "12"}});
  MavuActivityPostScreen page(
      std::make_unique<MavuActivityPostState>(api(), QStringLiteral("55"), false), true);
  page.resize(700, 800);
  page.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.unavailableLine()->isVisible(); }, kWait));
  EXPECT_EQ(page.unavailableLine()->text(), QStringLiteral("Публикация недоступна"));
  EXPECT_EQ(page.tile(), nullptr);

  answerOnce(kRoute, QJsonObject{{"status", "error"}, {"message", "Сбой"}}, 500);
  page.retryButton()->click();
  EXPECT_TRUE(page.spinner()->isVisible()) << "progress until the new answer";
  EXPECT_FALSE(page.unavailableLine()->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.unavailableLine()->isVisible(); }, kWait));
  EXPECT_FALSE(page.unavailableLine()->text().contains(QStringLiteral("Сбой")));

  answerDataOnce(kRoute, QJsonObject{{"post_id", "55"}, {"text", "Нашлась"}});
  page.retryButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.tile() != nullptr; }, kWait));
  EXPECT_TRUE(page.tile()->state().inputs().openComments);
  EXPECT_EQ(gateway.callsTo(kRoute).size(), 3);
}
