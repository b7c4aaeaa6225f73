// The About page's activity statistics without widgets: one record from
// mavu/app/ai_activity, refreshed every 10 minutes while the application is
// active and on resume when the last refresh is 10 minutes old (monotonic
// clock), the readings of its figures and the value axis of its charts.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

#include "services/feed/mavu_ai_activity_records.h"
#include "services/feed/mavu_feed_operations.h"

class MavuAiActivityCardState : public QObject {
  Q_OBJECT

 public:
  explicit MavuAiActivityCardState(MavuFeedOperations feed, QObject* parent = nullptr);

  // The first refresh, the periodic timer and the lifecycle observer.
  void start();
  QCoro::Task<void> refresh();
  // The application's lifecycle as the platform reports it.
  void lifecycleChanged(Qt::ApplicationState state);

  void setAudienceMetric(MavuAudienceMetric metric);
  void setFeedMetric(MavuFeedMetric metric);

  const std::optional<MavuAiActivityStatistics>& data() const { return _data; }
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

  MavuFeedOperations _operations;
  std::optional<MavuAiActivityStatistics> _data;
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
