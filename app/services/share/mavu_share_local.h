// What the sharing features and the video studio share about the local
// network: which addresses count as private, this computer's own, and the
// safe form of a file name a peer or the service sent.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include "services/gateway/mavu_api_exception.h"

// A listener is to start and the computer has no private IPv4 address.
class MavuShareNoLocalNetwork : public MavuStateError {
 public:
  MavuShareNoLocalNetwork()
      : MavuStateError(QStringLiteral("Подключитесь к локальной сети или создайте точку доступа")) {
  }
};

// A private IPv4 address in dotted decimal exactly (10/8, 172.16/12,
// 192.168/16, 169.254/16). Read by inet_pton on the text as it stands: a
// looser reader takes "10.1" for 10.0.0.1.
bool mavuShareIsLocalAddress(const QString& text);

// The private addresses among `addresses` in their order, each once;
// loopback and link-local ones are left out.
QStringList mavuSharePickHosts(const QList<QHostAddress>& addresses);

// This computer's private IPv4 addresses, interfaces in the system's order;
// empty when it is on no local network. Listed off the UI thread.
QCoro::Task<QStringList> mavuShareLocalHosts();

// The last part of a path, without the characters file systems refuse and
// without surrounding blanks; "mavu-file" when nothing usable is left.
QString mavuShareFilename(const QString& name);
