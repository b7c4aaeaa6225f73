/*
 * Sends toasts as D-Bus calls and turns the service's action signals into `tapped`. `initialize`
 * asks whether bodies are read as markup and subscribes to the signal; `show` records the toast,
 * then a coroutine sends it and stores the id the daemon answers with. That id is what replacing,
 * closing and recognising a tap rest on. The coroutines hold a QPointer and test it after a wait,
 * because the object may have gone meanwhile.
 */
#include "services/notifications/mavu_dbus_toasts.h"

#include <QtCore/QPointer>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

#include <memory>
#include <stdexcept>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// The reply of an asynchronous call, awaited on the event loop.
QCoro::Task<QDBusMessage> replyOf(QDBusPendingCall call) {
  // The watcher lives in the coroutine frame, so it outlasts the wait. A failed call comes back as
  // an error message rather than an exception, which is why callers test the reply's type.
  auto watcher = std::make_unique<QDBusPendingCallWatcher>(call);
  if (!watcher->isFinished()) {
    auto finishing = mavuSignalOrGone(watcher.get(), &QDBusPendingCallWatcher::finished);
    co_await std::move(finishing);
  }
  co_return watcher->reply();
}

}  // namespace

QString mavuEscapeToastMarkup(const QString& text) {
  QString escaped;
  escaped.reserve(text.size());
  // One pass over the source means an entity just written is not escaped again: "a<b" becomes
  // "a&lt;b", not "a&amp;lt;b".
  for (const QChar c : text) {
    if (c == QLatin1Char('&'))
      escaped += QLatin1String("&amp;");
    else if (c == QLatin1Char('<'))
      escaped += QLatin1String("&lt;");
    else if (c == QLatin1Char('>'))
      escaped += QLatin1String("&gt;");
    else
      escaped += c;
  }
  return escaped;
}

MavuDbusToasts::MavuDbusToasts(QDBusConnection bus, QObject* parent)
    : MavuToasts(parent), _bus(std::move(bus)) {}

QCoro::Task<void> MavuDbusToasts::initialize(MavuToastIdentity identity) {
  QPointer<MavuDbusToasts> self(this);
  _identity = std::move(identity);
  if (!_bus.isConnected()) throw std::runtime_error("нет шины сеанса");
  const QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                          QStringLiteral("GetCapabilities"));
  auto asking = replyOf(_bus.asyncCall(ask));
  const QDBusMessage reply = co_await std::move(asking);
  if (!self) co_return;
  if (reply.type() != QDBusMessage::ReplyMessage)
    throw std::runtime_error(reply.errorMessage().toStdString());
  _markup = reply.arguments().value(0).toStringList().contains(QStringLiteral("body-markup"));
  // A repeated call renews the identity and the markup support but keeps the existing
  // subscription.
  if (_listening) co_return;
  // Any sender may emit these: onAction checks who did.
  _listening = _bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                            SLOT(onAction(QDBusMessage)));
}

QCoro::Task<std::optional<QString>> MavuDbusToasts::launchPayload() { co_return std::nullopt; }

// Keeps `_shown` and `_order` in step. A recurring id moves to the newest end instead of taking a
// second place; the 101st distinct id pushes out the oldest, whose taps and cancels then find
// nothing here.
void MavuDbusToasts::keep(int toastId, Shown shown) {
  _order.removeOne(toastId);
  _order.append(toastId);
  _shown.insert(toastId, std::move(shown));
  while (_order.size() > kKept) _shown.remove(_order.takeFirst());
}

void MavuDbusToasts::show(int toastId, const QString& title, const QString& body,
                          const QString& payload) {
  // The daemon id is carried over, so the service replaces the toast on screen; a new toast id
  // reads as 0, which asks for a fresh one.
  keep(toastId, Shown{_shown.value(toastId).daemonId, payload});
  mavuLaunch(this, showNow(toastId, title, body), "Toast");
}

QCoro::Task<void> MavuDbusToasts::showNow(int toastId, QString title, QString body) {
  QPointer<MavuDbusToasts> self(this);
  QDBusMessage notify =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // Arguments in the order Notify takes them: application, replaced id, icon, title, body,
  // actions, hints, expiry. The "default" action is what makes a click on the toast report the key
  // `onAction` looks for; -1 leaves the expiry to the service.
  notify << _identity.appName << _shown.value(toastId).daemonId << QString()
         << (title.isEmpty() ? QStringLiteral("Mavu") : title)
         << (_markup ? mavuEscapeToastMarkup(body) : body)
         << QStringList{QStringLiteral("default"), QString()} << QVariantMap() << -1;
  // Remembered to notice, once the reply is in, that the toast was shown again with another
  // payload or cancelled; the reply's id is then dropped.
  const QString payload = _shown.value(toastId).payload;
  auto sending = replyOf(_bus.asyncCall(notify));
  const QDBusMessage reply = co_await std::move(sending);
  if (!self || reply.type() != QDBusMessage::ReplyMessage) co_return;
  // Only while the same toast is still the one kept under this id.
  const auto it = _shown.find(toastId);
  if (it == _shown.end() || it->payload != payload) co_return;
  it->daemonId = reply.arguments().value(0).toUInt();
}

void MavuDbusToasts::cancel(int toastId) {
  const auto it = _shown.find(toastId);
  if (it == _shown.end()) return;
  // Copied before the erase, which invalidates the iterator.
  const uint id = it->daemonId;
  _shown.erase(it);
  _order.removeOne(toastId);
  if (id == 0) return;
  QDBusMessage close = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                      QStringLiteral("CloseNotification"));
  close << id;
  _bus.asyncCall(close);
}

std::optional<int> MavuDbusToasts::toastOf(uint daemonId) const {
  // 0 marks toasts the daemon has not answered for yet, so looking it up would match one of those.
  if (daemonId == 0) return std::nullopt;
  for (auto it = _shown.begin(); it != _shown.end(); ++it)
    if (it->daemonId == daemonId) return it.key();
  return std::nullopt;
}

void MavuDbusToasts::onAction(const QDBusMessage& message) {
  const QList<QVariant> arguments = message.arguments();
  // The signal carries the daemon id and the action key. These local tests come first, so other
  // applications' toasts cost no question to the bus.
  if (arguments.size() < 2 || arguments.at(1).toString() != QLatin1String("default")) return;
  const uint id = arguments.at(0).toUInt();
  if (!toastOf(id)) return;
  mavuLaunch(this, checkTap(message.service(), id), "Toast tap");
}

QCoro::Task<void> MavuDbusToasts::checkTap(QString sender, uint daemonId) {
  QPointer<MavuDbusToasts> self(this);
  QDBusMessage ask = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
  ask << kService;
  auto asking = replyOf(_bus.asyncCall(ask));
  const QDBusMessage reply = co_await std::move(asking);
  if (!self || reply.type() != QDBusMessage::ReplyMessage) co_return;
  // The signal names its sender by unique bus name, such as ":1.42", so it is compared with the
  // service's current owner and not with the well-known name.
  if (reply.arguments().value(0).toString() != sender) co_return;
  // Looked up again, since the toast may have been cancelled or pushed out during the wait.
  const auto toast = toastOf(daemonId);
  if (!toast) co_return;
  Q_EMIT tapped(_shown.value(*toast).payload);
}
