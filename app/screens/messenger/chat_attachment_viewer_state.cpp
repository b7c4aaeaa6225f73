/*
 * Holds what the attachment page shows and runs its slow work: loading and decoding, saving,
 * opening, and the zoom and swipe of a photo. reload() clears everything belonging to the previous
 * attachment and launches load(), whose result counts only while its generation is the newest.
 * Saving and opening exclude each other and paging through `_busy`, which finishAction() releases.
 * Coroutines check a weak pointer to the object after a suspension before touching members, since
 * the page may close meanwhile. Visible changes are announced with changed().
 */
#include "screens/messenger/chat_attachment_viewer_state.h"

#include <algorithm>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include <cmath>

#include <unistd.h>

#include "base/mavu_launch.h"

namespace {

// Used both to create the private folders and to find them for removal, so the two must keep
// agreeing.
const QString kTemporaryPrefix = QStringLiteral("mavu-chat-");

// Runs on a worker thread with its own copy of the bytes. Auto-transform applies the orientation
// stored in the photo; unreadable data gives a null image, which load() treats as a failure.
QImage decodePhoto(QByteArray bytes) {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  return reader.read();
}

// A new file only the user can read, written and flushed.
bool writePrivateCopy(QString path, QByteArray bytes) {
  QFile file(path);
  // NewOnly makes the open fail if the path already exists, so nothing is overwritten.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
  // The permissions are narrowed while the file is still empty, before the content goes in.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return file.write(bytes) == bytes.size() && file.flush();
}

// A known location still worth opening: any non-file address, or a file
// that still exists.
std::optional<QUrl> usableLocation(const std::optional<QUrl>& known) {
  if (!known) return std::nullopt;
  if (!known->isLocalFile() || QFileInfo::exists(known->toLocalFile())) return known;
  return std::nullopt;
}

}  // namespace

// An unknown id gives -1, which is raised to 0, so the index falls on the first entry; an empty
// list becomes the initial id alone. Either way the index is valid from the start. It is looked up
// in the member `_ids`, since the parameter has been moved from.
ChatAttachmentViewerState::ChatAttachmentViewerState(MavuChatOperations& chat, QStringList ids,
                                                     QString initialId, bool photoMode,
                                                     ChatAttachmentViewerSeams seams,
                                                     MavuChatAttachmentTimings timings,
                                                     QObject* parent)
    : QObject(parent),
      _download(chat, timings),
      _ids(std::move(ids)),
      _index(int(qMax<qsizetype>(0, _ids.indexOf(initialId)))),
      _photoMode(photoMode),
      _seams(std::move(seams)) {
  if (_ids.isEmpty()) _ids = {initialId};
}

ChatAttachmentViewerState::~ChatAttachmentViewerState() { _download.abort(); }

QStringList ChatAttachmentViewerState::photoList(const std::optional<QStringList>& photoIds,
                                                 const QString& id) {
  if (photoIds && photoIds->contains(id)) return *photoIds;
  return {id};
}

// Removes the folders that fileForOpen() leaves behind for other programs to read. A viewer that
// still knows such a copy notices its absence through usableLocation() and writes a new one.
void ChatAttachmentViewerState::removeTemporaryCopies(const QString& temporaryRoot) {
  const QDir root(temporaryRoot);
  const uint me = ::getuid();
  for (const QFileInfo& entry : root.entryInfoList({kTemporaryPrefix + QLatin1Char('*')},
                                                   QDir::Dirs | QDir::NoDotAndDotDot)) {
    // Links and other users' folders are passed over, since the temporary root can be shared.
    if (entry.isSymLink() || entry.ownerId() != me) continue;
    QDir(entry.absoluteFilePath()).removeRecursively();
  }
}

void ChatAttachmentViewerState::start() { reload(_index); }

QString ChatAttachmentViewerState::title() const {
  if (_photoMode) {
    // Positions are shown counting from one: index 0 of three photos reads "Фото 1 из 3".
    if (_ids.size() > 1) return QStringLiteral("Фото %1 из %2").arg(_index + 1).arg(_ids.size());
    return QStringLiteral("Фото");
  }
  if (_phase == Phase::loaded && _attachment) return _attachment->name;
  return QStringLiteral("Вложение");
}

void ChatAttachmentViewerState::reload(int index) {
  // Refused while busy, because a running save would otherwise record its location for a different
  // attachment.
  if (_busy || index < 0 || index >= _ids.size()) return;
  _download.abort();
  _zoom = QTransform();
  _swipeStart.reset();
  _index = index;
  // These locations belong to the old attachment; if kept, open() would show the wrong file.
  _saved.reset();
  _temporaryCopy.reset();
  _status.reset();
  _attachment.reset();
  _photo = QImage();
  _phase = Phase::loading;
  Q_EMIT changed();
  // The new generation makes an earlier load, still suspended, drop its result when it resumes.
  mavuLaunch(this, load(++_generation), "attachment");
}

QCoro::Task<void> ChatAttachmentViewerState::load(int generation) {
  QPointer<ChatAttachmentViewerState> self(this);
  std::optional<MavuChatAttachment> loaded;
  try {
    auto loading = _download.load(_ids.at(_index), _photoMode);
    loaded = co_await std::move(loading);
  } catch (...) {
  }
  // The object is checked first, because reading `_generation` needs it alive. A failed download
  // passes through here with `loaded` empty and ends in the failed phase.
  if (!self || generation != _generation) co_return;
  if (loaded && _photoMode) {
    // Full-size photos decode on a worker; the page shows the ring meanwhile.
    QFuture<QImage> decoding = QtConcurrent::run(decodePhoto, loaded->bytes);
    QImage image = co_await std::move(decoding);
    if (!self || generation != _generation) co_return;
    // Bytes that arrive but don't decode count as a failed load, so the page offers a retry
    // instead of a black area.
    if (image.isNull()) loaded.reset();
    _photo = std::move(image);
  }
  _attachment = std::move(loaded);
  _phase = _attachment ? Phase::loaded : Phase::failed;
  Q_EMIT changed();
}

// The common end of save() and open(). An exit that skipped it with the object alive would leave
// `_busy` set and block paging, saving and opening.
void ChatAttachmentViewerState::finishAction(std::optional<QString> status) {
  _busy = false;
  _status = std::move(status);
  Q_EMIT changed();
}

QCoro::Task<void> ChatAttachmentViewerState::save() {
  QPointer<ChatAttachmentViewerState> self(this);
  if (_busy || !_attachment || !_seams.saveFile) co_return;
  _busy = true;
  _status.reset();
  Q_EMIT changed();
  std::optional<QUrl> location;
  try {
    auto saving = _seams.saveFile(_attachment->name, _attachment->bytes);
    location = co_await std::move(saving);
  } catch (...) {
    if (self) finishAction(QStringLiteral("Не удалось сохранить файл"));
    co_return;
  }
  if (!self) co_return;
  // None means the user cancelled, so the page becomes usable again without a message.
  if (!location) {
    finishAction(std::nullopt);
    co_return;
  }
  // Remembered so that open() uses the saved file instead of writing a temporary copy.
  _saved = location;
  finishAction(QStringLiteral("Файл сохранён"));
}

QCoro::Task<void> ChatAttachmentViewerState::open() {
  QPointer<ChatAttachmentViewerState> self(this);
  if (_busy || !_attachment) co_return;
  _busy = true;
  _status.reset();
  Q_EMIT changed();
  // Evaluated when called, and only while the object is alive; the text tells the user if a saved
  // file exists even though opening failed.
  const auto failed = [this] {
    return _saved ? QStringLiteral("Файл сохранён. Не удалось открыть его.")
                  : QStringLiteral("Не удалось открыть файл");
  };
  std::optional<QUrl> location;
  try {
    auto preparing = fileForOpen();
    location = co_await std::move(preparing);
  } catch (...) {
    if (self) finishAction(failed());
    co_return;
  }
  if (!self) co_return;
  if (!location) {
    finishAction(std::nullopt);
    co_return;
  }
  const bool opened = location->isLocalFile() && _seams.openUrl && _seams.openUrl(*location);
  finishAction(opened ? QStringLiteral("Файл открыт") : failed());
}

// Prefers the saved file, then an earlier temporary copy, and writes a new copy only when neither
// is usable. Failure is an exception, which open() turns into its message.
QCoro::Task<std::optional<QUrl>> ChatAttachmentViewerState::fileForOpen() {
  QPointer<ChatAttachmentViewerState> self(this);
  // A plain check before any suspension: no temporaries live across one.
  std::optional<QUrl> reused = usableLocation(_saved);
  if (!reused) reused = usableLocation(_temporaryCopy);
  if (reused) co_return reused;
  // The copy is the user's private attachment: a folder only they can enter
  // (QTemporaryDir makes it 0700), a file only they can read.
  QTemporaryDir folder(QDir(_seams.temporaryRoot).filePath(kTemporaryPrefix + "XXXXXX"));
  if (!folder.isValid()) throw std::runtime_error("no temporary folder");
  // The folder object dies when this function ends, but the other program still needs the file
  // afterwards.
  folder.setAutoRemove(false);
  const QString path = folder.filePath(_attachment->name);
  // Name and bytes are taken before the suspension, because the object may be gone after it.
  const QByteArray bytes = _attachment->bytes;
  QFuture<bool> writing = QtConcurrent::run(writePrivateCopy, path, bytes);
  const bool written = co_await std::move(writing);
  // A viewer closed meanwhile opens nothing: its copy would stay on disk unread.
  if (!written || !self) {
    // Automatic removal is off, so this path has to clear the folder itself.
    QDir(folder.path()).removeRecursively();
    if (!self) co_return std::nullopt;
    throw std::runtime_error("copy not written");
  }
  const QUrl copy = QUrl::fromLocalFile(path);
  _temporaryCopy = copy;
  co_return copy;
}

bool ChatAttachmentViewerState::zoomed() const {
  // The margin above 1 keeps rounding errors from counting as a zoom.
  return qMax(std::abs(_zoom.m11()), std::abs(_zoom.m22())) > 1.01;
}

void ChatAttachmentViewerState::toggleZoom(QPointF at) {
  if (zoomed()) {
    _zoom = QTransform();
  } else {
    // The offset keeps the clicked point in place: for x = 100, 2.5 * 100 - 150 is again 100.
    _zoom = QTransform(2.5, 0, 0, 2.5, -1.5 * at.x(), -1.5 * at.y());
  }
  Q_EMIT changed();
}

void ChatAttachmentViewerState::zoomBy(double factor, QPointF at) {
  // Written as a negation so that NaN is refused along with zero and negative factors.
  if (!(factor > 0) || _photo.isNull()) return;
  const double scale = std::abs(_zoom.m11());
  const double target = std::clamp(scale * factor, 1.0, kMaxZoom);
  // At scale 2 a factor of 0.4 gives 0.8, clamped to 1; the reset then also drops the offset, so
  // the photo is centred again.
  if (target < 1.01) {
    _zoom = QTransform();
  } else {
    // The step is the ratio left after clamping. The three transforms move `at` to the origin,
    // scale, and move back, so with step 2 and x = 100 a point at 130 goes to 160 while 100 stays.
    const double step = target / scale;
    _zoom *= QTransform::fromTranslate(-at.x(), -at.y());
    _zoom *= QTransform::fromScale(step, step);
    _zoom *= QTransform::fromTranslate(at.x(), at.y());
  }
  Q_EMIT changed();
}

void ChatAttachmentViewerState::panBy(QPointF delta) {
  if (!zoomed()) return;
  // Appended after the scaling, so the photo follows the pointer pixel for pixel at every zoom.
  _zoom *= QTransform::fromTranslate(delta.x(), delta.y());
  Q_EMIT changed();
}

void ChatAttachmentViewerState::beginPhotoGesture(int pointers, QPointF at) {
  _swipeDelta = QPointF();
  if (pointers == 1 && !zoomed()) {
    _swipeStart = at;
  } else {
    _swipeStart.reset();
  }
}

// A second pointer or a zoom cancels the swipe for good; it takes a new beginPhotoGesture() to
// start another.
void ChatAttachmentViewerState::updatePhotoGesture(int pointers, QPointF at) {
  if (!_swipeStart) return;
  if (pointers == 1 && !zoomed()) {
    _swipeDelta = at - *_swipeStart;
  } else {
    _swipeStart.reset();
  }
}

void ChatAttachmentViewerState::endPhotoGesture(int pointersLeft) {
  // Taking the start out ends the gesture on every path, so a second release does nothing.
  const std::optional<QPointF> start = std::exchange(_swipeStart, std::nullopt);
  if (!start || zoomed() || pointersLeft > 0) return;
  const double dx = _swipeDelta.x();
  const double dy = _swipeDelta.y();
  // Counts as a swipe from 64 pixels sideways and clearly flatter than a diagonal: with dx = -80,
  // a dy of 50 passes (65 against 80), a dy of 70 doesn't (91).
  if (std::abs(dx) < 64 || std::abs(dx) < 1.3 * std::abs(dy)) return;
  // Dragging to the right brings back the previous photo, to the left the next; at either end
  // nothing happens.
  const int target = dx >= 0 ? _index - 1 : _index + 1;
  if (target >= 0 && target < _ids.size()) reload(target);
}
