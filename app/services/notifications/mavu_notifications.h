// The signed-in user's notification centre: the inbox the service holds,
// new events through a long poll, one toast per new event, read marks and
// unread counts, and the hand-off of an opened event to the home shell.
// UI thread only. Three counters keep stale work harmless: pollGeneration
// ends superseded poll loops, refreshSequence drops answers of superseded
// refreshes, dataVersion drops answers whose request began before a newer
// local change was applied.
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

#include "services/notifications/mavu_app_lifecycle.h"
#include "services/notifications/mavu_notification_event.h"

class MavuApi;
class MavuToasts;

struct MavuNotificationTimings {
  // The wait after a failed poll.
  std::chrono::milliseconds retry{5000};
  // After a failed poll, the least time from its start to the next one's: a
  // service that fails at once must not spin the UI thread. A good answer is
  // followed by the next poll at once, since the service holds each poll.
  std::chrono::milliseconds pollSpacing{1000};
};

// An integer from an event value: a finite number in range, truncated, or a
// decimal integer text; none otherwise.
std::optional<qint64> mavuNotificationInt(const QJsonValue& value);
// The toast id of an event id: its remainder by 2^31 - 1.
int mavuToastId(qint64 eventId);
// The toast payload: id, kind, title, body, target_type, target_id, actor_id
// in this order.
QString mavuToastPayload(const MavuNotificationEvent& event);
// "99+" from 100 on, else the count.
QString mavuBadgeText(int count);

class MavuNotifications : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPollCap = 100;

  // `lifecycle` and `toasts` may be null (no lifecycle reports, no toasts).
  MavuNotifications(MavuApi& api, MavuAppLifecycle* lifecycle, MavuToasts* toasts,
                    MavuNotificationTimings timings = {}, QObject* parent = nullptr);
  ~MavuNotifications() override;

  // The shell's lifecycle this centre follows (null when none was given).
  MavuAppLifecycle* lifecycle() const { return _lifecycle; }

  QCoro::Task<void> start();
  // Never throws; a failure lands in error().
  QCoro::Task<void> refresh();
  // Both throw the server's MavuApiException.
  QCoro::Task<void> read(qint64 id);
  QCoro::Task<void> readAll();
  void openEvent(const MavuNotificationEvent& event);
  void onLifecycle(MavuLifecycleState state);
  void dispose();

  // Applies an inbox answer (also the refresh's step after a current answer).
  void apply(const QJsonObject& inbox);

  const QList<MavuNotificationEvent>& items() const { return _items; }
  int unreadCount() const { return _unreadCount; }
  qint64 lastId() const { return _lastId; }
  const std::optional<QString>& error() const { return _error; }
  bool loading() const { return _loading; }
  bool started() const { return _started; }
  bool disposed() const { return _disposed; }
  QList<MavuNotificationEvent> systemItems() const;
  int systemUnread() const;
  static bool isSystemKind(const QString& kind);

  int pollGeneration() const { return _pollGeneration; }
  int refreshSequence() const { return _refreshSequence; }
  int dataVersion() const { return _dataVersion; }
  const QSet<qint64>& readsInFlight() const { return _readsInFlight; }

  std::function<void()> onOpenInbox;
  std::function<void(const MavuNotificationEvent&)> onOpenEvent;
  std::function<void(const QString&)> onIncomingCall;

 Q_SIGNALS:
  void changed();
  // The running poll loop was superseded or stopped (its pauses end).
  void pollsEnded();

 private:
  void notify() { Q_EMIT changed(); }
  QCoro::Task<void> pollLoop(int generation);
  QCoro::Task<void> resumeRefresh();
  QCoro::Task<void> readQuietly(qint64 id);
  void startLoop();
  void endPolls();
  void handleLocalOpen(const QString& payload);
  bool holds(qint64 id) const;
  // The call hand-off and the toast of an event, once per id.
  void announce(const MavuNotificationEvent& event);
  void keepUnannounced(const QList<MavuNotificationEvent>& entries);
  void announceHeld();
  void show(const MavuNotificationEvent& event);
  void cancelToast(qint64 id);

  MavuApi& _api;
  QPointer<MavuAppLifecycle> _lifecycle;
  QPointer<MavuToasts> _toasts;
  MavuNotificationTimings _timings;
  QList<MavuNotificationEvent> _items;
  int _unreadCount = 0;
  qint64 _lastId = 0;
  std::optional<QString> _error;
  bool _loading = false;
  bool _started = false;
  bool _disposed = false;
  int _pollGeneration = 0;
  int _refreshSequence = 0;
  int _dataVersion = 0;
  QSet<qint64> _readsInFlight;
  // Ids whose toast went out (the newest few hundred), and ids of dropped
  // poll answers that no applied answer held yet.
  QSet<qint64> _announced;
  QList<qint64> _announcedOrder;
  QSet<qint64> _unannounced;
  QElapsedTimer _lastPoll;
  bool _lastPollFailed = false;
};
