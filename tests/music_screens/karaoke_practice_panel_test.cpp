// The practice card on screen with a take really sung: the real mixer on
// SDL's disk driver, stems from the local gateway and a GStreamer tone (or
// silence) as the microphone. Finishing on the card opens the review, a take
// without audible singing says why, "again" sings again, and the review
// offers a phrase's retry only while its track plays with its stems.
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include "karaoke_singing_fixture.h"
#include "screens/music/mavu_karaoke_practice_panel.h"
#include "screens/music/mavu_karaoke_review.h"
#include "services/karaoke/mavu_karaoke_sheet_state.h"
#include "widgets/common/mavu_bottom_sheet.h"

class KaraokePracticePanelScreen : public KaraokeSingingFixture {
 protected:
  void SetUp() override {
    KaraokeSingingFixture::SetUp();
    if (HasFatalFailure()) return;
    mix = std::make_unique<MavuKaraokeMixState>(*player, id('a'), MavuKaraokeTimings{});
    window.resize(720, 900);
    window.show();
  }
  void TearDown() override {
    delete panel;
    mix.reset();
    KaraokeSingingFixture::TearDown();
  }

  void showPanel(MavuMicrophoneCaptureFactory microphone) {
    makePractice(std::move(microphone));
    panel = new MavuKaraokePracticePanel(*player, *practice, &window);
    panel->setMix(mix.get());
    panel->setGeometry(0, 0, 720, 140);
    panel->show();
  }
  MavuKaraokeReview* review() const { return window.findChild<MavuKaraokeReview*>(); }
  MavuBottomSheet* openSheet() const {
    for (MavuBottomSheet* sheet : window.findChildren<MavuBottomSheet*>()) {
      if (sheet->isOpen()) return sheet;
    }
    return nullptr;
  }
  QLabel* message() const { return panel->findChild<QLabel*>("karaokePracticeMessage"); }
  // A take started from the card and sung for a few seconds.
  void singFromTheCard() {
    ASSERT_FALSE(panel->card()->view().singing);
    panel->card()->click();
    ASSERT_TRUE(singForAWhile()) << practice->message().value_or(QString()).toStdString();
    ASSERT_TRUE(panel->card()->view().singing);
    EXPECT_FALSE(panel->replay()->isVisible());
  }
  // The review the card opened, once its sheet is open.
  MavuKaraokeReview* waitForReview() {
    return waitForPractice([&] { return review() && openSheet(); }) ? review() : nullptr;
  }
  void closeReview() {
    QPointer<MavuBottomSheet> sheet = openSheet();
    ASSERT_TRUE(sheet);
    sheet->close();
    ASSERT_TRUE(waitForPractice([&] { return !sheet || !sheet->isOpen(); }));
  }

  std::unique_ptr<MavuKaraokeMixState> mix;
  QWidget window;
  QPointer<MavuKaraokePracticePanel> panel;
};

// Sing, tap the card: the take is scored and its review opens with the
// song's title; closed, the card shows the score and "again" sings again.
TEST_F(KaraokePracticePanelScreen, FinishingOnTheCardOpensTheReviewAndAgainSingsAgain) {
  showPanel(toneMicrophone());
  singFromTheCard();
  panel->card()->click();
  MavuKaraokeReview* shown = waitForReview();
  ASSERT_TRUE(shown);
  const std::shared_ptr<const MavuKaraokeResult> first = practice->result();
  ASSERT_TRUE(first);
  EXPECT_EQ(shown->findChild<QLabel*>("reviewTitle")->text(), QStringLiteral("a"));
  EXPECT_FALSE(player->mediaPlayer().playing());
  EXPECT_EQ(mavuAssistantMicBlocks(), 0);
  closeReview();

  EXPECT_EQ(panel->card()->view().lastScore, first->overall);
  ASSERT_TRUE(panel->replay()->isVisible());
  EXPECT_EQ(panel->replay()->toolTip(), QStringLiteral("Спеть ещё раз"));
  EXPECT_FALSE(message()->isVisible());
  panel->replay()->click();
  ASSERT_TRUE(singForAWhile()) << practice->message().value_or(QString()).toStdString();
  EXPECT_EQ(player->karaokeVocalVolume(), 0.0);
  panel->card()->click();
  ASSERT_TRUE(waitForReview());
  EXPECT_NE(practice->result(), first);
  closeReview();
  EXPECT_EQ(player->karaokeVocalVolume(), 0.6);
}

// A silent microphone: finishing says there was too little singing, opens
// no review and leaves the card without a score.
TEST_F(KaraokePracticePanelScreen, ATakeWithoutAudibleSingingSaysWhyAndOpensNoReview) {
  showPanel(mavuGstMicrophoneCaptures(QStringLiteral("audiotestsrc is-live=true wave=silence")));
  panel->card()->click();
  ASSERT_TRUE(waitForPractice([&] {
    return practice->status() == KaraokePracticeStatus::singing && practice->elapsedMs() >= 2000;
  })) << practice->message().value_or(QString()).toStdString();
  EXPECT_FALSE(practice->pitchDeviation());
  panel->card()->click();
  ASSERT_TRUE(waitForPractice([&] {
    return practice->status() == KaraokePracticeStatus::idle && practice->message().has_value();
  }));
  EXPECT_EQ(message()->text(),
            QStringLiteral("Мало слышимого пения для оценки. Попробуйте спеть несколько строк."));
  EXPECT_TRUE(message()->isVisible());
  EXPECT_EQ(review(), nullptr);
  EXPECT_FALSE(practice->result());
  EXPECT_FALSE(panel->card()->view().lastScore);
  EXPECT_FALSE(panel->replay()->isVisible());
  EXPECT_EQ(mavuAssistantMicBlocks(), 0);
  EXPECT_EQ(player->karaokeVocalVolume(), 0.6);
}

// The review's retry stands while the take's track plays with its stems and
// goes with another track; chosen, it closes the review and sings the phrase.
TEST_F(KaraokePracticePanelScreen, TheReviewOffersARetryOnlyWhileItsTrackPlaysWithStems) {
  showPanel(toneMicrophone());
  singFromTheCard();
  panel->card()->click();
  MavuKaraokeReview* shown = waitForReview();
  ASSERT_TRUE(shown);
  const std::shared_ptr<const MavuKaraokeResult> first = practice->result();
  ASSERT_FALSE(first->phraseList.isEmpty());
  const MavuKaraokePhrase phrase = first->phraseList.first();
  shown->select(phrase);
  auto* retry = shown->findChild<QPushButton*>("reviewRetry");
  ASSERT_TRUE(retry);
  retry->click();
  // The review closes and the phrase is sung, then ends on its own.
  ASSERT_TRUE(waitForPractice([&] { return !openSheet(); }));
  ASSERT_TRUE(waitForPractice([&] {
    return practice->status() == KaraokePracticeStatus::idle && practice->result() != first;
  })) << practice->message().value_or(QString()).toStdString();
  const std::shared_ptr<const MavuKaraokeResult> again = practice->result();
  ASSERT_TRUE(again);
  EXPECT_LE(again->endMs(), phrase.endMs + 50);

  // Opened again from the card: the new result, with its retry.
  panel->card()->click();
  shown = waitForReview();
  ASSERT_TRUE(shown);
  ASSERT_FALSE(again->phraseList.isEmpty());
  shown->select(again->phraseList.first());
  EXPECT_TRUE(shown->findChild<QPushButton*>("reviewRetry"));
  // Another track, without stems: no retry, and the card offers to prepare.
  mavuWait(player->playIndex(1));
  ASSERT_TRUE(waitForPractice([&] { return !shown->findChild<QPushButton*>("reviewRetry"); }));
  EXPECT_EQ(panel->replay()->toolTip(), QStringLiteral("Подготовить текущую песню"));
  closeReview();
  EXPECT_EQ(practice->status(), KaraokePracticeStatus::idle);
}
