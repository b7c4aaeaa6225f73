// The practice card from what the practice and the mix control say: the
// title and status line of every state, the voice meter and pitch rail while
// singing, the spinner, the badge's entrance and the status colour's change,
// narrow widths, and pictures of every state in the four designs.
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include "screens/music/mavu_karaoke_practice_panel.h"
#include "screens/music/mavu_karaoke_style.h"
#include "services/appearance/mavu_appearance.h"
#include "support/test_designs.h"
#include "support/test_paths.h"
#include "theme/mavu_reduced_motion.h"

namespace {

using Status = KaraokePracticeStatus;

// The colours are written out as numbers, so a colour changed in the card fails here. kIdle is
// expected in two places: as the panel outside a take, and as the status line when the voice is
// below the note.
const QColor kSinging(0xFF, 0x9C, 0xCD);
const QColor kIdle(0xC9, 0xAA, 0xFF);
const QColor kMuted(0xD0, 0xC2, 0xE1);
const QColor kMint(0x79, 0xF1, 0xCE);
const QColor kWarm(0xFF, 0xC0, 0xAB);

// The default time of 65000 ms is what the status lines show as 1:05. A missing deviation means
// that no voice has been heard yet.
MavuPracticeCardInputs singing(int countdown, std::optional<double> deviation,
                               qint64 elapsedMs = 65000) {
  MavuPracticeCardInputs inputs;
  inputs.status = Status::singing;
  inputs.mixOn = true;
  inputs.countdown = countdown;
  inputs.deviation = deviation;
  inputs.elapsedMs = elapsedMs;
  for (int i = 0; i < 22; ++i) inputs.levels.append((i % 7) / 6.0);
  // The loop fills 22 levels that climb from 0 to 1 in sixths and start over. The last one is set
  // to 0.5 because the meter reports the newest level, which the test below reads as 50%.
  inputs.levels.last() = 0.5;
  return inputs;
}

// The status keeps its default here, so the stems, an old score and the preparation alone decide
// what the card says.
MavuPracticeCardInputs idle(bool mixOn, std::optional<int> score = {}, bool preparing = false) {
  MavuPracticeCardInputs inputs;
  inputs.mixOn = mixOn;
  inputs.resultScore = score;
  inputs.preparing = preparing;
  return inputs;
}

MavuPracticeCardInputs withStatus(Status status, std::optional<int> score = {}) {
  MavuPracticeCardInputs inputs;
  inputs.status = status;
  inputs.mixOn = true;
  inputs.resultScore = score;
  return inputs;
}

// Every shown child lies inside the card.
void expectInside(MavuKaraokePracticeCard& card) {
  for (QWidget* child : card.findChildren<QWidget*>()) {
    // Hidden children are skipped, as the place they were last given need not fit the card's
    // present size. isVisibleTo answers for the card even when its window is not shown.
    if (!child->isVisibleTo(&card)) continue;
    EXPECT_TRUE(card.rect().contains(child->geometry()))
        << child->objectName().toStdString() << " at " << card.width();
  }
}

// Switches motion off for a scope and puts it back even when an ASSERT leaves the test early. The
// destructor sets false and not the earlier value, so two of these must not be nested.
class ReducedMotion {
 public:
  explicit ReducedMotion(bool on) { mavuSetReducedMotionForTesting(on); }
  ~ReducedMotion() { mavuSetReducedMotionForTesting(false); }
};

TEST(KaraokePracticeCard, SaysWhatThePracticeDoesInEveryState) {
  struct Case {
    const char* what;
    MavuPracticeCardInputs inputs;
    QString title;
    QString status;
    bool busy;
    QColor panel;
    QColor statusColor;
  };
  const QString sing = QStringLiteral("Завершить и оценить");
  const QString analysis = QStringLiteral("Анализ пения");
  const QString result = QStringLiteral("Результат пения");
  // The limit of being in tune is included on both sides: 0.35 and -0.35 are "В ноту", while 0.36
  // and -0.36 are already above and below. An old score changes the title only outside a take, so
  // scoring with 40 still says "Анализ пения". While stems are being made, the status line tells
  // of that and not of the score.
  const QList<Case> cases = {
      {"no stems", idle(false), analysis, "Отделить вокал", false, kIdle, kMuted},
      {"stems being made", idle(false, {}, true), analysis, "Готовим вокальную дорожку…", true,
       kIdle, kMuted},
      {"ready", idle(true), analysis, "Спойте под минус · лучше в наушниках", false, kIdle, kMuted},
      {"take being prepared", withStatus(Status::preparing), analysis, "Готовим эталон и микрофон…",
       true, kIdle, kMuted},
      {"count-in", singing(3, std::nullopt), sing, "До вступления · 3 с", false, kSinging, kMuted},
      {"no voice yet", singing(0, std::nullopt), sing, "Микрофон включён · 1:05", false, kSinging,
       kMuted},
      {"0.35 above", singing(0, 0.35), sing, "В ноту · 1:05", false, kSinging, kMint},
      {"0.36 above", singing(0, 0.36), sing, "Голос выше ноты · 1:05", false, kSinging, kWarm},
      {"0.35 below", singing(0, -0.35), sing, "В ноту · 1:05", false, kSinging, kMint},
      {"0.36 below", singing(0, -0.36), sing, "Голос ниже ноты · 1:05", false, kSinging, kIdle},
      {"scoring", withStatus(Status::finishing, 40), analysis, "Сравниваем ноты…", true, kIdle,
       kMuted},
      {"a score", idle(true, 72), result, "Последняя попытка · 72 из 100", false, kIdle, kMuted},
      {"a score without stems", idle(false, 72), result, "Последняя попытка · 72 из 100", false,
       kIdle, kMuted},
      {"a score while the stems are made", idle(false, 72, true), result,
       "Готовим вокальную дорожку…", true, kIdle, kMuted},
  };
  ReducedMotion still(true);
  for (const Case& c : cases) {
    // The words and colours come from a function that needs no widget, so they are checked first;
    // the card is then given the same inputs and must pass them on.
    const MavuPracticeCardView view = mavuPracticeCardView(c.inputs);
    EXPECT_EQ(view.title, c.title) << c.what;
    EXPECT_EQ(view.status, c.status) << c.what;
    EXPECT_EQ(view.busy, c.busy) << c.what;
    EXPECT_EQ(view.panelColor, c.panel) << c.what;
    EXPECT_EQ(view.statusColor, c.statusColor) << c.what;
    MavuKaraokePracticeCard card;
    card.present(c.inputs);
    // A busy card is disabled, so it takes no click until the work is done.
    EXPECT_EQ(card.isEnabled(), !c.busy) << c.what;
    EXPECT_EQ(card.accessibleName(), c.title) << c.what;
    EXPECT_EQ(card.accessibleDescription(), c.status) << c.what;
  }
}

TEST(KaraokePracticeCard, TheMeterAndTheRailShowWhileSinging) {
  ReducedMotion still(true);
  MavuKaraokePracticeCard card;
  card.resize(420, 78);
  card.present(singing(2, std::nullopt));
  card.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
  auto* meter = card.findChild<QWidget*>(QStringLiteral("karaokeVoiceMeter"));
  auto* rail = card.findChild<QWidget*>(QStringLiteral("karaokePitchRail"));
  ASSERT_TRUE(meter && rail);
  // Counting in: the meter across the row, no rail yet.
  EXPECT_TRUE(meter->isVisible());
  EXPECT_FALSE(rail->isVisible());
  EXPECT_EQ(meter->accessibleName(), QStringLiteral("Уровень микрофона"));
  EXPECT_EQ(meter->accessibleDescription(), QStringLiteral("50%"));
  // bottom() is the last row inside the rectangle, one less than its top plus its height, so 1 is
  // added to get the height the meter needs.
  EXPECT_GE(card.minimumHeight(), meter->geometry().bottom() + 1);
  // Kept to show below that the meter and the rail together fill exactly the width that the meter
  // had alone.
  const int fullWidth = meter->width();

  // At the take's start: one share for the meter, two for the rail.
  card.present(singing(0, 3.0));
  EXPECT_TRUE(rail->isVisible());
  EXPECT_NEAR(rail->width(), 2 * meter->width(), 2);
  // The gap of 12 comes off before the sharing. If the meter alone were 372 wide, 360 would
  // remain: 120 for the meter, 240 for the rail, and 120 + 12 + 240 is 372 again. The check above
  // allows 2 px for rounding.
  EXPECT_EQ(meter->width() + 12 + rail->width(), fullWidth);
  ASSERT_TRUE(card.railMarker());
  EXPECT_DOUBLE_EQ(*card.railMarker(), 2.0) << "three semitones stand at the rail's end";
  card.present(singing(0, -0.2));
  EXPECT_DOUBLE_EQ(*card.railMarker(), -0.2);
  card.present(singing(0, std::nullopt));
  EXPECT_TRUE(rail->isVisible());
  // With no voice heard the rail stays, so the row does not jump, but it has no marker.
  EXPECT_FALSE(card.railMarker());
  expectInside(card);

  // Out of the take both go.
  card.present(withStatus(Status::finishing));
  EXPECT_FALSE(meter->isVisible());
  EXPECT_FALSE(rail->isVisible());
}

TEST(KaraokePracticeCard, TheRailEasesToItsValueWithMotion) {
  MavuKaraokePracticeCard card;
  card.resize(420, 78);
  // Motion is left on in this test. The first value is set before the card is shown, and the next
  // one then has a place to start from.
  card.present(singing(0, 0.0));
  card.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
  card.present(singing(0, 1.5));
  ASSERT_TRUE(card.railMarker());
  // Read before the event loop runs again, so the marker cannot have reached its target yet.
  EXPECT_LT(*card.railMarker(), 1.5) << "the marker starts from where it stood";
  // An exact comparison is right here, because the movement has to end on the given value itself
  // and not merely near it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return card.railMarker() == 1.5; }, 10000));
}

TEST(KaraokePracticeCard, TheSpinnerTurnsOnlyWhileBusyAndWithMotion) {
  MavuKaraokePracticeCard card;
  card.resize(420, 64);
  card.present(idle(true));
  card.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
  EXPECT_FALSE(card.spinning());
  card.present(withStatus(Status::preparing));
  EXPECT_TRUE(card.spinning());
  card.hide();
  // Hiding stops the animation but not the busy state, which is why showing the card again starts
  // it once more without a new present().
  EXPECT_FALSE(card.spinning()) << "a hidden card keeps nothing turning";
  card.show();
  EXPECT_TRUE(card.spinning());
  card.present(idle(true, 60));
  EXPECT_FALSE(card.spinning());
  {
    // Without motion an hourglass stands in its place.
    ReducedMotion still(true);
    // The setting takes effect with this present(): the card is busy again, and yet nothing turns.
    card.present(withStatus(Status::finishing));
    EXPECT_FALSE(card.spinning());
  }
  expectInside(card);
}

TEST(KaraokePracticeCard, ANewBadgeGrowsInAndTheStatusColourFollows) {
  MavuKaraokePracticeCard card;
  card.resize(420, 78);
  card.present(idle(true));
  card.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
  EXPECT_EQ(card.badgeProgress(), 1.0) << "the first content is simply there";
  EXPECT_EQ(card.shownStatusColor(), kMuted);

  // The count-in's number replaces the microphone.
  card.present(singing(3, std::nullopt));
  EXPECT_LT(card.badgeProgress(), 1.0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return card.badgeProgress() == 1.0; }, 10000));
  // The same content again starts nothing.
  card.present(singing(3, std::nullopt, 66000));
  // Only the elapsed time differs, 66000 against 65000 ms. The badge must not start over for that,
  // or it would grow in anew with every tick of the clock.
  EXPECT_EQ(card.badgeProgress(), 1.0);

  // In tune: the status line moves from the muted colour to mint.
  card.present(singing(0, 0.1));
  EXPECT_LT(card.badgeProgress(), 1.0) << "the equaliser replaces the number";
  // The badge and the colour move separately. Both are read before the event loop runs, while they
  // are still on their way.
  EXPECT_NE(card.shownStatusColor(), kMint);
  ASSERT_TRUE(QTest::qWaitFor([&] { return card.shownStatusColor() == kMint; }, 10000));

  {
    ReducedMotion still(true);
    card.present(singing(0, 1.0));
    // Without motion the colour is at its target as soon as present() returns, so nothing is
    // waited for.
    EXPECT_EQ(card.shownStatusColor(), kWarm);
    card.present(withStatus(Status::finishing));
    EXPECT_EQ(card.badgeProgress(), 1.0);
    EXPECT_EQ(card.shownStatusColor(), kMuted);
  }
}

TEST(KaraokePracticeCard, EveryStateIsPicturedInTheFourDesignsAndFitsNarrowWidths) {
  ReducedMotion still(true);
  const QString folder = mavu::test::outputDir(QStringLiteral("karaoke_screens"));
  const QList<std::pair<const char*, MavuPracticeCardInputs>> states = {
      {"no_stems", idle(false)},
      {"stems_being_made", idle(false, {}, true)},
      {"ready", idle(true)},
      {"count_in", singing(3, std::nullopt)},
      {"in_tune", singing(0, 0.2)},
      {"sharp", singing(0, 1.2)},
      {"scoring", withStatus(Status::finishing)},
      {"score", idle(true, 72)},
  };
  for (const int width : {280, 320, 720}) {
    for (const auto& [name, inputs] : states) {
      QWidget frame;
      frame.resize(width, 100);
      auto* card = new MavuKaraokePracticeCard(&frame);
      card->present(inputs);
      // The height is taken after present(), since the content decides how much room the card
      // needs.
      card->setGeometry(0, 0, width, card->minimumHeight());
      frame.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
      // Checked once for each width and state, before the designs are gone through.
      expectInside(*card);
      for (const auto& design : mavu::test::kDesigns) {
        MavuAppearance::instance().showForTesting(design.design);
        const QImage shot = card->grab().toImage();
        // The test itself asks only that a picture was made; the saved files are there to be
        // looked at.
        EXPECT_FALSE(shot.isNull());
        shot.save(QStringLiteral("%1/practice_card_%2_%3_%4.png")
                      .arg(folder, QLatin1String(name), QString::number(width),
                           QLatin1String(design.name)));
      }
      // The design belongs to the one shared instance, so it is put back before the next state and
      // for the tests that follow.
      MavuAppearance::instance().resetForTesting();
    }
  }
}

}  // namespace
