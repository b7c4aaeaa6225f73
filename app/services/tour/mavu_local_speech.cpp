#include "services/tour/mavu_local_speech.h"

#include "services/tour/mavu_espeak_synthesiser.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <dlfcn.h>

namespace {

// The functions the recogniser uses; all must be there or none is used.
constexpr const char* kVoskSymbols[] = {
    "vosk_model_new",
    "vosk_model_free",
    "vosk_recognizer_new",
    "vosk_recognizer_free",
    "vosk_recognizer_set_max_alternatives",
    "vosk_recognizer_accept_waveform",
    "vosk_recognizer_final_result",
    "vosk_recognizer_reset",
    "vosk_set_log_level",
};

struct VoskLibrary {
  QMutex mutex;
  QString file;
  void* handle = nullptr;
};

VoskLibrary& vosk() {
  static VoskLibrary library;
  return library;
}

bool initialiseVosk(QString folder) {
  const QString library = QDir(folder).filePath(QStringLiteral("libvosk.so"));
  if (!mavuOpenVosk(library)) return false;
  return !mavuVoskLocales(folder).isEmpty();
}

class VoskRecogniser : public MavuSpeechRecogniser {
 public:
  QCoro::Task<bool> initialize() override {
    // dlopen maps a large library: off the UI thread.
    QFuture<bool> opening = QtConcurrent::run(initialiseVosk, mavuVoskFolder());
    co_return co_await std::move(opening);
  }
  QCoro::Task<QStringList> locales() override { co_return mavuVoskLocales(mavuVoskFolder()); }
  QCoro::Task<void> listen(QString, std::chrono::milliseconds, std::chrono::milliseconds) override {
    // Reached only with a model, which this build does not ship.
    throw std::runtime_error("No recognition model");
    co_return;
  }
  QCoro::Task<void> cancel() override { co_return; }
};

}  // namespace

QString mavuVoskFolder() {
  const QByteArray configured = qgetenv("MAVU_VOSK_DIR");
  if (!configured.isEmpty()) return QString::fromLocal8Bit(configured);
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vosk"));
}

bool mavuOpenVosk(const QString& library, QString* error) {
  VoskLibrary& state = vosk();
  QMutexLocker lock(&state.mutex);
  if (state.handle && state.file == library) return true;
  if (!QFileInfo(library).isFile()) {
    if (error) *error = QStringLiteral("%1 is missing").arg(library);
    return false;
  }
  void* handle = ::dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (error) *error = QString::fromLocal8Bit(::dlerror());
    return false;
  }
  for (const char* name : kVoskSymbols) {
    if (!::dlsym(handle, name)) {
      if (error) *error = QStringLiteral("%1 has no %2").arg(library, QLatin1String(name));
      ::dlclose(handle);
      return false;
    }
  }
  state.handle = handle;
  state.file = library;
  return true;
}

QStringList mavuVoskLocales(const QString& folder) {
  const QDir models(QDir(folder).filePath(QStringLiteral("models")));
  return models.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

std::unique_ptr<MavuSpeechSynthesiser> mavuLocalSpeechSynthesiser() {
  return std::make_unique<MavuEspeakSynthesiser>();
}

std::unique_ptr<MavuSpeechRecogniser> mavuLocalSpeechRecogniser() {
  return std::make_unique<VoskRecogniser>();
}
