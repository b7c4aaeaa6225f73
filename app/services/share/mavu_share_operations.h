// The service's side of file sharing: the one gateway path mavu/share and
// its actions, the private upload of a file to share and the verified
// download of a file given out.
// A view over the client: make it where it is needed and keep it until the
// tasks it returned have finished.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

#include "services/gateway/mavu_json.h"
#include "services/share/mavu_share_records.h"

class MavuApi;

class MavuShareOperations {
 public:
  explicit MavuShareOperations(MavuApi& api) : _api(api) {}

  // Whether the client holds a signed-in session.
  bool signedIn() const;

  QCoro::Task<QList<MavuShareEntry>> inbox();
  QCoro::Task<QList<MavuShareRecipient>> recipients();
  // `recipient` "0" sends to oneself.
  QCoro::Task<void> send(QString transferId, QString recipient, QString uploadId);
  QCoro::Task<MavuShareDownloadLink> accept(QString id);
  // Hands a nearby request the pairing code of the receiver started for it.
  QCoro::Task<void> acceptNearby(QString id, QString pairing);
  QCoro::Task<void> decline(QString id);

  // The private upload of a file to share: its upload id. Fails with
  // MavuStateError "Сервер не подтвердил загрузку файла" for an answer
  // without one.
  QCoro::Task<QString> upload(QByteArray bytes, QString name,
                              std::function<void(double)> onProgress = {});
  // Accepts the entry and fetches exactly its bytes from the service's own
  // media address, checked against the digest the service gave.
  QCoro::Task<QByteArray> download(MavuShareEntry entry,
                                   std::function<void(double)> onProgress = {});

  // Whether `url` is the service's own media address (HTTPS, its host, no
  // user information, the media path).
  static bool isServiceMediaLink(const QString& url, const QString& siteName);
  // SHA-256 as 64 lower-case hexadecimal digits, by OpenSSL (several times
  // faster than Qt's own on 25 MiB).
  static QString sha256Hex(const QByteArray& bytes);

 private:
  QCoro::Task<QJsonObject> action(QString action, MavuOrderedObject fields = {});

  MavuApi& _api;
};
