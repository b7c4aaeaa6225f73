/*
 * Builds the concrete speech engines and hands each to the caller as an owned interface pointer.
 */
#include "services/tour/mavu_local_speech.h"

#include "services/tour/mavu_espeak_synthesiser.h"

std::unique_ptr<MavuSpeechSynthesiser> mavuLocalSpeechSynthesiser() {
  return std::make_unique<MavuEspeakSynthesiser>();
}

std::unique_ptr<MavuSpeechRecogniser> mavuLocalSpeechRecogniser() {
  return std::make_unique<MavuVoskRecogniser>(mavuVoskFolder());
}
