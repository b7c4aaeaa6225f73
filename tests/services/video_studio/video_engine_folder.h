// An engine folder of stand-ins for the suites: the stand-in program copied
// under each program's name, the model files as empty placeholders.
#pragma once

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace mavu::test {

// Builds the folder layout a video job looks for from two lists of relative paths.
// installVideoEngine makes the parent folders of both lists first, then the empty files, then the
// program copies, and stops at the first step it finds failing. Calling it again on the same
// folder puts back whatever a test removed.
inline const QString kVideoRuntime = QStringLiteral("ltx/ComfyUI_windows_portable");

inline QStringList videoPlaceholders() {
  return {
      QStringLiteral("models/wan.gguf"),
      QStringLiteral("models/umt5.gguf"),
      QStringLiteral("models/vae.safetensors"),
      QStringLiteral("engine/mavu_ltx_worker.py"),
      kVideoRuntime + QStringLiteral("/ComfyUI/main.py"),
      kVideoRuntime +
          QStringLiteral("/ComfyUI/models/checkpoints/ltxv-2b-0.9.8-distilled-fp8.safetensors"),
      kVideoRuntime + QStringLiteral("/ComfyUI/models/text_encoders/t5xxl_fp8_e4m3fn.safetensors")};
}

inline QStringList videoPrograms() {
  return {QStringLiteral("engine/ffmpeg.exe"), QStringLiteral("engine/sd-cli.exe"),
          kVideoRuntime + QStringLiteral("/python_env/Scripts/python.exe")};
}

// False when a file cannot be made.
inline bool installVideoEngine(const QString& folder, const QString& standin) {
  for (const QString& relative : videoPlaceholders() + videoPrograms()) {
    const QString path = folder + u'/' + relative;
    if (!QDir().mkpath(QFileInfo(path).path())) return false;
  }
  for (const QString& relative : videoPlaceholders()) {
    // Opening for writing is enough to create the file; one that already exists is emptied.
    QFile file(folder + u'/' + relative);
    if (!file.open(QIODevice::WriteOnly)) return false;
  }
  for (const QString& relative : videoPrograms()) {
    const QString path = folder + u'/' + relative;
    // QFile::copy refuses to replace an existing file, so without this removal a second call on
    // the same folder would return false.
    QFile::remove(path);
    if (!QFile::copy(standin, path)) return false;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  return true;
}

}  // namespace mavu::test
