// One generation on this PC: a temporary job folder, the engine folder's
// programs run as child processes (no shell, own process group), their
// output read for stages, steps and the error text, and the finished clip
// moved into the output folder only once it is whole. One generation at a
// time per process (a shared flag) and per engine folder (an open-file lock
// on generation.lock). UI thread.
#pragma once

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "services/video_studio/mavu_video_model.h"

class MavuVideoRun;

// A file or program the platform refused; the text is ready to show.
class MavuVideoFileError : public std::runtime_error {
 public:
  explicit MavuVideoFileError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The engine folder when none was chosen: "MAVU Video Local" on the desktop.
QString mavuVideoDefaultFolder();

class MavuVideoJob {
 public:
  // A stage text ready to show and its fraction done, none without measure.
  using Progress = std::function<void(const QString& stage, std::optional<double> progress)>;

  // Only stores; nothing starts.
  MavuVideoJob(QString engineFolder, QString outputFolder, MavuVideoModel model,
               MavuVideoPreset preset, Progress progress = {});
  // A run still going ends here: its programs are killed, its folder, lock
  // and the process's flag released, and the awaited run fails.
  ~MavuVideoJob();
  MavuVideoJob(const MavuVideoJob&) = delete;
  MavuVideoJob& operator=(const MavuVideoJob&) = delete;

  // The whole generation; completes with the path of the finished MP4.
  // Fails with MavuStateError for the texts the studio shows, with
  // MavuVideoFileError when a file cannot be made or a program started.
  QCoro::Task<QString> run(QString prompt, std::optional<QString> photo = std::nullopt);
  // Asks the run to stop; safe at any time and more than once.
  void cancel();

  // Whether a generation of this process runs now.
  static bool generationRunning();

  // The engine folder joined with a path inside it.
  QString file(const QString& relative) const;
  int frames() const;
  int width() const;
  int height() const;
  bool detail() const;

 private:
  std::shared_ptr<MavuVideoRun> _run;
};
