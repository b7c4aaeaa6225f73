/*
 * Opens the GStreamer and GLib libraries at run time, fills a table of function pointers from them
 * and initialises GStreamer through that table. Success is recorded in ready, which has to be true
 * before the pointers are used; launch() checks it by itself. A pipeline from launch() can be
 * handed to close(), which stops it and drops the references.
 */
#include "services/gstreamer/mavu_gstreamer.h"

const MavuGstreamer& mavuGstreamer() {
  // A function-local static runs this lambda once, even when several threads arrive together. A
  // failed attempt is kept too, so a missing library is not looked for again.
  static const MavuGstreamer gst = [] {
    MavuGstreamer g;
    void* core = ::dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
    void* app = ::dlopen("libgstapp-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
    void* glib = ::dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!core || !app || !glib) return g;
    // The chain stops at the first missing symbol, so later slots stay null and ready stays false.
    const bool all = mavuBindFunction(core, "gst_init_check", g.init) &&
                     mavuBindFunction(core, "gst_parse_launch", g.parseLaunch) &&
                     mavuBindFunction(core, "gst_bin_get_by_name", g.binGetByName) &&
                     mavuBindFunction(core, "gst_element_set_state", g.setState) &&
                     mavuBindFunction(core, "gst_element_get_state", g.getState) &&
                     mavuBindFunction(core, "gst_element_get_bus", g.getBus) &&
                     mavuBindFunction(core, "gst_element_factory_find", g.factoryFind) &&
                     mavuBindFunction(core, "gst_bus_timed_pop_filtered", g.popFiltered) &&
                     mavuBindFunction(core, "gst_bus_set_sync_handler", g.setSyncHandler) &&
                     mavuBindFunction(core, "gst_message_parse_error", g.parseError) &&
                     mavuBindFunction(core, "gst_mini_object_unref", g.miniUnref) &&
                     mavuBindFunction(core, "gst_object_unref", g.objectUnref) &&
                     mavuBindFunction(core, "gst_buffer_new_allocate", g.bufferAllocate) &&
                     mavuBindFunction(core, "gst_buffer_fill", g.bufferFill) &&
                     mavuBindFunction(core, "gst_buffer_map", g.bufferMap) &&
                     mavuBindFunction(core, "gst_buffer_unmap", g.bufferUnmap) &&
                     mavuBindFunction(core, "gst_sample_get_buffer", g.sampleBuffer) &&
                     mavuBindFunction(app, "gst_app_src_push_buffer", g.pushBuffer) &&
                     mavuBindFunction(app, "gst_app_src_end_of_stream", g.endOfStream) &&
                     mavuBindFunction(app, "gst_app_sink_try_pull_sample", g.tryPullSample) &&
                     mavuBindFunction(app, "gst_app_sink_pull_sample", g.pullSample) &&
                     mavuBindFunction(app, "gst_app_sink_set_callbacks", g.setSinkCallbacks) &&
                     mavuBindFunction(app, "gst_app_sink_is_eos", g.sinkIsEos) &&
                     mavuBindFunction(glib, "g_error_free", g.errorFree);
    if (!all) return g;
    GError* error = nullptr;
    g.ready = g.init(nullptr, nullptr, &error);
    if (error) g.errorFree(error);
    return g;
  }();
  return gst;
}

GstElement* MavuGstreamer::launch(const QByteArray& description) const {
  if (!ready) return nullptr;
  GError* error = nullptr;
  GstElement* pipeline = parseLaunch(description.constData(), &error);
  // The parser can report an error and still hand back a partial pipeline, so both have to be
  // released.
  if (error) {
    errorFree(error);
    if (pipeline) objectUnref(pipeline);
    return nullptr;
  }
  return pipeline;
}

void MavuGstreamer::close(GstElement*& pipeline, GstElement*& named) const {
  if (pipeline) {
    // Elements have to reach the NULL state before their last reference goes, or they would be
    // disposed of while still holding devices and threads.
    setState(pipeline, GST_STATE_NULL);
    if (named) objectUnref(named);
    objectUnref(pipeline);
  }
  pipeline = nullptr;
  named = nullptr;
}
