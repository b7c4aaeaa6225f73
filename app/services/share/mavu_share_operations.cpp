/*
 * Turns file-sharing steps into POST requests to mavu/share whose body names an action, and reads
 * the answers into records or a link. Listing, sending, accepting and declining share one helper;
 * an upload goes through the client's private-file call instead. A file to share is uploaded
 * first, because the send carries the upload id that the upload returned. A download accepts the
 * entry, checks the link, fetches the bytes and compares their digest before it hands them back.
 */
#include "services/share/mavu_share_operations.h"

#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <openssl/evp.h>

#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_json.h"
#include "services/share/mavu_share_download.h"

namespace {

// Lenient towards the answer: a missing or non-array "items" gives an empty list, and elements
// that are not objects are dropped. {"items":[{"id":"a"},5]} gives one object.
QList<QJsonObject> items(const QJsonObject& data) {
  QList<QJsonObject> list;
  for (const QJsonValue& item : data.value(QLatin1String("items")).toArray()) {
    if (item.isObject()) list.append(item.toObject());
  }
  return list;
}

}  // namespace

// The arguments are taken by value because the coroutine may still be waiting when the caller's
// own strings are gone.
QCoro::Task<QJsonObject> MavuShareOperations::action(QString action, MavuOrderedObject fields) {
  // The action first, then its own members in their order.
  MavuOrderedObject body{{QStringLiteral("action"), action}};
  for (const auto& [key, value] : fields.members()) body.insert(key, value);
  auto pending = _api.request(QStringLiteral("POST"), QStringLiteral("mavu/share"), {}, body);
  const QJsonObject answer = co_await std::move(pending);
  co_return mavu::operations::dataMapOrEmpty(answer);
}

bool MavuShareOperations::signedIn() const { return _api.isAuthenticated(); }

QCoro::Task<QList<MavuShareEntry>> MavuShareOperations::inbox() {
  const QJsonObject data = co_await action(QStringLiteral("inbox"));
  QList<MavuShareEntry> entries;
  for (const QJsonObject& item : items(data)) entries.append(MavuShareEntry::read(item));
  co_return entries;
}

QCoro::Task<QList<MavuShareRecipient>> MavuShareOperations::recipients() {
  const QJsonObject data = co_await action(QStringLiteral("recipients"));
  QList<MavuShareRecipient> list;
  for (const QJsonObject& item : items(data)) list.append(MavuShareRecipient::read(item));
  co_return list;
}

// The answer's data is not read: finishing without an exception is the sign of success.
QCoro::Task<void> MavuShareOperations::send(QString transferId, QString recipient,
                                            QString uploadId) {
  const MavuOrderedObject fields{{QStringLiteral("id"), transferId},
                                 {QStringLiteral("recipient"), recipient},
                                 {QStringLiteral("upload_id"), uploadId}};
  co_await action(QStringLiteral("send"), fields);
}

// A missing or non-text member becomes an empty string here and is no failure yet. download()
// refuses an empty url before it fetches anything.
QCoro::Task<MavuShareDownloadLink> MavuShareOperations::accept(QString id) {
  const MavuOrderedObject fields{{QStringLiteral("id"), id}};
  const QJsonObject data = co_await action(QStringLiteral("accept"), fields);
  MavuShareDownloadLink link;
  link.url = data.value(QLatin1String("url")).toString();
  link.sha256 = data.value(QLatin1String("sha256")).toString();
  co_return link;
}

// The same "accept" action as above, told apart by the pairing member; no link is read from this
// answer.
QCoro::Task<void> MavuShareOperations::acceptNearby(QString id, QString pairing) {
  const MavuOrderedObject fields{{QStringLiteral("id"), id}, {QStringLiteral("pairing"), pairing}};
  co_await action(QStringLiteral("accept"), fields);
}

QCoro::Task<void> MavuShareOperations::decline(QString id) {
  const MavuOrderedObject fields{{QStringLiteral("id"), id}};
  co_await action(QStringLiteral("decline"), fields);
}

QCoro::Task<QString> MavuShareOperations::upload(QByteArray bytes, QString name,
                                                 std::function<void(double)> onProgress) {
  MavuUploadOptions options;
  options.kind = QStringLiteral("share");
  options.onProgress = std::move(onProgress);
  auto uploading =
      _api.uploadPrivateFile(std::move(bytes), QStringLiteral("application/octet-stream"),
                             std::move(name), std::move(options));
  const QJsonObject data = co_await std::move(uploading);
  const QJsonValue id = data.value(QLatin1String("id"));
  // Only a non-empty text counts as an id: a numeric 12 is refused like a missing one.
  if (!id.isString() || id.toString().isEmpty()) {
    throw MavuStateError(QStringLiteral("Сервер не подтвердил загрузку файла"));
  }
  co_return id.toString();
}

bool MavuShareOperations::isServiceMediaLink(const QString& url, const QString& siteName) {
  const QUrl link(url, QUrl::StrictMode);
  return link.isValid() && link.scheme() == QLatin1String("https") && !link.host().isEmpty() &&
         link.host() == siteName && link.userInfo().isEmpty() &&
         link.path() == QLatin1String("/mavu_gateway/media.php");
}

QString MavuShareOperations::sha256Hex(const QByteArray& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The buffer fits the longest digest OpenSSL knows; length comes back as 32 for SHA-256, which
  // gives the 64 digits.
  if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr) !=
      1) {
    throw std::runtime_error("no digest");
  }
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

QCoro::Task<QByteArray> MavuShareOperations::download(MavuShareEntry entry,
                                                      std::function<void(double)> onProgress) {
  MavuApi& api = _api;
  const MavuShareDownloadLink link = co_await accept(entry.id);
  // Checked before the fetch, so that a link to another host is never requested.
  if (!isServiceMediaLink(link.url, api.siteName())) {
    throw MavuStateError(QStringLiteral("Сервер не выдал ссылку на файл"));
  }
  auto fetching = mavuShareDownload(api, QUrl(link.url), entry.bytes, std::move(onProgress));
  QByteArray bytes = co_await std::move(fetching);
  // Hashed off the UI thread: 25 MiB take longer than a frame.
  auto hashing = QtConcurrent::run([bytes] {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
  });
  const QString digest = co_await std::move(hashing);
  // The comparison is exact and toHex() writes lower case, so the service's digest must be lower
  // case too. A digest missing from the answer was read as empty and fails here as well.
  if (digest != link.sha256) throw MavuStateError(QStringLiteral("Файл повреждён при загрузке"));
  co_return bytes;
}
