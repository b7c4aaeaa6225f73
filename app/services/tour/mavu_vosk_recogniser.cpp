/*
 * Listens to a GStreamer audio source and turns one spoken turn into candidate texts with Vosk,
 * which is loaded at run time. Opening, running and closing a turn are jobs on a single worker
 * thread, so they run in the order they were queued and share one state without locks. Listening
 * gives each turn a number, opens the microphone, then queues the recognition loop, whose end
 * comes back as a signal on the object's own thread. Cancelling marks the turn numbers given so
 * far as cut, which the jobs check. Initialising must have loaded the library before a turn can
 * open.
 */
#include "services/tour/mavu_vosk_recogniser.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>

#include <QCoro/QCoroFuture>

#include <atomic>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "services/gstreamer/mavu_gstreamer.h"

namespace {

// Vosk's C interface as this program uses it.
struct VoskModel;
struct VoskRecognizer;

struct VoskFunctions {
  VoskModel* (*modelNew)(const char* path) = nullptr;
  void (*modelFree)(VoskModel* model) = nullptr;
  VoskRecognizer* (*recognizerNew)(VoskModel* model, float sampleRate) = nullptr;
  void (*recognizerFree)(VoskRecognizer* recognizer) = nullptr;
  void (*setMaxAlternatives)(VoskRecognizer* recognizer, int count) = nullptr;
  int (*acceptWaveform)(VoskRecognizer* recognizer, const char* data, int length) = nullptr;
  const char* (*finalResult)(VoskRecognizer* recognizer) = nullptr;
  void (*reset)(VoskRecognizer* recognizer) = nullptr;
  void (*setLogLevel)(int level) = nullptr;
};

// Each library file is opened once and stays mapped for the process.
struct VoskLibraries {
  // Guards the map, since a library may be opened from the worker and from other callers at once.
  QMutex mutex;
  QMap<QString, VoskFunctions> opened;
};

VoskLibraries& voskLibraries() {
  static VoskLibraries libraries;
  return libraries;
}

// Gives the library's function table, or null with the reason in error. Entries are not removed or
// replaced, so the pointer outlives the lock. A failure is not remembered, so a later call tries
// again.
const VoskFunctions* openVosk(const QString& library, QString* error) {
  VoskLibraries& state = voskLibraries();
  QMutexLocker lock(&state.mutex);
  const auto known = state.opened.constFind(library);
  if (known != state.opened.constEnd()) return &known.value();
  if (!QFileInfo(library).isFile()) {
    if (error) *error = QStringLiteral("%1 is missing").arg(library);
    return nullptr;
  }
  // RTLD_NOW makes an unresolved dependency fail here instead of in the middle of a turn.
  void* handle = ::dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (error) *error = QString::fromLocal8Bit(::dlerror());
    return nullptr;
  }
  VoskFunctions f;
  const char* missing = nullptr;
  // Keeps the first name that could not be bound and skips the lookups after it.
  const auto need = [&](const char* name, auto& slot) {
    if (!missing && !mavuBindFunction(handle, name, slot)) missing = name;
  };
  need("vosk_model_new", f.modelNew);
  need("vosk_model_free", f.modelFree);
  need("vosk_recognizer_new", f.recognizerNew);
  need("vosk_recognizer_free", f.recognizerFree);
  need("vosk_recognizer_set_max_alternatives", f.setMaxAlternatives);
  need("vosk_recognizer_accept_waveform", f.acceptWaveform);
  need("vosk_recognizer_final_result", f.finalResult);
  need("vosk_recognizer_reset", f.reset);
  need("vosk_set_log_level", f.setLogLevel);
  // An incomplete table is never stored, so users of a table may call its functions without null
  // checks.
  if (missing) {
    if (error) *error = QStringLiteral("%1 has no %2").arg(library, QLatin1String(missing));
    ::dlclose(handle);
    return nullptr;
  }
  f.setLogLevel(-1);  // Vosk's own chatter stays out of the program's log
  return &state.opened.insert(library, f).value();
}

// The candidates of a final result: {"alternatives": [{"text"}…]} when
// alternatives were asked for, else {"text"}.
QStringList resultTexts(const char* json) {
  // Null or unreadable JSON ends as an empty list, not as an error.
  if (!json) return {};
  const QJsonObject result = QJsonDocument::fromJson(QByteArray(json)).object();
  QStringList texts;
  const QJsonArray alternatives = result.value(QLatin1String("alternatives")).toArray();
  for (const QJsonValue& alternative : alternatives)
    texts << alternative.toObject().value(QLatin1String("text")).toString();
  if (alternatives.isEmpty() && result.contains(QLatin1String("text")))
    texts << result.value(QLatin1String("text")).toString();
  return texts;
}

// How a turn ended.
struct TurnEnd {
  // A silent or cut turn stays at nothing, and listen then emits no signal.
  enum class Kind { nothing, heard, failed } kind = Kind::nothing;
  QStringList texts;
};

}  // namespace

// The state of the turns, held by the recogniser and by each queued job, so a job or a resumed
// listen never depends on the recogniser still existing. The atomics cross threads; folder and
// source are set before the first job.
struct MavuVoskRecogniser::Shared {
  QString folder;
  QString source;
  std::atomic<int> turn{0};
  std::atomic<int> cancelledUpTo{0};
  std::atomic<bool> open{false};
  // The worker's own, one call at a time.
  const VoskFunctions* vosk = nullptr;
  VoskModel* model = nullptr;
  QString modelLocale;
  VoskRecognizer* recognizer = nullptr;
  GstElement* pipeline = nullptr;
  GstElement* sink = nullptr;
  int pipelineTurn = 0;

  // Turn numbers start at 1, so the initial 0 cuts nothing. With cancelledUpTo at 3, turns 1 to 3
  // are cut and turn 4 runs.
  bool cut(int at) const { return at <= cancelledUpTo.load(); }
};

namespace {

using RecogniserShared = MavuVoskRecogniser::Shared;

// Makes the locale's model the current one, reusing it when already loaded. A model in the Vosk
// folder goes before the separately unpacked Russian one.
bool loadModel(RecogniserShared& shared, const QString& locale) {
  if (shared.model && shared.modelLocale == locale) return true;
  QString path = QDir(shared.folder).filePath(QStringLiteral("models/") + locale);
  if (!QFileInfo(path).isDir() && locale == QLatin1String(kMavuVoskRussianLocale))
    path = mavuVoskRussianModelFolder();
  if (!QFileInfo(path).isDir()) return false;
  VoskModel* model = shared.vosk->modelNew(QFile::encodeName(path).constData());
  if (!model) return false;
  // The old model goes only once the new one has loaded, so a failed change leaves the previous
  // model and locale in place.
  if (shared.model) shared.vosk->modelFree(shared.model);
  shared.model = model;
  shared.modelLocale = locale;
  return true;
}

bool initialiseOn(std::shared_ptr<RecogniserShared> shared) {
  if (!shared->vosk) {
    shared->vosk = openVosk(QDir(shared->folder).filePath(QStringLiteral("libvosk.so")), nullptr);
  }
  if (!shared->vosk || !mavuGstreamer().ready) return false;
  // A Russian model first, as the tour asks for one.
  const QStringList locales = mavuVoskLocales(shared->folder);
  QString locale = locales.value(0);
  // With "en-us" and "ru" present this picks "ru"; with "en-us" alone the first entry stays. No
  // locale at all makes initialising fail.
  for (const QString& id : locales) {
    if (id.toLower().startsWith(QLatin1String("ru"))) {
      locale = id;
      break;
    }
  }
  return !locale.isEmpty() && loadModel(*shared, locale);
}

// Called before a turn opens, after it ends, on cancelling and on destruction, so it must cope
// with a turn that is already closed or only half open. The recogniser is freed before its model
// can be.
void closeTurn(RecogniserShared& shared) {
  mavuGstreamer().close(shared.pipeline, shared.sink);
  if (shared.recognizer) shared.vosk->recognizerFree(shared.recognizer);
  shared.recognizer = nullptr;
  shared.open = false;
}

void closeTurnOn(std::shared_ptr<RecogniserShared> shared) { closeTurn(*shared); }

bool openTurn(std::shared_ptr<RecogniserShared> shared, int turn, QString locale) {
  closeTurn(*shared);
  // A turn cut while it waited in the queue stops here, before a model is loaded or the microphone
  // touched.
  if (shared->cut(turn) || !shared->vosk || !loadModel(*shared, locale)) return false;
  const MavuGstreamer& gst = mavuGstreamer();
  shared->recognizer =
      shared->vosk->recognizerNew(shared->model, float(MavuVoskRecogniser::kSampleRate));
  if (!shared->recognizer) return false;
  // This also changes the result's JSON to the "alternatives" form that resultTexts looks for
  // first.
  shared->vosk->setMaxAlternatives(shared->recognizer, 4);
  // Whatever the source delivers is converted to mono 16-bit samples at the rate the recogniser
  // was given; runTurn reads the buffers as qint16 on that ground.
  const QString description =
      QStringLiteral(
          "%1 ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=%2,channels=1,"
          "layout=interleaved ! appsink name=microphone sync=false")
          .arg(shared->source)
          .arg(MavuVoskRecogniser::kSampleRate);
  shared->pipeline = gst.launch(description.toUtf8());
  if (shared->pipeline)
    shared->sink = gst.binGetByName(reinterpret_cast<GstBin*>(shared->pipeline), "microphone");
  shared->pipelineTurn = turn;
  shared->open = shared->pipeline != nullptr;
  // The cut is checked again because a cancel may arrive while the pipeline starts.
  if (!shared->sink ||
      gst.setState(shared->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE ||
      shared->cut(turn)) {
    closeTurn(*shared);
    return false;
  }
  return true;
}

// The root mean square of 16-bit samples.
double level(const qint16* samples, gsize count) {
  // An empty buffer counts as silence and avoids dividing by zero.
  if (!count) return 0;
  double sum = 0;
  for (gsize i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
  return std::sqrt(sum / double(count));
}

// Feeds the microphone to Vosk until the time is up, a pause follows speech, the stream ends,
// something fails or the turn is cut.
TurnEnd runTurn(std::shared_ptr<RecogniserShared> shared, int turn, qint64 listenForMs,
                qint64 pauseForMs) {
  TurnEnd end;
  // Another listen may have opened its own pipeline between this turn's opening and its run. The
  // older turn then leaves without touching or closing the newer one's pipeline.
  if (!shared->pipeline || shared->pipelineTurn != turn) return end;
  const MavuGstreamer& gst = mavuGstreamer();
  const VoskFunctions& vosk = *shared->vosk;
  // Time is counted in samples heard, with the clock as a backstop for a
  // microphone that stops delivering.
  const qint64 perMs = MavuVoskRecogniser::kSampleRate / 1000;
  qint64 heard = 0;
  std::optional<qint64> lastVoice;
  QElapsedTimer clock;
  clock.start();
  bool failed = false;
  GstBus* bus = gst.getBus(shared->pipeline);
  auto* sink = reinterpret_cast<GstAppSink*>(shared->sink);
  while (!shared->cut(turn)) {
    if (heard >= listenForMs * perMs || clock.elapsed() >= listenForMs) break;
    // A pause counts only after speech, so initial silence lasts until the listening limit. At a
    // rate of 16000, perMs is 16 and a pause of 2000 ms is 32000 samples.
    if (lastVoice && heard - *lastVoice >= pauseForMs * perMs) break;
    if (GstMessage* message = gst.popFiltered(bus, 0, GstMessageType(GST_MESSAGE_ERROR))) {
      gst.miniUnref(GST_MINI_OBJECT_CAST(message));
      failed = true;
      break;
    }
    // The short wait bounds how long a cut or a bus error goes unnoticed.
    GstSample* sample = gst.tryPullSample(sink, 20 * GST_MSECOND);
    // No sample means either that the wait ran out or that the stream ended; only the latter ends
    // the turn.
    if (!sample) {
      if (gst.sinkIsEos(sink)) break;
      continue;
    }
    GstMapInfo map;
    GstBuffer* buffer = gst.sampleBuffer(sample);
    if (buffer && gst.bufferMap(buffer, &map, GST_MAP_READ)) {
      const gsize count = map.size / sizeof(qint16);
      const bool voice = level(reinterpret_cast<const qint16*>(map.data), count) >=
                         MavuVoskRecogniser::kVoiceLevel;
      heard += qint64(count);
      // Taken after heard has grown, so the pause is measured from the end of the loud buffer.
      if (voice) lastVoice = heard;
      if (vosk.acceptWaveform(shared->recognizer, reinterpret_cast<const char*>(map.data),
                              int(map.size)) < 0)
        failed = true;
      gst.bufferUnmap(buffer, &map);
    }
    gst.miniUnref(GST_MINI_OBJECT_CAST(sample));
    // Leaves only after the buffer is unmapped and the sample released.
    if (failed) break;
  }
  gst.objectUnref(bus);
  if (failed) {
    end.kind = TurnEnd::Kind::failed;
  } else if (lastVoice && !shared->cut(turn)) {
    end.kind = TurnEnd::Kind::heard;
    // The texts are copied out before closeTurn frees the recogniser that owns the JSON string.
    end.texts = resultTexts(vosk.finalResult(shared->recognizer));
  }
  closeTurn(*shared);
  return end;
}

}  // namespace

MavuVoskRecogniser::MavuVoskRecogniser(QString folder, QString source)
    : _shared(std::make_shared<RecogniserShared>()) {
  _shared->folder = std::move(folder);
  _shared->source = std::move(source);
  // One thread is what keeps the jobs in order and lets them use the shared plain fields without a
  // lock.
  _worker.setMaxThreadCount(1);
  _worker.setExpiryTimeout(-1);
}

// The cut makes a running turn leave its loop, and the wait lets queued jobs finish. Only then may
// this thread close the turn and free the model.
MavuVoskRecogniser::~MavuVoskRecogniser() {
  _shared->cancelledUpTo = _shared->turn.load();
  _worker.waitForDone();
  closeTurn(*_shared);
  if (_shared->model) _shared->vosk->modelFree(_shared->model);
  _shared->model = nullptr;
}

bool MavuVoskRecogniser::microphoneOpen() const { return _shared->open.load(); }

QCoro::Task<bool> MavuVoskRecogniser::initialize() {
  // dlopen maps a large library and a model takes a while: off the UI thread.
  QFuture<bool> opening = QtConcurrent::run(&_worker, initialiseOn, _shared);
  co_return co_await std::move(opening);
}

QCoro::Task<QStringList> MavuVoskRecogniser::locales() {
  co_return mavuVoskLocales(_shared->folder);
}

// Finishes once the microphone is open and the turn is queued, not when the turn ends; the outcome
// comes through the result and failed signals.
QCoro::Task<void> MavuVoskRecogniser::listen(QString locale, std::chrono::milliseconds listenFor,
                                             std::chrono::milliseconds pauseFor) {
  // The recogniser may go while the microphone opens: only locals after the wait.
  QPointer<MavuVoskRecogniser> self(this);
  const std::shared_ptr<RecogniserShared> shared = _shared;
  // Numbered before the job is queued, so a cancel during the opening already covers this turn.
  const int turn = ++shared->turn;
  QFuture<bool> opening = QtConcurrent::run(&_worker, openTurn, shared, turn, locale);
  const bool opened = co_await std::move(opening);
  // A cut turn returns quietly although opening gave false; only a real failure to open throws.
  if (!self || shared->cut(turn)) co_return;
  if (!opened) throw std::runtime_error("The microphone could not be opened");
  QFuture<TurnEnd> running = QtConcurrent::run(&_worker, runTurn, shared, turn,
                                               qint64(listenFor.count()), qint64(pauseFor.count()));
  // The end arrives on this thread; a recogniser gone by then reports nothing.
  running.then(this, [self](const TurnEnd& end) {
    if (!self) return;
    if (end.kind == TurnEnd::Kind::heard) Q_EMIT self->result(end.texts, true);
    if (end.kind == TurnEnd::Kind::failed)
      Q_EMIT self->failed(QStringLiteral("recognition failed"));
  });
}

// Finishes when the turn is closed. The turn number is not raised, so a listen started afterwards
// gets a higher one and is not cut.
QCoro::Task<void> MavuVoskRecogniser::cancel() {
  _shared->cancelledUpTo = _shared->turn.load();
  // Queued behind the running turn, which sees the cut within one pull.
  QFuture<void> closing = QtConcurrent::run(&_worker, closeTurnOn, _shared);
  co_await std::move(closing);
}

QString mavuVoskFolder() {
  const QByteArray configured = qgetenv("MAVU_VOSK_DIR");
  if (!configured.isEmpty()) return QString::fromLocal8Bit(configured);
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("mavu_vosk"));
}

// A library opened here stays in the table, so initialising with the same path reuses it.
bool mavuOpenVosk(const QString& library, QString* error) {
  return openVosk(library, error) != nullptr;
}

QString mavuVoskRussianModelFolder() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
      .filePath(QLatin1String(kMavuVoskRussianModel));
}

namespace {

// Looks for a file inside the model, so a folder that merely exists is not offered as a locale.
bool russianModelUnpacked() {
  return QFileInfo(QDir(mavuVoskRussianModelFolder()).filePath(QStringLiteral("conf/model.conf")))
      .isFile();
}

}  // namespace

// Folder names serve as locale ids, sorted by name. The unpacked Russian model is appended last
// and only if the folder has none, so it is never listed twice.
QStringList mavuVoskLocales(const QString& folder) {
  const QDir models(QDir(folder).filePath(QStringLiteral("models")));
  QStringList locales = models.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  const QString russian = QLatin1String(kMavuVoskRussianLocale);
  if (!locales.contains(russian) && russianModelUnpacked()) locales.append(russian);
  return locales;
}
