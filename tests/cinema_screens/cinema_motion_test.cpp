// Cards entering one after another and pages coming in over the page they
// cover, with the desktop's animations on, and standing still with them off.
#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <memory>

#include "screens/cinema/cinema_motion.h"
#include "theme/mavu_reduced_motion.h"

namespace {

constexpr int kCinemaMotionWait = 10000;

// Ten cards, 40 high and 50 apart, in a window of 400 by 600: the last one starts at 10 + 9 * 50 =
// 460 and ends at 500, so all of them lie in view. QPointer turns null when a test deletes its
// card.
class CinemaMotionTest : public ::testing::Test {
 protected:
  CinemaMotionTest() {
    mavuSetReducedMotionForTesting(false);
    window.resize(400, 600);
    for (int i = 0; i < 10; ++i) {
      auto* card = new QLabel(QStringLiteral("card %1").arg(i), &window);
      card->setGeometry(10, 10 + i * 50, 200, 40);
      cards.append(card);
    }
    window.show();
  }
  // The switch outlives the fixture, so it goes back to reduced whatever the test left it at.
  ~CinemaMotionTest() override { mavuSetReducedMotionForTesting(true); }

  QWidget window;
  QList<QPointer<QLabel>> cards;
};

}  // namespace

// 32 ms for each place up to a ceiling: 7 * 32 = 224 and 8 * 32 = 256, after which 9 and 40 get
// 256 too.
TEST_F(CinemaMotionTest, CardsStartEvery32MsUpTo256) {
  const std::pair<int, int> cases[] = {{0, 0},   {1, 32},  {2, 64},  {7, 224},
                                       {8, 256}, {9, 256}, {40, 256}};
  for (const auto& [index, delay] : cases) EXPECT_EQ(CinemaEntrance::delayFor(index), delay);
}

TEST_F(CinemaMotionTest, CardsComeInHiddenFirstAndStandAsTheyWereAfter) {
  QList<QPointer<CinemaEntrance>> entrances;
  for (int i = 0; i < cards.size(); ++i) {
    entrances.append(CinemaEntrance::start(cards.at(i), i));
    ASSERT_FALSE(entrances.last().isNull());
    // Hidden until its turn: the card paints nothing yet.
    EXPECT_NE(cards.at(i)->graphicsEffect(), nullptr);
  }
  const QRect place = cards.at(9)->geometry();
  // A card that goes before its turn takes its entrance with it.
  delete cards.at(5);
  EXPECT_TRUE(entrances.at(5).isNull());

  // Card 9 has the longest delay, shared with card 8. The entrance object may outlive its
  // finished() signal for a moment, so the loop below waits for each pointer to turn null before
  // it looks at the card.
  QSignalSpy last(entrances.at(9).data(), &CinemaEntrance::finished);
  ASSERT_TRUE(last.wait(kCinemaMotionWait));
  for (int i = 0; i < cards.size(); ++i) {
    if (i == 5) continue;
    ASSERT_TRUE(QTest::qWaitFor([&] { return entrances.at(i).isNull(); }, kCinemaMotionWait)) << i;
    EXPECT_EQ(cards.at(i)->graphicsEffect(), nullptr) << i;
  }
  EXPECT_EQ(cards.at(9)->geometry(), place);
  EXPECT_TRUE(window.findChildren<CinemaEntrance*>().isEmpty());
}

TEST_F(CinemaMotionTest, UnderReducedMotionNothingMoves) {
  mavuSetReducedMotionForTesting(true);
  EXPECT_EQ(CinemaEntrance::start(cards.at(0), 0), nullptr);
  EXPECT_EQ(cards.at(0)->graphicsEffect(), nullptr);
  EXPECT_EQ(CinemaPageRoute::enter(cards.at(1), cards.at(0)), nullptr);
  EXPECT_EQ(cards.at(1)->graphicsEffect(), nullptr);
  bool done = false;
  // Without motion the callback runs before leave() returns, so a caller that gets null has
  // nothing left to wait for.
  EXPECT_EQ(CinemaPageRoute::leave(cards.at(1), [&] { done = true; }), nullptr);
  EXPECT_TRUE(done);
}

TEST_F(CinemaMotionTest, APageComesInOverAStillOfTheOneItCoversAndGoesOutAgain) {
  QWidget* below = cards.at(0);
  QWidget* page = cards.at(1);
  below->setGeometry(0, 0, 400, 600);
  page->setGeometry(0, 0, 400, 600);
  page->raise();
  QVariantAnimation* coming = CinemaPageRoute::enter(page, below);
  ASSERT_NE(coming, nullptr);
  EXPECT_EQ(coming->duration(), CinemaPageRoute::kForwardMs);
  EXPECT_NE(page->graphicsEffect(), nullptr);
  // The still is a separate label found by its name; it covers the place of `below` while the page
  // comes in and is deleted some time after the animation has finished.
  QPointer<QLabel> still = window.findChild<QLabel*>(QStringLiteral("cinemaPageUnderlay"));
  ASSERT_FALSE(still.isNull());
  EXPECT_EQ(still->geometry(), below->geometry());
  QSignalSpy arrived(coming, &QVariantAnimation::finished);
  ASSERT_TRUE(arrived.wait(kCinemaMotionWait));
  EXPECT_EQ(page->graphicsEffect(), nullptr);
  EXPECT_EQ(page->pos(), QPoint(0, 0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return still.isNull(); }, kCinemaMotionWait));

  bool done = false;
  QVariantAnimation* going = CinemaPageRoute::leave(page, [&] { done = true; });
  ASSERT_NE(going, nullptr);
  EXPECT_EQ(going->duration(), CinemaPageRoute::kReverseMs);
  EXPECT_FALSE(done);
  // A page on its way out lets mouse events through, so a click during the fade reaches what lies
  // under it.
  EXPECT_TRUE(page->testAttribute(Qt::WA_TransparentForMouseEvents));
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kCinemaMotionWait));
}
