// Diagnostics and the chunked private upload.
#include <QDateTime>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <stdexcept>

#include "mavu_test_gateway.h"
#include "routes.h"

namespace {

// The limit is 25 × 1024 × 1024 bytes, inclusive. With the default chunk of 128 KiB below, a file
// of the full size takes 200 chunk calls.
constexpr qint64 kMaxUpload = 26'214'400;
constexpr qint64 kDefaultChunk = 131'072;

// Four 32-bit random words fill the 16 bytes exactly, so the id has 32 hex digits. The word count
// and the array size must change together, because the array starts uninitialised.
QString randomHexId() {
  QByteArray bytes(16, Qt::Uninitialized);
  QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 4);
  return QString::fromLatin1(bytes.toHex());
}

// The answer for a chunk or finish call without a session or a known upload.
std::optional<MavuGatewayReply> refuseUpload(MavuTestGateway& gateway,
                                             const MavuGatewayCall& call) {
  // The session is checked before the upload id, so a signed-out caller gets the unauthorized
  // answer even for an id that does not exist.
  if (!gateway.userForToken(call.authToken)) return MavuTestGateway::unauthorized();
  const QJsonObject uploads =
      gateway.state(QStringLiteral("storage")).value(QLatin1String("uploads")).toObject();
  if (!uploads.contains(call.body.value(QLatin1String("id")).toString())) {
    return MavuGatewayReply::error(404, QStringLiteral("Загрузка не найдена"),
                                   QStringLiteral("MAVU_UPLOAD_NOT_FOUND"));
  }
  return std::nullopt;
}

// OpenSSL's SHA-256 is several times faster than Qt's own on a 25 MiB file.
QString sha256Hex(const QByteArray& bytes) {
  // The buffer has room for the largest digest OpenSSL produces, and length then says how much of
  // it was written. For SHA-256 that is 32 bytes, which become 64 lowercase hex digits, the form
  // that start demands of the client's hash.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &length,
                 EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}

}  // namespace

void registerCoreRoutes(MavuTestGateway& gateway) {
  // The message is put into the reply's own json after success has built it, not into the object
  // that is handed to success.
  gateway.route(QStringLiteral("ping"), [](const MavuGatewayCall&) {
    MavuGatewayReply reply = MavuGatewayReply::success(
        QJsonObject{{QStringLiteral("pong"), true},
                    {QStringLiteral("time"), QDateTime::currentSecsSinceEpoch()}});
    reply.json.insert(QStringLiteral("message"), QStringLiteral("pong"));
    return reply;
  });
  // The handler keeps a reference to the gateway, which must therefore outlive the route. The
  // connection count is read afresh on each call.
  gateway.route(QStringLiteral("gateway/health"), [&gateway](const MavuGatewayCall&) {
    return MavuGatewayReply::success(QJsonObject{
        {QStringLiteral("gateway"), QStringLiteral("mavu_gateway")},
        {QStringLiteral("version"), QStringLiteral("0.5.4")},
        {QStringLiteral("addon_registered"), true},
        {QStringLiteral("api_credentials"), true},
        {QStringLiteral("connections"), gateway.connectionCount()},
    });
  });
}

// Upload state lives in state("storage"): "uploads" (id → record with the
// confirmed offset), "files" (finished records) and two switches tests set:
// "chunk_size" (the value answered by start, any JSON) and "next_id".
// The bytes of each upload are blob("upload:<id>").
void registerStorageRoutes(MavuTestGateway& gateway) {
  gateway.route(QStringLiteral("mavu/storage/start"), [&gateway](const MavuGatewayCall& call) {
    if (!gateway.userForToken(call.authToken)) return MavuTestGateway::unauthorized();
    // A missing or non-integer size becomes -1 and is refused by the range check below, together
    // with 0 and sizes above the limit.
    const qint64 size = call.body.value(QLatin1String("size")).toInteger(-1);
    const QString sha256 = call.body.value(QLatin1String("sha256")).toString();
    // Uppercase hex is refused here because finish compares the text of the digests, and sha256Hex
    // writes lowercase.
    static const QRegularExpression hex64(QStringLiteral("^[a-f0-9]{64}$"));
    if (size < 1 || size > kMaxUpload) {
      return MavuGatewayReply::error(413, QStringLiteral("Файл слишком большой"),
                                     QStringLiteral("MAVU_UPLOAD_TOO_LARGE"));
    }
    if (!hex64.match(sha256).hasMatch()) {
      return MavuGatewayReply::error(400, QStringLiteral("Invalid sha256"),
                                     QStringLiteral("MAVU_UPLOAD_BAD_HASH"));
    }
    QJsonObject& storage = gateway.state(QStringLiteral("storage"));
    // next_id serves one successful start: it is removed once read, and later uploads get random
    // ids again. A start refused by the checks above leaves it waiting.
    QString id = storage.value(QLatin1String("next_id")).toString();
    if (id.isEmpty()) id = randomHexId();
    storage.remove(QStringLiteral("next_id"));
    // The record begins as a copy of the request, so finish can still read name, mime, kind and
    // storage_id. The inserts below come after the copy so that an id, offset or owner sent by the
    // client is overwritten.
    QJsonObject record = call.body;
    record.insert(QStringLiteral("id"), id);
    record.insert(QStringLiteral("offset"), 0);
    record.insert(QStringLiteral("owner"), *gateway.userForToken(call.authToken));
    // Nested JSON objects are read out as copies. The changed uploads must be put back into
    // storage, or the new record is lost.
    QJsonObject uploads = storage.value(QLatin1String("uploads")).toObject();
    uploads.insert(id, record);
    storage.insert(QStringLiteral("uploads"), uploads);
    // Room for the whole file now: growing by each chunk would copy it again and again.
    QByteArray& bytes = gateway.blob(QStringLiteral("upload:") + id);
    // A test can hand out the same id twice through next_id, so bytes left from an earlier upload
    // are dropped first.
    bytes.clear();
    bytes.reserve(size);
    QJsonObject data{{QStringLiteral("id"), id}};
    data.insert(QStringLiteral("chunk_size"), storage.contains(QLatin1String("chunk_size"))
                                                  ? storage.value(QLatin1String("chunk_size"))
                                                  : QJsonValue(kDefaultChunk));
    // There are three cases: no switch gives 131072, a switch such as "abc" goes out unchanged,
    // and a null switch leaves the key out of the answer.
    if (data.value(QLatin1String("chunk_size")).isNull()) data.remove(QStringLiteral("chunk_size"));
    return MavuGatewayReply::success(data);
  });

  gateway.route(QStringLiteral("mavu/storage/chunk"), [&gateway](const MavuGatewayCall& call) {
    if (const auto refused = refuseUpload(gateway, call)) return *refused;
    QJsonObject& storage = gateway.state(QStringLiteral("storage"));
    QJsonObject uploads = storage.value(QLatin1String("uploads")).toObject();
    const QString id = call.body.value(QLatin1String("id")).toString();
    QJsonObject record = uploads.value(id).toObject();
    // A missing offset becomes -1, which cannot equal a confirmed offset, since those start at 0
    // and only grow.
    const qint64 offset = call.body.value(QLatin1String("offset")).toInteger(-1);
    // Chunks must arrive in order and without gaps. For a file of 200000 bytes, a first chunk of
    // 131072 moves the offset to 131072, and the next call must name that value. Sending offset 0
    // again gets the 409.
    if (offset != record.value(QLatin1String("offset")).toInteger()) {
      return MavuGatewayReply::error(409, QStringLiteral("Неверное смещение блока"),
                                     QStringLiteral("MAVU_UPLOAD_OFFSET"));
    }
    // Strict decoding makes one bad character fail the whole chunk instead of being skipped.
    // Characters outside Latin-1 turn into question marks, which are not base64 and so fail as
    // well.
    const auto decoded =
        QByteArray::fromBase64Encoding(call.body.value(QLatin1String("data")).toString().toLatin1(),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
      return MavuGatewayReply::error(400, QStringLiteral("Повреждённый блок"),
                                     QStringLiteral("MAVU_UPLOAD_BAD_CHUNK"));
    }
    QByteArray& bytes = gateway.blob(QStringLiteral("upload:") + id);
    // The total is checked before the append, so a refused chunk changes neither the bytes nor the
    // offset, and the client can send a smaller one at the same offset.
    if (bytes.size() + decoded.decoded.size() > record.value(QLatin1String("size")).toInteger()) {
      return MavuGatewayReply::error(400, QStringLiteral("Блок больше объявленного размера"),
                                     QStringLiteral("MAVU_UPLOAD_OVERFLOW"));
    }
    bytes.append(decoded.decoded);
    // The offset is taken from the stored bytes rather than added up, which keeps the two equal.
    // The record then goes back through both levels of copies.
    record.insert(QStringLiteral("offset"), bytes.size());
    uploads.insert(id, record);
    storage.insert(QStringLiteral("uploads"), uploads);
    return MavuGatewayReply::success(QJsonObject{{QStringLiteral("offset"), bytes.size()}});
  });

  gateway.route(QStringLiteral("mavu/storage/finish"), [&gateway](const MavuGatewayCall& call) {
    if (const auto refused = refuseUpload(gateway, call)) return *refused;
    QJsonObject& storage = gateway.state(QStringLiteral("storage"));
    QJsonObject uploads = storage.value(QLatin1String("uploads")).toObject();
    const QString id = call.body.value(QLatin1String("id")).toString();
    const QJsonObject record = uploads.value(id).toObject();
    const QByteArray& bytes = gateway.blob(QStringLiteral("upload:") + id);
    // An early finish changes nothing, so the client can send the remaining chunks and call finish
    // again.
    if (bytes.size() != record.value(QLatin1String("size")).toInteger()) {
      return MavuGatewayReply::error(409, QStringLiteral("Файл загружен не полностью"),
                                     QStringLiteral("MAVU_UPLOAD_INCOMPLETE"));
    }
    const QString digest = sha256Hex(bytes);
    if (digest != record.value(QLatin1String("sha256")).toString()) {
      return MavuGatewayReply::error(409, QStringLiteral("Контрольная сумма не совпала"),
                                     QStringLiteral("MAVU_UPLOAD_HASH_MISMATCH"));
    }
    // The upload stops being known here, so a second finish for the same id is answered with 404.
    uploads.remove(id);
    storage.insert(QStringLiteral("uploads"), uploads);
    // Only the listed fields pass into the finished record. One the client never sent reads as
    // undefined, and QJsonObject leaves such a key out.
    QJsonObject file{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), record.value(QLatin1String("name"))},
        {QStringLiteral("mime"), record.value(QLatin1String("mime"))},
        {QStringLiteral("size"), record.value(QLatin1String("size"))},
        {QStringLiteral("kind"), record.value(QLatin1String("kind"))},
        {QStringLiteral("sha256"), digest},
        {QStringLiteral("owner"), record.value(QLatin1String("owner"))},
        {QStringLiteral("created_at"), QDateTime::currentSecsSinceEpoch()},
    };
    if (record.contains(QLatin1String("storage_id"))) {
      file.insert(QStringLiteral("storage_id"), record.value(QLatin1String("storage_id")));
    }
    // This runs before the file joins the list, so when the music side refuses an MP3, "files"
    // does not gain it.
    if (file.value(QLatin1String("mime")).toString() == QLatin1String("audio/mpeg")) {
      if (auto refused = mavuMusicUploadFinished(gateway, file)) return *refused;
    }
    QJsonArray files = storage.value(QLatin1String("files")).toArray();
    files.append(file);
    storage.insert(QStringLiteral("files"), files);
    return MavuGatewayReply::success(file);
  });
}
