// GStreamer opened by name on first use and never linked: the program maps
// none of it until the first sound goes in or out (the tour's speech, the
// karaoke microphone). Every function must be there, or none is used.
#pragma once

#include <QtCore/QByteArray>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <dlfcn.h>

struct MavuGstreamer {
  decltype(&gst_init_check) init = nullptr;
  decltype(&gst_parse_launch) parseLaunch = nullptr;
  decltype(&gst_bin_get_by_name) binGetByName = nullptr;
  decltype(&gst_element_set_state) setState = nullptr;
  decltype(&gst_element_get_state) getState = nullptr;
  decltype(&gst_element_get_bus) getBus = nullptr;
  decltype(&gst_element_factory_find) factoryFind = nullptr;
  decltype(&gst_bus_timed_pop_filtered) popFiltered = nullptr;
  decltype(&gst_bus_set_sync_handler) setSyncHandler = nullptr;
  decltype(&gst_message_parse_error) parseError = nullptr;
  decltype(&gst_mini_object_unref) miniUnref = nullptr;
  decltype(&gst_object_unref) objectUnref = nullptr;
  decltype(&gst_buffer_new_allocate) bufferAllocate = nullptr;
  decltype(&gst_buffer_fill) bufferFill = nullptr;
  decltype(&gst_buffer_map) bufferMap = nullptr;
  decltype(&gst_buffer_unmap) bufferUnmap = nullptr;
  decltype(&gst_sample_get_buffer) sampleBuffer = nullptr;
  decltype(&gst_app_src_push_buffer) pushBuffer = nullptr;
  decltype(&gst_app_src_end_of_stream) endOfStream = nullptr;
  decltype(&gst_app_sink_try_pull_sample) tryPullSample = nullptr;
  decltype(&gst_app_sink_pull_sample) pullSample = nullptr;
  decltype(&gst_app_sink_set_callbacks) setSinkCallbacks = nullptr;
  decltype(&gst_app_sink_is_eos) sinkIsEos = nullptr;
  decltype(&g_error_free) errorFree = nullptr;
  bool ready = false;

  // Parses a pipeline description; none (and nothing left over) on an error.
  GstElement* launch(const QByteArray& description) const;
  // To NULL, then the named element (when given) and the pipeline released.
  void close(GstElement*& pipeline, GstElement*& named) const;
};

// Opened and initialised once, on the first caller's thread.
const MavuGstreamer& mavuGstreamer();

// Binds one function of a library opened by name; false when it is missing.
template <typename F>
bool mavuBindFunction(void* handle, const char* name, F& slot) {
  slot = reinterpret_cast<F>(::dlsym(handle, name));
  return slot != nullptr;
}
