/*
 * Keeps the inbox in step with the service and raises toasts for new events. `start` prepares the
 * toasts, loads the inbox and then runs the poll loop; a refresh replaces the list, a poll adds to
 * its front, and read marks are applied once the service has accepted them. Three counters judge
 * late answers: `_refreshSequence` the newest refresh, `_pollGeneration` the live loop,
 * `_dataVersion` whether the data changed during a request. New events go through `announce`,
 * which remembers ids so that a toast is not repeated.
 */
#include "services/notifications/mavu_notifications.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_json.h"
#include "services/notifications/mavu_activity_target.h"
#include "services/notifications/mavu_toasts.h"
#include "services/people/mavu_people_operations.h"

namespace {

constexpr qint64 kToastModulus = 2147483647;
constexpr int kAnnouncedKept = 500;

QString failureText(const std::exception& failure) {
  if (const auto* api = dynamic_cast<const MavuApiException*>(&failure)) return api->message();
  return QString::fromUtf8(failure.what());
}

// The fallback stands for a missing or null value; an empty text stays empty and a number is taken
// in its text form.
QString textOr(const MavuNotificationEvent& event, QLatin1String key, const QString& fallback) {
  const QJsonValue value = event.map().value(key);
  return value.isUndefined() || value.isNull() ? fallback : mavuValueText(value);
}

QList<MavuNotificationEvent> eventsOf(const QJsonValue& items) {
  QList<MavuNotificationEvent> events;
  for (QJsonObject& record : asRecords(items)) events << MavuNotificationEvent(std::move(record));
  return events;
}

}  // namespace

std::optional<qint64> mavuNotificationInt(const QJsonValue& value) {
  if (value.isDouble()) {
    // A number held as an integer is taken directly. Through a double, 9007199254740993 would come
    // out as 9007199254740992 and name another event.
    const QVariant exact = value.toVariant();
    if (exact.typeId() == QMetaType::LongLong) return exact.toLongLong();
    // Fractions drop towards zero: 7.9 gives 7 and -7.9 gives -7.
    const double number = std::trunc(value.toDouble());
    // Beyond ±2^63 (and for what is not finite) there is no integer to give.
    if (!std::isfinite(number) || std::fabs(number) >= 9223372036854775808.0) return std::nullopt;
    return static_cast<qint64>(number);
  }
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  bool ok = false;
  // A text must be a whole integer: "42" reads as 42, while "4.5" gives none although the number
  // 4.5 gives 4.
  const qint64 parsed = mavuValueText(value).toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return parsed;
}

namespace {

int countOf(qint64 value) {
  // Clamped before narrowing: -3 becomes 0 and 5000000000 becomes 2147483647 instead of wrapping.
  return static_cast<int>(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max()));
}

}  // namespace

// Brings a 64-bit id into the range of int. 2147483648 gives 1, so ids that far apart share a
// toast.
int mavuToastId(qint64 eventId) { return static_cast<int>(eventId % kToastModulus); }

QString mavuToastPayload(const MavuNotificationEvent& event) {
  const QJsonObject& map = event.map();
  // What `handleLocalOpen` parses when the toast is tapped. `read` is left out, so an event no
  // longer held opens as unread and gets its mark. The actor id keeps its JSON type, unlike the
  // text fields.
  const MavuOrderedObject payload{
      {QStringLiteral("id"), event.id()},
      {QStringLiteral("kind"), textOr(event, QLatin1String("kind"), QStringLiteral("system"))},
      {QStringLiteral("title"), textOr(event, QLatin1String("title"), QStringLiteral("MAVU"))},
      {QStringLiteral("body"), textOr(event, QLatin1String("body"), QString())},
      {QStringLiteral("target_type"), textOr(event, QLatin1String("target_type"), QString())},
      {QStringLiteral("target_id"), textOr(event, QLatin1String("target_id"), QString())},
      {QStringLiteral("actor_id"), map.contains(QLatin1String("actor_id"))
                                       ? map.value(QLatin1String("actor_id"))
                                       : QJsonValue(QJsonValue::Null)}};
  return QString::fromUtf8(payload.toJson());
}

QString mavuBadgeText(int count) {
  return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

MavuNotifications::MavuNotifications(MavuApi& api, MavuAppLifecycle* lifecycle, MavuToasts* toasts,
                                     MavuNotificationTimings timings, QObject* parent)
    : QObject(parent), _api(api), _lifecycle(lifecycle), _toasts(toasts), _timings(timings) {}

MavuNotifications::~MavuNotifications() {
  if (!_disposed) dispose();
}

bool MavuNotifications::isSystemKind(const QString& kind) {
  // Other kinds, such as messages and calls, stay in `_items` but out of the system list and its
  // count.
  static const QSet<QString> kinds = {
      QStringLiteral("system"),        QStringLiteral("friend"),   QStringLiteral("friend_request"),
      QStringLiteral("friend_accept"), QStringLiteral("reaction"), QStringLiteral("comment"),
      QStringLiteral("reply")};
  return kinds.contains(kind);
}

QList<MavuNotificationEvent> MavuNotifications::systemItems() const {
  QList<MavuNotificationEvent> result;
  for (const MavuNotificationEvent& item : _items)
    if (isSystemKind(item.kind())) result << item;
  return result;
}

int MavuNotifications::systemUnread() const {
  int count = 0;
  for (const MavuNotificationEvent& item : _items)
    if (isSystemKind(item.kind()) && item.isMarkedUnread()) ++count;
  return count;
}

QCoro::Task<void> MavuNotifications::start() {
  // Runs once per object; disposal is final, as `_disposed` is not cleared again.
  if (_started || _disposed) co_return;
  _started = true;
  QPointer<MavuNotifications> self(this);
  if (_lifecycle)
    connect(_lifecycle, &MavuAppLifecycle::changed, this, &MavuNotifications::onLifecycle);
  if (_toasts) {
    connect(_toasts, &MavuToasts::tapped, this, &MavuNotifications::handleLocalOpen);
    // The toasts are a separate object that may go during the waits, so they are tracked by their
    // own pointer.
    QPointer<MavuToasts> toasts = _toasts;
    auto initializing = toasts->initialize(MavuToastIdentity{});
    try {
      co_await std::move(initializing);
    } catch (const std::exception& failure) {
      if (!self || !_started) co_return;
      // The failure is shown, but the inbox is still loaded; the next applied answer clears the
      // text.
      _error = QStringLiteral("Системные уведомления недоступны: ") + failureText(failure);
      notify();
    }
    if (!self || !_started) co_return;
    if (toasts) {
      auto asking = toasts->launchPayload();
      std::optional<QString> launch;
      try {
        launch = co_await std::move(asking);
      } catch (...) {
        // Not knowing how the application was launched changes nothing.
      }
      if (!self || !_started) co_return;
      // This comes before the refresh below, so the event may have to open from its payload alone.
      if (launch) handleLocalOpen(*launch);
    }
  }
  if (!self || !_started) co_return;
  auto refreshing = refresh();
  co_await std::move(refreshing);
  if (!self || !_started) co_return;
  startLoop();
}

void MavuNotifications::startLoop() {
  // Supersedes an earlier loop before the new one takes its generation, so one loop at a time is
  // current.
  endPolls();
  mavuLaunch(this, pollLoop(_pollGeneration), "Notifications poll");
}

QCoro::Task<void> MavuNotifications::refresh() {
  if (!_started) co_return;
  QPointer<MavuNotifications> self(this);
  // Of overlapping refreshes the newest wins; an older one returns without touching the data or
  // `_loading`.
  const int sequence = ++_refreshSequence;
  const int version = _dataVersion;
  _loading = true;
  notify();
  MavuPeopleOperations people(_api);
  auto reading = people.notificationsInbox();
  std::optional<QString> failure;
  std::optional<QJsonObject> answer;
  try {
    answer = co_await std::move(reading);
  } catch (const std::exception& error) {
    failure = failureText(error);
  }
  if (!self || !_started || _refreshSequence != sequence) co_return;
  // A poll or a read mark changed the data while the request travelled, so the answer may be older
  // than the list. It is dropped, error included, but the loading state still ends.
  if (_dataVersion == version) {
    if (answer) apply(*answer);
    if (failure) _error = failure;
  }
  _loading = false;
  notify();
}

void MavuNotifications::apply(const QJsonObject& inbox) {
  _items = eventsOf(inbox.value(QLatin1String("items")));
  // Without a readable last id the poll position stays where it was, while a missing unread count
  // reads as 0.
  if (const auto last = mavuNotificationInt(inbox.value(QLatin1String("last_id")))) _lastId = *last;
  _unreadCount =
      countOf(mavuNotificationInt(inbox.value(QLatin1String("unread_count"))).value_or(0));
  _error.reset();
  // Tells a poll still in flight that its answer was asked for against the former list.
  ++_dataVersion;
  // Runs after the list is replaced, because it looks there for events still waiting for their
  // toast.
  announceHeld();
  notify();
}

bool MavuNotifications::holds(qint64 id) const {
  for (const MavuNotificationEvent& item : _items)
    if (item.id() == id) return true;
  return false;
}

void MavuNotifications::endPolls() {
  // The generation moves before the signal, so a loop woken by it already finds itself superseded.
  ++_pollGeneration;
  Q_EMIT pollsEnded();
}

QCoro::Task<void> MavuNotifications::pollLoop(int generation) {
  QPointer<MavuNotifications> self(this);
  // Tested after the waits. The pointer comes first, since the other members may be read only
  // while the object lives.
  const auto current = [&] { return self && _started && _pollGeneration == generation; };
  while (current()) {
    // Spacing applies after a failure and is measured from the start of that poll: with a spacing
    // of 5 s and a poll begun 2 s ago, 3 s remain. Both values are members, so a loop started on
    // resume keeps the spacing too.
    if (_lastPollFailed && _lastPoll.isValid()) {
      const auto gone = std::chrono::milliseconds(_lastPoll.elapsed());
      if (gone < _timings.pollSpacing) {
        // Ends early when the loop is superseded or its owner goes: no
        // frame waits out the pause for an owner that has gone.
        auto pause =
            mavuSignalWithin(this, &MavuNotifications::pollsEnded, _timings.pollSpacing - gone);
        co_await std::move(pause);
        if (!current()) co_return;
      }
    }
    _lastPoll.start();
    _lastPollFailed = false;
    const int version = _dataVersion;
    MavuPeopleOperations people(_api);
    auto polling = people.notificationsPoll(_lastId);
    std::optional<QJsonObject> answer;
    std::optional<QString> failure;
    try {
      answer = co_await std::move(polling);
    } catch (const std::exception& error) {
      failure = failureText(error);
    }
    if (!current()) co_return;
    if (failure) {
      _lastPollFailed = true;
      _error = failure;
      notify();
      // Ending the polls cuts this pause short, and the loop condition then decides whether to go
      // on.
      auto waiting = mavuSignalWithin(this, &MavuNotifications::pollsEnded, _timings.retry);
      co_await std::move(waiting);
      continue;
    }
    const QList<MavuNotificationEvent> entries = eventsOf(answer->value(QLatin1String("items")));
    // The list changed under this request, so the answer is not merged and its last id is not
    // taken; the next round asks from the current one.
    if (_dataVersion != version) {
      keepUnannounced(entries);
      continue;
    }
    // Holds the list's ids and gains those added below, so an event repeated within one answer is
    // added once.
    QSet<qint64> ids;
    for (const MavuNotificationEvent& item : _items) ids.insert(item.id());
    bool whole = true;
    for (qsizetype i = 0; i < entries.size(); ++i) {
      const MavuNotificationEvent& entry = entries.at(i);
      const qint64 id = entry.id();
      if (id < 1) continue;
      if (ids.contains(id)) {
        // Already in the list, but its toast was still owed from an answer that could not be
        // merged.
        if (_unannounced.remove(id)) announce(entry);
        continue;
      }
      ids.insert(id);
      // Entries go to the front in turn, so an answer of 5, 6 leaves 6 before 5. The cap then
      // drops from the far end.
      _items.prepend(entry);
      if (_items.size() > kPollCap) _items.removeLast();
      _unannounced.remove(id);
      announce(entry);
      // `announce` runs callbacks that may stop the centre or change its data. The loop then stops
      // merging; entries after this one are kept for announcing, as this one has had its turn.
      if (!current()) co_return;
      if (_dataVersion != version) {
        keepUnannounced(entries.mid(i + 1));
        whole = false;
        break;
      }
    }
    if (!whole) continue;
    // The position moves once the whole answer is in the list. A loop stopped midway leaves it,
    // and events that come again are skipped by id.
    if (const auto last = mavuNotificationInt(answer->value(QLatin1String("last_id"))))
      _lastId = *last;
    if (const auto unread = mavuNotificationInt(answer->value(QLatin1String("unread_count"))))
      _unreadCount = countOf(*unread);
    _error.reset();
    ++_dataVersion;
    notify();
  }
}

void MavuNotifications::keepUnannounced(const QList<MavuNotificationEvent>& entries) {
  // A refresh or read mark landed while this answer travelled: the refresh
  // moved last id past these events, so no later poll brings them again.
  // Announce them once an applied answer holds them.
  for (const MavuNotificationEvent& entry : entries) {
    const qint64 id = entry.id();
    if (id < 1 || _announced.contains(id)) continue;
    if (holds(id)) {
      // Events already in the list are announced now. The others wait by id, up to the cap, until
      // `announceHeld` or a later poll finds them.
      announce(entry);
    } else if (_unannounced.size() < kPollCap) {
      _unannounced.insert(id);
    }
  }
}

void MavuNotifications::announceHeld() {
  if (_unannounced.isEmpty()) return;
  for (const MavuNotificationEvent& item : std::as_const(_items)) {
    if (_unannounced.remove(item.id())) announce(item);
  }
}

void MavuNotifications::announce(const MavuNotificationEvent& event) {
  const qint64 id = event.id();
  // Guards the paths that lead here, so an event met by both a refresh and a poll gives one toast.
  if (id < 1 || _announced.contains(id)) return;
  _announced.insert(id);
  _announcedOrder.append(id);
  // Memory is bounded: the 501st id pushes out the oldest, which would count as new if it came
  // again.
  if (_announcedOrder.size() > kAnnouncedKept) _announced.remove(_announcedOrder.takeFirst());
  const QJsonValue target = event.map().value(QLatin1String("target_id"));
  // The ring callback needs kind and target type both "call" and a text id that passes the check.
  // It runs before the toast, which is shown either way.
  if (event.kind() == QLatin1String("call") &&
      event.map().value(QLatin1String("target_type")).toString() == QLatin1String("call") &&
      target.isString() && mavuCallId(target.toString()) && onIncomingCall)
    onIncomingCall(target.toString());
  show(event);
}

void MavuNotifications::show(const MavuNotificationEvent& event) {
  const qint64 id = event.id();
  if (id < 1 || !_toasts) return;
  _toasts->show(mavuToastId(id), textOr(event, QLatin1String("title"), QStringLiteral("Mavu")),
                textOr(event, QLatin1String("body"), QString()), mavuToastPayload(event));
}

void MavuNotifications::cancelToast(qint64 id) {
  if (_toasts && id > 0) _toasts->cancel(mavuToastId(id));
}

void MavuNotifications::handleLocalOpen(const QString& payload) {
  if (payload.isEmpty()) {
    if (onOpenInbox) onOpenInbox();
    return;
  }
  // Any JSON value, not only a document: a bare number is valid JSON too.
  QJsonParseError error{};
  // The brackets let a bare value parse as a one-element array. The size test turns away payloads
  // such as "1,2", which would parse as two.
  const QJsonDocument document = QJsonDocument::fromJson('[' + payload.toUtf8() + ']', &error);
  if (error.error == QJsonParseError::NoError && document.array().size() == 1) {
    const QJsonValue value = document.array().first();
    if (value.isObject()) {
      openEvent(MavuNotificationEvent(value.toObject()));
      return;
    }
  } else {
    // Reached by payloads that are not one JSON value, for instance "007", which is read as 7. A
    // plain "7" parses above, is no object and opens the inbox.
    bool ok = false;
    const qint64 wanted = payload.toLongLong(&ok, 10);
    if (ok) {
      for (const MavuNotificationEvent& item : std::as_const(_items)) {
        bool itemOk = false;
        const qint64 id = item.idText().value_or(QString()).toLongLong(&itemOk, 10);
        if ((itemOk ? id : 0) == wanted) {
          openEvent(item);
          return;
        }
      }
    }
  }
  if (onOpenInbox) onOpenInbox();
}

void MavuNotifications::openEvent(const MavuNotificationEvent& event) {
  if (_disposed) return;
  const qint64 id = event.id();
  // A copy, so merging changes neither the caller's event nor the list.
  MavuNotificationEvent merged = event;
  if (id > 0) {
    for (const MavuNotificationEvent& item : std::as_const(_items)) {
      if (item.id() != id) continue;
      // The held event's keys win, so one already read here is not marked again from an old toast.
      merged.takeKeysOf(item);
      break;
    }
  }
  // Opening the same event twice in quick succession sends one mark, as the id stays in the set
  // until the request ends.
  if (id > 0 && !merged.isRead() && !_readsInFlight.contains(id)) {
    _readsInFlight.insert(id);
    mavuLaunch(this, readQuietly(id), "Notification read mark");
  }
  // The page opens without waiting for the mark; the inbox stands in when no event handler is set.
  if (onOpenEvent) {
    onOpenEvent(merged);
  } else if (onOpenInbox) {
    onOpenInbox();
  }
}

QCoro::Task<void> MavuNotifications::readQuietly(qint64 id) {
  QPointer<MavuNotifications> self(this);
  auto reading = read(id);
  try {
    co_await std::move(reading);
  } catch (...) {
    // The event stays unread and is marked again on its next open.
  }
  // Reached after a failure as well, or the event could not be marked again.
  if (self) _readsInFlight.remove(id);
}

QCoro::Task<void> MavuNotifications::read(qint64 id) {
  QPointer<MavuNotifications> self(this);
  MavuPeopleOperations people(_api);
  auto marking = people.markNotificationRead(id);
  // A failure leaves by exception before anything changes here, so the list does not show a mark
  // the service refused.
  co_await std::move(marking);
  if (!self || !_started) co_return;
  // Raised before the local marks, so that answers requested earlier cannot bring the unread state
  // back.
  ++_dataVersion;
  int unread = 0;
  for (MavuNotificationEvent& item : _items) {
    if (item.id() == id) item.markRead();
    if (item.isMarkedUnread()) ++unread;
  }
  // Counted over the held events for an immediate display; the refresh below then brings the
  // service's own count.
  _unreadCount = unread;
  notify();
  cancelToast(id);
  auto refreshing = refresh();
  co_await std::move(refreshing);
}

QCoro::Task<void> MavuNotifications::readAll() {
  QPointer<MavuNotifications> self(this);
  MavuPeopleOperations people(_api);
  auto marking = people.markAllNotificationsRead();
  co_await std::move(marking);
  if (!self || !_started) co_return;
  ++_dataVersion;
  // Gathered during the pass so that toasts are closed after the list and count are settled.
  // Unlike `read`, no refresh follows.
  QList<qint64> ids;
  for (MavuNotificationEvent& item : _items) {
    if (const qint64 id = item.id(); id > 0) ids << id;
    item.markRead();
  }
  _unreadCount = 0;
  notify();
  for (qint64 id : ids) cancelToast(id);
}

void MavuNotifications::onLifecycle(MavuLifecycleState state) {
  if (!_started) return;
  switch (state) {
    case MavuLifecycleState::resumed:
      // The old loop ends before the refresh, and a new one starts after it from the refreshed
      // last id. When minimised or inactive the loop keeps running.
      endPolls();
      mavuLaunch(this, resumeRefresh(), "Notifications resume");
      break;
    case MavuLifecycleState::paused:
    case MavuLifecycleState::detached:
      endPolls();
      break;
    case MavuLifecycleState::inactive:
    case MavuLifecycleState::hidden:
      break;
  }
}

QCoro::Task<void> MavuNotifications::resumeRefresh() {
  QPointer<MavuNotifications> self(this);
  auto refreshing = refresh();
  co_await std::move(refreshing);
  if (self && _started) startLoop();
}

void MavuNotifications::dispose() {
  _disposed = true;
  // Cleared before the polls end, so woken coroutines see a stopped centre and return. The
  // disconnects keep later lifecycle changes and taps out.
  _started = false;
  endPolls();
  if (_lifecycle) disconnect(_lifecycle, nullptr, this, nullptr);
  if (_toasts) disconnect(_toasts, nullptr, this, nullptr);
}
