/*
 * Runs one GStreamer pipeline for microphone and camera and splits each through a tee, so that
 * connections can join and leave while it plays. For every track of a connection an appsink is
 * hung on the tee; its samples are copied into an appsrc in that connection's own pipeline. open()
 * tests the devices and builds the capture, branch() and dropBranch() change the set of
 * connections, and stop() ends everything for good. Samples arrive on streaming threads, so the
 * hand-over in Feed is guarded by a mutex, and work for the capture object is posted through the
 * relay.
 */
#include "services/cinema/mavu_watch_capture.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFuture>

#include <QCoro/QCoroFuture>

#include <atomic>
#include <mutex>
#include <utility>

#include "base/mavu_time_limit.h"
#include "services/realtime/mavu_thread_relay.h"

namespace {

// Raised once a pipeline has been built and lowered in stop() when that pipeline is given up.
std::atomic<int> gLiveCaptures{0};

using Reach = MavuRelayReach<MavuWatchCapture>;

// Where a branch's media enters the connection's own pipeline: stamped
// there again, since the two pipelines keep time apart.
const QString kFeedSource = QStringLiteral(
    "appsrc name=feed format=time is-live=true do-timestamp=true leaky-type=downstream "
    "max-buffers=8");

// The element comes with a reference of its own, which the caller has to release; a null bin or an
// unknown name gives null.
GstElement* namedIn(GstElement* bin, const char* name) {
  return bin ? gst_bin_get_by_name(GST_BIN(bin), name) : nullptr;
}

}  // namespace

// Holds a reference to each object it names. The mutex guards target and caps, which a streaming
// thread uses while release() may run elsewhere; the other fields are set up in addFeed() and
// describe the place in the capture pipeline.
struct MavuWatchCapture::Feed {
  std::mutex mutex;
  // The connection's source, while the branch feeds it (a reference).
  GstElement* target = nullptr;
  GstCaps* caps = nullptr;
  // The branch in the capture pipeline: the tee's pad and its sink.
  GstElement* tee = nullptr;
  GstPad* teePad = nullptr;
  GstElement* sink = nullptr;

  // Waits for a sample being handed over, then cuts the connection off: later samples find no
  // target and are discarded. A second call finds null pointers and does nothing.
  void release() {
    std::lock_guard lock(mutex);
    if (target) gst_object_unref(target);
    if (caps) gst_caps_unref(caps);
    target = nullptr;
    caps = nullptr;
  }
  ~Feed() {
    release();
    if (teePad) gst_object_unref(teePad);
    if (tee) gst_object_unref(tee);
    if (sink) gst_object_unref(sink);
  }
};

namespace {

// Moves one sample from the capture into the connection, on the capture's streaming thread. The
// data is a heap-held shared_ptr, so the feed stays alive for a sample under way even after its
// branch was taken from the table.
GstFlowReturn onBranchSample(GstAppSink* sink, gpointer data) {
  auto& feed = **static_cast<std::shared_ptr<MavuWatchCapture::Feed>*>(data);
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_OK;
  std::lock_guard lock(feed.mutex);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (feed.target && buffer) {
    GstCaps* caps = gst_sample_get_caps(sample);
    // Caps are passed on only when they differ from the last ones, and before the buffer they
    // describe.
    if (caps && (!feed.caps || !gst_caps_is_equal(caps, feed.caps))) {
      gst_caps_replace(&feed.caps, caps);
      gst_app_src_set_caps(GST_APP_SRC(feed.target), caps);
    }
    // The copy shares the memory; only its times are cleared.
    GstBuffer* copy = gst_buffer_copy(buffer);
    // Unset times let the feed's do-timestamp fill in the time of the receiving pipeline. They are
    // cleared on the copy because the original buffer is shared with the tee's other branches.
    GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
    // The push takes over the copy, so just the sample is released here.
    gst_app_src_push_buffer(GST_APP_SRC(feed.target), copy);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

// The picture is made on the streaming thread and the signal is emitted from the posted step,
// which carries its own QImage; a sample that gives no picture is skipped.
GstFlowReturn onPreviewSample(GstAppSink* sink, gpointer data) {
  auto* reach = static_cast<Reach*>(data);
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_OK;
  QImage image = mavuImageOfSample(sample);
  gst_sample_unref(sample);
  if (!image.isNull())
    reach->relay->post([capture = reach->receiver, image] { Q_EMIT capture->frame(image); });
  return GST_FLOW_OK;
}

}  // namespace

// Both checks are started before the first wait, so the total wait is that of the slower device.
// An absent source counts as Failed at once, which is also how a call without video is treated.
QCoro::Task<std::unique_ptr<MavuWatchCapture>> MavuWatchCapture::open(
    MavuRtcMediaSources sources, bool video, std::chrono::milliseconds limit) {
  const int limitMs = static_cast<int>(limit.count());
  const auto check = [limitMs](const QString& source) {
    return source.isEmpty() ? QtFuture::makeReadyFuture(MavuSourceCheck::Failed)
                            : QtConcurrent::run(&mavuCheckMediaSource, source, limitMs);
  };
  QFuture<MavuSourceCheck> microphone = check(sources.audioSource);
  QFuture<MavuSourceCheck> camera = check(video ? sources.videoSource : QString());
  auto waitingMicrophone = qCoro(microphone).waitForFinished();
  const MavuSourceCheck audio = co_await std::move(waitingMicrophone);
  auto waitingCamera = qCoro(camera).waitForFinished();
  const MavuSourceCheck picture = co_await std::move(waitingCamera);
  // Judged after both checks have ended. A silent camera fails the whole call even with a working
  // microphone, while a camera that is Failed just leaves a capture with sound alone.
  if (audio == MavuSourceCheck::Silent || picture == MavuSourceCheck::Silent)
    throw MavuTimeLimitExceeded();
  if (audio != MavuSourceCheck::Opened) sources.audioSource.clear();
  if (picture != MavuSourceCheck::Opened) sources.videoSource.clear();
  co_return std::make_unique<MavuWatchCapture>(sources, video);
}

// May leave an object without a pipeline: when GStreamer is unavailable, no source is left, or the
// description does not parse. Then hasAudio() and hasVideo() are false and branch() returns null.
MavuWatchCapture::MavuWatchCapture(const MavuRtcMediaSources& sources, bool video, QObject* parent)
    : QObject(parent), _sources(sources), _relay(std::make_shared<MavuThreadRelay>(this)) {
  if (!mavuEnsureGStreamer()) return;
  QStringList parts;
  if (!sources.audioSource.isEmpty()) {
    // The volume element sits before the tee, so one mute reaches all branches. With
    // allow-not-linked the tee runs on while no connection is attached; otherwise it would stop
    // the source with a not-linked error.
    parts << sources.audioSource +
                 QStringLiteral(
                     " ! audioconvert ! audioresample ! audio/x-raw,rate=48000"
                     " ! volume name=gate ! tee name=audio allow-not-linked=true");
  }
  if (video && !sources.videoSource.isEmpty()) {
    // The preview hangs on the same tee, behind a leaky queue of one buffer and a dropping sink,
    // so a slow preview loses its own frames and does not delay the connections.
    parts << sources.videoSource +
                 QStringLiteral(
                     " ! videoconvert ! videoscale ! videorate max-rate=24"
                     " ! video/x-raw,format=I420,width=%1,height=%2,framerate=%3/1"
                     " ! tee name=video allow-not-linked=true"
                     " video. ! queue leaky=downstream max-size-buffers=1"
                     " ! videoconvert ! video/x-raw,format=RGBx"
                     " ! appsink name=preview sync=false max-buffers=1 drop=true")
                     .arg(kWidth)
                     .arg(kHeight)
                     .arg(kFrameRate);
  }
  if (parts.isEmpty()) return;
  GError* error = nullptr;
  _pipeline = gst_parse_launch(parts.join(QLatin1Char(' ')).toUtf8().constData(), &error);
  if (error) {
    g_error_free(error);
    // The parser can report an error and still return a partly built pipeline, so both are
    // released.
    if (_pipeline) gst_object_unref(_pipeline);
    _pipeline = nullptr;
    return;
  }
  ++gLiveCaptures;
  GstElement* audioTee = namedIn(_pipeline, "audio");
  GstElement* videoTee = namedIn(_pipeline, "video");
  // Taken from the tees that exist, so the flags tell which tracks the pipeline carries and not
  // which were asked for.
  _hasAudio = audioTee != nullptr;
  _hasVideo = videoTee != nullptr;
  if (audioTee) gst_object_unref(audioTee);
  if (videoTee) gst_object_unref(videoTee);
  if (GstElement* preview = namedIn(_pipeline, "preview")) {
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onPreviewSample;
    // The Reach belongs to the callbacks and is deleted by the function passed with it.
    gst_app_sink_set_callbacks(GST_APP_SINK(preview), &callbacks, new Reach{_relay, this},
                               [](gpointer data) { delete static_cast<Reach*>(data); });
    gst_object_unref(preview);
  }
  // One clock for the capture whatever the connections pick.
  GstClock* clock = gst_system_clock_obtain();
  gst_pipeline_use_clock(GST_PIPELINE(_pipeline), clock);
  gst_object_unref(clock);
  // A pipeline that cannot start is taken down at once; the object then behaves like any stopped
  // capture.
  if (gst_element_set_state(_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) stop();
}

MavuWatchCapture::~MavuWatchCapture() { stop(); }

int MavuWatchCapture::livePipelines() { return gLiveCaptures.load(); }

// Buffers keep flowing while muted, so the branches stay as they are. Without a microphone or
// after stop() there is no gate and the call does nothing.
void MavuWatchCapture::setAudioEnabled(bool enabled) {
  if (GstElement* gate = namedIn(_pipeline, "gate")) {
    g_object_set(gate, "mute", enabled ? FALSE : TRUE, nullptr);
    gst_object_unref(gate);
  }
}

// Final and repeatable: the destructor calls it too, and a stopped capture is not started again.
// Feeds are released before the state change, so threads still running push nothing more into a
// connection.
void MavuWatchCapture::stop() {
  if (_stopped) return;
  _stopped = true;
  _relay->close();
  for (const Branch& branch : std::as_const(_branches)) {
    for (const auto& feed : {branch.audio, branch.video})
      if (feed) feed->release();
  }
  _branches.clear();
  _hasAudio = _hasVideo = false;
  // No pipeline means the live count was not raised, so it must not be lowered either.
  if (!_pipeline) return;
  // The whole pipeline goes: its branches need no probes.
  gst_element_set_state(_pipeline, GST_STATE_NULL);
  gst_object_unref(_pipeline);
  _pipeline = nullptr;
  --gLiveCaptures;
}

// Asking again with a key in use drops the old branch first. The stream is built around empty
// appsrc elements, and each one found is then tied to the matching tee; a track the capture lacks
// gets no source.
std::unique_ptr<MavuLocalStream> MavuWatchCapture::branch(const QString& key) {
  if (_stopped || !_pipeline) return nullptr;
  dropBranch(key);
  MavuRtcMediaSources sources = _sources;
  sources.audioSource = _hasAudio ? kFeedSource : QString();
  sources.videoSource = _hasVideo ? kFeedSource : QString();
  sources.audioProcessing.clear();
  // Preview frames come from the capture's own sink, so the streams make none.
  sources.preview = false;
  sources.width = kWidth;
  sources.height = kHeight;
  sources.frameRate = kFrameRate;
  auto stream = std::make_unique<MavuLocalStream>(sources, _hasVideo);
  Branch branch;
  if (GstElement* target = namedIn(stream->audioBin(), "feed")) {
    branch.audio = addFeed("audio", target);
    gst_object_unref(target);
  }
  if (GstElement* target = namedIn(stream->videoBin(), "feed")) {
    branch.video = addFeed("video", target);
    gst_object_unref(target);
  }
  _branches.insert(key, branch);
  return stream;
}

std::shared_ptr<MavuWatchCapture::Feed> MavuWatchCapture::addFeed(const char* tee,
                                                                  GstElement* target) {
  GstElement* split = namedIn(_pipeline, tee);
  if (!split) return nullptr;
  auto feed = std::make_shared<Feed>();
  feed->tee = split;
  // The feed's own reference keeps the source valid even if the stream goes before dropBranch() is
  // called.
  feed->target = GST_ELEMENT(gst_object_ref(target));
  // The connection knows its media before the first buffer: its offer is
  // made from these caps.
  GstPad* teeSink = gst_element_get_static_pad(split, "sink");
  // This reference is kept as the last caps sent, so a first sample with equal caps sets nothing.
  // Before the capture has negotiated there are none, and onBranchSample() sets them with the
  // first sample.
  if (GstCaps* caps = teeSink ? gst_pad_get_current_caps(teeSink) : nullptr) {
    gst_app_src_set_caps(GST_APP_SRC(target), caps);
    feed->caps = caps;
  }
  if (teeSink) gst_object_unref(teeSink);
  feed->sink = gst_element_factory_make("appsink", nullptr);
  if (!feed->sink) return nullptr;
  // Taking the floating reference gives the feed its own hold on the sink, which outlasts the
  // removal from the pipeline.
  gst_object_ref_sink(feed->sink);
  // Never holds the tee back: a slow connection loses its own frames only.
  g_object_set(feed->sink, "sync", FALSE, "async", FALSE, "max-buffers", 2, "drop", TRUE, nullptr);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = onBranchSample;
  gst_app_sink_set_callbacks(
      GST_APP_SINK(feed->sink), &callbacks, new std::shared_ptr<Feed>(feed),
      [](gpointer data) { delete static_cast<std::shared_ptr<Feed>*>(data); });
  // Added before linking, since pads can be linked only between elements in a common parent.
  gst_bin_add(GST_BIN(_pipeline), feed->sink);
  feed->teePad = gst_element_request_pad_simple(split, "src_%u");
  // Held while the branch is linked, so no buffer meets half a branch.
  const gulong hold = gst_pad_add_probe(feed->teePad, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, nullptr,
                                        nullptr, nullptr);
  GstPad* sinkPad = gst_element_get_static_pad(feed->sink, "sink");
  gst_pad_link(feed->teePad, sinkPad);
  gst_object_unref(sinkPad);
  // The sink has to reach the pipeline's state before the hold is lifted; a buffer arriving
  // earlier would be refused and the error would travel back to the tee.
  gst_element_sync_state_with_parent(feed->sink);
  gst_pad_remove_probe(feed->teePad, hold);
  return feed;
}

void MavuWatchCapture::dropBranch(const QString& key) {
  const auto found = _branches.constFind(key);
  if (found == _branches.constEnd()) return;
  // Copied before the erase, which makes the iterator invalid.
  const Branch branch = *found;
  _branches.erase(found);
  for (const auto& feed : {branch.audio, branch.video})
    if (feed) dropFeed(feed);
}

// The tee's pad is let go once no buffer is on it (an idle probe, on the
// streaming thread or at once); the sink then leaves on the UI thread.
void MavuWatchCapture::dropFeed(const std::shared_ptr<Feed>& feed) {
  // The connection is cut off at once, though the sink may stay in the pipeline until the probe
  // and the posted step have run.
  feed->release();
  if (!_pipeline || !feed->teePad) return;
  // Keeps the feed and the relay alive until the probe has run, whenever that is.
  struct Drop {
    std::shared_ptr<Feed> feed;
    std::shared_ptr<MavuThreadRelay> relay;
    GstElement* pipeline;
    MavuWatchCapture* capture;
  };
  gst_pad_add_probe(
      feed->teePad, GST_PAD_PROBE_TYPE_IDLE,
      [](GstPad* pad, GstPadProbeInfo*, gpointer data) -> GstPadProbeReturn {
        auto* drop = static_cast<Drop*>(data);
        GstPad* sinkPad = gst_element_get_static_pad(drop->feed->sink, "sink");
        gst_pad_unlink(pad, sinkPad);
        gst_object_unref(sinkPad);
        gst_element_release_request_pad(drop->feed->tee, pad);
        drop->relay->post([feed = drop->feed, pipeline = drop->pipeline, capture = drop->capture] {
          // stop() may have come in between and taken the sinks down with the pipeline; then
          // nothing is left to remove.
          if (capture->_pipeline != pipeline) return;
          gst_element_set_state(feed->sink, GST_STATE_NULL);
          gst_bin_remove(GST_BIN(pipeline), feed->sink);
        });
        // Removing the probe makes this a one-time step and deletes the Drop, which is why the
        // posted step carries copies of its fields.
        return GST_PAD_PROBE_REMOVE;
      },
      new Drop{feed, _relay, _pipeline, this},
      [](gpointer data) { delete static_cast<Drop*>(data); });
}
