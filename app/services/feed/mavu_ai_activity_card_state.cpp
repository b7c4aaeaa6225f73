/*
 * Keeps the latest statistics record and decides when to ask for a new one. The timer and a return
 * to the active state both lead to refresh(), which lets one request run at a time and announces
 * its start and its end through changed(). The timer keeps ticking in the background, but its
 * ticks are skipped there.
 */
#include "services/feed/mavu_ai_activity_card_state.h"

#include <QtGui/QGuiApplication>

#include "base/mavu_launch.h"
#include "services/feed/mavu_feed_operations.h"

MavuAiActivityCardState::MavuAiActivityCardState(MavuFeedOperations feed, QObject* parent)
    : QObject(parent), _operations(feed) {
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
  // Until the first lifecycle change is reported, the application counts as active, so timer ticks
  // are not lost.
  return !_lifecycle || *_lifecycle == Qt::ApplicationActive;
}

void MavuAiActivityCardState::lifecycleChanged(Qt::ApplicationState state) {
  _lifecycle = state;
  if (state != Qt::ApplicationActive) return;
  // With a period of 600000 ms, a resume 400000 ms after the last refresh waits for the timer, and
  // one after 600000 ms asks at once.
  if (_lastRefresh && now() - *_lastRefresh < _period) return;
  mavuLaunch(this, refresh(), "activity statistics resume");
}

QCoro::Task<void> MavuAiActivityCardState::refresh() {
  if (_loading) co_return;
  _loading = true;
  // Taken at the start of the attempt, so a failed refresh also counts towards the period.
  _lastRefresh = now();
  Q_EMIT changed();
  QPointer<MavuAiActivityCardState> self(this);
  std::optional<MavuAiActivityStatistics> answer;
  try {
    auto pending = _operations.aiActivity();
    answer = co_await std::move(pending);
  } catch (...) {
  }
  if (!self) co_return;
  if (answer) {
    _data = std::move(answer);
    _failed = false;
  } else {
    // _data is left alone, so the previous figures survive a failed refresh.
    _failed = true;
  }
  _loading = false;
  Q_EMIT changed();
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
