/*
 * Holds the draft of a news post, its text, attachments and tracks, and takes it from picking
 * files to publishing. Picked files are probed, checked against the limits and read on worker
 * threads, and photos are decoded afterwards. Attachments carry a key, by which late decodes and
 * uploads find them after a move or removal. Flags refuse a second pick, music choice or
 * publication while one runs. Since the object may be destroyed during an await, the coroutines
 * check a QPointer before touching it again; publishing alone carries on without it, on copies.
 */
#include "services/feed/feed_news_composer_state.h"

#include "services/feed/mavu_news_music_picker_state.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtGui/QImageReader>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>

#include "base/mavu_launch.h"
#include "services/appearance/mavu_image_loader.h"
#include "services/feed/mavu_feed_operations.h"
#include "services/feed/mavu_feed_rules.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_byte_source.h"
#include "services/profile/mavu_profile_operations.h"

namespace {

const QString kTooBig = QStringLiteral("Каждый файл должен быть до 25 МБ");
const QString kWrongType = QStringLiteral("Поддерживаются фото JPEG, PNG, WebP и видео MP4");

// What a pick needs to know before reading a file whole.
struct Probe {
  // Stays -1 when the file could not be opened; the error text is then set and is looked at first.
  qint64 size = -1;
  QByteArray head;
  QString error;
};

// Runs on a pool thread, so it takes the path by value and hands a failure back as text in the
// result.
Probe probeFile(QString path) {
  Probe probe;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    probe.error = QStringLiteral("Не удалось прочитать файл ") + QFileInfo(path).fileName() +
                  QStringLiteral(": ") + file.errorString();
    return probe;
  }
  probe.size = file.size();
  // Twelve bytes reach the last signature detectMime compares, the four letters at offset 8.
  probe.head = file.read(12);
  return probe;
}

struct Read {
  QByteArray bytes;
  QString error;
};

// The whole file, never more than the size it had when it was checked.
Read readFile(QString path, qint64 size) {
  Read read;
  QFile file(path);
  const QString name = QFileInfo(path).fileName();
  if (!file.open(QIODevice::ReadOnly)) {
    read.error = QStringLiteral("Не удалось прочитать файл ") + name + QStringLiteral(": ") +
                 file.errorString();
    return read;
  }
  // One byte more than expected is asked for so that growth shows. For a file checked at 1000
  // bytes, 1001 bytes back mean it grew and 999 that it shrank; both are refused, and memory use
  // stays bounded by the checked size.
  read.bytes = file.read(size + 1);
  if (read.bytes.size() != size) {
    read.bytes.clear();
    read.error = QStringLiteral("Файл ") + name + QStringLiteral(" изменился во время чтения");
  }
  return read;
}

struct Picture {
  QImage page;
  QImage thumbnail;
};

// Decoded once, at the gallery's width: the strip's square comes from it.
// Nothing once the composer is gone (`wanted` false).
Picture decodePicture(QByteArray bytes, std::shared_ptr<std::atomic_bool> wanted) {
  Picture picture;
  // Looked at once, before the costly work; a decode that has passed this point runs to its end.
  if (!*wanted) return picture;
  // The buffer refers to the parameter's own bytes, so these must live as long as the reader does.
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  // Every page at the gallery's width, a small photo scaled up too: the
  // gallery and the preview crop from the same picture whatever came in.
  const int width = FeedNewsComposerState::kPageWidth;
  if (full.isValid() && full.width() != width) {
    // The height follows the source's ratio: 4000 by 3000 gives a height of three quarters of the
    // width. The lower bound of 1 keeps a very flat picture from rounding to height 0.
    reader.setScaledSize(
        QSize(width, std::max(1, qRound(qreal(full.height()) * width / full.width()))));
  }
  picture.page = reader.read();
  if (!picture.page.isNull()) {
    // The page is scaled until its shorter side fills the square, and the overhang is cut equally
    // from both ends. Were the side 100, a 4:3 page would become 133 by 100 and lose 16 columns on
    // the left.
    const int side = FeedNewsComposerState::kThumbnailSize;
    const QImage cover =
        picture.page.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    picture.thumbnail =
        cover.copy((cover.width() - side) / 2, (cover.height() - side) / 2, side, side);
  }
  return picture;
}

// The length is tested first, so a head that is too short simply does not match.
bool fourCc(const QByteArray& bytes, int at, const char* letters) {
  return bytes.size() >= at + 4 && bytes.mid(at, 4) == QByteArray(letters, 4);
}

}  // namespace

FeedNewsComposerState::FeedNewsComposerState(Operations operations, QObject* parent)
    : QObject(parent), _operations(std::move(operations)) {}

// The flag is shared with the workers by a shared_ptr, so a decode still queued can read it after
// this object has gone and returns an empty picture.
FeedNewsComposerState::~FeedNewsComposerState() {
  // Pictures not yet decoded are not wanted any more.
  *_picturesWanted = false;
}

// Judges by content, not by file name, and gives nothing for an unknown or too short head.
std::optional<QString> FeedNewsComposerState::detectMime(const QByteArray& head) {
  // Plain char may be signed, in which case 0xFF would read as -1 and the comparisons below would
  // fail without the cast.
  const auto byte = [&head](int i) { return static_cast<unsigned char>(head.at(i)); };
  if (head.size() >= 3 && byte(0) == 0xFF && byte(1) == 0xD8) return QStringLiteral("image/jpeg");
  if (head.size() >= 8 && byte(0) == 0x89 && fourCc(head, 0, "\x89PNG"))
    return QStringLiteral("image/png");
  if (head.size() >= 12 && fourCc(head, 0, "RIFF") && fourCc(head, 8, "WEBP"))
    return QStringLiteral("image/webp");
  // The four letters after "ftyp" name the main brand. With "heic" there the file is refused; a
  // brand not in the list below counts as MP4.
  if (head.size() >= 12 && fourCc(head, 4, "ftyp")) {
    // Still pictures in an ISO container would go up as a video nobody can play.
    for (const char* brand : {"heic", "heix", "mif1", "msf1", "avif"}) {
      if (fourCc(head, 8, brand)) return std::nullopt;
    }
    return QStringLiteral("video/mp4");
  }
  return std::nullopt;
}

// Rethrows the stored failure to learn its type. An API failure gives its own message, except for
// one code that has a fixed text; other types fall through to the general text below.
QString FeedNewsComposerState::friendlyError(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const MavuApiException& error) {
    if (error.errorCode() == QLatin1String("MAVU_FEED_ROUTE_NOT_REGISTERED")) {
      return QStringLiteral(
          "На сервере ещё не включена публикация новостей. Установите серверный патч MAVU.");
    }
    return error.message();
  } catch (...) {
  }
  QString text = mavuFailureText(failure, QStringLiteral("Неизвестная ошибка"));
  // Cuts out the first "Exception: ", 11 characters long, so "Exception: no connection" reads "no
  // connection".
  const qsizetype at = text.indexOf(QLatin1String("Exception: "));
  if (at >= 0) text.remove(at, 11);
  return text;
}

QCoro::Task<void> FeedNewsComposerState::loadProfile() {
  // Set before the await, so a second call is turned away while the first still runs, and a failed
  // request is not repeated.
  if (_profileAsked) co_return;
  _profileAsked = true;
  QPointer<FeedNewsComposerState> self(this);
  std::optional<QJsonObject> answer;
  try {
    // A copy in the coroutine's frame, so the request does not depend on this object once it is
    // suspended.
    MavuProfileOperations profile = _operations.profile;
    auto asking = profile.profileSummary();
    answer = co_await std::move(asking);
  } catch (...) {
    // The card keeps its fallbacks; a failed profile is no error here.
  }
  if (!self || !answer) co_return;
  if (std::optional<MavuNewsAuthor> author = MavuNewsAuthor::readSummary(*answer))
    _author = std::move(*author);
  Q_EMIT changed();
}

QString FeedNewsComposerState::authorName() const {
  return _author.name.isEmpty() ? QStringLiteral("Ваш профиль") : _author.name;
}

QString FeedNewsComposerState::authorPicture() const { return _author.picture; }

QString FeedNewsComposerState::authorLine() const {
  if (!_author.userName) return QStringLiteral("Публикация от вашего имени");
  return QStringLiteral("@") + *_author.userName;
}

QString FeedNewsComposerState::mediaSummary() const {
  if (_attachments.isEmpty()) return QStringLiteral("До 30 фото");
  // The first attachment speaks for the rest, because pickAttachments refuses a mix of video and
  // photos.
  return QString::number(_attachments.size()) +
         (_attachments.first().isVideo() ? QStringLiteral(" видео") : QStringLiteral(" фото"));
}

QString FeedNewsComposerState::counter() const {
  // QString counts UTF-16 units, so an emoji outside the basic plane adds 2 to the count.
  return QString::number(_text.size()) + QStringLiteral("/5000");
}

// Text of nothing but spaces is no draft; publish applies the same three tests before it sends.
bool FeedNewsComposerState::hasDraft() const {
  return !_text.trimmed().isEmpty() || !_attachments.isEmpty() || !_musicTracks.isEmpty();
}

void FeedNewsComposerState::setText(const QString& text) {
  // Refused while publishing, so that a failed publication leaves the text that was sent ready for
  // another try.
  if (_publishing) return;
  _text = text;
  _error.reset();
  Q_EMIT changed();
}

void FeedNewsComposerState::setMusicTracks(QList<MavuTrackRecord> tracks) {
  if (_publishing) return;
  _musicTracks = std::move(tracks);
  _error.reset();
  Q_EMIT changed();
}

// Prepares a picker with the current tracks, hands it to the sheet and waits for the choice. The
// picker is owned by this frame, so it stays alive while the sheet works with the reference.
QCoro::Task<void> FeedNewsComposerState::chooseMusic(MavuMusicPlayer* player, MusicSheet sheet) {
  if (_publishing || _loadingMusic) co_return;
  QPointer<FeedNewsComposerState> self(this);
  _loadingMusic = true;
  try {
    auto preparing = MavuNewsMusicPickerState::prepare(_operations.music, player, _musicTracks);
    std::unique_ptr<MavuNewsMusicPickerState> picker = co_await std::move(preparing);
    if (!self) co_return;
    auto choosing = sheet(*picker);
    std::optional<QList<MavuTrackRecord>> chosen = co_await std::move(choosing);
    // No value leaves the tracks as they were, whereas an empty list clears them.
    if (self && chosen) {
      _musicTracks = *chosen;
      _error.reset();
    }
  } catch (...) {
    if (self) _error = friendlyError(std::current_exception());
  }
  // Success and failure both pass here, so the loading flag is released either way while the
  // object exists.
  if (!self) co_return;
  _loadingMusic = false;
  Q_EMIT changed();
}

void FeedNewsComposerState::setMediaIndex(int index) {
  if (index < 0 || index >= _attachments.size() || index == _mediaIndex) return;
  _mediaIndex = index;
  Q_EMIT changed();
}

// Takes a pick whole or not at all: one bad file or a broken limit leaves the attachments
// unchanged and sets the error. Small heads are probed first, so a file that is too large or of
// the wrong type is refused before its contents are read.
QCoro::Task<void> FeedNewsComposerState::pickAttachments(QStringList paths) {
  if (_publishing || _picking || paths.isEmpty()) co_return;
  _picking = true;
  Q_EMIT changed();
  QPointer<FeedNewsComposerState> self(this);
  std::optional<QString> failure;
  struct Picked {
    QString path;
    qint64 size;
    QString mime;
  };
  QList<Picked> picked;
  // Probed side by side, checked in pick order: the first bad file wins.
  QList<QFuture<Probe>> probes;
  for (const QString& path : paths) probes.append(QtConcurrent::run(probeFile, path));
  for (qsizetype i = 0; i < paths.size(); ++i) {
    const QString& path = paths.at(i);
    auto probing = probes.at(i);
    const Probe probe = co_await std::move(probing);
    // Checked after each await, before members are used; on return the paths and futures in this
    // frame go with it.
    if (!self) co_return;
    if (!probe.error.isEmpty()) {
      failure = probe.error;
      break;
    }
    // An empty file gets the same message as one that is too large; exactly kMaxFileBytes still
    // passes.
    if (probe.size < 1 || probe.size > kMaxFileBytes) {
      failure = kTooBig;
      break;
    }
    const std::optional<QString> mime = detectMime(probe.head);
    if (!mime) {
      failure = kWrongType;
      break;
    }
    picked.append({path, probe.size, *mime});
  }

  if (!failure) {
    int videos = 0;
    int photos = 0;
    qint64 total = 0;
    const auto count = [&](const QString& mime, qint64 size) {
      if (mime.startsWith(QLatin1String("video/"))) ++videos;
      if (mime.startsWith(QLatin1String("image/"))) ++photos;
      total += size;
    };
    // Attachments already in the draft count too, so files added in several picks share the same
    // limits.
    for (const MavuFeedAttachment& a : _attachments) count(a.mime, a.bytes.size());
    for (const Picked& p : picked) count(p.mime, p.size);
    // One video by itself passes; two videos, or one video with a single photo, do not.
    if (videos > 0 && (videos > 1 || photos > 0)) {
      failure = QStringLiteral("Добавляйте либо до 30 фото, либо одно видео MP4");
    } else if (photos > kMaxPhotos) {
      failure = QStringLiteral("В одной новости можно добавить до 30 фото");
    } else if (total > kMaxTotalBytes) {
      failure = QStringLiteral("Общий размер вложений не должен превышать 150 МБ");
    }
  }

  QList<MavuFeedAttachment> added;
  if (!failure) {
    // Read side by side; taken in pick order, the first failure wins.
    QList<QFuture<Read>> reads;
    for (const Picked& p : picked) reads.append(QtConcurrent::run(readFile, p.path, p.size));
    for (qsizetype i = 0; i < picked.size(); ++i) {
      const Picked& p = picked.at(i);
      auto reading = reads.at(i);
      Read read = co_await std::move(reading);
      if (!self) co_return;
      if (!read.error.isEmpty()) {
        failure = read.error;
        break;
      }
      MavuFeedAttachment attachment;
      attachment.bytes = std::move(read.bytes);
      attachment.name = QFileInfo(p.path).fileName();
      attachment.mime = p.mime;
      attachment.decoding = p.mime.startsWith(QLatin1String("image/"));
      // Positions change when attachments are moved or removed, the key does not. A number used up
      // by a pick that then fails is simply skipped, as keys need to be unique, not consecutive.
      attachment.key = _nextKey++;
      added.append(std::move(attachment));
    }
    // Those still running finish on their own; their copies go with them.
  }
  // Cleared before the signal below, so listeners already see the pick as finished.
  _picking = false;
  if (failure) {
    _error = failure;
  } else {
    _attachments.append(added);
    _mediaIndex = 0;
    _error.reset();
  }
  Q_EMIT changed();
  if (!failure) {
    // The decodes are launched after the attachments have joined the draft, since decodePictures
    // looks them up there by key. QByteArray shares its data, so these lists do not duplicate the
    // photos.
    QList<std::pair<quint64, QByteArray>> photos;
    for (const MavuFeedAttachment& a : std::as_const(added)) {
      if (a.decoding) photos.append({a.key, a.bytes});
    }
    if (!photos.isEmpty()) mavuLaunch(this, decodePictures(std::move(photos)), "Composer pictures");
  }
}

// Needs at least one photo, as the first is taken without a check; the caller launches it with a
// filled list only. Results are awaited in pick order, so a photo that is ready early waits for
// those before it.
QCoro::Task<void> FeedNewsComposerState::decodePictures(
    QList<std::pair<quint64, QByteArray>> photos) {
  QPointer<FeedNewsComposerState> self(this);
  // On the picture workers: on Qt's global pool a decode's smooth scaling,
  // which splits itself over that pool and waits, would queue behind the
  // other decodes. The first page decodes alone, so it is shown soonest; the
  // rest follow in pick order while it is shown.
  QThreadPool& workers = mavuPictureWorkers();
  const auto start = [&](const QByteArray& bytes) {
    return QtConcurrent::run(&workers, decodePicture, bytes, _picturesWanted);
  };
  QList<QFuture<Picture>> pictures{start(photos.first().second)};
  // The whole batch is counted at once and adds to batches still running: three photos add 3, and
  // each awaited result takes 1 off.
  _decoding += int(photos.size());
  for (qsizetype i = 0; i < photos.size(); ++i) {
    auto waiting = pictures.at(i);
    Picture picture = co_await std::move(waiting);
    if (!self) co_return;
    // Appending the rest here keeps both lists aligned, so the picture at i belongs to the photo
    // at i in the later rounds.
    if (i == 0) {
      for (qsizetype j = 1; j < photos.size(); ++j) pictures.append(start(photos.at(j).second));
    }
    // Counted down before the search, so a photo removed in the meantime leaves the count as well.
    --_decoding;
    // Removed meanwhile: its picture goes with it.
    const quint64 key = photos.at(i).first;
    for (MavuFeedAttachment& a : _attachments) {
      if (a.key != key) continue;
      a.page = std::move(picture.page);
      a.thumbnail = std::move(picture.thumbnail);
      // Also cleared when the decode failed; the page is then a null image and pictureReady is
      // still sent.
      a.decoding = false;
      Q_EMIT pictureReady(key);
      break;
    }
  }
}

void FeedNewsComposerState::removeAttachment(int index) {
  if (_publishing || index < 0 || index >= _attachments.size()) return;
  _attachments.removeAt(index);
  if (_attachments.isEmpty()) {
    _mediaIndex = 0;
  } else if (_mediaIndex >= _attachments.size()) {
    // With three attachments and the last one shown, removing it moves the shown index from 2 to
    // 1.
    _mediaIndex = static_cast<int>(_attachments.size()) - 1;
  }
  Q_EMIT changed();
}

void FeedNewsComposerState::reorderAttachment(int from, int to) {
  const int size = static_cast<int>(_attachments.size());
  if (_publishing || from < 0 || from >= size || to < 0 || to >= size) return;
  // Remembers the shown attachment by key, so the view stays on it after the move. If index 0 is
  // shown and moves to 2, _mediaIndex becomes 2. The range check above makes sure the list is not
  // empty here.
  const quint64 shown = _attachments.at(std::clamp(_mediaIndex, 0, size - 1)).key;
  _attachments.move(from, to);
  for (int i = 0; i < size; ++i) {
    if (_attachments.at(i).key == shown) _mediaIndex = i;
  }
  Q_EMIT changed();
}

// Uploads the attachments one after another, then creates the news with their upload ids. The
// first failure ends the attempt and becomes the error text; the draft stays for a retry.
QCoro::Task<void> FeedNewsComposerState::publish() {
  if (_publishing) co_return;
  const QString message = _text.trimmed();
  if (message.isEmpty() && _attachments.isEmpty() && _musicTracks.isEmpty()) {
    _error = QStringLiteral("Добавьте текст, фото или видео");
    Q_EMIT changed();
    co_return;
  }
  _publishing = true;
  _error.reset();
  // No value means there is nothing to upload, which differs from an upload standing at 0.
  _uploadProgress = _attachments.isEmpty() ? std::nullopt : std::optional<double>(0.0);
  Q_EMIT changed();

  // Copies: the publication goes on when the screen and this state have gone.
  QPointer<FeedNewsComposerState> self(this);
  QList<MavuFeedAttachment> attachments = _attachments;
  QStringList tracks;
  for (const MavuTrackRecord& track : _musicTracks) tracks.append(track.id());
  const QString title = _playlistTitle.trimmed();
  MavuFeedOperations feed = _operations.feed;
  std::optional<MavuPublishedNews> news;
  QString failure;
  try {
    const qsizetype n = attachments.size();
    for (qsizetype i = 0; i < n; ++i) {
      MavuFeedAttachment& attachment = attachments[i];
      // An id kept from an earlier attempt means the file is already uploaded, so a retry goes on
      // with those that lack one.
      if (!attachment.uploadId) {
        // Captures by value, as it may be called while this coroutine is suspended. Half of the
        // second of four files gives (1 + 0.5) / 4 = 0.375.
        const auto progress = [self, i, n](double fraction) {
          if (!self) return;
          self->_uploadProgress = (static_cast<double>(i) + fraction) / static_cast<double>(n);
          Q_EMIT self->changed();
        };
        const QByteArray bytes = attachment.bytes;
        // Makes a new source over the same shared bytes on each call, so the upload can be opened
        // again from the start.
        const MavuSourceOpener open = [bytes] { return std::make_unique<MavuBufferSource>(bytes); };
        auto uploading = feed.uploadNewsAttachment(attachment.mime, attachment.name, progress, open,
                                                   bytes.size());
        const QString id = co_await std::move(uploading);
        attachment.uploadId = id;
        if (self) {
          // Kept on the attachment, wherever it stands now, for a retry.
          for (MavuFeedAttachment& own : self->_attachments) {
            if (own.key == attachment.key) own.uploadId = id;
          }
        }
      }
      // Skipped attachments move the progress on too: with two of four uploaded earlier, a retry
      // soon stands at 0.5.
      if (self) {
        self->_uploadProgress = static_cast<double>(i + 1) / static_cast<double>(n);
        Q_EMIT self->changed();
      }
    }
    QJsonArray list;
    // The ids can be read without a check here, because the loop above either filled each one or
    // left by an exception.
    for (const MavuFeedAttachment& attachment : attachments) {
      list.append(QJsonObject{{QStringLiteral("upload_id"), *attachment.uploadId},
                              {QStringLiteral("mime"), attachment.mime},
                              {QStringLiteral("name"), attachment.name}});
    }
    auto creating = feed.createFeedNews(message, list, title, tracks);
    news = co_await std::move(creating);
  } catch (...) {
    failure = friendlyError(std::current_exception());
  }
  // With the state gone there is nobody to tell, so the outcome is dropped, though the news may
  // have been created.
  if (!self) co_return;
  // Released before the signals, so a listener to changed or published finds the state open to
  // edits again.
  _publishing = false;
  if (news) {
    Q_EMIT changed();
    Q_EMIT published(*news);
    co_return;
  }
  // The upload ids gathered so far remain on the attachments, so publishing again repeats only
  // what is missing.
  _error = failure;
  Q_EMIT changed();
}
