// The tour voice's recogniser on this computer: Vosk, opened by name from a
// folder holding libvosk.so and its models (models/<locale>), never linked.
// A turn opens the microphone through GStreamer (<source> ! audioconvert !
// audioresample ! 16 kHz mono S16LE ! appsink) and feeds Vosk on one worker;
// it ends once speech has paused for the turn's pause or at its duration, and
// the pipeline goes back to NULL. A turn that heard no voice reports nothing.
#pragma once

#include <QtCore/QThreadPool>

#include <memory>

#include "services/tour/mavu_speech.h"

class MavuVoskRecogniser : public MavuSpeechRecogniser {
  Q_OBJECT

 public:
  static constexpr int kSampleRate = 16000;
  // The RMS of a 16-bit frame from which it counts as voice (about -36 dBFS).
  static constexpr double kVoiceLevel = 500;

  // `source` starts the microphone's pipeline ("autoaudiosrc" in the program).
  explicit MavuVoskRecogniser(QString folder, QString source = QStringLiteral("autoaudiosrc"));
  ~MavuVoskRecogniser() override;

  // True once the library and a model (Russian first) are loaded.
  QCoro::Task<bool> initialize() override;
  QCoro::Task<QStringList> locales() override;
  QCoro::Task<void> listen(QString locale, std::chrono::milliseconds listenFor,
                           std::chrono::milliseconds pauseFor) override;
  // Ends the turn, also one still opening, once its pipeline is back to NULL.
  QCoro::Task<void> cancel() override;

  // Whether a turn's pipeline is open now.
  bool microphoneOpen() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> _shared;
  QThreadPool _worker;
};

// The Vosk folder: MAVU_VOSK_DIR when set, else "mavu_vosk" beside the program.
QString mavuVoskFolder();
// The Russian model the assistant unpacks under the application-support
// folder; the recogniser uses it for Russian when models/ has none.
inline constexpr char kMavuVoskRussianModel[] = "vosk_ru_022";
inline constexpr char kMavuVoskRussianLocale[] = "ru-RU";
QString mavuVoskRussianModelFolder();
// Opens the Vosk library with every function it needs; false with the reason
// when the file or one of its functions is missing.
bool mavuOpenVosk(const QString& library, QString* error = nullptr);
// The locales that have a model folder, and ru-RU once the Russian model is
// unpacked.
QStringList mavuVoskLocales(const QString& folder);
