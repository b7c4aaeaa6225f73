/*
 * Turns the service's JSON answer into plain figures and chart points, and computes the axis those
 * points are drawn on. read() walks the answer once: the top-level day list fixes which dates
 * appear, and the audience and feed lists only fill values into those dates. Missing numbers stay
 * empty in the points but become 0 in the headline figures, which is why separate flags tell
 * whether the maps were there. trendAxis() and axisLabel() work later on the finished points and
 * values.
 */
#include "services/feed/mavu_ai_activity_records.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QLocale>

#include <algorithm>
#include <cmath>

#include "services/gateway/mavu_json.h"

namespace mavu::activity {

// These names are parts of the JSON keys, unlike label(), which is shown to the user; changing one
// breaks the lookup of its values.
QString metricName(MavuAudienceMetric metric) {
  return metric == MavuAudienceMetric::online ? QStringLiteral("online")
                                              : QStringLiteral("registered");
}
QString metricName(MavuFeedMetric metric) {
  return metric == MavuFeedMetric::likes ? QStringLiteral("likes") : QStringLiteral("views");
}
QString label(MavuAudienceMetric metric) {
  return metric == MavuAudienceMetric::online ? QStringLiteral("Онлайн")
                                              : QStringLiteral("Зарегистрировано");
}
QString label(MavuFeedMetric metric) {
  return metric == MavuFeedMetric::likes ? QStringLiteral("Лайки") : QStringLiteral("Просмотры");
}
QString chartTitle(MavuAudienceMetric metric) {
  return metric == MavuAudienceMetric::online ? QStringLiteral("Онлайн по дням")
                                              : QStringLiteral("Регистрации по дням");
}
QString chartTitle(MavuFeedMetric metric) { return label(metric) + QStringLiteral(" по замерам"); }

std::optional<qint64> number(const QJsonValue& value) { return mavuJsonWhole(value); }

namespace {

// Joins metric and suffix into one key, for example "online" and "_actual" into "online_actual".
QJsonValue field(const QJsonObject& record, MavuAudienceMetric metric, const char* suffix) {
  return record.value(metricName(metric) + QLatin1String(suffix));
}

std::optional<QDate> dayOf(const QJsonObject& record) {
  const QString text = mavuValueText(record.value(QLatin1String("date")));
  QDate date = QDate::fromString(text.left(10), Qt::ISODate);
  // Longer text must parse as a whole date and time, so a valid day followed by a broken time is
  // refused. The day is taken as written, in the text's own offset, without conversion to local
  // time.
  if (text.size() > 10) {
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
    if (!moment.isValid()) return std::nullopt;
    date = moment.date();
  }
  if (!date.isValid()) return std::nullopt;
  return date;
}

// The key is the date text itself, not a parsed day, so both lists must spell a date the same way
// to match. When a date repeats, the last record wins.
QHash<QString, QJsonObject> byDate(const QJsonValue& list) {
  QHash<QString, QJsonObject> index;
  for (const QJsonObject& record : asRecords(list))
    index.insert(mavuValueText(record.value(QLatin1String("date"))), record);
  return index;
}

// One point per day of the top-level list, filled from the record of that
// date in `daily` when there is one.
template <typename Fill>
QList<MavuChartDatum> dailyPoints(const QJsonValue& daily, const QList<QJsonObject>& days,
                                  Fill fill) {
  const QHash<QString, QJsonObject> index = byDate(daily);
  QList<MavuChartDatum> points;
  for (const QJsonObject& day : days) {
    const auto date = dayOf(day);
    // A day whose date cannot be read gives no point at all, so a chart may hold fewer points than
    // the list has days.
    if (!date) continue;
    const auto found = index.constFind(mavuValueText(day.value(QLatin1String("date"))));
    // A day without a matching record keeps its date with empty values, so the charts of all
    // metrics stay aligned on the same dates.
    MavuChartDatum datum{*date, std::nullopt, std::nullopt, false};
    if (found != index.constEnd()) fill(datum, *found);
    points.append(datum);
  }
  return points;
}

}  // namespace

std::optional<qint64> display(const QJsonObject& record, MavuAudienceMetric metric) {
  if (const auto shown = number(field(record, metric, "_display"))) return shown;
  const auto actual = number(field(record, metric, "_actual"));
  if (!actual) return std::nullopt;
  // An actual of 120 with an extra of 20 gives 140; without an actual the extra alone shows
  // nothing.
  return *actual + number(field(record, metric, "_extra")).value_or(0);
}

QString simulationNote(const QJsonObject& current, MavuAudienceMetric metric) {
  if (current.value(QLatin1String("manual")).toBool()) return {};
  const auto extra = number(field(current, metric, "_extra"));
  if (!extra || *extra < 1) return {};
  return QLatin1Char('+') + QLocale().toString(*extra) + QStringLiteral(" имитация");
}

QList<MavuChartDatum> audiencePoints(const QJsonObject& audience, const QList<QJsonObject>& days,
                                     MavuAudienceMetric metric) {
  return dailyPoints(audience.value(QLatin1String("daily")), days,
                     [metric](MavuChartDatum& datum, const QJsonObject& found) {
                       datum.actual = number(field(found, metric, "_actual"));
                       datum.display = display(found, metric);
                       datum.manual = found.value(QLatin1String("manual")).toBool();
                     });
}

QList<MavuChartDatum> feedPoints(const QJsonObject& audience, const QList<QJsonObject>& days,
                                 MavuFeedMetric metric) {
  return dailyPoints(audience.value(QLatin1String("feed")).toObject().value(QLatin1String("daily")),
                     days, [metric](MavuChartDatum& datum, const QJsonObject& found) {
                       // display and manual stay unset here, so shown() equals actual and
                       // trendAxis() never asks for a recorded line on these charts.
                       datum.actual = number(found.value(metricName(metric)));
                     });
}

// Builds an axis of about two equal steps around the values. Values up to 7 from zero give a span
// of 7, a step of 4 and an axis of 0 to 8 with 4 in the middle. From the minimum, values of 100 to
// 120 give a step of 10 and an axis of 98 to 120.
MavuTrendAxis trendAxis(const QList<MavuChartDatum>& points, bool compare, bool fromMinimum) {
  MavuTrendAxis axis;
  axis.showRecorded =
      compare && std::any_of(points.begin(), points.end(), [](const MavuChartDatum& point) {
        return point.manual || point.shown() != point.actual;
      });
  QList<qint64> values;
  for (const MavuChartDatum& point : points) {
    if (const auto shown = point.shown()) values.append(*shown);
    // Recorded values widen the range only when their line is drawn, otherwise the axis would
    // leave room for something unseen.
    if (axis.showRecorded && point.actual) values.append(*point.actual);
  }
  // At least 1, so an empty or all-zero chart still gets a usable axis, 0 to 2.
  const qint64 largest =
      values.isEmpty() ? 1 : std::max<qint64>(1, *std::max_element(values.begin(), values.end()));
  qint64 smallest =
      fromMinimum && !values.isEmpty() ? *std::min_element(values.begin(), values.end()) : 0;
  // Equal values would give a span of 0; the floor of 2 keeps low, middle and high distinct whole
  // numbers.
  const qint64 span = std::max<qint64>(largest - smallest, 2);
  // Half the span rounded up, so two steps always cover it.
  const qint64 step = std::max<qint64>(1, (span + 1) / 2);
  // A quarter step of room keeps the lowest point off the bottom edge; with steps under 4 the
  // integer division leaves none.
  if (fromMinimum) smallest -= step / 4;
  axis.low = std::max<qint64>(0, smallest);
  // The lowered or clamped bottom can put two steps below the largest value, so the larger of both
  // is taken.
  axis.high = std::max(largest, axis.low + 2 * step);
  return axis;
}

QString axisLabel(qint64 value) {
  static const struct {
    qint64 unit;
    const char16_t* word;
  } units[] = {{1'000'000'000, u"млрд"}, {1'000'000, u"млн"}, {1'000, u"тыс"}};
  // Units run from largest to smallest and the first that fits is used; values below 1000,
  // negative ones included, are written plainly.
  for (const auto& unit : units) {
    if (value < unit.unit) continue;
    const double x = double(value) / double(unit.unit);
    // One decimal only below ten units and only when there is a fraction: 1500 gives "1.5 тыс",
    // 2000 gives "2 тыс" and 12300 gives "12 тыс".
    const bool decimal = x < 10 && x != std::floor(x);
    return QString::number(x, 'f', decimal ? 1 : 0) + QLatin1Char(' ') +
           QString::fromUtf16(unit.word);
  }
  return QString::number(value);
}

}  // namespace mavu::activity

const MavuAiActivityStatistics::Figure& MavuAiActivityStatistics::figure(
    MavuAudienceMetric metric) const {
  return metric == MavuAudienceMetric::online ? online : registered;
}

qint64 MavuAiActivityStatistics::count(MavuFeedMetric metric) const {
  return metric == MavuFeedMetric::likes ? likes : views;
}

const QList<MavuChartDatum>& MavuAiActivityStatistics::points(MavuAudienceMetric metric) const {
  return metric == MavuAudienceMetric::online ? onlineDays : registeredDays;
}

const QList<MavuChartDatum>& MavuAiActivityStatistics::points(MavuFeedMetric metric) const {
  return metric == MavuFeedMetric::likes ? likeDays : viewDays;
}

MavuAiActivityStatistics MavuAiActivityStatistics::read(const QJsonObject& data) {
  using namespace mavu::activity;
  const QJsonObject audience = data.value(QLatin1String("audience")).toObject();
  // The value is kept beside its object because toObject() turns anything that is not a map into
  // an empty one, which would hide the difference hasAudience reports.
  const QJsonValue current = audience.value(QLatin1String("current"));
  const QJsonObject now = current.toObject();
  const QJsonObject feed = audience.value(QLatin1String("feed")).toObject();
  const QJsonValue feedCurrent = feed.value(QLatin1String("current"));
  const QJsonObject feedNow = feedCurrent.toObject();
  // One point per day of the top-level list; each chart keyed by its metric.
  const QList<QJsonObject> days = asRecords(data.value(QLatin1String("daily")));

  MavuAiActivityStatistics out;
  out.updatedAt = audience.value(QLatin1String("updated_at")).toString();
  out.hasAudience = data.value(QLatin1String("audience")).isObject() && current.isObject();
  out.hasFeed = feedCurrent.isObject();
  for (const MavuAudienceMetric metric :
       {MavuAudienceMetric::online, MavuAudienceMetric::registered}) {
    Figure& figure = metric == MavuAudienceMetric::online ? out.online : out.registered;
    figure.value = display(now, metric).value_or(0);
    figure.simulationNote = simulationNote(now, metric);
  }
  out.likes = number(feedNow.value(metricName(MavuFeedMetric::likes))).value_or(0);
  out.views = number(feedNow.value(metricName(MavuFeedMetric::views))).value_or(0);
  out.onlineDays = audiencePoints(audience, days, MavuAudienceMetric::online);
  out.registeredDays = audiencePoints(audience, days, MavuAudienceMetric::registered);
  out.likeDays = feedPoints(audience, days, MavuFeedMetric::likes);
  out.viewDays = feedPoints(audience, days, MavuFeedMetric::views);
  return out;
}
