// The About page's activity statistics without widgets: one record from
// mavu/app/ai_activity, refreshed every 10 minutes while the application is
// active and on resume when the last refresh is 10 minutes old (monotonic
// clock), the readings of its figures and the value axis of its charts.
#pragma once

#include <QtCore/QDate>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class MavuApi;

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

class MavuAiActivityCardState : public QObject {
  Q_OBJECT

 public:
  explicit MavuAiActivityCardState(MavuApi& api, QObject* parent = nullptr);

  // The first refresh, the periodic timer and the lifecycle observer.
  void start();
  QCoro::Task<void> refresh();
  // Another client: the data goes, a refresh for the new client starts.
  void setApi(MavuApi& api);
  // The application's lifecycle as the platform reports it.
  void lifecycleChanged(Qt::ApplicationState state);

  void setAudienceMetric(MavuAudienceMetric metric);
  void setFeedMetric(MavuFeedMetric metric);

  const std::optional<QJsonObject>& data() const { return _data; }
  bool isLoading() const { return _loading; }
  bool failed() const { return _failed; }
  MavuAudienceMetric audienceMetric() const { return _audience; }
  MavuFeedMetric feedMetric() const { return _feed; }

  // The intervals, scaled down by tests.
  void setPeriod(std::chrono::milliseconds period);
  static constexpr std::chrono::milliseconds kPeriod{600'000};
  // The monotonic clock a resume measures the time since the last refresh on.
  using Clock = std::function<std::chrono::milliseconds()>;
  void setClock(Clock clock) { _clock = std::move(clock); }

 Q_SIGNALS:
  void changed();

 private:
  bool active() const;
  std::chrono::milliseconds now() const;

  MavuApi* _api;
  std::optional<QJsonObject> _data;
  Clock _clock;
  std::optional<std::chrono::milliseconds> _lastRefresh;
  QTimer _timer;
  std::chrono::milliseconds _period = kPeriod;
  bool _loading = false;
  bool _failed = false;
  std::optional<Qt::ApplicationState> _lifecycle;
  MavuAudienceMetric _audience = MavuAudienceMetric::online;
  MavuFeedMetric _feed = MavuFeedMetric::likes;
};
