/*
 * Loads the Vosk library at run time, binds the functions it needs and feeds audio to one
 * recognizer built on one model. create hands out a decoder only when its steps have all worked,
 * so feed and reset use the function table and the recognizer without checks. feed returns the
 * final result when Vosk ends an utterance and the partial one until then.
 */
#include "services/assistant/mavu_vosk_decoder.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <dlfcn.h>

#include <cstring>

// Filled by name through dlsym, which checks no types, so each signature has to match the Vosk C
// API exactly.
struct MavuVoskDecoder::Functions {
  void (*setLogLevel)(int level) = nullptr;
  void* (*modelNew)(const char* path) = nullptr;
  void (*modelFree)(void* model) = nullptr;
  void* (*recognizerNew)(void* model, float sampleRate) = nullptr;
  void (*setMaxAlternatives)(void* recognizer, int count) = nullptr;
  int (*acceptWaveform)(void* recognizer, const char* data, int length) = nullptr;
  const char* (*result)(void* recognizer) = nullptr;
  const char* (*partialResult)(void* recognizer) = nullptr;
  void (*reset)(void* recognizer) = nullptr;
  void (*recognizerFree)(void* recognizer) = nullptr;
};

std::unique_ptr<MavuVoskDecoder> MavuVoskDecoder::create(const QString& library,
                                                         const QString& modelFolder,
                                                         QString* error) {
  const auto fail = [error](QString reason) {
    if (error) *error = std::move(reason);
    return std::unique_ptr<MavuVoskDecoder>();
  };
  if (!QFileInfo(library).isFile()) return fail(library + QStringLiteral(" is missing"));
  // The child lives for one decoder: the library stays mapped until it ends.
  void* handle = ::dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return fail(QString::fromLocal8Bit(::dlerror()));
  auto vosk = std::make_unique<Functions>();
  const char* missing = nullptr;
  const auto bind = [&](const char* name, auto& slot) {
    // Only the first missing name is kept, for the error text.
    if (missing) return;
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(handle, name));
    if (!slot) missing = name;
  };
  bind("vosk_set_log_level", vosk->setLogLevel);
  bind("vosk_model_new", vosk->modelNew);
  bind("vosk_model_free", vosk->modelFree);
  bind("vosk_recognizer_new", vosk->recognizerNew);
  bind("vosk_recognizer_set_max_alternatives", vosk->setMaxAlternatives);
  bind("vosk_recognizer_accept_waveform", vosk->acceptWaveform);
  bind("vosk_recognizer_result", vosk->result);
  bind("vosk_recognizer_partial_result", vosk->partialResult);
  bind("vosk_recognizer_reset", vosk->reset);
  bind("vosk_recognizer_free", vosk->recognizerFree);
  if (missing) return fail(library + QStringLiteral(" has no ") + QLatin1String(missing));
  // Set before the model loads, so that it holds for the loading too.
  vosk->setLogLevel(-1);
  std::unique_ptr<MavuVoskDecoder> decoder(new MavuVoskDecoder);
  decoder->_model = vosk->modelNew(modelFolder.toUtf8().constData());
  if (!decoder->_model) return fail(QStringLiteral("Vosk model not loaded"));
  decoder->_recognizer = vosk->recognizerNew(decoder->_model, kSampleRate);
  // Handed over before the recognizer is checked, because the destructor needs the table to free
  // the model when the recognizer is null. When the model itself is null, the table is still local
  // and there is nothing to free.
  decoder->_vosk = std::move(vosk);
  if (!decoder->_recognizer) return fail(QStringLiteral("Vosk recognizer not created"));
  decoder->_vosk->setMaxAlternatives(decoder->_recognizer, kAlternatives);
  return decoder;
}

MavuVoskDecoder::~MavuVoskDecoder() {
  if (!_vosk) return;
  // Freed in reverse order of creation, as the recognizer was made from the model.
  if (_recognizer) _vosk->recognizerFree(_recognizer);
  if (_model) _vosk->modelFree(_model);
}

std::optional<MavuVoskDecoderResult> MavuVoskDecoder::feed(const QByteArray& chunk) {
  const int status = _vosk->acceptWaveform(_recognizer, chunk.constData(), int(chunk.size()));
  // Without a result the child process exits with 1, which the program then reports through
  // ended().
  if (status < 0) return std::nullopt;
  // The texts belong to the recogniser: read before the next call.
  if (status == 1) return MavuVoskDecoderResult::fromFinal(_vosk->result(_recognizer));
  return MavuVoskDecoderResult::fromPartial(_vosk->partialResult(_recognizer));
}

void MavuVoskDecoder::reset() { _vosk->reset(_recognizer); }
