// Where the trend chart's painter draws: grid lines, point positions, the
// segments that get a fill and a stroke, dot radii and the selection line,
// all from the plot's size, the points and the value axis. Kept apart from
// the painting so it can be checked number by number.
#pragma once

#include <QtCore/QLineF>
#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QSizeF>

#include <optional>

#include "services/feed/mavu_ai_activity_records.h"

struct MavuTrendDot {
  QPointF centre;
  qreal radius = 1.7;
};

struct MavuTrendSeries {
  // Pairs of neighbours that both have a value.
  QList<QLineF> segments;
  QList<MavuTrendDot> dots;
};

struct MavuTrendGeometry {
  qreal plotHeight = 1;  // h
  QList<qreal> gridY;    // 4, h/2 + 4, h + 4
  qreal bottom = 5;      // h + 4, where fills end
  MavuTrendSeries shown;
  std::optional<MavuTrendSeries> recorded;
  std::optional<QLineF> selection;

  // `recorded`: whether the recorded series is drawn beside the shown one.
  static MavuTrendGeometry of(const QSizeF& size, const QList<MavuChartDatum>& points, qint64 low,
                              qint64 high, bool recorded, std::optional<int> selected);
  // The point a tap at `x` selects; none without points or width.
  static std::optional<int> indexAt(qreal x, qreal width, int count);
};

namespace mavu::activity {

// Manual, or shown differently from what was recorded.
bool differs(const MavuChartDatum& point);
// "дд.мм.гггг · 1 234 · из админки", or with "нет замера".
QString selectionText(const MavuChartDatum& point);

}  // namespace mavu::activity
