/*
 * Keeps the caller's wish and the session's cookie in step over asynchronous bus calls. setAwake()
 * records the wish and starts a request; when an answer arrives, the wish is checked again and the
 * opposite request follows if it has changed meanwhile.
 */
#include "services/cinema/mavu_keep_awake.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

QDBusMessage call(const QString& method) {
  return QDBusMessage::createMethodCall(kService, kPath, kService, method);
}

}  // namespace

MavuKeepAwake::MavuKeepAwake(QString reason, QObject* parent)
    : QObject(parent), _reason(std::move(reason)) {}

MavuKeepAwake::~MavuKeepAwake() {
  _wanted = false;
  // Nobody waits for the answer; the session drops an unknown cookie.
  if (_cookie) {
    QDBusMessage message = call(QStringLiteral("UnInhibit"));
    message << *_cookie;
    QDBusConnection::sessionBus().asyncCall(message);
  }
}

void MavuKeepAwake::setAwake(bool awake) {
  if (awake == _wanted) return;
  _wanted = awake;
  if (awake) {
    inhibit();
  } else {
    release();
  }
}

void MavuKeepAwake::inhibit() {
  // A second request would bring a second cookie, and there is room to keep and give back just
  // one.
  if (_asking || _cookie) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage message = call(QStringLiteral("Inhibit"));
  message << QCoreApplication::applicationName() << _reason;
  _asking = true;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    _asking = false;
    const QDBusPendingReply<uint> reply = *w;
    // After a refusal awake() still reports the wish, while cookie() stays empty.
    if (reply.isError()) return;
    _cookie = reply.value();
    // A slot may call setAwake(false) right here; the release() below then finds no cookie and
    // sends nothing twice.
    Q_EMIT changed();
    // Given back while the answer was on its way.
    if (!_wanted) release();
  });
}

void MavuKeepAwake::release() {
  if (!_cookie) return;
  QDBusMessage message = call(QStringLiteral("UnInhibit"));
  message << *_cookie;
  // Cleared before the answer arrives, so the cookie is not given back twice and a new
  // setAwake(true) can ask at once. If that request is still under way or already granted, the
  // inhibit() in the answer's handler returns without asking again.
  _cookie.reset();
  auto* watcher =
      new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    Q_EMIT changed();
    // Wanted again while the release was on its way.
    if (_wanted) inhibit();
  });
}
