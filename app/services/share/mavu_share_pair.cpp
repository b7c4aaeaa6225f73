/*
 * Writes and reads the pairing code and seals message bodies with the key it carries. Encoding
 * builds JSON, turns it into base64url and puts the prefix in front; parsing undoes this strictly
 * and gives nothing at the first mismatch. A sealed body authenticates its request path as well,
 * so both ends must use the same key and the same path. Large bodies go through the same sealing
 * and opening functions as small ones, only on a worker.
 */
#include "services/share/mavu_share_pair.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "services/gateway/mavu_json.h"
#include "services/share/mavu_share_local.h"

namespace {

const QLatin1String kPrefix("mavushare:");

// Bodies from this size on are sealed and opened off the UI thread.
constexpr qsizetype kWorkerFrom = 64 * 1024;

// The path becomes associated data, so both ends must get identical bytes from it. Latin-1 cannot
// hold every character, and different paths could otherwise turn into the same bytes.
QByteArray asciiPath(const QString& path) {
  for (const QChar c : path) {
    if (c.unicode() > 0x7f) throw MavuShareSealError("the path is not ASCII");
  }
  return path.toLatin1();
}

struct CipherContext {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(context); }
};

// One GCM pass over `input` into `output` (as long as the input).
bool gcm(bool encrypt, const QByteArray& key, QByteArrayView nonce, QByteArrayView aad,
         QByteArrayView input, unsigned char* output, unsigned char* tag) {
  // OpenSSL gets only a pointer and reads 32 bytes from it, so a shorter key has to be stopped
  // here.
  if (key.size() != MavuSharePair::kKeyBytes) return false;
  CipherContext cipher;
  if (!cipher.context) return false;
  const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
  const auto* nonceBytes = reinterpret_cast<const unsigned char*>(nonce.data());
  // The order matters: the cipher first, then the nonce length, then key and nonce, which are read
  // according to that length. The -1 keeps the direction chosen in the first call.
  if (EVP_CipherInit_ex(cipher.context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr,
                        encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) !=
          1 ||
      EVP_CipherInit_ex(cipher.context, nullptr, nullptr, keyBytes, nonceBytes, -1) != 1) {
    return false;
  }
  int length = 0;
  // A null output marks these bytes as associated data: they count towards the tag but are not
  // written anywhere.
  if (!aad.isEmpty() &&
      EVP_CipherUpdate(cipher.context, nullptr, &length,
                       reinterpret_cast<const unsigned char*>(aad.data()), int(aad.size())) != 1) {
    return false;
  }
  // In slices: an int length covers any body, however large.
  constexpr qsizetype kSlice = qsizetype(1) << 30;
  // GCM output is as long as its input, so each slice lands at its own offset: 2.5 GiB go as 1, 1
  // and 0.5 GiB. An empty input skips the loop, and the tag then covers the associated data alone.
  for (qsizetype done = 0; done < input.size(); done += kSlice) {
    const qsizetype slice = std::min(kSlice, input.size() - done);
    if (EVP_CipherUpdate(cipher.context, output + done, &length,
                         reinterpret_cast<const unsigned char*>(input.data()) + done,
                         int(slice)) != 1) {
      return false;
    }
  }
  // When opening, the expected tag must be in place before the final call, which compares it.
  if (!encrypt && EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_SET_TAG,
                                      MavuSharePair::kTagBytes, tag) != 1) {
    return false;
  }
  // For opening this is where the tag is verified.
  if (EVP_CipherFinal_ex(cipher.context, output + input.size(), &length) != 1) return false;
  // When sealing, the tag exists only after the final call.
  return !encrypt || EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_GET_TAG,
                                         MavuSharePair::kTagBytes, tag) == 1;
}

// Keeps the '=' padding, which the strict decoder below requires.
QString base64Url(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

// JSON text of a string value.
QByteArray jsonText(const QString& text) { return mavuEncodeJsonValue(QJsonValue(text)); }

// Bad bytes would otherwise decode to replacement characters and pass as text.
std::optional<QString> strictUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<QByteArray> mavuShareBase64Url(QStringView text) {
  if (text.size() % 4 != 0) return std::nullopt;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool alphabet = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                          (u >= '0' && u <= '9') || u == '-' || u == '_' || u == '=';
    if (!alphabet) return std::nullopt;
  }
  // Nothing is lost in this conversion: the loop above let only ASCII through.
  const QByteArray ascii = text.toLatin1();
  const auto decoded = QByteArray::fromBase64Encoding(
      ascii, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  // Padding in the middle, missing padding and stray bits all encode again
  // to another text.
  if (decoded.decoded.toBase64(QByteArray::Base64UrlEncoding) != ascii) return std::nullopt;
  return decoded.decoded;
}

// Nothing is checked here: the limits on hosts, port and key are applied by parse(), so a caller
// that builds a pairing directly must keep them itself.
MavuSharePair::MavuSharePair(QStringList hosts, qint64 port, QByteArray key,
                             std::optional<Wifi> wifi, bool probe)
    : _hosts(std::move(hosts)),
      _port(port),
      _key(std::move(key)),
      _wifi(std::move(wifi)),
      _probe(probe) {}

QByteArray MavuSharePair::freshKey() {
  QByteArray key(kKeyBytes, Qt::Uninitialized);
  // The array is uninitialized until this call fills it, so a failure must throw and never return
  // the key.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), int(key.size())) != 1) {
    throw std::runtime_error("no random bytes");
  }
  return key;
}

QCoro::Task<MavuSharePair> MavuSharePair::localService(QStringList hosts, qint64 port) {
  co_return MavuSharePair(std::move(hosts), port, freshKey(), std::nullopt, false);
}

QString MavuSharePair::encode() const {
  QByteArray json = "{\"v\":1,\"hosts\":[";
  for (qsizetype i = 0; i < _hosts.size(); ++i) {
    if (i > 0) json += ',';
    json += jsonText(_hosts[i]);
  }
  json += "],\"port\":" + QByteArray::number(_port);
  json += ",\"key\":" + jsonText(base64Url(_key));
  // Written only when true, like the network only when present; parse() reads the absence of
  // either as false or none, so the code stays short.
  if (_probe) json += ",\"probe\":true";
  if (_wifi) {
    json += ",\"wifi\":{";
    for (qsizetype i = 0; i < _wifi->size(); ++i) {
      if (i > 0) json += ',';
      json += jsonText((*_wifi)[i].first) + ':' + jsonText((*_wifi)[i].second);
    }
    json += '}';
  }
  json += '}';
  return kPrefix + base64Url(json);
}

std::optional<MavuSharePair> MavuSharePair::parse(const QString& text) {
  // The length is tested before any decoding, which bounds the work spent on a scanned text.
  if (text.size() > kMaxCodeLength || !text.startsWith(kPrefix)) return std::nullopt;
  // 10 is the length of kPrefix; the two must change together.
  const std::optional<QByteArray> bytes = mavuShareBase64Url(QStringView(text).sliced(10));
  if (!bytes) return std::nullopt;
  const std::optional<QString> json = strictUtf8(*bytes);
  if (!json) return std::nullopt;
  QJsonValue decoded;
  try {
    decoded = decodeMavuJsonNow(*json);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!decoded.isObject()) return std::nullopt;
  const QJsonObject object = decoded.toObject();
  // A missing or non-integer version gives no value, which is unequal to 1 and so refused like
  // version 2.
  if (mavuJsonInteger(object.value(QLatin1String("v"))) != 1) return std::nullopt;

  const QJsonValue hostsValue = object.value(QLatin1String("hosts"));
  if (!hostsValue.isArray()) return std::nullopt;
  const QJsonArray hostList = hostsValue.toArray();
  if (hostList.isEmpty() || hostList.size() > 8) return std::nullopt;
  QStringList hosts;
  for (const QJsonValue& host : hostList) {
    if (!host.isString()) return std::nullopt;
    const QString address = host.toString();
    // One unsuitable host refuses the whole code; it is not skipped. Loopback is admitted by its
    // own test, in this one spelling only.
    if (!mavuShareIsLocalAddress(address) && address != QLatin1String("127.0.0.1")) {
      return std::nullopt;
    }
    hosts << address;
  }

  const std::optional<qint64> port = mavuJsonInteger(object.value(QLatin1String("port")));
  // Both ends of the range, 1024 and 65535, are accepted.
  if (!port || *port < 1024 || *port > 65535) return std::nullopt;

  const QJsonValue keyValue = object.value(QLatin1String("key"));
  if (!keyValue.isString()) return std::nullopt;
  const std::optional<QByteArray> key = mavuShareBase64Url(keyValue.toString());
  // A key of 32 bytes takes 44 characters with its padding.
  if (!key || key->size() != kKeyBytes) return std::nullopt;

  std::optional<Wifi> wifi;
  const QJsonValue wifiValue = object.value(QLatin1String("wifi"));
  // An explicit null counts as no network, the same as a missing member.
  if (!wifiValue.isUndefined() && !wifiValue.isNull()) {
    if (!wifiValue.isObject()) return std::nullopt;
    // The members in the order the code wrote them.
    const std::optional<MavuOrderedObject> ordered = MavuOrderedObject::fromJson(json->toUtf8());
    if (!ordered) return std::nullopt;
    const MavuOrderedObject given = ordered->object(QStringLiteral("wifi"));
    Wifi members;
    for (const auto& [name, value] : given.members()) {
      // Every member must be text, also one not looked at below. Extra members are kept, so
      // encode() writes them back in the same order.
      if (!value.isString()) return std::nullopt;
      members.append({name, value.toString()});
    }
    // A missing name or password reads as empty text of length 0 and fails the lower limit. The
    // limits are the usual ones for Wi-Fi names and passphrases.
    const QJsonObject credentials = wifiValue.toObject();
    const qsizetype ssid = credentials.value(QLatin1String("ssid")).toString().size();
    const qsizetype password = credentials.value(QLatin1String("password")).toString().size();
    if (ssid < 1 || ssid > 32 || password < 8 || password > 63) return std::nullopt;
    wifi = std::move(members);
  }
  // Only a JSON true counts: a 1 or the text "true" reads as false and does not refuse the code.
  const bool probe = object.value(QLatin1String("probe")) == QJsonValue(true);
  return MavuSharePair(std::move(hosts), *port, *key, std::move(wifi), probe);
}

QByteArray MavuSharePair::sealNow(const QByteArray& key, QByteArrayView bytes,
                                  const QString& path) {
  const QByteArray aad = asciiPath(path);
  // For 100 bytes the result has 128: the nonce at 0, the ciphertext at 12 and the tag at 112.
  QByteArray sealed(bytes.size() + kOverhead, Qt::Uninitialized);
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  // Each message needs its own nonce: repeating one under the same key breaks both the secrecy and
  // the authentication of GCM.
  if (RAND_bytes(out, kNonceBytes) != 1) throw MavuShareSealError("no random nonce");
  if (!gcm(true, key, QByteArrayView(sealed.constData(), kNonceBytes), aad, bytes,
           out + kNonceBytes, out + kNonceBytes + bytes.size())) {
    throw MavuShareSealError("sealing failed");
  }
  return sealed;
}

QByteArray MavuSharePair::openNow(const QByteArray& key, QByteArrayView bytes,
                                  const QString& path) {
  const QByteArray aad = asciiPath(path);
  // Exactly 28 bytes are allowed: they are a sealed empty body, which opens to an empty array.
  if (bytes.size() < kOverhead) throw MavuShareSealError("sealed message too short");
  const qsizetype length = bytes.size() - kOverhead;
  QByteArray plain(length, Qt::Uninitialized);
  unsigned char tag[kTagBytes];
  std::memcpy(tag, bytes.data() + kNonceBytes + length, kTagBytes);
  // The plaintext is written before the tag is verified, so on failure it must be dropped with the
  // exception and never returned.
  if (!gcm(false, key, bytes.first(kNonceBytes), aad, bytes.sliced(kNonceBytes, length),
           reinterpret_cast<unsigned char*>(plain.data()), tag)) {
    throw MavuShareSealError("the sealed message does not open");
  }
  return plain;
}

namespace {

using Pass = QByteArray (*)(const QByteArray&, QByteArrayView, const QString&);

// A large body's pass on a worker. The failure comes back as a value: a
// worker's exception would reach this thread without its type.
QCoro::Task<QByteArray> onWorker(Pass pass, QByteArray key, QByteArray bytes, QString path) {
  // The worker's function holds its own key, bytes and path, so it depends on nothing the caller
  // keeps.
  auto running = QtConcurrent::run([pass, key, bytes = std::move(bytes), path] {
    try {
      return std::pair(true, pass(key, bytes, path));
    } catch (const std::exception& error) {
      return std::pair(false, QByteArray(error.what()));
    }
  });
  const auto [done, result] = co_await std::move(running);
  // Whatever the pass threw arrives as MavuShareSealError with its text, so callers handle one
  // type for large and small bodies.
  if (!done) throw MavuShareSealError(result.toStdString());
  co_return result;
}

}  // namespace

QCoro::Task<QByteArray> MavuSharePair::seal(QByteArray bytes, QString path) const {
  // The key is copied before any wait: the pairing may go meanwhile.
  if (bytes.size() < kWorkerFrom) co_return sealNow(_key, bytes, path);
  // A body of 65535 bytes is still sealed on the calling thread, one of 65536 goes to the worker.
  co_return co_await onWorker(&MavuSharePair::sealNow, _key, std::move(bytes), std::move(path));
}

QCoro::Task<QByteArray> MavuSharePair::open(QByteArray bytes, QString path) const {
  // The sealed size is compared here, 28 bytes more than the plaintext: a body of 65508 bytes is
  // sealed on the calling thread but opened on a worker.
  if (bytes.size() < kWorkerFrom) co_return openNow(_key, bytes, path);
  co_return co_await onWorker(&MavuSharePair::openNow, _key, std::move(bytes), std::move(path));
}
