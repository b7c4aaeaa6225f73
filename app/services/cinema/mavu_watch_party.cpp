/*
 * Keeps a local player in step with a shared room, for a film or for music. A start by create() or
 * join() goes through enter() to start(), which sets the room and begins the timers; from then on
 * polled replies go through accept(), which merges them, moves a guest's player and feeds the
 * call. The host instead publishes its player's position, on a timer and at each local change.
 * Every start, leave() and dispose() raises the generation number, and a step that wakes after a
 * wait compares its own number before it touches the party. Flags for requests, playback changes
 * and publishing keep each of these from overlapping itself.
 */
#include "services/cinema/mavu_watch_party.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_json.h"
#include "services/media_player/mavu_media_player.h"

namespace {

// Shown for failures that do not carry a message from the API.
const QString kGeneric = QStringLiteral("Не удалось связаться с комнатой. Попробуйте ещё раз.");
constexpr int kKeptMessages = 200;
// How far a reported position may lie from the expected one before it counts as a seek by the
// user.
constexpr qint64 kSeekJumpMs = 1400;
// A playing sample is carried forward by at most 30 seconds of age, however old it is.
constexpr qint64 kMaxSampleAgeMs = 30000;
// 24 × 60 × 60 × 1000 ms; the upper bound for a target position when the player reports no
// duration.
constexpr qint64 kDayMs = 86400000;

QString idText(const QJsonValue& value) { return mavuWatchId(value); }

// The room that a superseded step obtained is left at once; nobody waits.
// The call is made only while the client lives: once it is gone (sign-out)
// nothing can be sent, and the service closes the seat by itself.
QCoro::Task<> leaveQuietly(QPointer<MavuApi> client, QString roomId) {
  if (!client) co_return;
  try {
    MavuCinemaOperations operations(*client);
    auto leaving = operations.watchLeave(roomId);
    co_await std::move(leaving);
  } catch (...) {
  }
}

// The call of a party that has gone ends by itself.
QCoro::Task<> closeCall(QPointer<MavuWatchCall> call) {
  auto closing = call->close();
  co_await std::move(closing);
  if (call) call->deleteLater();
}

}  // namespace

// ---- the media player seen by a party ----

MavuWatchMediaPlayer::MavuWatchMediaPlayer(MavuMediaPlayer* player, QObject* parent)
    : MavuWatchPlayer(parent), _player(player) {
  if (!player) return;
  connect(player, &MavuMediaPlayer::pausedChanged, this, &MavuWatchPlayer::playingChanged);
  connect(player, &MavuMediaPlayer::speedChanged, this, &MavuWatchPlayer::rateChanged);
  connect(player, &MavuMediaPlayer::positionChanged, this, &MavuWatchPlayer::positionChanged);
}

// Commands need a live, ready player and throw without one, while the getters below answer with
// neutral values such as 0 or a rate of 1.
MavuMediaPlayer& MavuWatchMediaPlayer::ready() const {
  if (!_player || !_player->isReady()) throw std::runtime_error("the player is gone");
  return *_player;
}

// Not being paused is not enough: an idle player or one at the end does not count as playing.
bool MavuWatchMediaPlayer::playing() const {
  return _player && !_player->isPaused() && !_player->isIdle() && !_player->atEnd();
}

// The player counts in seconds, the room in milliseconds: 12.5 becomes 12500.
qint64 MavuWatchMediaPlayer::positionMs() const {
  return _player ? static_cast<qint64>(_player->position() * 1000) : 0;
}

qint64 MavuWatchMediaPlayer::durationMs() const {
  return _player ? static_cast<qint64>(_player->duration() * 1000) : 0;
}

double MavuWatchMediaPlayer::rate() const { return _player ? _player->speed() : 1.0; }

bool MavuWatchMediaPlayer::buffering() const { return _player && _player->isBuffering(); }

// As a coroutine it keeps the exception from ready() in the task, so the caller meets it at
// co_await.
QCoro::Task<> MavuWatchMediaPlayer::play() {
  ready().setPaused(false);
  co_return;
}

QCoro::Task<> MavuWatchMediaPlayer::pause() {
  ready().setPaused(true);
  co_return;
}

QCoro::Task<> MavuWatchMediaPlayer::seekTo(qint64 positionMs) {
  ready().seek(static_cast<double>(positionMs) / 1000.0);
  co_return;
}

QCoro::Task<> MavuWatchMediaPlayer::setRate(double rate) {
  if (!ready().setSpeed(rate)) throw std::runtime_error("the player refused the rate");
  co_return;
}

// ---- the party ----

MavuWatchParty::MavuWatchParty(MavuCinemaOperations operations, qint64 movieId,
                               MavuWatchTimings timings, QObject* parent)
    : MavuWatchParty(operations, movieId, std::nullopt, timings) {
  setParent(parent);
}

// Exactly one of movieId and trackId is given, and later code dereferences the one that fits
// isMusic() without a check. The timers get their intervals here but are started by start().
MavuWatchParty::MavuWatchParty(MavuCinemaOperations operations, std::optional<qint64> movieId,
                               std::optional<QString> trackId, MavuWatchTimings timings)
    : _operations(operations),
      _client(&operations.api()),
      _timings(timings),
      _movieId(movieId),
      _trackId(std::move(trackId)) {
  _poll.setInterval(_timings.poll);
  _publishTimer.setInterval(_timings.publish);
  connect(&_poll, &QTimer::timeout, this,
          [this] { mavuLaunch(this, requestState(), "watch room state"); });
  connect(&_publishTimer, &QTimer::timeout, this, [this] {
    // The timer keeps running for guests and in the background; the check here decides whether a
    // tick publishes.
    if (_inForeground && isHost()) publishLater();
  });
}

std::unique_ptr<MavuWatchParty> MavuWatchParty::music(MavuCinemaOperations operations,
                                                      QString trackId, MavuWatchTimings timings) {
  return std::unique_ptr<MavuWatchParty>(
      new MavuWatchParty(operations, std::nullopt, std::move(trackId), timings));
}

MavuWatchParty::~MavuWatchParty() {
  if (!_disposed) dispose();
}

// One set for the whole process: start() adds the room's id, leave() and dispose() take it out.
QSet<QString>& MavuWatchParty::openRooms() {
  static QSet<QString> rooms;
  return rooms;
}

// Silent after dispose(), so steps that finish late reach no listener.
void MavuWatchParty::notify() {
  if (!_disposed) Q_EMIT changed();
}

// Rethrows to sort by type: an API error shows its own message, anything else the generic text.
// The pointer must hold an exception.
void MavuWatchParty::setFailure(std::optional<QString>& field, const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const MavuApiException& error) {
    field = error.message();
  } catch (...) {
    field = kGeneric;
  }
}

qint64 MavuWatchParty::integer(const QJsonValue& value, qint64 fallback) {
  return mavuWatchInteger(value, fallback);
}

// Half the round trip stands for the way back: 300 ms gives 150. The input is held to 0–10000, so
// the estimate is at most 5000.
qint64 MavuWatchParty::transitEstimate(qint64 elapsedMs) {
  return std::clamp<qint64>(elapsedMs, 0, 10000) / 2;
}

QString MavuWatchParty::roomId() const { return _room ? _room->roomId() : QString(); }

QString MavuWatchParty::selfId() const { return _room ? _room->selfId() : QString(); }

bool MavuWatchParty::isHost() const { return _room && _room->selfIsHost(); }

QList<MavuWatchMember> MavuWatchParty::members() const {
  return _room ? _room->members() : QList<MavuWatchMember>{};
}

QList<MavuWatchMember> MavuWatchParty::invites() const {
  return _room ? _room->invites() : QList<MavuWatchMember>{};
}

QString MavuWatchParty::hostId() const { return _room ? _room->hostId() : QString(); }

qint64 MavuWatchParty::trackRevision() const { return _room ? _room->trackRevision() : 0; }

qint64 MavuWatchParty::queueRevision() const { return _room ? _room->queueRevision() : 0; }

// 20 stands in while there is no room.
qint64 MavuWatchParty::queueLimit() const { return _room ? _room->queueLimit() : 20; }

QList<MavuListeningTrack> MavuWatchParty::listeningQueue() const {
  return _room ? _room->queue() : QList<MavuListeningTrack>{};
}

std::optional<MavuListeningTrack> MavuWatchParty::listeningTrack() const {
  if (!_room) return std::nullopt;
  return _room->track();
}

bool MavuWatchParty::hasListeningQueue() const { return isMusic() && _room && _room->hasQueue(); }

std::optional<qint64> MavuWatchParty::queuedAutoplayRevision() const {
  return _room ? _room->queueStartRevision() : std::nullopt;
}

// A film room must carry the asked-for movie_id and no track_id. For music the track must be the
// current one, or, with allowTrackChange, any id of 32 lowercase hex digits; for films that flag
// changes nothing.
bool MavuWatchParty::matchesMedia(const QJsonObject& room, bool allowTrackChange) const {
  if (!isMusic()) {
    if (room.contains(QLatin1String("track_id")) || !room.contains(QLatin1String("movie_id")))
      return false;
    return idText(room.value(QLatin1String("movie_id"))) == QString::number(*_movieId);
  }
  if (!room.contains(QLatin1String("track_id"))) return false;
  const QString track = idText(room.value(QLatin1String("track_id")));
  if (allowTrackChange) {
    static const QRegularExpression valid(QStringLiteral("^[a-f0-9]{32}$"));
    return valid.match(track).hasMatch();
  }
  return track == *_trackId;
}

void MavuWatchParty::abandon(const QString& roomId) {
  if (roomId.isEmpty()) return;
  // Launched without an owner, so the request can finish after the party is gone.
  mavuLaunch(nullptr, leaveQuietly(_client, roomId), "watch room abandon");
}

// Nothing is awaited between these checks and beginStart() setting _busy, so a second call cannot
// slip in.
QCoro::Task<> MavuWatchParty::create(QStringList inviteUserIds) {
  if (_busy || _room || _disposed) co_return;
  if (!_player) {
    _error = isMusic() ? QStringLiteral("Сначала загрузите трек для прослушивания.")
                       : QStringLiteral("Синхронный просмотр доступен для видео в плеере MAVU.");
    notify();
    co_return;
  }
  QCoro::Task<QJsonObject> creating = isMusic()
                                          ? _operations.listeningCreate(*_trackId, inviteUserIds)
                                          : _operations.watchCreate(*_movieId, inviteUserIds);
  auto entering = enter(std::move(creating), QString());
  co_await std::move(entering);
}

QCoro::Task<> MavuWatchParty::join(QString roomId) {
  if (_busy || _room || _disposed) co_return;
  // Music may join without a player, since the room can be on another track than the one asked
  // for; playback is applied once a player matches the room's track.
  if (!isMusic() && !_player) {
    _error = QStringLiteral("Для подключения сначала откройте видео в плеере MAVU.");
    notify();
    co_return;
  }
  QCoro::Task<QJsonObject> joining = _operations.watchJoin(roomId);
  auto entering = enter(std::move(joining), roomId);
  co_await std::move(entering);
}

// The common path of create() and join(); an empty joinedId means a room is being created and its
// id comes from the reply.
QCoro::Task<> MavuWatchParty::enter(QCoro::Task<QJsonObject> request, QString joinedId) {
  const bool creating = joinedId.isEmpty();
  QPointer<MavuWatchParty> self(this);
  // A copy: the leave of a superseded room outlives the party.
  const QPointer<MavuApi> client = _client;
  // The stamp of this start: once _generation has moved on, the code after each wait gives up.
  const int g = beginStart();
  QElapsedTimer stopwatch;
  stopwatch.start();
  // C++ allows no co_await inside a catch block, so the failure is carried out of it and settled
  // below.
  std::exception_ptr failure;
  try {
    const QJsonObject reply = co_await std::move(request);
    const QString roomId = creating ? idText(reply.value(QLatin1String("room_id"))) : joinedId;
    // The start was overtaken, but the server may have given a seat; it is returned through the
    // local client, because the party may no longer exist.
    if (!self || !self->current(g)) {
      if (!roomId.isEmpty())
        mavuLaunch(nullptr, leaveQuietly(client, roomId), "watch room abandon");
      co_return;
    }
    // A joined room may have moved on to another track; a created one must
    // be the asked-for title.
    if (roomId.isEmpty() || !matchesMedia(reply, !creating)) {
      if (!creating) {
        auto leaving = leaveQuietly(client, roomId);
        co_await std::move(leaving);
        if (!self || !current(g)) co_return;
      }
      if (creating) {
        _error = QStringLiteral("Сервер не подтвердил создание комнаты");
      } else {
        _error = isMusic() ? QStringLiteral("В комнате выбран другой трек")
                           : QStringLiteral("В комнате выбран другой фильм");
      }
      _busy = false;
      notify();
      co_return;
    }
    auto starting = start(reply, g, transitEstimate(stopwatch.elapsed()));
    co_await std::move(starting);
    if (!self) co_return;
    // The creator's position is sent right away, without waiting for the first tick of the publish
    // timer.
    if (creating && current(g)) {
      auto publishing = publish();
      co_await std::move(publishing);
      if (!self) co_return;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  auto settling = settleStart(g, failure);
  co_await std::move(settling);
}

// Raising the number makes every earlier step stale; the caller keeps the new value to recognise
// its own start.
int MavuWatchParty::beginStart() {
  _busy = true;
  _error.reset();
  notify();
  return ++_generation;
}

// Ends a start, with or without a failure. An overtaken one changes nothing, because _busy and
// _error then belong to the newer step.
QCoro::Task<> MavuWatchParty::settleStart(int g, std::exception_ptr failure) {
  if (!current(g)) co_return;
  QPointer<MavuWatchParty> self(this);
  if (failure) {
    // A room that started before the failure is left first.
    if (_room) {
      auto leaving = leave();
      co_await std::move(leaving);
      if (!self) co_return;
    }
    setFailure(_error, failure);
    notify();
  }
  _busy = false;
  notify();
}

QCoro::Task<> MavuWatchParty::start(QJsonObject state, int g, qint64 transit) {
  QPointer<MavuWatchParty> self(this);
  // Set before accept(), which compares the reply with the room's id and revisions and ignores it
  // when there is no room.
  _room.emplace(state);
  openRooms().insert(roomId());
  // Without a factory, or when it returns null, the party runs without a call. The call has to
  // exist before accept(), which passes it the first members and signals.
  if (_callFactory) {
    _rtc = _callFactory(_operations, roomId(), selfId(), this);
    if (_rtc) connect(_rtc, &MavuWatchCall::changed, this, &MavuWatchParty::notify);
  }
  auto accepting = accept(state, g, false, transit);
  co_await std::move(accepting);
  if (!self || !current(g)) co_return;
  // Polling begins after the first state is in place, so no poll can overlap the start.
  _poll.start();
  _publishTimer.start();
  notify();
}

QCoro::Task<> MavuWatchParty::requestState(bool forcePlayback) {
  if (_disposed || !_room || !_inForeground) co_return;
  QPointer<MavuWatchParty> self(this);
  // A second caller shares the request under way: it waits for the end and sends none of its own,
  // so its forcePlayback is lost. resync() waits first for that reason.
  if (_stateInFlight) {
    auto settled = mavuSignalOrGone(this, &MavuWatchParty::stateSettled);
    co_await std::move(settled);
    co_return;
  }
  _stateInFlight = true;
  auto refreshing = refresh(forcePlayback);
  // Nothing is thrown to the caller; refresh() has already put the failure into _error.
  try {
    co_await std::move(refreshing);
  } catch (...) {
  }
  if (!self) co_return;
  _stateInFlight = false;
  // Sent after success and failure alike, since the waiters of a shared request depend on it.
  Q_EMIT stateSettled();
}

// Asks for the state from the two cursors on, which accept() moves forward. Failures end up in
// _error, and a later good reply clears it.
QCoro::Task<> MavuWatchParty::refresh(bool forcePlayback) {
  QPointer<MavuWatchParty> self(this);
  const int g = _generation;
  QElapsedTimer stopwatch;
  stopwatch.start();
  std::exception_ptr failure;
  bool ends = false;
  try {
    QCoro::Task<QJsonObject> asking =
        _operations.watchState(roomId(), _messageCursor, _signalCursor);
    const QJsonObject reply = co_await std::move(asking);
    if (!self || !current(g)) co_return;
    _error.reset();
    auto accepting = accept(reply, g, forcePlayback, transitEstimate(stopwatch.elapsed()));
    co_await std::move(accepting);
    co_return;
  } catch (const MavuApiException& error) {
    failure = std::current_exception();
    const int status = error.statusCode().value_or(0);
    // These statuses mean the room is closed to this user, so the party leaves. After other
    // failures the room stays and the next poll tries again.
    ends = status == 403 || status == 404 || status == 410;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || !current(g)) co_return;
  if (ends) {
    auto leaving = leave();
    co_await std::move(leaving);
    if (!self) co_return;
  }
  setFailure(_error, failure);
  notify();
}

// Takes in one reply in a fixed order: room and messages, then playback, then the call, and last
// the signal cursor. A reply for another room or an overtaken step is ignored.
QCoro::Task<> MavuWatchParty::accept(QJsonObject reply, int g, bool forcePlayback,
                                     qint64 adjustment) {
  if (!current(g) || !_room) co_return;
  if (idText(reply.value(QLatin1String("room_id"))) != roomId() ||
      !reply.contains(QLatin1String("room_id")))
    co_return;
  // Replies can arrive out of order. At track revision 5, one that carries 4 is dropped whole, and
  // a missing revision counts as 0.
  if (isMusic() && (integer(reply.value(QLatin1String("track_revision")), 0) < trackRevision() ||
                    integer(reply.value(QLatin1String("queue_revision")), 0) < queueRevision()))
    co_return;
  QPointer<MavuWatchParty> self(this);
  const bool wasHost = isHost();
  if (isMusic() && reply.value(QLatin1String("track_id")).isString()) {
    const QString track = reply.value(QLatin1String("track_id")).toString();
    // The player still holds the old track. Without a matching revision neither accept() nor
    // publish() uses it until it is tied to the new one.
    if (track != *_trackId) _playerTrackRevision.reset();
    _trackId = track;
  }
  _room = _room->merged(reply);

  // The same message can come in two replies, so ids already kept are skipped, as are repeats
  // within one reply.
  QSet<QString> known;
  for (const MavuWatchMessage& message : _messages) known.insert(message.id);
  for (const QJsonObject& message : asRecords(reply.value(QLatin1String("messages")))) {
    const QString id = idText(message.value(QLatin1String("id")));
    if (known.contains(id)) continue;
    known.insert(id);
    _messages.append({id, idText(message.value(QLatin1String("user_id"))),
                      message.value(QLatin1String("name")).toString(),
                      message.value(QLatin1String("text")).toString()});
  }
  // Drops the oldest: with 203 messages the first three go.
  if (_messages.size() > kKeptMessages) _messages.remove(0, _messages.size() - kKeptMessages);
  // A reply without a cursor leaves the old one in place.
  _messageCursor = integer(reply.value(QLatin1String("message_cursor")), _messageCursor);
  notify();

  const QJsonValue playback = reply.value(QLatin1String("playback"));
  // Only guests follow the sample; the host is its source. For music the player must also hold the
  // room's present track.
  const bool applies = !isHost() && _inForeground && playback.isObject() &&
                       (!isMusic() || _playerTrackRevision == trackRevision());
  if (applies) {
    // The server's clock at this moment: a server_time of 100000 and a transit of 150 give 100150.
    // Local clock time is not involved.
    const qint64 serverNow = adjustment + integer(reply.value(QLatin1String("server_time")), 0);
    auto applying = apply(playback.toObject(), serverNow, g, forcePlayback);
    co_await std::move(applying);
    if (!self) co_return;
  } else if (!wasHost && isHost()) {
    publishLater();
  }
  if (!current(g)) co_return;
  if (_rtc) {
    const QJsonValue members =
        _room ? _room->state().value(QLatin1String("members")) : QJsonValue();
    auto reconciling =
        _rtc->reconcile(asRecords(members), asRecords(reply.value(QLatin1String("signals"))));
    co_await std::move(reconciling);
    if (!self || !current(g)) co_return;
  }
  // Moved only after the call has taken the signals; if reconcile() throws, the same signals are
  // asked for again.
  _signalCursor = integer(reply.value(QLatin1String("signal_cursor")), _signalCursor);
}

QCoro::Task<> MavuWatchParty::applySample(QJsonObject sample, qint64 serverNowMs,
                                          bool forcePlayback) {
  return apply(std::move(sample), serverNowMs, _generation, forcePlayback);
}

// Brings the player to the sample's rate, position and playing state, one application at a time.
// Steps already in order are skipped, so a repeated sample usually touches nothing.
QCoro::Task<> MavuWatchParty::apply(QJsonObject sample, qint64 serverNow, int g,
                                    bool forcePlayback) {
  if (!_player || !_inForeground) co_return;
  QPointer<MavuWatchParty> self(this);
  QPointer<MavuWatchPlayer> player = _player;
  const qint64 capturedTrack = trackRevision();
  // Asked after every wait: the party, room, player or track may have changed meanwhile, and a
  // stale sample must not steer the new one.
  const auto still = [&] {
    return self && current(g) && _inForeground && _player == player && player &&
           (!isMusic() ||
            (_playerTrackRevision == capturedTrack && trackRevision() == capturedTrack));
  };
  // A loop, since another waiter may have set the flag again before this one wakes.
  while (self && _applying) {
    auto settled = mavuSignalOrGone(this, &MavuWatchParty::applySettled);
    co_await std::move(settled);
  }
  if (!self) co_return;
  _applying = true;
  try {
    // A block that runs once, so that break leads to the common end, where the flag is cleared and
    // the waiters are woken.
    do {
      if (!still()) break;
      const qint64 revision = integer(sample.value(QLatin1String("revision")), 0);
      // Older samples are skipped, but an equal revision goes through: later polls of the same
      // sample correct drift.
      if (revision < _appliedRevision) break;
      const bool playing = sample.value(QLatin1String("playing")) == QJsonValue(true);
      const QJsonValue rateValue = sample.value(QLatin1String("rate"));
      const double rate = rateValue.isDouble() ? std::clamp(rateValue.toDouble(), 0.5, 2.0) : 1.0;
      // Without updated_at the sample counts as fresh and nothing is added to its position.
      const qint64 updated = integer(sample.value(QLatin1String("updated_at")), serverNow);
      // With position_ms 60000, updated_at 100000, a server time of 104000 and rate 1.5, 4000 ×
      // 1.5 = 6000 is added and the target is 66000. A paused sample adds nothing.
      const double elapsed =
          playing
              ? static_cast<double>(std::clamp<qint64>(serverNow - updated, 0, kMaxSampleAgeMs)) *
                    rate
              : 0.0;
      qint64 target =
          integer(sample.value(QLatin1String("position_ms")), 0) + std::llround(elapsed);
      const qint64 duration = player->durationMs();
      // The media is not loaded far enough to seek. The player is held paused and the revision is
      // not recorded, so a later sample tries again.
      if (duration < 1 && target > 0) {
        if (player->playing()) {
          auto pausing = player->pause();
          co_await std::move(pausing);
        }
        break;
      }
      // Bounds are ordered before clamping: a crossed clamp is undefined.
      target = std::clamp<qint64>(target, 0, duration >= 1 ? duration : kDayMs);
      if (player->rate() != rate) {
        auto rating = player->setRate(rate);
        co_await std::move(rating);
        if (!still()) break;
      }
      // Pausing comes before the seek and playing after it, so the player does not run on from the
      // wrong place.
      if (!playing && player->playing()) {
        auto pausing = player->pause();
        co_await std::move(pausing);
        if (!still()) break;
      }
      // How far off the player may be without a seek. A playing film 900 ms away is left alone
      // (1300), the same gap in music is corrected (500), and a forced or paused sample allows
      // 120. Buffering gets more room, since another seek would only start it again.
      qint64 tolerance = 0;
      if (forcePlayback || !playing) {
        tolerance = 120;
      } else if (player->buffering()) {
        tolerance = 3500;
      } else {
        tolerance = isMusic() ? 500 : 1300;
      }
      if (std::llabs(player->positionMs() - target) > tolerance) {
        auto seeking = player->seekTo(target);
        co_await std::move(seeking);
        if (!still()) break;
      }
      if (playing && !player->playing()) {
        auto starting = player->play();
        co_await std::move(starting);
        if (!still()) break;
      }
      // Reached only when every step went through; after a failure the same revision stays open.
      _appliedRevision = revision;
    } while (false);
  } catch (...) {
    if (still()) {
      _error = QStringLiteral("Синхронизируем воспроизведение…");
      notify();
    }
  }
  if (!self) co_return;
  // Both happen after failures and early exits too; leave() and later samples wait for them.
  _applying = false;
  Q_EMIT applySettled();
}

void MavuWatchParty::publishLater() { mavuLaunch(this, publish(), "watch room publish"); }

// Sends the host's playback. Changes during a send are folded into one further send: three of them
// set the same flag, and the position is read afresh when it goes out.
QCoro::Task<> MavuWatchParty::publish() {
  if (_disposed || !isHost() || !_player || _switchingTrack) co_return;
  // A player still on the previous track would give its position to the wrong one.
  if (isMusic() && _playerTrackRevision != trackRevision()) co_return;
  if (_publishing) {
    _publishPending = true;
    co_return;
  }
  QPointer<MavuWatchParty> self(this);
  _publishing = true;
  const int g = _generation;
  const qint64 track = trackRevision();
  const qint64 position = _player->positionMs();
  // A host in the background reports itself as paused, whatever its player does.
  const bool playing = _inForeground && _player->playing();
  const double rate = _player->rate();
  try {
    QCoro::Task<> sending =
        isMusic() ? _operations.listeningPlayback(roomId(), playing, position, track, rate)
                  : _operations.watchPlayback(roomId(), playing, position, rate);
    co_await std::move(sending);
  } catch (...) {
    // A failure that belongs to an earlier room or track is not shown.
    if (self && current(g) && trackRevision() == track) {
      setFailure(_error, std::current_exception());
      notify();
    }
  }
  if (!self) co_return;
  _publishing = false;
  // The pending send is for this room only; after a leave it must not go to the next one.
  if (_publishPending && current(g)) {
    _publishPending = false;
    publishLater();
  }
}

// A guest's player also changes when a sample is applied to it; the host check keeps that from
// being sent back.
void MavuWatchParty::changedLocally() {
  if (_inForeground && isHost()) publishLater();
}

// Attaching the same player again does nothing, and null just detaches. The player is taken to
// hold the room's present track, or revision 0 without a room.
void MavuWatchParty::attach(MavuWatchPlayer* player) {
  if (player == _player) return;
  detach();
  if (!player) return;
  _player = player;
  _playerTrackRevision = trackRevision();
  _subscriptions.append(
      connect(player, &MavuWatchPlayer::playingChanged, this, &MavuWatchParty::changedLocally));
  _subscriptions.append(
      connect(player, &MavuWatchPlayer::rateChanged, this, &MavuWatchParty::changedLocally));
  // Finds seeks in plain position reports. From 10000, after 500 ms at rate 2, 11000 is expected:
  // a report of 11200 is ordinary progress, one of 15000 lies 4000 off and is published.
  _subscriptions.append(connect(player, &MavuWatchPlayer::positionChanged, this, [this] {
    if (!_player) return;
    const qint64 now = _player->positionMs();
    qint64 expected = _lastPosition;
    if (_lastSampleAt && _player->playing())
      expected +=
          static_cast<qint64>(static_cast<double>(_lastSampleAt->elapsed()) * _player->rate());
    _lastPosition = now;
    QElapsedTimer at;
    at.start();
    _lastSampleAt = at;
    if (std::llabs(now - expected) > kSeekJumpMs) changedLocally();
  }));
}

// Clearing the player also ends an application under way at its next check, since it compares the
// player it began with.
void MavuWatchParty::detach() {
  for (const QMetaObject::Connection& connection : _subscriptions) disconnect(connection);
  _subscriptions.clear();
  _player = nullptr;
  _playerTrackRevision.reset();
  _lastSampleAt.reset();
}

QCoro::Task<> MavuWatchParty::foreground(bool active) {
  // Set before anything else, because publish() below reads it and so tells the room that the host
  // has paused.
  _inForeground = active;
  QPointer<MavuWatchParty> self(this);
  if (active) {
    auto asking = requestState();
    co_await std::move(asking);
    co_return;
  }
  if (_rtc) {
    auto muting = _rtc->setMode(QStringLiteral("none"));
    co_await std::move(muting);
    if (!self) co_return;
  }
  if (isHost()) {
    auto publishing = publish();
    co_await std::move(publishing);
  }
}

// Everything local is cleared before the first wait, so the party is free for a new room at once;
// the server and the call are finished afterwards.
QCoro::Task<> MavuWatchParty::leave() {
  QPointer<MavuWatchParty> self(this);
  const QPointer<MavuApi> client = _client;
  const QString id = roomId();
  // Steps still waiting for the old room see the new number and stop.
  ++_generation;
  _poll.stop();
  _publishTimer.stop();
  _publishPending = false;
  _resyncing = false;
  QPointer<MavuWatchCall> call = _rtc;
  // A closing call must no longer reach the party, whose state is already reset.
  if (call) call->disconnect(this);
  _rtc = nullptr;
  _room.reset();
  // 0 is what trackRevision() gives without a room, so an attached player still matches.
  if (_playerTrackRevision) _playerTrackRevision = 0;
  openRooms().remove(id);
  _messages.clear();
  _sendError.reset();
  _messageCursor = 0;
  _signalCursor = 0;
  // The next room counts its own revisions, which may be lower than those of this one.
  _appliedRevision = -1;
  _switchingTrack = false;
  _queueBusy = false;
  _queueNotice.reset();
  _busy = false;
  _sending = false;
  notify();
  std::optional<QCoro::Task<>> leaving;
  // A QCoro task starts when it is made, so the request is already under way while the call
  // closes; its end is awaited last.
  if (!id.isEmpty()) leaving.emplace(leaveQuietly(client, id));
  if (call) {
    auto closing = call->close();
    try {
      co_await std::move(closing);
    } catch (...) {
    }
    if (call) call->deleteLater();
  }
  // After this wait the old room's sample no longer moves the player.
  while (self && _applying) {
    auto settled = mavuSignalOrGone(this, &MavuWatchParty::applySettled);
    co_await std::move(settled);
  }
  if (leaving) co_await std::move(*leaving);
}

// The form of leave() for a party that is going away: it cannot wait, so the closing of the call
// and the leave request are launched without an owner.
void MavuWatchParty::dispose() {
  if (_disposed) return;
  _disposed = true;
  detach();
  // The leave request runs on by itself; the party may go before it ends.
  const QString id = roomId();
  ++_generation;
  _poll.stop();
  _publishTimer.stop();
  openRooms().remove(id);
  if (_rtc) {
    QPointer<MavuWatchCall> call = _rtc;
    call->disconnect(this);
    // Without a parent the call is not deleted together with the party, and closeCall() can finish
    // and delete it.
    call->setParent(nullptr);
    mavuLaunch(nullptr, closeCall(call), "watch call close");
    _rtc = nullptr;
  }
  _room.reset();
  if (!id.isEmpty()) abandon(id);
}

// The result tells whether the server took the message. Blank text, a send under way or no room
// gives false without a request.
QCoro::Task<bool> MavuWatchParty::sendMessage(QString text) {
  const QString trimmed = text.trimmed();
  if (!_room || _sending || trimmed.isEmpty() || _disposed) co_return false;
  QPointer<MavuWatchParty> self(this);
  _sending = true;
  _sendError.reset();
  _error.reset();
  notify();
  const int g = _generation;
  try {
    auto sending = _operations.watchMessage(roomId(), trimmed);
    co_await std::move(sending);
    // The message has been delivered, so the answer stays true even if the party is gone.
    if (!self) co_return true;
    // Fetches the state at once, so the new message need not wait for the next poll.
    auto asking = requestState();
    co_await std::move(asking);
    if (!self) co_return true;
  } catch (...) {
    if (self && current(g)) {
      setFailure(_sendError, std::current_exception());
      _error = _sendError;
      notify();
      _sending = false;
      notify();
    }
    co_return false;
  }
  // After a leave the flag was already reset and may belong to a send in the next room.
  if (current(g)) {
    _sending = false;
    notify();
  }
  co_return true;
}

// Shares _busy with create() and join(), so an invitation and a start exclude each other.
QCoro::Task<> MavuWatchParty::invite(QStringList userIds) {
  if (!_room || _busy || userIds.isEmpty() || _disposed) co_return;
  QPointer<MavuWatchParty> self(this);
  _busy = true;
  _error.reset();
  notify();
  const int g = _generation;
  try {
    auto inviting = _operations.watchInvite(roomId(), userIds);
    co_await std::move(inviting);
    if (!self) co_return;
    auto asking = requestState();
    co_await std::move(asking);
  } catch (...) {
    if (self && current(g)) setFailure(_error, std::current_exception());
  }
  if (!self || !current(g)) co_return;
  _busy = false;
  notify();
}

// For guests in the foreground only: asks for the state and applies it with the tight tolerance of
// 120 ms.
QCoro::Task<> MavuWatchParty::resync() {
  if (_disposed || !_room || isHost() || !_inForeground || _resyncing) co_return;
  QPointer<MavuWatchParty> self(this);
  const int g = _generation;
  _resyncing = true;
  notify();
  std::exception_ptr failure;
  try {
    // requestState(true) during another request would merely wait for it and lose the force, so
    // that one is let finish first.
    if (_stateInFlight) {
      auto settled = mavuSignalOrGone(this, &MavuWatchParty::stateSettled);
      co_await std::move(settled);
    }
    if (self && current(g)) {
      auto asking = requestState(true);
      co_await std::move(asking);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (self && current(g)) {
    _resyncing = false;
    notify();
  }
  // Passed on after the flag is cleared, so the button state is right even when the caller gets an
  // exception.
  if (failure) std::rethrow_exception(failure);
}

// Host only, and not while the queue is changing. While _switchingTrack is set, publish() stays
// quiet, so the old track's position is not sent during the change.
QCoro::Task<bool> MavuWatchParty::selectTrack(QString trackId) {
  if (_disposed || !isHost() || _switchingTrack || _queueBusy || !isMusic() || trackId == *_trackId)
    co_return false;
  QPointer<MavuWatchParty> self(this);
  _switchingTrack = true;
  _error.reset();
  const int g = _generation;
  try {
    QCoro::Task<QJsonObject> switching =
        _operations.listeningSelectTrack(roomId(), trackId, trackRevision());
    const QJsonObject reply = co_await std::move(switching);
    if (!self || !current(g)) {
      if (self && _generation == g) _switchingTrack = false;
      co_return false;
    }
    // The reply must name both the wanted track and this room before anything is taken from it.
    if (idText(reply.value(QLatin1String("track_id"))) != trackId ||
        idText(reply.value(QLatin1String("room_id"))) != roomId()) {
      _error = QStringLiteral("Сервер не подтвердил смену трека");
      notify();
      _switchingTrack = false;
      co_return false;
    }
    auto accepting = accept(reply, g, false, 0);
    co_await std::move(accepting);
    if (!self) co_return false;
    if (current(g)) _switchingTrack = false;
    // accept() may have ignored the reply as outdated, so the answer is read from the track now
    // held.
    co_return _trackId == trackId;
  } catch (...) {
    if (self && current(g)) {
      setFailure(_error, std::current_exception());
      notify();
      _switchingTrack = false;
    }
  }
  co_return false;
}

// Changes the queue against the revisions the party knows, taken before the wait so that the reply
// can be compared with them. Problems go to _queueNotice and not to _error.
QCoro::Task<bool> MavuWatchParty::updateListeningQueue(MavuListeningQueueAction action,
                                                       bool autoplay,
                                                       std::optional<QString> trackId) {
  if (_disposed || !hasListeningQueue() || !isHost() || _switchingTrack || _queueBusy)
    co_return false;
  QPointer<MavuWatchParty> self(this);
  _queueBusy = true;
  _queueNotice.reset();
  notify();
  const int g = _generation;
  const qint64 q = queueRevision();
  const qint64 t = trackRevision();
  try {
    QCoro::Task<QJsonObject> changing =
        _operations.listeningUpdateQueue(roomId(), action, q, trackId, t, autoplay);
    const QJsonObject reply = co_await std::move(changing);
    if (!self || !current(g)) co_return false;
    // A missing queue_revision counts as -1 and is refused. The track may differ from the present
    // one, because a queue change can also move the room to another track.
    if (idText(reply.value(QLatin1String("room_id"))) != roomId() ||
        !reply.value(QLatin1String("queue")).isArray() ||
        integer(reply.value(QLatin1String("queue_revision")), -1) < q ||
        !matchesMedia(reply, true)) {
      _queueNotice = QStringLiteral("Сервер не подтвердил изменение очереди");
      _queueBusy = false;
      notify();
      co_return false;
    }
    auto accepting = accept(reply, g, false, 0);
    co_await std::move(accepting);
    if (!self || !current(g)) co_return false;
    const qint64 skipped = integer(reply.value(QLatin1String("queue_skipped")), 0);
    // With track revision 4 before and 2 tracks skipped, a reply at 5 reports the number skipped;
    // a reply still at 4 means the room did not move on, so the queue is called unavailable.
    if (skipped >= 1) {
      _queueNotice =
          integer(reply.value(QLatin1String("track_revision")), -1) == t
              ? QStringLiteral("Треки в очереди больше недоступны")
              : QStringLiteral("Недоступные треки пропущены: ") + QString::number(skipped);
    }
    _queueBusy = false;
    notify();
    co_return true;
  } catch (const MavuApiException& error) {
    if (self && current(g)) {
      _queueNotice = error.message();
      // A conflict suggests that the known revisions are old, so a fresh state is fetched; it is
      // launched because a catch block cannot await.
      if (error.statusCode() == 409) mavuLaunch(this, requestState(), "watch room state");
      _queueBusy = false;
      notify();
    }
  } catch (...) {
    if (self && current(g)) {
      _queueNotice = kGeneric;
      _queueBusy = false;
      notify();
    }
  }
  co_return false;
}
