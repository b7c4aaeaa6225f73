/*
 * Hosts a watch room with no real film: a clock acts as the player, and the host reacts to what
 * the room signals. start() attaches the clock and creates the room; from then on onChanged() does
 * the work, run by the party's change signal and by new video frames. It may run many times for
 * one event, so flags and sets of ids keep reports, greetings and answers from repeating. Replies
 * go through post() into a queue that drain() sends one after another.
 */
#include "mavu_watch_room_host.h"

#include <QJsonObject>
#include <QPointer>

#include "base/mavu_launch.h"
#include "services/cinema/mavu_cinema_operations.h"
#include "services/cinema/mavu_watch_rtc.h"
#include "services/gateway/mavu_api.h"
#include "services/realtime/mavu_video_renderer.h"

// Starts in the playing state. The length is at least one second, so a zero or negative duration
// cannot make the end timer fire without pause.
MavuClockWatchPlayer::MavuClockWatchPlayer(qint64 durationMs, QObject* parent)
    : MavuWatchPlayer(parent), _duration(std::max<qint64>(1000, durationMs)) {
  _since.start();
  _end.setSingleShot(true);
  // At the end the film starts again, a jump the room publishes.
  connect(&_end, &QTimer::timeout, this, [this] {
    _base = 0;
    _since.restart();
    _end.start(static_cast<int>(_duration / _rate));
    Q_EMIT positionChanged();
  });
  _end.start(static_cast<int>(_duration));
}

// While playing, the position is the base plus the elapsed time scaled by the rate: base 10000,
// 5000 ms elapsed and rate 2 give 20000. The cap covers a late end timer.
qint64 MavuClockWatchPlayer::positionMs() const {
  if (!_playing) return _base;
  return std::min(_duration, _base + static_cast<qint64>(_since.elapsed() * _rate));
}

QCoro::Task<> MavuClockWatchPlayer::play() {
  if (_playing) co_return;
  _since.restart();
  _playing = true;
  // The timer counts real time, so the film time left is divided by the rate: 50000 ms left at
  // rate 2 fires after 25000 ms.
  _end.start(static_cast<int>((_duration - _base) / _rate));
  Q_EMIT playingChanged();
}

QCoro::Task<> MavuClockWatchPlayer::pause() {
  if (!_playing) co_return;
  // Read before _playing is cleared; afterwards positionMs() would return the old base and the
  // time played since would be lost.
  _base = positionMs();
  _playing = false;
  _end.stop();
  Q_EMIT playingChanged();
}

QCoro::Task<> MavuClockWatchPlayer::seekTo(qint64 positionMs) {
  // A target outside the film is clamped. Seeking to the very end while playing sets a timer of 0
  // ms, so the film starts again on the next turn of the event loop.
  _base = std::clamp<qint64>(positionMs, 0, _duration);
  _since.restart();
  if (_playing) _end.start(static_cast<int>((_duration - _base) / _rate));
  Q_EMIT positionChanged();
  co_return;
}

QCoro::Task<> MavuClockWatchPlayer::setRate(double rate) {
  // The position so far is fixed at the old rate before the new one is stored; otherwise the time
  // already played would be rescaled and the position would jump. A rate of zero or less becomes
  // 1.
  _base = positionMs();
  _since.restart();
  _rate = rate > 0 ? rate : 1.0;
  if (_playing) _end.start(static_cast<int>((_duration - _base) / _rate));
  Q_EMIT rateChanged();
  co_return;
}

MavuWatchRoomHost::MavuWatchRoomHost(MavuApi& api, qint64 movieId, QString inviteUserId, Say say,
                                     MavuRtcMediaSources sources, QObject* parent)
    : QObject(parent),
      _invite(std::move(inviteUserId)),
      _say(std::move(say)),
      // The demo's films are a minute long.
      _player(60000),
      _party(std::make_unique<MavuWatchParty>(MavuCinemaOperations(api), movieId)) {
  _party->setCallFactory(MavuWatchRtc::factory(std::move(sources)));
  connect(_party.get(), &MavuWatchParty::changed, this, [this] { onChanged(); });
}

MavuWatchRoomHost::~MavuWatchRoomHost() { _party->dispose(); }

// The player is attached before the room is created. Both failures leave as exceptions, which the
// awaiting caller receives.
QCoro::Task<void> MavuWatchRoomHost::start() {
  _party->attach(&_player);
  auto creating = _party->create(_invite.isEmpty() ? QStringList() : QStringList{_invite});
  co_await std::move(creating);
  if (_party->error()) throw std::runtime_error(_party->error()->toStdString());
  if (!_party->room()) throw std::runtime_error("the room was not created");
}

void MavuWatchRoomHost::onChanged() {
  if (!_party->room()) return;
  if (!_reported) {
    _reported = true;
    _say(QStringLiteral("room %1 hosting").arg(_party->roomId()));
  }
  if (MavuWatchCall* call = _party->rtc()) {
    if (!_callStarted) {
      // Set before the launch, so a change signalled while the mode is being set does not start
      // the call again.
      _callStarted = true;
      if (auto* mesh = qobject_cast<MavuWatchRtc*>(call)) {
        connect(mesh, &MavuWatchRtc::remoteAudioLevel, this,
                [this](const QString& member, double decibels) {
                  // Louder than -45 dB counts as heard: -30 is reported, -60 is not.
                  if (decibels > -45 && !_heard.contains(member)) {
                    _heard.insert(member);
                    _say(QStringLiteral("room call heard %1").arg(member));
                  }
                });
      }
      mavuLaunch(this, call->setMode(QStringLiteral("video")), "room call");
    }
    for (const auto& [member, renderer] : call->remoteRenderers()) {
      if (renderer->frameCount() > 0 && !_seen.contains(member)) {
        _seen.insert(member);
        _say(QStringLiteral("room call saw %1").arg(member));
      }
      // One connection for each renderer. Its frames run onChanged() again, which is how the first
      // frame gets noticed above.
      if (!_watched.contains(renderer)) {
        _watched.insert(renderer);
        connect(renderer, &MavuVideoRenderer::frameChanged, this, [this] { onChanged(); });
      }
    }
    // One line whenever the call's state or a member's status changes.
    QStringList statuses;
    const QHash<QString, QString> status = call->peerStatus();
    for (auto it = status.begin(); it != status.end(); ++it)
      statuses << it.key() + QLatin1Char('=') + it.value();
    // QHash has no fixed order; unsorted, the same statuses could come out as a different line and
    // be printed again.
    statuses.sort();
    const QString line = QStringLiteral("room call %1 %2 %3")
                             .arg(call->mode(), statuses.join(QLatin1Char(',')), call->error())
                             .trimmed();
    if (line != _callLine) {
      _callLine = line;
      _say(line);
    }
  }
  const QString self = _party->selfId();
  const QString title = _party->room()
                            ->state()
                            .value(QLatin1String("movie"))
                            .toObject()
                            .value(QLatin1String("title"))
                            .toString();
  for (const MavuWatchMember& member : _party->members()) {
    // Ids are kept after a member leaves, so someone who comes back is not greeted twice.
    if (member.userId == self || _greeted.contains(member.userId)) continue;
    _greeted.insert(member.userId);
    _say(QStringLiteral("room joined %1").arg(member.userId));
    const QString name = member.name.isEmpty() ? QStringLiteral("друг") : member.name;
    post(QStringLiteral("Привет, %1! Включил «%2», смотрим вместе.").arg(name, title));
  }
  for (const MavuWatchMessage& message : _party->messages()) {
    // Skipping its own messages keeps the host from answering its answers without end.
    if (message.userId == self || _answered.contains(message.id)) continue;
    _answered.insert(message.id);
    _say(QStringLiteral("room message from %1: %2").arg(message.userId, message.text));
    post(QStringLiteral("Получено: ") + message.text);
  }
}

void MavuWatchRoomHost::post(const QString& text) {
  _outbox.append(text);
  // While drain() runs, appending is enough: its loop takes the new text too.
  if (!_posting) mavuLaunch(this, drain(), "room messages");
}

// The room takes one message at a time from each member.
QCoro::Task<void> MavuWatchRoomHost::drain() {
  QPointer<MavuWatchRoomHost> self(this);
  _posting = true;
  while (self && !_outbox.isEmpty()) {
    // Taken out before sending, so a refused message is reported and not tried again.
    const QString text = _outbox.takeFirst();
    auto sending = _party->sendMessage(text);
    const bool sent = co_await std::move(sending);
    if (!self) co_return;
    _say((sent ? QStringLiteral("room sent %1") : QStringLiteral("room not sent %1")).arg(text));
  }
  if (self) _posting = false;
}
