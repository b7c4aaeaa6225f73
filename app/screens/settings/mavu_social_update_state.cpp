/*
 * Downloads an update package and hands it to the installer as coroutines that report through
 * changed(). act() starts either step; a successful download goes on to the install by itself. The
 * body is written to a partial file that takes the final name only when complete. close() sets a
 * lasting flag, drops the transfer and ends the wait, and the resumed coroutine then tidies up
 * without emitting again. Since the object may be destroyed during a wait, the coroutines check a
 * guarded pointer before touching members.
 */
#include "screens/settings/mavu_social_update_state.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTimer>

#include <stdexcept>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "base/mavu_time_limit.h"
#include "services/gateway/mavu_http_client.h"

namespace {

QCoro::Task<std::optional<QString>> noDirectory() {
  // The co_return below is never reached but makes this a coroutine, so the exception surfaces at
  // the caller's co_await and not at the call.
  throw std::runtime_error("no updater channel");
  co_return std::nullopt;
}

QCoro::Task<QString> noInstaller(qint64) {
  throw std::runtime_error("no updater channel");
  co_return QString();
}

}  // namespace

MavuUpdaterChannel MavuUpdaterChannel::absent() { return {noDirectory, noInstaller}; }

MavuSocialUpdateState::MavuSocialUpdateState(SocialRelease release, MavuHttpClient& http,
                                             MavuUpdaterChannel channel,
                                             std::chrono::milliseconds limit, QObject* parent)
    : QObject(parent),
      _release(std::move(release)),
      _http(&http),
      _channel(std::move(channel)),
      _limit(limit) {}

// The download's wait ends when its notifier goes with this object.
MavuSocialUpdateState::~MavuSocialUpdateState() {
  _closed = true;
  _transfer.reset();
}

void MavuSocialUpdateState::act() {
  if (_closed) return;
  if (_downloaded) {
    mavuLaunch(this, install(), "update install");
  } else {
    mavuLaunch(this, download(), "update download");
  }
}

void MavuSocialUpdateState::close() {
  // Set before the wait is ended, so a coroutine that resumes already sees the closed state.
  _closed = true;
  // Ends a running exchange at once; its download then cleans up.
  _transfer.reset();
  // `_stop` is null when no body is being received, because receive() deletes the notifier and the
  // guarded pointer clears itself.
  if (auto* stop = qobject_cast<MavuLimitNotifier*>(_stop.data())) Q_EMIT stop->settled();
}

QCoro::Task<void> MavuSocialUpdateState::download() {
  QPointer<MavuSocialUpdateState> self(this);
  if (_downloading || _installing) co_return;
  _downloading = true;
  _percent = 0;
  _error.reset();
  Q_EMIT changed();
  QString partial;
  bool ok = false;
  try {
    auto asking = mavuWithinLimit(_channel.downloadDirectory(), _limit);
    const std::optional<QString> folder = co_await std::move(asking);
    if (!self) co_return;
    if (!_closed) {
      if (!folder || folder->isEmpty()) throw std::runtime_error("no download folder");
      _target = QDir(*folder).filePath(QStringLiteral("mavu-social-%1.apk").arg(_release.build));
      // The time in the name keeps attempts apart, and `_target` never holds a half-written
      // package.
      partial = _target + QLatin1Char('.') +
                QString::number(QDateTime::currentMSecsSinceEpoch() * 1000) +
                QStringLiteral(".part");
      auto receiving = receive(partial);
      ok = co_await std::move(receiving);
      if (!self) co_return;
      if (ok && !_closed) {
        // QFile::rename does not overwrite, so a package left from an earlier download must go
        // first.
        QFile::remove(_target);
        ok = QFile::rename(partial, _target);
        if (ok) _downloaded = true;
      }
    }
  } catch (...) {
    if (!self) co_return;
    ok = false;
  }
  // A download ended by close() is not reported as an error.
  if (!ok && !_closed) _error = kDownloadFailed;
  _transfer.reset();
  // After a successful rename the partial name no longer exists, so this removes only the remains
  // of a failed or closed attempt.
  if (!partial.isEmpty() && QFile::exists(partial)) QFile::remove(partial);
  if (_closed) co_return;
  _downloading = false;
  Q_EMIT changed();
  if (_downloaded) {
    auto installing = install();
    co_await std::move(installing);
  }
}

QCoro::Task<bool> MavuSocialUpdateState::receive(QString path) {
  QPointer<MavuSocialUpdateState> self(this);
  if (!_http) co_return false;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) co_return false;
  MavuHttpRequest request;
  request.url = _release.downloadUri;
  // Asks for an uncompressed body, since the bytes are counted against the release's size.
  request.headers = {{QByteArrayLiteral("accept-encoding"), QByteArrayLiteral("identity")}};
  request.limits.connect = _limit;
  request.limits.open = _limit;
  request.limits.headers = _limit;
  // The body may take long; only a stall between two pieces is a failure.
  request.limits.body = std::chrono::hours(24);
  request.ownConnection = true;
  _transfer = _http->start(std::move(request));
  MavuHttpTransfer* transfer = _transfer.get();
  // Owned by the state, so a state that goes also ends the wait below.
  auto* stop = new MavuLimitNotifier;
  stop->setParent(this);
  _stop = stop;
  auto* stall = new QTimer(stop);
  stall->setSingleShot(true);
  stall->setInterval(_limit);
  bool failed = false;
  qint64 got = 0;
  const qint64 size = _release.size;
  const auto fail = [&failed, stop] {
    failed = true;
    Q_EMIT stop->settled();
  };
  connect(stall, &QTimer::timeout, stop, fail);
  connect(transfer, &MavuHttpTransfer::headersReceived, stop, [&, transfer] {
    const QByteArray length = transfer->header(QByteArrayLiteral("content-length"));
    // A missing length is accepted, as the byte count is checked at the end anyway; a different
    // length fails before any body is written.
    if (transfer->status() != 200 || (!length.isEmpty() && length.trimmed().toLongLong() != size))
      fail();
    else
      stall->start();
  });
  connect(transfer, &MavuHttpTransfer::received, stop, [&, this](const QByteArray& piece) {
    if (failed) return;
    got += piece.size();
    // Stops at the first byte too many or on a short write, for instance when the disk is full.
    if (got > size || file.write(piece) != piece.size()) {
      fail();
      return;
    }
    // Each piece restarts the timer, so the limit covers a gap and not the whole download.
    stall->start();
    // Rounded down: 12,600,000 of 50,000,000 bytes gives 25. Only a new whole percentage is
    // signalled, not every piece.
    const int percent = int(got * 100 / size);
    if (percent != _percent && !_closed) {
      _percent = percent;
      Q_EMIT changed();
    }
  });
  connect(transfer, &MavuHttpTransfer::finished, stop, [stop] { Q_EMIT stop->settled(); });
  auto waiting = mavuSignalOrGone(stop, &MavuLimitNotifier::settled);
  co_await std::move(waiting);
  if (!self) co_return false;
  // close() empties `_transfer`, so the pointer comparison fails first and the deleted transfer is
  // not dereferenced.
  const bool whole = !failed && transfer == _transfer.get() &&
                     transfer->outcome() == MavuHttpTransfer::Outcome::Response &&
                     transfer->status() == 200 && got == size;
  _transfer.reset();
  // The handlers hold references to locals of this coroutine and are bound to `stop`; deleting it
  // disconnects them before those locals go.
  delete stop;
  // Closed before the error is read, because closing writes out what is still buffered.
  file.close();
  co_return whole&& file.error() == QFileDevice::NoError;
}

QCoro::Task<void> MavuSocialUpdateState::install() {
  QPointer<MavuSocialUpdateState> self(this);
  if (_installing || _closed) co_return;
  _installing = true;
  _error.reset();
  Q_EMIT changed();
  try {
    auto asking = mavuWithinLimit(_channel.installUpdate(_release.build), _limit);
    const QString answer = co_await std::move(asking);
    if (!self) co_return;
    // With "permission" the package stays marked as downloaded, so the next press tries the
    // install again.
    if (!_closed) _needsPermission = answer == QLatin1String("permission");
  } catch (...) {
    if (!self) co_return;
    if (!_closed) {
      // After a failed install the package no longer counts as downloaded, so the next act()
      // fetches it anew.
      _downloaded = false;
      _needsPermission = false;
      _error = kInstallFailed;
    }
  }
  if (_closed) co_return;
  _installing = false;
  Q_EMIT changed();
}
