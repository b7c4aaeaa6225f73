// The notification centre over the local gateway: the demo account signed
// in, its inbox emptied, a toast facility that records, and the long poll
// answered by the test when it chooses.
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>

#include <memory>
#include <stdexcept>

#include "operations_fixture.h"
#include "services/gateway/mavu_http_client.h"
#include "services/notifications/mavu_notifications.h"
#include "services/notifications/mavu_toasts.h"

// Runs a notification centre against the local gateway while the test decides when a long poll
// ends. The centre is made on first use over the base fixture's client, a lifecycle object and the
// toast recorder. Once holdPolls has run, a poll request is parked in a list together with its
// answer callback, and answering it lets the test go on to the recorded toasts. A poll sent before
// holdPolls is not caught, so call it ahead of startCentre.
class RecordingToasts : public MavuToasts {
 public:
  struct Shown {
    int id;
    QString title;
    QString body;
    QString payload;
  };

  QCoro::Task<void> initialize(MavuToastIdentity identity) override {
    identities << identity.appName;
    // The identity is noted before the throw, so a test still sees the attempt. In a coroutine the
    // exception reaches whoever awaits the task.
    if (initFailure) throw std::runtime_error(initFailure->toStdString());
    co_return;
  }
  QCoro::Task<std::optional<QString>> launchPayload() override { co_return launch; }
  void show(int id, const QString& title, const QString& body, const QString& payload) override {
    shown << Shown{id, title, body, payload};
    if (log) log->append(QStringLiteral("toast %1").arg(id));
  }
  void cancel(int id) override { cancelled << id; }

  QStringList identities;
  std::optional<QString> initFailure;
  std::optional<QString> launch;
  QList<Shown> shown;
  QList<int> cancelled;
  QStringList* log = nullptr;
};

class NotificationsFixture : public OperationsFixture {
 protected:
  static constexpr qint64 kMe = 1001;
  static constexpr int kWait = 5000;

  struct HeldPoll {
    MavuGatewayCall call;
    MavuAnswer answer;
    qint64 startedMs;
  };

  void SetUp() override {
    signInDemo();
    model().notifications[kMe] = QJsonArray();
    // HeldPoll::startedMs is read from this clock, and elapsed() on a timer never started is
    // undefined.
    clock.start();
  }

  // Polls wait in `polls` until the test answers them.
  void holdPolls() {
    gateway.routeHeld(QStringLiteral("mavu/notifications/poll"),
                      [this](const MavuGatewayCall& call, MavuAnswer answer) {
                        polls.append({call, std::move(answer), clock.elapsed()});
                      });
  }
  bool waitForPolls(qsizetype count) {
    // Answered polls stay in the list, so the count is a total: after two polls, wait for 3 to see
    // the next one.
    return QTest::qWaitFor([&] { return polls.size() >= count; }, kWait);
  }
  static void answer(HeldPoll& poll, QJsonArray items, std::optional<qint64> lastId,
                     std::optional<int> unread = std::nullopt) {
    QJsonObject data{{QStringLiteral("items"), items}};
    // Left out when not given, so a test can send an answer without the key.
    if (lastId) data.insert(QStringLiteral("last_id"), *lastId);
    if (unread) data.insert(QStringLiteral("unread_count"), *unread);
    poll.answer(MavuGatewayReply::success(data));
  }

  MavuNotifications& centre(MavuNotificationTimings timings = {std::chrono::milliseconds(300),
                                                               std::chrono::milliseconds(0)}) {
    // Timings count only on the call that creates the centre; later ones return the existing
    // object until dropCentre.
    if (!_centre)
      _centre = std::make_unique<MavuNotifications>(api(), &lifecycle, &toasts, timings);
    return *_centre;
  }
  void startCentre(MavuNotificationTimings timings = {std::chrono::milliseconds(300),
                                                      std::chrono::milliseconds(0)}) {
    wait(centre(timings).start());
  }
  void dropCentre() { _centre.reset(); }

  // An event in the user's inbox on the service.
  QJsonObject addEvent(QJsonObject item = {}) {
    if (!item.contains(QStringLiteral("kind"))) item.insert(QStringLiteral("kind"), "system");
    if (!item.contains(QStringLiteral("title"))) item.insert(QStringLiteral("title"), "Событие");
    return model().notify(kMe, item);
  }
  static qint64 idOf(const QJsonObject& event) {
    return event.value(QLatin1String("id")).toInteger();
  }
  QList<int> toastIds() const {
    QList<int> ids;
    for (const auto& shown : toasts.shown) ids << shown.id;
    return ids;
  }

  QElapsedTimer clock;
  QList<HeldPoll> polls;
  MavuAppLifecycle lifecycle;
  RecordingToasts toasts;
  // Declared last so that it is destroyed first, while the lifecycle and toasts it points to still
  // exist.
  std::unique_ptr<MavuNotifications> _centre;
};
