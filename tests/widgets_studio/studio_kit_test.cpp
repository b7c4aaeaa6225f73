// The studio control kit: the state table and its colours, the segment
// switch's reports, the stage strip's lit steps, the source picker's search
// and the header's room for the floating assistant button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "services/appearance/mavu_appearance.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_assistant_room.h"
#include "widgets/studio/mavu_studio_badge.h"
#include "widgets/studio/mavu_studio_header.h"
#include "widgets/studio/mavu_studio_state.h"
#include "widgets/studio/mavu_studio_tabs.h"
#include "widgets/studio/studio_source_picker.h"
#include "widgets/studio/studio_stage_strip.h"

// Each test builds its subject on the stack, drives it through public calls or simulated mouse and
// key events, and checks the returned values, signals or sizes. The tests share only process-wide
// state: the reduced-motion setting and the assistant room singleton. The tests that switch these
// on switch them off again before they end, so later tests start from the same ground. A
// QApplication must exist before the tests that build widgets run.
TEST(StudioState, FromJob) {
  const struct {
    // Optional, so that a missing status and a null string are tested as separate rows; both must
    // come out as unavailable.
    std::optional<QString> status;
    MavuStudioState state;
  } cases[] = {{QStringLiteral("ready"), MavuStudioState::ready},
               {QStringLiteral("queued"), MavuStudioState::queued},
               {QStringLiteral("running"), MavuStudioState::working},
               {QStringLiteral("working"), MavuStudioState::working},
               {QStringLiteral("failed"), MavuStudioState::failed},
               {QStringLiteral("cancelled"), MavuStudioState::cancelled},
               {QStringLiteral("unavailable"), MavuStudioState::unavailable},
               {QString(), MavuStudioState::unavailable},
               {std::nullopt, MavuStudioState::unavailable}};
  for (const auto& c : cases)
    EXPECT_EQ(mavuStudioStateFromJob(c.status), c.state) << c.status.value_or("none").toStdString();
}

TEST(StudioState, FixedColoursFollowTheSchemeBrightness) {
  MavuColorScheme light;
  light.dark = false;
  light.primary = Qt::blue;
  light.error = Qt::red;
  light.onSurface = Qt::black;
  // Copied before the flag is set, so the two schemes differ only in dark, and a differing ready
  // or queued colour can come only from that flag.
  MavuColorScheme dark = light;
  dark.dark = true;
  EXPECT_EQ(mavuStudioStateForeground(MavuStudioState::ready, light), QColor(0x08, 0x62, 0x4A));
  EXPECT_EQ(mavuStudioStateForeground(MavuStudioState::ready, dark), QColor(0x80, 0xE1, 0xBB));
  EXPECT_EQ(mavuStudioStateForeground(MavuStudioState::queued, light), QColor(0x7A, 0x50, 0x05));
  EXPECT_EQ(mavuStudioStateForeground(MavuStudioState::queued, dark), QColor(0xF3, 0xCF, 0x82));
  EXPECT_EQ(mavuStudioStateForeground(MavuStudioState::working, light), QColor(Qt::blue));
  EXPECT_EQ(mavuStudioStateForeground(MavuStudioState::connecting, light), QColor(Qt::blue));
  EXPECT_EQ(mavuStudioStateForeground(MavuStudioState::failed, light), QColor(Qt::red));
  // Without an on-surface-variant colour, on-surface.
  EXPECT_EQ(mavuStudioStateForeground(MavuStudioState::cancelled, light), QColor(Qt::black));
  // Set only now, because the cancelled check above needs this colour unset to reach its fallback.
  light.onSurfaceVariant = Qt::gray;
  EXPECT_EQ(mavuStudioStateForeground(MavuStudioState::unavailable, light), QColor(Qt::gray));
  // The set drops duplicates, so a size of 7 proves that no two states share an icon; one shared
  // pair would give 6.
  QSet<QString> icons;
  for (auto state : {MavuStudioState::ready, MavuStudioState::queued, MavuStudioState::working,
                     MavuStudioState::failed, MavuStudioState::cancelled,
                     MavuStudioState::unavailable, MavuStudioState::connecting})
    icons.insert(mavuStudioStateIcon(state));
  EXPECT_EQ(icons.size(), 7);
}

TEST(StudioTabs, ReportsOnlyANewChoice) {
  MavuStudioTabs tabs({{0, "Создать", {}, {}}, {1, "Мои работы", {}, {}}, {2, "Треки", {}, {}}}, 0);
  tabs.resize(400, 50);
  tabs.show();
  QSignalSpy changed(&tabs, &MavuStudioTabs::changed);
  // Segment 0 is already selected through the constructor's last argument, so this click repeats
  // the current choice.
  QTest::mouseClick(tabs.segmentButton(0), Qt::LeftButton);
  EXPECT_EQ(changed.size(), 0);
  EXPECT_TRUE(tabs.segmentButton(0)->isChecked());  // never an empty selection
  QTest::mouseClick(tabs.segmentButton(2), Qt::LeftButton);
  // Fatal on failure, because the next line reads the first entry and the list must not be empty.
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed.first().first().toInt(), 2);
  EXPECT_FALSE(tabs.segmentButton(0)->isChecked());
  // Space on a focused segment chooses it too; setSelected reports nothing.
  tabs.segmentButton(1)->setFocus();
  QTest::keyClick(tabs.segmentButton(1), Qt::Key_Space);
  EXPECT_EQ(changed.size(), 2);
  // This moves the selection from 1 to 0, so the count stays at 2 because the change came from
  // code, not because the choice was repeated.
  tabs.setSelected(0);
  EXPECT_EQ(changed.size(), 2);
  EXPECT_GE(tabs.segmentButton(0)->height(), 46);
}

TEST(StudioStageStrip, LightsUpToThePhase) {
  mavuSetReducedMotionForTesting(true);
  StudioStageStrip strip(QStringLiteral("uploading"));
  // Steps count from zero: uploading is step 2, so 0, 1 and 2 are lit and 3 is not.
  EXPECT_EQ(strip.currentStep(), 2);
  EXPECT_TRUE(strip.isLit(0));
  EXPECT_TRUE(strip.isLit(1));
  EXPECT_TRUE(strip.isLit(2));
  EXPECT_FALSE(strip.isLit(3));
  // This phase has no step, so the optional is empty and even step 0, lit until now, goes dark.
  strip.setPhase(QStringLiteral("reconnecting"));
  EXPECT_FALSE(strip.currentStep().has_value());
  EXPECT_FALSE(strip.isLit(0));
  strip.setPhase(std::nullopt);
  EXPECT_FALSE(strip.isLit(0));
  // The strip is visible for both phase changes below, which lets the checks compare reduced
  // motion on with reduced motion off.
  strip.show();
  strip.setPhase(QStringLiteral("saving"));
  EXPECT_FALSE(strip.animating());  // reduced motion: at once
  mavuSetReducedMotionForTesting(false);
  strip.setPhase(QStringLiteral("preparing"));
  // Read with no event loop turn in between, so the animation has to start inside setPhase itself.
  EXPECT_TRUE(strip.animating());
  EXPECT_EQ(StudioStageStrip::stepName(1), QStringLiteral("Звук"));
}

TEST(StudioSourcePicker, SearchesTitleAndArtistIgnoringCase) {
  // Track 2 has a name instead of a title and no artist; the search for its name must still find
  // it.
  const QList<MavuTrackRecord> tracks{
      MavuTrackRecord({{"id", "1"}, {"title", "набережная"}, {"artist", "анна смирнова"}}),
      MavuTrackRecord({{"id", "2"}, {"name", "Зима"}}),
      MavuTrackRecord({{"id", "3"}, {"title", "Белые ночи"}, {"artist", "Невский"}})};
  // A search may span both fields: "ная анна" joins the end of track 1's title to the start of its
  // artist. The empty search keeps every track in its given order.
  const struct {
    const char* search;
    QStringList ids;
  } cases[] = {{"", {"1", "2", "3"}}, {"НАБЕРЕЖ", {"1"}},  {"зима", {"2"}},
               {"ная анна", {"1"}},   {"ночи нев", {"3"}}, {"нет такой", {}}};
  StudioSourcePicker picker(tracks);
  for (const auto& c : cases) {
    // One picker serves all the rows, so each search must replace the one before it rather than
    // narrow it further.
    picker.setSearch(QString::fromUtf8(c.search));
    QStringList ids;
    for (const MavuTrackRecord& track : picker.visibleTracks()) ids.append(track.id());
    EXPECT_EQ(ids, c.ids) << c.search;
  }
  // The artist stays empty here, so the "Mavu" looked for below is display text and not part of
  // the track.
  EXPECT_EQ(StudioSourcePicker::artistOf(tracks.at(1)), QString());
  QStringList chosen;
  QObject::connect(&picker, &StudioSourcePicker::chosen,
                   [&](const MavuTrackRecord& track) { chosen.append(track.id()); });
  // The last case matched nothing; clearing the search brings the rows back before they are looked
  // up.
  picker.setSearch(QString());
  picker.show();
  QApplication::processEvents();
  QList<QAbstractButton*> rows;
  for (QAbstractButton* button : picker.findChildren<QAbstractButton*>()) {
    // Buttons count as visible only once the picker is shown, hence the show and the event pass
    // above.
    if (button->isVisible() && button->accessibleName().contains("Mavu")) rows.append(button);
  }
  // The track without an artist reads "Mavu" under its title.
  ASSERT_EQ(rows.size(), 1);
  QTest::mouseClick(rows.first(), Qt::LeftButton);
  EXPECT_EQ(chosen, QStringList{QStringLiteral("2")});
}

TEST(StudioHeader, KeepsRoomForTheFloatingButton) {
  MavuStudioHeader header(QStringLiteral("auto_awesome"), QStringLiteral("ИИ-музыка"),
                          QStringLiteral("Создание песен"));
  EXPECT_EQ(header.titleRoom(), 0);
  // The header already exists, so its title room must follow the singleton without a rebuild.
  MavuAssistantRoom::instance().setShown(true);
  EXPECT_EQ(header.titleRoom(), 54);
  // The singleton outlives this test; left on, it would break the opening check for zero room if
  // the test were repeated in the same process.
  MavuAssistantRoom::instance().setShown(false);
  EXPECT_EQ(header.titleRoom(), 0);
  EXPECT_EQ(header.titleLabel()->text(), QStringLiteral("ИИ-музыка"));
}

TEST(StudioBadge, ShowsItsLabelAndState) {
  MavuStudioBadge badge(MavuStudioState::ready, QStringLiteral("Черновик сохранён"));
  EXPECT_EQ(badge.accessibleName(), QStringLiteral("Черновик сохранён"));
  badge.set(MavuStudioState::failed, QStringLiteral("Черновик не сохранён"));
  EXPECT_EQ(badge.state(), MavuStudioState::failed);
  EXPECT_EQ(badge.accessibleName(), QStringLiteral("Черновик не сохранён"));
  // The minimum is narrower than the preferred width, so a layout may squeeze the badge below its
  // full size.
  EXPECT_GT(badge.sizeHint().width(), badge.minimumSizeHint().width());
}
