// Attachment addresses as the media bubbles use them: one request per
// attachment, reused for 240 s from the moment it was asked (the service's
// addresses live longer than that), dropped at once when it fails so the next
// use asks again. Also the process-wide memory of video-circle posters.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class MavuChatOperations;

class MavuChatMediaAddresses : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kReuseMicros = 240'000'000;
  // A monotonic clock in microseconds; the steady clock by default.
  using Clock = std::function<qint64()>;

  explicit MavuChatMediaAddresses(MavuChatOperations& chat, Clock clock = {},
                                  QObject* parent = nullptr);

  // The kept request while it is younger than 240 s (pending or finished),
  // else a new one. A failed request is forgotten, its failure passed on.
  QFuture<QString> address(const QString& id);
  // Drops the kept request (a retry, a failed playback).
  void forget(const QString& id);
  // The finished address of an id, when it is known and still fresh.
  std::optional<QString> knownAddress(const QString& id) const;

 Q_SIGNALS:
  // An address request of `id` ended (succeeded or failed).
  void settled(QString id);

 private:
  QCoro::Task<void> settle(std::shared_ptr<QPromise<QString>> promise, QCoro::Task<QString> asking,
                           QString id, quint64 generation);
  struct Kept {
    QFuture<QString> future;
    qint64 askedAt = 0;
    quint64 generation = 0;
  };
  MavuChatOperations& _chat;
  Clock _clock;
  QHash<QString, Kept> _kept;
  quint64 _generation = 0;
};

// Video-circle posters kept for the process: JPEG bytes keyed by the API
// host, "|" and the attachment id, at most 46, the oldest out first.
class MavuChatPosters {
 public:
  static constexpr int kLimit = 46;
  static MavuChatPosters& shared();
  static QString key(const QString& host, const QString& id) {
    return host + QLatin1Char('|') + id;
  }
  std::optional<QByteArray> find(const QString& key) const;
  // Nothing is kept for empty bytes.
  void store(const QString& key, QByteArray jpeg);
  int size() const { return int(_order.size()); }
  void clear();

 private:
  QHash<QString, QByteArray> _posters;
  QList<QString> _order;  // insertion order
};
