/*
 * Checks capture devices and builds the bins that encode them as RTP. A capture first runs each
 * wanted source in a short-lived pipeline on a worker thread, clears the sources that did not
 * open, and constructs the stream from the rest. The stream holds one audio and one video bin,
 * each with an element named "gate" that mutes it without stopping the flow. Preview images leave
 * GStreamer's thread through the relay and surface as a signal. GStreamer must be started before a
 * bin is parsed; the check and the constructor see to that, mavuMediaBin does not.
 */
#include "services/realtime/mavu_rtc_media.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFuture>
#include <QtCore/QLoggingCategory>

#include <QCoro/QCoroFuture>

#include <mutex>

#include "base/mavu_time_limit.h"
#include "services/realtime/mavu_thread_relay.h"

namespace {

Q_LOGGING_CATEGORY(lcMedia, "mavu.realtime.media")

GstElement* makeBin(const QString& description) {
  GstElement* bin = mavuMediaBin(description);
  // A parsed bin comes with a floating reference. Sinking it makes it the stream's own, so the bin
  // outlives removal from a pipeline until the destructor lets go.
  if (bin) gst_object_ref_sink(bin);
  return bin;
}

// Returns a new reference that the caller must drop, or null when the bin or the element is
// absent.
GstElement* named(GstElement* bin, const char* name) {
  return bin ? gst_bin_get_by_name(GST_BIN(bin), name) : nullptr;
}

}  // namespace

GstElement* mavuMediaBin(const QString& description) {
  GError* error = nullptr;
  // TRUE gives the bin ghost pads for its unlinked ends, so it can be linked like a single
  // element. The parser may return a partial bin together with an error; that one is dropped
  // below.
  GstElement* bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
  if (error) {
    qCWarning(lcMedia) << "Media element not available:" << error->message;
    g_error_free(error);
    if (bin) gst_object_unref(bin);
    return nullptr;
  }
  return bin;
}

MavuRtcMediaSources MavuRtcMediaSources::devices() {
  MavuRtcMediaSources sources;
  // The peer connection points the echo canceller at the probe on its own
  // playback side; both keep their usual settings.
  sources.audioSource = QStringLiteral("autoaudiosrc");
  sources.audioProcessing = QStringLiteral("audioconvert ! audioresample ! webrtcdsp");
  sources.videoSource = QStringLiteral("v4l2src");
  sources.audioSink = QStringLiteral("webrtcechoprobe ! audioconvert ! autoaudiosink");
  return sources;
}

MavuRtcMediaSources& mavuRtcMediaSources() {
  // One set for the whole process, handed out by reference: a change made through it is seen by
  // later callers, while a running capture works on its own copy.
  static MavuRtcMediaSources sources = MavuRtcMediaSources::devices();
  return sources;
}

bool mavuEnsureGStreamer() {
  static std::once_flag once;
  static bool ready = false;
  // Start-up is tried once; a failure is remembered and later calls return false without trying
  // again.
  std::call_once(once, [] {
    GError* error = nullptr;
    ready = gst_init_check(nullptr, nullptr, &error);
    if (error) {
      qCWarning(lcMedia) << "GStreamer did not start:" << error->message;
      g_error_free(error);
    }
  });
  return ready;
}

QImage mavuImageOfSample(void* opaque) {
  auto* sample = static_cast<GstSample*>(opaque);
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) return {};
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstMapInfo map;
  if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return {};
  // This image only borrows the mapped memory, so the deep copy must be made before the unmap. The
  // stride is passed because rows may be padded. The pixels are taken as RGBx without a check,
  // which the preview caps guarantee.
  const QImage view(map.data, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                    GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), QImage::Format_RGBX8888);
  QImage copy = view.copy();
  gst_buffer_unmap(buffer, &map);
  return copy;
}

// Blocks its thread while waiting up to limitMs for the source, which is why capture runs it on
// workers.
MavuSourceCheck mavuCheckMediaSource(const QString& description, int limitMs) {
  if (!mavuEnsureGStreamer()) return MavuSourceCheck::Failed;
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      (description + QStringLiteral(" ! fakesink name=check sync=false signal-handoffs=true"))
          .toUtf8()
          .constData(),
      &error);
  if (error) {
    qCInfo(lcMedia) << "Media source not available:" << error->message;
    g_error_free(error);
    if (pipeline) gst_object_unref(pipeline);
    return MavuSourceCheck::Failed;
  }
  GstBus* bus = gst_element_get_bus(pipeline);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "check");
  // Runs on the streaming thread for each buffer and posts a message to wake the waiting thread.
  // "Opened" thus means that data really arrived, not just that the pipeline changed state.
  g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement* element, GstBuffer*, GstPad*) {
                     gst_element_post_message(
                         element, gst_message_new_application(GST_OBJECT(element),
                                                              gst_structure_new_empty("opened")));
                   }),
                   nullptr);
  gst_object_unref(sink);
  MavuSourceCheck result = MavuSourceCheck::Failed;
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
    // The first matching message decides. An end of stream before any buffer leaves the result at
    // Failed.
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, static_cast<GstClockTime>(limitMs) * GST_MSECOND,
        GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_APPLICATION));
    if (!message) {
      // No message within the limit. This is kept apart from Failed because capture gives up on it
      // instead of going on without the device.
      result = MavuSourceCheck::Silent;
    } else {
      if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_APPLICATION) {
        result = MavuSourceCheck::Opened;
      } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* failure = nullptr;
        gst_message_parse_error(message, &failure, nullptr);
        qCInfo(lcMedia) << "Media source failed:" << (failure ? failure->message : "unknown");
        if (failure) g_error_free(failure);
      }
      gst_message_unref(message);
    }
  }
  // An element must be back in the NULL state before its last reference goes; this also releases
  // the device for the real bin.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
  return result;
}

QCoro::Task<std::unique_ptr<MavuLocalStream>> MavuLocalStream::capture(
    MavuRtcMediaSources sources, bool video, std::chrono::milliseconds limit) {
  const int limitMs = static_cast<int>(limit.count());
  const bool checksVideo = video && !sources.videoSource.isEmpty();
  // Both devices open at once.
  QFuture<MavuSourceCheck> audioCheck =
      sources.audioSource.isEmpty()
          ? QtFuture::makeReadyFuture(MavuSourceCheck::Failed)
          : QtConcurrent::run(&mavuCheckMediaSource, sources.audioSource, limitMs);
  // An unwanted camera is never opened: its ready-made Failed result makes the code below clear
  // the source.
  QFuture<MavuSourceCheck> videoCheck =
      checksVideo ? QtConcurrent::run(&mavuCheckMediaSource, sources.videoSource, limitMs)
                  : QtFuture::makeReadyFuture(MavuSourceCheck::Failed);
  // Both checks are already running here, so waiting in turn costs about the longer one: with a
  // limit of 5000 ms, roughly 5000 and not 10000.
  auto waitingAudio = qCoro(audioCheck).waitForFinished();
  const MavuSourceCheck audio = co_await std::move(waitingAudio);
  auto waitingVideo = qCoro(videoCheck).waitForFinished();
  const MavuSourceCheck camera = co_await std::move(waitingVideo);
  // One silent device ends the whole capture, even if the other opened. A failed one is only left
  // out: microphone opened and camera failed gives a stream with sound alone.
  if (audio == MavuSourceCheck::Silent || camera == MavuSourceCheck::Silent)
    throw MavuTimeLimitExceeded();
  if (audio != MavuSourceCheck::Opened) sources.audioSource.clear();
  if (camera != MavuSourceCheck::Opened) sources.videoSource.clear();
  co_return std::make_unique<MavuLocalStream>(sources, video);
}

MavuLocalStream::MavuLocalStream(const MavuRtcMediaSources& sources, bool video, QObject* parent)
    : QObject(parent), _relay(std::make_shared<MavuThreadRelay>(this)) {
  if (!mavuEnsureGStreamer()) return;
  if (!sources.audioSource.isEmpty()) {
    const QString processing = sources.audioProcessing.isEmpty()
                                   ? QString()
                                   : QStringLiteral(" ! ") + sources.audioProcessing;
    // The gate sits before the encoder, so a muted microphone still yields packets, carrying
    // silence. The closing caps state the payload type the payloader was given.
    _audio = makeBin(sources.audioSource + processing +
                     QStringLiteral(" ! audioconvert ! audioresample ! volume name=gate"
                                    " ! audioconvert ! opusenc ! rtpopuspay pt=111"
                                    " ! capsfilter caps=\"application/x-rtp,media=audio,"
                                    "encoding-name=OPUS,payload=111\""));
  }
  if (video && !sources.videoSource.isEmpty()) {
    // Width 640, height 480 and rate 30 give "video/x-raw,width=640,height=480,framerate=30/1".
    const QString raw = QStringLiteral("video/x-raw,width=%1,height=%2,framerate=%3/1")
                            .arg(sources.width)
                            .arg(sources.height)
                            .arg(sources.frameRate);
    // The queue gives the encoder its own thread. deadline=1 and cpu-used=8 favour speed over
    // quality, and at 30 frames a second a key frame comes at least about once a second.
    const QString encode = QStringLiteral(
        " ! queue ! vp8enc deadline=1 cpu-used=8 keyframe-max-dist=30"
        " error-resilient=partitions ! rtpvp8pay pt=96"
        " ! capsfilter caps=\"application/x-rtp,media=video,encoding-name=VP8,payload=96\"");
    // The gate comes before the tee, so switching video off blackens the preview and the sent
    // picture alike.
    const QString scaled = sources.videoSource +
                           QStringLiteral(" ! videoconvert ! videoscale ! videorate ! ") + raw +
                           QStringLiteral(" ! videobalance name=gate");
    // The preview branch holds one buffer and drops old ones, so a slow preview loses frames
    // instead of holding up the encoder behind the same tee.
    _video =
        makeBin(sources.preview
                    ? scaled + QStringLiteral(" ! tee name=split split.") + encode +
                          QStringLiteral(
                              " split. ! queue leaky=downstream max-size-buffers=1 ! videoconvert"
                              " ! video/x-raw,format=RGBx ! appsink name=preview sync=false"
                              " max-buffers=1 drop=true")
                    : scaled + encode);
    if (GstElement* preview = named(_video, "preview")) {
      GstAppSinkCallbacks callbacks{};
      // Called on a streaming thread. The image is a deep copy, so the sample can be released
      // before the post is handled; an unreadable sample is skipped and the flow goes on.
      callbacks.new_sample = [](GstAppSink* sink, gpointer data) -> GstFlowReturn {
        auto* reach = static_cast<MavuRelayReach<MavuLocalStream>*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) return GST_FLOW_OK;
        QImage image = mavuImageOfSample(sample);
        gst_sample_unref(sample);
        if (!image.isNull()) {
          reach->relay->post([stream = reach->receiver, image] { Q_EMIT stream->frame(image); });
        }
        return GST_FLOW_OK;
      };
      // The sink copies the callbacks struct, so the local one may go out of scope. The reach
      // lives until the sink calls the deleter.
      gst_app_sink_set_callbacks(
          GST_APP_SINK(preview), &callbacks, new MavuRelayReach<MavuLocalStream>{_relay, this},
          [](gpointer data) { delete static_cast<MavuRelayReach<MavuLocalStream>*>(data); });
      gst_object_unref(preview);
    }
  }
}

MavuLocalStream::~MavuLocalStream() {
  // A pipeline may still hold the bins after these references go, and the preview callback with
  // them, so the relay is closed first.
  _relay->close();
  if (_audio) gst_object_unref(_audio);
  if (_video) gst_object_unref(_video);
}

void MavuLocalStream::setAudioEnabled(bool enabled) {
  // Once stopped, the stream can be muted again but not enabled.
  if (_stopped && enabled) return;
  _audioEnabled = enabled;
  if (GstElement* gate = named(_audio, "gate")) {
    g_object_set(gate, "mute", enabled ? FALSE : TRUE, nullptr);
    gst_object_unref(gate);
  }
}

// Black: no contrast, no saturation, lowest brightness.
void MavuLocalStream::setVideoEnabled(bool enabled) {
  if (_stopped && enabled) return;
  _videoEnabled = enabled;
  if (GstElement* gate = named(_video, "gate")) {
    // Brightness 0 with contrast and saturation 1 leaves the picture unchanged. When disabled,
    // black frames are still encoded.
    g_object_set(gate, "brightness", enabled ? 0.0 : -1.0, "contrast", enabled ? 1.0 : 0.0,
                 "saturation", enabled ? 1.0 : 0.0, nullptr);
    gst_object_unref(gate);
  }
}

void MavuLocalStream::stop() {
  // Stopping closes both gates for good but does not change the state of the bins, which are
  // released in the destructor.
  setAudioEnabled(false);
  setVideoEnabled(false);
  _stopped = true;
}
