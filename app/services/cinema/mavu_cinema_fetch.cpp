/*
 * Reads one HTTP response into memory under a size cap and a stall limit. The coroutine creates a
 * reader that starts the exchange, then waits for its single `settled` signal and either throws
 * the failure text or returns what was gathered. Headers, pieces, the end and the idle timer all
 * lead into `settle`, and whichever comes first decides.
 */
#include "services/cinema/mavu_cinema_fetch.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <stdexcept>

#include "base/mavu_signal_wait.h"

namespace {

// Owns the exchange and settles once: at its end, at the first failure or
// when the body is not wanted.
class CinemaRead : public QObject {
  Q_OBJECT

 public:
  CinemaRead(MavuHttpClient& client, MavuHttpRequest request, MavuCinemaFetchLimits limits,
             std::function<bool(const MavuCinemaFetched&)> readBody)
      : _limits(std::move(limits)), _readBody(std::move(readBody)) {
    // Built from `_limits`, as the parameter has already been moved from. Without a separate
    // `open` limit, connecting gets the same time as the headers.
    request.limits = {.connect = _limits.connect,
                      .open = _limits.open.value_or(_limits.response),
                      .headers = _limits.response,
                      // The limit between pieces is this read's own.
                      .body = std::chrono::hours(24)};
    request.ownConnection = true;
    _idle.setSingleShot(true);
    _idle.setInterval(_limits.betweenPieces);
    connect(&_idle, &QTimer::timeout, this, [this] { settle(QStringLiteral("The body stalled")); });
    _transfer = client.start(std::move(request));
    connect(_transfer.get(), &MavuHttpTransfer::headersReceived, this, [this] { onHeaders(); });
    connect(_transfer.get(), &MavuHttpTransfer::received, this,
            [this](const QByteArray& piece) { onPiece(piece); });
    connect(_transfer.get(), &MavuHttpTransfer::finished, this, [this] { onFinished(); });
  }

  bool isSettled() const { return _settled; }
  const QString& failure() const { return _failure; }
  MavuCinemaFetched take() { return std::move(_fetched); }

 Q_SIGNALS:
  void settled();

 private:
  void onHeaders() {
    if (_settled || _headers) return;
    _headers = true;
    _fetched.status = _transfer->status();
    bool ok = false;
    // A missing, malformed or negative length becomes -1, so "-5" and "abc" both read as not
    // declared.
    const qint64 declared = _transfer->header("content-length").trimmed().toLongLong(&ok);
    _fetched.declaredLength = ok && declared >= 0 ? declared : -1;
    _fetched.locations = _transfer->headerCount("location");
    _fetched.location = _transfer->header("location");
    // The caller decides with status, length and location filled in and the body still empty. A
    // refusal is a success: the empty text means no failure.
    if (!_readBody(_fetched)) return settle({});
    _idle.start();
  }

  void onPiece(const QByteArray& piece) {
    if (_settled) return;
    // Makes sure the headers are taken before any byte is kept. `readBody` may refuse there and
    // settle the read, hence the second check.
    if (!_headers) onHeaders();
    if (_settled) return;
    // Each piece restarts the stall limit, so a slow body may take longer in total than
    // `betweenPieces`.
    _idle.start();
    _fetched.body += piece;
    // Exactly `cap` bytes pass: with a cap of 100, 90 and then 10 is kept, while 90 and then 11
    // fails.
    if (_fetched.body.size() > _limits.cap) settle(_limits.overLimit);
  }

  void onFinished() {
    if (_settled) return;
    switch (_transfer->outcome()) {
      case MavuHttpTransfer::Outcome::Response:
        // A response without a body may end before its headers were handled. If `readBody` refuses
        // here, the `settle` below does nothing.
        if (!_headers) onHeaders();
        return settle({});
      case MavuHttpTransfer::Outcome::Timeout:
        return settle(QStringLiteral("Timed out"));
      default:
        return settle(_transfer->errorText().isEmpty() ? QStringLiteral("Transfer failed")
                                                       : _transfer->errorText());
    }
  }

  // An empty `failure` stands for success, so a failing path has to pass a text. The flag is set
  // before the signal, which keeps later events from changing the result.
  void settle(const QString& failure) {
    if (_settled) return;
    _settled = true;
    _failure = failure;
    _idle.stop();
    // The reader stops here; the exchange goes with this object.
    _transfer->setReceiving(false);
    Q_EMIT settled();
  }

  MavuCinemaFetchLimits _limits;
  std::function<bool(const MavuCinemaFetched&)> _readBody;
  std::unique_ptr<MavuHttpTransfer> _transfer;
  QTimer _idle;
  MavuCinemaFetched _fetched;
  QString _failure;
  bool _headers = false;
  bool _settled = false;
};

}  // namespace

QCoro::Task<MavuCinemaFetched> mavuCinemaFetch(
    MavuHttpClient& client, MavuHttpRequest request, MavuCinemaFetchLimits limits,
    std::function<bool(const MavuCinemaFetched&)> readBody) {
  auto read = std::make_unique<CinemaRead>(client, std::move(request), std::move(limits),
                                           std::move(readBody));
  // A read that settled already will not signal again, and waiting for it would miss the end.
  if (!read->isSettled()) {
    auto settling = mavuSignalOrGone(read.get(), &CinemaRead::settled);
    co_await settling;
  }
  if (!read->failure().isEmpty()) throw std::runtime_error(read->failure().toStdString());
  MavuCinemaFetched fetched = read->take();
  co_return fetched;
}

#include "mavu_cinema_fetch.moc"
