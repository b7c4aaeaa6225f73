// A singer's clips without widgets: the list page by page (the signed-in
// user's own in management mode), the four changes with the delete
// confirmation asked of the screen, and the editor's title, description,
// picked MP4 and its upload, kept for a retry of the save.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "services/profile/mavu_profile_operations.h"

class SingerClipEditorState;

namespace mavu::clips {

constexpr qint64 kMaxBytes = 26'214'400;
constexpr int kTitleLimit = 100;
constexpr int kDescriptionLimit = 1000;

// 1 to 26,214,400 bytes.
bool acceptedSize(qint64 size);

}  // namespace mavu::clips

class SingerClipsState : public QObject {
  Q_OBJECT

 public:
  // Asks whether the clip titled so is to go ("Удалить клип?").
  using Confirm = std::function<QCoro::Task<bool>(QString title)>;
  // No `userId`: the signed-in user's own clips, managed. `onChange` runs
  // after every successful change, before the list reloads.
  SingerClipsState(MavuProfileOperations operations, std::optional<QString> userId,
                   std::function<void()> onChange = {}, QObject* parent = nullptr);
  ~SingerClipsState() override;

  void setConfirm(Confirm confirm) { _confirm = std::move(confirm); }
  // A change's failure, for the snack bar.
  void setMessage(std::function<void(const QString&)> message) { _message = std::move(message); }

  bool manage() const { return !_userId; }
  const QList<MavuSingerClipItem>& clips() const { return _clips; }
  bool loading() const { return _loading; }
  bool saving() const { return _saving; }
  bool busy() const { return _loading || _saving; }
  const std::optional<qint64>& nextOffset() const { return _nextOffset; }
  const std::optional<QString>& error() const { return _error; }

  void start();
  // Nothing while a load runs; offset 0 empties the list on success.
  QCoro::Task<void> load(qint64 offset = 0);
  // "banner" (with `enabled`), "delete" (after the confirmation), "edit" or
  // "create" come from the editor. Nothing while busy.
  QCoro::Task<void> change(MavuSingerClipItem clip, QString action, bool enabled = false);
  // After the editor saved: the change action, then the first page again.
  void edited();

  // The editor of `clip`, or of a new clip.
  SingerClipEditorState* makeEditor(std::optional<MavuSingerClipItem> clip) const;

 Q_SIGNALS:
  void changed();

 private:
  // Replaces a running load.
  QCoro::Task<void> reload(qint64 offset);

  MavuProfileOperations _operations;
  std::optional<QString> _userId;
  std::function<void()> _onChange;
  Confirm _confirm;
  std::function<void(const QString&)> _message;
  QList<MavuSingerClipItem> _clips;
  bool _loading = false;
  bool _saving = false;
  std::optional<qint64> _nextOffset;
  std::optional<QString> _error;
  // Raised by each load and by the state's end: an older answer is dropped.
  quint64 _generation = 0;
};

class SingerClipEditorState : public QObject {
  Q_OBJECT

 public:
  SingerClipEditorState(MavuProfileOperations operations, std::optional<MavuSingerClipItem> clip,
                        QObject* parent = nullptr);
  ~SingerClipEditorState() override;

  bool isNew() const { return !_clip; }
  QString initialTitle() const;
  QString initialDescription() const;
  const std::optional<QString>& pickedPath() const { return _path; }
  QString pickedName() const;
  const std::optional<QString>& uploadId() const { return _uploadId; }
  const std::optional<QString>& error() const { return _error; }
  // 0..1 while uploading, none before the first report.
  const std::optional<double>& progress() const { return _progress; }
  bool saving() const { return _saving; }

  // "Введите название" for a title empty after trimming, else none.
  static std::optional<QString> titleProblem(const QString& title);

  // The chosen file (none: nothing chosen) is measured off the UI thread; a
  // size outside 1..26,214,400 bytes is refused with its text.
  QCoro::Task<void> pick(std::optional<QString> path);
  // True when the clip was saved (the dialog then closes). The picked file is
  // measured again, uploaded once and its id kept for a retry.
  QCoro::Task<bool> save(QString title, QString description);
  // A failure of the picker, shown as the error text.
  void showError(const QString& text);
  // The dialog has gone: an upload under way stops.
  void close() { _closed = true; }

 Q_SIGNALS:
  void changed();

 private:
  MavuProfileOperations _operations;
  std::optional<MavuSingerClipItem> _clip;
  std::optional<QString> _path;
  std::optional<QString> _uploadId;
  std::optional<QString> _error;
  std::optional<double> _progress;
  bool _saving = false;
  bool _closed = false;
  quint64 _picks = 0;
};
