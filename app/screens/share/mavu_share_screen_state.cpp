/*
 * Holds what the sharing screen shows and carries out its transfers as coroutines on the event
 * loop. User actions pass through run(), which lets one operation in at a time, turns exceptions
 * into a message and emits changed when it starts and ends. A receiver reports offers, files,
 * completion and expiry through callbacks, which set the transfer's stage and count only while
 * that receiver is the current one. A temporary network may accompany the receiver and is stopped
 * along with it, except when only the code is renewed. A wait can outlast this object, so a
 * QPointer is checked after it before members are used.
 */
#include "screens/share/mavu_share_screen_state.h"

#include <QCoro/QCoroTimer>

#include <cmath>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "base/mavu_time_limit.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/share/mavu_share_local.h"
#include "services/share/mavu_share_network.h"
#include "services/share/mavu_share_receiver.h"
#include "services/share/mavu_share_timings.h"

using namespace std::chrono_literals;

// The user's answer to an offer on display, awaited at most a limit.
struct MavuShareScreenState::Approval {
  // Empty until someone answers. The object is held by shared_ptr, both in _approval and in the
  // waiting coroutine, so the notifier survives when _approval is reset or replaced during the
  // wait.
  std::optional<bool> answer;
  MavuLimitNotifier notifier;
  void give(bool value) {
    // The first answer counts and the signal is emitted once. Later calls, such as the refusal
    // from stopReceiver() after the user has already accepted, change nothing.
    if (answer) return;
    answer = value;
    Q_EMIT notifier.settled();
  }
};

// Fills in the two network functions if they are missing, so later code calls them unchecked. The
// others may stay empty and are tested where they are used.
MavuShareScreenState::MavuShareScreenState(MavuShareOperations share, MavuShareScreenSeams seams,
                                           QObject* parent)
    : QObject(parent), _share(std::move(share)), _seams(std::move(seams)) {
  if (!_seams.startHotspot) _seams.startHotspot = [] { return mavuShareStartWindowsHotspot(); };
  if (!_seams.stopHotspot) _seams.stopHotspot = [] { return mavuShareNetworkStop(); };
  const MavuShareTimings& timings = mavuShareTimings();
  _qrTimer.setInterval(timings.qrTick);
  // A tick changes no data. It only makes the screen read timeLeft() again, which moves the
  // countdown.
  connect(&_qrTimer, &QTimer::timeout, this, [this] { Q_EMIT changed(); });
  _poll.setInterval(timings.inboxRefresh);
  connect(&_poll, &QTimer::timeout, this, [this] { poll(); });
  // Runs for the whole life of the object; poll() decides on each tick whether a refresh is due.
  _poll.start();
}

MavuShareScreenState::~MavuShareScreenState() {
  // Answered first, so that a coroutine still waiting for the user gets a refusal instead of being
  // left to its time limit.
  if (_approval) _approval->give(false);
  _receiver.reset();
  if (_hotspot) {
    // Not awaited: the network's stop needs no screen.
    auto stopping = _seams.stopHotspot();
    Q_UNUSED(stopping);
  }
}

QString MavuShareScreenState::modeLabel(Mode mode) {
  switch (mode) {
    case Mode::qr:
      return QStringLiteral("По QR");
    case Mode::nearby:
      return QStringLiteral("Рядом");
    case Mode::remote:
      return QStringLiteral("Удалённо");
  }
  return {};
}

QString MavuShareScreenState::modeSubtitle(Mode mode) {
  switch (mode) {
    case Mode::qr:
      return QStringLiteral("Подключение по QR");
    case Mode::nearby:
      return QStringLiteral("Передача рядом");
    case Mode::remote:
      return QStringLiteral("Передача через интернет");
  }
  return {};
}

QString MavuShareScreenState::stageLabel(Stage stage) {
  switch (stage) {
    case Stage::connecting:
      return QStringLiteral("Подключаемся");
    case Stage::incoming:
      return QStringLiteral("Входящий файл");
    case Stage::receiving:
      return QStringLiteral("Принимаем файл");
    case Stage::saving:
      return QStringLiteral("Выберите место сохранения");
    case Stage::saved:
      return QStringLiteral("Файл сохранён");
    case Stage::canceled:
      return QStringLiteral("Сохранение отменено");
    case Stage::declined:
      return QStringLiteral("Запрос отклонён");
    case Stage::failed:
      return QStringLiteral("Передача не завершена");
  }
  return {};
}

bool MavuShareScreenState::stageActive(Stage stage) {
  // An offer in the incoming stage waits for accept or decline and is not counted, nor are the
  // final stages, so the card's busy bar is hidden for them.
  return stage == Stage::connecting || stage == Stage::receiving || stage == Stage::saving;
}

// Units are powers of 1024 with one decimal, and plain bytes below 1024. For example 1023 stays in
// bytes, 1536 becomes 1.5 КБ and 2621440 becomes 2.5 МБ.
QString MavuShareScreenState::formatSize(qint64 bytes) {
  const auto tenths = [](qint64 n, double unit) {
    const double value = std::round(double(n) / unit * 10.0) / 10.0;
    return QString::number(value, 'f', 1);
  };
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" Б");
  if (bytes >= 1048576) return tenths(bytes, 1048576.0) + QStringLiteral(" МБ");
  return tenths(bytes, 1024.0) + QStringLiteral(" КБ");
}

QString MavuShareScreenState::timeLeftText(std::chrono::milliseconds left) {
  // A started second counts whole.
  const qint64 seconds = std::max<qint64>(0, (left.count() + 999) / 1000);
  return QString::number(seconds / 60) + QLatin1Char(':') +
         QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Joins the trimmed first and last name and skips blank ones, so a missing part leaves no stray
// space. Without either the login is used, and without a login a fixed name.
QString MavuShareScreenState::person(const MavuShareEntry& entry) {
  QStringList parts;
  for (const QString& part : {entry.firstName.trimmed(), entry.lastName.trimmed()}) {
    if (!part.isEmpty()) parts << part;
  }
  if (!parts.isEmpty()) return parts.join(QLatin1Char(' '));
  return entry.login.isEmpty() ? QStringLiteral("MAVU") : entry.login;
}

bool MavuShareScreenState::signedIn() const { return _share.signedIn(); }

QString MavuShareScreenState::pairingCode() const {
  return _receiver ? _receiver->pairing().encode() : QString();
}

std::chrono::milliseconds MavuShareScreenState::timeLeft() const {
  return _receiver ? _receiver->timeLeft() : 0ms;
}

bool MavuShareScreenState::receiverBusy() const {
  // An accepted offer counts as busy too, so that renewNow() does not replace a receiver whose
  // sender has already been told yes.
  return _receiver && (_receiver->busy() || _receiver->acceptedOffer());
}

QList<MavuShareEntry> MavuShareScreenState::nearbyRequests() const {
  QList<MavuShareEntry> list;
  for (const MavuShareEntry& entry : _entries) {
    if (entry.isNearbyRequest()) list << entry;
  }
  return list;
}

QList<MavuShareEntry> MavuShareScreenState::incomingFiles() const {
  QList<MavuShareEntry> list;
  for (const MavuShareEntry& entry : _entries) {
    // Entries the user sent to their own account are left out here.
    if (entry.mode == QLatin1String("remote") && !entry.isSelf) list << entry;
  }
  return list;
}

void MavuShareScreenState::update() { Q_EMIT changed(); }

void MavuShareScreenState::report(const QString& text) {
  _message = text;
  update();
}

void MavuShareScreenState::setMode(Mode mode) {
  // Choosing the current mode again is ignored, which keeps the message and the finished transfer
  // on display.
  if (!canChangeMode() || mode == _mode) return;
  _mode = mode;
  _message.reset();
  _localTransfer.reset();
  _savedLocation.reset();
  update();
  if (mode != Mode::qr) mavuLaunch(this, loadInbox(), "Share inbox");
}

// Runs one user operation from start to end. A call during another operation is dropped, not
// queued. The results of the previous operation are cleared first, so a message or card on display
// always belongs to the latest one.
void MavuShareScreenState::run(std::function<QCoro::Task<void>()> operation) {
  if (_busy) return;
  _busy = true;
  _message.reset();
  _localTransfer.reset();
  _savedLocation.reset();
  update();
  const QPointer<MavuShareScreenState> self(this);
  // The lambda captures nothing and takes what it needs as parameters, because parameters are kept
  // in the coroutine's frame while captures live in the lambda object, which is gone once run()
  // returns. This also keeps the operation's own closure alive while its coroutine is suspended.
  auto running = [](QPointer<MavuShareScreenState> self,
                    std::function<QCoro::Task<void>()> operation) -> QCoro::Task<void> {
    std::optional<QString> failure;
    try {
      co_await operation();
    } catch (const MavuPlatformError& error) {
      failure = error.message().isEmpty() ? QStringLiteral("Не удалось выполнить операцию")
                                          : error.message();
    } catch (const MavuApiException& error) {
      failure = error.message();
    } catch (const MavuStateError& error) {
      failure = error.message();
    } catch (...) {
      failure = QStringLiteral("Не удалось завершить передачу. Проверьте соединение и повторите.");
    }
    if (!self) co_return;
    if (failure) {
      self->_message = failure;
      // A failure during a transfer also marks the card as failed, since the message is then shown
      // inside the card.
      if (self->_localTransfer) self->_localStage = Stage::failed;
    }
    // The flag is cleared before the signals go out, so idle() finds it already false when
    // operationEnded wakes it.
    self->_busy = false;
    self->_progress.reset();
    self->update();
    Q_EMIT self->operationEnded();
  };
  mavuLaunch(this, running(self, std::move(operation)), "Share operation");
}

QCoro::Task<void> MavuShareScreenState::idle() {
  // Checked again after each signal, because a listener may have started the next operation in the
  // meantime.
  while (_busy) {
    const bool ended = co_await mavuSignalWithin(this, &MavuShareScreenState::operationEnded, -1ms);
    if (!ended) co_return;
  }
}

QCoro::Task<void> MavuShareScreenState::loadInbox() {
  const QPointer<MavuShareScreenState> self(this);
  if (_inboxLoading) {
    // One load at a time: a second caller waits for the running one.
    const std::shared_ptr<bool> running = _inboxLoading;
    // changed is emitted for many reasons, so the flag is tested after every wake-up. It is a
    // shared object, which lets it be read even if the state is destroyed while waiting.
    while (self && !*running) {
      const bool came = co_await mavuSignalWithin(this, &MavuShareScreenState::changed, -1ms);
      if (!came) co_return;
    }
    co_return;
  }
  const auto running = std::make_shared<bool>(false);
  _inboxLoading = running;
  // fetchInbox() catches its own exceptions, so the flag below is set after a failed load as well
  // and the waiting callers are released. The update() at the end is the signal that wakes them.
  co_await fetchInbox();
  *running = true;
  if (!self) co_return;
  _inboxLoading.reset();
  update();
}

QCoro::Task<void> MavuShareScreenState::fetchInbox() {
  const QPointer<MavuShareScreenState> self(this);
  try {
    QList<MavuShareEntry> entries = co_await _share.inbox();
    if (!self) co_return;
    _entries = std::move(entries);
    _inboxLoaded = true;
    _inboxFailed = false;
  } catch (...) {
    if (!self) co_return;
    // The entries of the last successful load are kept, so a dropped connection does not empty the
    // list.
    _inboxFailed = true;
  }
}

void MavuShareScreenState::poll() {
  // Skipped in the QR mode, which shows no inbox, and while an operation runs, since most of them
  // reload the inbox themselves or change it.
  if (_mode == Mode::qr || _busy || !signedIn()) return;
  if (_seams.foreground && !_seams.foreground()) return;
  mavuLaunch(this, loadInbox(), "Share inbox");
}

void MavuShareScreenState::renewQr() {
  run([this] { return renewNow(); });
}

void MavuShareScreenState::receiveWithoutRouter() {
  run([this] { return withoutRouterNow(); });
}

void MavuShareScreenState::cancelReceive() {
  run([this] { return stopReceiver(true); });
}

void MavuShareScreenState::acceptNearby(const MavuShareEntry& entry) {
  run([this, entry] { return acceptNearbyNow(entry); });
}

void MavuShareScreenState::declineNearby(const MavuShareEntry& entry) {
  // Only the id is captured, as the row's entry may be gone by the time the request is sent. The
  // inbox is loaded again after a successful decline, so the row disappears.
  run([this, id = entry.id]() -> QCoro::Task<void> {
    const QPointer<MavuShareScreenState> self(this);
    co_await _share.decline(id);
    if (!self) co_return;
    co_await loadInbox();
  });
}

void MavuShareScreenState::downloadIncoming(const MavuShareEntry& entry) {
  run([this, entry] { return downloadNow(entry); });
}

void MavuShareScreenState::answerReceive(bool answer) {
  // Without a pending question the answer is dropped, so callers need not check first.
  if (_approval) _approval->give(answer);
}

void MavuShareScreenState::openSaved() {
  if (!_savedLocation) return;
  const QString location = *_savedLocation;
  if (!_seams.open || !_seams.open(location)) {
    // The failure is reported only if the location is still the one that was tried; otherwise the
    // message would be about a file no longer on display.
    if (_savedLocation == location)
      report(QStringLiteral("Файл сохранён. Не удалось открыть его."));
  }
}

QCoro::Task<void> MavuShareScreenState::startHotspotNow() {
  const QPointer<MavuShareScreenState> self(this);
  const MavuSharePair::Wifi wifi = co_await _seams.startHotspot();
  // The network was started for a screen that has closed meanwhile. The state's own functions went
  // with it, so the stop is called directly.
  if (!self) {
    // Nobody shows the network any more.
    co_await mavuShareNetworkStop();
    co_return;
  }
  _hotspot = wifi;
  update();
}

// Replaces the current receiver by a new one, with its callbacks. Without an invitation it shows a
// code and asks the user about each offer. With one, the user has already agreed, so the pairing
// code is sent to the service for that request and only the announced file is let through.
QCoro::Task<void> MavuShareScreenState::startReceiver(std::optional<MavuShareEntry> invitation) {
  const QPointer<MavuShareScreenState> self(this);
  // The network is left running here, because the new receiver is started on the same one.
  if (_receiver) co_await stopReceiver(false);
  if (!self) co_return;
  // The callbacks have to be made before the receiver exists, so they share this slot, which is
  // filled after start() returns. Until then, and again once the receiver is replaced or stopped,
  // mine() is false and their events are ignored.
  auto current = std::make_shared<MavuShareReceiver*>(nullptr);
  const auto mine = [self, current] {
    return self && *current && self->_receiver.get() == *current;
  };
  MavuShareReceiver::Callbacks callbacks;
  callbacks.onOffer = [self, mine, invitation](QString name, qint64 size) -> QCoro::Task<bool> {
    if (!mine()) co_return false;
    if (!invitation) co_return co_await self->approveLocalFile(name, size, true);
    // No question is asked for an invited file, so the offer must match the accepted entry exactly
    // in size and in its name after mavuShareFilename(). An entry of 500 bytes refuses an offer of
    // 501.
    if (size != invitation->bytes || name != mavuShareFilename(invitation->filename)) {
      co_return false;
    }
    co_return co_await self->approveLocalFile(name, size, false);
  };
  callbacks.onFile = [self, mine](QString name, QByteArray bytes) -> QCoro::Task<bool> {
    if (!mine()) co_return false;
    co_return co_await self->saveLocalFile(name, std::move(bytes));
  };
  callbacks.onDone = [self, mine, current] {
    if (mine()) self->receiverDone(*current);
  };
  callbacks.onExpired = [self, mine, current, invited = invitation.has_value()] {
    if (mine()) self->receiverExpired(*current, invited);
  };
  std::unique_ptr<MavuShareReceiver> receiver =
      co_await MavuShareReceiver::start(std::move(callbacks), _hotspot);
  if (!self) co_return;
  *current = receiver.get();
  _receiver = std::move(receiver);
  _qrExpired = false;
  _qrExpiredWithHotspot = false;
  update();
  if (!invitation) {
    _qrTimer.start();
    co_return;
  }
  MavuShareReceiver* started = _receiver.get();
  try {
    // The receiver is already running at this point, so the code sent to the service can be used
    // at once.
    co_await _share.acceptNearby(invitation->id, started->pairing().encode());
  } catch (...) {
    if (self) {
      // A catch handler may not contain co_await. The stop is therefore only started; QCoro tasks
      // begin at once and go on without their Task object. No decline is sent, because
      // _acceptedRequestId has not been set yet.
      auto stopping = stopReceiver(true);
      Q_UNUSED(stopping);
    }
    throw;
  }
  // During the wait the receiver may have been stopped or replaced; the id must not be tied to a
  // different one.
  if (!self || _receiver.get() != started) co_return;
  _acceptedRequestId = invitation->id;
  update();
}

// Ends the current receiver, refuses a pending question and takes back an accepted request.
// Members are emptied before the first wait, so a second call during that wait finds nothing left
// to stop or decline. With stopHotspot false the temporary network stays up for the next receiver.
QCoro::Task<void> MavuShareScreenState::stopReceiver(bool stopHotspot) {
  const QPointer<MavuShareScreenState> self(this);
  _qrTimer.stop();
  answerReceive(false);
  // Moving the receiver out makes mine() false, so events it raises while closing no longer reach
  // this object.
  std::unique_ptr<MavuShareReceiver> receiver = std::move(_receiver);
  const std::optional<QString> accepted = std::exchange(_acceptedRequestId, std::nullopt);
  // Worked out before _hotspot is cleared on the next line, which would otherwise hide that there
  // is a network to stop.
  const bool stopNetwork = stopHotspot && _hotspot;
  if (stopHotspot) _hotspot.reset();
  update();
  if (receiver) {
    receiver->close(true);
    // Deleted from the event loop: its own handler may be on the stack.
    receiver.release()->deleteLater();
  }
  if (stopNetwork) co_await _seams.stopHotspot();
  if (!accepted) co_return;
  try {
    co_await _share.decline(*accepted);
  } catch (...) {
    // The inbox shows what the service kept.
  }
  if (self) co_await loadInbox();
}

// The transfer has ended normally, so unlike stopReceiver() nothing is refused or declined: the
// request has been served. The network is stopped before _hotspot is cleared, and the inbox is
// loaded again so that the served request can drop out.
void MavuShareScreenState::receiverDone(MavuShareReceiver* receiver) {
  Q_UNUSED(receiver);
  _qrTimer.stop();
  if (_hotspot) mavuLaunch(this, _seams.stopHotspot(), "Share network stop");
  if (_receiver) _receiver.release()->deleteLater();
  _acceptedRequestId.reset();
  _hotspot.reset();
  update();
  if (_mode != Mode::qr) mavuLaunch(this, loadInbox(), "Share inbox");
}

void MavuShareScreenState::receiverExpired(MavuShareReceiver* receiver, bool invited) {
  Q_UNUSED(receiver);
  // In the saving stage the file has already arrived and the user is choosing a place for it, so
  // the expiry leaves that stage alone.
  if (_localTransfer && (_localStage == Stage::incoming || _localStage == Stage::receiving)) {
    if (_approval) _approval->give(false);
    // With _approval cleared, a coroutine resuming later sees that its question is no longer
    // current and returns without replacing the failed stage by declined.
    _approval.reset();
    _localStage = Stage::failed;
    _message = QStringLiteral("Время приёма истекло. Попросите отправить файл ещё раз.");
  }
  if (!invited) {
    _qrExpired = true;
    // Noted before the stop clears _hotspot, so that renewNow() knows whether to create the
    // temporary network again.
    _qrExpiredWithHotspot = _hotspot.has_value();
    // The flag tells renewNow() when the stop has finished. It is set before update(), whose
    // signal wakes the waiting loop there, so the loop finds it true.
    auto stopped = std::make_shared<bool>(false);
    _expiredStop = stopped;
    auto stopping = [](QPointer<MavuShareScreenState> self,
                       std::shared_ptr<bool> stopped) -> QCoro::Task<void> {
      if (self) co_await self->stopReceiver(true);
      *stopped = true;
      if (self) self->update();
    };
    mavuLaunch(this, stopping(QPointer<MavuShareScreenState>(this), stopped), "Share stop");
    return;
  }
  // An invited receiver has no code on the screen to renew. Stopping it also declines the accepted
  // request at the service, as its id is still stored.
  mavuLaunch(this, stopReceiver(true), "Share stop");
  report(QStringLiteral("Запрос на передачу истёк."));
}

QCoro::Task<void> MavuShareScreenState::renewNow() {
  const QPointer<MavuShareScreenState> self(this);
  // True only when the expired code ran over the temporary network and that network is gone.
  // Renewing a code that is still valid keeps the network and changes only the receiver.
  const bool recreate = _qrExpired && _qrExpiredWithHotspot && !_hotspot;
  if (const std::shared_ptr<bool> pending = _expiredStop) {
    // The old network must be down before a new one is started, otherwise the late stop could end
    // the new one.
    while (self && !*pending) {
      const bool came = co_await mavuSignalWithin(this, &MavuShareScreenState::changed, -1ms);
      if (!came) co_return;
    }
  }
  if (!self) co_return;
  _expiredStop.reset();
  // A transfer under way is not interrupted; the request for a new code is dropped without a
  // message.
  if (receiverBusy()) co_return;
  try {
    if (recreate) {
      co_await startHotspotNow();
      if (!self) co_return;
    }
    co_await startReceiver(std::nullopt);
  } catch (...) {
    // Only a network created by this call is taken down again. The exception goes on to run(),
    // which shows it.
    if (recreate && self) {
      auto stopping = stopReceiver(true);
      Q_UNUSED(stopping);
    }
    throw;
  }
}

QCoro::Task<void> MavuShareScreenState::withoutRouterNow() {
  const QPointer<MavuShareScreenState> self(this);
  report(QStringLiteral("Создаём временную сеть MavuShare…"));
  co_await startHotspotNow();
  if (!self) co_return;
  try {
    co_await startReceiver(std::nullopt);
  } catch (...) {
    // If no receiver could be started, the temporary network has no use and is stopped, and run()
    // shows the reason.
    if (self) {
      auto stopping = stopReceiver(true);
      Q_UNUSED(stopping);
    }
    throw;
  }
  if (self) report(QStringLiteral("Отсканируйте QR на телефоне, чтобы подключиться к ПК."));
}

QCoro::Task<void> MavuShareScreenState::acceptNearbyNow(MavuShareEntry entry) {
  const QPointer<MavuShareScreenState> self(this);
  // Each wait on a statement of its own: GCC 12 loses temporaries of a
  // co_await inside a conditional expression.
  bool yes = false;
  if (_seams.ask) {
    auto asking = _seams.ask(QStringLiteral("Прямое соединение"),
                             QStringLiteral("Принять файл от ") + person(entry) + QLatin1Char('?'),
                             QStringLiteral("Принять"));
    yes = co_await std::move(asking);
  }
  // Without a function to ask with, the answer stays no, so a file is never accepted unasked.
  if (!yes || !self) co_return;
  co_await startReceiver(entry);
  if (self) report(QStringLiteral("Запрос принят. Ожидаем подключение отправителя."));
}

// Puts an offer on the card and returns whether to take it. If asking is needed, it waits for
// answerReceive() up to the approval limit; otherwise it agrees at once. A newer offer or an
// expiry takes over _approval, and the older wait then ends with a refusal.
QCoro::Task<bool> MavuShareScreenState::approveLocalFile(QString name, qint64 size, bool ask) {
  const QPointer<MavuShareScreenState> self(this);
  const std::shared_ptr<Approval> approval = ask ? std::make_shared<Approval>() : nullptr;
  if (_approval) _approval->give(false);
  _approval = approval;
  _localTransfer = LocalTransfer{name, size};
  _savedLocation.reset();
  _message.reset();
  _localStage = ask ? Stage::incoming : Stage::receiving;
  update();
  if (!ask) co_return true;
  Q_EMIT scrollToTop();
  bool timedOut = false;
  // The signals above run their listeners at once, and one of them may have answered already. The
  // settled signal would then be past, and waiting for it would last until the limit.
  if (!approval->answer) {
    const bool came = co_await mavuSignalWithin(&approval->notifier, &MavuLimitNotifier::settled,
                                                mavuShareTimings().approval);
    // An answer that arrives just as the limit runs out still counts as an answer.
    timedOut = !came && !approval->answer;
  }
  if (!self || _approval != approval) co_return false;
  const bool yes = approval->answer.value_or(false);
  _approval.reset();
  if (yes) {
    _localStage = Stage::receiving;
  } else if (timedOut) {
    _localStage = Stage::failed;
    _message = QStringLiteral("Время на подтверждение истекло.");
  } else {
    _localStage = Stage::declined;
  }
  update();
  co_return yes;
}

// Offers the received bytes for saving and returns true only if they were stored, which is what
// the receiver gets as its result. No location means the user canceled, while an exception means
// the write failed; the two lead to different stages.
QCoro::Task<bool> MavuShareScreenState::saveLocalFile(QString name, QByteArray bytes) {
  const QPointer<MavuShareScreenState> self(this);
  _localStage = Stage::saving;
  update();
  try {
    std::optional<QString> location;
    if (_seams.saveFile) {
      auto saving = _seams.saveFile(QStringLiteral("Сохранить файл MavuShare"),
                                    mavuShareFilename(name), std::move(bytes));
      location = co_await std::move(saving);
    }
    // With the screen gone there is nothing to draw, but the receiver is still told whether the
    // file was stored.
    if (!self) co_return location.has_value();
    _savedLocation = location;
    _localStage = location ? Stage::saved : Stage::canceled;
    update();
    co_return location.has_value();
  } catch (...) {
    if (self) {
      _localStage = Stage::failed;
      _message = QStringLiteral("Не удалось записать файл. Проверьте место сохранения.");
      update();
    }
    co_return false;
  }
}

void MavuShareScreenState::updateFileProgress(double fraction) {
  // Steps below one percent are skipped to spare the screen a redraw per network chunk: after
  // 0.50, 0.505 is dropped and 0.52 is shown. Exactly 1.0 always passes, so the bar reaches its
  // end.
  if (_progress && fraction != 1.0 && fraction < *_progress + 0.01) return;
  _progress = fraction;
  update();
}

QCoro::Task<void> MavuShareScreenState::downloadNow(MavuShareEntry entry) {
  const QPointer<MavuShareScreenState> self(this);
  // expiresAt is in seconds and the clock in milliseconds, hence the factor 1000. An entry without
  // an expiry is never refused here, and one whose time is exactly now counts as expired.
  if (entry.expiresAt && *entry.expiresAt * 1000 <= QDateTime::currentMSecsSinceEpoch()) {
    report(QStringLiteral("Срок хранения файла истёк."));
    co_return;
  }
  report(QStringLiteral("Скачиваем файл…"));
  // The callback holds its own weak pointer, since progress may still arrive after the screen has
  // closed.
  QByteArray bytes = co_await _share.download(entry, [self](double fraction) {
    if (self) self->updateFileProgress(fraction);
  });
  if (!self) co_return;
  report(QStringLiteral("Выберите, куда сохранить файл"));
  std::optional<QString> location;
  if (_seams.saveFile) {
    auto saving = _seams.saveFile(QStringLiteral("Сохранить файл MavuShare"),
                                  mavuShareFilename(entry.filename), std::move(bytes));
    location = co_await std::move(saving);
  }
  if (!self) co_return;
  // A write error does not reach this line: it leaves as an exception and run() reports it.
  report(location ? QStringLiteral("Файл сохранён") : QStringLiteral("Сохранение отменено"));
  co_await loadInbox();
}
