// The activity card's trend chart: the painter's geometry number by number,
// the tap rule at the edges, and the chart's axis, legend, selection line and
// empty line.
#include <QApplication>
#include <QLabel>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "screens/feed/mavu_activity_trend.h"
#include "services/feed/mavu_trend_geometry.h"
#include "support/test_paths.h"

namespace {

// Checks the trend chart in two layers: the pure geometry that turns a size, values and an axis
// range into points and lines, and the widget that adds labels, legend and selection by mouse or
// keyboard. The helper here builds one March 2026 datum from a recorded value, an optional shown
// value that takes precedence over it, and a mark for values set by hand. A datum with neither
// value is a gap: it gets no dot and breaks the line, yet its day keeps its column and can be
// selected.
MavuChartDatum day(int d, std::optional<qint64> actual, std::optional<qint64> display = {},
                   bool manual = false) {
  return MavuChartDatum{QDate(2026, 3, d), actual, display, manual};
}

}  // namespace

TEST(TrendGeometry, PlacesPointsSegmentsDotsAndTheSelection) {
  // Plot 100 × 94: h = 86; four points, w = 25; axis 0 … 86 so y = 86 − v + 4.
  const QList<MavuChartDatum> points{day(1, 86), day(2, std::nullopt), day(3, 0, 43), day(4, 20)};
  // After the points come the axis ends 0 and 86, the switch for the recorded series and the
  // selected index, 3, which is day 4.
  const MavuTrendGeometry g = MavuTrendGeometry::of(QSizeF(100, 94), points, 0, 86, true, 3);
  EXPECT_DOUBLE_EQ(g.plotHeight, 86);
  // Top, middle and bottom of the plot: 4, 4 + 43 and 4 + 86.
  EXPECT_EQ(g.gridY, QList<qreal>({4, 47, 90}));
  EXPECT_DOUBLE_EQ(g.bottom, 90);
  ASSERT_EQ(g.shown.dots.size(), 3);
  // Each dot sits in the middle of its column, so x is 25 × (index + 0.5). Day 1 gives 12.5 and
  // day 3 gives 62.5; day 2 has no dot, but its column stays empty and nothing moves left.
  EXPECT_EQ(g.shown.dots.at(0).centre, QPointF(12.5, 4));
  EXPECT_EQ(g.shown.dots.at(1).centre, QPointF(62.5, 47));  // display before actual
  EXPECT_EQ(g.shown.dots.at(2).centre, QPointF(87.5, 70));
  // The first point, the one after a gap and the selected one are big.
  EXPECT_EQ(g.shown.dots.at(0).radius, 3.1);
  // Dots are numbered without gaps: position 1 is day 3, the first value after the empty day.
  EXPECT_EQ(g.shown.dots.at(1).radius, 3.1);
  EXPECT_EQ(g.shown.dots.at(2).radius, 3.1);
  // Only days 3 and 4 are neighbours with values; no line is drawn across the empty day 2.
  ASSERT_EQ(g.shown.segments.size(), 1);
  EXPECT_EQ(g.shown.segments.first(), QLineF(62.5, 47, 87.5, 70));
  ASSERT_TRUE(g.recorded.has_value());
  // The recorded series takes the actual value: 0 on day 3 lies on the bottom line at 90, while
  // the shown 43 lies at 47.
  EXPECT_EQ(g.recorded->dots.at(1).centre, QPointF(62.5, 90));
  for (const MavuTrendDot& dot : g.recorded->dots) EXPECT_EQ(dot.radius, 1.7);
  ASSERT_TRUE(g.selection.has_value());
  EXPECT_EQ(*g.selection, QLineF(87.5, 4, 87.5, 90));

  const MavuTrendGeometry flat = MavuTrendGeometry::of(QSizeF(40, 4), points, 0, 86, false, 9);
  // A height of 4 less the 8 of padding would be negative, so the plot height is held at 1.
  // Selected index 9 is outside the four points and draws no selection.
  EXPECT_DOUBLE_EQ(flat.plotHeight, 1);
  EXPECT_FALSE(flat.recorded.has_value());
  EXPECT_FALSE(flat.selection.has_value());
}

TEST(TrendGeometry, ATapSelectsByItsShareOfTheWidth) {
  struct Case {
    qreal x, width;
    int count;
    std::optional<int> index;
  };
  // With width 100 and four points a column is 25 wide: 24.9 falls in column 0 and 25 already in
  // column 1. Taps outside the plot are clamped to the first or last column, so 100 and 130 both
  // give 3. Without width or points there is no index at all.
  const Case cases[] = {{0, 100, 4, 0},           {24.9, 100, 4, 0},         {25, 100, 4, 1},
                        {100, 100, 4, 3},         {130, 100, 4, 3},          {-5, 100, 4, 0},
                        {50, 0, 4, std::nullopt}, {50, 100, 0, std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(MavuTrendGeometry::indexAt(c.x, c.width, c.count), c.index) << c.x << " " << c.width;
  }
}

TEST(ActivityTrend, AxisLegendSelectionAndEmptyLine) {
  MavuActivityTrend chart;
  chart.resize(360, 200);
  // Two days are given, but neither has a value, and that counts as empty.
  chart.setChart(QStringLiteral("online"), QStringLiteral("Онлайн по дням"),
                 {day(1, std::nullopt), day(2, std::nullopt)}, Qt::blue, true, false);
  chart.show();
  EXPECT_TRUE(chart.emptyLine()->isVisible());
  EXPECT_FALSE(chart.plot()->isVisible());

  chart.setChart(QStringLiteral("registered"), QStringLiteral("Регистрации по дням"),
                 {day(1, 100), day(2, 104), day(3, 110)}, Qt::blue, true, true);
  // The top label is the largest value and the bottom one, 99, lies just under the smallest, 100.
  // Halfway between them is 104.5, shown as 104.
  EXPECT_EQ(chart.axisLabels().at(0)->text(), QStringLiteral("110"));
  EXPECT_EQ(chart.axisLabels().at(1)->text(), QStringLiteral("104"));
  EXPECT_EQ(chart.axisLabels().at(2)->text(), QStringLiteral("99"));
  // Shown equals recorded everywhere: no legend, no recorded series.
  EXPECT_FALSE(chart.shownLegend()->isVisible());
  EXPECT_FALSE(chart.drawsRecorded());

  // Day 2 is recorded as 104 but shown as 120, and one such difference is enough to bring up the
  // legend.
  chart.setChart(QStringLiteral("registered"), QStringLiteral("Регистрации по дням"),
                 {day(1, 100), day(2, 104, 120, true), day(3, std::nullopt)}, Qt::blue, true, true);
  EXPECT_TRUE(chart.shownLegend()->isVisible());
  EXPECT_EQ(chart.shownLegend()->text(), QStringLiteral("● На экране"));
  EXPECT_EQ(chart.recordedLegend()->text(), QStringLiteral("● Данные Mavu"));
  QApplication::processEvents();
  // Half the width is one and a half of three columns, so the tap lands on index 1. The line then
  // reads the shown 120, not the recorded 104, and names its manual origin.
  QTest::mouseClick(chart.plot(), Qt::LeftButton, {}, QPoint(chart.plot()->width() / 2, 10));
  ASSERT_EQ(chart.selected(), std::optional<int>(1));
  EXPECT_TRUE(chart.selectionLine()->text().endsWith(QStringLiteral(" · 120 · из админки")));
  // The last pixel belongs to day 3, which has no value: a gap can be selected and says so.
  QTest::mouseClick(chart.plot(), Qt::LeftButton, {}, QPoint(chart.plot()->width() - 1, 10));
  EXPECT_TRUE(chart.selectionLine()->text().endsWith(QStringLiteral(" · нет замера")));
  chart.grab().save(mavu::test::outputDir(QStringLiteral("feed_screens")) +
                    QStringLiteral("/activity_trend.png"));

  // Another metric: no selection.
  chart.setChart(QStringLiteral("online"), QStringLiteral("Онлайн по дням"), {day(1, 3)}, Qt::blue,
                 true, false);
  EXPECT_FALSE(chart.selected().has_value());
  EXPECT_FALSE(chart.selectionLine()->isVisible());
}

TEST(ActivityTrend, ThePlotTakesTheFocusAndTheArrowKeysPickADay) {
  MavuActivityTrend chart;
  chart.resize(360, 200);
  chart.setChart(QStringLiteral("likes"), QStringLiteral("Лайки по замерам"),
                 {day(1, 5), day(2, 7), day(3, 9)}, Qt::blue, false, true);
  chart.show();
  ASSERT_TRUE(chart.plot()->focusPolicy() & Qt::TabFocus) << "reachable by Tab";
  // The steps run in order on one chart, each starting from the selection the previous one left.
  // With nothing selected, Right picks the first day; at either end a further press stays put
  // instead of wrapping round.
  const struct {
    Qt::Key key;
    int selected;
  } steps[] = {{Qt::Key_Right, 0}, {Qt::Key_Right, 1}, {Qt::Key_End, 2}, {Qt::Key_Right, 2},
               {Qt::Key_Home, 0},  {Qt::Key_Left, 0},  {Qt::Key_End, 2}, {Qt::Key_Left, 1}};
  for (const auto& step : steps) {
    QTest::keyClick(chart.plot(), step.key);
    EXPECT_EQ(chart.selected(), std::optional<int>(step.selected)) << step.key;
  }
  EXPECT_TRUE(chart.selectionLine()->isVisible());
}
