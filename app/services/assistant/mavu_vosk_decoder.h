// Vosk in the speech decoder's child process: the library opened by path
// (never linked), one model and one recogniser at 16 kHz with three
// alternatives, fed one chunk at a time. A hung or crashing call takes only
// the child with it.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>
#include <optional>

#include "services/assistant/mavu_vosk_decoder_result.h"

class MavuVoskDecoder {
 public:
  static constexpr float kSampleRate = 16000.0f;
  static constexpr int kAlternatives = 3;

  // None with the reason when the library, its functions, the model or the
  // recogniser cannot be had.
  static std::unique_ptr<MavuVoskDecoder> create(const QString& library, const QString& modelFolder,
                                                 QString* error);
  ~MavuVoskDecoder();
  MavuVoskDecoder(const MavuVoskDecoder&) = delete;
  MavuVoskDecoder& operator=(const MavuVoskDecoder&) = delete;

  // None when Vosk refused the audio.
  std::optional<MavuVoskDecoderResult> feed(const QByteArray& chunk);
  void reset();

  struct Functions;

 private:
  MavuVoskDecoder() = default;

  std::unique_ptr<Functions> _vosk;
  void* _model = nullptr;
  void* _recognizer = nullptr;
};
