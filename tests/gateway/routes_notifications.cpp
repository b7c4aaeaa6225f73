// Notification routes: the inbox, the long poll and the read marks. With
// `poll_hold_ms` in the "notifications" state (the demo program sets 20 s) a
// poll with nothing new waits that long or until an event for its user
// arrives; without it, it answers at once.
#include <QJsonArray>
#include <QPointer>
#include <QTimer>

#include <limits>
#include <memory>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "routes.h"

namespace {

using Model = MavuServiceModel;

// Lists the entries with an id above `after`, walking the stored list from its end. The last id
// and the unread count cover the whole inbox, not just the listed part: with ids 5, 6 and 7, of
// which 6 is read, an `after` of 6 lists only 7 but reports 2 unread. An empty inbox gives a last
// id of 0.
QJsonObject inbox(Model& model, qint64 me, qint64 after) {
  QJsonArray items;
  qint64 lastId = 0;
  int unread = 0;
  const QJsonArray all = model.notifications.value(me);
  for (qsizetype i = all.size() - 1; i >= 0; --i) {
    const QJsonObject item = all.at(i).toObject();
    const qint64 id = item.value(QLatin1String("id")).toInteger();
    lastId = qMax(lastId, id);
    if (!item.value(QLatin1String("read")).toBool()) ++unread;
    if (id > after) items.append(item);
  }
  return QJsonObject{{QStringLiteral("items"), items},
                     {QStringLiteral("last_id"), lastId},
                     {QStringLiteral("unread_count"), unread}};
}

// A poll waiting for its user's next event.
struct HeldPoll {
  qint64 user = 0;
  qint64 after = 0;
  // Called once, by the listener or by the timeout, whichever takes the poll out of the held list
  // first.
  MavuAnswer answer;
  // Owned by the poll, so releasing an answered poll also cancels its timeout.
  std::unique_ptr<QTimer> timer;
};

}  // namespace

void registerNotificationRoutes(MavuTestGateway& gateway) {
  // Shared by the listener, the poll route and the timeouts, so the list outlives this function.
  auto held = std::make_shared<QList<std::shared_ptr<HeldPoll>>>();
  MavuServiceModel::of(gateway).notificationListeners.append([&gateway, held](qint64 user) {
    Model& model = MavuServiceModel::of(gateway);
    // Iterates over a copy, because the loop removes from the real list; the copy also keeps a
    // removed poll alive until it is answered.
    const auto waiting = *held;
    for (const auto& poll : waiting) {
      if (poll->user != user) continue;
      held->removeOne(poll);
      poll->answer(MavuGatewayReply::success(inbox(model, user, poll->after)));
    }
  });

  mavuRouteSignedIn(gateway, QStringLiteral("mavu/notifications"),
                    [](Model& model, qint64 me, const MavuGatewayCall&) {
                      return MavuGatewayReply::success(inbox(model, me, 0));
                    });
  // This route receives the answer as a callback it may keep, and so has to check the sign-in
  // itself.
  gateway.routeHeld(QStringLiteral("mavu/notifications/poll"),
                    [&gateway, held](const MavuGatewayCall& call, MavuAnswer answer) {
                      Model& model = MavuServiceModel::of(gateway);
                      const auto me = model.signedIn(call);
                      if (!me) {
                        answer(MavuTestGateway::unauthorized());
                        return;
                      }
                      const qint64 after = call.query.value(QLatin1String("after")).toInteger();
                      const QJsonObject now = inbox(model, *me, after);
                      const int hold = gateway.state(QStringLiteral("notifications"))
                                           .value(QLatin1String("poll_hold_ms"))
                                           .toInt(0);
                      // News already in the inbox is never held back, and a missing or non-numeric
                      // hold time counts as 0.
                      if (hold <= 0 || !now.value(QLatin1String("items")).toArray().isEmpty()) {
                        answer(MavuGatewayReply::success(now));
                        return;
                      }
                      auto poll = std::make_shared<HeldPoll>();
                      poll->user = *me;
                      poll->after = after;
                      poll->answer = std::move(answer);
                      poll->timer = std::make_unique<QTimer>();
                      poll->timer->setSingleShot(true);
                      // A strong pointer in the timeout would form a cycle from poll to timer to
                      // handler and back, and the poll would never be freed.
                      std::weak_ptr<HeldPoll> weak = poll;
                      QObject::connect(
                          poll->timer.get(), &QTimer::timeout, &gateway, [&gateway, held, weak] {
                            const auto poll = weak.lock();
                            // A failed removal means the listener has already answered. The locked
                            // pointer keeps the poll alive once the list has dropped it.
                            if (!poll || !held->removeOne(poll)) return;
                            poll->answer(MavuGatewayReply::success(
                                inbox(MavuServiceModel::of(gateway), poll->user, poll->after)));
                          });
                      poll->timer->start(hold);
                      held->append(poll);
                    });
  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/notifications/read"),
      [](Model& model, qint64 me, const MavuGatewayCall& call) {
        QJsonArray& items = model.notifications[me];
        const bool all = call.body.value(QLatin1String("all")).toBool();
        const qint64 id = call.body.value(QLatin1String("id")).toInteger();
        // Marking all succeeds even on an empty inbox, while a single unknown id ends in not
        // found.
        bool found = all;
        for (qsizetype i = 0; i < items.size(); ++i) {
          // This is a copy, so the change has to be written back with replace().
          QJsonObject item = items.at(i).toObject();
          if (all || item.value(QLatin1String("id")).toInteger() == id) {
            item.insert(QStringLiteral("read"), true);
            items.replace(i, item);
            found = true;
          }
        }
        if (!found) return mavuNotFound(QStringLiteral("Уведомление не найдено"));
        // No id exceeds this limit, so the answer carries just the last id and the unread count,
        // with no items.
        return MavuGatewayReply::success(inbox(model, me, std::numeric_limits<qint64>::max()));
      });
}
