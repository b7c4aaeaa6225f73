#include "services/messenger/mavu_video_poster.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QUrl>
#include <QtConcurrent>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <memory>

namespace {

struct PipelineDeleter {
  void operator()(GstElement* pipeline) const {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
};
using Pipeline = std::unique_ptr<GstElement, PipelineDeleter>;

// The decoder's video pad goes to the scaler; other pads stay unlinked.
void linkVideo(GstElement*, GstPad* pad, gpointer data) {
  auto* first = static_cast<GstElement*>(data);
  GstPad* sink = gst_element_get_static_pad(first, "sink");
  if (!gst_pad_is_linked(sink)) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* structure = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    if (structure && g_str_has_prefix(gst_structure_get_name(structure), "video/")) {
      gst_pad_link(pad, sink);
    }
    if (caps) gst_caps_unref(caps);
  }
  gst_object_unref(sink);
}

// One decoding thread: a handful of frames does not pay for a pool of them,
// and frame threads hold pictures back.
void decodeOnOneThread(GstBin*, GstBin*, GstElement* element, gpointer) {
  GstElementFactory* factory = gst_element_get_factory(element);
  if (!factory || !g_str_has_prefix(GST_OBJECT_NAME(factory), "avdec_")) return;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads"))
    g_object_set(element, "max-threads", 1, nullptr);
}

// Waits until the pipeline has prerolled (or failed).
bool settle(GstElement* pipeline, int limitMs) {
  GstBus* bus = gst_element_get_bus(pipeline);
  bool done = false;
  bool ok = false;
  while (!done) {
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, GstClockTime(limitMs) * GST_MSECOND,
        GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    if (!message) break;
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_ASYNC_DONE:
        ok = true;
        done = true;
        break;
      default:
        done = true;
        break;
    }
    gst_message_unref(message);
  }
  gst_object_unref(bus);
  return ok;
}

QImage imageOf(GstSample* sample) {
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstVideoInfo info;
  if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return {};
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return {};
  const QImage view(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                    GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame),
                    GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), QImage::Format_RGBX8888);
  QImage copy = view.copy();
  gst_video_frame_unmap(&frame);
  return copy;
}

}  // namespace

namespace {

// Frames that end before the still are dropped ahead of the scaler, so the
// first one to reach the sink is the frame shown at the still's time: what
// an accurate seek would give, without prerolling twice and decoding the
// first frames again.
struct Still {
  GstClockTime at = 0;
};

GstPadProbeReturn dropBeforeStill(GstPad*, GstPadProbeInfo* info, gpointer data) {
  const GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  const GstClockTime at = static_cast<Still*>(data)->at;
  if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
  GstClockTime end = GST_BUFFER_PTS(buffer);
  if (GST_BUFFER_DURATION_IS_VALID(buffer)) {
    end += GST_BUFFER_DURATION(buffer);
    return end <= at ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
  }
  return end < at ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

// The JPEG of the first frame at or after `atMs`; empty when the pipeline
// fails or no frame lasts that long.
QByteArray posterAt(const QString& path, const MavuVideoPosterOptions& options, qint64 atMs) {
  GstElement* made = gst_pipeline_new("mavu-poster");
  GstElement* decode = gst_element_factory_make("uridecodebin", nullptr);
  // Scaled before the conversion: the colour work is done on the small picture.
  GstElement* scale = gst_element_factory_make("videoscale", nullptr);
  GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (!made || !decode || !scale || !convert || !sink) {
    for (GstElement* element : {made, decode, scale, convert, sink}) {
      if (element) gst_object_unref(element);
    }
    return {};
  }
  Pipeline pipeline(made);
  gst_bin_add_many(GST_BIN(made), decode, scale, convert, sink, nullptr);
  // The path is a property value, never part of a pipeline description.
  const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
  g_object_set(decode, "uri", uri.constData(), nullptr);
  // At most the poster's width; the height follows the picture's aspect. The
  // range and fraction types by their functions: GST_TYPE_INT_RANGE and
  // GST_TYPE_FRACTION are variables of the library, which is opened by name.
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBx", "width",
                                      gst_int_range_get_type(), 1, std::max(1, options.maxWidth),
                                      "pixel-aspect-ratio", gst_fraction_get_type(), 1, 1, nullptr);
  g_object_set(sink, "caps", caps, "sync", FALSE, "max-buffers", 1, "drop", TRUE, nullptr);
  gst_caps_unref(caps);
  if (!gst_element_link_many(scale, convert, sink, nullptr)) return {};
  g_signal_connect(decode, "pad-added", G_CALLBACK(linkVideo), scale);
  g_signal_connect(made, "deep-element-added", G_CALLBACK(decodeOnOneThread), nullptr);
  auto still = std::make_unique<Still>();
  still->at = GstClockTime(std::max<qint64>(0, atMs)) * GST_MSECOND;
  if (still->at > 0) {
    GstPad* in = gst_element_get_static_pad(scale, "sink");
    gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, dropBeforeStill, still.get(), nullptr);
    gst_object_unref(in);
  }
  if (gst_element_set_state(made, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) return {};
  if (!settle(made, options.stepLimitMs)) return {};
  GstSample* sample = gst_app_sink_try_pull_preroll(
      GST_APP_SINK(sink), GstClockTime(options.stepLimitMs) * GST_MSECOND);
  if (!sample) return {};
  QImage image = imageOf(sample);
  gst_sample_unref(sample);
  // The probe's data outlives the pipeline's streaming threads.
  pipeline.reset();
  if (image.isNull()) return {};
  if (image.width() > options.maxWidth) {
    image = image.scaledToWidth(options.maxWidth, Qt::SmoothTransformation);
  }
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(options.quality);
  if (!writer.write(image.convertToFormat(QImage::Format_RGB32))) return {};
  return jpeg;
}

}  // namespace

QByteArray mavuVideoPosterNow(const QString& path, const MavuVideoPosterOptions& options) {
  const QFileInfo file(path);
  if (path.isEmpty() || !file.isFile()) return {};
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  const QString absolute = file.absoluteFilePath();
  QByteArray jpeg = posterAt(absolute, options, options.atMs);
  // A video shorter than the still keeps its first frame.
  if (jpeg.isEmpty() && options.atMs > 0) jpeg = posterAt(absolute, options, 0);
  return jpeg;
}

QFuture<QByteArray> mavuVideoPoster(QString path, MavuVideoPosterOptions options) {
  return QtConcurrent::run(mavuVideoPosterNow, std::move(path), options);
}
