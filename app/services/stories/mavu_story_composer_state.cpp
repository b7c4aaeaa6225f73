/*
 * Holds what the user builds in the story composer and turns it into uploads followed by one
 * create request. Setters and layer tools check input, change the state and emit changed(), and
 * they do nothing once the state is closed or while publishing. Layers live in two parallel lists,
 * _written for sending and _layers for previews, which must keep the same length and order. The
 * coroutines hold a QPointer across each wait and test it before touching a member, because the
 * object can be destroyed meanwhile. Upload ids stay beside their bytes, so a second publish()
 * after a failure sends again only what is still missing.
 */
#include "services/stories/mavu_story_composer_state.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QUrl>

#include <QCoro/QCoroFuture>

#include <algorithm>

#include "services/gateway/mavu_api_exception.h"
#include "services/stories/mavu_story_filters.h"

using mavu::stories::StoryLayer;
using mavu::stories::StoryMentionFriend;
using mavu::stories::StoryMusicTrack;
using mavu::stories::StoryRecord;

namespace {

const QString kType = QStringLiteral("type");

// Carries the result of the worker's read back to the UI thread by value. When error is set,
// pickMedia shows it and ignores the rest.
struct MediaRead {
  QByteArray bytes;
  QString name;
  std::optional<QString> error;
};

// Size first: a 4 GB video is refused before a byte of it is read.
MediaRead readMedia(QString path) {
  MediaRead out;
  out.name = QFileInfo(path).fileName();
  const QString tooLarge = QStringLiteral("Выберите файл размером до 25 МБ");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    out.error = file.errorString();
    return out;
  }
  const qint64 size = file.size();
  // An empty file gets the same message as an oversized one.
  if (size < 1 || size > MavuStoryComposerState::kMaxMediaBytes) {
    out.error = tooLarge;
    return out;
  }
  // One byte beyond the limit tells a file that grew since.
  out.bytes = file.read(MavuStoryComposerState::kMaxMediaBytes + 1);
  // A read that comes back empty without a file error is passed on as it is; attachMedia then
  // refuses the empty bytes.
  if (out.bytes.isEmpty() && file.error() != QFileDevice::NoError) out.error = file.errorString();
  return out;
}

// The text cut after `limit` user-perceived characters.
QString cutToGraphemes(const QString& text, int limit) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (finder.toNextBoundary() >= 0) {
    if (++count == limit) return text.left(finder.position());
  }
  return text;
}

// Builds the written form of a layer: the type first, then the layer's own keys, then position and
// scale. x and y are fractions of the canvas, so 0.5 is the middle whatever the screen size;
// moveLayer keeps to the same units.
MavuOrderedObject layer(const QString& type, std::initializer_list<QPair<QString, QJsonValue>> keys,
                        double x, double y) {
  MavuOrderedObject out{{kType, type}};
  for (const auto& key : keys) out.insert(key.first, key.second);
  out.insert(QStringLiteral("x"), x);
  out.insert(QStringLiteral("y"), y);
  out.insert(QStringLiteral("scale"), 1);
  return out;
}

}  // namespace

std::optional<QString> mavuStoryMediaType(const QByteArray& bytes) {
  // Twelve bytes are the most the checks below look at: "WEBP" and the brand after "ftyp" both
  // occupy bytes 8 to 11.
  if (bytes.size() < 12) return std::nullopt;
  const auto at = [&](int offset, const char* text) {
    return bytes.mid(offset, qsizetype(qstrlen(text))) == text;
  };
  if (uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8) return QStringLiteral("image/jpeg");
  if (uchar(bytes[0]) == 0x89 && bytes[1] == 'P' && bytes[2] == 'N')
    return QStringLiteral("image/png");
  if (at(0, "RIFF") && at(8, "WEBP")) return QStringLiteral("image/webp");
  if (at(4, "ftyp")) {
    // The major brand of a HEIF or AVIF still picture.
    static const QList<QByteArray> stills = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                             "hevm", "hevs", "mif1", "msf1", "avif", "avis"};
    // Only the listed brands are turned away. Another brand after "ftyp", such as "isom", is taken
    // as MP4.
    if (stills.contains(bytes.mid(8, 4))) return std::nullopt;
    return QStringLiteral("video/mp4");
  }
  return std::nullopt;
}

// moveLayer uses half of this size as the margin that keeps a layer on the canvas, so the numbers
// are in the canvas's own units. A type without an entry gets 100 by 56.
QSizeF mavuStoryLayerDragSize(const QString& type) {
  if (type == QLatin1String("music")) return {250, 64};
  if (type == QLatin1String("poll")) return {240, 174};
  if (type == QLatin1String("mention") || type == QLatin1String("link")) return {190, 52};
  if (type == QLatin1String("text")) return {170, 72};
  if (type == QLatin1String("emoji")) return {58, 62};
  return {100, 56};
}

MavuStoryComposerState::MavuStoryComposerState(Operations operations,
                                               std::function<QCoro::Task<void>()> onPublished,
                                               QObject* parent)
    : QObject(parent), _operations(operations), _onPublished(std::move(onPublished)) {}

// QPointers to this object become null only in the QObject destructor, which runs after this one;
// the flag marks the state closed before that.
MavuStoryComposerState::~MavuStoryComposerState() { _closed = true; }

// Nothing sets the flag back. A coroutine that is waiting returns at its next check, and no signal
// is sent.
void MavuStoryComposerState::close() { _closed = true; }

// A caption of spaces alone does not count, and neither do the background, filter, audience or
// lifetime.
bool MavuStoryComposerState::hasContent() const {
  return !_caption.trimmed().isEmpty() || _mediaBytes || _drawingBytes || !_written.isEmpty();
}

StoryRecord MavuStoryComposerState::layerStory() const {
  QJsonObject story;
  if (_musicTrack) story.insert(QStringLiteral("music"), _musicTrack->map);
  return StoryRecord::read(story);
}

// Rebuilds _layers from _written so that one index names the same layer in both lists. moveLayer
// and undoLastChange rely on that, so a change to the number or order of _written must be mirrored
// here or by hand.
void MavuStoryComposerState::readLayers() {
  _layers.clear();
  _layers.reserve(_written.size());
  for (const MavuOrderedObject& layer : std::as_const(_written))
    _layers.append(StoryLayer::read(layer.toObject()));
}

// Passing nullopt clears the message. It emits changed() itself, so a caller that has just altered
// other fields needs no second signal.
void MavuStoryComposerState::setError(std::optional<QString> error) {
  _error = std::move(error);
  Q_EMIT changed();
}

void MavuStoryComposerState::setCaption(const QString& caption) {
  if (inert()) return;
  const QString cut = cutToGraphemes(caption, kMaxCaption);
  // Compared after the cut: typing a 501st character at the end of a full caption gives the same
  // 500 and sends no signal. The caption is stored untrimmed, so spaces survive while the user
  // types; publish() trims it.
  if (cut == _caption) return;
  _caption = cut;
  Q_EMIT changed();
}

void MavuStoryComposerState::setAudience(const QString& audience) {
  static const QStringList known = {QStringLiteral("public"), QStringLiteral("friends"),
                                    QStringLiteral("close_friends")};
  if (inert() || !known.contains(audience) || audience == _audience) return;
  _audience = audience;
  Q_EMIT changed();
}

void MavuStoryComposerState::setBackground(const QString& name) {
  if (inert() || name == _background) return;
  // A background is accepted only if the lookup returns a record with the very name asked for.
  if (mavu::stories::storyBackground(name).name != name) return;
  _background = name;
  Q_EMIT changed();
}

void MavuStoryComposerState::setFilter(const QString& name) {
  if (inert() || name == _filter) return;
  // The empty name means no filter. It has to be let through here, since storyViewerFilter returns
  // null for it as it does for an unknown name.
  if (!name.isEmpty() && !mavu::stories::storyViewerFilter(name)) return;
  _filter = name;
  Q_EMIT changed();
}

void MavuStoryComposerState::setHours(int hours) {
  if (inert() || (hours != 24 && hours != 48) || hours == _hours) return;
  _hours = hours;
  Q_EMIT changed();
}

QCoro::Task<void> MavuStoryComposerState::pickMedia(QString path) {
  if (inert()) co_return;
  QPointer<MavuStoryComposerState> self(this);
  // The path is moved into the worker's call, so the read depends on nothing owned by this object.
  QFuture<MediaRead> reading = QtConcurrent::run(readMedia, std::move(path));
  MediaRead read = co_await std::move(reading);
  // The pointer is tested first, since _closed is a member and cannot be read once the object is
  // gone. Publishing may also have begun during the read, and the media must not change under an
  // upload.
  if (!self || _closed || _publishing) co_return;
  if (read.error) {
    setError(read.error);
    co_return;
  }
  attachMedia(std::move(read.bytes), read.name);
}

void MavuStoryComposerState::attachMedia(QByteArray bytes, QString name) {
  if (inert()) return;
  if (bytes.isEmpty() || bytes.size() > kMaxMediaBytes) {
    setError(QStringLiteral("Выберите файл размером до 25 МБ"));
    return;
  }
  // Type and size are checked before any field is assigned, so a refused file leaves the earlier
  // media and its upload id in place.
  const std::optional<QString> type = mavuStoryMediaType(bytes);
  if (!type) {
    setError(QStringLiteral("Поддерживаются JPEG, PNG, WebP и MP4"));
    return;
  }
  _mediaBytes = std::move(bytes);
  _mediaName = std::move(name);
  _mediaType = *type;
  // The old id belongs to the old bytes. If it were kept, publish() would skip the upload and send
  // the story with the previous file.
  _mediaUploadId.reset();
  setError(std::nullopt);
}

// Clears the four media fields together and sends no signal; the callers emit changed() after
// their own changes. With the type cleared, mediaIsVideo() is false again.
void MavuStoryComposerState::dropMedia() {
  _mediaBytes.reset();
  _mediaName.clear();
  _mediaType.clear();
  _mediaUploadId.reset();
}

void MavuStoryComposerState::removeMedia() {
  if (inert() || !_mediaBytes) return;
  dropMedia();
  Q_EMIT changed();
}

void MavuStoryComposerState::setDrawing(QByteArray png) {
  if (inert() || png.isEmpty()) return;
  _drawingBytes = std::move(png);
  // As with media, a new picture needs its own upload.
  _drawingUploadId.reset();
  Q_EMIT changed();
}

void MavuStoryComposerState::appendLayer(MavuOrderedObject layer) {
  _written.append(std::move(layer));
  readLayers();
  Q_EMIT changed();
}

// Keeps at most one layer of the type, which is how link, poll and music stay single. The new
// layer goes to the end at its default position, so it is also the first one undoLastChange takes
// away. An earlier error is cleared, because the input has now been accepted.
void MavuStoryComposerState::replaceLayer(const QString& type, MavuOrderedObject layer) {
  _written.removeIf([&type](const MavuOrderedObject& l) { return l.value(kType) == type; });
  _written.append(std::move(layer));
  readLayers();
  _error.reset();
  Q_EMIT changed();
}

void MavuStoryComposerState::addTextLayer(const QString& text) {
  const QString trimmed = cutToGraphemes(text, kMaxCaption).trimmed();
  if (inert() || trimmed.isEmpty()) return;
  appendLayer(layer(QStringLiteral("text"), {{QStringLiteral("text"), trimmed}}, 0.5, 0.36));
}

void MavuStoryComposerState::addEmojiLayer(const QString& emoji) {
  if (inert() || emoji.isEmpty()) return;
  appendLayer(layer(QStringLiteral("emoji"), {{QStringLiteral("emoji"), emoji}}, 0.5, 0.5));
}

void MavuStoryComposerState::addMentionLayer(const StoryMentionFriend& person) {
  const QString name = person.userName.trimmed();
  if (inert() || name.isEmpty()) return;
  appendLayer(layer(QStringLiteral("mention"), {{QStringLiteral("user_name"), name}}, 0.5, 0.62));
}

void MavuStoryComposerState::addLinkLayer(const QString& text) {
  if (inert()) return;
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // "example.com" is refused because it has no scheme, and the host test refuses an address that
  // stops after the scheme.
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      url.host().isEmpty()) {
    setError(QStringLiteral("Введите корректную ссылку с http:// или https://"));
    return;
  }
  replaceLayer(QStringLiteral("link"),
               layer(QStringLiteral("link"),
                     {{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}}, 0.5, 0.7));
}

void MavuStoryComposerState::addPollLayer(const QString& question, const QString& first,
                                          const QString& second) {
  if (inert()) return;
  // The first trim keeps leading spaces from using up the limit, and the second removes a space
  // the cut may leave at the end. For an option of 39 letters, a space and more letters, the cut
  // keeps 40 characters and the last trim leaves 39.
  const QString q = cutToGraphemes(question.trimmed(), 120).trimmed();
  const QString a = cutToGraphemes(first.trimmed(), 40).trimmed();
  const QString b = cutToGraphemes(second.trimmed(), 40).trimmed();
  if (q.isEmpty() || a.isEmpty() || b.isEmpty()) {
    setError(QStringLiteral("Заполните вопрос и оба варианта"));
    return;
  }
  replaceLayer(QStringLiteral("poll"), layer(QStringLiteral("poll"),
                                             {{QStringLiteral("question"), q},
                                              {QStringLiteral("options"), QJsonArray{a, b}}},
                                             0.5, 0.65));
}

void MavuStoryComposerState::chooseMusic(const StoryMusicTrack& track) {
  if (inert()) return;
  _musicTrack = track;
  // The track is kept whole for the previews, while the story is sent only its provider and id.
  // The layer added below carries just style and position, so the track, the reference and the
  // layer must be set and removed together.
  _musicReference =
      MavuOrderedObject{{QStringLiteral("provider"), track.map.value(QLatin1String("provider"))},
                        {QStringLiteral("id"), track.map.value(QLatin1String("id"))}};
  replaceLayer(QStringLiteral("music"),
               layer(QStringLiteral("music"), {{QStringLiteral("style"), QStringLiteral("pill")}},
                     0.5, 0.78));
}

template <typename Record>
std::optional<QList<Record>> MavuStoryComposerState::offered(const std::optional<QString>& failed,
                                                             const QList<Record>& records,
                                                             const QString& emptyText) {
  // A failure takes precedence over the empty text. This writes to the state, so the coroutines
  // call it only after checking that the state is still there and open.
  if (failed || records.isEmpty()) {
    setError(failed ? *failed : emptyText);
    return std::nullopt;
  }
  return records;
}

QCoro::Task<std::optional<QList<StoryMusicTrack>>> MavuStoryComposerState::musicTracks() {
  if (inert()) co_return std::nullopt;
  QPointer<MavuStoryComposerState> self(this);
  // A copy held by the coroutine, so the requests below do not reach through this object after a
  // wait.
  MavuStoryOperations stories = _operations.stories;
  std::optional<QString> failed;
  QList<StoryMusicTrack> tracks;
  try {
    auto library = stories.storyMusic(QStringLiteral("library"));
    tracks = co_await std::move(library);
    // The object may have gone during the first wait; then no second request is made. A failed
    // library request jumps to the catch and does not try the trending tracks.
    if (tracks.isEmpty() && self && !_closed) {
      auto trending = stories.storyMusic(QStringLiteral("trending"));
      tracks = co_await std::move(trending);
    }
  } catch (const std::exception& error) {
    // message() is static, so it can be called here even if the object no longer exists.
    failed = message(error);
  }
  if (!self || _closed) co_return std::nullopt;
  co_return offered(failed, tracks, QStringLiteral("В библиотеке пока нет музыки"));
}

QCoro::Task<std::optional<QList<StoryMentionFriend>>> MavuStoryComposerState::friendsForMention() {
  if (inert()) co_return std::nullopt;
  QPointer<MavuStoryComposerState> self(this);
  MavuPeopleOperations people = _operations.people;
  std::optional<QString> failed;
  QList<StoryMentionFriend> friends;
  try {
    auto loading = people.friends();
    // The records are converted inside the try, so an exception from reading one is reported like
    // a failed request.
    const QList<QJsonObject> records = co_await std::move(loading);
    for (const QJsonObject& person : records)
      friends.append(mavu::stories::readMentionFriend(person));
  } catch (const std::exception& error) {
    failed = message(error);
  }
  if (!self || _closed) co_return std::nullopt;
  co_return offered(failed, friends, QStringLiteral("Список друзей пуст"));
}

void MavuStoryComposerState::moveLayer(qsizetype index, qreal dx, qreal dy, QSizeF canvas) {
  if (inert() || index < 0 || index >= _written.size()) return;
  // Written as negated comparisons so that NaN is refused along with zero and negative sizes,
  // before the divisions below.
  if (!(canvas.width() > 0) || !(canvas.height() > 0)) return;
  MavuOrderedObject& l = _written[index];
  const QSizeF size = mavuStoryLayerDragSize(l.value(kType).toString());
  // Half the layer's size as a fraction of the canvas, held within limits below 0.5 so that the
  // lower bound stays under the upper one. A link, 190 wide on a canvas 360 wide, gives 190 / 720
  // = 0.264, so x stays between 0.264 and 0.736. From 0.5, a step of 36 leads to 0.6, and one of
  // 108 would lead to 0.8 but stops at 0.736.
  const qreal mx = std::clamp(size.width() / (2 * canvas.width()), 0.06, 0.45);
  const qreal my = std::clamp(size.height() / (2 * canvas.height()), 0.04, 0.35);
  const QJsonValue x0 = l.value(QStringLiteral("x"));
  const QJsonValue y0 = l.value(QStringLiteral("y"));
  l.insert(QStringLiteral("x"),
           std::clamp((x0.isDouble() ? x0.toDouble() : 0.5) + dx / canvas.width(), mx, 1 - mx));
  l.insert(QStringLiteral("y"),
           std::clamp((y0.isDouble() ? y0.toDouble() : 0.5) + dy / canvas.height(), my, 1 - my));
  // Only this entry changed, so it alone is read again.
  _layers[index] = StoryLayer::read(l.toObject());
  Q_EMIT changed();
}

void MavuStoryComposerState::setDraggedLayer(std::optional<qsizetype> index) {
  // Clearing the index is allowed even while inert, so a drag can still end after publishing has
  // begun.
  if (index && inert()) return;
  if (_dragged == index) return;
  _dragged = index;
  Q_EMIT changed();
}

// Removes one thing per call in a fixed order, not by time: the newest layer, then the drawing,
// then the media, then the whole caption. A drawing made after the last layer therefore waits
// until the layers are gone. With nothing left it returns without a signal.
void MavuStoryComposerState::undoLastChange() {
  if (inert()) return;
  if (!_written.isEmpty()) {
    const MavuOrderedObject last = _written.takeLast();
    _layers.removeLast();
    // The track and its reference go with the layer; otherwise publish() would still send music
    // that has no layer.
    if (last.value(kType) == QLatin1String("music")) {
      _musicReference.reset();
      _musicTrack.reset();
    }
  } else if (_drawingBytes) {
    _drawingBytes.reset();
    _drawingUploadId.reset();
  } else if (!_mediaBytes) {
    if (_caption.isEmpty()) return;
    _caption.clear();
  } else {
    dropMedia();
  }
  // The dragged index may have pointed at the layer just removed.
  _dragged.reset();
  Q_EMIT changed();
}

// The audience and the lifetime keep their values; the other choices return to what a new composer
// starts with.
void MavuStoryComposerState::clearStory() {
  if (inert()) return;
  _caption.clear();
  _written.clear();
  _layers.clear();
  dropMedia();
  _drawingBytes.reset();
  _drawingUploadId.reset();
  _musicReference.reset();
  _musicTrack.reset();
  _error.reset();
  _dragged.reset();
  _filter.clear();
  _background = QStringLiteral("aurora");
  Q_EMIT changed();
}

QString MavuStoryComposerState::message(const std::exception& error) {
  if (const auto* api = dynamic_cast<const MavuApiException*>(&error)) return api->message();
  QString text = QString::fromUtf8(error.what());
  // The prefix "Exception: " is 11 characters long, so only the text after it is shown.
  if (text.startsWith(QLatin1String("Exception: "))) text.remove(0, 11);
  return text;
}

QCoro::Task<bool> MavuStoryComposerState::publish() {
  if (inert()) co_return false;
  if (!hasContent()) {
    setError(QStringLiteral("Добавьте текст, фото, видео или элемент истории"));
    co_return false;
  }
  QPointer<MavuStoryComposerState> self(this);
  // From here inert() is true, so setters, layer tools and a second publish() return at once. The
  // bytes and layers therefore stay the same across the waits below.
  _publishing = true;
  _error.reset();
  _status = hasMedia() ? QStringLiteral("Подготавливаем медиафайл")
                       : QStringLiteral("Подготавливаем историю");
  _progress = 0.0;
  Q_EMIT changed();

  // Captures the QPointer by value, because an upload may still report after the screen has gone.
  // The fraction is clamped, so the progress shown stays between 0 and 1.
  const auto report = [self](double fraction) {
    if (!self || self->_closed) return;
    self->_progress = std::clamp(fraction, 0.0, 1.0);
    Q_EMIT self->changed();
  };
  const auto stillOpen = [self] { return self && !self->_closed; };

  bool published = false;
  std::optional<QString> failed;
  // A copy: the uploads' tasks outlive this state when the screen goes.
  MavuStoryOperations stories = _operations.stories;
  try {
    // An id left from an earlier attempt means these bytes are already uploaded, so the step is
    // skipped.
    if (_mediaBytes && !_mediaUploadId) {
      _status = QStringLiteral("Загружаем медиафайл");
      Q_EMIT changed();
      const bool withDrawing = _drawingBytes.has_value();
      // With a drawing to follow, the media fills the first 0.7 of the bar and the drawing the
      // other 0.3. Media half sent shows 0.35, and a drawing half sent shows 0.7 + 0.15 = 0.85.
      // Alone, either one uses the whole bar.
      auto uploading = stories.uploadStoryFile(
          *_mediaBytes, _mediaType, _mediaName,
          [report, withDrawing](double p) { report(withDrawing ? p * 0.7 : p); }, stillOpen);
      const std::optional<QString> id = co_await std::move(uploading);
      if (!self || _closed) co_return false;
      // Closing was ruled out above, so a missing id is a failure. The throw lands in the catch
      // below and becomes the error text.
      if (!id) throw MavuApiException(QStringLiteral("Не удалось загрузить файл истории"));
      _mediaUploadId = id;
    }
    if (_drawingBytes && !_drawingUploadId) {
      _status = QStringLiteral("Загружаем рисунок");
      Q_EMIT changed();
      const bool withMedia = _mediaBytes.has_value();
      auto uploading = stories.uploadStoryFile(
          *_drawingBytes, QStringLiteral("image/png"), QStringLiteral("story-drawing.png"),
          [report, withMedia](double p) { report(withMedia ? 0.7 + 0.3 * p : p); }, stillOpen);
      const std::optional<QString> id = co_await std::move(uploading);
      if (!self || _closed) co_return false;
      if (!id) throw MavuApiException(QStringLiteral("Не удалось загрузить рисунок"));
      // Stored before the story is created, so a failure in that step does not cost another
      // upload.
      _drawingUploadId = id;
    }
    _status = QStringLiteral("Публикуем историю");
    // Creating the story reports no fraction, so the progress is emptied rather than left at its
    // last value.
    _progress.reset();
    Q_EMIT changed();
    MavuStoryDraft draft;
    draft.text = _caption.trimmed();
    draft.hours = _hours;
    draft.privacy = _audience;
    draft.background = _background;
    draft.filter = _filter;
    draft.layers = _written;
    // At this point the media has an id, from this run or an earlier one; without media the
    // draft's field is left alone.
    if (_mediaBytes) draft.uploadId = _mediaUploadId;
    if (_drawingBytes) draft.drawingUploadId = _drawingUploadId;
    draft.music = _musicReference;
    auto creating = stories.createStory(std::move(draft));
    co_await std::move(creating);
    // If the screen closed during the request, the coroutine ends here and _onPublished is not
    // run.
    if (!self || _closed) co_return false;
    published = true;
  } catch (const std::exception& error) {
    failed = message(error);
  }
  if (!self || _closed) co_return false;
  // _publishing is still set during this wait, so the same story cannot be sent again while the
  // reload runs.
  if (published && _onPublished) {
    try {
      auto reloading = _onPublished();
      co_await std::move(reloading);
    } catch (...) {
      // The strip marks its own failure; the story is out all the same.
    }
    if (!self || _closed) co_return false;
  }
  // Success and failure both come through here, which makes the setters work again. After a
  // failure the content and the ids obtained so far remain for the next attempt.
  _publishing = false;
  _status.reset();
  _progress.reset();
  if (failed) _error = failed;
  Q_EMIT changed();
  co_return published;
}
