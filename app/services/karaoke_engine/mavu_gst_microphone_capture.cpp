/*
 * Records sound through a GStreamer pipeline and hands it to the recorder's thread as 16 kHz mono
 * PCM. Worker threads open, play and release the pipeline while the recorder's coroutines wait for
 * them and keep the state. Samples and bus messages arrive on GStreamer's threads, pass the locked
 * owner check in `post` and run later as queued calls to `deliver` or `end`. The recorder and the
 * workers share the pipeline holder, so it lives until the last of them lets go.
 */
#include "services/karaoke_engine/mavu_gst_microphone_capture.h"

#include <QMutex>
#include <QtConcurrent/QtConcurrent>

#include <QCoro/QCoroFuture>

#include <stdexcept>

#include "services/gstreamer/mavu_gstreamer.h"

namespace {

// GStreamer, loaded once by the shared loader; a failure reaches the caller.
const MavuGstreamer& gst() {
  const MavuGstreamer& g = mavuGstreamer();
  if (!g.ready) throw std::runtime_error("GStreamer is not available");
  return g;
}

}  // namespace

// The pipeline and the bridge from its threads to the recorder's. The
// recorder pointer is cleared under the lock before the pipeline stops, so
// no callback reaches a recorder that has gone.
struct MavuGstPipeline {
  GstElement* pipeline = nullptr;
  GstElement* sink = nullptr;
  QMutex lock;
  MavuGstMicrophoneCapture* owner = nullptr;

  // Going to NULL stops the streaming threads. It comes before the references are dropped because
  // the callbacks hold a raw pointer to this object. The lock must be free here, since a callback
  // may still be waiting for it in `post`.
  ~MavuGstPipeline() {
    const MavuGstreamer& g = gst();
    if (pipeline) {
      g.setState(pipeline, GST_STATE_NULL);
      if (GstBus* bus = g.getBus(pipeline)) {
        g.setSyncHandler(bus, nullptr, nullptr, nullptr);
        g.objectUnref(bus);
      }
    }
    if (sink) g.objectUnref(sink);
    if (pipeline) g.objectUnref(pipeline);
  }

  void post(std::function<void(MavuGstMicrophoneCapture&)> call) {
    // Holding the lock keeps the owner from being detached between the check and the queueing. The
    // call itself runs later on the owner's thread, so the QPointer is tested again there.
    QMutexLocker guard(&lock);
    if (!owner) return;
    QMetaObject::invokeMethod(
        owner,
        [target = QPointer<MavuGstMicrophoneCapture>(owner), call] {
          if (target) call(*target);
        },
        Qt::QueuedConnection);
  }

  static GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<MavuGstPipeline*>(data);
    const MavuGstreamer& g = gst();
    GstSample* sample = g.pullSample(sink);
    // The sink gives no sample at end of stream or once it is stopping.
    if (!sample) return GST_FLOW_EOS;
    QByteArray pcm;
    if (GstBuffer* buffer = g.sampleBuffer(sample)) {
      GstMapInfo map;
      if (g.bufferMap(buffer, &map, GST_MAP_READ)) {
        // A deep copy, because the mapped memory must not be read after the unmap and the chunk is
        // used later on another thread.
        pcm = QByteArray(reinterpret_cast<const char*>(map.data), static_cast<qsizetype>(map.size));
        g.bufferUnmap(buffer, &map);
      }
    }
    g.miniUnref(GST_MINI_OBJECT_CAST(sample));
    self->post([pcm](MavuGstMicrophoneCapture& recorder) { recorder.deliver(pcm); });
    return GST_FLOW_OK;
  }

  static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<MavuGstPipeline*>(data);
    const MavuGstreamer& g = gst();
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      g.parseError(message, &error, nullptr);
      const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("error");
      if (error) g.errorFree(error);
      self->post([text](MavuGstMicrophoneCapture& recorder) { recorder.end(text); });
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
      self->post([](MavuGstMicrophoneCapture& recorder) { recorder.end(QStringLiteral("eos")); });
    }
    // A sync handler that answers DROP has to release the message itself. Dropping keeps messages
    // out of the bus queue, which is not read here.
    g.miniUnref(GST_MINI_OBJECT_CAST(message));
    return GST_BUS_DROP;
  }
};

namespace {

// Builds the pipeline and brings it to PAUSED; on a worker, since opening
// the device can wait on the sound server.
bool pausePipeline(std::shared_ptr<MavuGstPipeline> holder, QString description) {
  const MavuGstreamer& g = gst();
  GstElement* pipeline = g.launch(description.toUtf8());
  if (!pipeline) return false;
  // Stored before the next check that can fail, so that the holder's destructor also releases a
  // half-built pipeline.
  holder->pipeline = pipeline;
  // The name must match the appsink in `describe`. The lookup returns a reference of its own,
  // which the destructor gives back.
  holder->sink = g.binGetByName(reinterpret_cast<GstBin*>(pipeline), "mavu_sink");
  if (!holder->sink) return false;
  // The callbacks and the bus handler are in place before the state changes, so nothing sent while
  // the device opens is missed.
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &MavuGstPipeline::onSample;
  g.setSinkCallbacks(reinterpret_cast<GstAppSink*>(holder->sink), &callbacks, holder.get(),
                     nullptr);
  if (GstBus* bus = g.getBus(pipeline)) {
    g.setSyncHandler(bus, &MavuGstPipeline::onMessage, holder.get(), nullptr);
    g.objectUnref(bus);
  }
  GstStateChangeReturn change = g.setState(pipeline, GST_STATE_PAUSED);
  if (change == GST_STATE_CHANGE_ASYNC) {
    change = g.getState(pipeline, nullptr, nullptr, 5 * GST_SECOND);
  }
  // A live source answers NO_PREROLL because it gives no data while paused, and that counts as
  // open. A change still ASYNC after the five-second wait counts as a failure.
  return change == GST_STATE_CHANGE_SUCCESS || change == GST_STATE_CHANGE_NO_PREROLL;
}

bool playPipeline(std::shared_ptr<MavuGstPipeline> holder) {
  const MavuGstreamer& g = gst();
  return g.setState(holder->pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void releasePipeline(std::shared_ptr<MavuGstPipeline> holder) { holder.reset(); }

}  // namespace

MavuGstMicrophoneCapture::MavuGstMicrophoneCapture(QString source, std::chrono::milliseconds chunk,
                                                   QString processing, QObject* parent)
    : MavuMicrophoneCapture(parent),
      _source(std::move(source)),
      _chunk(chunk),
      _processing(std::move(processing)) {}

MavuGstMicrophoneCapture::~MavuGstMicrophoneCapture() {
  if (!_pipeline) return;
  {
    // The guard's block ends before the pipeline is released: stopping it under the lock could
    // wait forever for a callback that wants the same lock.
    QMutexLocker guard(&_pipeline->lock);
    _pipeline->owner = nullptr;
  }
  _pipeline.reset();
}

QString MavuGstMicrophoneCapture::microphoneSource() {
  const MavuGstreamer& g = gst();
  if (GstElementFactory* pulse = g.factoryFind("pulsesrc")) {
    g.objectUnref(pulse);
    return QStringLiteral("pulsesrc stream-properties=\"props,filter.want=echo-cancel\"");
  }
  return QStringLiteral("autoaudiosrc");
}

QString MavuGstMicrophoneCapture::describe(const QString& source, std::chrono::milliseconds chunk,
                                           const QString& processing) {
  QString description = source + QStringLiteral(
                                     " ! audioconvert ! audioresample"
                                     " ! audio/x-raw,format=S16LE,rate=16000,channels=1");
  if (!processing.isEmpty()) description += QStringLiteral(" ! ") + processing;
  // `arg` fills this last piece only, so a percent sign in `source` or `processing` stays as
  // written. A chunk of 50 ms becomes 50/1000 s, which is 800 frames or 1600 bytes, and the sink's
  // 100 buffers then hold 5 seconds.
  return description + QStringLiteral(
                           " ! audiobuffersplit output-buffer-duration=%1/1000"
                           " ! appsink name=mavu_sink sync=false max-buffers=100")
                           .arg(chunk.count());
}

QCoro::Task<bool> MavuGstMicrophoneCapture::prepare() {
  if (_pipeline) co_return true;
  if (_disposed) co_return false;
  const QString source = _source.isEmpty() ? microphoneSource() : _source;
  auto holder = std::make_shared<MavuGstPipeline>();
  holder->owner = this;
  _pipeline = holder;
  QPointer<MavuGstMicrophoneCapture> self(this);
  QFuture<bool> pausing =
      QtConcurrent::run(pausePipeline, holder, describe(source, _chunk, _processing));
  const bool paused = co_await pausing;
  // The recorder may have been deleted or disposed during the wait, so `self` is tested before any
  // member is read.
  if (!self || _disposed) co_return false;
  if (!paused) {
    {
      QMutexLocker guard(&holder->lock);
      holder->owner = nullptr;
    }
    _pipeline.reset();
    QFuture<void> releasing = QtConcurrent::run(releasePipeline, std::move(holder));
    co_await releasing;
  }
  co_return paused;
}

QCoro::Task<bool> MavuGstMicrophoneCapture::hasPermission() {
  // A missing GStreamer throws on the way, and here it becomes a plain refusal; `start` lets the
  // same exception reach its caller.
  try {
    auto preparing = prepare();
    const bool ready = co_await std::move(preparing);
    co_return ready;
  } catch (const std::exception&) {
    co_return false;
  }
}

QCoro::Task<void> MavuGstMicrophoneCapture::start() {
  QPointer<MavuGstMicrophoneCapture> self(this);
  auto preparing = prepare();
  const bool ready = co_await std::move(preparing);
  if (!self) co_return;
  if (!ready || !_pipeline) throw std::runtime_error("the microphone did not open");
  QFuture<bool> playing = QtConcurrent::run(playPipeline, _pipeline);
  const bool started = co_await playing;
  if (!self) co_return;
  if (!started) throw std::runtime_error("the microphone did not start");
  _recording = true;
}

QCoro::Task<void> MavuGstMicrophoneCapture::dispose() {
  _disposed = true;
  _recording = false;
  // Moving the holder out leaves `_pipeline` empty, so a second call returns early. No member is
  // touched after the wait, so the recorder may go meanwhile.
  std::shared_ptr<MavuGstPipeline> holder = std::move(_pipeline);
  if (!holder) co_return;
  {
    QMutexLocker guard(&holder->lock);
    holder->owner = nullptr;
  }
  // Stopping joins the streaming threads: off the UI thread.
  QFuture<void> releasing = QtConcurrent::run(releasePipeline, std::move(holder));
  co_await releasing;
}

void MavuGstMicrophoneCapture::deliver(const QByteArray& pcm) {
  // Calls queued before `dispose` can still arrive after it, and they end here without a signal.
  if (_disposed) return;
  Q_EMIT chunk(pcm);
}

void MavuGstMicrophoneCapture::end(const QString& reason) {
  if (_disposed) return;
  _recording = false;
  Q_EMIT stopped(reason);
}

MavuMicrophoneCaptureFactory mavuGstMicrophoneCaptures(QString source,
                                                       std::chrono::milliseconds chunk,
                                                       QString processing) {
  return [source, chunk, processing] {
    return std::make_unique<MavuGstMicrophoneCapture>(source, chunk, processing);
  };
}
