/*
 * Keeps one track's details and player, and a set of such states by media id. load() starts a
 * request and hands back a future that the getters read without waiting; toggle() waits for it,
 * builds a player when there is none, takes the playback focus and plays. Each request raises
 * _generation and player callbacks compare addresses, so work resumed after a wait can tell that
 * its request or player was replaced. The shown position comes from the drag, then the pending
 * seek, then the player.
 */
#include "widgets/composer/mavu_chat_music_attachment_state.h"

#include <QtCore/QPromise>
#include <QtCore/QSet>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_playback_focus.h"
#include "services/media_player/mavu_media_player.h"
#include "services/messenger/mavu_chat_operations.h"
#include "widgets/composer/mavu_composer_texts.h"

namespace {

std::chrono::milliseconds steadyNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

// Tells once that the watched entry opened or ended; an object of the waiting
// task's own, so the wait also ends when the player goes first.
class EntryWatch : public QObject {
  Q_OBJECT

 public:
  void settle(QString error) {
    if (std::exchange(_done, true)) return;
    Q_EMIT settled(error);
  }

 Q_SIGNALS:
  void settled(const QString& error);

 private:
  bool _done = false;
};

// Waits until the player has opened `entry`; fails with its error, or when
// the player goes first.
QCoro::Task<void> entryOpened(MavuMediaPlayer* player, qint64 entry) {
  // The connections below have this object as their context, so they go when the task ends and
  // frees it.
  auto watch = std::make_unique<EntryWatch>();
  EntryWatch* relay = watch.get();
  QObject::connect(player, &MavuMediaPlayer::entryLoaded, relay, [relay, entry](qint64 loaded) {
    if (loaded == entry) relay->settle(QString());
  });
  QObject::connect(player, &MavuMediaPlayer::entryEnded, relay,
                   [relay, entry](qint64 ended, const QString& text) {
                     // An end without a text still needs a non-empty error, because the empty
                     // string stands for an opened entry.
                     if (ended == entry)
                       relay->settle(text.isEmpty() ? QStringLiteral("ended") : text);
                   });
  QObject::connect(player, &MavuMediaPlayer::destroyed, relay,
                   [relay] { relay->settle(QStringLiteral("player gone")); });
  auto ending = mavuSignalOrGone(relay, &EntryWatch::settled);
  const std::optional<QString> error = co_await std::move(ending);
  if (error == QStringLiteral("player gone")) throw MavuStateError(*error);
  if (error && !error->isEmpty()) throw MavuApiException(*error);
}

}  // namespace

MavuChatMusicAttachmentState::MavuChatMusicAttachmentState(MavuChatOperations& chat,
                                                           QString mediaId, QObject* parent)
    : QObject(parent),
      _chat(&chat),
      _mediaId(std::move(mediaId)),
      _clock(steadyNow),
      _makePlayer(
          [] { return std::make_unique<MavuMediaPlayer>(MavuMediaPlayer::Output::Audio); }) {}

MavuChatMusicAttachmentState::~MavuChatMusicAttachmentState() { releasePlayer(); }

// The same track on the same operations object keeps its player and details. Otherwise load()
// raises the generation, so a late answer for the old track no longer causes a redraw.
void MavuChatMusicAttachmentState::reset(MavuChatOperations& chat, QString mediaId) {
  if (_chat == &chat && _mediaId == mediaId) return;
  releasePlayer();
  _chat = &chat;
  _mediaId = std::move(mediaId);
  _busy = false;
  _failed = false;
  _drag.reset();
  _details = load();
  Q_EMIT changed();
}

// The caller must store the future in _details. The age counts from the asking, not from the
// answer, so a slow reply does not make the details look younger.
QFuture<MavuChatMusicDetails> MavuChatMusicAttachmentState::load() {
  _detailsAsked = true;
  _loadedAt = _clock();
  auto promise = std::make_shared<QPromise<MavuChatMusicDetails>>();
  promise->start();
  QFuture<MavuChatMusicDetails> future = promise->future();
  mavuLaunch(this, fetch(++_generation, promise), "Music details");
  return future;
}

QCoro::Task<void> MavuChatMusicAttachmentState::fetch(
    int generation, std::shared_ptr<QPromise<MavuChatMusicDetails>> promise) {
  QPointer<MavuChatMusicAttachmentState> self(this);
  // The operations object lives as long as the client, beyond this state.
  MavuChatOperations* chat = _chat;
  const QString mediaId = _mediaId;
  try {
    auto asking = chat->chatMusicAttachment(mediaId);
    const MavuChatMusicDetails details = co_await std::move(asking);
    promise->addResult(details);
  } catch (...) {
    promise->setException(std::current_exception());
  }
  // Finished even if this state is gone or the request was replaced, so whoever waits on the
  // future wakes up; it must precede changed(), as details() tests isFinished().
  promise->finish();
  // Redraw for this request, unless it was replaced meanwhile.
  if (self && generation == _generation) Q_EMIT changed();
}

// A failed request counts as asked, so showing the attachment again does not repeat it; reload()
// does.
void MavuChatMusicAttachmentState::ensureLoaded() {
  if (_detailsAsked) return;
  _details = load();
}

MavuChatMusicAttachmentState::Details MavuChatMusicAttachmentState::details() const {
  if (!_detailsAsked || !_details.isFinished()) return Details::pending;
  // result() does not block here, since the future is finished; it throws again what fetch()
  // stored.
  try {
    (void)_details.result();
    return Details::ready;
  } catch (...) {
    return Details::failed;
  }
}

QString MavuChatMusicAttachmentState::title() const {
  if (details() == Details::ready) return _details.result().title;
  return composerText(QStringLiteral("Музыка"));
}

QString MavuChatMusicAttachmentState::subtitle() const {
  switch (details()) {
    case Details::failed:
      return composerText(QStringLiteral("Трек недоступен"));
    case Details::pending:
      return _failed ? composerText(QStringLiteral("Не удалось воспроизвести"))
                     : composerText(QStringLiteral("Загружаем трек…"));
    case Details::ready:
      break;
  }
  if (_failed) return composerText(QStringLiteral("Не удалось воспроизвести"));
  return _details.result().artist;
}

bool MavuChatMusicAttachmentState::playing() const {
  return _player && !_player->isPaused() && !_player->isIdle() && !_player->atEnd();
}

qint64 MavuChatMusicAttachmentState::durationMs() const {
  // The player counts in seconds: 215.4 becomes 215400.
  return _player ? qint64(std::llround(_player->duration() * 1000)) : 0;
}

qint64 MavuChatMusicAttachmentState::shownPositionMs() const {
  const qint64 position = _drag        ? *_drag
                          : _seekingTo ? *_seekingTo
                          : _player    ? qint64(std::llround(_player->position() * 1000))
                                       : 0;
  // Without a player the duration is 0 and so is the result; with 215400 ms a drag to 250000 shows
  // 215400.
  return std::clamp<qint64>(position, 0, std::max<qint64>(0, durationMs()));
}

bool MavuChatMusicAttachmentState::seekBarShown() const {
  return _player && !_failed && durationMs() >= 1;
}

void MavuChatMusicAttachmentState::reload() {
  _details = load();
  Q_EMIT changed();
}

void MavuChatMusicAttachmentState::releasePlayer() {
  QObject::disconnect(_errors);
  _seekingTo.reset();
  // Emptied before the release, so handlers that compare _player with their target ignore what the
  // old player still reports. The player itself is destroyed at the end of this method.
  std::unique_ptr<MavuMediaPlayer> player = std::move(_player);
  if (!player) return;
  MavuPlaybackFocus::release(player.get());
}

QCoro::Task<void> MavuChatMusicAttachmentState::toggle() {
  if (_busy) co_return;
  QPointer<MavuChatMusicAttachmentState> self(this);
  ensureLoaded();
  // Taken before _failed is cleared below: after a failure a press goes the play way, even if the
  // player still runs.
  const bool pause = _player && playing() && !_failed;
  // Read before releasePlayer() drops the player and the pending seek, so a refreshed track goes
  // on where it was: a pending seek to 61500 ms starts at 61.5 s.
  const double start = !_player || _player->atEnd() ? 0
                       : _seekingTo                 ? double(*_seekingTo) / 1000.0
                                                    : _player->position();
  const bool refresh = _failed || _clock() - _loadedAt >= kLinkAge;
  _busy = true;
  _failed = false;
  Q_EMIT changed();
  try {
    if (pause) {
      auto pausing = _player->pause();
      co_await std::move(pausing);
    } else {
      if (refresh) {
        releasePlayer();
        _details = load();
        Q_EMIT changed();
      }
      // Read after the refresh has started its own request; a reset() or reload() that asks anew
      // during the wait changes the number, and then nothing is played.
      const int generation = _generation;
      const QFuture<MavuChatMusicDetails> pending = _details;
      auto settling = qCoro(pending).waitForFinished();
      co_await std::move(settling);
      if (self && generation == _generation) {
        const MavuChatMusicDetails found = pending.result();
        MavuMediaPlayer* target = _player.get();
        if (!target) {
          _player = _makePlayer();
          target = _player.get();
          _errors = connect(target, &MavuMediaPlayer::errorOccurred, this, [this, target] {
            // A report from a player replaced meanwhile must not mark its successor as failed.
            if (_player.get() != target) return;
            _failed = true;
            Q_EMIT changed();
          });
          for (auto signal : {&MavuMediaPlayer::pausedChanged, &MavuMediaPlayer::eofChanged}) {
            connect(target, signal, this, &MavuChatMusicAttachmentState::changed);
          }
          connect(target, &MavuMediaPlayer::positionChanged, this, [this, target](double at) {
            if (_player.get() != target) return;
            // Reports from before the seek are late: the bar stays at the
            // seek's place until the player tells it is there.
            if (_seekingTo && std::abs(qint64(std::llround(at * 1000)) - *_seekingTo) <= kSeekNear)
              _seekingTo.reset();
            Q_EMIT changed();
          });
          connect(target, &MavuMediaPlayer::eofChanged, this, [this, target](bool atEnd) {
            // At the end no report near the sought place may follow, and the bar would stay there.
            if (_player.get() == target && atEnd) _seekingTo.reset();
          });
          connect(target, &MavuMediaPlayer::durationChanged, this,
                  &MavuChatMusicAttachmentState::changed);
          if (!target->isReady()) throw MavuApiException(target->errorText());
          // Held paused until the entry is open and the focus is taken; play() below starts the
          // sound.
          target->setPaused(true);
          const qint64 entry = target->load(found.url, start);
          if (entry < 0) throw MavuApiException(target->errorText());
          auto opening = entryOpened(target, entry);
          co_await std::move(opening);
        } else if (target->atEnd()) {
          target->seek(0);
        }
        // Every wait gives time for the state to go or the player to be replaced, so both are
        // tested before target is used again.
        if (self && _player.get() == target) {
          auto focusing = MavuPlaybackFocus::activate(target);
          co_await std::move(focusing);
          if (self && _player.get() == target) target->play();
        }
      }
    }
  } catch (...) {
    // Makes the next press ask for fresh details and build a new player.
    if (self) _failed = true;
  }
  if (!self) co_return;
  _busy = false;
  Q_EMIT changed();
}

void MavuChatMusicAttachmentState::drag(qint64 milliseconds) {
  if (_busy) return;
  _drag = milliseconds;
  Q_EMIT changed();
}

QCoro::Task<void> MavuChatMusicAttachmentState::seek(qint64 milliseconds) {
  MavuMediaPlayer* player = _player.get();
  if (!player) co_return;
  try {
    if (!player->isReady()) throw MavuApiException(player->errorText());
    player->seek(double(milliseconds) / 1000.0);
    // Clamped like the shown position: past the end no report might come near the raw value, and
    // the bar would wait for it in vain.
    _seekingTo = std::clamp<qint64>(milliseconds, 0, std::max<qint64>(0, durationMs()));
  } catch (...) {
    if (_player.get() == player) _failed = true;
  }
  // A newer drag has another value and must stay.
  if (_player.get() == player && _drag == milliseconds) _drag.reset();
  Q_EMIT changed();
  co_return;
}

// ---- Per conversation ----

MavuChatMusicAttachments::MavuChatMusicAttachments(MavuChatOperations& chat, QObject* parent)
    : QObject(parent), _chat(chat) {}

// The reference holds until keepOnly() drops the track or this object goes, as the state is its
// child. Ids with equal keys share one state, and changed() then carries the id asked for first.
MavuChatMusicAttachmentState& MavuChatMusicAttachments::of(const QString& mediaId) {
  const QString key = MavuChatMusicAttachmentState::key(mediaId);
  if (MavuChatMusicAttachmentState* found = _states.value(key)) return *found;
  auto* state = new MavuChatMusicAttachmentState(_chat, mediaId, this);
  connect(state, &MavuChatMusicAttachmentState::changed, this,
          [this, mediaId] { Q_EMIT changed(mediaId); });
  _states.insert(key, state);
  return *state;
}

void MavuChatMusicAttachments::keepOnly(const QStringList& kept) {
  QSet<QString> keys;
  for (const QString& id : kept) keys.insert(MavuChatMusicAttachmentState::key(id));
  for (auto it = _states.begin(); it != _states.end();) {
    if (keys.contains(it.key())) {
      ++it;
      continue;
    }
    // Deleted later, since the call may come from a slot of this state's own changed(); it leaves
    // the map at once, so of() would make a new one.
    it.value()->deleteLater();
    it = _states.erase(it);
  }
}

#include "mavu_chat_music_attachment_state.moc"
