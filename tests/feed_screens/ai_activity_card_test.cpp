// About's activity card: the readings of its record as tables, its state
// (failures keep the last record, the resume rule, one refresh at a time)
// against the local gateway, and the card's tiles.
#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QtTest/QTest>

#include "operations_fixture.h"
#include "screens/feed/mavu_ai_activity_card.h"
#include "services/feed/mavu_ai_activity_card_state.h"
#include "widgets/common/mavu_icon_button.h"

using namespace std::chrono_literals;
using namespace mavu::activity;

namespace {

// Checks the activity statistics from the raw answer up to the card. The readings are pure
// functions over JSON, tested without a gateway; the state refreshes over the gateway, keeps its
// last record and decides when a resume asks again; the card draws that state. In the state tests
// time comes from a replaceable clock and a slow answer from a gate, so no test waits for a real
// period.
constexpr int kAiActivityCardWait = 5000;
const QString kActivity = QStringLiteral("mavu/app/ai_activity");

}  // namespace

// The display value wins when it can be read; otherwise actual and extra are added, 100 + 15 =
// 115. Numbers written as text count, while "abc" or "x" is treated as absent. An extra with no
// actual value gives a note but no figure, and a manual record suppresses the note.
TEST(AiActivityReadings, ShownValueAndSimulationNote) {
  const struct {
    QJsonObject record;
    std::optional<qint64> shown;
    QString note;
  } cases[] = {
      {{{"online_display", 120}, {"online_actual", 100}, {"online_extra", 20}},
       120,
       "+20 имитация"},
      {{{"online_display", 120}, {"online_actual", 100}, {"online_extra", 20}, {"manual", true}},
       120,
       ""},
      {{{"online_actual", 100}, {"online_extra", 15}}, 115, "+15 имитация"},
      {{{"online_actual", "100"}, {"online_extra", "abc"}}, 100, ""},
      {{{"online_extra", 5}}, std::nullopt, "+5 имитация"},
      {{{"online_display", "x"}, {"online_actual", 9}}, 9, ""},
      {{{"online_actual", 3}, {"online_extra", 0}}, 3, ""},
  };
  for (const auto& c : cases) {
    // The compact JSON names the failing row, as the cases carry no label.
    const QByteArray text = QJsonDocument(c.record).toJson(QJsonDocument::Compact);
    EXPECT_EQ(display(c.record, MavuAudienceMetric::online), c.shown) << text.constData();
    EXPECT_EQ(simulationNote(c.record, MavuAudienceMetric::online), c.note) << text.constData();
  }
  // The keys are built on the metric's own name, so registered reads registered_extra; an extra of
  // zero leaves no note.
  EXPECT_EQ(simulationNote(QJsonObject{{"registered_extra", 0}}, MavuAudienceMetric::registered),
            QString());
}

// The list of days decides which points exist, and entries of the audience are only looked up by
// date. Days without an entry remain as gaps; the audience adds no days of its own.
TEST(AiActivityReadings, ChartPointsFollowTheTopLevelDaysAndLeaveGaps) {
  QJsonArray days;
  // The unreadable date is dropped, so four days make three points.
  for (const char* date : {"2026-01-01", "2026-01-02", "not a date", "2026-01-04"})
    days.append(QJsonObject{{"date", date}});
  const QJsonObject audience{
      {"daily",
       QJsonArray{QJsonObject{{"date", "2026-01-01"}, {"online_actual", 10}, {"online_extra", 2}},
                  QJsonObject{{"date", "2026-01-04"},
                              {"online_display", 7},
                              {"online_actual", 5},
                              {"manual", true}},
                  7}},
      {"feed",
       QJsonObject{{"daily", QJsonArray{QJsonObject{{"date", "2026-01-02"}, {"likes", "33"}}}}}}};
  QList<QJsonObject> list;
  for (const QJsonValue& day : days) list.append(day.toObject());
  const QList<MavuChartDatum> points = audiencePoints(audience, list, MavuAudienceMetric::online);
  ASSERT_EQ(points.size(), 3);
  // The shown value is 10 + 2 = 12, beside the recorded 10.
  EXPECT_EQ(points[0], (MavuChartDatum{QDate(2026, 1, 1), 10, 12, false}));
  EXPECT_EQ(points[1], (MavuChartDatum{QDate(2026, 1, 2), std::nullopt, std::nullopt, false}));
  // The display value 7 is taken as it stands, and the manual mark goes with the point.
  EXPECT_EQ(points[2], (MavuChartDatum{QDate(2026, 1, 4), 5, 7, true}));
  // Feed metrics come from the daily list nested under "feed", and only 2 January has an entry
  // there. Its likes are written as text and still read as 33.
  const QList<MavuChartDatum> likes = feedPoints(audience, list, MavuFeedMetric::likes);
  ASSERT_EQ(likes.size(), 3);
  EXPECT_EQ(likes[0].actual, std::nullopt);
  EXPECT_EQ(likes[1].actual, 33);
  // A feed metric has just the recorded count, without a separate shown value.
  EXPECT_EQ(likes[1].display, std::nullopt);
}

class AiActivityCard : public OperationsFixture {
 protected:
  // Signs in before each test that talks to the gateway; the reading tests use the plain TEST form
  // and need no session.
  void SetUp() override { signInDemo(); }
};

// The answer read once: sections only for maps, figures as shown, points per
// metric from the top-level days.
TEST(AiActivityReadings, TheAnswerIsReadOnceIntoFiguresAndPoints) {
  // The days at the top level and those inside the audience are separate lists. Here the top level
  // has one valid date and "x", so each metric ends up with a single point.
  const QJsonObject answer{
      {"audience",
       QJsonObject{
           {"updated_at", "2026-01-04T10:00:00Z"},
           {"current",
            QJsonObject{
                {"online_actual", 100}, {"online_extra", 20}, {"registered_display", 1300}}},
           {"daily", QJsonArray{QJsonObject{{"date", "2026-01-01"}, {"registered_actual", 9}}}},
           {"feed", QJsonObject{{"current", QJsonObject{{"likes", "7"}, {"views", 70}}},
                                {"daily",
                                 QJsonArray{QJsonObject{{"date", "2026-01-01"}, {"views", 5}}}}}}}},
      {"daily", QJsonArray{QJsonObject{{"date", "2026-01-01"}}, QJsonObject{{"date", "x"}}}}};
  const MavuAiActivityStatistics read = MavuAiActivityStatistics::read(answer);
  EXPECT_EQ(read.updatedAt, QStringLiteral("2026-01-04T10:00:00Z"));
  EXPECT_TRUE(read.hasAudience);
  EXPECT_TRUE(read.hasFeed);
  EXPECT_EQ(read.figure(MavuAudienceMetric::online),
            (MavuAiActivityStatistics::Figure{120, QStringLiteral("+20 имитация")}));
  EXPECT_EQ(read.figure(MavuAudienceMetric::registered),
            (MavuAiActivityStatistics::Figure{1300, ""}));
  EXPECT_EQ(read.count(MavuFeedMetric::likes), 7);
  EXPECT_EQ(read.count(MavuFeedMetric::views), 70);
  ASSERT_EQ(read.points(MavuAudienceMetric::registered).size(), 1);
  EXPECT_EQ(read.points(MavuAudienceMetric::registered)[0].actual, 9);
  // The day exists for this metric too, but its entry holds only registered_actual, so the point
  // is a gap.
  EXPECT_EQ(read.points(MavuAudienceMetric::online)[0].actual, std::nullopt);
  ASSERT_EQ(read.points(MavuFeedMetric::views).size(), 1);
  EXPECT_EQ(read.points(MavuFeedMetric::views)[0].actual, 5);

  // A section counts as present only when its "current" is a map. An empty map is enough, as the
  // feed row shows, while the number 1 is not.
  const struct {
    const char* what;
    QJsonObject answer;
    bool audience;
    bool feed;
  } sections[] = {
      {"nothing", {}, false, false},
      {"audience not a map", {{"audience", 3}}, false, false},
      {"no current figures",
       {{"audience", QJsonObject{{"feed", QJsonObject{{"current", 1}}}}}},
       false,
       false},
      {"feed only",
       {{"audience", QJsonObject{{"feed", QJsonObject{{"current", QJsonObject{}}}}}}},
       false,
       true},
  };
  for (const auto& row : sections) {
    SCOPED_TRACE(row.what);
    const MavuAiActivityStatistics empty = MavuAiActivityStatistics::read(row.answer);
    EXPECT_EQ(empty.hasAudience, row.audience);
    EXPECT_EQ(empty.hasFeed, row.feed);
    // Asking for a figure of an absent section is allowed and gives 0.
    EXPECT_EQ(empty.figure(MavuAudienceMetric::online).value, 0);
  }
}

TEST_F(AiActivityCard, FailureKeepsTheLastRecordAndResumeWaitsForThePeriod) {
  MavuAiActivityCardState state{MavuFeedOperations(api())};
  auto now = 1'000'000ms;
  // The clock reads the local variable by reference, so adding to now moves the state's time
  // without waiting.
  state.setClock([&now] { return now; });
  mavuWait(state.refresh());
  ASSERT_TRUE(state.data().has_value());
  EXPECT_FALSE(state.failed());
  // A copy taken before the failure, to compare with what the state holds after it.
  const MavuAiActivityStatistics record = *state.data();

  answerOnce(kActivity, QJsonObject{{"status", "error"}, {"message", "Сбой"}}, 500);
  mavuWait(state.refresh());
  EXPECT_TRUE(state.failed());
  EXPECT_EQ(state.data(), record);
  EXPECT_FALSE(state.isLoading());

  // A resume soon after the last refresh asks nothing; after the period it does.
  const qsizetype calls = callCount(kActivity);
  state.lifecycleChanged(Qt::ApplicationInactive);
  state.lifecycleChanged(Qt::ApplicationActive);
  EXPECT_FALSE(state.isLoading());
  // The clock stood still during both refreshes, so this puts the state one millisecond short of a
  // full period since the last of them.
  now += MavuAiActivityCardState::kPeriod - 1ms;
  state.lifecycleChanged(Qt::ApplicationInactive);
  state.lifecycleChanged(Qt::ApplicationActive);
  EXPECT_FALSE(state.isLoading());
  EXPECT_EQ(callCount(kActivity), calls);
  // Now exactly kPeriod has passed: the limit itself already allows a new request.
  now += 1ms;
  state.lifecycleChanged(Qt::ApplicationInactive);
  state.lifecycleChanged(Qt::ApplicationActive);
  // Loading is visible as soon as lifecycleChanged returns, before the event loop has run, which
  // is why the EXPECT_FALSE checks above can be trusted to show that nothing began.
  EXPECT_TRUE(state.isLoading());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isLoading(); }, kAiActivityCardWait));
  EXPECT_EQ(callCount(kActivity), calls + 1);
  // A success after the failure clears the failed mark.
  EXPECT_FALSE(state.failed());
}

TEST_F(AiActivityCard, OneRefreshAtATime) {
  MavuAiActivityCardState state{MavuFeedOperations(api())};
  auto gate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault fault = MavuGatewayFault::held(gate);
  // The fault holds just the first call. A second request would get through and be counted, so it
  // could not hide behind the gate.
  fault.times = 1;
  gateway.setFault(kActivity, fault);
  // The task is kept and not awaited here, since it cannot finish before the gate opens.
  auto held = state.refresh();
  ASSERT_TRUE(state.isLoading());
  // The second refresh must return while the first is still held; if it waited for the first, the
  // gate below would never be reached.
  mavuWait(state.refresh());
  gate->release();
  mavuWait(std::move(held));
  // One call for two refreshes: the second neither asked nor was queued for later.
  EXPECT_EQ(callCount(kActivity), 1);
}

TEST_F(AiActivityCard, TilesShowTheShownValuesAndTheSimulatedPart) {
  MavuAiActivityCard card(std::make_unique<MavuAiActivityCardState>(MavuFeedOperations(api())));
  card.resize(480, 400);
  card.show();
  // Nobody calls refresh here: the card makes its first request by itself.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return card.state().data().has_value(); }, kAiActivityCardWait));
  ASSERT_EQ(card.metricTiles().size(), 4);
  QAbstractButton* online = card.metricTiles()[0];
  EXPECT_TRUE(online->isChecked());
  EXPECT_EQ(online->accessibleName(), QStringLiteral("Онлайн: 120"));
  EXPECT_TRUE(card.audienceSection()->isVisible());
  EXPECT_TRUE(card.feedSection()->isVisible());
  EXPECT_TRUE(card.updatedLine()->text().startsWith(QStringLiteral("Обновлено ")));
  EXPECT_FALSE(card.failureLine()->isVisible());
  // The feed section opens with a divider and its heading's icon.
  const auto* divider =
      card.feedSection()->findChild<QFrame*>(QStringLiteral("aiActivityFeedDivider"));
  ASSERT_NE(divider, nullptr);
  EXPECT_TRUE(divider->isVisible());
  EXPECT_EQ(divider->height(), 1);
  const auto* icon = card.feedSection()->findChild<QLabel*>(QStringLiteral("aiActivityFeedIcon"));
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(icon->pixmap().isNull());
  // Measured in logical pixels, so a screen with a higher pixel ratio, whose pixmap holds more
  // real pixels, gives the same 20 × 20.
  EXPECT_EQ(icon->pixmap().deviceIndependentSize().toSize(), QSize(20, 20));
  // The tiles act as one choice: picking the second changes the state's metric and unchecks the
  // first.
  QTest::mouseClick(card.metricTiles()[1], Qt::LeftButton);
  EXPECT_EQ(card.state().audienceMetric(), MavuAudienceMetric::registered);
  EXPECT_TRUE(card.metricTiles()[1]->isChecked());
  EXPECT_FALSE(online->isChecked());

  // A failure with no record yet says so; the button stays usable.
  answerOnce(kActivity, QJsonObject{{"status", "error"}, {"message", "Сбой"}}, 500);
  MavuAiActivityCard empty(std::make_unique<MavuAiActivityCardState>(MavuFeedOperations(api())));
  empty.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return empty.state().failed(); }, kAiActivityCardWait));
  // The failure mark and the end of loading are awaited separately, since the button is judged
  // only once nothing is in progress.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !empty.state().isLoading(); }, kAiActivityCardWait));
  EXPECT_EQ(empty.failureLine()->text(), QStringLiteral("Статистика временно недоступна."));
  EXPECT_TRUE(empty.refreshButton()->isEnabled());
  EXPECT_FALSE(empty.audienceSection()->isVisible());
}
