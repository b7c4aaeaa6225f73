/*
 * Keeps lists of JSON rows on disk, one encrypted file per account scope and key, and reads them
 * back. A save runs through saveJob, which finds the scope, queues behind earlier writes of the
 * same file, fetches the key and hands encoding, gzip, AES-256-GCM and the file replacement to a
 * worker. A read runs through readSnapshot, which undoes those steps and tells an absent file from
 * an unreadable one. The coroutines hold a shared state with the key cache, the queues and the
 * count of running writes, so a started save can finish after the cache object is gone. Scope and
 * key must be known before a file can be opened.
 */
#include "services/messenger/mavu_local_chat_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QtConcurrent>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "base/mavu_private_files.h"
#include "base/mavu_signal_wait.h"
#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/gateway/mavu_serial_queue.h"
#include "services/session/mavu_account_storage.h"
#include "services/session/mavu_session_operations.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#endif

// The text is hashed into the file name, so changing it would leave a stored inbox unfound.
const QString MavuLocalChatCache::kInboxKey = QStringLiteral("inbox:dialogs");

namespace {

// sealFile and openFile must agree on these sizes: openFile refuses a nonce or tag of another
// length, and key() refuses a stored key that is not 32 bytes, the length AES-256 takes.
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
constexpr int kKeyBytes = 32;

// Names of secure store entries. With another key prefix, key() would find no entry and make a new
// key, and the files already written would no longer open.
const QString kKeyEntryPrefix = QStringLiteral("mavu_chat_local_aes_");
const QString kConversationEntryPrefix = QStringLiteral("mavu_conversation_");

// Compresses in one deflate call and throws on failure; runWrite turns the throw into an error
// text.
QByteArray gzip(const QByteArray& plain) {
  z_stream stream{};
  // Window 15 + 16: the gzip wrapper (RFC 1952).
  if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound is the worst case for this input and these settings, so the single Z_FINISH call
  // has room to reach Z_STREAM_END.
  QByteArray out(int(deflateBound(&stream, uLong(plain.size()))), Qt::Uninitialized);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
  stream.avail_in = uInt(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = uInt(out.size());
  const int result = deflate(&stream, Z_FINISH);
  const qsizetype written = qsizetype(stream.total_out);
  // The stream is ended before the result is judged, so the throw below does not leak zlib's
  // state.
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.truncate(written);
  return out;
}

// The whole stream, nothing after it; none for a damaged one.
std::optional<QByteArray> gunzip(const QByteArray& packed) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
  stream.avail_in = uInt(packed.size());
  QByteArray out;
  char buffer[65536];
  int result = Z_OK;
  // Each turn yields at most 64 KiB: 150000 bytes come out as 65536, 65536 and 18928, the last
  // with Z_STREAM_END. Input that stops short makes inflate report Z_BUF_ERROR once it can get no
  // further, which ends the loop too.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) break;
    out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
  }
  const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  if (!whole) return std::nullopt;
  return out;
}

// Owns the OpenSSL context and frees it on each return and throw. The context is null if the
// allocation failed, so users test it first; freeing null does nothing.
struct CipherContext {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// The JSON is put together by hand, which works because Base64 has no character that JSON must
// escape. The member names are the ones openFile looks up.
QByteArray appendMembers(const QByteArray& nonce, const QByteArray& cipher, const QByteArray& tag) {
  return QByteArrayLiteral("{\"n\":\"") + nonce.toBase64() + QByteArrayLiteral("\",\"c\":\"") +
         cipher.toBase64() + QByteArrayLiteral("\",\"m\":\"") + tag.toBase64() +
         QByteArrayLiteral("\"}");
}

// Writes bytes to the path through a temporary file, flushed to disk and
// renamed over the old file, then flushes the folder so the rename lasts.
QString writeWhole(const QString& folder, const QString& path, const QByteArray& bytes) {
  // An empty return means success, other text is the reason of the failure. The old file stays
  // untouched until the rename, so a failure before it loses nothing already stored.
  if (!mavuMakePrivateFolder(folder)) return QStringLiteral("cannot create the folder");
  mavuTightenPrivateTreeOnce(folder);
  // The temporary name is the same for each write of a path, so two writes of one path must not
  // overlap; the queue per file in saveJob puts them in turn.
  const QString temporary = path + QStringLiteral(".tmp");
  QFile file(temporary);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return file.errorString();
  // The mode is set while the file is still empty, before any content is in it.
  if (!file.setPermissions(kMavuPrivateFile)) return file.errorString();
  // flush hands Qt's buffer to the system; the sync below can only put on disk what the system
  // already has.
  if (file.write(bytes) != bytes.size() || !file.flush()) return file.errorString();
#ifdef Q_OS_UNIX
  if (::fsync(file.handle()) != 0) return QStringLiteral("fsync failed");
#elif defined(Q_OS_WIN)
  if (::_commit(file.handle()) != 0) return QStringLiteral("commit failed");
#endif
  // Closed before the rename, as Windows commonly refuses to rename a file that is still open.
  file.close();
  std::error_code error;
  // This rename replaces an existing target, whereas QFile::rename refuses when the target exists.
  std::filesystem::rename(temporary.toStdU16String(), path.toStdU16String(), error);
  if (error) return QString::fromStdString(error.message());
#ifdef Q_OS_UNIX
  const int directory = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
#endif
  return {};
}

// Everything the worker needs, held by value, so runWrite touches neither the shared state nor the
// cache object. The save methods fill at most one of the two row lists and leave the snapshot's
// rows empty.
struct WriteJob {
  QString folder;
  QString path;
  QByteArray key;
  MavuLocalChatCache::Snapshot snapshot;
  QList<QJsonObject> objectRows;
  QList<MavuOrderedObject> orderedRows;
};

// Runs on a worker: encode, compress, seal, write. The error text, "" on success.
QString runWrite(WriteJob job) {
  // Throws of gzip and sealFile become text here, so they reach saveJob in the same way as the
  // errors writeWhole returns.
  try {
    // Turning rows into text is left to the worker, so a long list does not hold up the thread
    // that asked for the save.
    for (const QJsonObject& row : std::as_const(job.objectRows)) {
      job.snapshot.rows.append(QJsonDocument(row).toJson(QJsonDocument::Compact));
    }
    for (const MavuOrderedObject& row : std::as_const(job.orderedRows)) {
      job.snapshot.rows.append(row.toJson());
    }
    // The parsed rows are dropped before encoding, so they do not stay in memory beside the text,
    // the packed bytes and the cipher.
    job.objectRows.clear();
    job.orderedRows.clear();
    const QByteArray payload = MavuLocalChatCache::encodePayload(std::move(job.snapshot));
    return writeWhole(job.folder, job.path, MavuLocalChatCache::sealFile(payload, job.key));
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  }
}

struct ReadJob {
  QString path;
  QByteArray key;
};

// The payload of a file; none for a file that could not be opened or read.
std::optional<QJsonValue> runRead(ReadJob job) {
  // Files of earlier runs may carry the default modes.
  mavuTightenPrivateTreeOnce(QFileInfo(job.path).absolutePath());
  QFile file(job.path);
  // A failed open, a failed decryption and bad JSON all give the same empty result; readSnapshot
  // then checks whether the file exists to tell them apart from absence.
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const std::optional<QByteArray> payload = MavuLocalChatCache::openFile(file.readAll(), job.key);
  if (!payload) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(*payload, &error);
  if (error.error != QJsonParseError::NoError) return std::nullopt;
  // Both shapes of encodePayload are accepted: a bare list of rows, or an object that carries a
  // history with its cursor.
  if (document.isArray()) return QJsonValue(document.array());
  if (document.isObject()) return QJsonValue(document.object());
  return std::nullopt;
}

// Waits for a worker's result without blocking the calling thread. The result is moved out, so the
// future can be used for one wait only.
template <typename T>
QCoro::Task<T> awaitWorker(QFuture<T> future) {
  QFutureWatcher<T> watcher;
  watcher.setFuture(future);
  // A future that has already finished needs no wait for the signal.
  if (!future.isFinished()) {
    auto finishing = mavuSignalOrGone(&watcher, &QFutureWatcherBase::finished);
    co_await std::move(finishing);
  }
  // An exception stored by the worker is rethrown here. runRead has no catch of its own, so its
  // throws end in the catch of readSnapshot.
  future.waitForFinished();
  co_return future.takeResult();
}

}  // namespace

// Lives as long as any write or key request still runs.
class MavuLocalChatCacheShared : public QObject {
  Q_OBJECT
 public:
  // Becomes null when the API object is destroyed. Jobs may outlive it, so they test the pointer
  // again after a co_await.
  QPointer<MavuApi> api;
  QString folder;
  // Raw AES keys by account scope. key() adds one only after the secure store has returned or
  // accepted it.
  QHash<QString, QByteArray> keys;
  MavuSerialQueue keyQueue;
  // One queue per file, by the hash that also names the file. saveJob removes a queue once it is
  // idle, so the map does not grow with each conversation ever saved.
  QHash<QString, std::shared_ptr<MavuSerialQueue>> chains;
  // Counts saveJob calls from their start until they end, whether by success, early return or
  // throw.
  int pending = 0;
  // The count drops before the signal goes out, because whenWritesDone reads it again as soon as
  // it wakes.
  void ended() {
    --pending;
    Q_EMIT writeEnded();
  }
 Q_SIGNALS:
  void writeEnded();
};

// The signal lives in the base class at namespace level because moc does not support signals in
// nested classes; this type only gives it the nested name.
struct MavuLocalChatCache::Shared : MavuLocalChatCacheShared {};

// An empty folder selects the default below the application's data location. The shared state gets
// its copy after that choice, since jobs take the folder from there and not from this object.
MavuLocalChatCache::MavuLocalChatCache(MavuApi& api, QString folder)
    : _api(api), _folder(std::move(folder)), _shared(std::make_shared<Shared>()) {
  if (_folder.isEmpty()) {
    _folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
              QStringLiteral("/mavu_messages_v1");
  }
  _shared->api = &api;
  _shared->folder = _folder;
  // Files of earlier runs may carry the default modes; the first read or
  // write waits for this.
  (void)QtConcurrent::run([folder = _folder]() { mavuTightenPrivateTreeOnce(folder); });
}

// Does not wait for running writes, which hold their own reference to the shared state. A caller
// that needs them finished awaits whenWritesDone first.
MavuLocalChatCache::~MavuLocalChatCache() = default;

// Gives 64 lowercase hex digits of the UTF-8 text, which fit a file name whatever the input holds.
// Scopes, file names and store entries are built from it, so another form would orphan the stored
// data.
QString MavuLocalChatCache::sha256Hex(const QString& text) {
  return QString::fromLatin1(
      QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Decodes, encodes again and compares. "QQ==" gives the byte "A" and comes back unchanged; "QR=="
// holds the same byte with stray bits in the padding, would come back as "QQ==" and is refused.
// Empty text passes as empty bytes, so callers check the size.
std::optional<QByteArray> MavuLocalChatCache::strictBase64(const QByteArray& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  // Only the one canonical spelling: no junk, no bits left in the padding.
  if (decoded.decoded.toBase64() != text) return std::nullopt;
  return decoded.decoded;
}

// Joins the rows into JSON text, cut first by count and then by size. A history with all its rows
// becomes an object with "items" and "older_cursor"; anything else becomes a bare list. Once a row
// is dropped the cursor goes too, because it continues from the oldest row of the full list, not
// of the cut one.
QByteArray MavuLocalChatCache::encodePayload(Snapshot snapshot) {
  QList<QByteArray>& rows = snapshot.rows;
  bool dropped = false;
  // Cuts at the old end, which is the back of a newest-first list and the front of the other kind.
  // It does nothing under keepAll or when the list is short enough, so dropped is set only by a
  // real cut.
  const auto keep = [&](qsizetype count) {
    if (snapshot.keepAll || count >= rows.size()) return;
    rows = snapshot.newestFirst ? rows.first(count) : rows.last(count);
    dropped = true;
  };
  keep(kMaxRows);
  const auto encode = [&]() {
    QByteArray list;
    // Two brackets plus each row with its comma; reserving this avoids repeated copying while the
    // list grows.
    qsizetype size = 2;
    for (const QByteArray& row : std::as_const(rows)) size += row.size() + 1;
    list.reserve(size + 64);
    list.append('[');
    for (qsizetype i = 0; i < rows.size(); ++i) {
      if (i) list.append(',');
      list.append(rows.at(i));
    }
    list.append(']');
    if (!snapshot.history || dropped) return list;
    // A missing cursor is written as null and not left out, because readHistory takes the member
    // itself as the sign that paging is known.
    QByteArray cursor = "null";
    if (snapshot.olderCursor) {
      // QJsonDocument writes only lists and objects, so the string is wrapped in a list to get its
      // escaping and the brackets are cut off: for abc, the 7 characters ["abc"] become the 5
      // characters "abc", quotes included.
      cursor = QJsonDocument(QJsonArray{*snapshot.olderCursor}).toJson(QJsonDocument::Compact);
      cursor = cursor.mid(1, cursor.size() - 2);
    }
    return QByteArrayLiteral("{\"items\":") + list + QByteArrayLiteral(",\"older_cursor\":") +
           cursor + '}';
  };
  QByteArray payload = encode();
  // Each turn drops a third of the rows, rounded down, and encodes again: 100 rows become 67, then
  // 45. The row floor wins over the byte limit, so a list of kMinRowsForByteCut rows or fewer is
  // kept even when it is too large.
  while (!snapshot.keepAll && payload.size() > kMaxPayloadBytes &&
         rows.size() > kMinRowsForByteCut) {
    keep(rows.size() - rows.size() / 3);
    payload = encode();
  }
  return payload;
}

// Compresses before encrypting, since encrypted bytes no longer compress. Throws on a key of the
// wrong size or a failed step, so no partial result is returned.
QByteArray MavuLocalChatCache::sealFile(const QByteArray& payload, const QByteArray& key) {
  if (key.size() != kKeyBytes) throw std::runtime_error("bad key");
  const QByteArray packed = gzip(payload);
  QByteArray nonce(kNonceBytes, Qt::Uninitialized);
  // Each file content gets a new random nonce: in GCM, two contents sealed with the same key and
  // nonce would break both secrecy and the tag.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceBytes) != 1) {
    throw std::runtime_error("no random bytes");
  }
  CipherContext context;
  QByteArray cipher(packed.size() + 16, Qt::Uninitialized);
  QByteArray tag(kTagBytes, Qt::Uninitialized);
  int length = 0;
  int total = 0;
  const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
  const auto* nonceBytes = reinterpret_cast<const unsigned char*>(nonce.constData());
  // The order matters: the cipher is chosen first, then the nonce length, and only then are key
  // and nonce passed in, because OpenSSL reads as many nonce bytes as were set before.
  if (!context.ctx ||
      EVP_EncryptInit_ex(context.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
      EVP_EncryptInit_ex(context.ctx, nullptr, nullptr, keyBytes, nonceBytes) != 1 ||
      EVP_EncryptUpdate(context.ctx, reinterpret_cast<unsigned char*>(cipher.data()), &length,
                        reinterpret_cast<const unsigned char*>(packed.constData()),
                        int(packed.size())) != 1) {
    throw std::runtime_error("encryption failed");
  }
  total = length;
  // The tag exists only after the final step, so it is fetched second. GCM adds no padding, so the
  // cipher text is as long as the packed input.
  if (EVP_EncryptFinal_ex(context.ctx, reinterpret_cast<unsigned char*>(cipher.data()) + total,
                          &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) != 1) {
    throw std::runtime_error("encryption failed");
  }
  cipher.truncate(total + length);
  return appendMembers(nonce, cipher, tag);
}

// The reverse of sealFile, but damage, a wrong key and a malformed envelope give none instead of a
// throw.
std::optional<QByteArray> MavuLocalChatCache::openFile(const QByteArray& fileText,
                                                       const QByteArray& key) {
  if (key.size() != kKeyBytes) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(fileText, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  for (const char* member : {"n", "c", "m"}) {
    if (!object.contains(QLatin1String(member))) return std::nullopt;
  }
  const auto member = [&](const char* name) {
    return strictBase64(mavu::operations::textForm(object.value(QLatin1String(name))).toLatin1());
  };
  const std::optional<QByteArray> nonce = member("n");
  const std::optional<QByteArray> cipher = member("c");
  std::optional<QByteArray> tag = member("m");
  // Sizes are checked before the pointers go to OpenSSL, which reads the fixed nonce and tag
  // lengths whatever the arrays really hold.
  if (!nonce || !cipher || !tag || nonce->size() != kNonceBytes || tag->size() != kTagBytes) {
    return std::nullopt;
  }
  CipherContext context;
  QByteArray packed(cipher->size() + 16, Qt::Uninitialized);
  int length = 0;
  const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
  const auto* nonceBytes = reinterpret_cast<const unsigned char*>(nonce->constData());
  if (!context.ctx ||
      EVP_DecryptInit_ex(context.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
      EVP_DecryptInit_ex(context.ctx, nullptr, nullptr, keyBytes, nonceBytes) != 1 ||
      EVP_DecryptUpdate(context.ctx, reinterpret_cast<unsigned char*>(packed.data()), &length,
                        reinterpret_cast<const unsigned char*>(cipher->constData()),
                        int(cipher->size())) != 1) {
    return std::nullopt;
  }
  int total = length;
  // The tag must be set before the final step, which compares it. Until that succeeds the
  // decrypted bytes are unverified, so they are not handed to gunzip earlier.
  if (EVP_CIPHER_CTX_ctrl(context.ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag->data()) != 1 ||
      EVP_DecryptFinal_ex(context.ctx, reinterpret_cast<unsigned char*>(packed.data()) + total,
                          &length) != 1) {
    return std::nullopt;
  }
  packed.truncate(total + length);
  return gunzip(packed);
}

// The scope is part of the hashed text, so the same key under two accounts names two files.
// saveJob hashes the same text for its queues, which ties one queue to one file.
QString MavuLocalChatCache::pathIn(const QString& folder, const QString& scope,
                                   const QString& key) {
  return folder + QLatin1Char('/') + sha256Hex(scope + QLatin1Char('|') + key) +
         QStringLiteral(".enc");
}

QString MavuLocalChatCache::fileFor(const QString& scope, const QString& key) const {
  return pathIn(_folder, scope, key);
}

QCoro::Task<std::optional<QString>> MavuLocalChatCache::scope() { return scopeOf(_shared); }

// Takes the user id from the session or, failing that, from the background session's token, then
// hashes it with the host and the account's naming key. None means that no account is known or the
// API is gone; nothing can be named then.
QCoro::Task<std::optional<QString>> MavuLocalChatCache::scopeOf(std::shared_ptr<Shared> shared) {
  // Named after the account, not the token: a new sign-in keeps its data.
  QPointer<MavuApi> api = shared->api;
  if (!api || !api->secureStore()) co_return std::nullopt;
  MavuSessionOperations session(*api);
  std::optional<QString> userId = session.sessionUserId();
  if (!userId) {
    auto reading = session.nativeBackgroundSession();
    const std::optional<QString> token = co_await std::move(reading);
    // The API object may have been destroyed while this coroutine was suspended.
    if (!api) co_return std::nullopt;
    if (token && !token->isEmpty()) userId = MavuSessionOperations::userIdFromToken(*token);
  }
  if (!userId || userId->isEmpty()) co_return std::nullopt;
  // Lower case, so that another spelling of the same host does not lead to another scope.
  const QString host = api->siteName().toLower();
  auto naming = MavuAccountStorage::namingKey(*api);
  const QByteArray namingKey = co_await std::move(naming);
  const QString name = MavuAccountStorage::nameFor(namingKey, host, *userId);
  co_return sha256Hex(host + QLatin1Char('|') + name);
}

// Returns the scope's AES key from memory, from the secure store, or newly made, in that order.
// Throws when the store is missing or fails, so neither a save nor a read goes on without a proper
// key.
QCoro::Task<QByteArray> MavuLocalChatCache::key(std::shared_ptr<Shared> shared, QString scope) {
  if (const auto it = shared->keys.constFind(scope); it != shared->keys.constEnd()) {
    co_return it.value();
  }
  // One request at a time: a retry waits for an earlier write and reads again.
  auto acquiring = shared->keyQueue.acquire();
  const quint64 ticket = co_await std::move(acquiring);
  // Gives the ticket back on return and on throw alike; otherwise the requests queued behind this
  // one would wait forever.
  struct Release {
    Shared* shared;
    quint64 ticket;
    ~Release() { shared->keyQueue.release(ticket); }
  } release{shared.get(), ticket};
  // Looked up again because the request ahead in the queue may have filled the cache during the
  // wait.
  if (const auto it = shared->keys.constFind(scope); it != shared->keys.constEnd()) {
    co_return it.value();
  }
  if (!shared->api || !shared->api->secureStore()) throw MavuSecureStoreException("no store");
  MavuSecureStore& store = *shared->api->secureStore();
  const QString entry = kKeyEntryPrefix + scope;
  // A failed read fails the request: a key that may exist is never replaced.
  auto reading = store.read(entry);
  const std::optional<QString> stored = co_await std::move(reading);
  if (stored) {
    // An entry that is not canonical Base64 of exactly 32 bytes counts as no key, and a fresh one
    // is written over it.
    const std::optional<QByteArray> decoded = strictBase64(stored->toLatin1());
    if (decoded && decoded->size() == kKeyBytes) {
      shared->keys.insert(scope, *decoded);
      co_return *decoded;
    }
  }
  QByteArray fresh(kKeyBytes, Qt::Uninitialized);
  if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), kKeyBytes) != 1) {
    throw std::runtime_error("no random bytes");
  }
  // The key is stored before it is cached or returned. If the write throws, no file gets sealed
  // with a key that would be lost at the next start.
  auto writing = store.write(entry, QString::fromLatin1(fresh.toBase64()));
  co_await std::move(writing);
  shared->keys.insert(scope, fresh);
  co_return fresh;
}

// The common path of all saves. Without a scope or with an empty key it returns quietly and writes
// nothing; other failures throw to whoever awaits it.
QCoro::Task<void> MavuLocalChatCache::saveJob(std::shared_ptr<Shared> shared, Snapshot snapshot,
                                              QList<QJsonObject> objects,
                                              QList<MavuOrderedObject> ordered) {
  WriteJob job;
  job.snapshot = std::move(snapshot);
  job.objectRows = std::move(objects);
  job.orderedRows = std::move(ordered);
  // Counted before the first co_await, so a whenWritesDone called while this job still looks for
  // its scope already waits for it.
  ++shared->pending;
  // Declared before Release and so destroyed after it: the file's queue is free again by the time
  // writeEnded goes out.
  struct Ended {
    Shared* shared;
    ~Ended() { shared->ended(); }
  } ended{shared.get()};
  auto naming = scopeOf(shared);
  const std::optional<QString> scopeName = co_await std::move(naming);
  if (!scopeName || job.snapshot.key.isEmpty()) co_return;
  const QString fileHash = sha256Hex(*scopeName + QLatin1Char('|') + job.snapshot.key);
  std::shared_ptr<MavuSerialQueue>& slot = shared->chains[fileHash];
  if (!slot) slot = std::make_shared<MavuSerialQueue>();
  // A copy, because slot refers into the hash, and other jobs may add or remove entries there
  // while this one is suspended.
  std::shared_ptr<MavuSerialQueue> chain = slot;
  // The place in the queue is taken before the key is fetched, so saves of one file are written in
  // the order they got here and the latest snapshot ends up on disk.
  auto acquiring = chain->acquire();
  const quint64 ticket = co_await std::move(acquiring);
  struct Release {
    Shared* shared;
    std::shared_ptr<MavuSerialQueue> chain;
    QString fileHash;
    quint64 ticket;
    // The queue leaves the map only when nobody holds or awaits it and the map still has this very
    // queue; dropping one in use would let a later save of the file run beside it.
    ~Release() {
      chain->release(ticket);
      const auto it = shared->chains.constFind(fileHash);
      if (chain->idle() && it != shared->chains.constEnd() && it.value() == chain) {
        shared->chains.remove(fileHash);
      }
    }
  } release{shared.get(), chain, fileHash, ticket};
  auto keying = key(shared, *scopeName);
  job.key = co_await std::move(keying);
  job.folder = shared->folder;
  job.path = pathIn(shared->folder, *scopeName, job.snapshot.key);
  QFuture<QString> writing = QtConcurrent::run(runWrite, std::move(job));
  auto waiting = awaitWorker(std::move(writing));
  const QString error = co_await std::move(waiting);
  if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
}

namespace {
// The rows a file keeps; only those travel to the worker.
template <typename Row>
QList<Row> keptRows(QList<Row> rows, bool newestFirst) {
  // Cuts by count only; the byte limit needs the encoded text and is left to encodePayload.
  if (rows.size() <= MavuLocalChatCache::kMaxRows) return rows;
  return newestFirst ? rows.first(MavuLocalChatCache::kMaxRows)
                     : rows.last(MavuLocalChatCache::kMaxRows);
}
}  // namespace

// Expects the newest conversation first: a list over kMaxRows loses its end.
QCoro::Task<void> MavuLocalChatCache::saveInbox(QList<MavuChatListRecord> conversations) {
  Snapshot snapshot;
  snapshot.key = kInboxKey;
  snapshot.newestFirst = true;
  QList<QJsonObject> maps;
  maps.reserve(conversations.size());
  for (const MavuChatListRecord& record : keptRows(std::move(conversations), true))
    maps.append(record.stored);
  auto saving = saveJob(_shared, std::move(snapshot), std::move(maps), {});
  co_await std::move(saving);
}

QCoro::Task<void> MavuLocalChatCache::saveHistory(QString conversationId,
                                                  QList<QJsonObject> messages,
                                                  std::optional<QString> olderCursor) {
  // A trimmed history is stored without its cursor: the rows no longer join it.
  const bool whole = messages.size() <= kMaxRows;
  Snapshot snapshot;
  snapshot.key = conversationId;
  // Measured on the full list, since encodePayload gets the rows already cut and would not notice
  // that some are missing. Messages come oldest first, as the cut keeps the end of the list.
  snapshot.history = whole;
  snapshot.olderCursor = olderCursor;
  auto saving = saveJob(_shared, std::move(snapshot), keptRows(std::move(messages), false), {});
  co_await std::move(saving);
}

// With keepAll neither the row limit nor the byte limit applies, which saveOutgoing relies on so
// that no queued entry is dropped.
QCoro::Task<void> MavuLocalChatCache::saveRows(QString key, QList<MavuOrderedObject> rows,
                                               bool keepAll) {
  Snapshot snapshot;
  snapshot.key = key;
  snapshot.keepAll = keepAll;
  if (!keepAll) rows = keptRows(std::move(rows), false);
  auto saving = saveJob(_shared, std::move(snapshot), {}, std::move(rows));
  co_await std::move(saving);
}

QCoro::Task<void> MavuLocalChatCache::saveRows(QString key, QList<QJsonObject> rows) {
  Snapshot snapshot;
  snapshot.key = key;
  auto saving = saveJob(_shared, std::move(snapshot), keptRows(std::move(rows), false), {});
  co_await std::move(saving);
}

// Never lets an exception out: a failed store, key or worker is reported as unreadable and not as
// absent, so a caller does not take a failure for an empty file.
QCoro::Task<MavuLocalChatCache::StoredPayload> MavuLocalChatCache::readSnapshot(
    std::shared_ptr<Shared> shared, QString key) {
  const StoredPayload unreadable{MavuStoredRead::unreadable, {}};
  if (key.isEmpty()) co_return StoredPayload{};
  try {
    auto naming = scopeOf(shared);
    const std::optional<QString> scopeName = co_await std::move(naming);
    // Without an account the file cannot be named, so it is not known absent.
    if (!scopeName) co_return unreadable;
    ReadJob job;
    job.path = pathIn(shared->folder, *scopeName, key);
    // Checked before the key is asked for, so reading something never saved does not create a key
    // in the secure store.
    if (!QFile::exists(job.path)) co_return StoredPayload{};
    auto keying = MavuLocalChatCache::key(shared, *scopeName);
    job.key = co_await std::move(keying);
    // Kept apart because the job, path included, is moved to the worker, and the path is needed
    // once more afterwards.
    const QString path = job.path;
    QFuture<std::optional<QJsonValue>> reading = QtConcurrent::run(runRead, std::move(job));
    auto waiting = awaitWorker(std::move(reading));
    const std::optional<QJsonValue> payload = co_await std::move(waiting);
    if (payload) co_return StoredPayload{MavuStoredRead::read, *payload};
    // Gone in between: a replacement's rename never leaves the path empty.
    co_return QFile::exists(path) ? unreadable : StoredPayload{};
  } catch (...) {
    co_return unreadable;
  }
}

QCoro::Task<std::optional<QList<MavuChatListRecord>>> MavuLocalChatCache::readInbox() {
  // Read before the first co_await, while this object and its API reference are sure to exist.
  const QString siteHost = _api.siteUrl().authority();
  auto reading = readSnapshot(_shared, kInboxKey);
  const StoredPayload payload = co_await std::move(reading);
  // An absent file, an unreadable one and one that is not a list all give none.
  if (payload.state != MavuStoredRead::read || !payload.value.isArray()) co_return std::nullopt;
  co_return MavuChatListRecord::readAll(asRecords(payload.value),
                                        MavuChatListRecord::Kind::conversation, siteHost);
}

// A bare list, as left by a cut history, gives items only. An object with a string cursor gives
// the cursor and hasPagination; one with null gives hasPagination without a cursor, which is how a
// history with no older page comes back.
QCoro::Task<MavuCachedHistory> MavuLocalChatCache::readHistory(QString conversationId) {
  auto reading = readSnapshot(_shared, conversationId);
  const StoredPayload stored = co_await std::move(reading);
  MavuCachedHistory history;
  if (stored.state != MavuStoredRead::read) co_return history;
  const QJsonValue& payload = stored.value;
  const QJsonObject object = payload.toObject();
  if (payload.isObject() && object.contains(QLatin1String("older_cursor"))) {
    const QJsonValue cursor = object.value(QLatin1String("older_cursor"));
    history.items = asRecords(object.value(QLatin1String("items")));
    if (cursor.isString()) history.olderCursor = cursor.toString();
    history.hasPagination = cursor.isString() || cursor.isNull();
  } else {
    history.items = asRecords(payload);
  }
  co_return history;
}

// An absent and an unreadable file both come back as an empty list; a caller that must tell them
// apart uses readSnapshot, as readOutgoing does.
QCoro::Task<QList<QJsonObject>> MavuLocalChatCache::readMessages(QString key) {
  auto reading = readSnapshot(_shared, std::move(key));
  const StoredPayload payload = co_await std::move(reading);
  co_return payload.state == MavuStoredRead::read ? asRecords(payload.value) : QList<QJsonObject>();
}

QCoro::Task<void> MavuLocalChatCache::saveShownHistory(QString conversationId,
                                                       QList<MavuChatMessage> messages,
                                                       std::optional<QString> olderCursor) {
  auto saving = saveHistory(std::move(conversationId), mavuChatMaps(messages), olderCursor);
  co_await std::move(saving);
}

QCoro::Task<MavuStoredHistory> MavuLocalChatCache::readShownHistory(QString conversationId) {
  auto reading = readHistory(std::move(conversationId));
  MavuCachedHistory cached = co_await std::move(reading);
  co_return MavuStoredHistory{cached.hasPagination, mavuChatMessages(cached.items),
                              std::move(cached.olderCursor)};
}

namespace {

// The prefix keeps these rows in a file of their own, since the conversation's history is stored
// under the bare id.
QString directInboxKey(const QString& conversationId) {
  return QStringLiteral("direct-inbox:") + conversationId;
}

}  // namespace

QCoro::Task<void> MavuLocalChatCache::saveDirectInbox(QString conversationId,
                                                      QList<MavuChatMessage> rows) {
  // By the arrival text: every row was made with the same UTC form.
  const auto arrival = [](const MavuChatMessage& row) {
    return row->map.value(QLatin1String("created_at")).toString();
  };
  // Oldest first, because saveRows keeps the end of a list that is too long. With fields of fixed
  // width, text order is time order: on one day, T09:59:59.999Z sorts before T10:00:00.000Z. Rows
  // with equal times may change places.
  std::sort(rows.begin(), rows.end(), [&](const MavuChatMessage& a, const MavuChatMessage& b) {
    return arrival(a) < arrival(b);
  });
  auto saving = saveRows(directInboxKey(conversationId), mavuChatMaps(rows));
  co_await std::move(saving);
}

QCoro::Task<QList<MavuChatMessage>> MavuLocalChatCache::readDirectInbox(QString conversationId) {
  auto reading = readMessages(directInboxKey(conversationId));
  const QList<QJsonObject> rows = co_await std::move(reading);
  QList<MavuChatMessage> out;
  for (const QJsonObject& row : rows) {
    // Rows without a text id are skipped, so one odd row does not cost the others.
    if (row.value(QLatin1String("mavu_direct_id")).isString()) out.append(mavuChatMessage(row));
  }
  co_return out;
}

// The message id is derived from the direct id, 42 giving remote-direct-42, so the same direct
// message gets the same id each time. The time is written in UTC with milliseconds, the form the
// sort in saveDirectInbox depends on.
MavuChatMessage MavuLocalChatCache::directInboxRow(const QString& directId, const QString& text,
                                                   const QString& userId,
                                                   const QDateTime& arrived) {
  return mavuChatMessage(
      QJsonObject{{QStringLiteral("message_id"), QStringLiteral("remote-direct-") + directId},
                  {QStringLiteral("mavu_direct_id"), directId},
                  {QStringLiteral("message"), text},
                  {QStringLiteral("user_id"), userId},
                  {QStringLiteral("is_mine"), false},
                  {QStringLiteral("created_at"), arrived.toUTC().toString(Qt::ISODateWithMs)}});
}

QCoro::Task<void> MavuLocalChatCache::saveOutgoing(QString key, QList<MavuOutgoingEntry> queue) {
  auto saving = saveRows(std::move(key), MavuOutgoingTexts::rows(queue), true);
  co_await std::move(saving);
}

QCoro::Task<MavuStoredOutgoing> MavuLocalChatCache::readOutgoing(QString key) {
  auto reading = readSnapshot(_shared, std::move(key));
  const StoredPayload payload = co_await std::move(reading);
  if (payload.state == MavuStoredRead::absent) co_return MavuStoredOutgoing{};
  // Only lists are ever written here: anything else is damage, not an empty queue.
  if (payload.state == MavuStoredRead::unreadable || !payload.value.isArray()) {
    co_return MavuStoredOutgoing{MavuStoredRead::unreadable, {}};
  }
  co_return MavuStoredOutgoing{MavuStoredRead::read,
                               MavuOutgoingTexts::restored(asRecords(payload.value), {})};
}

// Kept in the secure store under a hash of scope and peer, so each account remembers its own
// conversation with the same peer. Empty ids and a missing account are ignored, while a failed
// write throws to the caller.
QCoro::Task<void> MavuLocalChatCache::rememberConversation(QString peerUserId,
                                                           QString conversationId) {
  if (peerUserId.isEmpty() || conversationId.isEmpty()) co_return;
  QPointer<MavuApi> api = _shared->api;
  auto naming = scope();
  const std::optional<QString> scopeName = co_await std::move(naming);
  if (!scopeName || !api || !api->secureStore()) co_return;
  auto writing = api->secureStore()->write(
      kConversationEntryPrefix + sha256Hex(*scopeName + QLatin1Char('|') + peerUserId),
      conversationId);
  co_await std::move(writing);
}

// Looks up the entry that rememberConversation writes, so both must build the name alike. Failures
// and an empty entry count as nothing remembered.
QCoro::Task<std::optional<QString>> MavuLocalChatCache::rememberedConversation(QString peerUserId) {
  try {
    if (peerUserId.isEmpty()) co_return std::nullopt;
    QPointer<MavuApi> api = _shared->api;
    auto naming = scope();
    const std::optional<QString> scopeName = co_await std::move(naming);
    if (!scopeName || !api || !api->secureStore()) co_return std::nullopt;
    auto reading = api->secureStore()->read(kConversationEntryPrefix +
                                            sha256Hex(*scopeName + QLatin1Char('|') + peerUserId));
    std::optional<QString> stored = co_await std::move(reading);
    if (stored && stored->isEmpty()) stored.reset();
    co_return stored;
  } catch (...) {
    co_return std::nullopt;
  }
}

// Includes jobs still waiting for their scope, their turn or their key, not just those on a
// worker.
int MavuLocalChatCache::pendingWrites() const { return _shared->pending; }

QCoro::Task<void> MavuLocalChatCache::whenWritesDone() {
  // An own reference keeps the signal's sender alive during the wait, even if the cache object
  // goes.
  std::shared_ptr<Shared> shared = _shared;
  // One signal stands for one ended write, and others may have started meanwhile, so the count is
  // read again after each wake.
  while (shared->pending > 0) {
    // Writes often end in one turn (a history and the inbox): QCoro's own
    // awaiter would take the second queued call after its frame had gone.
    auto ending = mavuSignalOrGone(shared.get(), &MavuLocalChatCacheShared::writeEnded);
    co_await std::move(ending);
  }
}

#include "mavu_local_chat_cache.moc"
