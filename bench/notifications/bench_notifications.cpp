// The notification centre against the local gateway. Event to toast: a new
// event answers the held long poll and the centre's toast reaches a mock
// notification daemon (python3-dbusmock) on a private bus; measured from the
// event's arrival at the service to the daemon's record of `Notify`.
// Inbox: a 1,000-event inbox applied to the centre and the notifications page
// painted at 1280×720 offscreen, and the same with the refresh's round trip.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QTimer>
#include <QUuid>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>

#include <benchmark/benchmark.h>

#include <memory>

#include "mavu_service_model.h"
#include "mavu_test_client.h"
#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "routes.h"
#include "screens/notifications/mavu_notifications_screen.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/notifications/mavu_dbus_toasts.h"
#include "services/notifications/mavu_notifications.h"
#include "services/preferences/mavu_preferences.h"
#include "services/session/mavu_services.h"
#include "services/session/mavu_session_operations.h"

// Counts the mock daemon's `Notify` calls as it announces them.
class NotifyWatch : public QObject {
  Q_OBJECT

 public:
  // Only grows, so a waiter notes the value before it sends and waits for a larger one.
  int count = 0;

 Q_SIGNALS:
  void notified();

 public Q_SLOTS:
  void methodCalled(const QString& name, const QVariantList&) {
    // The mock announces calls by method name, so other calls to the daemon must not be counted as
    // toasts.
    if (name != QLatin1String("Notify")) return;
    ++count;
    Q_EMIT notified();
  }
};

namespace {

constexpr qint64 kMe = 1001;
constexpr int kInbox = 1000;
constexpr int kWaitMs = 10000;
const QString kService = QStringLiteral("org.freedesktop.Notifications");

// Runs the event loop until `done` holds or the wait runs out.
bool spin(const std::function<bool()>& done) {
  // The condition is tested before the clock, so one that already holds returns true without
  // running the loop. On false, the caller has to give up its run.
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > kWaitMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

// The gateway and the store are declared before the services built on them, so they are destroyed
// after them. The constructor returns once the sign-in has been waited for.
struct Session {
  MavuTestGateway gateway;
  MavuMemorySecureStore store;
  std::shared_ptr<MavuServices> services;

  Session() {
    registerAllRoutes(gateway);
    seedAllDemoData(gateway);
    // Drops the inbox the demo data may have given this user, so a run counts only the events it
    // puts there itself.
    model().notifications[kMe] = QJsonArray();
    // The random name gives each session a settings file of its own, set before the services are
    // made, so nothing carries over from an earlier run.
    MavuPreferences::useFileForTesting(
        QDir::temp().filePath(QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".ini")));
    services = MavuServices::make(mavuTestClientOptions(gateway, {}, &store));
    MavuSessionOperations session(services->api());
    mavuWait(session.signIn(QStringLiteral("demo"), QStringLiteral("mavu-demo")));
  }
  MavuServiceModel& model() { return MavuServiceModel::of(gateway); }
};

// A private bus with the mock daemon on it.
struct MockDaemon {
  QProcess bus;
  QProcess daemon;
  QString address;
  std::unique_ptr<QDBusConnection> driver;
  NotifyWatch watch;

  bool start() {
    // Without forking, the bus stays the direct child that the destructor terminates. The address
    // goes to descriptor 1, standard output, where it is read below.
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"),
               QStringLiteral("--print-address=1")});
    // Waits for a whole line, since output can arrive in pieces and a cut address would not
    // connect.
    if (!bus.waitForStarted(kWaitMs) || !spin([&] { return bus.canReadLine(); })) return false;
    address = QString::fromUtf8(bus.readLine()).trimmed();
    driver = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address, QStringLiteral("bench-driver")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The daemon finds its session bus through this variable; without it, it would look for the
    // desktop's own bus.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    daemon.setProcessEnvironment(env);
    // Debian's interpreter: the module is a Debian package.
    daemon.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                  QStringLiteral("notification_daemon")});
    if (!daemon.waitForStarted(kWaitMs)) return false;
    // A started process has not yet claimed its name on the bus. Calls sent before that would find
    // no notification service.
    if (!spin([&] { return driver->interface()->isServiceRegistered(kService).value(); }))
      return false;
    return driver->connect(kService, QStringLiteral("/org/freedesktop/Notifications"),
                           QStringLiteral("org.freedesktop.DBus.Mock"),
                           QStringLiteral("MethodCalled"), &watch,
                           SLOT(methodCalled(QString, QVariantList)));
  }

  ~MockDaemon() {
    // The handle goes first because Qt closes a named connection only when no QDBusConnection
    // refers to it any more. The benchmark opens "bench-app" itself, but it is closed here. The
    // daemon is stopped before the bus it is connected to.
    driver.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("bench-driver"));
    QDBusConnection::disconnectFromBus(QStringLiteral("bench-app"));
    daemon.terminate();
    daemon.waitForFinished(kWaitMs);
    bus.terminate();
    bus.waitForFinished(kWaitMs);
  }
};

void BM_EventToNotify(benchmark::State& state) {
  Session session;
  MockDaemon mock;
  if (!mock.start()) {
    state.SkipWithError("no mock notification daemon (dbus-daemon, python3-dbusmock)");
    return;
  }
  // Polls wait for the next event, as the service's do.
  session.gateway.state(QStringLiteral("notifications"))
      .insert(QStringLiteral("poll_hold_ms"), 20000);
  // The mock is declared earlier, so this connection's user is gone by the time the mock's
  // destructor closes it by name.
  MavuDbusToasts toasts(QDBusConnection::connectToBus(mock.address, QStringLiteral("bench-app")));
  MavuAppLifecycle lifecycle;
  MavuNotificationTimings timings;
  timings.pollSpacing = std::chrono::milliseconds(0);
  MavuNotifications centre(session.services->api(), &lifecycle, &toasts, timings);
  mavuWait(centre.start());
  const QString poll = QStringLiteral("mavu/notifications/poll");
  // Events sent so far, and also the number in each body. At 0 the loop waits for a first poll;
  // after 3 events it waits for a fourth, which shows the centre has come back to ask again.
  int event = 0;
  for (auto _ : state) {
    // The next poll is waiting at the service before the event comes: one
    // was answered for each event so far.
    if (!spin([&] { return session.gateway.callsTo(poll).size() > event; })) {
      state.SkipWithError("no poll reached the service");
      break;
    }
    // Taken before the event is sent, so a fast toast cannot be missed.
    const int before = mock.watch.count;
    // Started after the wait for the poll, so the time the centre takes to ask again is left out.
    QElapsedTimer clock;
    clock.start();
    session.model().notify(
        kMe, QJsonObject{{QStringLiteral("kind"), QStringLiteral("message")},
                         {QStringLiteral("title"), QStringLiteral("Анна")},
                         {QStringLiteral("body"), QStringLiteral("Сообщение %1").arg(++event)}});
    if (!spin([&] { return mock.watch.count > before; })) {
      state.SkipWithError("the toast never reached the daemon");
      break;
    }
    // Manual time is given in seconds: 2,500,000 ns becomes 0.0025 and is reported as 2.5 ms. It
    // includes the mock's signal coming back to this process.
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
  }
  // Also reached after a break; the centre is wound up while the toasts and lifecycle it was given
  // still exist.
  centre.dispose();
}
// Each repetition runs the function anew, with its own session, bus and daemon, and sends five
// events.
BENCHMARK(BM_EventToNotify)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A 1,000-event inbox, every third read, from people and the service.
QJsonArray inboxItems(int readShift) {
  QJsonArray items;
  const QStringList kinds = {QStringLiteral("message"), QStringLiteral("friend_request"),
                             QStringLiteral("comment"), QStringLiteral("call"),
                             QStringLiteral("system")};
  for (int i = kInbox; i > 0; --i) {
    // Ids run from 1000 down to 1. With shift 0 id 3 is read, with shift 1 id 2 is, so the two
    // versions differ in the read flag of 666 items.
    QJsonObject item{{QStringLiteral("id"), i},
                     {QStringLiteral("kind"), kinds.at(i % kinds.size())},
                     {QStringLiteral("title"), QStringLiteral("Событие %1").arg(i)},
                     {QStringLiteral("body"), QStringLiteral("Текст события номер %1").arg(i)},
                     {QStringLiteral("created_at"), QStringLiteral("2026-12-15T10:00:00Z")},
                     {QStringLiteral("read"), (i + readShift) % 3 == 0}};
    // Odd ids come from a person, 1003 to 1007, and even ones have no actor: id 7 comes from 1005,
    // unverified as 7 % 4 is 3.
    if (i % 2)
      item.insert(QStringLiteral("actor"),
                  QJsonObject{{QStringLiteral("user_id"), 1003 + i % 5},
                              {QStringLiteral("first_name"), QStringLiteral("Иван")},
                              {QStringLiteral("last_name"), QStringLiteral("Петров")},
                              {QStringLiteral("verified"), i % 4 == 1}});
    items.append(item);
  }
  return items;
}

// Member order matters: the centre uses the session and the screen uses the centre, so each is
// built after what it needs and destroyed before it.
struct Page {
  Session session;
  MavuNotifications centre{session.services->api(), nullptr, nullptr};
  MavuNotificationsScreen screen{centre, QStringLiteral("localhost")};
  QImage frame{1280, 720, QImage::Format_ARGB32_Premultiplied};

  Page() {
    screen.resize(1280, 720);
    screen.show();
    // Handles the events of showing the page here, outside the timed loops.
    QApplication::processEvents();
  }
  void paint() { screen.render(&frame); }
};

void BM_ApplyAndPaintInbox1000(benchmark::State& state) {
  Page page;
  const QJsonObject answers[2] = {
      {{QStringLiteral("items"), inboxItems(0)}, {QStringLiteral("last_id"), kInbox}},
      {{QStringLiteral("items"), inboxItems(1)}, {QStringLiteral("last_id"), kInbox}}};
  int turn = 0;
  for (auto _ : state) {
    // Alternates the two prepared answers, so every turn changes read flags instead of repeating
    // the same inbox.
    page.centre.apply(answers[turn++ % 2]);
    page.paint();
  }
  if (page.centre.items().size() != kInbox) state.SkipWithError("the inbox was not applied");
}
BENCHMARK(BM_ApplyAndPaintInbox1000)->Unit(benchmark::kMillisecond);

void BM_RefreshAndPaintInbox1000(benchmark::State& state) {
  Page page;
  // The centre's own poll waits at the service meanwhile.
  page.session.gateway.state(QStringLiteral("notifications"))
      .insert(QStringLiteral("poll_hold_ms"), 20000);
  mavuWait(page.centre.start());
  const QString poll = QStringLiteral("mavu/notifications/poll");
  if (!spin([&] { return !page.session.gateway.callsTo(poll).isEmpty(); })) {
    state.SkipWithError("no poll reached the service");
    return;
  }
  // A reference into the gateway's own data: assigning to it changes what the service holds for
  // the next refresh.
  QJsonArray& stored = page.session.model().notifications[kMe];
  int turn = 0;
  for (auto _ : state) {
    // Building 1,000 items is the bench's own work and stays out of the time.
    state.PauseTiming();
    stored = inboxItems(turn++ % 2);
    state.ResumeTiming();
    mavuWait(page.centre.refresh());
    page.paint();
  }
  if (page.centre.items().size() != kInbox) {
    // Kept in a named variable so the bytes outlive the pointer passed on below.
    const QByteArray why =
        page.centre.error().value_or(QStringLiteral("the refresh did not land")).toUtf8();
    state.SkipWithError(why.constData());
  }
  page.centre.dispose();
}
BENCHMARK(BM_RefreshAndPaintInbox1000)->Unit(benchmark::kMillisecond);

}  // namespace

#include "bench_notifications.moc"
