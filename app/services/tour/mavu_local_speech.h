// The speech facilities of this computer behind the tour voice's interfaces:
// the recogniser is Vosk, opened at first use from the folder "vosk" beside
// the program (its models in vosk/models/<locale>); the synthesiser is
// espeak-ng.
#pragma once

#include <QtCore/QString>

#include <memory>

#include "services/tour/mavu_speech.h"

std::unique_ptr<MavuSpeechSynthesiser> mavuLocalSpeechSynthesiser();
std::unique_ptr<MavuSpeechRecogniser> mavuLocalSpeechRecogniser();

// The Vosk folder: MAVU_VOSK_DIR when set, else "vosk" beside the program.
QString mavuVoskFolder();
// Opens the Vosk library with every function it needs; false with the reason
// when the file or one of its functions is missing.
bool mavuOpenVosk(const QString& library, QString* error = nullptr);
// The locales that have a model folder.
QStringList mavuVoskLocales(const QString& folder);
