/*
 * Keeps a karaoke sheet in step with the music player. A track change clears the lyrics and starts
 * a load; its reply is applied, lines are matched to the position, and a one-shot timer asks again
 * while recognition is queued or running. Position reports move the active and scroll lines and
 * request following unless the user has scrolled away. Each track gets its own mix control, which
 * polls for separated stems and then switches the player to them. Work resumed after a wait first
 * checks that its object still exists, and lyric replies must also carry the latest load counter.
 */
#include "services/karaoke/mavu_karaoke_sheet_state.h"

#include <QDebug>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "base/mavu_launch.h"
#include "services/gateway/mavu_json.h"
#include "services/music/mavu_music_player.h"

using namespace std::chrono;

namespace {

// A track whose id is absent or null counts as no track, which puts the sheet in its "empty"
// state.
std::optional<QString> playingIdOf(const MavuMusicPlayer& player) {
  const QJsonObject* current = player.current();
  if (!current || !current->contains(QLatin1String("id"))) return std::nullopt;
  const QJsonValue id = current->value(QLatin1String("id"));
  if (id.isNull() || id.isUndefined()) return std::nullopt;
  return mavuValueText(id);
}

// Milliseconds. A forward step between two position reports longer than this counts as a jump.
constexpr qint64 kJump = 350;
// Milliseconds. A shorter gap before a line gets no countdown.
constexpr qint64 kCountdownGap = 1800;

}  // namespace

// The stems mix control.

MavuKaraokeMixState::MavuKaraokeMixState(MavuMusicPlayer& player, QString trackId,
                                         MavuKaraokeTimings timings, QObject* parent)
    : QObject(parent), _player(&player), _trackId(std::move(trackId)), _timings(timings) {
  // Single shot, so the next request is scheduled only once a reply says the stems are still being
  // made.
  _poll.setSingleShot(true);
  connect(&_poll, &QTimer::timeout, this,
          [this] { mavuLaunch(this, prepare(false), "karaoke mix poll"); });
}

// The player holds one mix track id, so this turns false as soon as another track takes the mix or
// the player is gone.
bool MavuKaraokeMixState::mixOn() const {
  return _player && _player->karaokeMixTrackId() == _trackId;
}

double MavuKaraokeMixState::vocalVolume() const {
  return _player ? _player->karaokeVocalVolume() : 1.0;
}

// Both the user's request and the poll timer come through here. With generate false it only asks
// for the state, so the progress and message on show stay until the reply replaces them.
QCoro::Task<> MavuKaraokeMixState::prepare(bool generate) {
  if (!_player) co_return;
  // A track change deletes this control while the coroutine may be suspended, so self is tested
  // after each wait before any member is used.
  QPointer<MavuKaraokeMixState> self(this);
  _poll.stop();
  if (generate) {
    _preparing = true;
    _message.reset();
    _mixProgress.reset();
    Q_EMIT changed();
  }
  try {
    MavuKaraokeOperations operations(_player->api());
    auto asking = operations.karaokeMix(_trackId, generate);
    const MavuKaraokeMixReply reply = co_await std::move(asking);
    if (!self || !_player) co_return;
    if (reply.status == QLatin1String("ready")) {
      const QUrl url(reply.url.value_or(QString()), QUrl::StrictMode);
      // An address that is present but fails strict parsing is thrown to the catch below, which
      // ends the preparation with the retry message.
      if (reply.url && !url.isValid()) throw std::invalid_argument("unusable stems address");
      _mixProgress.reset();
      _message = QStringLiteral("Подключаем дорожки");
      Q_EMIT changed();
      auto switching = _player->enableKaraokeMix(_trackId, url.toString());
      co_await std::move(switching);
      if (!self) co_return;
      _preparing = false;
      _message.reset();
    } else if (reply.status == QLatin1String("queued") ||
               reply.status == QLatin1String("processing")) {
      _mixProgress = reply.progress;
      _message = reply.status == QLatin1String("queued")
                     ? QStringLiteral("Дорожки в очереди")
                     : QStringLiteral("Разделяем вокал и музыку");
      _poll.start(_timings.stemsPoll);
    } else {
      _preparing = false;
      _message = reply.message.value_or(QStringLiteral("Дорожки пока недоступны"));
    }
  } catch (const std::exception& error) {
    qDebug().noquote() << "MAVU karaoke mix failed (" << typeid(error).name() << ")";
    // The exception may arrive after the control was deleted, so no member is touched before this
    // test.
    if (!self) co_return;
    _preparing = false;
    _message = QStringLiteral("Не удалось загрузить дорожки. Попробуйте ещё раз.");
  }
  Q_EMIT changed();
}

// The volume is not stored here: changed is emitted on failure too, and the view then reads
// through vocalVolume the value the player really has.
QCoro::Task<> MavuKaraokeMixState::changeVolume(double volume) {
  if (!_player) co_return;
  QPointer<MavuKaraokeMixState> self(this);
  try {
    auto setting = _player->setKaraokeVocalVolume(volume);
    co_await std::move(setting);
    if (!self) co_return;
    if (_message) {
      _message.reset();
    }
  } catch (const std::exception&) {
    if (!self) co_return;
    _message = QStringLiteral("Не удалось изменить громкость вокала.");
  }
  Q_EMIT changed();
}

// The sheet.

MavuKaraokeSheetState::MavuKaraokeSheetState(MavuMusicPlayer& player, MavuKaraokeTimings timings,
                                             QObject* parent)
    : QObject(parent), _player(&player), _timings(timings) {
  _poll.setSingleShot(true);
  connect(&_poll, &QTimer::timeout, this, [this] { load(); });
  _resume.setSingleShot(true);
  // Runs followResume after the user's last scroll ended, unless a new scroll or followNow stopped
  // the timer first.
  connect(&_resume, &QTimer::timeout, this, [this] {
    if (_disposed) return;
    _following = true;
    Q_EMIT changed();
    Q_EMIT followRequested();
  });
  connect(&player, &MavuMusicPlayer::changed, this, &MavuKaraokeSheetState::musicChanged);
  connect(&player.mediaPlayer(), &MavuMusicBackend::positionChanged, this,
          [this](milliseconds position) { updatePosition(position.count()); });
  musicChanged();
}

MavuKaraokeSheetState::~MavuKaraokeSheetState() { dispose(); }

// May be called early by the owner and again by the destructor; the second call does nothing.
// Raising the counter makes replies still on their way stale.
void MavuKaraokeSheetState::dispose() {
  if (_disposed) return;
  _disposed = true;
  ++_loadCounter;
  _poll.stop();
  _resume.stop();
  if (_player) {
    disconnect(_player, nullptr, this, nullptr);
    disconnect(&_player->mediaPlayer(), nullptr, this, nullptr);
  }
}

void MavuKaraokeSheetState::musicChanged() {
  if (_disposed || !_player) return;
  const std::optional<QString> id = playingIdOf(*_player);
  // Two absent ids do not count as unchanged: the constructor's call with no track must go on to
  // set the "empty" status, because _trackId starts out absent too.
  if (id && id == _trackId) return;
  _trackId = id;
  // Drops replies for the previous track, even if the same track is selected again before they
  // arrive.
  ++_loadCounter;
  _poll.stop();
  _resume.stop();
  _lines.clear();
  _requestedLanguage = QStringLiteral("auto");
  _language.reset();
  _languageUncertain = false;
  _languages.clear();
  _progress = 0;
  ++_layoutGeneration;
  _activeLine = -1;
  _scrollLine = -1;
  _following = true;
  // Deletes the old control, and its poll timer with it, before one for the new track is made.
  _mix.reset();
  if (!id) {
    _status = QStringLiteral("empty");
    _message = QStringLiteral("Сначала выберите песню в музыкальном плеере.");
  } else {
    _status = QStringLiteral("loading");
    _message.reset();
    _mix = std::make_unique<MavuKaraokeMixState>(*_player, *id, _timings);
    connect(_mix.get(), &MavuKaraokeMixState::changed, this, &MavuKaraokeSheetState::changed);
  }
  Q_EMIT changed();
  if (id) load(true);
}

// Each call outdates the one before, so of several overlapping requests only the last is applied.
// The poll timer calls it with the defaults, which leaves the current status and lines on view
// while the request runs.
void MavuKaraokeSheetState::load(bool generate, std::optional<QString> language, bool retry) {
  if (_disposed || !_trackId) return;
  const int counter = ++_loadCounter;
  _poll.stop();
  if (generate) {
    _status = QStringLiteral("loading");
    _message.reset();
    Q_EMIT changed();
  }
  mavuLaunch(this,
             runLoad(counter, *_trackId,
                     MavuLyricsOptions{.generate = generate, .language = language, .retry = retry}),
             "karaoke lyrics");
}

QCoro::Task<> MavuKaraokeSheetState::runLoad(int counter, QString trackId,
                                             MavuLyricsOptions options) {
  QPointer<MavuKaraokeSheetState> self(this);
  // self must be tested first, since the other operands read members of an object that may be
  // gone. The track id is compared as well as the counter.
  const auto current = [&] {
    return self && !_disposed && _player && counter == _loadCounter && _trackId == trackId;
  };
  try {
    MavuKaraokeOperations operations(_player->api());
    auto asking = operations.lyrics(trackId, std::move(options));
    const MavuLyricsReply reply = co_await std::move(asking);
    if (!current()) co_return;
    apply(reply);
    // The music moved on during the request, so the lines that apply placed by the last reported
    // position are placed again by the player's present one.
    updatePosition(_player->mediaPlayer().position().count());
    // Of the recognising states only "queued" and "processing" are polled. An error arms no timer,
    // so polling stops until load is called again.
    if (recognising() && _status != QLatin1String("loading")) _poll.start(_timings.lyricsPoll);
  } catch (const std::exception&) {
    if (!current()) co_return;
    _status = QStringLiteral("error");
    _message = QStringLiteral("Не удалось загрузить текст. Проверьте подключение.");
    Q_EMIT changed();
  }
}

void MavuKaraokeSheetState::apply(const MavuLyricsReply& reply) {
  _status = reply.status;
  _message = reply.message;
  _progress = reply.progress;
  // Languages, requested language, language and lines keep their former values when the reply
  // omits them; status, message, progress and the uncertainty flag are replaced every time.
  if (reply.languages) _languages = *reply.languages;
  if (reply.requestedLanguage) _requestedLanguage = *reply.requestedLanguage;
  if (reply.language) _language = reply.language;
  _languageUncertain = reply.languageUncertain;
  if (reply.lines) {
    _lines = *reply.lines;
    ++_layoutGeneration;
    _activeLine = mavuActiveLyricLine(_lines, _position);
    _scrollLine = mavuLyricScrollLine(_lines, _position);
  }
  Q_EMIT changed();
}

bool MavuKaraokeSheetState::recognising() const {
  return _status == QLatin1String("loading") || _status == QLatin1String("queued") ||
         _status == QLatin1String("processing");
}

QString MavuKaraokeSheetState::languageNote() const {
  if (!_language) return {};
  QString how;
  if (_requestedLanguage == QLatin1String("auto")) {
    how = _languageUncertain ? QStringLiteral("язык определён неточно")
                             : QStringLiteral("определён автоматически");
  } else {
    how = QStringLiteral("выбран вручную");
  }
  // For "ru" picked by hand this gives "Русский · выбран вручную".
  return mavuLyricLanguageLabel(*_language) + QStringLiteral(" · ") + how;
}

std::optional<QString> MavuKaraokeSheetState::headingAt(int i) const {
  if (i < 0 || i >= _lines.size()) return std::nullopt;
  const std::optional<MavuLyricSection> section = _lines.at(i).section();
  // Only the first line of a run with the same section gets a heading. A verse that resumes after
  // a line without a section is announced again.
  if (i > 0 && _lines.at(i - 1).section() == section) return std::nullopt;
  if (!section) return std::nullopt;
  return *section == MavuLyricSection::verse ? QStringLiteral("Куплет") : QStringLiteral("Припев");
}

MavuKaraokeSheetState::Cue MavuKaraokeSheetState::cue() const {
  Cue cue;
  if (_lines.isEmpty()) return cue;
  const int n = static_cast<int>(_lines.size());
  // With no active line, the scroll line is the next one to start, or the last one once all have
  // ended; then wait is not positive and the cue stays a pause.
  const MavuLyricLine& next = _lines.at(std::clamp(_scrollLine, 0, n - 1));
  // The first line has no predecessor, so an intro is measured from the start of the track.
  const qint64 previousEnd = _scrollLine >= 1 ? _lines.at(_scrollLine - 1).end() : 0;
  const qint64 wait = next.start() - _position;
  const qint64 gap = next.start() - previousEnd;
  // If the previous line ends at 10000, the next starts at 14000 and the position is 12500, wait
  // is 1500 and gap 4000: the fraction is 0.625 and the seconds round up to 2. The minimum gap
  // also rules out a division by zero.
  if (_activeLine < 0 && wait > 0 && gap >= kCountdownGap) {
    cue.kind = CueKind::countdown;
    cue.fraction = std::clamp(1.0 - static_cast<double>(wait) / gap, 0.0, 1.0);
    cue.seconds = static_cast<int>((wait + 999) / 1000);
    return cue;
  }
  if (_activeLine < 0) return cue;
  cue.kind = CueKind::sing;
  cue.section = _lines.at(_activeLine).section();
  return cue;
}

void MavuKaraokeSheetState::updatePosition(qint64 positionMs) {
  if (_disposed) return;
  const int active = mavuActiveLyricLine(_lines, positionMs);
  const int scroll = mavuLyricScrollLine(_lines, positionMs);
  // Must run before _position is overwritten. From 10000, a report of 10350 is normal playback,
  // while 10351 or 9999 is a jump.
  if (positionMs < _position || positionMs - _position > kJump) ++_jumpCounter;
  const int previousScroll = _scrollLine;
  _position = positionMs;
  _activeLine = active;
  _scrollLine = scroll;
  Q_EMIT changed();
  // Sent after changed, so listeners already know the new scroll line. Reports within the same
  // line request no scrolling.
  if (scroll != previousScroll && _following && scroll != -1) Q_EMIT followRequested();
}

void MavuKaraokeSheetState::userScrollStarted() {
  // Stopped before the early return: a second scroll during the delay finds _following already
  // false, yet must still cancel the pending resume.
  _resume.stop();
  if (!_following) return;
  _following = false;
  Q_EMIT changed();
}

void MavuKaraokeSheetState::userScrollEnded() {
  // If followNow was used during the scroll, following is already back and needs no timer.
  if (_following || _disposed) return;
  _resume.start(_timings.followResume);
}

void MavuKaraokeSheetState::followNow() {
  _resume.stop();
  _following = true;
  Q_EMIT changed();
  Q_EMIT followRequested();
}

void MavuKaraokeSheetState::seekToLine(int i) {
  if (_disposed || !_player || i < 0 || i >= _lines.size()) return;
  // Counted here because a tap on a line less than 350 ms ahead would not look like a jump to
  // updatePosition. A longer move may be counted there again, so the counter shows that a jump
  // happened, not how many.
  ++_jumpCounter;
  if (beforeSeek) beforeSeek();
  mavuLaunch(this, _player->seek(milliseconds(_lines.at(i).start())), "karaoke line seek");
  Q_EMIT changed();
}
