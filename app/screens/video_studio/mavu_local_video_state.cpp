/*
 * Keeps the video studio's choices, runs one generation at a time and announces changes through
 * changed(). The studio starts as loading, which blocks generate() until loadFolders() ends. From
 * then on a non-null _job means that a generation runs, and the setters for folders, model, preset
 * and photo refuse input while it does. The coroutines hold a QPointer to the state and test it
 * after each suspension, because the studio may be closed while they wait. Engine folders are
 * tested on a pool thread and the outcome is applied back in the coroutine.
 */
#include "screens/video_studio/mavu_local_video_state.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QFileInfo>

#include <QCoro/QCoroFuture>

#include "base/mavu_launch.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/preferences/mavu_preferences.h"
#include "services/video_studio/mavu_video_bridge.h"
#include "services/video_studio/mavu_video_pc_host.h"
#include "services/video_studio/mavu_video_preferences.h"

namespace {

// What the pool thread hands back. An empty string means there is nothing usable stored, and the
// current value stays.
struct StoredFolders {
  QString engine;
  QString output;
};

}  // namespace

MavuLocalVideoState::MavuLocalVideoState(MavuVideoPcHost& host, MavuVideoHostLink link,
                                         bool phoneMode, bool settingsOnly, QObject* parent)
    : QObject(parent),
      _host(host),
      _link(std::move(link)),
      _phoneMode(phoneMode),
      _settingsOnly(settingsOnly),
      _storeFolder([](const QString& key, const QString& value) {
        // The default store; setStoreFolder() can replace it.
        return MavuPreferences::setValueChecked(key, value);
      }),
      _engineFolder(mavuVideoDefaultFolder()) {
  connect(&host, &MavuVideoPcHost::statusChanged, this, &MavuLocalVideoState::changed);
  connect(&host, &MavuVideoPcHost::enabledChanged, this, &MavuLocalVideoState::changed);
}

// The flag is set before the job is cancelled. A suspended generate() holds its own reference to
// the job, finds the QPointer null when it resumes and leaves without touching members.
MavuLocalVideoState::~MavuLocalVideoState() {
  _stopRequested = true;
  if (_job) _job->cancel();
}

// Needs ffmpeg plus at least one of the two generators. Static and free of member state because it
// runs on pool threads.
bool MavuLocalVideoState::isEngineFolder(const QString& folder) {
  return QFileInfo::exists(folder + QStringLiteral("/engine/ffmpeg.exe")) &&
         (QFileInfo::exists(folder + QStringLiteral("/engine/sd-cli.exe")) ||
          QFileInfo::exists(folder + QStringLiteral("/engine/mavu_ltx_worker.py")));
}

QString MavuLocalVideoState::outputFolder() const {
  // Until an output folder is set, this follows the engine folder: with the engine in D:/a the
  // videos go to D:/a/output, and a new engine folder moves them too.
  return _outputFolder.value_or(_engineFolder + QStringLiteral("/output"));
}

bool MavuLocalVideoState::phoneAvailable() const {
  return static_cast<bool>(mavuVideoBridgeSeam().start);
}

bool MavuLocalVideoState::canGenerate() const {
  // In photo mode the photo is enough and the prompt may be empty; in text mode a prompt of spaces
  // alone does not count.
  if (_loading || generating()) return false;
  return _photoMode ? _photo.has_value() : !_prompt.trimmed().isEmpty();
}

QString MavuLocalVideoState::summary() const {
  // Only the wan model takes its length from the preset; the others have a frame count of their
  // own. The size comes from the preset in both cases.
  const int frames =
      _model == MavuVideoModel::wan ? mavuVideoPresetFrames(_preset) : mavuVideoModelFrames(_model);
  return QString::number(mavuVideoPresetWidth(_preset)) + QStringLiteral(" × ") +
         QString::number(mavuVideoPresetHeight(_preset)) + QStringLiteral(" · ") +
         QString::number(frames) + QStringLiteral(" кадров · MP4 без звука");
}

QString MavuLocalVideoState::baseLine() const {
  return (_model == MavuVideoModel::wan ? QStringLiteral("Основная модель · ") : QString()) +
         QStringLiteral("Основа: ") + mavuVideoModelBase(_model);
}

QString MavuLocalVideoState::folderLine() const {
  return QStringLiteral("Движок · ") + _engineFolder + u'\n' + QStringLiteral("Видео · ") +
         outputFolder();
}

QString MavuLocalVideoState::hostSubtitle() const {
  if (!hostSwitchEnabled()) return QStringLiteral("Войдите в аккаунт в клиенте MAVU.");
  return _host.status();
}

// The link's function may be unset, which counts as signed out.
bool MavuLocalVideoState::hostSwitchEnabled() const { return _link.signedIn && _link.signedIn(); }

bool MavuLocalVideoState::hostSwitchOn() const { return hostSwitchEnabled() && _host.enabled(); }

QCoro::Task<void> MavuLocalVideoState::loadFolders() {
  QPointer<MavuLocalVideoState> self(this);
  try {
    // The stored folder is tested off the UI thread: it may be on a drive
    // that has to wake up.
    QFuture<StoredFolders> reading = QtConcurrent::run([] {
      StoredFolders folders;
      // A stored engine folder is kept only if it still holds an engine. The output folder is
      // taken untested; outputPickerStart() copes with one that does not exist.
      const QString stored = MavuPreferences::value(kMavuVideoEngineFolderKey).toString();
      if (!stored.isEmpty() && isEngineFolder(stored)) folders.engine = stored;
      folders.output = MavuPreferences::value(kMavuVideoOutputFolderKey).toString();
      return folders;
    });
    const StoredFolders folders = co_await std::move(reading);
    if (!self) co_return;
    if (!folders.engine.isEmpty()) _engineFolder = folders.engine;
    if (!folders.output.isEmpty()) _outputFolder = folders.output;
  } catch (...) {
    // The defaults stay.
  }
  if (!self) co_return;
  // Reached after a failed read as well, otherwise canGenerate() would stay false for good.
  _loading = false;
  Q_EMIT changed();
}

QCoro::Task<void> MavuLocalVideoState::chooseEngineFolder(QString folder) {
  QPointer<MavuLocalVideoState> self(this);
  // The folder is captured by value, as the pool thread must not depend on this object.
  QFuture<bool> testing = QtConcurrent::run([folder] { return isEngineFolder(folder); });
  const bool accepted = co_await std::move(testing);
  // A generation may have started while the folder was tested; its job already has the old paths,
  // so the choice is dropped.
  if (!self || generating()) co_return;
  if (!accepted) {
    _error = QStringLiteral(
        "В выбранной папке нет движка MAVU. Текущая папка сохранена. Для MP4 используйте "
        "«Сохранять в…».");
    Q_EMIT changed();
    co_return;
  }
  _engineFolder = folder;
  // Cleared before saveFolder(), which sets _error when storing fails; the other order would wipe
  // that message.
  _error.reset();
  saveFolder(kMavuVideoEngineFolderKey, folder);
  Q_EMIT changed();
  if (_link.attach) {
    QCoro::Task<void> attaching = _link.attach();
    co_await std::move(attaching);
  }
}

void MavuLocalVideoState::chooseOutputFolder(const QString& folder) {
  if (folder.isEmpty() || generating()) return;
  _outputFolder = folder;
  _error.reset();
  saveFolder(kMavuVideoOutputFolderKey, folder);
  Q_EMIT changed();
}

QString MavuLocalVideoState::outputPickerStart() const {
  // The default output folder may not exist yet, so the picker then opens in the engine folder.
  return QFileInfo(outputFolder()).isDir() ? outputFolder() : _engineFolder;
}

// A failed store only sets the error text: the chosen folder stays in use for this session.
void MavuLocalVideoState::saveFolder(const QString& key, const QString& value) {
  if (!_storeFolder || !_storeFolder(key, value))
    _error = QStringLiteral("Не удалось запомнить папку для следующего запуска.");
}

void MavuLocalVideoState::setPrompt(const QString& prompt) {
  if (_prompt == prompt) return;
  // Keeps the first 1000 UTF-16 units.
  _prompt = prompt.left(1000);
  Q_EMIT changed();
}

void MavuLocalVideoState::setPhotoMode(bool photoMode) {
  if (generating()) return;
  _photoMode = photoMode;
  Q_EMIT changed();
}

void MavuLocalVideoState::setPhoto(std::optional<QString> photo) {
  if (generating()) return;
  _photo = std::move(photo);
  Q_EMIT changed();
}

void MavuLocalVideoState::setModel(MavuVideoModel model) {
  // The wanPro model cannot be selected here. Leaving wan resets the preset to quick, and
  // setPreset() refuses changes until wan is back, so a longer preset cannot linger behind another
  // model.
  if (generating() || model == MavuVideoModel::wanPro) return;
  _model = model;
  if (model != MavuVideoModel::wan) _preset = MavuVideoPreset::quick;
  Q_EMIT changed();
}

void MavuLocalVideoState::setPreset(MavuVideoPreset preset) {
  if (generating() || _model != MavuVideoModel::wan) return;
  _preset = preset;
  Q_EMIT changed();
}

void MavuLocalVideoState::setHostEnabled(bool on) {
  if (!hostSwitchEnabled()) return;
  mavuLaunch(this, _link.setEnabled(on), "PC host switch");
}

// Runs the job to its end and turns the outcome into _result, _error or a stopped stage. The job
// gets the folders, model and preset at construction.
QCoro::Task<void> MavuLocalVideoState::generate() {
  if (!canGenerate()) co_return;
  QPointer<MavuLocalVideoState> self(this);
  auto job =
      std::make_shared<MavuVideoJob>(_engineFolder, outputFolder(), _model, _preset,
                                     [self](const QString& stage, std::optional<double> progress) {
                                       // Progress may be reported after the studio has gone.
                                       if (!self) return;
                                       self->_stage = stage;
                                       self->_progress = progress;
                                       Q_EMIT self->changed();
                                     });
  // Set before the first changed(), so listeners already see generating() as true.
  _job = job;
  _stopRequested = false;
  _progress.reset();
  _result.reset();
  _error.reset();
  _stage = QStringLiteral("Подготовка…");
  Q_EMIT changed();
  std::optional<QString> photo;
  // A photo picked earlier stays in _photo in text mode but is not passed on.
  if (_photoMode) photo = _photo;
  std::optional<QString> file;
  std::exception_ptr failure;
  try {
    QCoro::Task<QString> running = job->run(_prompt, photo);
    file = co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // A file that was finished despite a stop request is still shown, while an exception after such
  // a request is not reported as an error.
  if (file) _result = file;
  if (failure && !_stopRequested)
    _error = mavuFailureText(failure, QStringLiteral("Не удалось создать видео."));
  _job.reset();
  _stage = _stopRequested ? std::optional(QStringLiteral("Генерация остановлена.")) : std::nullopt;
  _progress.reset();
  Q_EMIT changed();
}

// Leaves _job in place: generate() clears it when the run has really ended, so no second
// generation can start while this one is stopping.
void MavuLocalVideoState::cancel() {
  if (!_job || _stopRequested) return;
  _stopRequested = true;
  _job->cancel();
  _stage = QStringLiteral("Остановка…");
  Q_EMIT changed();
}
