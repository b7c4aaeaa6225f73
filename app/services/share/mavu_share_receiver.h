// A small listener on this computer that takes one file from a sender on
// the same local network: the sender proves it holds the pairing key, offers
// a name and a size, waits for the user's answer and uploads the sealed
// bytes. It lives at most its lifetime and never reopens once closed.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "services/share/mavu_share_pair.h"

class QTcpServer;
class QTcpSocket;

class MavuShareReceiver : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxConnections = 16;
  static constexpr qsizetype kMaxOfferBody = 1024;
  static constexpr qsizetype kProbeBody = 44;

  struct Callbacks {
    // Each valid offer: the safe name and the size; true approves.
    std::function<QCoro::Task<bool>(QString name, qint64 size)> onOffer;
    // Once, the verified file: true when it was saved.
    std::function<QCoro::Task<bool>(QString name, QByteArray bytes)> onFile;
    // Once, after the file exchange was answered and the receiver closed.
    std::function<void()> onDone;
    // Once, when the lifetime ran out and the receiver closed.
    std::function<void()> onExpired;
  };

  // The approved offer: from which address, under which name, how large.
  struct Offer {
    QString peer;
    QString name;
    qint64 size = 0;
  };

  // Listens on every IPv4 interface on a port the system picks. Fails with
  // MavuShareNoLocalNetwork when this computer has no private address, and
  // with MavuStateError when the port cannot be bound.
  static QCoro::Task<std::unique_ptr<MavuShareReceiver>> start(
      Callbacks callbacks, std::optional<MavuSharePair::Wifi> wifi = std::nullopt);
  ~MavuShareReceiver() override;

  const MavuSharePair& pairing() const { return _pairing; }
  // When the lifetime ends, on the wall clock (for display), and the time
  // left on the monotonic one.
  const QDateTime& expiresAt() const { return _expiresAt; }
  std::chrono::milliseconds timeLeft() const;
  bool busy() const { return _busy; }
  const std::optional<Offer>& acceptedOffer() const { return _accepted; }
  bool closed() const { return _closed; }

  // The first call closes for good: with `force`, open connections drop at
  // once; without, running exchanges may finish. Calls no callback.
  void close(bool force = true);

  // A connection's request, whole or not, as the reader saw it.
  class Connection;

 Q_SIGNALS:
  // Busy, the accepted offer or the closing changed.
  void changed();
  // A request was answered with `status` (0: the connection ended unanswered).
  void answered(const QByteArray& path, int status);

 private:
  MavuShareReceiver(Callbacks callbacks, MavuSharePair pairing, QTcpServer* server);
  void accept();
  QCoro::Task<void> serve(std::shared_ptr<Connection> connection);
  QCoro::Task<int> handleOffer(Connection& connection, QString peer);
  QCoro::Task<int> handleFile(Connection& connection, bool& finished);
  QCoro::Task<std::optional<QByteArray>> probeAnswer(Connection& connection);
  // A body sealed under `path` that was not seen before, opened; none
  // (after noting nothing) for anything else.
  QCoro::Task<std::optional<QByteArray>> openFresh(QByteArray sealed, QString path);
  void expire();
  void setBusy(bool busy);

  Callbacks _callbacks;
  MavuSharePair _pairing;
  QTcpServer* _server;
  QDateTime _expiresAt;
  QDeadlineTimer _deadline;
  QTimer _expiry;
  std::optional<Offer> _accepted;
  bool _busy = false;
  bool _closed = false;
  bool _finished = false;
  // Nonces of every body that opened: a replay of one is refused before
  // it reaches a callback.
  QSet<QByteArray> _nonces;
  QList<QPointer<QTcpSocket>> _sockets;
};
