/*
 * Records sound through one GStreamer pipeline into an MP4 file and reports level, interruptions
 * and errors as Qt signals. GStreamer's threads only post small messages through the bridge;
 * onBusMessage() applies them on the recorder's own thread, where its unlocked fields are read and
 * changed. start() has to come first. stop() then sends end-of-stream and sleeps on the settled
 * signal until the bus answers, while cancel() drops everything at once; both release the pipeline
 * through teardown(). The recorder owns the temporary folder, so a finished file lasts only until
 * cancel(), the next start() or the recorder's destruction.
 */
#include "services/messenger/mavu_voice_recorder.h"
#include "base/mavu_signal_wait.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <gst/gst.h>

#include <cmath>
#include <mutex>
#include <stdexcept>

namespace {

// What the bus handler and the pad probe report. It travels as a plain int, since the header
// declares onBusMessage() without knowing this enum.
enum BusKind {
  kLevel = 1,
  kEos = 2,
  kError = 3,
  kFirstBuffer = 4,
  kPause = 5,
  kResume = 6,
  kSourceLost = 7,
  kStateChanged = 8
};

// Playing, with no change under way: only then may the end be sent (see stop()).
bool settledPlaying(GstElement* pipeline) {
  GstState current = GST_STATE_VOID_PENDING;
  GstState pending = GST_STATE_VOID_PENDING;
  // A timeout of zero polls instead of blocking the recorder's thread. A change still running
  // comes back as ASYNC, and stop() then waits for a signal and asks again.
  const GstStateChangeReturn state = gst_element_get_state(pipeline, &current, &pending, 0);
  return state != GST_STATE_CHANGE_ASYNC && state != GST_STATE_CHANGE_FAILURE &&
         current == GST_STATE_PLAYING && pending == GST_STATE_VOID_PENDING;
}

void ensureGstreamer() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

}  // namespace

// Bus messages arrive on streaming threads; they are handed to the recorder
// on its own thread, and dropped once the recorder has gone.
struct MavuVoiceRecorder::Bus {
  QPointer<MavuVoiceRecorder> recorder;
  // The capture element and the pipeline (alive as long as the pipeline that posts here).
  GstElement* source = nullptr;
  GstElement* pipeline = nullptr;
  bool firstBuffer = false;

  void post(int kind, double peak = 0, QString text = {}) {
    // The lambda carries its own weak pointer and tests it again on delivery, because the recorder
    // may be destroyed while the call sits in its event queue.
    QPointer<MavuVoiceRecorder> target = recorder;
    if (!target) return;
    QMetaObject::invokeMethod(
        target.data(),
        [target, kind, peak, text] {
          if (target) target->onBusMessage(kind, peak, text);
        },
        Qt::QueuedConnection);
  }
};

namespace {

// Runs on whichever thread posted the message, so it touches no recorder field and only translates
// the message into a post().
GstBusSyncReply onSync(GstBus*, GstMessage* message, gpointer data) {
  auto* bus = static_cast<std::shared_ptr<MavuVoiceRecorder::Bus>*>(data)->get();
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
      bus->post(kEos);
      break;
    case GST_MESSAGE_STATE_CHANGED:
    case GST_MESSAGE_ASYNC_DONE:
      // Elements inside the pipeline announce their own changes too; only the pipeline's matter to
      // settledPlaying(), so the others are not passed on.
      if (GST_MESSAGE_SRC(message) == GST_OBJECT(bus->pipeline)) bus->post(kStateChanged);
      break;
    case GST_MESSAGE_ERROR: {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      // The capture failing (the device went away) interrupts the recording;
      // anything after it fails it.
      const bool fromSource = bus->source && (GST_MESSAGE_SRC(message) == GST_OBJECT(bus->source) ||
                                              gst_object_has_as_ancestor(GST_MESSAGE_SRC(message),
                                                                         GST_OBJECT(bus->source)));
      bus->post(fromSource ? kSourceLost : kError, 0,
                QString::fromUtf8(error ? error->message : "error"));
      if (error) g_error_free(error);
      break;
    }
    case GST_MESSAGE_REQUEST_STATE: {
      // The sound server asks the capture to pause (cork) and later to go on.
      GstState wanted = GST_STATE_VOID_PENDING;
      gst_message_parse_request_state(message, &wanted);
      if (wanted == GST_STATE_PLAYING) {
        bus->post(kResume);
      } else if (wanted == GST_STATE_PAUSED) {
        bus->post(kPause);
      }
      break;
    }
    case GST_MESSAGE_ELEMENT: {
      const GstStructure* s = gst_message_get_structure(message);
      if (!s || !gst_structure_has_name(s, "level")) break;
      const GValue* peaks = gst_structure_get_value(s, "peak");
      if (!peaks || !G_VALUE_HOLDS_BOXED(peaks)) break;
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      auto* array = static_cast<GValueArray*>(g_value_get_boxed(peaks));
      // One peak per channel; the caps before the meter force a single channel, so the first value
      // is the whole reading.
      if (array && array->n_values > 0) {
        bus->post(kLevel, g_value_get_double(g_value_array_get_nth(array, 0)));
      }
      G_GNUC_END_IGNORE_DEPRECATIONS
      break;
    }
    default:
      break;
  }
  return GST_BUS_DROP;
}

void freeBus(gpointer data) { delete static_cast<std::shared_ptr<MavuVoiceRecorder::Bus>*>(data); }

// Tells when the first encoded data leaves the encoder, which stop() needs to know if the source
// is lost. Returning REMOVE takes the probe off but lets the buffer through.
GstPadProbeReturn onEncoded(GstPad*, GstPadProbeInfo*, gpointer data) {
  auto* bus = static_cast<std::shared_ptr<MavuVoiceRecorder::Bus>*>(data)->get();
  if (!bus->firstBuffer) {
    bus->firstBuffer = true;
    bus->post(kFirstBuffer);
  }
  return GST_PAD_PROBE_REMOVE;
}

}  // namespace

MavuVoiceRecorder::MavuVoiceRecorder(MavuVoiceRecorderOptions options, QObject* parent)
    : QObject(parent), _options(std::move(options)) {}

MavuVoiceRecorder::~MavuVoiceRecorder() { cancel(); }

// Maps decibels to a meter height: -27 gives (-27 + 52) / 50 = 0.5, -2 and louder give 1, and -48
// and quieter stay at 0.08. NaN is caught first, as clamp would pass it on.
double MavuVoiceRecorder::levelFromDecibels(double dbfs) {
  if (std::isnan(dbfs)) return 0.08;
  return std::clamp((dbfs + 52.0) / 50.0, 0.08, 1.0);
}

void MavuVoiceRecorder::onBusMessage(int kind, double peak, QString text) {
  switch (kind) {
    case kLevel:
      _level = levelFromDecibels(peak);
      Q_EMIT levelChanged(_level);
      break;
    case kFirstBuffer:
      _encoded = true;
      Q_EMIT firstEncodedBuffer();
      break;
    case kEos:
      _eos = true;
      Q_EMIT settled();
      break;
    case kStateChanged:
      // Wakes the loop in stop() that waits for the pipeline to settle in PLAYING; outside a stop
      // nobody waits for it.
      if (_stopping) Q_EMIT settled();
      break;
    case kError:
      // The first error is the one stop() throws; later ones are still signalled but do not
      // replace it.
      if (!_error) _error = text;
      Q_EMIT failed(text);
      Q_EMIT settled();
      break;
    case kPause:
      interrupt(true);
      break;
    case kResume:
      // A lost source does not come back, so a late request to go on must not end the
      // interruption.
      if (!_sourceLost) interrupt(false);
      break;
    case kSourceLost:
      if (!_pipeline || _sourceLost) break;
      // Set before interrupt(), which then leaves the pipeline's state alone and only signals the
      // change.
      _sourceLost = true;
      interrupt(true);
      // A stop already under way gets its end-of-stream past the source.
      if (_stopping) finishPastSource();
      break;
    default:
      break;
  }
}

void MavuVoiceRecorder::interrupt(bool on) {
  // Repeated requests change nothing. During a stop they are ignored as well, since a pause then
  // would keep the end-of-stream from reaching the file.
  if (!_pipeline || _stopping || _interrupted == on) return;
  _interrupted = on;
  // A lost source has stopped by itself; the rest keeps what it has.
  if (!_sourceLost) {
    gst_element_set_state(static_cast<GstElement*>(_pipeline),
                          on ? GST_STATE_PAUSED : GST_STATE_PLAYING);
  }
  Q_EMIT interruptedChanged(on);
}

// The event goes into the pad just after the source, so the encoder and muxer drain and finish the
// file as if the source had ended itself. Sending hands over the event; both pads are references
// to give back.
void MavuVoiceRecorder::finishPastSource() {
  if (!_bus || !_bus->source) return;
  GstPad* out = gst_element_get_static_pad(_bus->source, "src");
  if (!out) return;
  if (GstPad* next = gst_pad_get_peer(out)) {
    gst_pad_send_event(next, gst_event_new_eos());
    gst_object_unref(next);
  }
  gst_object_unref(out);
}

void MavuVoiceRecorder::teardown() {
  // The bridge is cut off first, so messages caused by the shutdown find no recorder. The handler
  // and the probe hold their own shared pointers, which keep the bridge alive until GStreamer
  // frees them.
  if (_bus) _bus->recorder.clear();
  _bus.reset();
  if (!_pipeline) return;
  auto* pipeline = static_cast<GstElement*>(_pipeline);
  _pipeline = nullptr;
  // An element has to be in the NULL state before its last reference goes; this also stops the
  // streaming threads.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

// Nothing is awaited here, so all the work is done within the call, and failures reach the caller
// through the task.
QCoro::Task<void> MavuVoiceRecorder::start() {
  if (_pipeline) throw std::logic_error("already recording");
  ensureGstreamer();
  _eos = false;
  _interrupted = _sourceLost = _stopping = _encoded = false;
  _error.reset();
  _level = 0.12;
  const QString root = _options.temporaryRoot.isEmpty() ? QDir::tempPath() : _options.temporaryRoot;
  // Nobody else can read the recording or plant a link under its name.
  _folder =
      std::make_unique<QTemporaryDir>(QDir(root).filePath(QStringLiteral("mavu-voice-XXXXXX")));
  if (!_folder->isValid()) throw std::runtime_error("Не удалось создать файл записи");
  _path = _folder->filePath(
      QStringLiteral("mavu_voice_%1.m4a").arg(QDateTime::currentMSecsSinceEpoch() * 1000));
  {
    QFile file(_path);
    // NewOnly refuses a name that already exists, instead of opening what is there.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      throw std::runtime_error("Не удалось создать файл записи");
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }

  // arg() applies to the literal alone, before the source text is joined on, so a percent sign in
  // the source option is left as it is.
  const QString description =
      _options.source + QStringLiteral(
                            " name=source ! audioconvert ! audioresample ! "
                            "audio/x-raw,rate=44100,channels=1 ! level name=meter interval=%1 "
                            "post-messages=true ! voaacenc name=encoder bitrate=64000 ! mp4mux ! "
                            "filesink name=sink")
                            .arg(kLevelIntervalNs);
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
  if (error) {
    const QString message = QString::fromUtf8(error->message);
    g_error_free(error);
    // The parser can report an error and still return a partly built pipeline, which has to be
    // released too.
    if (pipeline) gst_object_unref(pipeline);
    QFile::remove(_path);
    throw std::runtime_error(message.toStdString());
  }
  // The path is a property, never part of the parsed description.
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  g_object_set(sink, "location", QFile::encodeName(_path).constData(), nullptr);
  gst_object_unref(sink);

  _bus = std::make_shared<Bus>();
  _bus->recorder = this;
  _bus->pipeline = pipeline;
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, onSync, new std::shared_ptr<Bus>(_bus), freeBus);
  gst_object_unref(bus);
  GstElement* encoder = gst_bin_get_by_name(GST_BIN(pipeline), "encoder");
  GstPad* encoded = gst_element_get_static_pad(encoder, "src");
  gst_pad_add_probe(encoded, GST_PAD_PROBE_TYPE_BUFFER, onEncoded, new std::shared_ptr<Bus>(_bus),
                    freeBus);
  gst_object_unref(encoded);
  gst_object_unref(encoder);
  // Stored before the device is tried, so that cancel() below can release the pipeline when that
  // fails.
  _pipeline = pipeline;

  // The capture device is there when the source reaches PAUSED.
  GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
  // A borrowed pointer: the reference is given back a few lines down, and the pipeline keeps the
  // element alive.
  _bus->source = source;
  const GstStateChangeReturn paused = gst_element_set_state(source, GST_STATE_PAUSED);
  gst_element_set_state(source, GST_STATE_NULL);
  gst_object_unref(source);
  if (paused == GST_STATE_CHANGE_FAILURE ||
      gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    cancel();
    throw std::runtime_error("Нет доступа к микрофону");
  }
  co_return;
}

QCoro::Task<QString> MavuVoiceRecorder::stop() {
  QPointer<MavuVoiceRecorder> self(this);
  if (!_pipeline) throw std::logic_error("not recording");
  // Set before any wait: from here interrupt() does nothing, state changes emit settled, and a
  // source lost meanwhile is ended by onBusMessage().
  _stopping = true;
  auto* pipeline = static_cast<GstElement*>(_pipeline);
  if (_sourceLost && !_encoded) {
    // The device went before anything was recorded: there is no file to end.
    teardown();
    QFile::remove(_path);
    throw std::runtime_error("Запись не завершилась");
  }
  // One deadline for both loops below. Each wait has its own bound, but wake-ups by state changes
  // could otherwise renew it again and again.
  QTimer limit;
  limit.setSingleShot(true);
  limit.start(_options.stopLimit);
  bool expired = false;
  QObject::connect(&limit, &QTimer::timeout, [&expired] { expired = true; });
  if (_sourceLost) {
    finishPastSource();
  } else {
    // Paused by the sound server, the source has to run to send the end.
    if (_interrupted) gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // Sent on the way to playing, the end would hold the pipeline's state lock
    // while its sink waits for playing, which needs that lock: a deadlock.
    while (self && _pipeline == pipeline && !_eos && !_error && !_sourceLost && !expired &&
           !settledPlaying(pipeline)) {
      auto waiting = mavuSignalWithin(this, &MavuVoiceRecorder::settled, _options.stopLimit);
      co_await std::move(waiting);
    }
    // Every condition is tested again, as the wait may have ended for another reason. If the
    // source was lost meanwhile, its handler has already sent the end past it.
    if (self && _pipeline == pipeline && !_eos && !_error && !_sourceLost && !expired) {
      gst_element_send_event(pipeline, gst_event_new_eos());
    }
  }
  while (self && !_eos && !_error && !expired) {
    auto waiting = mavuSignalWithin(this, &MavuVoiceRecorder::settled, _options.stopLimit);
    co_await std::move(waiting);
  }
  // The recorder was destroyed during a wait; no member may be touched after that, which is why
  // the loops test self first.
  if (!self) throw std::runtime_error("recorder gone");
  const bool complete = _eos && !_error;
  const std::optional<QString> error = _error;
  teardown();
  if (!complete) {
    QFile::remove(_path);
    throw std::runtime_error(error ? error->toStdString() : "Запись не завершилась");
  }
  // The file still lies in the recorder's temporary folder: the caller has to copy or read it
  // before the recorder goes, cancels or starts again.
  const QString path = _path;
  co_return path;
}

// Also deletes a file that stop() has already finished, because the path is kept after a stop.
// With nothing recorded it does nothing.
void MavuVoiceRecorder::cancel() {
  teardown();
  if (!_path.isEmpty()) QFile::remove(_path);
  _path.clear();
  _folder.reset();
}
