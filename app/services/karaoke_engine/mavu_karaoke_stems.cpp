#include "services/karaoke_engine/mavu_karaoke_stems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <QCoro/QCoroFuture>

#include <atomic>
#include <memory>

#include "base/mavu_signal_wait.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_http_client.h"
#include "services/gateway/mavu_json.h"

namespace {

// The target file as the writer thread sees it: pieces are written there in
// arrival order, so a slow disk never holds up the UI thread. The first
// failed write is kept; later pieces are dropped.
struct StemsFile {
  explicit StemsFile(const QString& path) : file(path) {}
  QFile file;
  std::atomic<bool> failed{false};
  QString error;  // written by the writer thread before `failed`
};

// One running download: checks the headers, counts the body and hands it
// to its writer thread, and keeps the first failure. `settled` comes once,
// from the event loop, after the writer has closed the file.
class StemsDownload : public QObject {
  Q_OBJECT

 public:
  StemsDownload(std::unique_ptr<MavuHttpTransfer> transfer, QString target,
                MavuKaraokeDownloadLimits limits)
      : _transfer(std::move(transfer)),
        _file(std::make_shared<StemsFile>(target)),
        _limits(limits) {
    // One thread: its queue keeps the pieces in arrival order.
    _writer.setMaxThreadCount(1);
    _idle.setSingleShot(true);
    connect(&_idle, &QTimer::timeout, this, [this] {
      fail(std::make_exception_ptr(MavuApiException(QStringLiteral("Karaoke audio timed out"))));
    });
    connect(_transfer.get(), &MavuHttpTransfer::headersReceived, this, &StemsDownload::onHeaders);
    connect(_transfer.get(), &MavuHttpTransfer::received, this, &StemsDownload::onPiece);
    connect(_transfer.get(), &MavuHttpTransfer::finished, this, &StemsDownload::onFinished);
  }

  bool done() const { return _done; }
  const std::exception_ptr& failure() const { return _failure; }

 Q_SIGNALS:
  void settled();

 private:
  void onHeaders() {
    const QByteArray type = _transfer->header("content-type");
    const qsizetype parameters = type.indexOf(';');
    const QByteArray media = (parameters < 0 ? type : type.left(parameters)).trimmed().toLower();
    if (media != "audio/flac") {
      return fail(std::make_exception_ptr(MavuFormatException("Invalid karaoke audio response")));
    }
    const std::optional<qint64> length = number(_transfer->header("content-length"));
    const int status = _transfer->status();
    if (status == 206) {
      static const QRegularExpression form(QStringLiteral("\\Abytes 0-(\\d+)/(\\d+)\\z"));
      const QRegularExpressionMatch range =
          form.match(QString::fromLatin1(_transfer->header("content-range")));
      const std::optional<qint64> last =
          range.hasMatch() ? number(range.captured(1).toLatin1()) : std::nullopt;
      const std::optional<qint64> total =
          range.hasMatch() ? number(range.captured(2).toLatin1()) : std::nullopt;
      const qint64 lastByte = last.value_or(-1);
      const qint64 size = total.value_or(0);
      const bool stated = !_transfer->header("content-length").isEmpty();
      // Numbers of at most 18 digits: last + 1 cannot overflow.
      if (size <= 0 || lastByte < 0 || size != lastByte + 1 || (stated && length != total)) {
        return fail(std::make_exception_ptr(MavuFormatException("Invalid karaoke audio range")));
      }
      _expected = total;
    } else if (status == 200) {
      _expected = length;
    } else {
      return fail(std::make_exception_ptr(
          MavuApiException(QStringLiteral("Karaoke audio returned HTTP %1").arg(status), status)));
    }
    if (_expected && (*_expected == 0 || *_expected > _limits.maxBytes)) {
      return fail(std::make_exception_ptr(MavuFormatException("Invalid karaoke audio size")));
    }
    if (!_file->file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      return fail(std::make_exception_ptr(std::runtime_error(
          "cannot write the karaoke audio: " + _file->file.errorString().toStdString())));
    }
    _opened = true;
    _idle.start(_limits.idle);
  }

  void onPiece(const QByteArray& piece) {
    if (_done || !_opened) return;
    _total += piece.size();
    if (_total > _limits.maxBytes || (_expected && _total > *_expected)) {
      return fail(
          std::make_exception_ptr(MavuFormatException("Karaoke audio exceeded its allowed size")));
    }
    if (_file->failed) return failWrite();
    _writer.start([file = _file, piece] {
      if (file->failed) return;
      if (file->file.write(piece) != piece.size()) {
        file->error = file->file.errorString();
        file->failed = true;
      }
    });
    _idle.start(_limits.idle);
  }

  void onFinished() {
    if (_done) return;
    switch (_transfer->outcome()) {
      case MavuHttpTransfer::Outcome::Timeout:
        return fail(
            std::make_exception_ptr(MavuApiException(QStringLiteral("Karaoke audio timed out"))));
      case MavuHttpTransfer::Outcome::Network:
      case MavuHttpTransfer::Outcome::Tls:
      case MavuHttpTransfer::Outcome::Protocol:
        return fail(std::make_exception_ptr(
            MavuApiException(QStringLiteral("Karaoke audio failed: ") + _transfer->errorText())));
      case MavuHttpTransfer::Outcome::Response:
      case MavuHttpTransfer::Outcome::Running:
        break;
    }
    if (!_opened) {
      // A response without a body reached no header check (HEAD-like).
      return fail(std::make_exception_ptr(MavuFormatException("Invalid karaoke audio response")));
    }
    _idle.stop();
    // The rest once the writer has written, flushed and closed the file.
    _writer.start([this, file = _file] {
      if (!file->failed && !file->file.flush()) {
        file->error = file->file.errorString();
        file->failed = true;
      }
      file->file.close();
      QMetaObject::invokeMethod(this, &StemsDownload::written, Qt::QueuedConnection);
    });
  }

  void written() {
    if (_done) return;
    if (_file->failed) return failWrite();
    if (_total == 0 || (_expected && *_expected != _total)) {
      return fail(std::make_exception_ptr(MavuFormatException("Incomplete karaoke audio")));
    }
    finish();
  }

  void failWrite() {
    fail(std::make_exception_ptr(
        std::runtime_error("cannot write the karaoke audio: " + _file->error.toStdString())));
  }

  void fail(std::exception_ptr failure) {
    if (_done) return;
    _failure = std::move(failure);
    finish();
  }

  void finish() {
    _done = true;
    _idle.stop();
    // Cancels a body still streaming and drops its connection; later, since
    // this may run inside one of the transfer's own signals.
    if (_transfer) {
      _transfer->disconnect(this);
      _transfer.release()->deleteLater();
    }
    // Settled only once the writer has let go of the file, so a failed
    // download's folder can be removed at once.
    _writer.start([this, file = _file] {
      file->file.close();
      QMetaObject::invokeMethod(this, &StemsDownload::settled, Qt::QueuedConnection);
    });
  }

  // A whole decimal number that fits; none for anything else or nothing.
  static std::optional<qint64> number(const QByteArray& text) {
    static const QRegularExpression digits(QStringLiteral("\\A\\d{1,18}\\z"));
    if (!digits.match(QString::fromLatin1(text)).hasMatch()) return std::nullopt;
    return text.toLongLong();
  }

  std::unique_ptr<MavuHttpTransfer> _transfer;
  std::shared_ptr<StemsFile> _file;
  QThreadPool _writer;
  bool _opened = false;
  MavuKaraokeDownloadLimits _limits;
  QTimer _idle;
  std::optional<qint64> _expected;
  qint64 _total = 0;
  std::exception_ptr _failure;
  bool _done = false;
};

}  // namespace

QCoro::Task<QString> fetchKaraokeAudio(MavuHttpClient& client, QUrl url,
                                       MavuKaraokeDownloadLimits limits) {
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/mavu-karaoke-XXXXXX"));
  if (!folder.isValid()) {
    throw std::runtime_error("cannot make the karaoke folder: " +
                             folder.errorString().toStdString());
  }
  // Owned from here by whoever holds the file, not by this object.
  folder.setAutoRemove(false);
  const QString target = folder.path() + QStringLiteral("/stems.flac");

  MavuHttpRequest request;
  request.url = std::move(url);
  request.headers = {{"accept-encoding", "identity"}, {"range", "bytes=0-"}};
  request.limits = {.connect = limits.connect,
                    .open = limits.connect,
                    .headers = limits.headers,
                    // The idle limit between pieces is the download's own.
                    .body = std::chrono::hours(24)};
  request.ownConnection = true;
  auto download = std::make_unique<StemsDownload>(client.start(std::move(request)), target, limits);
  // The download is this frame's own, so only its signal ends the wait.
  auto settling = mavuSignalOrGone(download.get(), &StemsDownload::settled);
  co_await settling;
  const std::exception_ptr failure = download->failure();
  download.reset();
  if (failure) {
    deleteKaraokeAudio(target);
    std::rethrow_exception(failure);
  }
  co_return target;
}

void deleteKaraokeAudio(const QString& file) {
  QFile::remove(file);
  QDir().rmdir(QFileInfo(file).absolutePath());
}

QCoro::Task<void> deleteKaraokeAudioAfter(QString file,
                                          std::optional<MavuKaraokeReferenceRun> analysis) {
  // The outcome is its caller's; only its end matters here. A run reports
  // its failure in its outcome, never by throwing.
  if (analysis) {
    MavuKaraokeReferenceRun running = *analysis;
    co_await running;
  }
  deleteKaraokeAudio(file);
}

#include "mavu_karaoke_stems.moc"
