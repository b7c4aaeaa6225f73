/*
 * Holds the clip list and the editing of one clip as coroutines that report every visible step
 * through changed(). A list request goes out through reload, which numbers it so that a late
 * answer cannot overwrite a newer one, while a change sends its action, tells the owner and
 * reloads the first page. The editor half measures a picked file on a worker thread, uploads it,
 * then creates or edits the clip with the resulting id. Since the object may be deleted during a
 * wait, the coroutines check a QPointer to it before touching members again.
 */
#include "screens/profile/singer_clips_state.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>

#include <QCoro/QCoroFuture>

#include "base/mavu_launch.h"
#include "screens/profile/mavu_profile_texts.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/profile/mavu_profile_operations.h"

namespace mavu::clips {

// Both ends are included: 26,214,400 passes and 26,214,401 does not. An empty file (0) and the -1
// of an unreadable one fail the lower bound, so callers need no separate check for them.
bool acceptedSize(qint64 size) { return size >= 1 && size <= kMaxBytes; }

}  // namespace mavu::clips

namespace {

// The file's size, -1 when it cannot be read: measured on a worker.
qint64 fileSize(QString path) {
  const QFileInfo info(path);
  // A folder gives -1 too, because isFile() is false for it.
  return info.isFile() && info.isReadable() ? info.size() : -1;
}

// The path is taken by value and moved on to the worker, so neither side depends on a string the
// caller may drop during the wait.
QCoro::Task<qint64> measure(QString path) {
  QFuture<qint64> measuring = QtConcurrent::run(fileSize, std::move(path));
  co_return co_await measuring;
}

}  // namespace

SingerClipsState::SingerClipsState(MavuProfileOperations operations, std::optional<QString> userId,
                                   std::function<void()> onChange, QObject* parent)
    : QObject(parent),
      _operations(operations),
      _userId(std::move(userId)),
      _onChange(std::move(onChange)) {}

SingerClipsState::~SingerClipsState() { ++_generation; }

void SingerClipsState::start() { mavuLaunch(this, load(0), "Singer clips"); }

QCoro::Task<void> SingerClipsState::load(qint64 offset) {
  // This guard is for paging and refreshing. edited() calls reload directly, because a list
  // requested before the change would be out of date.
  if (_loading) co_return;
  auto loading = reload(offset);
  co_await std::move(loading);
}

QCoro::Task<void> SingerClipsState::reload(qint64 offset) {
  QPointer<SingerClipsState> self(this);
  const quint64 generation = ++_generation;
  _loading = true;
  _error.reset();
  Q_EMIT changed();
  std::optional<MavuSingerClipsPage> page;
  QString failure;
  try {
    auto pending = _operations.singerClips(offset, _userId);
    page = co_await std::move(pending);
  } catch (...) {
    failure =
        mavuFailureText(std::current_exception(), mavuProfileText("Не удалось загрузить клипы"));
  }
  // `self` is tested first, as _generation cannot be read once the object is gone. If load 1 is
  // still waiting when edited() starts load 2, answer 1 finds 1 != 2 and leaves without clearing
  // _loading, which now belongs to load 2.
  if (!self || generation != _generation) co_return;
  if (page) {
    if (offset == 0) _clips.clear();
    _clips.append(page->items);
    _nextOffset = page->nextOffset;
  } else {
    // The clips and _nextOffset stay as they were, so the same page can be requested again.
    _error = failure;
  }
  _loading = false;
  Q_EMIT changed();
}

QCoro::Task<void> SingerClipsState::change(MavuSingerClipItem clip, QString action, bool enabled) {
  if (busy()) co_return;
  QPointer<SingerClipsState> self(this);
  _saving = true;
  Q_EMIT changed();
  // Whatever happens below, the screen is not left busy.
  const auto done = [self] {
    if (!self) return;
    self->_saving = false;
    Q_EMIT self->changed();
  };
  if (action == QLatin1String("delete")) {
    // Stays false when no confirmation callback is set, so a delete is then dropped without a
    // request.
    bool confirmed = false;
    if (_confirm) {
      auto asking = _confirm(clip.title);
      confirmed = co_await std::move(asking);
    }
    if (!self) co_return;
    if (!confirmed) {
      done();
      co_return;
    }
  }
  std::optional<QString> failure;
  try {
    auto pending = _operations.changeSingerClip(
        clip.clipId, action, std::nullopt, std::nullopt,
        action == QLatin1String("banner") ? std::optional<bool>(enabled) : std::nullopt);
    co_await std::move(pending);
  } catch (...) {
    failure =
        mavuFailureText(std::current_exception(), mavuProfileText("Не удалось изменить клип"));
  }
  if (!self) co_return;
  // Ends the saving state before the message or the reload, so neither runs while the list still
  // counts as saving.
  done();
  if (failure) {
    if (_message) _message(*failure);
    co_return;
  }
  edited();
}

void SingerClipsState::edited() {
  if (_onChange) _onChange();
  mavuLaunch(this, reload(0), "Singer clips");
}

SingerClipEditorState* SingerClipsState::makeEditor(std::optional<MavuSingerClipItem> clip) const {
  // Created without a parent, so the caller has to take ownership.
  return new SingerClipEditorState(_operations, std::move(clip));
}

SingerClipEditorState::SingerClipEditorState(MavuProfileOperations operations,
                                             std::optional<MavuSingerClipItem> clip,
                                             QObject* parent)
    : QObject(parent), _operations(operations), _clip(std::move(clip)) {}

SingerClipEditorState::~SingerClipEditorState() { _closed = true; }

QString SingerClipEditorState::initialTitle() const { return _clip ? _clip->title : QString(); }

QString SingerClipEditorState::initialDescription() const {
  return _clip ? _clip->description : QString();
}

QString SingerClipEditorState::pickedName() const {
  return _path ? QFileInfo(*_path).fileName() : QString();
}

std::optional<QString> SingerClipEditorState::titleProblem(const QString& title) {
  if (title.trimmed().isEmpty()) return mavuProfileText("Введите название");
  return std::nullopt;
}

void SingerClipEditorState::showError(const QString& text) {
  _error = text;
  Q_EMIT changed();
}

QCoro::Task<void> SingerClipEditorState::pick(std::optional<QString> path) {
  if (!path || _saving || _closed) co_return;
  QPointer<SingerClipEditorState> self(this);
  // Numbers the picks so the latest wins: if file 1 is still being measured when file 2 is chosen,
  // its result arrives with 1 != 2 and is ignored.
  const quint64 pickNumber = ++_picks;
  auto measuring = measure(*path);
  const qint64 size = co_await std::move(measuring);
  if (!self || _closed || pickNumber != _picks) co_return;
  if (!mavu::clips::acceptedSize(size)) {
    showError(mavuProfileText("Допустимы файлы MP4 до 25 МБ."));
    co_return;
  }
  _path = path;
  // An id left from the previous file would make save skip the upload and send the old video.
  _uploadId.reset();
  _error.reset();
  Q_EMIT changed();
}

QCoro::Task<bool> SingerClipEditorState::save(QString title, QString description) {
  if (_saving || _closed || titleProblem(title)) co_return false;
  if (!_clip && !_path && !_uploadId) {
    showError(mavuProfileText("Выберите видео MP4."));
    co_return false;
  }
  QPointer<SingerClipEditorState> self(this);
  _saving = true;
  _error.reset();
  _progress.reset();
  Q_EMIT changed();
  std::optional<QString> failure;
  try {
    QString id;
    // An existing clip keeps its own id and sends no video. A new one reuses the id of a finished
    // upload, or uploads now.
    if (_clip) {
      id = _clip->clipId;
    } else if (_uploadId) {
      id = *_uploadId;
    } else {
      const QString path = *_path;
      // Measured again: the file may have changed since it was picked.
      auto measuring = measure(path);
      const qint64 size = co_await std::move(measuring);
      if (!self || _closed) co_return false;
      if (!mavu::clips::acceptedSize(size))
        throw MavuStateError(mavuProfileText("Допустимы файлы MP4 до 25 МБ."));
      // Both callbacks hold a guarded pointer because they may be called after the editor state is
      // gone. The second answers false once the dialog has closed.
      auto uploading = _operations.uploadSingerClip(
          path, QFileInfo(path).fileName(), size,
          [self](double fraction) {
            if (!self || self->_closed) return;
            self->_progress = fraction;
            Q_EMIT self->changed();
          },
          [self] { return self && !self->_closed; });
      id = co_await std::move(uploading);
      if (!self) co_return false;
      // Stored before the create request: if that fails, the next save takes the branch above and
      // goes straight to creating.
      _uploadId = id;
    }
    if (_closed) co_return false;
    auto sending =
        _operations.changeSingerClip(id, _clip ? QStringLiteral("edit") : QStringLiteral("create"),
                                     title.trimmed(), description.trimmed());
    co_await std::move(sending);
  } catch (...) {
    failure =
        mavuFailureText(std::current_exception(), mavuProfileText("Не удалось сохранить клип"));
  }
  if (!self) co_return false;
  _saving = false;
  _progress.reset();
  if (failure && !_closed) _error = failure;
  Q_EMIT changed();
  co_return !failure && !_closed;
}
