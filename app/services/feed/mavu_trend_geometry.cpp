/*
 * Turns chart values into coordinates for the painter and maps a tap back to a point. Each point
 * owns a column of equal width and sits in its middle; values run from high at the top to low at
 * the bottom, with a margin of 4 at both ends.
 */
#include "services/feed/mavu_trend_geometry.h"

#include <QtCore/QLocale>

#include <algorithm>
#include <cmath>

namespace {

MavuTrendSeries seriesOf(const QList<std::optional<qint64>>& values, qreal w, qreal h, qint64 low,
                         qint64 high, std::optional<int> selected, bool bigDots) {
  MavuTrendSeries series;
  // At least 1, so equal low and high do not divide by zero.
  const qreal span = static_cast<qreal>(std::max<qint64>(high - low, 1));
  const auto at = [&](int i) {
    // With w 10, h 100, low 0 and high 50, a value of 25 at index 0 lands at x 5, y 54.
    return QPointF((i + 0.5) * w, static_cast<qreal>(high - *values.at(i)) * h / span + 4);
  };
  for (int i = 0; i < values.size(); ++i) {
    if (!values.at(i)) continue;
    // True for the first value after a gap or at the start, even if others follow. For 3, none, 5,
    // 6 there are dots at 0, 2 and 3, one segment from 2 to 3, and large dots at 0 and 2.
    const bool lonely = i == 0 || !values.at(i - 1);
    if (!lonely) series.segments.append(QLineF(at(i - 1), at(i)));
    const bool big = bigDots && (lonely || selected == i);
    series.dots.append({at(i), big ? 3.1 : 1.7});
  }
  return series;
}

}  // namespace

MavuTrendGeometry MavuTrendGeometry::of(const QSizeF& size, const QList<MavuChartDatum>& points,
                                        qint64 low, qint64 high, bool recorded,
                                        std::optional<int> selected) {
  MavuTrendGeometry g;
  // A height of 108 leaves 100 for the plot, with grid lines at 4, 54 and 104.
  const qreal h = std::max<qreal>(size.height() - 8, 1);
  g.plotHeight = h;
  g.gridY = {4, h / 2 + 4, h + 4};
  g.bottom = h + 4;
  // Returns before the division by the number of points, with the grid alone filled in.
  if (points.isEmpty()) return g;
  const qreal w = size.width() / static_cast<qreal>(points.size());
  QList<std::optional<qint64>> shown;
  QList<std::optional<qint64>> actual;
  for (const MavuChartDatum& point : points) {
    shown.append(point.shown());
    actual.append(point.actual);
  }
  g.shown = seriesOf(shown, w, h, low, high, selected, true);
  if (recorded) g.recorded = seriesOf(actual, w, h, low, high, selected, false);
  // A selection outside the points draws no line.
  if (selected && *selected >= 0 && *selected < points.size()) {
    const qreal x = (*selected + 0.5) * w;
    g.selection = QLineF(x, 4, x, h + 4);
  }
  return g;
}

std::optional<int> MavuTrendGeometry::indexAt(qreal x, qreal width, int count) {
  if (count < 1 || width <= 0) return std::nullopt;
  // For width 300 and 3 points, x 150 gives 1; x 300 gives 3, which the clamp turns into 2.
  const int index = static_cast<int>(std::floor(x / width * count));
  return std::clamp(index, 0, count - 1);
}

namespace mavu::activity {

bool differs(const MavuChartDatum& point) { return point.manual || point.shown() != point.actual; }

QString selectionText(const MavuChartDatum& point) {
  const QLocale locale;
  QString text = locale.toString(point.date, QLocale::ShortFormat) + QStringLiteral(" · ");
  const std::optional<qint64> shown = point.shown();
  text += shown ? locale.toString(*shown) : QStringLiteral("нет замера");
  if (point.manual) text += QStringLiteral(" · из админки");
  return text;
}

}  // namespace mavu::activity
