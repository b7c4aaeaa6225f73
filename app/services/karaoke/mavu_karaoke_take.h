// One singing attempt: the microphone's 16 kHz chunks become pitches on the
// song's 50 ms slot grid, placed by the player's position, with a short
// history of voice levels and the live pitch guide. Owned by the practice.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <optional>

#include "base/mavu_assistant_mic.h"
#include "services/karaoke/mavu_karaoke_result.h"
#include "services/karaoke/mavu_lyric_line.h"
#include "services/karaoke_engine/mavu_karaoke_reference.h"
#include "services/karaoke_engine/mavu_microphone_capture.h"
#include "services/karaoke_engine/mavu_pitch_detector.h"

class MavuKaraokeTake {
 public:
  static constexpr int kLevels = 22;

  MavuKaraokeTake(QString trackId, QString title, QList<float> reference,
                  QList<MavuLyricLine> lines, std::optional<MavuKaraokePhrase> phrase,
                  std::unique_ptr<MavuMicrophoneCapture> recorder);

  void start(qint64 positionMs);
  // One chunk of 16-bit little-endian mono PCM; true when a 50 ms frame ended in it.
  bool add(const QByteArray& chunk, qint64 positionMs);
  // False when the position jumped (back by more than 100 ms, or ahead by
  // more than 350 ms beyond the time that passed).
  bool advance(qint64 positionMs);
  std::optional<double> pitchDeviation() const;

  const QString& trackId() const { return _trackId; }
  const QString& title() const { return _title; }
  const QList<float>& reference() const { return _reference; }
  const QList<MavuLyricLine>& lines() const { return _lines; }
  const std::optional<MavuKaraokePhrase>& phrase() const { return _phrase; }
  const QHash<int, double>& pitches() const { return _pitches; }
  const QList<double>& levels() const { return _levelList; }
  qint64 startMs() const { return _startMs; }
  qint64 positionMs() const { return _positionMs; }
  MavuMicrophoneCapture* recorder() const { return _recorder.get(); }
  std::unique_ptr<MavuMicrophoneCapture> takeRecorder() { return std::move(_recorder); }

  std::optional<double> savedVocalVolume;
  bool interrupted = false;
  // The assistant's microphone block while the take records.
  MavuAssistantMicHold micHold;

 private:
  MavuKaraokePitchGuide& guide();

  QString _trackId;
  QString _title;
  QList<float> _reference;
  QList<MavuLyricLine> _lines;
  std::optional<MavuKaraokePhrase> _phrase;
  std::unique_ptr<MavuMicrophoneCapture> _recorder;
  MavuPitchDetector _detector;
  QHash<int, double> _pitches;
  std::array<float, MavuPitchDetector::kFrame> _frame{};
  int _fill = 0;
  std::optional<qint16> _pending;
  std::array<float, kLevels> _ring{};
  int _levelIndex = 0;
  QList<double> _levelList = QList<double>(kLevels, 0.0);
  QElapsedTimer _wall;
  qint64 _startMs = 0;
  qint64 _positionMs = 0;
  std::optional<double> _audioClock;
  std::unique_ptr<MavuKaraokePitchGuide> _guide;
};
