// The GStreamer functions the calls, the direct channel, the video posters and
// the voice recorder use, defined here so that the program links none of
// GStreamer's libraries: each forwards to the function of the same name in
// the library opened by name on its first call. The sign-in screen thus maps
// neither GStreamer nor the WebRTC, SDP and video libraries with their GIO,
// ORC and debugging dependencies. A function used elsewhere and missing here
// fails the link; add it below.
#define GST_USE_UNSTABLE_API
#include <gst/app/app.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <cstdarg>

#include "base/mavu_forwarded_function.h"

namespace {

// Each constant names one shared library, and a forwarder must use the one that exports its
// function, since the function is looked up there by name.
constexpr const char* kCore = "libgstreamer-1.0.so.0";
constexpr const char* kApp = "libgstapp-1.0.so.0";
constexpr const char* kVideo = "libgstvideo-1.0.so.0";
constexpr const char* kSdp = "libgstsdp-1.0.so.0";
constexpr const char* kWebrtc = "libgstwebrtc-1.0.so.0";

}  // namespace

extern "C" {

// The type getters are mostly reached through macros: casts and checks such as GST_APP_SINK() and
// GST_IS_ELEMENT() expand to calls to them, so a plain search for their names may show no use.
GType gst_app_sink_get_type() { return MAVU_FORWARD(kApp, gst_app_sink_get_type)(); }
GType gst_app_src_get_type() { return MAVU_FORWARD(kApp, gst_app_src_get_type)(); }
GType gst_bin_get_type() { return MAVU_FORWARD(kCore, gst_bin_get_type)(); }
GType gst_element_get_type() { return MAVU_FORWARD(kCore, gst_element_get_type)(); }
GType gst_fraction_get_type() { return MAVU_FORWARD(kCore, gst_fraction_get_type)(); }
GType gst_int_range_get_type() { return MAVU_FORWARD(kCore, gst_int_range_get_type)(); }
GType gst_object_get_type() { return MAVU_FORWARD(kCore, gst_object_get_type)(); }
GType gst_pipeline_get_type() { return MAVU_FORWARD(kCore, gst_pipeline_get_type)(); }
GType gst_plugin_feature_get_type() { return MAVU_FORWARD(kCore, gst_plugin_feature_get_type)(); }
GType gst_webrtc_session_description_get_type() {
  return MAVU_FORWARD(kWebrtc, gst_webrtc_session_description_get_type)();
}
// The buffer is borrowed from the sample and stays valid only while the sample does, unless the
// caller takes a reference.
GstBuffer* gst_sample_get_buffer(GstSample* a0) {
  return MAVU_FORWARD(kCore, gst_sample_get_buffer)(a0);
}
// Returns a new reference, which the caller releases with gst_object_unref.
GstBus* gst_element_get_bus(GstElement* a0) { return MAVU_FORWARD(kCore, gst_element_get_bus)(a0); }
// Gives null when the text cannot be parsed as caps.
GstCaps* gst_caps_from_string(const gchar* a0) {
  return MAVU_FORWARD(kCore, gst_caps_from_string)(a0);
}
GstCaps* gst_caps_new_empty() { return MAVU_FORWARD(kCore, gst_caps_new_empty)(); }
// Null until caps have been negotiated on the pad; otherwise the caller owns a reference.
// gst_sample_get_caps, by contrast, lends the sample's own.
GstCaps* gst_pad_get_current_caps(GstPad* a0) {
  return MAVU_FORWARD(kCore, gst_pad_get_current_caps)(a0);
}
GstCaps* gst_pad_query_caps(GstPad* a0, GstCaps* a1) {
  return MAVU_FORWARD(kCore, gst_pad_query_caps)(a0, a1);
}
GstCaps* gst_sample_get_caps(GstSample* a0) { return MAVU_FORWARD(kCore, gst_sample_get_caps)(a0); }
GstClock* gst_system_clock_obtain() { return MAVU_FORWARD(kCore, gst_system_clock_obtain)(); }
// Searches nested bins too, and returns a new reference or null when no element has the name.
GstElement* gst_bin_get_by_name(GstBin* a0, const gchar* a1) {
  return MAVU_FORWARD(kCore, gst_bin_get_by_name)(a0, a1);
}
// Null when no installed plugin offers the factory, so the result needs a check. A new element
// carries a floating reference, which the bin it is added to takes over.
GstElement* gst_element_factory_make(const gchar* a0, const gchar* a1) {
  return MAVU_FORWARD(kCore, gst_element_factory_make)(a0, a1);
}
// With a1 TRUE, pads left unlinked inside the description are exposed as ghost pads, so that the
// bin can be linked like a single element.
GstElement* gst_parse_bin_from_description(const gchar* a0, gboolean a1, GError** a2) {
  return MAVU_FORWARD(kCore, gst_parse_bin_from_description)(a0, a1, a2);
}
GstElement* gst_parse_launch(const gchar* a0, GError** a1) {
  return MAVU_FORWARD(kCore, gst_parse_launch)(a0, a1);
}
GstElement* gst_pipeline_new(const gchar* a0) { return MAVU_FORWARD(kCore, gst_pipeline_new)(a0); }
GstElementFactory* gst_element_get_factory(GstElement* a0) {
  return MAVU_FORWARD(kCore, gst_element_get_factory)(a0);
}
GstEvent* gst_event_new_eos() { return MAVU_FORWARD(kCore, gst_event_new_eos)(); }
// Takes ownership of the buffer whatever the result, so the caller must not release it afterwards,
// even when the flow return is not GST_FLOW_OK.
GstFlowReturn gst_app_src_push_buffer(GstAppSrc* a0, GstBuffer* a1) {
  return MAVU_FORWARD(kApp, gst_app_src_push_buffer)(a0, a1);
}
GstIterator* gst_bin_iterate_recurse(GstBin* a0) {
  return MAVU_FORWARD(kCore, gst_bin_iterate_recurse)(a0);
}
// GST_ITERATOR_RESYNC means the bin changed during the walk: the iterator has to be resynchronised
// and the results so far discarded. The GValue holds a reference to the item until it is reset or
// unset.
GstIteratorResult gst_iterator_next(GstIterator* a0, GValue* a1) {
  return MAVU_FORWARD(kCore, gst_iterator_next)(a0, a1);
}
// A timeout of 0 only polls, and GST_CLOCK_TIME_NONE waits without limit. Messages outside the
// filter are taken off the bus and dropped while it searches.
GstMessage* gst_bus_timed_pop_filtered(GstBus* a0, GstClockTime a1, GstMessageType a2) {
  return MAVU_FORWARD(kCore, gst_bus_timed_pop_filtered)(a0, a1, a2);
}
// The message takes over the structure, so the caller does not free it.
GstMessage* gst_message_new_application(GstObject* a0, GstStructure* a1) {
  return MAVU_FORWARD(kCore, gst_message_new_application)(a0, a1);
}
// Stands behind the typed copy helpers for caps, buffers and other mini objects, as
// gst_mini_object_unref does behind their unref helpers.
GstMiniObject* gst_mini_object_copy(const GstMiniObject* a0) {
  return MAVU_FORWARD(kCore, gst_mini_object_copy)(a0);
}
GstObject* gst_object_get_parent(GstObject* a0) {
  return MAVU_FORWARD(kCore, gst_object_get_parent)(a0);
}
// Finds only pads that exist already and returns a new reference; pads made on demand come from
// gst_element_request_pad_simple.
GstPad* gst_element_get_static_pad(GstElement* a0, const gchar* a1) {
  return MAVU_FORWARD(kCore, gst_element_get_static_pad)(a0, a1);
}
// Such a pad is given back with gst_element_release_request_pad, and the reference returned here
// is dropped separately.
GstPad* gst_element_request_pad_simple(GstElement* a0, const gchar* a1) {
  return MAVU_FORWARD(kCore, gst_element_request_pad_simple)(a0, a1);
}
GstPad* gst_pad_get_peer(GstPad* a0) { return MAVU_FORWARD(kCore, gst_pad_get_peer)(a0); }
GstPadLinkReturn gst_pad_link(GstPad* a0, GstPad* a1) {
  return MAVU_FORWARD(kCore, gst_pad_link)(a0, a1);
}
// The function a0 runs when the promise is answered, interrupted or expired, on whichever thread
// does that. a2, when given, frees the user data a1.
GstPromise* gst_promise_new_with_change_func(GstPromiseChangeFunc a0, gpointer a1,
                                             GDestroyNotify a2) {
  return MAVU_FORWARD(kCore, gst_promise_new_with_change_func)(a0, a1, a2);
}
// Blocks the calling thread until the promise is no longer pending, so it must not run on the
// thread that has to deliver the answer.
GstPromiseResult gst_promise_wait(GstPromise* a0) {
  return MAVU_FORWARD(kCore, gst_promise_wait)(a0);
}
GstSDPResult gst_sdp_message_new_from_text(const gchar* a0, GstSDPMessage** a1) {
  return MAVU_FORWARD(kSdp, gst_sdp_message_new_from_text)(a0, a1);
}
// Blocks until a sample arrives, and returns null at the end of the stream or when the sink is
// stopped. The caller owns the sample.
GstSample* gst_app_sink_pull_sample(GstAppSink* a0) {
  return MAVU_FORWARD(kApp, gst_app_sink_pull_sample)(a0);
}
GstSample* gst_app_sink_try_pull_preroll(GstAppSink* a0, GstClockTime a1) {
  return MAVU_FORWARD(kApp, gst_app_sink_try_pull_preroll)(a0, a1);
}
// GST_STATE_CHANGE_ASYNC means that the change is still under way; gst_element_get_state can then
// wait for it, up to its timeout in nanoseconds.
GstStateChangeReturn gst_element_set_state(GstElement* a0, GstState a1) {
  return MAVU_FORWARD(kCore, gst_element_set_state)(a0, a1);
}
GstStateChangeReturn gst_element_get_state(GstElement* a0, GstState* a1, GstState* a2,
                                           GstClockTime a3) {
  return MAVU_FORWARD(kCore, gst_element_get_state)(a0, a1, a2, a3);
}
// The structure belongs to the caps and must not be freed by the caller.
GstStructure* gst_caps_get_structure(const GstCaps* a0, guint a1) {
  return MAVU_FORWARD(kCore, gst_caps_get_structure)(a0, a1);
}
GstStructure* gst_structure_new_empty(const gchar* a0) {
  return MAVU_FORWARD(kCore, gst_structure_new_empty)(a0);
}
GstStructure* gst_structure_new_valist(const gchar* a0, const gchar* a1, va_list a2) {
  return MAVU_FORWARD(kCore, gst_structure_new_valist)(a0, a1, a2);
}
// Takes ownership of the SDP message, which is later freed along with the description.
GstWebRTCSessionDescription* gst_webrtc_session_description_new(GstWebRTCSDPType a0,
                                                                GstSDPMessage* a1) {
  return MAVU_FORWARD(kWebrtc, gst_webrtc_session_description_new)(a0, a1);
}
// The value is borrowed from the structure, and null when the field is missing.
const GValue* gst_structure_get_value(const GstStructure* a0, const gchar* a1) {
  return MAVU_FORWARD(kCore, gst_structure_get_value)(a0, a1);
}
const GstStructure* gst_message_get_structure(GstMessage* a0) {
  return MAVU_FORWARD(kCore, gst_message_get_structure)(a0);
}
// The reply belongs to the promise, so whatever is needed from it has to be read or copied before
// the promise is released.
const GstStructure* gst_promise_get_reply(GstPromise* a0) {
  return MAVU_FORWARD(kCore, gst_promise_get_reply)(a0);
}
const gchar* gst_structure_get_name(const GstStructure* a0) {
  return MAVU_FORWARD(kCore, gst_structure_get_name)(a0);
}
// Fails when the bin already holds an element of the same name. On success the bin takes over a
// floating reference.
gboolean gst_bin_add(GstBin* a0, GstElement* a1) {
  return MAVU_FORWARD(kCore, gst_bin_add)(a0, a1);
}
// Drops the bin's reference, which may be the last; a caller that still needs the element, say to
// set it to NULL, has to hold its own reference first.
gboolean gst_bin_remove(GstBin* a0, GstElement* a1) {
  return MAVU_FORWARD(kCore, gst_bin_remove)(a0, a1);
}
// After a success the same GstMapInfo has to go to gst_buffer_unmap, and its data pointer is valid
// only until then.
gboolean gst_buffer_map(GstBuffer* a0, GstMapInfo* a1, GstMapFlags a2) {
  return MAVU_FORWARD(kCore, gst_buffer_map)(a0, a1, a2);
}
gboolean gst_caps_is_equal(const GstCaps* a0, const GstCaps* a1) {
  return MAVU_FORWARD(kCore, gst_caps_is_equal)(a0, a1);
}
gboolean gst_element_link(GstElement* a0, GstElement* a1) {
  return MAVU_FORWARD(kCore, gst_element_link)(a0, a1);
}
// Takes ownership of the message, as gst_element_send_event and gst_pad_send_event do of their
// event.
gboolean gst_element_post_message(GstElement* a0, GstMessage* a1) {
  return MAVU_FORWARD(kCore, gst_element_post_message)(a0, a1);
}
gboolean gst_element_send_event(GstElement* a0, GstEvent* a1) {
  return MAVU_FORWARD(kCore, gst_element_send_event)(a0, a1);
}
// Needed for an element added to a pipeline that is already running: adding it does not raise its
// state, so it would otherwise stay behind its parent.
gboolean gst_element_sync_state_with_parent(GstElement* a0) {
  return MAVU_FORWARD(kCore, gst_element_sync_state_with_parent)(a0);
}
// Reports a failed initialisation through its result and a2, whereas gst_init ends the process.
gboolean gst_init_check(int* a0, char*** a1, GError** a2) {
  return MAVU_FORWARD(kCore, gst_init_check)(a0, a1, a2);
}
gboolean gst_is_initialized() { return MAVU_FORWARD(kCore, gst_is_initialized)(); }
gboolean gst_mini_object_replace(GstMiniObject** a0, GstMiniObject* a1) {
  return MAVU_FORWARD(kCore, gst_mini_object_replace)(a0, a1);
}
gboolean gst_object_has_as_ancestor(GstObject* a0, GstObject* a1) {
  return MAVU_FORWARD(kCore, gst_object_has_as_ancestor)(a0, a1);
}
gboolean gst_pad_is_linked(GstPad* a0) { return MAVU_FORWARD(kCore, gst_pad_is_linked)(a0); }
gboolean gst_pad_send_event(GstPad* a0, GstEvent* a1) {
  return MAVU_FORWARD(kCore, gst_pad_send_event)(a0, a1);
}
gboolean gst_pad_unlink(GstPad* a0, GstPad* a1) {
  return MAVU_FORWARD(kCore, gst_pad_unlink)(a0, a1);
}
gboolean gst_structure_get_valist(const GstStructure* a0, const char* a1, va_list a2) {
  return MAVU_FORWARD(kCore, gst_structure_get_valist)(a0, a1, a2);
}
gboolean gst_structure_has_name(const GstStructure* a0, const gchar* a1) {
  return MAVU_FORWARD(kCore, gst_structure_has_name)(a0, a1);
}
// A successful map has to be paired with gst_video_frame_unmap. Rows may be padded, so readers
// step by the frame's stride rather than by its width.
gboolean gst_video_frame_map(GstVideoFrame* a0, const GstVideoInfo* a1, GstBuffer* a2,
                             GstMapFlags a3) {
  return MAVU_FORWARD(kVideo, gst_video_frame_map)(a0, a1, a2, a3);
}
gboolean gst_video_info_from_caps(GstVideoInfo* a0, const GstCaps* a1) {
  return MAVU_FORWARD(kVideo, gst_video_info_from_caps)(a0, a1);
}
gboolean gst_webrtc_data_channel_send_data_full(GstWebRTCDataChannel* a0, GBytes* a1, GError** a2) {
  return MAVU_FORWARD(kWebrtc, gst_webrtc_data_channel_send_data_full)(a0, a1, a2);
}
gboolean gst_webrtc_data_channel_send_string_full(GstWebRTCDataChannel* a0, const gchar* a1,
                                                  GError** a2) {
  return MAVU_FORWARD(kWebrtc, gst_webrtc_data_channel_send_string_full)(a0, a1, a2);
}
// The name is a copy to be released with g_free, as is the text from gst_sdp_message_as_text.
gchar* gst_object_get_name(GstObject* a0) { return MAVU_FORWARD(kCore, gst_object_get_name)(a0); }
gchar* gst_sdp_message_as_text(const GstSDPMessage* a0) {
  return MAVU_FORWARD(kSdp, gst_sdp_message_as_text)(a0);
}
gpointer gst_object_ref(gpointer a0) { return MAVU_FORWARD(kCore, gst_object_ref)(a0); }
// Turns a floating reference into an owned one; on an object that is no longer floating it adds a
// reference, as gst_object_ref does.
gpointer gst_object_ref_sink(gpointer a0) { return MAVU_FORWARD(kCore, gst_object_ref_sink)(a0); }
// The returned id is what gst_pad_remove_probe takes. The callback generally runs on a streaming
// thread, so data shared with other threads needs its own protection.
gulong gst_pad_add_probe(GstPad* a0, GstPadProbeType a1, GstPadProbeCallback a2, gpointer a3,
                         GDestroyNotify a4) {
  return MAVU_FORWARD(kCore, gst_pad_add_probe)(a0, a1, a2, a3, a4);
}
// The callbacks run on the streaming thread, and a3 frees the user data once they are replaced or
// the sink goes away.
void gst_app_sink_set_callbacks(GstAppSink* a0, GstAppSinkCallbacks* a1, gpointer a2,
                                GDestroyNotify a3) {
  MAVU_FORWARD(kApp, gst_app_sink_set_callbacks)(a0, a1, a2, a3);
}
void gst_app_src_set_caps(GstAppSrc* a0, const GstCaps* a1) {
  MAVU_FORWARD(kApp, gst_app_src_set_caps)(a0, a1);
}
void gst_buffer_unmap(GstBuffer* a0, GstMapInfo* a1) {
  MAVU_FORWARD(kCore, gst_buffer_unmap)(a0, a1);
}
// The handler runs on the thread that posts the message, before the message is queued, so it must
// not assume the UI thread.
void gst_bus_set_sync_handler(GstBus* a0, GstBusSyncHandler a1, gpointer a2, GDestroyNotify a3) {
  MAVU_FORWARD(kCore, gst_bus_set_sync_handler)(a0, a1, a2, a3);
}
// The caps take ownership of the structure, and must be writable when this is called.
void gst_caps_append_structure(GstCaps* a0, GstStructure* a1) {
  MAVU_FORWARD(kCore, gst_caps_append_structure)(a0, a1);
}
void gst_element_release_request_pad(GstElement* a0, GstPad* a1) {
  MAVU_FORWARD(kCore, gst_element_release_request_pad)(a0, a1);
}
void gst_init(int* a0, char*** a1) { MAVU_FORWARD(kCore, gst_init)(a0, a1); }
void gst_iterator_free(GstIterator* a0) { MAVU_FORWARD(kCore, gst_iterator_free)(a0); }
// Both outputs are allocated for the caller: the error is released with g_error_free and the debug
// text with g_free.
void gst_message_parse_error(GstMessage* a0, GError** a1, gchar** a2) {
  MAVU_FORWARD(kCore, gst_message_parse_error)(a0, a1, a2);
}
void gst_message_parse_request_state(GstMessage* a0, GstState* a1) {
  MAVU_FORWARD(kCore, gst_message_parse_request_state)(a0, a1);
}
void gst_mini_object_unref(GstMiniObject* a0) { MAVU_FORWARD(kCore, gst_mini_object_unref)(a0); }
void gst_object_unref(gpointer a0) { MAVU_FORWARD(kCore, gst_object_unref)(a0); }
void gst_pad_remove_probe(GstPad* a0, gulong a1) {
  MAVU_FORWARD(kCore, gst_pad_remove_probe)(a0, a1);
}
void gst_pipeline_use_clock(GstPipeline* a0, GstClock* a1) {
  MAVU_FORWARD(kCore, gst_pipeline_use_clock)(a0, a1);
}
// Only for a structure that nothing else owns; one handed to caps or to a message is freed with
// them.
void gst_structure_free(GstStructure* a0) { MAVU_FORWARD(kCore, gst_structure_free)(a0); }
void gst_video_frame_unmap(GstVideoFrame* a0) { MAVU_FORWARD(kVideo, gst_video_frame_unmap)(a0); }
void gst_webrtc_data_channel_close(GstWebRTCDataChannel* a0) {
  MAVU_FORWARD(kWebrtc, gst_webrtc_data_channel_close)(a0);
}
void gst_webrtc_session_description_free(GstWebRTCSessionDescription* a0) {
  MAVU_FORWARD(kWebrtc, gst_webrtc_session_description_free)(a0);
}

// The variadic ones, over their va_list forms or one call a pair.
void gst_bin_add_many(GstBin* bin, GstElement* first, ...) {
  va_list rest;
  va_start(rest, first);
  for (GstElement* element = first; element; element = va_arg(rest, GstElement*))
    gst_bin_add(bin, element);
  va_end(rest);
}

// Links neighbours in order: for a, b, c and a closing null it links a to b, then b to c. The
// first failure ends the loop with FALSE, and links made before it stay in place.
gboolean gst_element_link_many(GstElement* first, GstElement* second, ...) {
  va_list rest;
  va_start(rest, second);
  gboolean linked = TRUE;
  // On each step the old target becomes the source and the next argument the target; a null target
  // ends the walk.
  for (GstElement *from = first, *to = second; to && linked;
       from = to, to = va_arg(rest, GstElement*))
    linked = gst_element_link(from, to);
  va_end(rest);
  return linked;
}

// The fields come as name, type and value, closed by a null name; a value whose C type does not
// match its GType would misread the arguments after it.
GstStructure* gst_structure_new(const gchar* name, const gchar* firstField, ...) {
  va_list rest;
  va_start(rest, firstField);
  GstStructure* structure = gst_structure_new_valist(name, firstField, rest);
  // After the callee has consumed the list its position is unspecified, so nothing but va_end may
  // follow.
  va_end(rest);
  return structure;
}

// The fields come as name, type and address, closed by a null name. FALSE means at least one field
// was missing or of another type, so the outputs are usable only after TRUE. Strings come back as
// copies that the caller frees.
gboolean gst_structure_get(const GstStructure* structure, const char* firstField, ...) {
  va_list rest;
  va_start(rest, firstField);
  const gboolean all = gst_structure_get_valist(structure, firstField, rest);
  va_end(rest);
  return all;
}

// Builds caps with a single structure: "video/x-raw", "width", G_TYPE_INT, 640 and a closing null
// describe raw video 640 pixels wide. The caller owns the result.
GstCaps* gst_caps_new_simple(const char* mediaType, const char* firstField, ...) {
  va_list rest;
  va_start(rest, firstField);
  GstCaps* caps = gst_caps_new_empty();
  // The fresh caps have one owner and are therefore writable, and they now own the structure, so
  // it is not freed here.
  gst_caps_append_structure(caps, gst_structure_new_valist(mediaType, firstField, rest));
  va_end(rest);
  return caps;
}

}  // extern "C"
