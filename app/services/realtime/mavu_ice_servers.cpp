/*
 * Maps the service's ICE server entries to the URIs webrtcbin takes, and tells whether a relay is
 * among them. Both entry points skip array values that are not objects and read addresses through
 * the same helper, so a single text and a list count alike. Nothing is kept between calls, and
 * entries with unknown schemes are passed over.
 */
#include "services/realtime/mavu_ice_servers.h"

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QUrl>

namespace {

QStringList urlsOf(const QJsonObject& entry) {
  const QJsonValue urls = entry.value(QLatin1String("urls"));
  QStringList found;
  if (urls.isString()) {
    found.append(urls.toString());
  } else if (urls.isArray()) {
    for (const QJsonValue& url : urls.toArray()) {
      if (url.isString()) found.append(url.toString());
    }
  }
  return found;
}

bool isTurn(const QString& url) {
  return url.startsWith(QLatin1String("turn:")) || url.startsWith(QLatin1String("turns:"));
}

// Everything but unreserved characters encoded: time-limited names carry
// ':' and base64 passwords '/', '+' and '='.
QString encoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// "turn:host:port?transport=udp" with its credentials as a webrtcbin URI.
QString turnUri(const QString& url, const QJsonObject& entry) {
  const bool secure = url.startsWith(QLatin1String("turns:"));
  const QString rest = url.mid(secure ? 6 : 5);
  const QString user = entry.value(QLatin1String("username")).toString();
  const QString password = entry.value(QLatin1String("credential")).toString();
  QString uri = secure ? QStringLiteral("turns://") : QStringLiteral("turn://");
  if (!user.isEmpty() || !password.isEmpty())
    uri += encoded(user) + QLatin1Char(':') + encoded(password) + QLatin1Char('@');
  return uri + rest;
}

}  // namespace

MavuWebRtcIceServers mavuWebRtcIceServers(const QJsonArray& iceServers) {
  MavuWebRtcIceServers servers;
  for (const QJsonValue& value : iceServers) {
    if (!value.isObject()) continue;
    const QJsonObject entry = value.toObject();
    for (const QString& url : urlsOf(entry)) {
      if (isTurn(url)) {
        servers.turnServers.append(turnUri(url, entry));
      } else if (url.startsWith(QLatin1String("stun:")) && servers.stunServer.isEmpty()) {
        servers.stunServer = QStringLiteral("stun://") + url.mid(5);
      }
    }
  }
  return servers;
}

bool mavuTurnConfigured(const QJsonArray& iceServers) {
  for (const QJsonValue& value : iceServers) {
    if (!value.isObject()) continue;
    for (const QString& url : urlsOf(value.toObject())) {
      if (isTurn(url)) return true;
    }
  }
  return false;
}
