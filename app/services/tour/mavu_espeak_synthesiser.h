// The tour voice's synthesiser on this computer: espeak-ng in this process,
// opened when first used and never linked, synthesis in retrieval mode on one
// worker thread, its PCM played through a GStreamer pipeline
// (appsrc ! audioconvert ! audioresample ! <sink>), GStreamer opened the same
// way. Only voices of espeak's own list are ever set.
#pragma once

#include <QtCore/QThreadPool>

#include <memory>

#include "services/tour/mavu_speech.h"

class MavuEspeakSynthesiser : public MavuSpeechSynthesiser {
  Q_OBJECT

 public:
  static constexpr int kNormalPitch = 50;  // espeak's pitch for 1.0
  static constexpr int kNormalRate = 175;  // words a minute for 0.5

  // `sink` ends the pipeline ("autoaudiosink" in the program).
  explicit MavuEspeakSynthesiser(QString sink = QStringLiteral("autoaudiosink"));
  ~MavuEspeakSynthesiser() override;

  // Opens both libraries, reads espeak's voices and loads the pipeline's
  // elements, on the worker.
  QCoro::Task<bool> prepare() override;
  QCoro::Task<QList<QVariantMap>> voices() override;
  QCoro::Task<void> setVoice(QVariantMap voice) override;
  QCoro::Task<void> setPitch(double pitch) override;
  QCoro::Task<void> setRate(double rate) override;
  QCoro::Task<int> speak(QString text) override;
  QCoro::Task<void> stop() override;

  // What the last utterance gave the pipeline: sample buffers and their bytes.
  int buffersPushed() const;
  qint64 peakSample() const;

  struct Shared;
  // Stops the utterance under way and waits for the worker.
  void finish();

 private:
  std::shared_ptr<Shared> _shared;
};
