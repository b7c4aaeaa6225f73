// The About page's activity statistics as the service sends them from
// mavu/app/ai_activity, read once: the figures, the simulated part of the
// audience, the chart points per metric and the value axis of the charts.
#pragma once

#include <QtCore/QDate>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

enum class MavuAudienceMetric { online, registered };
enum class MavuFeedMetric { likes, views };

struct MavuChartDatum {
  QDate date;
  std::optional<qint64> actual;
  std::optional<qint64> display;
  bool manual = false;
  std::optional<qint64> shown() const { return display ? display : actual; }
  bool operator==(const MavuChartDatum&) const = default;
};

// The value axis of one chart.
struct MavuTrendAxis {
  qint64 low = 0;
  qint64 high = 2;
  bool showRecorded = false;
  qint64 middle() const { return (low + high) / 2; }
};

namespace mavu::activity {

QString metricName(MavuAudienceMetric metric);
QString metricName(MavuFeedMetric metric);
QString label(MavuAudienceMetric metric);
QString label(MavuFeedMetric metric);
QString chartTitle(MavuAudienceMetric metric);
QString chartTitle(MavuFeedMetric metric);

std::optional<qint64> number(const QJsonValue& value);
// The shown value: `_display`, else `_actual` plus `_extra`, else none.
std::optional<qint64> display(const QJsonObject& record, MavuAudienceMetric metric);
// "+20 имитация" when not manual and the extra is at least 1, else empty.
QString simulationNote(const QJsonObject& current, MavuAudienceMetric metric);
QList<MavuChartDatum> audiencePoints(const QJsonObject& audience, const QList<QJsonObject>& days,
                                     MavuAudienceMetric metric);
QList<MavuChartDatum> feedPoints(const QJsonObject& audience, const QList<QJsonObject>& days,
                                 MavuFeedMetric metric);
MavuTrendAxis trendAxis(const QList<MavuChartDatum>& points, bool compare, bool fromMinimum);
QString axisLabel(qint64 value);

}  // namespace mavu::activity

// One answer of mavu/app/ai_activity as the card shows it.
struct MavuAiActivityStatistics {
  struct Figure {
    // The shown value, 0 when none.
    qint64 value = 0;
    QString simulationNote;
    bool operator==(const Figure&) const = default;
  };
  // `audience.updated_at` as written.
  QString updatedAt;
  // `audience` and its `current` are maps.
  bool hasAudience = false;
  // `audience.feed.current` is a map.
  bool hasFeed = false;
  Figure online;
  Figure registered;
  qint64 likes = 0;
  qint64 views = 0;
  // One point per day of the top-level `daily` list, per metric.
  QList<MavuChartDatum> onlineDays;
  QList<MavuChartDatum> registeredDays;
  QList<MavuChartDatum> likeDays;
  QList<MavuChartDatum> viewDays;

  const Figure& figure(MavuAudienceMetric metric) const;
  qint64 count(MavuFeedMetric metric) const;
  const QList<MavuChartDatum>& points(MavuAudienceMetric metric) const;
  const QList<MavuChartDatum>& points(MavuFeedMetric metric) const;

  static MavuAiActivityStatistics read(const QJsonObject& data);
  bool operator==(const MavuAiActivityStatistics&) const = default;
};
