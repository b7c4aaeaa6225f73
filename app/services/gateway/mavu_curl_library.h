// libcurl, opened when the first HTTPS client is made rather than at start:
// with its TLS, Kerberos and LDAP libraries it took about 11 ms to map and
// start, before a sign-in screen that sends nothing. The program never links
// it: every function comes from the library by name.
#pragma once

#include <curl/curl.h>

struct MavuCurlLibrary {
  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_easy_init) easyInit = nullptr;
  decltype(&curl_easy_cleanup) easyCleanup = nullptr;
  decltype(&curl_easy_setopt) easySetopt = nullptr;
  decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&curl_easy_strerror) easyStrerror = nullptr;
  decltype(&curl_easy_pause) easyPause = nullptr;
  decltype(&curl_multi_init) multiInit = nullptr;
  decltype(&curl_multi_cleanup) multiCleanup = nullptr;
  decltype(&curl_multi_setopt) multiSetopt = nullptr;
  decltype(&curl_multi_add_handle) multiAddHandle = nullptr;
  decltype(&curl_multi_remove_handle) multiRemoveHandle = nullptr;
  decltype(&curl_multi_socket_action) multiSocketAction = nullptr;
  decltype(&curl_multi_info_read) multiInfoRead = nullptr;
  decltype(&curl_multi_assign) multiAssign = nullptr;
  decltype(&curl_share_init) shareInit = nullptr;
  decltype(&curl_share_setopt) shareSetopt = nullptr;
  decltype(&curl_share_cleanup) shareCleanup = nullptr;
  decltype(&curl_slist_append) slistAppend = nullptr;
  decltype(&curl_slist_free_all) slistFreeAll = nullptr;

  // Opens the library and resolves every function on the first call; throws
  // std::runtime_error when it cannot be had. Kept open for the process.
  static const MavuCurlLibrary& get();
  // Whether get() has opened it in this process (for the start-up check).
  static bool opened();
};
