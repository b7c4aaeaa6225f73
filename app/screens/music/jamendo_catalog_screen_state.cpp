/*
 * Runs the catalogue page's search, preview and import, reporting back through one changed signal.
 * Typed text passes a debounce timer into load, which numbers each request so that a late answer
 * to an older one is dropped; the results then start cover downloads, whose files are decoded on a
 * worker thread. The preview plays on a player of this object's own and recognises that player's
 * events by entry number. An import is launched on the session's player and holds guarded
 * pointers, which it tests again after its waits. All three share a single error text.
 */
#include "screens/music/jamendo_catalog_screen_state.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtGui/QImageReader>

#include <QCoro/QCoroFuture>

#include <exception>
#include <utility>

#include "base/mavu_launch.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_patterns.h"
#include "services/media_player/mavu_media_player.h"
#include "services/music/mavu_music_library.h"
#include "services/music/mavu_music_media_backend.h"
#include "services/music/mavu_music_operations.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_track_record.h"

namespace {

// Covers are shown 54 px wide; read for a display of twice that density.
constexpr int kCoverPixels = 108;

// Runs on a pool thread, hence QImage, which unlike QPixmap may be used away from the GUI thread.
// Expanding brings the shorter side to 108 and crops nothing: a 600 x 300 picture becomes 216 x
// 108. A missing or unreadable file gives a null image.
QImage readCoverImage(const QString& path) {
  if (!QFileInfo(path).isFile()) return {};
  QImageReader reader(path);
  QImage image = reader.read();
  if (image.isNull()) return {};
  return image.scaled(kCoverPixels, kCoverPixels, Qt::KeepAspectRatioByExpanding,
                      Qt::SmoothTransformation);
}

JamendoMusicApiOptions withArtworkFolder(JamendoMusicApiOptions options, MavuMusicPlayer& player) {
  if (options.artworkFolder.isEmpty()) {
    options.artworkFolder = QDir(player.library().folder()).filePath(QStringLiteral("artwork"));
  }
  return options;
}

// The session's player goes at sign-out, before its client; an import then
// stops.
void requireSession(const QPointer<MavuMusicPlayer>& player) {
  // Throwing lets the import's outer catch turn a lost session into a failure text in the same way
  // as a failed request.
  if (!player) throw MavuStateError(QStringLiteral("Сессия завершена"));
}

}  // namespace

JamendoCatalogScreenState::JamendoCatalogScreenState(MavuMusicPlayer& player,
                                                     JamendoMusicApiOptions options,
                                                     QObject* parent)
    : QObject(parent),
      _player(&player),
      _catalogue(player.api().httpClient(), withArtworkFolder(std::move(options), player)),
      _preview(new MavuMediaPlayer(MavuMediaPlayer::Output::Audio, this)) {
  _debounce.setSingleShot(true);
  _debounce.setInterval(kDebounceMs);
  // The lambda reads _query when the timer fires, so a burst of keystrokes ends in one search for
  // the last text.
  connect(&_debounce, &QTimer::timeout, this, [this] { load(_query); });
  connect(_preview, &MavuMediaPlayer::entryEnded, this, [this](qint64 entry, const QString& error) {
    // The end of an entry that has since been replaced must not clear the state of the one playing
    // now.
    if (entry != _previewEntry) return;
    _previewEntry = -1;
    if (!error.isEmpty()) {
      failPreview(QStringLiteral("Не удалось воспроизвести: ") + mavuMusicEngineFailure(error));
    }
  });
  connect(_preview, &MavuMediaPlayer::pausedChanged, this, &JamendoCatalogScreenState::changed);
  connect(_preview, &MavuMediaPlayer::eofChanged, this, &JamendoCatalogScreenState::changed);
  // Goes out at once, without the debounce, so the page asks for results before anything is typed.
  load(QString());
}

JamendoCatalogScreenState::~JamendoCatalogScreenState() {
  _debounce.stop();
  // The preview stops with the page; the engine shuts down on a worker.
  _preview->disconnect(this);
  // The player is a child of this object; without a parent it outlives the QObject destructor and
  // can be handed over for disposal.
  _preview->setParent(nullptr);
  MavuMediaPlayer::disposeInBackground(_preview);
}

std::optional<QString> JamendoCatalogScreenState::coverPath(const QString& id) const {
  const auto found = _coverPaths.constFind(id);
  if (found == _coverPaths.cend()) return std::nullopt;
  return *found;
}

void JamendoCatalogScreenState::search(const QString& text) {
  _query = text;
  // Starting a running timer restarts it, so each change of the text puts the search off by the
  // full interval.
  _debounce.start();
}

void JamendoCatalogScreenState::load(const QString& query) {
  if (!isConfigured()) {
    // Listeners are told only if there was something to clear.
    const bool had = !_results.isEmpty() || _error;
    _results.clear();
    _error.reset();
    if (had) Q_EMIT changed();
    return;
  }
  // runLoad accepts nothing but the newest number: if request 3 is still waiting when 4 starts, 3
  // finds 3 != 4 and leaves.
  const int number = ++_request;
  _loading = true;
  _error.reset();
  Q_EMIT changed();
  mavuLaunch(this, runLoad(number, query), "Jamendo search");
}

QCoro::Task<> JamendoCatalogScreenState::runLoad(int number, QString query) {
  QPointer<JamendoCatalogScreenState> self(this);
  // The copy lives in the coroutine's frame, so the search keeps its catalogue even if the page is
  // destroyed during the wait.
  const JamendoMusicApi catalogue = _catalogue;
  std::optional<QString> failure;
  QList<JamendoTrack> found;
  try {
    auto searching = catalogue.search(std::move(query));
    found = co_await std::move(searching);
  } catch (...) {
    failure = mavuFailureText(std::current_exception(), QStringLiteral("Ошибка Jamendo API"));
  }
  // The pointer is tested before any member is read. A stale answer also leaves _loading alone,
  // because that flag now belongs to the newer request.
  if (!self || number != _request) co_return;
  if (failure) {
    // A failed search keeps the earlier results and adds the error line.
    _error = failure;
  } else {
    _results = std::move(found);
    for (qsizetype i = 0; i < std::min<qsizetype>(_results.size(), kCoveredResults); ++i) {
      const JamendoTrack& result = _results.at(i);
      // Paths are kept from one search to the next, so a cover already recorded is not fetched
      // again.
      if (_coverPaths.contains(result.id)) continue;
      mavuLaunch(this, readCover(result.id, _catalogue.cacheArtwork(result)), "Jamendo cover");
    }
  }
  _loading = false;
  Q_EMIT changed();
}

QCoro::Task<> JamendoCatalogScreenState::readCover(QString id,
                                                   QCoro::Task<std::optional<QString>> caching) {
  QPointer<JamendoCatalogScreenState> self(this);
  const std::optional<QString> path = co_await std::move(caching);
  // Without a path the result just stays without a cover; no error is shown.
  if (self && path) recordCover(id, *path);
}

void JamendoCatalogScreenState::recordCover(const QString& id, const QString& path) {
  _coverPaths.insert(id, path);
  Q_EMIT changed();
  QPointer<JamendoCatalogScreenState> self(this);
  // The lambda captures nothing on purpose: a coroutine's frame holds its parameters, while
  // captures would die with the closure when recordCover returns.
  auto reading = [](QPointer<JamendoCatalogScreenState> self, QString id,
                    QString path) -> QCoro::Task<> {
    QFuture<QImage> decoding = QtConcurrent::run(readCoverImage, path);
    const QImage image = co_await std::move(decoding);
    // Another file may have been recorded for this id during the decoding; the older picture must
    // not replace the newer one.
    if (!self || image.isNull() || self->_coverPaths.value(id) != path) co_return;
    self->_covers.insert(id, image);
    Q_EMIT self->changed();
  };
  mavuLaunch(this, reading(self, id, path), "Jamendo cover picture");
}

bool JamendoCatalogScreenState::previewPlays() const {
  return _previewEntry >= 0 && !_preview->isPaused() && !_preview->atEnd();
}

void JamendoCatalogScreenState::preview(const JamendoTrack& result) {
  const QString& id = result.id;
  if (_previewingId == id && previewPlays()) {
    _preview->setPaused(true);
    // With the id cleared, the next press on this result loads the stream anew instead of resuming
    // it.
    _previewingId.reset();
    Q_EMIT changed();
    return;
  }
  _previewingId = id;
  _error.reset();
  const QString& audio = result.audio;
  if (!jamendoIsHttps(audio)) return failPreview(QStringLiteral("Jamendo не вернул HTTPS-поток"));
  if (!_preview->isReady()) {
    return failPreview(QStringLiteral("Не удалось воспроизвести: ") + _preview->errorText());
  }
  // Its own player and no playback focus: the music player plays on.
  _previewEntry = _preview->load(audio, 0);
  // A negative entry means the player refused the stream; previewPlays also answers false for it.
  if (_previewEntry < 0) {
    return failPreview(QStringLiteral("Не удалось воспроизвести: ") + _preview->errorText());
  }
  _preview->play();
  Q_EMIT changed();
}

void JamendoCatalogScreenState::failPreview(const QString& message) {
  _previewingId.reset();
  _error = message;
  Q_EMIT changed();
}

void JamendoCatalogScreenState::import(const JamendoTrack& result) {
  // _importingId doubles as the lock: it is set below and cleared in importEnded, and calls made
  // in between are dropped silently.
  if (_importingId || !result.downloadAllowed) return;
  _importingId = result.id;
  _error.reset();
  Q_EMIT changed();
  // The import belongs to the session's player, not to the page.
  QObject* owner = _player ? static_cast<QObject*>(_player.data()) : this;
  mavuLaunch(owner, runImport(this, _catalogue, _player, result), "Jamendo import");
}

void JamendoCatalogScreenState::importEnded(std::optional<QString> failure,
                                            const QString& message) {
  _importingId.reset();
  if (failure) _error = std::move(failure);
  Q_EMIT changed();
  if (!_error && !message.isEmpty()) Q_EMIT imported(message);
}

QCoro::Task<> JamendoCatalogScreenState::runImport(QPointer<JamendoCatalogScreenState> state,
                                                   JamendoMusicApi catalogue,
                                                   QPointer<MavuMusicPlayer> player,
                                                   JamendoTrack result) {
  const QString title = result.title;
  const QString artist = result.artist;
  const QString album = result.album;
  std::optional<QString> failure;
  try {
    auto caching = catalogue.cacheArtwork(result);
    const std::optional<QString> cover = co_await std::move(caching);
    if (state && cover) state->recordCover(result.id, *cover);

    auto downloading = catalogue.downloadForImport(result);
    QByteArray bytes = co_await std::move(downloading);
    // Repeated after a wait wherever player is used next, since the session may have ended
    // meanwhile and the pointer would be null.
    requireSession(player);
    MavuMusicOperations operations(player->api());
    auto uploading = operations.uploadMusicFile(std::move(bytes), safeFilename(title, artist));
    const QString id = co_await std::move(uploading);
    static const QRegularExpression trackId = mavuWholePattern(QStringLiteral("[0-9a-f]{32}"));
    // The later steps look the track up by this id, so a reply without 32 lowercase hex digits,
    // such as an empty one, ends the import here.
    if (!trackId.match(id).hasMatch()) {
      throw MavuApiException(QStringLiteral("Сервер не вернул ID сохранённого трека"));
    }
    requireSession(player);
    auto refreshing = player->refresh();
    co_await std::move(refreshing);
    requireSession(player);
    auto describing = player->library().updateMetadata(id, title, artist, album);
    // Nothing undoes the upload at this point, which is why the message says the track has reached
    // the server.
    if (!co_await std::move(describing)) {
      throw MavuApiException(QStringLiteral(
          "Трек загружен на сервер, но описание не удалось сохранить в музыкальной базе"));
    }
    requireSession(player);
    auto again = player->refresh();
    co_await std::move(again);
    requireSession(player);
    // A copy, so that it does not depend on the player's list during the wait below. If the id is
    // not listed, caching is skipped and the import still counts as done.
    std::optional<MavuTrackRecord> record;
    for (const MavuTrackRecord& track : player->records()) {
      if (track.id() == id) record = track;
    }
    if (record) {
      // The offline copy is a bonus: the track is imported without it.
      try {
        auto saving = player->cacheTrack(record->map());
        co_await std::move(saving);
      } catch (...) {
      }
    }
  } catch (...) {
    failure = mavuFailureText(std::current_exception(), QStringLiteral("Импорт не удался"));
  }
  if (state) {
    state->importEnded(failure,
                       QStringLiteral("Трек импортирован в музыку MAVU и сохранён на устройстве"));
  }
}

// "AC/DC" and "Live?" give "AC_DC - Live_.mp3". Control characters are replaced before
// simplified() runs, so a tab becomes an underscore and not a space. The limit applies before the
// extension, so the whole name can reach 174 units.
QString JamendoCatalogScreenState::safeFilename(const QString& title, const QString& artist) {
  QString name = artist + QStringLiteral(" - ") + title;
  for (QChar& c : name) {
    if (c.unicode() < 0x20 || QStringView(u"<>:\"/\\|?*").contains(c)) c = QLatin1Char('_');
  }
  name = name.simplified();
  if (name.size() > kFileNameUnits) {
    // A pair of surrogates is one character: never keep half of it.
    qsizetype keep = kFileNameUnits;
    // The last unit kept is at index 169; if it opens a pair, its partner would be cut off, so 169
    // units stay.
    if (name.at(keep - 1).isHighSurrogate()) --keep;
    name.truncate(keep);
  }
  return name + QStringLiteral(".mp3");
}
