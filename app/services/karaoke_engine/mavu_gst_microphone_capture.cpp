#include "services/karaoke_engine/mavu_gst_microphone_capture.h"

#include <QLibrary>
#include <QMutex>
#include <QtConcurrent/QtConcurrent>

#include <QCoro/QCoroFuture>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <optional>
#include <stdexcept>

namespace {

// GStreamer's functions, from the libraries by name.
struct Gst {
  decltype(&gst_init_check) initCheck = nullptr;
  decltype(&gst_parse_launch) parseLaunch = nullptr;
  decltype(&gst_bin_get_by_name) binGetByName = nullptr;
  decltype(&gst_element_set_state) setState = nullptr;
  decltype(&gst_element_get_state) getState = nullptr;
  decltype(&gst_element_get_bus) getBus = nullptr;
  decltype(&gst_bus_set_sync_handler) setSyncHandler = nullptr;
  decltype(&gst_message_parse_error) parseError = nullptr;
  decltype(&gst_object_unref) objectUnref = nullptr;
  decltype(&gst_mini_object_unref) miniObjectUnref = nullptr;
  decltype(&gst_element_factory_find) factoryFind = nullptr;
  decltype(&gst_sample_get_buffer) sampleGetBuffer = nullptr;
  decltype(&gst_buffer_map) bufferMap = nullptr;
  decltype(&gst_buffer_unmap) bufferUnmap = nullptr;
  decltype(&gst_app_sink_set_callbacks) appSinkSetCallbacks = nullptr;
  decltype(&gst_app_sink_pull_sample) appSinkPullSample = nullptr;
  decltype(&g_error_free) errorFree = nullptr;
};

template <typename F>
bool resolve(QLibrary& library, F& slot, const char* name) {
  slot = reinterpret_cast<F>(library.resolve(name));
  return slot != nullptr;
}

// Loaded and initialised once; a failure is kept as its text.
const Gst& gst() {
  static const std::optional<Gst> loaded = []() -> std::optional<Gst> {
    QLibrary core(QStringLiteral("gstreamer-1.0"), 0);
    QLibrary app(QStringLiteral("gstapp-1.0"), 0);
    QLibrary glib(QStringLiteral("glib-2.0"), 0);
    if (!core.load() || !app.load() || !glib.load()) return std::nullopt;
    Gst g;
    const bool all = resolve(core, g.initCheck, "gst_init_check") &&
                     resolve(core, g.parseLaunch, "gst_parse_launch") &&
                     resolve(core, g.binGetByName, "gst_bin_get_by_name") &&
                     resolve(core, g.setState, "gst_element_set_state") &&
                     resolve(core, g.getState, "gst_element_get_state") &&
                     resolve(core, g.getBus, "gst_element_get_bus") &&
                     resolve(core, g.setSyncHandler, "gst_bus_set_sync_handler") &&
                     resolve(core, g.parseError, "gst_message_parse_error") &&
                     resolve(core, g.objectUnref, "gst_object_unref") &&
                     resolve(core, g.miniObjectUnref, "gst_mini_object_unref") &&
                     resolve(core, g.factoryFind, "gst_element_factory_find") &&
                     resolve(core, g.sampleGetBuffer, "gst_sample_get_buffer") &&
                     resolve(core, g.bufferMap, "gst_buffer_map") &&
                     resolve(core, g.bufferUnmap, "gst_buffer_unmap") &&
                     resolve(app, g.appSinkSetCallbacks, "gst_app_sink_set_callbacks") &&
                     resolve(app, g.appSinkPullSample, "gst_app_sink_pull_sample") &&
                     resolve(glib, g.errorFree, "g_error_free");
    if (!all) return std::nullopt;
    GError* error = nullptr;
    if (!g.initCheck(nullptr, nullptr, &error)) {
      if (error) g.errorFree(error);
      return std::nullopt;
    }
    return g;
  }();
  if (!loaded) throw std::runtime_error("GStreamer is not available");
  return *loaded;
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

  ~MavuGstPipeline() {
    const Gst& g = gst();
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
    const Gst& g = gst();
    GstSample* sample = g.appSinkPullSample(sink);
    if (!sample) return GST_FLOW_EOS;
    QByteArray pcm;
    if (GstBuffer* buffer = g.sampleGetBuffer(sample)) {
      GstMapInfo map;
      if (g.bufferMap(buffer, &map, GST_MAP_READ)) {
        pcm = QByteArray(reinterpret_cast<const char*>(map.data), static_cast<qsizetype>(map.size));
        g.bufferUnmap(buffer, &map);
      }
    }
    g.miniObjectUnref(GST_MINI_OBJECT_CAST(sample));
    self->post([pcm](MavuGstMicrophoneCapture& recorder) { recorder.deliver(pcm); });
    return GST_FLOW_OK;
  }

  static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<MavuGstPipeline*>(data);
    const Gst& g = gst();
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      g.parseError(message, &error, nullptr);
      const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("error");
      if (error) g.errorFree(error);
      self->post([text](MavuGstMicrophoneCapture& recorder) { recorder.end(text); });
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
      self->post([](MavuGstMicrophoneCapture& recorder) { recorder.end(QStringLiteral("eos")); });
    }
    g.miniObjectUnref(GST_MINI_OBJECT_CAST(message));
    return GST_BUS_DROP;
  }
};

namespace {

// Builds the pipeline and brings it to PAUSED; on a worker, since opening
// the device can wait on the sound server.
bool pausePipeline(std::shared_ptr<MavuGstPipeline> holder, QString description) {
  const Gst& g = gst();
  GError* error = nullptr;
  GstElement* pipeline = g.parseLaunch(description.toUtf8().constData(), &error);
  if (error) {
    g.errorFree(error);
    if (pipeline) g.objectUnref(pipeline);
    return false;
  }
  if (!pipeline) return false;
  holder->pipeline = pipeline;
  holder->sink = g.binGetByName(reinterpret_cast<GstBin*>(pipeline), "mavu_sink");
  if (!holder->sink) return false;
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &MavuGstPipeline::onSample;
  g.appSinkSetCallbacks(reinterpret_cast<GstAppSink*>(holder->sink), &callbacks, holder.get(),
                        nullptr);
  if (GstBus* bus = g.getBus(pipeline)) {
    g.setSyncHandler(bus, &MavuGstPipeline::onMessage, holder.get(), nullptr);
    g.objectUnref(bus);
  }
  GstStateChangeReturn change = g.setState(pipeline, GST_STATE_PAUSED);
  if (change == GST_STATE_CHANGE_ASYNC) {
    change = g.getState(pipeline, nullptr, nullptr, 5 * GST_SECOND);
  }
  return change == GST_STATE_CHANGE_SUCCESS || change == GST_STATE_CHANGE_NO_PREROLL;
}

bool playPipeline(std::shared_ptr<MavuGstPipeline> holder) {
  const Gst& g = gst();
  return g.setState(holder->pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void releasePipeline(std::shared_ptr<MavuGstPipeline> holder) { holder.reset(); }

}  // namespace

MavuGstMicrophoneCapture::MavuGstMicrophoneCapture(QString source, QObject* parent)
    : MavuMicrophoneCapture(parent), _source(std::move(source)) {}

MavuGstMicrophoneCapture::~MavuGstMicrophoneCapture() {
  if (!_pipeline) return;
  {
    QMutexLocker guard(&_pipeline->lock);
    _pipeline->owner = nullptr;
  }
  _pipeline.reset();
}

QString MavuGstMicrophoneCapture::microphoneSource() {
  const Gst& g = gst();
  if (GstElementFactory* pulse = g.factoryFind("pulsesrc")) {
    g.objectUnref(pulse);
    return QStringLiteral("pulsesrc stream-properties=\"props,filter.want=echo-cancel\"");
  }
  return QStringLiteral("autoaudiosrc");
}

QString MavuGstMicrophoneCapture::describe(const QString& source) {
  return source + QStringLiteral(
                      " ! audioconvert ! audioresample"
                      " ! audio/x-raw,format=S16LE,rate=16000,channels=1"
                      " ! audiobuffersplit output-buffer-duration=1/20"
                      " ! appsink name=mavu_sink sync=false max-buffers=100");
}

QCoro::Task<bool> MavuGstMicrophoneCapture::prepare() {
  if (_pipeline) co_return true;
  if (_disposed) co_return false;
  const QString source = _source.isEmpty() ? microphoneSource() : _source;
  auto holder = std::make_shared<MavuGstPipeline>();
  holder->owner = this;
  _pipeline = holder;
  QPointer<MavuGstMicrophoneCapture> self(this);
  QFuture<bool> pausing = QtConcurrent::run(pausePipeline, holder, describe(source));
  const bool paused = co_await pausing;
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
  if (_disposed) return;
  Q_EMIT chunk(pcm);
}

void MavuGstMicrophoneCapture::end(const QString& reason) {
  if (_disposed) return;
  _recording = false;
  Q_EMIT stopped(reason);
}

MavuMicrophoneCaptureFactory mavuGstMicrophoneCaptures(QString source) {
  return [source] { return std::make_unique<MavuGstMicrophoneCapture>(source); };
}
