#include "services/tour/mavu_espeak_synthesiser.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QPointer>

#include <QCoro/QCoroFuture>

#include <espeak-ng/speak_lib.h>

#include "services/gstreamer/mavu_gstreamer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace {

// (GObject cast macros would call into GLib's type system: plain casts here.)
// espeak-ng by name, like GStreamer (mavu_gstreamer.h): the program maps
// neither until the first utterance. Every function must be there, or none
// is used.
struct SpeechLibraries {
  decltype(&espeak_Initialize) initialize = nullptr;
  decltype(&espeak_SetSynthCallback) setCallback = nullptr;
  decltype(&espeak_ListVoices) listVoices = nullptr;
  decltype(&espeak_SetVoiceByName) setVoiceByName = nullptr;
  decltype(&espeak_SetParameter) setParameter = nullptr;
  decltype(&espeak_Synth) synth = nullptr;
  const MavuGstreamer* gst = nullptr;
  int sampleRate = 0;
  bool ready = false;
};

// Opened on the worker, once.
SpeechLibraries& libraries() {
  static SpeechLibraries libs = [] {
    SpeechLibraries l;
    void* espeak = ::dlopen("libespeak-ng.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!espeak) return l;
    const bool all = mavuBindFunction(espeak, "espeak_Initialize", l.initialize) &&
                     mavuBindFunction(espeak, "espeak_SetSynthCallback", l.setCallback) &&
                     mavuBindFunction(espeak, "espeak_ListVoices", l.listVoices) &&
                     mavuBindFunction(espeak, "espeak_SetVoiceByName", l.setVoiceByName) &&
                     mavuBindFunction(espeak, "espeak_SetParameter", l.setParameter) &&
                     mavuBindFunction(espeak, "espeak_Synth", l.synth);
    if (!all || !mavuGstreamer().ready) return l;
    l.gst = &mavuGstreamer();
    // Retrieval mode: espeak hands the samples to our callback.
    l.sampleRate = l.initialize(AUDIO_OUTPUT_SYNCHRONOUS, 200, nullptr, 0);
    l.ready = l.sampleRate > 0;
    return l;
  }();
  return libs;
}

}  // namespace

struct MavuEspeakSynthesiser::Shared {
  QString sink;
  QList<QVariantMap> voices;  // espeak's list, read once
  std::atomic<int> utterance{0};
  std::atomic<int> stoppedUpTo{0};
  std::atomic<int> buffers{0};
  std::atomic<qint64> peak{0};
  GstElement* pipeline = nullptr;  // worker only
  GstElement* source = nullptr;
  qint64 samples = 0;
  int current = 0;
};

namespace {

using SynthesiserShared = MavuEspeakSynthesiser::Shared;

// espeak's callback runs inside espeak_Synth on the worker; the utterance's
// state comes in through the user data.
int onSamples(short* wav, int count, espeak_EVENT* events) {
  auto* shared = static_cast<SynthesiserShared*>(events ? events->user_data : nullptr);
  if (!shared) return 0;
  if (shared->current <= shared->stoppedUpTo.load()) return 1;  // cut short
  if (!wav || count <= 0 || !shared->source) return 0;
  SpeechLibraries& l = libraries();
  const MavuGstreamer& gst = *l.gst;
  const gsize bytes = gsize(count) * sizeof(short);
  GstBuffer* buffer = gst.bufferAllocate(nullptr, bytes, nullptr);
  gst.bufferFill(buffer, 0, wav, bytes);
  GST_BUFFER_PTS(buffer) = guint64(shared->samples) * GST_SECOND / guint64(l.sampleRate);
  GST_BUFFER_DURATION(buffer) = guint64(count) * GST_SECOND / guint64(l.sampleRate);
  shared->samples += count;
  qint64 peak = shared->peak.load();
  for (int i = 0; i < count; ++i) peak = std::max<qint64>(peak, std::abs(int(wav[i])));
  shared->peak = peak;
  ++shared->buffers;
  return gst.pushBuffer(reinterpret_cast<GstAppSrc*>(shared->source), buffer) == GST_FLOW_OK ? 0
                                                                                             : 1;
}

void closePipeline(SynthesiserShared* shared) {
  if (shared->pipeline) mavuGstreamer().close(shared->pipeline, shared->source);
}

void releasePipeline(std::shared_ptr<SynthesiserShared> shared) { closePipeline(shared.get()); }

QList<QVariantMap> listVoices(std::shared_ptr<SynthesiserShared> shared) {
  SpeechLibraries& l = libraries();
  if (!l.ready) throw std::runtime_error("espeak-ng is not available");
  if (shared->voices.isEmpty()) {
    const espeak_VOICE** voices = l.listVoices(nullptr);
    for (int i = 0; voices && voices[i]; ++i) {
      const espeak_VOICE* v = voices[i];
      // languages: a priority byte, then the language, per entry.
      const QString locale =
          v->languages && v->languages[0] ? QString::fromUtf8(v->languages + 1) : QString();
      QVariantMap voice{{"name", QString::fromUtf8(v->name)}, {"locale", locale}};
      if (v->gender == 2) voice.insert("gender", QStringLiteral("female"));
      if (v->gender == 1) voice.insert("gender", QStringLiteral("male"));
      shared->voices << voice;
    }
  }
  return shared->voices;
}

bool setVoiceOn(std::shared_ptr<SynthesiserShared> shared, QString name, QString locale) {
  const QList<QVariantMap> voices = listVoices(shared);
  const bool listed = std::any_of(voices.begin(), voices.end(), [&](const QVariantMap& v) {
    return v.value("name").toString() == name && v.value("locale").toString() == locale;
  });
  if (!listed) return false;
  return libraries().setVoiceByName(name.toUtf8().constData()) == EE_OK;
}

bool setParameterOn(int parameter, int value) {
  SpeechLibraries& l = libraries();
  if (!l.ready) return false;
  return l.setParameter(static_cast<espeak_PARAMETER>(parameter), value, 0) == EE_OK;
}

QByteArray pipelineDescription(const SynthesiserShared& shared) {
  return QStringLiteral(
             "appsrc name=speech format=time caps=audio/x-raw,format=S16LE,rate=%1,"
             "channels=1,layout=interleaved ! audioconvert ! audioresample ! %2")
      .arg(libraries().sampleRate)
      .arg(shared.sink)
      .toUtf8();
}

// The slow parts of a first utterance, done once: the libraries (and with
// them GStreamer's registry), espeak's voices and the elements' plugins.
bool startEngine(std::shared_ptr<SynthesiserShared> shared) {
  const SpeechLibraries& l = libraries();
  if (!l.ready) return false;
  listVoices(shared);
  GstElement* pipeline = l.gst->launch(pipelineDescription(*shared));
  GstElement* none = nullptr;
  const bool made = pipeline != nullptr;
  l.gst->close(pipeline, none);
  return made;
}

// Opens the pipeline for one utterance: 1 when it plays, 0 when it cannot.
int openPipeline(std::shared_ptr<SynthesiserShared> shared, int utterance) {
  SpeechLibraries& l = libraries();
  if (!l.ready) return 0;
  closePipeline(shared.get());
  shared->current = utterance;
  shared->samples = 0;
  shared->buffers = 0;
  shared->peak = 0;
  const MavuGstreamer& gst = *l.gst;
  GstElement* pipeline = gst.launch(pipelineDescription(*shared));
  if (!pipeline) return 0;
  shared->pipeline = pipeline;
  shared->source = gst.binGetByName(reinterpret_cast<GstBin*>(pipeline), "speech");
  if (!shared->source || gst.setState(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    closePipeline(shared.get());
    return 0;
  }
  return 1;
}

// Synthesises into the open pipeline and waits for its end: 0 completed,
// 1 cancelled, 2 failed.
int runUtterance(std::shared_ptr<SynthesiserShared> shared, int utterance, QByteArray text) {
  SpeechLibraries& l = libraries();
  if (!shared->pipeline || shared->current != utterance) return 2;
  const auto cut = [&] { return utterance <= shared->stoppedUpTo.load(); };
  int outcome = 0;
  if (!cut()) {
    l.setCallback(onSamples);
    const espeak_ERROR result = l.synth(text.constData(), size_t(text.size() + 1), 0, POS_CHARACTER,
                                        0, espeakCHARS_UTF8, nullptr, shared.get());
    if (result != EE_OK) outcome = 2;
  }
  if (outcome == 0 && !cut()) {
    const MavuGstreamer& gst = *l.gst;
    gst.endOfStream(reinterpret_cast<GstAppSrc*>(shared->source));
    GstBus* bus = gst.getBus(shared->pipeline);
    while (!cut()) {
      GstMessage* message = gst.popFiltered(bus, 50 * GST_MSECOND,
                                            GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
      if (!message) continue;
      const bool failed = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
      gst.miniUnref(GST_MINI_OBJECT_CAST(message));
      outcome = failed ? 2 : 0;
      break;
    }
    gst.objectUnref(bus);
  }
  if (cut() && outcome == 0) outcome = 1;
  closePipeline(shared.get());
  return outcome;
}

// One worker for the whole process: espeak keeps global state and is used
// from one call at a time, also when a new home makes a second synthesiser
// while the old one still finishes an utterance.
QThreadPool& espeakWorker() {
  static QThreadPool* worker = [] {
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(1);
    pool->setExpiryTimeout(-1);
    return pool;
  }();
  return *worker;
}

// Every synthesiser alive, so the application's end can stop their workers
// before the program's statics go: a synthesiser still owned by a page that
// outlives the event loop would otherwise speak on into a tearing-down process.
QList<MavuEspeakSynthesiser*>& liveSynthesisers() {
  static QList<MavuEspeakSynthesiser*> live;
  return live;
}

}  // namespace

MavuEspeakSynthesiser::MavuEspeakSynthesiser(QString sink)
    : _shared(std::make_shared<SynthesiserShared>()) {
  _shared->sink = std::move(sink);
  static const bool watching = [] {
    qAddPostRoutine([] {
      for (MavuEspeakSynthesiser* synthesiser : liveSynthesisers()) synthesiser->finish();
    });
    return true;
  }();
  Q_UNUSED(watching);
  liveSynthesisers().append(this);
}

MavuEspeakSynthesiser::~MavuEspeakSynthesiser() {
  liveSynthesisers().removeOne(this);
  finish();
}

void MavuEspeakSynthesiser::finish() {
  _shared->stoppedUpTo = _shared->utterance.load();
  espeakWorker().waitForDone();
}

int MavuEspeakSynthesiser::buffersPushed() const { return _shared->buffers.load(); }
qint64 MavuEspeakSynthesiser::peakSample() const { return _shared->peak.load(); }

QCoro::Task<bool> MavuEspeakSynthesiser::prepare() {
  QFuture<bool> starting = QtConcurrent::run(&espeakWorker(), startEngine, _shared);
  co_return co_await std::move(starting);
}

QCoro::Task<QList<QVariantMap>> MavuEspeakSynthesiser::voices() {
  QFuture<QList<QVariantMap>> listing = QtConcurrent::run(&espeakWorker(), listVoices, _shared);
  co_return co_await std::move(listing);
}

QCoro::Task<void> MavuEspeakSynthesiser::setVoice(QVariantMap voice) {
  QFuture<bool> setting =
      QtConcurrent::run(&espeakWorker(), setVoiceOn, _shared, voice.value("name").toString(),
                        voice.value("locale").toString());
  const bool set = co_await std::move(setting);
  if (!set) throw std::runtime_error("That voice is not in espeak's list");
}

QCoro::Task<void> MavuEspeakSynthesiser::setPitch(double pitch) {
  const int value = std::clamp(int(std::lround(kNormalPitch * pitch)), 0, 100);
  QFuture<bool> setting =
      QtConcurrent::run(&espeakWorker(), setParameterOn, int(espeakPITCH), value);
  if (!co_await std::move(setting)) throw std::runtime_error("The pitch was not set");
}

QCoro::Task<void> MavuEspeakSynthesiser::setRate(double rate) {
  const int value = std::clamp(int(std::lround(kNormalRate * rate / 0.5)), 80, 450);
  QFuture<bool> setting =
      QtConcurrent::run(&espeakWorker(), setParameterOn, int(espeakRATE), value);
  if (!co_await std::move(setting)) throw std::runtime_error("The rate was not set");
}

QCoro::Task<int> MavuEspeakSynthesiser::speak(QString text) {
  // The synthesiser may go while the pipeline opens: only locals after the wait.
  QPointer<MavuEspeakSynthesiser> self(this);
  const std::shared_ptr<SynthesiserShared> shared = _shared;
  const int utterance = ++shared->utterance;
  QFuture<int> opening = QtConcurrent::run(&espeakWorker(), openPipeline, shared, utterance);
  const int started = co_await std::move(opening);
  if (!started) co_return 0;
  if (!self) {
    const QFuture<void> releasing = QtConcurrent::run(&espeakWorker(), releasePipeline, shared);
    Q_UNUSED(releasing);
    co_return 0;
  }
  QFuture<int> running =
      QtConcurrent::run(&espeakWorker(), runUtterance, shared, utterance, text.toUtf8());
  // The end arrives on this thread; a synthesiser gone by then hears nothing.
  running.then(self.data(), [self](int outcome) {
    if (!self) return;
    if (outcome == 0) Q_EMIT self->completed();
    if (outcome == 1) Q_EMIT self->cancelled();
    if (outcome == 2) Q_EMIT self->failed(QStringLiteral("speech output failed"));
  });
  co_return 1;
}

QCoro::Task<void> MavuEspeakSynthesiser::stop() {
  _shared->stoppedUpTo = _shared->utterance.load();
  co_return;
}
