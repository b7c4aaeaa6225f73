// What the speech decoder makes of one chunk of audio, read from Vosk's JSON
// answers; it crosses the decoder's pipe as a small JSON object.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

struct MavuVoskDecoderResult {
  // The wake phrase stands inside the partial text, after other words.
  bool embeddedWake = false;
  // An utterance ended with this chunk; `words` holds its candidates.
  bool finalized = false;
  QString partial;
  // The partial text opens with the wake phrase.
  bool wakePrefix = false;
  QStringList words;

  // From vosk_recognizer_partial_result's {"partial": …}.
  static MavuVoskDecoderResult fromPartial(const char* json);
  // From vosk_recognizer_result's {"text": …, "alternatives": [{"text": …}…]}:
  // the text first, then each alternative, trimmed, without empties or repeats.
  static MavuVoskDecoderResult fromFinal(const char* json);

  QByteArray toJson() const;
  // None for anything that is not such an object.
  static std::optional<MavuVoskDecoderResult> fromJson(const QByteArray& json);

  bool operator==(const MavuVoskDecoderResult&) const = default;
};
