/*
 * Finds this computer's private IPv4 addresses and reduces a path to a usable file name. Addresses
 * are collected on a pool thread, then filtered in the awaiting coroutine through the strict text
 * check. The file name function works on the text alone and touches no disk.
 */
#include "services/share/mavu_share_local.h"

#include <QNetworkInterface>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <arpa/inet.h>

bool mavuShareIsLocalAddress(const QString& text) {
  // Digits and dots only: inet_pton reads a C string, so a NUL inside the
  // text would end it early, and other characters are never an IPv4 form.
  if (text.isEmpty() || text.size() > 15) return false;
  for (const QChar c : text) {
    if (c != QLatin1Char('.') && (c < QLatin1Char('0') || c > QLatin1Char('9'))) return false;
  }
  in_addr address{};
  if (::inet_pton(AF_INET, text.toLatin1().constData(), &address) != 1) return false;
  // In host order the first number is the top byte: for 172.20 at the start, a is 172 and b is 20,
  // inside 16 to 31, while 172.32 is outside.
  const quint32 value = ntohl(address.s_addr);
  const quint32 a = value >> 24;
  const quint32 b = (value >> 16) & 0xff;
  return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) ||
         (a == 169 && b == 254);
}

QStringList mavuSharePickHosts(const QList<QHostAddress>& addresses) {
  QStringList hosts;
  for (const QHostAddress& address : addresses) {
    // Link-local addresses must be dropped here, as the text check below accepts 169.254.
    if (address.isLoopback() || address.isLinkLocal()) continue;
    if (address.protocol() != QAbstractSocket::IPv4Protocol) continue;
    const QString text = address.toString();
    if (mavuShareIsLocalAddress(text) && !hosts.contains(text)) hosts << text;
  }
  return hosts;
}

QCoro::Task<QStringList> mavuShareLocalHosts() {
  auto listing = QtConcurrent::run([] {
    QList<QHostAddress> addresses;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
      for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
        addresses << entry.ip();
      }
    }
    return addresses;
  });
  const QList<QHostAddress> addresses = co_await std::move(listing);
  co_return mavuSharePickHosts(addresses);
}

QString mavuShareFilename(const QString& name) {
  qsizetype start = 0;
  for (qsizetype i = 0; i < name.size(); ++i) {
    // Both separators count on every platform; a name that ends in one leaves nothing and gets the
    // fallback.
    if (name[i] == QLatin1Char('/') || name[i] == QLatin1Char('\\')) start = i + 1;
  }
  QString safe = name.mid(start);
  static const QString refused = QStringLiteral("<>:\"|?*");
  for (QChar& c : safe) {
    if (c.unicode() < 0x20 || refused.contains(c)) c = QLatin1Char('_');
  }
  // Trimmed before the comparison, so ".." with blanks around it is also caught.
  safe = safe.trimmed();
  if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String("..")) {
    return QStringLiteral("mavu-file");
  }
  return safe;
}
