/*
 * Starts, switches and tears down the media player behind one feed video, announcing visible steps
 * through changed(). start() pauses the player in the process-wide slot, takes the playback focus
 * for a new one and only then records it there and loads it; disposePlayer() undoes this for
 * leave() and retry(). The state can be destroyed while a coroutine waits, so start() and retry()
 * hold a QPointer to it and test that before touching members again. leave() clears _shown for
 * good, and no later start makes a player.
 */
#include "services/feed/mavu_feed_video_state.h"

#include "base/mavu_launch.h"
#include "services/feed/mavu_feed_rules.h"
#include "services/gateway/mavu_playback_focus.h"
#include "services/media_player/mavu_media_player.h"
#include "services/session/mavu_native_push.h"

#include <stdexcept>

namespace {

// The slot doesn't own the player: its QPointer turns null by itself when the player is destroyed.
QPointer<MavuMediaPlayer>& lastStartedSlot() {
  static QPointer<MavuMediaPlayer> slot;
  return slot;
}

// The pause of the video started before; its failure is this start's failure.
QCoro::Task<void> pausePrevious(QPointer<MavuMediaPlayer> previous) {
  if (!previous) co_return;
  auto pausing = previous->pause();
  co_await std::move(pausing);
}

QCoro::Task<void> activate(MavuMediaPlayer* player) {
  auto focus = MavuPlaybackFocus::activate(player);
  co_await std::move(focus);
}

}  // namespace

MavuFeedVideoState::MavuFeedVideoState(QString poster, MavuVideoSources sources,
                                       std::function<void()> onOpenWeb, QObject* parent)
    : QObject(parent), _sources(std::move(sources)), _onOpenWeb(std::move(onOpenWeb)) {
  if (mavu::feed::validMediaUrl(poster)) _poster = QUrl(poster);
}

// Nothing is announced while going: the owner may be half destroyed.
MavuFeedVideoState::~MavuFeedVideoState() {
  blockSignals(true);
  leave();
}

MavuMediaPlayer* MavuFeedVideoState::lastStarted() { return lastStartedSlot().data(); }

QStringList MavuFeedVideoState::qualities() const {
  QStringList out;
  for (const auto& [label, url] : _sources) out.append(label);
  return out;
}

std::optional<QUrl> MavuFeedVideoState::sourceOf(const QString& label) const {
  for (const auto& [key, url] : _sources) {
    if (key == label) return url;
  }
  return std::nullopt;
}

std::optional<QUrl> MavuFeedVideoState::offlineSource() const {
  const std::optional<QString> label =
      _quality ? _quality : mavu::feed::initialVideoQuality(_sources);
  if (!label) return std::nullopt;
  return sourceOf(*label);
}

QCoro::Task<void> MavuFeedVideoState::start() {
  // A second press while loading or with a player does nothing. retry() gets past the _player test
  // because it disposes of the player first.
  if (_loading || _player) co_return;
  const std::optional<QString> label = mavu::feed::initialVideoQuality(_sources);
  if (!label) {
    if (_onOpenWeb) _onOpenWeb();
    co_return;
  }
  QPointer<MavuFeedVideoState> self(this);
  _loading = true;
  _error.reset();
  Q_EMIT changed();
  try {
    auto pausing = pausePrevious(lastStartedSlot());
    co_await std::move(pausing);
    // The tile may have gone while the other video paused.
    if (!self || !_shown) co_return;
    // Held locally until the focus is taken, so an early return or an exception destroys it and
    // _player never shows a half-prepared one.
    auto player = std::make_unique<MavuMediaPlayer>(MavuMediaPlayer::Output::Video);
    // Thrown into the catch below, so a player that can't be set up ends as an error text on the
    // tile.
    if (!player->isReady()) throw std::runtime_error(player->errorText().toStdString());
    MavuMediaPlayer* made = player.get();
    QPointer<MavuMediaPlayer> guard(made);
    auto focusing = activate(made);
    co_await std::move(focusing);
    if (!self || !_shown || !guard) co_return;
    lastStartedSlot() = made;
    // The connection is kept so that disposePlayer() can cut it before the player goes.
    _errors = connect(made, &MavuMediaPlayer::errorOccurred, this, [this](const QString& text) {
      if (!_shown || text.trimmed().isEmpty()) return;
      _error = QStringLiteral("Не удалось воспроизвести видео: ") + text.trimmed();
      Q_EMIT changed();
    });
    _player = std::move(player);
    _quality = *label;
    Q_EMIT changed();
    _player->load(sourceOf(*label)->toString());
  } catch (const std::exception&) {
    const QString why = mavu::feed::failureText(std::current_exception());
    // Without self there is no member left to write to, so the failure is dropped.
    if (self && _shown) _error = QStringLiteral("Ошибка воспроизведения: ") + why;
  }
  if (!self || !_shown) co_return;
  _loading = false;
  Q_EMIT changed();
}

QCoro::Task<void> MavuFeedVideoState::retry() {
  QPointer<MavuFeedVideoState> self(this);
  // Disposing also resets the quality, so the new start begins again from the initial one.
  disposePlayer();
  auto stopping = MavuNativePush::stopMedia(QStringLiteral("video"));
  co_await std::move(stopping);
  if (!self || !_shown) co_return;
  _error.reset();
  Q_EMIT changed();
  auto starting = start();
  co_await std::move(starting);
}

QCoro::Task<void> MavuFeedVideoState::setQuality(QString label) {
  const std::optional<QUrl> source = sourceOf(label);
  // Choosing the current quality again must not reload the video. Before a start there is no
  // player to switch, so the choice is ignored as well.
  if (!source || !_player || label == _quality) co_return;
  // Position and pause state are read before the load replaces the source they belong to.
  const double position = _player->position();
  const bool playing = !_player->isPaused();
  const std::optional<QString> previous = _quality;
  // The new label is shown before the load; the old one is kept to put back if the load is refused
  // with a negative result.
  _quality = label;
  _error.reset();
  Q_EMIT changed();
  // The start position goes with the load itself: a seek right after it
  // would be lost while the new source opens.
  if (_player->load(source->toString(), position > 0 ? position : 0) < 0) {
    if (!_shown) co_return;
    _quality = previous;
    _error = QStringLiteral("Не удалось переключить качество: ") + _player->errorText();
    Q_EMIT changed();
    co_return;
  }
  // A video that was paused before the switch stays paused in the new quality.
  if (!playing) _player->setPaused(true);
}

void MavuFeedVideoState::leave() {
  // Makes a second call harmless: the destructor runs leave() again after the video has already
  // left the screen.
  if (!_shown) return;
  _shown = false;
  disposePlayer();
  mavuLaunch(nullptr, MavuNativePush::stopMedia(QStringLiteral("video")), "Feed video stop");
}

void MavuFeedVideoState::disposePlayer() {
  // Cut first, so an error raised during the teardown can't write to this state.
  QObject::disconnect(_errors);
  if (!_player) return;
  // Another video may have taken the slot since, and its entry must stay.
  if (lastStartedSlot() == _player.get()) lastStartedSlot() = nullptr;
  // The focus is released while the pointer still names a living player, so this comes before the
  // reset.
  MavuPlaybackFocus::release(_player.get());
  _player.reset();
  _quality.reset();
  Q_EMIT changed();
}
