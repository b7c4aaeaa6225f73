// libmpv, opened when the first player is made rather than at start, so that
// start-up neither maps it nor runs its initialisers. The program never links
// it: every function comes from the library by name.
#pragma once

#include <QString>

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>
#include <mpv/stream_cb.h>

struct MavuMpvLibrary {
  decltype(&mpv_create) create = nullptr;
  decltype(&mpv_initialize) initialize = nullptr;
  decltype(&mpv_terminate_destroy) terminateDestroy = nullptr;
  decltype(&mpv_set_option_string) setOptionString = nullptr;
  decltype(&mpv_set_property) setProperty = nullptr;
  decltype(&mpv_get_property) getProperty = nullptr;
  decltype(&mpv_free) free = nullptr;
  decltype(&mpv_command) command = nullptr;
  decltype(&mpv_command_node) commandNode = nullptr;
  decltype(&mpv_command_async) commandAsync = nullptr;
  decltype(&mpv_free_node_contents) freeNodeContents = nullptr;
  decltype(&mpv_observe_property) observeProperty = nullptr;
  decltype(&mpv_wait_event) waitEvent = nullptr;
  decltype(&mpv_set_wakeup_callback) setWakeupCallback = nullptr;
  decltype(&mpv_error_string) errorString = nullptr;
  decltype(&mpv_render_context_create) renderCreate = nullptr;
  decltype(&mpv_render_context_set_update_callback) renderSetUpdateCallback = nullptr;
  decltype(&mpv_render_context_update) renderUpdate = nullptr;
  decltype(&mpv_render_context_render) renderRender = nullptr;
  decltype(&mpv_render_context_report_swap) renderReportSwap = nullptr;
  decltype(&mpv_render_context_free) renderFree = nullptr;
  decltype(&mpv_stream_cb_add_ro) streamCbAddRo = nullptr;

  // Opens the library and resolves every function on the first call (UI
  // thread); null when it cannot be had, with the reason in `error`.
  static const MavuMpvLibrary* get(QString* error = nullptr);
  // Whether get() has opened it in this process (for the start-up check).
  static bool opened();
};
