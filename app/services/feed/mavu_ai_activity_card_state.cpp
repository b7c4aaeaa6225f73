#include "services/feed/mavu_ai_activity_card_state.h"

#include <QtCore/QJsonArray>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <cmath>

#include "base/mavu_launch.h"
#include "services/feed/mavu_feed_operations.h"
#include "services/gateway/mavu_json.h"

namespace mavu::activity {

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

QJsonValue field(const QJsonObject& record, MavuAudienceMetric metric, const char* suffix) {
  return record.value(metricName(metric) + QLatin1String(suffix));
}

std::optional<QDate> dayOf(const QJsonObject& record) {
  const QString text = mavuValueText(record.value(QLatin1String("date")));
  QDate date = QDate::fromString(text.left(10), Qt::ISODate);
  if (text.size() > 10) {
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
    if (!moment.isValid()) return std::nullopt;
    date = moment.date();
  }
  if (!date.isValid()) return std::nullopt;
  return date;
}

QList<QJsonObject> records(const QJsonValue& value) {
  QList<QJsonObject> list;
  for (const QJsonValue& entry : value.toArray()) {
    if (entry.isObject()) list.append(entry.toObject());
  }
  return list;
}

QHash<QString, QJsonObject> byDate(const QJsonValue& list) {
  QHash<QString, QJsonObject> index;
  for (const QJsonObject& record : records(list))
    index.insert(mavuValueText(record.value(QLatin1String("date"))), record);
  return index;
}

}  // namespace

std::optional<qint64> display(const QJsonObject& record, MavuAudienceMetric metric) {
  if (const auto shown = number(field(record, metric, "_display"))) return shown;
  const auto actual = number(field(record, metric, "_actual"));
  if (!actual) return std::nullopt;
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
  const QHash<QString, QJsonObject> index = byDate(audience.value(QLatin1String("daily")));
  QList<MavuChartDatum> points;
  for (const QJsonObject& day : days) {
    const auto date = dayOf(day);
    if (!date) continue;
    const auto found = index.constFind(mavuValueText(day.value(QLatin1String("date"))));
    MavuChartDatum datum{*date, std::nullopt, std::nullopt, false};
    if (found != index.constEnd()) {
      datum.actual = number(field(*found, metric, "_actual"));
      datum.display = display(*found, metric);
      datum.manual = found->value(QLatin1String("manual")).toBool();
    }
    points.append(datum);
  }
  return points;
}

QList<MavuChartDatum> feedPoints(const QJsonObject& audience, const QList<QJsonObject>& days,
                                 MavuFeedMetric metric) {
  const QHash<QString, QJsonObject> index =
      byDate(audience.value(QLatin1String("feed")).toObject().value(QLatin1String("daily")));
  QList<MavuChartDatum> points;
  for (const QJsonObject& day : days) {
    const auto date = dayOf(day);
    if (!date) continue;
    const auto found = index.constFind(mavuValueText(day.value(QLatin1String("date"))));
    MavuChartDatum datum{*date, std::nullopt, std::nullopt, false};
    if (found != index.constEnd()) datum.actual = number(found->value(metricName(metric)));
    points.append(datum);
  }
  return points;
}

MavuTrendAxis trendAxis(const QList<MavuChartDatum>& points, bool compare, bool fromMinimum) {
  MavuTrendAxis axis;
  axis.showRecorded =
      compare && std::any_of(points.begin(), points.end(), [](const MavuChartDatum& point) {
        return point.manual || point.shown() != point.actual;
      });
  QList<qint64> values;
  for (const MavuChartDatum& point : points) {
    if (const auto shown = point.shown()) values.append(*shown);
    if (axis.showRecorded && point.actual) values.append(*point.actual);
  }
  const qint64 largest =
      values.isEmpty() ? 1 : std::max<qint64>(1, *std::max_element(values.begin(), values.end()));
  qint64 smallest =
      fromMinimum && !values.isEmpty() ? *std::min_element(values.begin(), values.end()) : 0;
  const qint64 span = std::max<qint64>(largest - smallest, 2);
  const qint64 step = std::max<qint64>(1, (span + 1) / 2);
  if (fromMinimum) smallest -= step / 4;
  axis.low = std::max<qint64>(0, smallest);
  axis.high = std::max(largest, axis.low + 2 * step);
  return axis;
}

QString axisLabel(qint64 value) {
  static const struct {
    qint64 unit;
    const char16_t* word;
  } units[] = {{1'000'000'000, u"млрд"}, {1'000'000, u"млн"}, {1'000, u"тыс"}};
  for (const auto& unit : units) {
    if (value < unit.unit) continue;
    const double x = double(value) / double(unit.unit);
    const bool decimal = x < 10 && x != std::floor(x);
    return QString::number(x, 'f', decimal ? 1 : 0) + QLatin1Char(' ') +
           QString::fromUtf16(unit.word);
  }
  return QString::number(value);
}

}  // namespace mavu::activity

MavuAiActivityCardState::MavuAiActivityCardState(MavuApi& api, QObject* parent)
    : QObject(parent), _api(&api) {
  _timer.setInterval(_period);
  connect(&_timer, &QTimer::timeout, this, [this] {
    if (active()) mavuLaunch(this, refresh(), "activity statistics tick");
  });
}

void MavuAiActivityCardState::start() {
  if (qGuiApp) {
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            &MavuAiActivityCardState::lifecycleChanged);
  }
  mavuLaunch(this, refresh(), "activity statistics");
  _timer.start();
}

void MavuAiActivityCardState::setPeriod(std::chrono::milliseconds period) {
  _period = period;
  _timer.setInterval(period);
}

std::chrono::milliseconds MavuAiActivityCardState::now() const {
  if (_clock) return _clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

bool MavuAiActivityCardState::active() const {
  return !_lifecycle || *_lifecycle == Qt::ApplicationActive;
}

void MavuAiActivityCardState::lifecycleChanged(Qt::ApplicationState state) {
  _lifecycle = state;
  if (state != Qt::ApplicationActive) return;
  if (_lastRefresh && now() - *_lastRefresh < _period) return;
  mavuLaunch(this, refresh(), "activity statistics resume");
}

QCoro::Task<void> MavuAiActivityCardState::refresh() {
  if (_loading) co_return;
  MavuApi* api = _api;
  _loading = true;
  _lastRefresh = now();
  Q_EMIT changed();
  QPointer<MavuAiActivityCardState> self(this);
  MavuFeedOperations feed(*api);
  std::optional<QJsonObject> answer;
  try {
    auto pending = feed.aiActivityStatistics();
    answer = co_await std::move(pending);
  } catch (...) {
  }
  // An answer for a client the card no longer has is dropped.
  if (!self || _api != api) co_return;
  if (answer) {
    _data = *answer;
    _failed = false;
  } else {
    _failed = true;
  }
  _loading = false;
  Q_EMIT changed();
}

void MavuAiActivityCardState::setApi(MavuApi& api) {
  if (&api == _api) return;
  _api = &api;
  _data.reset();
  _loading = false;
  Q_EMIT changed();
  mavuLaunch(this, refresh(), "activity statistics new client");
}

void MavuAiActivityCardState::setAudienceMetric(MavuAudienceMetric metric) {
  if (metric == _audience) return;
  _audience = metric;
  Q_EMIT changed();
}

void MavuAiActivityCardState::setFeedMetric(MavuFeedMetric metric) {
  if (metric == _feed) return;
  _feed = metric;
  Q_EMIT changed();
}
