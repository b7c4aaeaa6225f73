/*
 * Loads libcurl at run time and hands out one process-wide table of its functions. The first get()
 * runs loadCurl(), which opens the library and fills the table through resolveCurl(). The result,
 * a full table or an error text, is kept in a static, so later calls reuse it and a failure is not
 * retried.
 */
#include "services/gateway/mavu_curl_library.h"

#include <QtCore/QLibrary>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

template <typename F>
bool resolveCurl(QLibrary& library, F& slot, const char* name) {
  // The cast takes the signature from the slot's type; nothing checks that the name matches it, so
  // a wrong pairing would compile and misbehave when called.
  slot = reinterpret_cast<F>(library.resolve(name));
  return slot != nullptr;
}

struct LoadedCurl {
  std::optional<MavuCurlLibrary> library;
  std::string error;
};

LoadedCurl loadCurl() {
  LoadedCurl out;
  // Destroying a QLibrary does not unload the library, so the pointers copied out stay valid after
  // this local goes.
  QLibrary curl(QStringLiteral("curl"), 4);
  if (!curl.load()) {
    out.error = "libcurl cannot start: " + curl.errorString().toStdString();
    return out;
  }
  MavuCurlLibrary l;
  // The chain stops at the first missing name; the half-filled table is then dropped, so callers
  // need no null checks.
  const bool all = resolveCurl(curl, l.globalInit, "curl_global_init") &&
                   resolveCurl(curl, l.easyInit, "curl_easy_init") &&
                   resolveCurl(curl, l.easyCleanup, "curl_easy_cleanup") &&
                   resolveCurl(curl, l.easySetopt, "curl_easy_setopt") &&
                   resolveCurl(curl, l.easyGetinfo, "curl_easy_getinfo") &&
                   resolveCurl(curl, l.easyStrerror, "curl_easy_strerror") &&
                   resolveCurl(curl, l.easyPause, "curl_easy_pause") &&
                   resolveCurl(curl, l.multiInit, "curl_multi_init") &&
                   resolveCurl(curl, l.multiCleanup, "curl_multi_cleanup") &&
                   resolveCurl(curl, l.multiSetopt, "curl_multi_setopt") &&
                   resolveCurl(curl, l.multiAddHandle, "curl_multi_add_handle") &&
                   resolveCurl(curl, l.multiRemoveHandle, "curl_multi_remove_handle") &&
                   resolveCurl(curl, l.multiSocketAction, "curl_multi_socket_action") &&
                   resolveCurl(curl, l.multiInfoRead, "curl_multi_info_read") &&
                   resolveCurl(curl, l.multiAssign, "curl_multi_assign") &&
                   resolveCurl(curl, l.shareInit, "curl_share_init") &&
                   resolveCurl(curl, l.shareSetopt, "curl_share_setopt") &&
                   resolveCurl(curl, l.shareCleanup, "curl_share_cleanup") &&
                   resolveCurl(curl, l.slistAppend, "curl_slist_append") &&
                   resolveCurl(curl, l.slistFreeAll, "curl_slist_free_all");
  if (!all) {
    out.error = "libcurl lacks a function this program needs";
    return out;
  }
  out.library = l;
  return out;
}

// Atomic because opened() reads it without passing through the static's initialisation lock.
std::atomic_bool gCurlOpened = false;

}  // namespace

const MavuCurlLibrary& MavuCurlLibrary::get() {
  static const LoadedCurl loaded = [] {
    // Set before loading, so opened() is true after a failed attempt too.
    gCurlOpened = true;
    return loadCurl();
  }();
  // Thrown outside the initialiser: a throw inside would leave the static unset and load again on
  // the next call.
  if (!loaded.library) throw std::runtime_error(loaded.error);
  return *loaded.library;
}

bool MavuCurlLibrary::opened() { return gCurlOpened; }
