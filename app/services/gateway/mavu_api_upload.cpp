/*
 * Uploads a byte source to private storage in two passes. The first pass hashes the source,
 * because the start call must already carry the SHA-256; the second opens the source again, cuts
 * it into chunks of the size agreed at start and posts them one by one, and a finish call closes
 * the upload. Both passes hold the source to the declared size. Cancellation is checked between
 * steps, and the client is looked up again before each call since it may be destroyed while the
 * coroutine waits.
 */
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <openssl/evp.h>

#include <cmath>
#include <memory>

#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_patterns.h"

namespace {

// 25 * 1024 * 1024 bytes; at the largest chunk size of 128 KiB this makes exactly 200 chunks.
constexpr qint64 kMaxUploadSize = 26'214'400;
constexpr qint64 kMaxChunkSize = 131'072;

const QString kSizeChanged = QStringLiteral("Размер файла изменился во время загрузки");

struct DigestDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// One digest per object: add pieces in order, then call hex once, which finalises the context. A
// failed add is returned as false, and the uploader throws for it after the worker is done.
class Sha256 {
 public:
  Sha256() : _context(EVP_MD_CTX_new()) {
    if (!_context || EVP_DigestInit_ex(_context.get(), EVP_sha256(), nullptr) != 1) {
      throw std::runtime_error("SHA-256 is not available");
    }
  }
  bool add(const QByteArray& bytes) {
    return EVP_DigestUpdate(_context.get(), bytes.constData(), static_cast<size_t>(bytes.size())) ==
           1;
  }
  QString hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(_context.get(), digest, &length) != 1)
      throw std::runtime_error("SHA-256 final failed");
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex());
  }

 private:
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> _context;
};

// An empty function means the upload cannot be cancelled.
void ensureActive(const std::function<bool()>& shouldContinue) {
  if (shouldContinue && !shouldContinue())
    throw MavuStateError(QStringLiteral("Загрузка отменена"));
}

// One reading of the source that holds it to the declared size: more bytes
// stop the reading at once, fewer fail at its end.
class CheckedSource {
 public:
  // Opens the source at once. shouldContinue is kept by reference, so the caller's function must
  // outlive this object; here it is a coroutine parameter and lives in the frame.
  CheckedSource(const MavuSourceOpener& open, qint64 declared,
                const std::function<bool()>& shouldContinue)
      : _source(open()), _declared(declared), _shouldContinue(shouldContinue) {
    if (!_source) throw std::invalid_argument("openSource returned no source");
  }

  QCoro::Task<std::optional<QByteArray>> next() {
    QCoro::Task<std::optional<QByteArray>> reading = _source->next();
    std::optional<QByteArray> piece = co_await std::move(reading);
    // The end releases the source, so next must not be called again after it has returned nothing.
    // With 100 bytes declared, a source that ends after 60 fails here.
    if (!piece) {
      _source.reset();
      if (_total != _declared) throw MavuApiException(kSizeChanged);
      co_return std::nullopt;
    }
    ensureActive(_shouldContinue);
    _total += piece->size();
    // Checked before the piece is handed on, so surplus bytes are neither hashed nor sent: with
    // 100 declared, pieces of 60 and 60 fail at the second.
    if (_total > _declared) {
      _source.reset();
      throw MavuApiException(kSizeChanged);
    }
    co_return piece;
  }

 private:
  std::unique_ptr<MavuByteSource> _source;
  qint64 _declared;
  qint64 _total = 0;
  const std::function<bool()>& _shouldContinue;
};

QJsonObject dataObject(const QJsonObject& answer) {
  const QJsonValue data = answer.value(QLatin1String("data"));
  if (!data.isObject()) throw MavuTypeError("Upload answer data is not an object");
  return data.toObject();
}

// Called right before each request: `this` may have gone during an earlier await, and the QPointer
// then reads null.
MavuApi* alive(const QPointer<MavuApi>& api) {
  if (!api) throw MavuApiException(QStringLiteral("Ошибка сети: клиент шлюза закрыт"));
  return api.data();
}

}  // namespace

QCoro::Task<QJsonObject> MavuApi::uploadPrivateStream(QString mime, QString name,
                                                      std::function<void(double)> onProgress,
                                                      MavuSourceOpener openSource,
                                                      std::function<bool()> shouldContinue,
                                                      qint64 size, QString kind,
                                                      std::optional<QString> storageId) {
  if (size < 1 || size > kMaxUploadSize) {
    throw MavuApiException(QStringLiteral("Допустимы файлы размером до 25 МБ"));
  }
  ensureActive(shouldContinue);
  QPointer<MavuApi> self(this);

  // Hash pass, piece by piece on a worker: a source may hand over the whole
  // file at once, and 25 MiB of SHA-256 would hold the UI thread for a frame
  // or more. One piece is hashed at a time, so the context is never shared.
  auto sha = std::make_shared<Sha256>();
  {
    CheckedSource source(openSource, size, shouldContinue);
    for (;;) {
      QCoro::Task<std::optional<QByteArray>> reading = source.next();
      const std::optional<QByteArray> piece = co_await std::move(reading);
      if (!piece) break;
      // The lambda holds its own reference to the hash and its own copy of the piece, so both stay
      // valid on the worker whatever happens to this frame. Awaiting each run keeps the pieces in
      // order.
      QFuture<bool> hashing = QtConcurrent::run([sha, bytes = *piece] { return sha->add(bytes); });
      const bool added = co_await hashing;
      if (!added) throw std::runtime_error("SHA-256 update failed");
    }
  }
  const QString digest = sha->hex();
  ensureActive(shouldContinue);

  MavuOrderedObject startBody{{QStringLiteral("size"), size},
                              {QStringLiteral("mime"), mime},
                              {QStringLiteral("name"), name},
                              {QStringLiteral("sha256"), digest},
                              {QStringLiteral("kind"), kind}};
  if (storageId) startBody.insert(QStringLiteral("storage_id"), *storageId);
  // Calls are built before their await: GCC 12 destroys temporaries that
  // span a suspension twice.
  QCoro::Task<QJsonObject> starting = alive(self)->request(
      QStringLiteral("POST"), QStringLiteral("mavu/storage/start"), {}, std::move(startBody));
  const QJsonObject started = dataObject(co_await std::move(starting));

  static const QRegularExpression idPattern = mavuWholePattern(QStringLiteral("[a-f0-9]{32}"));
  const QString uploadId = mavuValueText(started.value(QLatin1String("id")));
  // Checked before any chunk quotes the id, so an answer without a usable one ends the upload
  // here.
  if (!idPattern.match(uploadId).hasMatch()) {
    throw MavuApiException(QStringLiteral("Сервер не выдал ID загрузки"));
  }
  qint64 chunkSize = kMaxChunkSize;
  const QJsonValue rawChunkSize = started.value(QLatin1String("chunk_size"));
  if (!rawChunkSize.isUndefined() && !rawChunkSize.isNull()) {
    if (!rawChunkSize.isDouble()) throw MavuTypeError("chunk_size is not a number");
    const double truncated = std::trunc(rawChunkSize.toDouble());
    // The range is tested while the value is still a double, as converting one outside qint64 is
    // undefined. 65536.9 gives 65536; 0.5 and 200000 give 0, which the next check refuses. An
    // absent or null size keeps the 131072 default.
    chunkSize = (truncated >= 1 && truncated <= kMaxChunkSize) ? static_cast<qint64>(truncated) : 0;
  }
  if (chunkSize < 1 || chunkSize > kMaxChunkSize) {
    throw MavuApiException(QStringLiteral("Неподдерживаемый размер блока загрузки"));
  }

  // Send pass: one reusable buffer of the chunk size; a chunk is built only
  // after the previous one was confirmed.
  qint64 offset = 0;
  QByteArray buffer(static_cast<qsizetype>(chunkSize), Qt::Uninitialized);
  qsizetype filled = 0;
  // Captures the locals by reference, so each returned task must be awaited before they go out of
  // scope, and before the buffer is refilled.
  const auto sendChunk = [&](qsizetype count) -> QCoro::Task<void> {
    ensureActive(shouldContinue);
    MavuOrderedObject chunkBody{
        {QStringLiteral("id"), uploadId},
        {QStringLiteral("offset"), offset},
        {QStringLiteral("data"),
         QString::fromLatin1(QByteArray::fromRawData(buffer.constData(), count).toBase64())}};
    QCoro::Task<QJsonObject> sending = alive(self)->request(
        QStringLiteral("POST"), QStringLiteral("mavu/storage/chunk"), {}, std::move(chunkBody));
    // The object itself is not needed; the call makes a malformed answer fail before offset moves.
    // Offset thus counts confirmed bytes: for 300000 bytes in chunks of 131072 the calls carry 0,
    // 131072 and 262144, and progress ends at 1.0 before the finish call.
    dataObject(co_await std::move(sending));
    offset += count;
    ensureActive(shouldContinue);
    if (onProgress) onProgress(static_cast<double>(offset) / static_cast<double>(size));
  };
  {
    CheckedSource source(openSource, size, shouldContinue);
    for (;;) {
      QCoro::Task<std::optional<QByteArray>> reading = source.next();
      const std::optional<QByteArray> piece = co_await std::move(reading);
      if (!piece) break;
      qsizetype used = 0;
      while (used < piece->size()) {
        // Source pieces and chunks need not line up. With chunks of 64, pieces of 100 and 100 give
        // one chunk and 36 left over, then 28 more bytes complete the second, 64 make the third
        // and 8 remain.
        const qsizetype take = qMin(piece->size() - used, buffer.size() - filled);
        memcpy(buffer.data() + filled, piece->constData() + used, static_cast<size_t>(take));
        filled += take;
        used += take;
        if (filled == buffer.size()) {
          QCoro::Task<void> sending = sendChunk(filled);
          co_await std::move(sending);
          filled = 0;
        }
      }
    }
  }
  // The short last chunk goes out only after the source has ended at the declared size. A size
  // that is a multiple of the chunk size leaves nothing here.
  if (filled > 0) {
    QCoro::Task<void> sending = sendChunk(filled);
    co_await std::move(sending);
  }
  // The last point at which cancelling still prevents the finish call.
  ensureActive(shouldContinue);

  MavuOrderedObject finishBody;
  finishBody.insert(QStringLiteral("id"), uploadId);
  QCoro::Task<QJsonObject> finishing = alive(self)->request(
      QStringLiteral("POST"), QStringLiteral("mavu/storage/finish"), {}, std::move(finishBody));
  const QJsonObject finished = dataObject(co_await std::move(finishing));
  co_return finished;
}

QCoro::Task<QJsonObject> MavuApi::uploadPrivateFile(QByteArray bytes, QString mime, QString name,
                                                    MavuUploadOptions options) {
  const qint64 size = bytes.size();
  // The lambda keeps the bytes and gives each pass a fresh source, since a buffer source is used
  // up after one reading. QByteArray shares its data, so the copies are cheap.
  MavuSourceOpener open = [bytes]() -> std::unique_ptr<MavuByteSource> {
    return std::make_unique<MavuBufferSource>(bytes);
  };
  return uploadPrivateStream(std::move(mime), std::move(name), std::move(options.onProgress),
                             std::move(open), std::move(options.shouldContinue), size,
                             std::move(options.kind), std::move(options.storageId));
}
