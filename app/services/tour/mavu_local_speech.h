// The speech facilities of this computer behind the tour voice's interfaces:
// the recogniser is Vosk, opened at first use from the folder "mavu_vosk"
// beside the program (its models in mavu_vosk/models/<locale>, Russian also
// from the assistant's unpacked model); the synthesiser is espeak-ng.
#pragma once

#include <memory>

#include "services/tour/mavu_speech.h"
#include "services/tour/mavu_vosk_recogniser.h"

std::unique_ptr<MavuSpeechSynthesiser> mavuLocalSpeechSynthesiser();
std::unique_ptr<MavuSpeechRecogniser> mavuLocalSpeechRecogniser();
