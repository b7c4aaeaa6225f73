/*
 * Loads and keeps what a conversation's media show, keyed by id: photo previews, circle posters,
 * voice, music, transcripts and video circles. Callers read the current state at once; what is
 * absent is fetched by coroutines, and changed(id) tells when to read again, with resized(id)
 * added where the height may differ. A coroutine checks after a wait that the shelf still exists
 * before touching it, and voice and circles also compare a generation number to drop outdated
 * work. A shelf has one voice at a time, while the active circle is shared by all shelves through
 * a static slot.
 */
#include "screens/messenger/chat_media_shelf.h"

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <utility>

#include "base/mavu_launch.h"
#include "screens/messenger/mavu_voice_transcript.h"
#include "services/appearance/mavu_image_loader.h"
#include "services/media_player/mavu_media_player.h"
#include "services/media_player/mavu_video_frames.h"
#include "services/messenger/mavu_chat_video_cache.h"
#include "services/messenger/mavu_video_poster.h"
#include "widgets/composer/mavu_chat_music_attachment_state.h"

ChatMediaShelf::ChatMediaShelf(MavuChatOperations& chat, MavuChatMediaAddresses::Clock clock,
                               QObject* parent)
    : QObject(parent), _chat(chat), _addresses(chat, std::move(clock)) {}

// The one circle playing in the program: a shelf and its attachment id.
namespace {
struct ActiveCircle {
  // QPointer becomes null when the shelf is destroyed, so the slot cannot point to a dead one.
  QPointer<ChatMediaShelf> shelf;
  QString id;
};
ActiveCircle& activeCircleSlot() {
  static ActiveCircle slot;
  return slot;
}
}  // namespace

// The playback state of one circle. The player is owned here; frames is a plain pointer that
// forgetCircle deletes before it lets go of the player the frames were built on.
struct ChatMediaShelf::Circle {
  std::unique_ptr<MavuMediaPlayer> player;
  MavuVideoFrames* frames = nullptr;
  ChatCircleLook look;
  bool visible = false;
  // Blocks automatic starts until the user presses again or the circle leaves the view.
  bool pausedByUser = false;
  // Raised for each opening and each teardown; an openCircle holding an older number gives up when
  // it resumes.
  quint64 generation = 0;
};

ChatMediaShelf::~ChatMediaShelf() {
  // Disconnected first, so that the player's own destruction cannot signal into a shelf that is
  // half gone.
  if (_player) _player->disconnect(this);
  for (auto& [id, circle] : _circles) forgetCircle(*circle);
}

QString ChatMediaShelf::timeLabel(qint64 ms) {
  // Negative times count as zero and part seconds are dropped: 65400 ms gives 01:05. Minutes do
  // not roll over into hours, so 3725000 ms gives 62:05.
  const qint64 seconds = qMax<qint64>(0, ms) / 1000;
  return QStringLiteral("%1:%2")
      .arg(seconds / 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void ChatMediaShelf::wantPreview(const QString& id, qreal devicePixelRatio) {
  PhotoEntry& entry = _previews[id];
  // The state leaves none before the load is launched, so calling this on each repaint starts one
  // load only. A failed entry also stops here until retryPreview removes it.
  if (entry.state != Preview::none) return;
  entry.state = Preview::loading;
  mavuLaunch(this, loadPreview(id, devicePixelRatio), "photo preview");
}

ChatMediaShelf::Preview ChatMediaShelf::previewState(const QString& id) const {
  return _previews.value(id).state;
}

void ChatMediaShelf::retryPreview(const QString& id) {
  // The address is dropped along with the entry, so the next try asks for it again. No load starts
  // here: the listener of changed() has to call wantPreview.
  _addresses.forget(id);
  _previews.remove(id);
  Q_EMIT changed(id);
}

// Turns any exception into an empty string, so callers have one failure to test for. The id is
// taken by value because the coroutine outlives the call, and a reference could dangle after the
// first wait.
QCoro::Task<QString> ChatMediaShelf::addressOrNothing(QString id) {
  try {
    const QFuture<QString> asking = _addresses.address(id);
    const QString address = co_await asking;
    co_return address;
  } catch (...) {
    co_return QString();
  }
}

QCoro::Task<void> ChatMediaShelf::loadPreview(QString id, qreal devicePixelRatio) {
  QPointer<ChatMediaShelf> self(this);
  auto asking = addressOrNothing(id);
  const QString address = co_await std::move(asking);
  // The shelf may have been destroyed during the wait, and from here on its members are used.
  if (!self) co_return;
  if (address.isEmpty()) {
    _previews[id].state = Preview::failed;
    Q_EMIT changed(id);
    co_return;
  }
  mavuPreviewImage(this, QUrl(address), kPhotoWidth, devicePixelRatio,
                   [this, id](const QImage& image) {
                     PhotoEntry& entry = _previews[id];
                     entry.image = image;
                     entry.state = image.isNull() ? Preview::failed : Preview::ready;
                     Q_EMIT changed(id);
                   });
}

ChatVoiceLook ChatMediaShelf::voice(const QString& id) const {
  // One voice state is kept for the whole shelf, so any other id gets a default look.
  return id == _voiceId ? _voice : ChatVoiceLook{};
}

void ChatMediaShelf::forgetPlayer() {
  // Makes a startVoice still waiting for its address stale, even when there is no player yet.
  ++_voiceGeneration;
  if (_player) {
    // Possibly inside one of the player's own signals: let it finish first.
    _player->disconnect(this);
    _player->stop();
    _player.release()->deleteLater();
  }
}

void ChatMediaShelf::stopVoice() {
  // The id is copied because it is cleared before the signal, which goes out last so that
  // listeners already read the reset state.
  const QString id = _voiceId;
  forgetPlayer();
  _voiceId.clear();
  _voice = {};
  if (!id.isEmpty()) Q_EMIT changed(id);
}

void ChatMediaShelf::toggleVoice(const QString& id) {
  // For the current voice a press is ignored while busy, pauses when playing, and resumes a player
  // that still holds its entry. After a failure or with an idle player it falls through to a new
  // start below. Another id stops the old voice first.
  if (id == _voiceId) {
    if (_voice.busy) return;
    if (_player && _voice.playing) {
      _player->setPaused(true);
      _voice.playing = false;
      Q_EMIT changed(id);
      return;
    }
    if (_player && !_player->isIdle()) {
      _player->play();
      _voice.playing = true;
      Q_EMIT changed(id);
      return;
    }
  } else {
    stopVoice();
  }
  _voiceId = id;
  _voice = {};
  _voice.busy = true;
  Q_EMIT changed(id);
  // The raised number is handed to the coroutine, so of two quick starts only the later one still
  // matches when its address arrives.
  mavuLaunch(this, startVoice(id, ++_voiceGeneration), "voice");
}

QCoro::Task<void> ChatMediaShelf::startVoice(QString id, quint64 generation) {
  QPointer<ChatMediaShelf> self(this);
  auto asking = addressOrNothing(id);
  const QString address = co_await std::move(asking);
  // Stale: another voice started, or the page stopped playback meanwhile.
  if (!self || generation != _voiceGeneration || id != _voiceId) co_return;
  // _voiceId stays set, so voice(id) goes on reporting the failure. As the player is gone and busy
  // is off, the next toggleVoice with this id starts afresh.
  const auto failed = [this, id] {
    _addresses.forget(id);
    forgetPlayer();
    _voice = {};
    _voice.failed = true;
    Q_EMIT changed(id);
  };
  if (address.isEmpty()) {
    failed();
    co_return;
  }
  _player = std::make_unique<MavuMediaPlayer>(MavuMediaPlayer::Output::Audio);
  if (!_player->isReady()) {
    failed();
    co_return;
  }
  MavuMediaPlayer* player = _player.get();
  // The handlers are connected before load(), so nothing the player reports while opening is
  // missed. Its times are in seconds and become whole milliseconds: 1.5 turns into 1500.
  connect(player, &MavuMediaPlayer::positionChanged, this, [this, id](double seconds) {
    _voice.positionMs = qint64(seconds * 1000);
    Q_EMIT changed(id);
  });
  connect(player, &MavuMediaPlayer::durationChanged, this, [this, id](double seconds) {
    _voice.durationMs = qint64(seconds * 1000);
    Q_EMIT changed(id);
  });
  // The player is kept at the end; whether the next press resumes it or opens the voice again
  // depends on its isIdle().
  connect(player, &MavuMediaPlayer::eofChanged, this, [this, id](bool atEnd) {
    if (!atEnd) return;
    _voice.playing = false;
    Q_EMIT changed(id);
  });
  // busy lasts until this signal, so presses during loading are ignored.
  connect(player, &MavuMediaPlayer::entryLoaded, this, [this, id] {
    _voice.busy = false;
    _voice.playing = true;
    Q_EMIT changed(id);
  });
  connect(player, &MavuMediaPlayer::errorOccurred, this, [failed](const QString&) { failed(); });
  if (player->load(address) < 0) failed();
}

void ChatMediaShelf::setVideos(MavuChatVideoCache* videos, QString host) {
  // Held as a plain pointer and used across waits in the coroutines, so the cache must outlive the
  // work started here. With null, wantPoster does nothing and circles play straight from their
  // address.
  _videos = videos;
  _host = std::move(host);
}

void ChatMediaShelf::wantPoster(const QString& id) {
  if (!_videos) return;
  PhotoEntry& entry = _posters[id];
  if (entry.state != Preview::none) return;
  const std::optional<QByteArray> kept =
      MavuChatPosters::shared().find(MavuChatPosters::key(_host, id));
  // A stored poster is decoded at once and no changed() is sent, so the caller should read the
  // state after this call returns.
  if (kept) {
    entry.image = QImage::fromData(*kept, "JPEG");
    entry.state = entry.image.isNull() ? Preview::failed : Preview::ready;
    return;
  }
  entry.state = Preview::loading;
  mavuLaunch(this, loadPoster(id), "circle poster");
}

QCoro::Task<void> ChatMediaShelf::loadPoster(QString id) {
  QPointer<ChatMediaShelf> self(this);
  MavuChatVideoCache* videos = _videos;
  auto finding = videos->cachedVideo(id);
  std::optional<QString> path = co_await std::move(finding);
  if (!self) co_return;
  // No cached video: the whole file is fetched into the cache, since the poster is made from a
  // local path. If any step yields nothing, path stays empty and the entry ends as failed.
  if (!path) {
    auto asking = addressOrNothing(id);
    const QString address = co_await std::move(asking);
    if (!self) co_return;
    if (!address.isEmpty()) {
      auto caching = videos->cacheVideo(id, address);
      path = co_await std::move(caching);
      if (!self) co_return;
    }
  }
  QByteArray jpeg;
  if (path) {
    QFuture<QByteArray> making = mavuVideoPoster(*path);
    jpeg = co_await std::move(making);
    if (!self) co_return;
  }
  // Looked up only after the last wait, because _posters may have changed while the coroutine was
  // suspended and an earlier reference could be invalid.
  PhotoEntry& entry = _posters[id];
  // Nothing is remembered for a poster that could not be made.
  if (!jpeg.isEmpty()) MavuChatPosters::shared().store(MavuChatPosters::key(_host, id), jpeg);
  entry.image = jpeg.isEmpty() ? QImage() : QImage::fromData(jpeg, "JPEG");
  entry.state = entry.image.isNull() ? Preview::failed : Preview::ready;
  Q_EMIT changed(id);
}

void ChatMediaShelf::setMusic() {
  if (_music) return;
  _music = new MavuChatMusicAttachments(_chat, this);
  connect(_music, &MavuChatMusicAttachments::changed, this, [this](const QString& id) {
    MavuChatMusicAttachmentState& state = _music->of(id);
    // changed() goes out on each update, resized() only when the seek bar appears or disappears.
    // An id seen for the first time counts as having no bar.
    const bool shown = state.seekBarShown();
    bool& was = _musicSeekShown[id];
    Q_EMIT changed(id);
    if (shown != was) {
      was = shown;
      Q_EMIT resized(id);
    }
  });
}

MavuChatMusicAttachmentState* ChatMediaShelf::music(const QString& id) {
  if (!_music) return nullptr;
  MavuChatMusicAttachmentState& state = _music->of(id);
  // Asking for the state also sets its loading going, so pressMusic and seekMusic can rely on it
  // too.
  state.ensureLoaded();
  return &state;
}

void ChatMediaShelf::pressMusic(const QString& id) {
  MavuChatMusicAttachmentState* state = music(id);
  if (!state || state->busy()) return;
  // After a failed load a press means another try, not playback; while details are neither failed
  // nor ready the press is ignored.
  if (state->details() == MavuChatMusicAttachmentState::Details::failed) {
    state->reload();
    return;
  }
  if (state->details() != MavuChatMusicAttachmentState::Details::ready) return;
  mavuLaunch(state, state->toggle(), "chat music");
}

void ChatMediaShelf::seekMusic(const QString& id, double fraction) {
  MavuChatMusicAttachmentState* state = music(id);
  if (!state || state->busy() || !state->seekBarShown()) return;
  // The fraction is held to 0 to 1 before scaling: 0.25 of 200000 ms seeks to 50000, and 1.2 goes
  // to the end.
  const qint64 to = qRound64(std::clamp(fraction, 0.0, 1.0) * double(state->durationMs()));
  state->drag(to);
  mavuLaunch(state, state->seek(to), "chat music seek");
}

int ChatMediaShelf::galleryPage(const QString& key, int count) const {
  // The stored page is fitted to the present count, as a gallery may have shrunk: page 4 of 3
  // pictures reads as 2, and an empty gallery as 0.
  return std::clamp(_galleryPages.value(key), 0, std::max(0, count - 1));
}

void ChatMediaShelf::setViewing(const QString& id) {
  if (_viewing == id) return;
  // The new id is in place before either signal, so both the item left and the item entered redraw
  // from the same state. An empty id means nothing is viewed.
  const QString was = std::exchange(_viewing, id);
  if (!was.isEmpty()) Q_EMIT changed(was);
  if (!id.isEmpty()) Q_EMIT changed(id);
}

void ChatMediaShelf::showGalleryPage(const QString& key, int page, int count) {
  const int shown = std::clamp(page, 0, std::max(0, count - 1));
  // Both sides are clamped, so asking for page 5 of 3 while the last one is shown stores nothing
  // and sends no signal.
  if (shown == galleryPage(key, count)) return;
  _galleryPages.insert(key, shown);
  Q_EMIT changed(key);
}

namespace {

QString transcriptKey(const QString& messageId, const QString& mediaId) {
  return QStringLiteral("voice:") + messageId + QLatin1Char(':') + mediaId;
}

// A transcript's height follows what it shows, not its progress figures.
QString heightSignature(const MavuTranscriptView& view) {
  // While pending, the line is left out, so updates that differ only there give equal strings and
  // send no resized().
  return QString::number(int(view.kind)) + QLatin1Char('|') +
         (view.kind == MavuTranscriptView::Kind::pending ? QString() : view.line) +
         QLatin1Char('|') + view.languageLine + QLatin1Char('|') + view.transcript;
}

}  // namespace

MavuVoiceTranscriptState* ChatMediaShelf::transcript(const QString& messageId,
                                                     const QString& mediaId) {
  // Callers must accept null: it is returned when automatic transcription is off or the message
  // has no id.
  if (!_autoTranscribe || messageId.isEmpty()) return nullptr;
  const QString key = transcriptKey(messageId, mediaId);
  Transcript& kept = _transcripts[key];
  if (kept.state) return kept.state;
  kept.state = new MavuVoiceTranscriptState(_chat, messageId, mediaId, {}, this);
  kept.signature = heightSignature(kept.state->view());
  MavuVoiceTranscriptState* state = kept.state;
  // The handler finds its entry by key instead of keeping the reference, which later insertions
  // into the map could invalidate.
  connect(state, &MavuVoiceTranscriptState::changed, this, [this, key, messageId, state] {
    Transcript& entry = _transcripts[key];
    const QString signature = heightSignature(state->view());
    Q_EMIT changed(messageId);
    if (signature != entry.signature) {
      entry.signature = signature;
      Q_EMIT resized(messageId);
    }
  });
  // Started only after the signature is stored and the handler connected, so the first change is
  // compared with the state before the start.
  state->start();
  return state;
}

void ChatMediaShelf::retryTranscript(const QString& messageId, const QString& mediaId) {
  if (MavuVoiceTranscriptState* state = transcript(messageId, mediaId)) state->retry();
}

bool ChatMediaShelf::inVisibleBand(int top, int height, int windowHeight) {
  const int bandBottom = windowHeight - kBandBottom;
  // Besides rejecting empty sizes, this keeps the limits of std::clamp in order, which it
  // requires.
  if (height <= 0 || bandBottom <= kBandTop) return false;
  const int from = std::clamp(top, kBandTop, bandBottom);
  const int to = std::clamp(top + height, kBandTop, bandBottom);
  // Both ends are clamped to the band, so the difference is the visible height. In a band from 100
  // to 700, a circle 200 high at top 50 becomes 100 to 250, that is 150 visible; one wholly
  // outside gives 0.
  return to - from > kVisibleShare * height;
}

ChatCircleLook ChatMediaShelf::circle(const QString& id) const {
  const auto found = _circles.find(id);
  return found == _circles.end() ? ChatCircleLook{} : found->second->look;
}

bool ChatMediaShelf::circleVisible(const QString& id) const {
  const auto found = _circles.find(id);
  return found != _circles.end() && found->second->visible;
}

QString ChatMediaShelf::activeCircle() const {
  const ActiveCircle& active = activeCircleSlot();
  // Empty too when the active circle belongs to another shelf.
  return active.shelf == this ? active.id : QString();
}

MavuMediaPlayer* ChatMediaShelf::circlePlayer(const QString& id) const {
  const auto found = _circles.find(id);
  return found == _circles.end() ? nullptr : found->second->player.get();
}

void ChatMediaShelf::setVisibleCircles(const QSet<QString>& ids, qreal devicePixelRatio) {
  _circleRatio = devicePixelRatio;
  QStringList known;
  // The ids are copied first because setCircleVisible sends changed(), and a listener might alter
  // the map during the loop. Circles leaving the view are paused before new ones start.
  for (const auto& [id, circle] : _circles) known.append(id);
  for (const QString& id : known) {
    if (!ids.contains(id)) setCircleVisible(id, false);
  }
  for (const QString& id : ids) setCircleVisible(id, true);
}

void ChatMediaShelf::setCircleVisible(const QString& id, bool visible) {
  std::unique_ptr<Circle>& slot = _circles[id];
  if (!slot) slot = std::make_unique<Circle>();
  Circle& circle = *slot;
  // Only a change of visibility goes further, so repeated calls while scrolling do not restart a
  // circle that was paused because another one took over.
  if (circle.visible == visible) return;
  circle.visible = visible;
  if (!visible) {
    // Back in view it starts again by itself.
    circle.pausedByUser = false;
    if (circle.player && circle.look.playing) {
      circle.player->setPaused(true);
      circle.look.playing = false;
      Q_EMIT changed(id);
    }
    return;
  }
  if (!circle.pausedByUser) startCircle(id);
}

void ChatMediaShelf::pressCircle(const QString& id) {
  std::unique_ptr<Circle>& slot = _circles[id];
  if (!slot) slot = std::make_unique<Circle>();
  Circle& circle = *slot;
  if (circle.look.busy) return;
  if (!circle.look.playing || !circle.player) {
    // Cleared before the call, as startCircle refuses a circle paused by the user. A failed circle
    // has no player, so a press on it also comes this way and opens it again.
    circle.pausedByUser = false;
    startCircle(id);
    return;
  }
  circle.pausedByUser = true;
  circle.player->setPaused(true);
  circle.look.playing = false;
  Q_EMIT changed(id);
}

void ChatMediaShelf::makeActiveCircle(const QString& id) {
  ActiveCircle& active = activeCircleSlot();
  const QPointer<ChatMediaShelf> previous = active.shelf;
  const QString previousId = active.id;
  // The slot is rewritten before the previous circle is paused, so a listener of its changed()
  // already sees the new active circle. The previous one may belong to another shelf.
  active.shelf = this;
  active.id = id;
  if (previous && (previous != this || previousId != id))
    previous->pauseForAnotherCircle(previousId);
}

void ChatMediaShelf::pauseForAnotherCircle(const QString& id) {
  const auto found = _circles.find(id);
  if (found == _circles.end() || !found->second->player) return;
  Circle& circle = *found->second;
  // pausedByUser is left alone, so this circle can start by itself when it next comes into view.
  circle.player->setPaused(true);
  if (circle.look.playing) {
    circle.look.playing = false;
    Q_EMIT changed(id);
  }
}

void ChatMediaShelf::startCircle(const QString& id) {
  // The entry must already exist, as its pointer is used unchecked; setCircleVisible and
  // pressCircle create it before calling.
  Circle& circle = *_circles[id];
  if (circle.look.busy || !circle.visible || circle.pausedByUser) return;
  if (circle.player) {
    // Muted on each start, because circlePlayer() hands the player out and its volume may have
    // been changed since.
    circle.player->setVolume(0);
    makeActiveCircle(id);
    circle.player->play();
    circle.look.playing = true;
    Q_EMIT changed(id);
    return;
  }
  // busy is set before the launch, so a second press or start during the opening does nothing.
  circle.look.busy = true;
  circle.look.failed = false;
  Q_EMIT changed(id);
  mavuLaunch(this, openCircle(id, ++circle.generation), "video circle");
}

// Tears down playback but keeps the map entry with its visible, busy and failed flags, which the
// callers set as they need. The player is released with deleteLater because this can run inside
// one of its own signals.
void ChatMediaShelf::forgetCircle(Circle& circle) {
  ++circle.generation;
  ActiveCircle& active = activeCircleSlot();
  // count() comes first because operator[] would insert an empty entry for an unknown id, and the
  // destructor calls this while looping over the map.
  if (active.shelf == this && circle.player && _circles.count(active.id) &&
      _circles[active.id].get() == &circle) {
    active = {};
  }
  delete circle.frames;
  circle.frames = nullptr;
  if (circle.player) {
    circle.player->disconnect(this);
    circle.player->stop();
    circle.player.release()->deleteLater();
  }
  circle.look.playing = false;
  circle.look.durationMs = 0;
  circle.look.frame = QImage();
}

void ChatMediaShelf::failCircle(const QString& id) {
  const auto found = _circles.find(id);
  if (found == _circles.end()) return;
  _addresses.forget(id);
  forgetCircle(*found->second);
  // forgetCircle leaves busy as it was; without this line pressCircle would ignore the user's next
  // try.
  found->second->look.busy = false;
  found->second->look.failed = true;
  Q_EMIT changed(id);
}

QCoro::Task<void> ChatMediaShelf::openCircle(QString id, quint64 generation) {
  QPointer<ChatMediaShelf> self(this);
  // Gives the circle only while the shelf lives and no newer opening or teardown has happened. It
  // has to be asked again after each wait, and a pointer from before a wait must not be used.
  const auto current = [&]() -> Circle* {
    if (!self) return nullptr;
    const auto found = _circles.find(id);
    return found != _circles.end() && found->second->generation == generation ? found->second.get()
                                                                              : nullptr;
  };
  // The cached copy, else the whole circle into the cache, else the stream.
  QString source;
  if (_videos) {
    auto finding = _videos->cachedVideo(id);
    const std::optional<QString> path = co_await std::move(finding);
    if (!current()) co_return;
    if (path) source = *path;
  }
  if (source.isEmpty()) {
    auto asking = addressOrNothing(id);
    const QString address = co_await std::move(asking);
    if (!current()) co_return;
    source = address;
    if (!address.isEmpty() && _videos) {
      auto caching = _videos->cacheVideo(id, address);
      const std::optional<QString> path = co_await std::move(caching);
      if (!current()) co_return;
      // If caching failed, source keeps the address and the circle is streamed.
      if (path) source = *path;
    }
  }
  // Not null here: each path has checked current() after its last wait, and nothing has suspended
  // since.
  Circle* circle = current();
  // The circle left the view or was paused during the wait. No player is made, but busy must be
  // cleared or it could not be started later.
  if (!circle->visible || circle->pausedByUser) {
    circle->look.busy = false;
    Q_EMIT changed(id);
    co_return;
  }
  if (source.isEmpty()) {
    failCircle(id);
    co_return;
  }
  auto player = std::make_unique<MavuMediaPlayer>(MavuMediaPlayer::Output::Frames);
  if (!player->isReady()) {
    failCircle(id);
    co_return;
  }
  player->setVolume(0);
  player->setLoopFile(true);
  // Stays paused until entryLoaded, so nothing plays before the checks there.
  player->setPaused(true);
  MavuMediaPlayer* made = player.get();
  circle->player = std::move(player);
  // The renderer exists before the load, or libmpv opens the file without video.
  const int side = qRound(kCirclePicture * _circleRatio);
  circle->frames = new MavuVideoFrames(made, QSize(side, side), this);
  const qint64 entry = made->load(source);
  if (entry < 0) {
    failCircle(id);
    co_return;
  }
  connect(circle->frames, &MavuVideoFrames::frameReady, this, [this, id, frames = circle->frames] {
    const auto found = _circles.find(id);
    // A signal from a renderer that has since been replaced is dropped; the handlers below compare
    // the player in the same way.
    if (found == _circles.end() || found->second->frames != frames) return;
    found->second->look.frame = frames->frame();
    Q_EMIT changed(id);
  });
  connect(made, &MavuMediaPlayer::durationChanged, this, [this, id, made](double seconds) {
    const auto found = _circles.find(id);
    if (found == _circles.end() || found->second->player.get() != made) return;
    found->second->look.durationMs = qint64(seconds * 1000);
    Q_EMIT changed(id);
  });
  connect(made, &MavuMediaPlayer::errorOccurred, this, [this, id, made](const QString&) {
    const auto found = _circles.find(id);
    if (found != _circles.end() && found->second->player.get() == made) failCircle(id);
  });
  connect(made, &MavuMediaPlayer::entryEnded, this,
          [this, id, made, entry](qint64 which, const QString& error) {
            const auto found = _circles.find(id);
            // Only an ending of this very entry with an error text is a failure; an ending without
            // one is ignored.
            if (which == entry && !error.isEmpty() && found != _circles.end() &&
                found->second->player.get() == made)
              failCircle(id);
          });
  // Opened paused: whether it still may play is decided once it is open.
  connect(made, &MavuMediaPlayer::entryLoaded, this, [this, id, made, entry](qint64 which) {
    const auto found = _circles.find(id);
    if (which != entry || found == _circles.end() || found->second->player.get() != made) return;
    Circle& opened = *found->second;
    if (!opened.look.busy) return;
    opened.look.busy = false;
    if (!opened.visible || opened.pausedByUser) {
      // The player is dropped rather than kept paused, so the next start opens the circle again
      // from its source.
      forgetCircle(opened);
      Q_EMIT changed(id);
      return;
    }
    made->setVolume(0);
    // Pauses the previously active circle before this one begins, so the two do not run together.
    makeActiveCircle(id);
    made->play();
    opened.look.playing = true;
    Q_EMIT changed(id);
  });
}
