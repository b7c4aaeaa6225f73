/*
 * Makes one clip by running engine programs as child processes and copying the finished MP4 into
 * the output folder. The run state is shared between the job object and the coroutine, so either
 * can outlast the other. The coroutine claims the process flag and the engine lock, checks the
 * needed files, then works in a temporary folder: fit the photo, generate, encode if the model
 * needs it, place the result. Each program passes through one helper that waits for its end and
 * turns a stop, a failed start or a bad exit code into an exception. Stopping only raises flags
 * and ends the running program; the coroutine notices at its next check, and releasing the state
 * is what frees the flag, the lock and the folder.
 */
#include "services/video_studio/mavu_video_job.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <QCoro/QCoroFuture>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "services/gateway/mavu_api_exception.h"
#include "services/tour/mavu_waiter.h"
#include "services/video_studio/mavu_video_output.h"
#include "services/video_studio/mavu_video_timings.h"

namespace {

// The generation of this process; UI thread only.
bool g_generationRunning = false;

const QString kBusy = QStringLiteral("Другое задание уже обрабатывается.");
const QString kStopped = QStringLiteral("Генерация остановлена.");
const QString kTimedOut = QStringLiteral("Превышено время генерации.");
const QString kDefaultPrompt = QStringLiteral("Natural subtle motion, gentle camera movement.");

// These paths are relative to the engine folder and must pass through file() before use.
const QString kFfmpeg = QStringLiteral("engine/ffmpeg.exe");
const QString kSdCli = QStringLiteral("engine/sd-cli.exe");
const QString kLtxWorker = QStringLiteral("engine/mavu_ltx_worker.py");
const QString kWanModel = QStringLiteral("models/wan.gguf");
const QString kWanEncoder = QStringLiteral("models/umt5.gguf");
const QString kWanVae = QStringLiteral("models/vae.safetensors");
const QString kRuntime = QStringLiteral("ltx/ComfyUI_windows_portable");

// Still relative to the engine folder: "ComfyUI/main.py" becomes
// "ltx/ComfyUI_windows_portable/ComfyUI/main.py", which file() then completes.
QString runtimeFile(const QString& relative) { return kRuntime + u'/' + relative; }

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// How one program ended.
struct ProcessEnd {
  // When false, only startError has meaning and exitCode is not looked at.
  bool started = true;
  QString startError;
  int exitCode = 0;
};

}  // namespace

QString mavuVideoDefaultFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) +
         QStringLiteral("/MAVU Video Local");
}

// The state of one run, shared by the job and the running task: the job may
// go while the task waits, and the task then finds everything released.
class MavuVideoRun {
 public:
  MavuVideoRun(QString engineFolder, QString outputFolder, MavuVideoModel model,
               MavuVideoPreset preset, MavuVideoJob::Progress progress)
      : engineFolder(std::move(engineFolder)),
        outputFolder(std::move(outputFolder)),
        model(model),
        preset(preset),
        progress(std::move(progress)) {
    // Single shot, because both timers mark one moment: the end of the time allowed, and the end
    // of the grace given to a program asked to stop.
    limit.setSingleShot(true);
    graceKill.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &context, [this] {
      // Set before cancel(), which also sets cancelled; checkCancelled() looks at timedOut first
      // and so can tell the two apart.
      timedOut = true;
      cancel();
    });
    QObject::connect(&graceKill, &QTimer::timeout, &context, [this] { killGroup(); });
  }

  ~MavuVideoRun() { release(); }

  QString file(const QString& relative) const { return engineFolder + u'/' + relative; }
  bool isLtx() const { return model == MavuVideoModel::ltx; }
  // For ltx the preset is ignored: 9 frames at 320 × 192. The size serves to fit the photo; the
  // worker's arguments carry neither size nor frame count.
  int frames() const { return isLtx() ? 9 : mavuVideoPresetFrames(preset); }
  int width() const { return isLtx() ? 320 : mavuVideoPresetWidth(preset); }
  int height() const { return isLtx() ? 192 : mavuVideoPresetHeight(preset); }
  bool detail() const { return !isLtx() && preset == MavuVideoPreset::detail; }

  void report(const QString& stage, std::optional<double> fraction) {
    if (!abandoned && progress) progress(stage, fraction);
  }

  // Throws at the points where the coroutine can stop. The timeout is tested first, since a
  // timed-out run is also cancelled and would otherwise be told as stopped by the user.
  void checkCancelled() const {
    if (timedOut) throw MavuStateError(kTimedOut);
    if (cancelled || abandoned) throw MavuStateError(kStopped);
  }

  void cancel() {
    // Never set back to false, so a job cancelled before run() fails at its first check, and a
    // cancelled job cannot be run again.
    cancelled = true;
    // Only the ltx step sets cancelFile. There the stop is a request: the file appears and the
    // worker has cancelGrace to end. Without a cancelFile, or when the file cannot be made, the
    // program is killed at once. A repeated cancel does not restart the grace timer, so it cannot
    // prolong the wait.
    if (cancelFile) {
      QFile flag(*cancelFile);
      if (flag.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        flag.close();
        // The worker script ends itself; one that hangs is ended after the grace.
        if (process && !graceKill.isActive()) graceKill.start(mavuVideoTimings().cancelGrace);
        return;
      }
    }
    killGroup();
  }

  void killGroup() {
    // Needed because kill() with 0 signals the caller's own process group, which would end this
    // application.
    if (group <= 0) return;
    // The group takes the program's children with it; the program itself is
    // killed directly too, should it not have entered its group yet.
    ::kill(-group, SIGKILL);
    // The direct kill is limited to a process QProcess still counts as running; after that its
    // number may belong to another program.
    if (process && process->state() != QProcess::NotRunning) ::kill(group, SIGKILL);
  }

  // The lock on byte 0 of generation.lock: an open-file lock, so two jobs of
  // one process and jobs of two processes refuse each other alike.
  void takeLock() {
    const QByteArray path = QFile::encodeName(file(QStringLiteral("generation.lock")));
    // Opened for writing because a write lock demands it. O_CLOEXEC keeps the descriptor out of
    // started programs; an open-file lock lasts until its last descriptor is closed, so an
    // inherited one could hold the lock after release().
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      // Saved at once, since building the message may overwrite errno.
      const int error = errno;
      throw MavuVideoFileError(QStringLiteral("Не удалось открыть ") + QFile::decodeName(path) +
                               QStringLiteral(": ") + systemText(error));
    }
    // Stored before locking is tried, so that release() closes the descriptor when the lock is
    // refused too.
    lockFd = fd;
    // Zeroed because open-file locks require l_pid to be 0.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    // F_OFD_SETLK does not wait: a second job gets the busy text immediately instead of blocking
    // the UI thread. The file itself stays on disk; the lock on it is what counts, not its
    // presence.
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) throw MavuStateError(kBusy);
  }

  // Everything the run holds, in reverse order of taking; idempotent.
  void release() {
    limit.stop();
    graceKill.stop();
    cancelFile.reset();
    // Before the job folder is removed, so a program that may be writing there has already been
    // sent the kill.
    if (process) retire();
    jobFolder.reset();
    if (lockFd >= 0) {
      ::close(lockFd);
      lockFd = -1;
    }
    // Only the run that raised the global flag lowers it. A second job refused as busy and then
    // destroyed leaves the first job's claim in place.
    if (holdsFlag) {
      holdsFlag = false;
      g_generationRunning = false;
    }
    // Wakes an execute() still waiting, whose finished signal retire() has just disconnected and
    // which would otherwise wait on. After a normal end execute() has cleared processEnd and
    // nothing happens here.
    if (processEnd) processEnd->complete(ProcessEnd{false, kStopped, 0});
  }

  // A program still running is killed and goes once it has ended.
  void retire() {
    killGroup();
    group = 0;
    // Ownership leaves the unique_ptr because deleting a running QProcess blocks until the program
    // has ended, which would freeze the UI thread. The object deletes itself after its finished
    // signal instead.
    QProcess* raw = process.release();
    // Drops the handlers of execute(), which use the run, while the process object may live on
    // past it.
    QObject::disconnect(raw, nullptr, &context, nullptr);
    if (raw->state() == QProcess::NotRunning) {
      raw->deleteLater();
    } else {
      QObject::connect(raw, &QProcess::finished, raw, &QObject::deleteLater);
    }
  }

  QString engineFolder;
  QString outputFolder;
  MavuVideoModel model;
  MavuVideoPreset preset;
  MavuVideoJob::Progress progress;

  bool cancelled = false;
  bool timedOut = false;
  // The job went: nothing is reported, everything is released.
  bool abandoned = false;
  // Whether this run is the one that set g_generationRunning.
  bool holdsFlag = false;
  int lockFd = -1;
  std::unique_ptr<QTemporaryDir> jobFolder;
  // Path whose appearance tells the ltx worker to stop; empty while no such worker has been
  // prepared.
  std::optional<QString> cancelFile;
  std::unique_ptr<QProcess> process;
  // Process id of the running program, also its group id; 0 when there is nothing to kill.
  pid_t group = 0;
  std::shared_ptr<MavuWaiter<ProcessEnd>> processEnd;
  // Receiver of the timer and process connections: when it is destroyed with the run, handlers
  // holding raw pointers can no longer be called.
  QObject context;
  QTimer limit;
  QTimer graceKill;
};

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile out(path);
  // The flush belongs to the check: QFile buffers, so a full disk might otherwise show only on
  // closing, where nobody would see the error.
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() ||
      !out.flush()) {
    throw MavuVideoFileError(QStringLiteral("Не удалось записать ") + path + QStringLiteral(": ") +
                             out.errorString());
  }
}

// Runs one program to its end; fails with its error text on a non-zero exit.
QCoro::Task<void> execute(std::shared_ptr<MavuVideoRun> run, QString program, QStringList arguments,
                          bool trackSteps) {
  run->checkCancelled();
  // The log's callbacks hold the run weakly, so they do not extend its life; once the run is gone
  // the second one answers as if it were stopped.
  auto log = std::make_shared<MavuVideoOutputLog>(
      trackSteps,
      [weak = std::weak_ptr(run)](const QString& stage, std::optional<double> fraction) {
        if (auto held = weak.lock()) held->report(stage, fraction);
      },
      [weak = std::weak_ptr(run)] {
        auto held = weak.lock();
        return !held || held->cancelled || held->abandoned;
      });
  auto out = std::make_shared<MavuVideoLineSplitter>([log](const QString& l) { log->line(l); });
  auto err = std::make_shared<MavuVideoLineSplitter>([log](const QString& l) { log->line(l); });
  auto end = std::make_shared<MavuWaiter<ProcessEnd>>();

  auto process = std::make_unique<QProcess>();
  QProcess* raw = process.get();
  raw->setProgram(program);
  raw->setArguments(arguments);
  // A program that reads its input gets end of file instead of waiting for input that does not
  // come.
  raw->setStandardInputFile(QProcess::nullDevice());
  // A group of its own, so a kill reaches what the program starts as well.
  raw->setChildProcessModifier([] { ::setpgid(0, 0); });
  QObject::connect(raw, &QProcess::readyReadStandardOutput, &run->context,
                   [raw, out] { out->feed(raw->readAllStandardOutput()); });
  QObject::connect(raw, &QProcess::readyReadStandardError, &run->context,
                   [raw, err] { err->feed(raw->readAllStandardError()); });
  // Captures the run as a plain pointer: the run owns the process, so a shared one stored in its
  // connection would form a cycle. The exit is completed last, after the output is drained,
  // because failureText() is asked for right after the wait. A program killed by signal 9 is
  // reported as 137.
  QObject::connect(
      raw, &QProcess::finished, &run->context,
      [raw, out, err, end, run = run.get()](int code, QProcess::ExitStatus status) {
        out->feed(raw->readAllStandardOutput());
        err->feed(raw->readAllStandardError());
        out->finish();
        err->finish();
        // What the program left running goes with it.
        run->killGroup();
        // The program has ended, so its number may be given out again; a later cancel() must not
        // reach a stranger.
        run->group = 0;
        run->graceKill.stop();
        // A crash is told as a shell tells it: 128 + the signal.
        end->complete(ProcessEnd{true, {}, status == QProcess::CrashExit ? 128 + code : code});
      });
  QObject::connect(
      raw, &QProcess::errorOccurred, &run->context, [raw, end](QProcess::ProcessError error) {
        // Only a failed start is handled here, as QProcess sends no finished signal for it. A
        // crash does send one and is told there.
        if (error != QProcess::FailedToStart) return;
        end->complete(ProcessEnd{false,
                                 QStringLiteral("Не удалось запустить ") + raw->program() +
                                     QStringLiteral(": ") + raw->errorString(),
                                 0});
      });
  run->process = std::move(process);
  run->processEnd = end;
  raw->start();
  // processId() is 0 when the start failed; group then stays 0 and killGroup() does nothing.
  if (const qint64 pid = raw->processId(); pid > 0) {
    run->group = static_cast<pid_t>(pid);
    // Set from both sides: whichever runs first, the group exists before a kill.
    ::setpgid(run->group, run->group);
  }
  // Repeats a stop already flagged, now that there is a process and a group for it to act on.
  if (run->cancelled || run->timedOut) run->cancel();

  auto waiting = mavuAwait(end, std::chrono::milliseconds(-1));
  const std::optional<ProcessEnd> ended = co_await std::move(waiting);
  if (run->processEnd == end) run->processEnd.reset();
  // raw is only compared, not followed: if release() ran during the wait, the run has let go of
  // the process and the object may be deleted.
  if (run->process.get() == raw) run->retire();
  // Comes before the exit is judged, so a program killed by a stop or the time limit is told as
  // that and not as a failure with code 137.
  run->checkCancelled();
  if (!ended || !ended->started) throw MavuVideoFileError(ended ? ended->startError : kStopped);
  if (ended->exitCode != 0) throw MavuStateError(log->failureText(ended->exitCode));
}

// Copies the clip next to its final name, makes it durable, then renames it:
// a reader of the folder never sees a partial MP4 under the final name.
QString placeClip(const QString& clip, const QString& folder, const QString& target) {
  // Returns the error text, empty on success, and touches only its arguments, so it can run on a
  // worker thread. The ".part" file lies in the output folder itself because rename() works only
  // within one file system, and the temporary folder may be on another.
  if (!QDir().mkpath(folder)) return QStringLiteral("Не удалось создать папку ") + folder + u'.';
  const QString part = target + QStringLiteral(".part");
  const QByteArray partName = QFile::encodeName(part);
  QFile in(clip);
  if (!in.open(QIODevice::ReadOnly))
    return QStringLiteral("Не удалось прочитать ") + clip + QStringLiteral(": ") + in.errorString();
  const int fd = ::open(partName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return QStringLiteral("Не удалось записать ") + part + QStringLiteral(": ") + systemText(errno);
  QString failure;
  QByteArray buffer(1 << 20, Qt::Uninitialized);
  while (failure.isEmpty()) {
    const qint64 got = in.read(buffer.data(), buffer.size());
    if (got < 0) {
      failure =
          QStringLiteral("Не удалось прочитать ") + clip + QStringLiteral(": ") + in.errorString();
      break;
    }
    if (got == 0) break;
    // write() may take less than asked. With 1048576 bytes read and 400000 written, the next call
    // offers the remaining 648576 from offset 400000. An interrupted call is repeated; a failure
    // also ends the outer loop through `failure`.
    for (qint64 done = 0; done < got;) {
      const ssize_t wrote = ::write(fd, buffer.constData() + done, static_cast<size_t>(got - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        failure = QStringLiteral("Не удалось записать ") + part + QStringLiteral(": ") +
                  systemText(errno);
        break;
      }
      done += wrote;
    }
  }
  // Before the rename, so that after a power loss the final name does not stand for data that
  // never reached the disk.
  if (failure.isEmpty() && ::fsync(fd) != 0)
    failure =
        QStringLiteral("Не удалось записать ") + part + QStringLiteral(": ") + systemText(errno);
  // Closed on the failure path too, but its error is kept only if nothing failed earlier, so the
  // first cause is the one shown.
  if (::close(fd) != 0 && failure.isEmpty())
    failure =
        QStringLiteral("Не удалось записать ") + part + QStringLiteral(": ") + systemText(errno);
  // Replaces a file already standing under the target name in one step.
  if (failure.isEmpty() &&
      ::rename(partName.constData(), QFile::encodeName(target).constData()) != 0)
    failure =
        QStringLiteral("Не удалось сохранить ") + target + QStringLiteral(": ") + systemText(errno);
  if (!failure.isEmpty()) ::unlink(partName.constData());
  return failure;
}

QCoro::Task<QString> runGeneration(std::shared_ptr<MavuVideoRun> run, QString prompt,
                                   std::optional<QString> photo) {
  // The checks down to the flag stand outside the try block because nothing is held yet. No
  // suspension lies between testing the flag and setting it, so two runs on the UI thread cannot
  // both pass.
  if (run->model == MavuVideoModel::wanPro)
    throw MavuStateError(QStringLiteral("Выберите эту модель в видеостудии."));
  if (run->abandoned) throw MavuStateError(kStopped);
  if (g_generationRunning) throw MavuStateError(kBusy);
  g_generationRunning = true;
  run->holdsFlag = true;
  // One limit for the whole run, photo, generation, encoding and copying together; release() stops
  // it.
  run->limit.start(mavuVideoTimings().generationLimit);
  // Temporaries never span a suspension in these coroutines: GCC 12
  // destroys them twice.
  QString placed;
  try {
    const QString text = prompt.trimmed();
    run->checkCancelled();
    run->takeLock();

    QStringList required;
    required << kFfmpeg;
    if (run->isLtx()) {
      required << runtimeFile(QStringLiteral("python_env/Scripts/python.exe")) << kLtxWorker
               << runtimeFile(QStringLiteral("ComfyUI/main.py"))
               << runtimeFile(QStringLiteral(
                      "ComfyUI/models/checkpoints/ltxv-2b-0.9.8-distilled-fp8.safetensors"))
               << runtimeFile(
                      QStringLiteral("ComfyUI/models/text_encoders/t5xxl_fp8_e4m3fn.safetensors"));
    } else {
      required << kSdCli << kWanModel << kWanEncoder << kWanVae;
    }
    // Checked before any program starts, so the user reads which file is missing instead of a
    // program's own error.
    for (const QString& relative : required) {
      const QString path = run->file(relative);
      if (!QFileInfo::exists(path))
        throw MavuStateError(QStringLiteral("Для выбранной модели отсутствует файл ") + path +
                             QStringLiteral(". Проверьте папку движка."));
    }

    run->jobFolder =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mavu-video-XXXXXX"));
    if (!run->jobFolder->isValid())
      throw MavuVideoFileError(QStringLiteral("Не удалось создать временную папку: ") +
                               run->jobFolder->errorString());
    const QString job = run->jobFolder->path();
    // The prompt goes to the programs as a UTF-8 file. One of spaces only is trimmed to empty and
    // replaced by the default.
    writeFile(job + QStringLiteral("/prompt.txt"),
              (text.isEmpty() ? kDefaultPrompt : text).toUtf8());

    const QString ffmpeg = run->file(kFfmpeg);
    const QString w = QString::number(run->width());
    const QString h = QString::number(run->height());
    if (photo) {
      // Fits the photo into the frame without cropping and centres it on padding. For 320 × 192, a
      // 4000 × 3000 photo becomes 256 × 192 with (320 − 256) / 2 = 32 pixels added left and right.
      const QString filter = QStringLiteral("scale=") + w + u':' + h +
                             QStringLiteral(":force_original_aspect_ratio=decrease,pad=") + w +
                             u':' + h + QStringLiteral(":(ow-iw)/2:(oh-ih)/2,setsar=1");
      QStringList fit;
      fit << QStringLiteral("-hide_banner") << QStringLiteral("-loglevel")
          << QStringLiteral("error") << QStringLiteral("-nostdin") << QStringLiteral("-i") << *photo
          << QStringLiteral("-frames:v") << QStringLiteral("1") << QStringLiteral("-vf") << filter
          << QStringLiteral("-update") << QStringLiteral("1") << job + QStringLiteral("/photo.png");
      QCoro::Task<void> fitting = execute(run, ffmpeg, std::move(fit), false);
      co_await std::move(fitting);
    }
    run->checkCancelled();
    run->report(QStringLiteral("Загрузка модели и генерация…"), std::nullopt);

    if (run->isLtx()) {
      QStringList arguments;
      arguments << run->file(kLtxWorker) << QStringLiteral("--runtime") << run->file(kRuntime)
                << QStringLiteral("--prompt-file") << job + QStringLiteral("/prompt.txt");
      if (photo) arguments << QStringLiteral("--photo") << job + QStringLiteral("/photo.png");
      arguments << QStringLiteral("--output") << job + QStringLiteral("/clip.mp4")
                << QStringLiteral("--cancel") << job + QStringLiteral("/cancel");
      // Set only now, after the photo step: a cancel during ffmpeg kills it at once, while from
      // here on the worker is asked first. It must precede execute(), which may suspend with the
      // program running.
      run->cancelFile = job + QStringLiteral("/cancel");
      QCoro::Task<void> generating =
          execute(run, run->file(runtimeFile(QStringLiteral("python_env/Scripts/python.exe"))),
                  std::move(arguments), false);
      co_await std::move(generating);
    } else {
      QStringList render;
      render << QStringLiteral("-M") << QStringLiteral("vid_gen")
             << QStringLiteral("--diffusion-model") << run->file(kWanModel)
             << QStringLiteral("--t5xxl") << run->file(kWanEncoder) << QStringLiteral("--vae")
             << run->file(kWanVae) << QStringLiteral("--prompt-file")
             << job + QStringLiteral("/prompt.txt");
      // Only the detail preset, the largest frame at 384 × 224, adds the negative prompt and the
      // tiled decoding.
      if (run->detail()) {
        render << QStringLiteral("--negative-prompt")
               << QStringLiteral("blur, flicker, watermark, text, distorted shapes")
               << QStringLiteral("--vae-tiling") << QStringLiteral("--vae-tile-size")
               << QStringLiteral("192x192") << QStringLiteral("--temporal-tiling");
      }
      render << QStringLiteral("--backend")
             << QStringLiteral("diffusion=vulkan0,te=cpu,vae=vulkan0")
             << QStringLiteral("--max-vram") << QStringLiteral("vulkan0=2.8")
             << QStringLiteral("--diffusion-fa") << QStringLiteral("--sampling-method")
             << QStringLiteral("euler") << QStringLiteral("--cfg-scale") << QStringLiteral("5")
             << QStringLiteral("--flow-shift") << QStringLiteral("3") << QStringLiteral("--steps")
             << QStringLiteral("12") << QStringLiteral("-W") << w << QStringLiteral("-H") << h
             << QStringLiteral("--video-frames") << QString::number(run->frames())
             << QStringLiteral("--fps") << QStringLiteral("12");
      if (photo) render << QStringLiteral("--init-img") << job + QStringLiteral("/photo.png");
      render << QStringLiteral("-o") << job + QStringLiteral("/clip.avi");
      // The only step with trackSteps on.
      QCoro::Task<void> rendering = execute(run, run->file(kSdCli), std::move(render), true);
      co_await std::move(rendering);
      run->checkCancelled();
      run->report(QStringLiteral("Сохранение MP4…"), std::nullopt);
      QStringList encode;
      encode << QStringLiteral("-hide_banner") << QStringLiteral("-loglevel")
             << QStringLiteral("error") << QStringLiteral("-nostdin") << QStringLiteral("-i")
             << job + QStringLiteral("/clip.avi") << QStringLiteral("-an") << QStringLiteral("-c:v")
             << QStringLiteral("libx264");
      if (run->detail()) encode << QStringLiteral("-crf") << QStringLiteral("18");
      // yuv420p with libx264 needs even width and height, which the preset sizes satisfy; keep
      // that when adding one. faststart puts the index at the front of the MP4, so playback can
      // begin before the whole file is read.
      encode << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
             << QStringLiteral("-movflags") << QStringLiteral("+faststart")
             << job + QStringLiteral("/clip.mp4");
      QCoro::Task<void> encoding = execute(run, ffmpeg, std::move(encode), false);
      co_await std::move(encoding);
    }
    run->checkCancelled();

    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // The time in microseconds keeps names of successive clips apart; placeClip() would replace a
    // clip of the same name.
    const QString target = run->outputFolder + QStringLiteral("/MAVU-") + QString::number(micros) +
                           QStringLiteral(".mp4");
    const QString clip = job + QStringLiteral("/clip.mp4");
    const QString folder = run->outputFolder;
    // The strings are captured by value: the worker must not touch the run, which belongs to the
    // UI thread.
    QFuture<QString> placing =
        QtConcurrent::run([clip, folder, target] { return placeClip(clip, folder, target); });
    // No check for a stop follows, so a cancel() during the copy no longer changes the result: a
    // clip that was placed is returned.
    const QString failure = co_await std::move(placing);
    if (!failure.isEmpty()) throw MavuVideoFileError(failure);
    placed = target;
  } catch (...) {
    // Released explicitly on both ways out, as the job also holds the run and its destructor may
    // come much later. The caller can thus start another generation as soon as this one ends.
    run->release();
    throw;
  }
  run->release();
  co_return placed;
}

}  // namespace

MavuVideoJob::MavuVideoJob(QString engineFolder, QString outputFolder, MavuVideoModel model,
                           MavuVideoPreset preset, Progress progress)
    : _run(std::make_shared<MavuVideoRun>(std::move(engineFolder), std::move(outputFolder), model,
                                          preset, std::move(progress))) {}

MavuVideoJob::~MavuVideoJob() {
  // Both flags precede release(), which wakes the waiting coroutine: its next check must find the
  // run stopped, and report() must no longer call a progress callback whose owner may be gone.
  _run->abandoned = true;
  _run->cancelled = true;
  _run->release();
}

QCoro::Task<QString> MavuVideoJob::run(QString prompt, std::optional<QString> photo) {
  // Hands over the shared state rather than `this`, so the coroutine can finish after the job is
  // destroyed.
  return runGeneration(_run, std::move(prompt), std::move(photo));
}

void MavuVideoJob::cancel() { _run->cancel(); }

bool MavuVideoJob::generationRunning() { return g_generationRunning; }

QString MavuVideoJob::file(const QString& relative) const { return _run->file(relative); }
int MavuVideoJob::frames() const { return _run->frames(); }
int MavuVideoJob::width() const { return _run->width(); }
int MavuVideoJob::height() const { return _run->height(); }
bool MavuVideoJob::detail() const { return _run->detail(); }
