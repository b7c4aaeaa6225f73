// Name to reply silenced: the assistant reads a reply that does not end by
// itself; the microphone's next chunk goes through the wake listener to the
// decoder's child (over the stand-in of libvosk.so), whose answer opens with
// the name; timed until the tour voice stops the synthesiser. All of it is
// the product's code but the microphone, which hands chunks over when told,
// and the synthesiser, which speaks until stopped.
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "services/assistant/mavu_assistant.h"
#include "services/preferences/mavu_preferences.h"
#include "tour/scripted_speech.h"

namespace {

// Chunks only when the run hands one over, queued as the streaming thread's are.
class HandedCapture : public MavuMicrophoneCapture {
 public:
  QCoro::Task<bool> hasPermission() override { co_return true; }
  QCoro::Task<void> start() override {
    _recording = true;
    co_return;
  }
  QCoro::Task<void> dispose() override {
    _recording = false;
    co_return;
  }
  bool recording() const override { return _recording; }
  void hand(const QByteArray& pcm) {
    QMetaObject::invokeMethod(
        this, [this, pcm] { Q_EMIT chunk(pcm); }, Qt::QueuedConnection);
  }

 private:
  bool _recording = false;
};

// Notes when the voice stops it, and speaks until then.
class TimedSynthesiser : public ScriptedSynthesiser {
 public:
  QElapsedTimer* clock = nullptr;
  qint64 stoppedNs = -1;
  QCoro::Task<void> stop() override {
    if (clock) stoppedNs = clock->nsecsElapsed();
    return ScriptedSynthesiser::stop();
  }
};

bool until(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}

void BM_NameToReplySilenced(benchmark::State& state) {
  QTemporaryDir scratch;
  MavuPreferences::useFileForTesting(scratch.filePath(QStringLiteral("preferences.ini")));
  // Every other chunk opens with the name; the next one ends that utterance
  // with nothing heard.
  const int rounds = 30;
  QFile script(scratch.filePath(QStringLiteral("script")));
  if (!script.open(QIODevice::WriteOnly)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  for (int i = 0; i < rounds; ++i) script.write("P {\"partial\": \"маву\"}\nF {\"text\": \"\"}\n");
  script.close();

  QElapsedTimer clock;
  clock.start();
  TimedSynthesiser* synth = nullptr;
  MavuTourVoice voice(
      [&] {
        auto s = std::make_unique<TimedSynthesiser>();
        s->installed = {QVariantMap{{"name", "Russian"}, {"locale", "ru-RU"}}};
        s->finishAtOnce = false;
        s->clock = &clock;
        synth = s.get();
        return s;
      },
      [] { return std::make_unique<ScriptedRecogniser>(); });

  QPointer<HandedCapture> capture;
  MavuWakeListenerParts listenerParts;
  listenerParts.captures = [&capture]() -> std::unique_ptr<MavuMicrophoneCapture> {
    auto made = std::make_unique<HandedCapture>();
    capture = made.get();
    return made;
  };
  const QString folder = scratch.path() + QLatin1Char('/');
  listenerParts.modelFolder = [folder]() -> QCoro::Task<QString> { co_return QString(folder); };
  listenerParts.decoderProgram = QStringLiteral(MAVU_BENCH_DECODER);
  listenerParts.decoderLibrary = QStringLiteral(MAVU_BENCH_STANDIN);

  MavuAssistant::Parts parts;
  parts.listener = [listenerParts] { return std::make_unique<MavuWakeListener>(listenerParts); };
  parts.replySounds = scratch.filePath(QStringLiteral("no-sounds"));
  MavuAssistant assistant(
      nullptr,
      [](MavuAssistantCommand, MavuAssistant::IsCurrent) -> QCoro::Task<MavuAssistantReply> {
        co_return MavuAssistantReply{};
      },
      {}, &voice, parts);
  assistant.setForeground(true);
  auto enabling = assistant.setEnabled(true);
  if (!until([&] { return assistant.wake()->streaming() && capture; }, 30000)) {
    state.SkipWithError("the listener did not start");
    return;
  }
  const QByteArray silence(3200, '\0');
  std::vector<double> ms;
  std::vector<QCoro::Task<void>> replies;
  for (auto _ : state) {
    if (int(ms.size()) == rounds) {
      state.SkipWithError("the stand-in's script is used up");
      break;
    }
    replies.push_back(assistant.readReply(QStringLiteral("Сейчас играет новая песня")));
    if (!until([&] {
          return assistant.speaking() && synth && !synth->calls.isEmpty() &&
                 synth->calls.last().startsWith(QLatin1String("speak:"));
        })) {
      state.SkipWithError("the reply was not spoken");
      break;
    }
    synth->stoppedNs = -1;
    // Nothing but the name stops the reply.
    until([] { return false; }, 20);
    if (synth->stoppedNs >= 0 || !assistant.speaking()) {
      state.SkipWithError("the reply stopped by itself");
      break;
    }
    const qint64 handed = clock.nsecsElapsed();
    capture->hand(silence);
    if (!until([&] { return synth->stoppedNs >= 0; })) {
      state.SkipWithError("the reply went on after the name");
      break;
    }
    const double took = double(synth->stoppedNs - handed) / 1e6;
    ms.push_back(took);
    state.SetIterationTime(took / 1e3);
    // The utterance ends; the voice is idle again.
    capture->hand(silence);
    if (!until([&] {
          return !assistant.wake()->wakePrefixDetected() && !assistant.speaking() &&
                 voice.activity() == MavuTourVoiceActivity::idle;
        })) {
      state.SkipWithError("the utterance did not end");
      break;
    }
  }
  if (!ms.empty()) {
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
  }
  assistant.dispose();
  until([] { return false; }, 300);
}
BENCHMARK(BM_NameToReplySilenced)
    ->UseManualTime()
    ->Iterations(qEnvironmentVariableIsSet("MAVU_BENCH_SMOKE") ? 3 : 25)
    ->Unit(benchmark::kMillisecond);

}  // namespace
