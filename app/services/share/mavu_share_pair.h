// How a sender on the local network reaches a listener on this computer and
// which key protects what they exchange: the pairing code a QR code or a
// service message carries, and AES-256-GCM sealing bound to a request path.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

// A sealed message that does not open: too short, altered, another key or
// another path. Also a path that is not ASCII.
class MavuShareSealError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class MavuSharePair {
 public:
  // The temporary network's credentials ("ssid", "password") in their order.
  using Wifi = QList<QPair<QString, QString>>;

  static constexpr qsizetype kKeyBytes = 32;
  static constexpr qsizetype kNonceBytes = 12;
  static constexpr qsizetype kTagBytes = 16;
  // A sealed message is always this much longer than its plaintext.
  static constexpr qsizetype kOverhead = kNonceBytes + kTagBytes;
  static constexpr qsizetype kMaxCodeLength = 1500;

  MavuSharePair(QStringList hosts, qint64 port, QByteArray key, std::optional<Wifi> wifi,
                bool probe);

  // A pairing for the video phone bridge: a fresh key, no network, no probe.
  static QCoro::Task<MavuSharePair> localService(QStringList hosts, qint64 port);
  // 32 bytes of OpenSSL's RAND_bytes.
  static QByteArray freshKey();

  const QStringList& hosts() const { return _hosts; }
  qint64 port() const { return _port; }
  const QByteArray& key() const { return _key; }
  const std::optional<Wifi>& wifi() const { return _wifi; }
  bool probe() const { return _probe; }

  // "mavushare:" and the base64url of the compact JSON, members in their
  // documented order (written by hand: QJsonObject sorts its keys).
  QString encode() const;
  // None for anything that is not a whole, valid code.
  static std::optional<MavuSharePair> parse(const QString& text);

  // nonce ‖ ciphertext ‖ tag, the path's bytes as associated data; large
  // bodies are sealed and opened on a worker thread.
  QCoro::Task<QByteArray> seal(QByteArray bytes, QString path) const;
  QCoro::Task<QByteArray> open(QByteArray bytes, QString path) const;
  // The same on the calling thread.
  static QByteArray sealNow(const QByteArray& key, QByteArrayView bytes, const QString& path);
  static QByteArray openNow(const QByteArray& key, QByteArrayView bytes, const QString& path);

  friend bool operator==(const MavuSharePair&, const MavuSharePair&) = default;

 private:
  QStringList _hosts;
  qint64 _port;
  QByteArray _key;
  std::optional<Wifi> _wifi;
  bool _probe;
};

// Strict base64url with its padding: the one spelling that encodes the
// bytes, else none.
std::optional<QByteArray> mavuShareBase64Url(QStringView text);
