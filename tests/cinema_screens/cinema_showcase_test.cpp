// The home showcase's pager with the desktop's animations on: the slide
// over 260 ms with the current slide following the page nearest the middle,
// the dots' change over 180 ms, a drag that moves one slide or springs back,
// and nothing moving under reduced motion. Time moves only when stepped.
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include "screens/cinema/cinema_showcase.h"
#include "stepped_animation_driver.h"
#include "support/test_paths.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_icon_button.h"

namespace {

QList<MavuMovieRecord> titles(int count) {
  QList<MavuMovieRecord> records;
  for (int i = 0; i < count; ++i) {
    MavuMovieRecord record;
    record.id = 100 + i;
    record.type = QStringLiteral("movie");
    record.title = QString::fromUtf8("Фильм %1").arg(i + 1);
    record.year = 2020 + i;
    record.description = QString::fromUtf8("Описание фильма номер %1").arg(i + 1);
    records.append(record);
  }
  return records;
}

class CinemaShowcaseTest : public ::testing::Test {
 protected:
  CinemaShowcaseTest() {
    mavuSetReducedMotionForTesting(false);
    showcase =
        std::make_unique<CinemaShowcase>([this](const MavuMovieRecord& record, const QString& tag) {
          opened.append({record, tag});
        });
    showcase->setRecords(titles(3));
    showcase->resize(600, 400);
    showcase->show();
  }
  ~CinemaShowcaseTest() override { mavuSetReducedMotionForTesting(true); }

  CinemaShowcaseDot* dot(int i) const {
    return static_cast<CinemaShowcaseDot*>(showcase->dots().at(i));
  }
  // A press, moves of `dx` in `steps`, and a release, on the current card.
  void drag(int dx, int steps = 6) {
    QWidget* card = showcase->card();
    const QPointF from(card->width() / 2.0, card->height() / 2.0);
    // The pointer's place on the screen: the card moves under it.
    const QPointF origin = card->mapToGlobal(from) - from;
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
      QMouseEvent event(type, at, origin + at, Qt::LeftButton, buttons, {});
      QApplication::sendEvent(card, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i)
      send(QEvent::MouseMove, from + QPointF(qreal(dx) * i / steps, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from + QPointF(dx, 0), Qt::NoButton);
  }

  SteppedAnimationDriver driver;
  std::unique_ptr<CinemaShowcase> showcase;
  QList<std::pair<MavuMovieRecord, QString>> opened;
};

}  // namespace

TEST_F(CinemaShowcaseTest, ButtonsSlideThePagerOver260MsAndTheDotsFollowOver180) {
  ASSERT_EQ(showcase->cards().size(), 3);
  EXPECT_EQ(showcase->current(), 0);
  EXPECT_EQ(dot(0)->pillWidth(), 19);
  EXPECT_EQ(dot(1)->pillWidth(), 7);
  showcase->forwardButton()->click();
  EXPECT_EQ(showcase->current(), 0) << "not before the pager is past the middle";
  driver.step(40);
  const qreal early = showcase->position();
  EXPECT_GT(early, 0);
  EXPECT_LT(early, 0.5);
  EXPECT_EQ(showcase->current(), 0);
  // Both cards share the view while it slides.
  EXPECT_GT(showcase->cards().at(1)->geometry().left(), 0);
  EXPECT_LT(showcase->cards().at(1)->geometry().left(), showcase->width());
  const QString shot =
      QDir(mavu::test::outputDir("cinema")).filePath("cinema_showcase_sliding.png");
  EXPECT_TRUE(showcase->grab().save(shot)) << shot.toStdString();
  driver.step(60);
  EXPECT_GT(showcase->position(), 0.5);
  EXPECT_EQ(showcase->current(), 1) << "the page nearest the middle is current";
  EXPECT_TRUE(showcase->backButton()->isEnabled());
  EXPECT_TRUE(showcase->sliding());
  // The dots change with it: the new one widens over 180 ms.
  driver.step(20);
  EXPECT_GT(dot(1)->pillWidth(), 7);
  EXPECT_LT(dot(1)->pillWidth(), 19);
  EXPECT_LT(dot(0)->pillWidth(), 19);
  driver.step(140);
  EXPECT_FALSE(showcase->sliding()) << "260 ms in all";
  EXPECT_EQ(showcase->position(), 1);
  EXPECT_EQ(showcase->cards().at(1)->geometry().left(), 0);
  driver.step(200);
  EXPECT_EQ(dot(1)->pillWidth(), 19);
  EXPECT_EQ(dot(0)->pillWidth(), 7);
  EXPECT_TRUE(dot(1)->isChecked());

  // A dot slides to its slide; the card shown opens its own title.
  dot(2)->click();
  driver.step(300);
  EXPECT_EQ(showcase->current(), 2);
  EXPECT_FALSE(showcase->forwardButton()->isEnabled());
  showcase->card()->click();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.first().first.id, 102);
  EXPECT_EQ(opened.first().second, QStringLiteral("cinema-showcase-102-2"));
}

TEST_F(CinemaShowcaseTest, ADragMovesOneSlideOrSpringsBackAndIsNoTap) {
  drag(-300);
  EXPECT_TRUE(opened.isEmpty()) << "a drag opens nothing";
  EXPECT_TRUE(showcase->sliding());
  driver.step(300);
  EXPECT_EQ(showcase->current(), 1);
  EXPECT_EQ(showcase->position(), 1);
  // Short of a fifth of the width it goes back.
  drag(80);
  driver.step(300);
  EXPECT_EQ(showcase->current(), 1);
  EXPECT_EQ(showcase->position(), 1);
  // However far a swipe goes, it moves one slide.
  drag(550);
  driver.step(300);
  EXPECT_EQ(showcase->current(), 0);
  // Nothing lies before the first slide.
  drag(300);
  EXPECT_EQ(showcase->position(), 0);
  driver.step(300);
  EXPECT_EQ(showcase->current(), 0);
  EXPECT_TRUE(opened.isEmpty());
  // A press without a move is a tap.
  drag(0, 1);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.first().first.id, 100);
}

TEST_F(CinemaShowcaseTest, UnderReducedMotionTheSlideAndTheDotsChangeAtOnce) {
  mavuSetReducedMotionForTesting(true);
  showcase->forwardButton()->click();
  EXPECT_FALSE(showcase->sliding());
  EXPECT_EQ(showcase->current(), 1);
  EXPECT_EQ(showcase->position(), 1);
  EXPECT_EQ(dot(1)->pillWidth(), 19);
  EXPECT_EQ(dot(0)->pillWidth(), 7);
  drag(-300);
  EXPECT_EQ(showcase->current(), 2);
  EXPECT_EQ(showcase->position(), 2);
}
