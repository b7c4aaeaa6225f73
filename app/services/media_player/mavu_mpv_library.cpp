/*
 * Opens libmpv at run time and fills a table of its functions, once per process. The first get()
 * does the work inside a static initialiser and keeps the outcome, success or failure, so a failed
 * load is not tried again. Every get() also resets the numeric locale, which makes it a call to
 * repeat before creating a player.
 */
#include "services/media_player/mavu_mpv_library.h"

#include <QtCore/QLibrary>
#include <QtCore/QLoggingCategory>

#include <clocale>
#include <optional>

namespace {

Q_LOGGING_CATEGORY(lcMpv, "mavu.media")

struct Loaded {
  std::optional<MavuMpvLibrary> library;
  QString error;
};

// The slot's own type, taken from mpv's headers, decides the cast.
template <typename F>
bool resolve(QLibrary& library, F& slot, const char* name) {
  slot = reinterpret_cast<F>(library.resolve(name));
  return slot != nullptr;
}

Loaded load() {
  Loaded out;
  // The 2 asks for that major version of the library. QLibrary's destructor does not unload, so
  // the resolved pointers outlive this local.
  QLibrary mpv(QStringLiteral("mpv"), 2);
  if (!mpv.load()) {
    out.error = mpv.errorString();
    qCWarning(lcMpv) << "libmpv is not available:" << out.error;
    return out;
  }
  MavuMpvLibrary l;
  // One missing name stops the chain and rejects the whole table, so callers holding a library
  // need not test single functions.
  const bool all =
      resolve(mpv, l.create, "mpv_create") && resolve(mpv, l.initialize, "mpv_initialize") &&
      resolve(mpv, l.terminateDestroy, "mpv_terminate_destroy") &&
      resolve(mpv, l.setOptionString, "mpv_set_option_string") &&
      resolve(mpv, l.setProperty, "mpv_set_property") &&
      resolve(mpv, l.getProperty, "mpv_get_property") && resolve(mpv, l.free, "mpv_free") &&
      resolve(mpv, l.command, "mpv_command") && resolve(mpv, l.commandNode, "mpv_command_node") &&
      resolve(mpv, l.commandAsync, "mpv_command_async") &&
      resolve(mpv, l.freeNodeContents, "mpv_free_node_contents") &&
      resolve(mpv, l.observeProperty, "mpv_observe_property") &&
      resolve(mpv, l.waitEvent, "mpv_wait_event") &&
      resolve(mpv, l.setWakeupCallback, "mpv_set_wakeup_callback") &&
      resolve(mpv, l.errorString, "mpv_error_string") &&
      resolve(mpv, l.renderCreate, "mpv_render_context_create") &&
      resolve(mpv, l.renderSetUpdateCallback, "mpv_render_context_set_update_callback") &&
      resolve(mpv, l.renderUpdate, "mpv_render_context_update") &&
      resolve(mpv, l.renderRender, "mpv_render_context_render") &&
      resolve(mpv, l.renderReportSwap, "mpv_render_context_report_swap") &&
      resolve(mpv, l.renderFree, "mpv_render_context_free") &&
      resolve(mpv, l.streamCbAddRo, "mpv_stream_cb_add_ro");
  if (!all) {
    out.error = QStringLiteral("libmpv lacks a function this program needs");
    qCWarning(lcMpv) << out.error;
    return out;
  }
  // Kept open for the life of the process: players may outlive any owner.
  out.library = l;
  return out;
}

// Set before the load is tried, so it is true after a failed one as well.
bool gOpened = false;

}  // namespace

const MavuMpvLibrary* MavuMpvLibrary::get(QString* error) {
  static const Loaded loaded = [] {
    gOpened = true;
    return load();
  }();
  // libmpv refuses to make a player unless numbers are formatted the C way,
  // and Qt may have set the user's locale since the last call.
  std::setlocale(LC_NUMERIC, "C");
  // Written on every call: success overwrites the caller's text with an empty one.
  if (error) *error = loaded.error;
  return loaded.library ? &*loaded.library : nullptr;
}

bool MavuMpvLibrary::opened() { return gOpened; }
