// The suites' fetch of a file the service offers: file sharing's exact-size
// download over the suite's client, as the session root sets it.
#pragma once

#include <QtCore/QUrl>

#include "services/gateway/mavu_api.h"
#include "services/share/mavu_share_download.h"
#include "services/video_studio/mavu_video_server_client.h"

namespace mavu::test {

// Counts its fetches in `count` when given.
inline MavuVideoDownload videoTestDownload(MavuApi& api, int* count = nullptr) {
  return [api = &api, count](QUrl url, qint64 size) {
    if (count) ++*count;
    return mavuShareDownload(*api, std::move(url), size);
  };
}

}  // namespace mavu::test
