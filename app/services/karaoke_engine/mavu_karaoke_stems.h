// The karaoke stems file: downloaded from the service into a private folder
// of its own under the system's temporary folder, and deleted again.
#pragma once

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "services/gateway/mavu_http_client.h"
#include "services/karaoke_engine/mavu_karaoke_reference.h"

struct MavuKaraokeDownloadLimits {
  std::chrono::milliseconds connect{15000};
  // Sending the request and receiving the response headers.
  std::chrono::milliseconds headers{20000};
  // Waiting for the next piece of the body (the first one included).
  std::chrono::milliseconds idle{20000};
  // The largest stems file taken; suites lower it.
  qint64 maxBytes = 224LL * 1024 * 1024;
};

// Ends a stems download from outside: its owner going (the player at
// sign-out) stops the transfer at once instead of letting it write on into a
// folder nobody reads. The download then fails with MavuDownloadCancelled,
// its file and folder gone; a download given a hook already cancelled fails
// at its start.
class MavuKaraokeDownloadCancel {
 public:
  void cancel();
  bool cancelled() const { return _cancelled; }
  // The running download's own stop, set and cleared by fetchKaraokeAudio.
  void setAbort(std::function<void()> abort) { _abort = std::move(abort); }

 private:
  bool _cancelled = false;
  std::function<void()> _abort;
};

// Downloads the four-channel FLAC at `url` to <temp>/mavu-karaoke-XXXXXX/stems.flac
// (folder 0700) without redirects or decompression, on a thread and a client
// of its own made from `transport` (the media cache's transfer): the body
// never passes the caller's thread. Failures are MavuFormatException with the
// checks' English texts, MavuApiException for the status, transport and time
// limits; the partial file and its folder are gone by then.
QCoro::Task<QString> fetchKaraokeAudio(MavuHttpClient::Options transport, QUrl url,
                                       MavuKaraokeDownloadLimits limits = {},
                                       std::shared_ptr<MavuKaraokeDownloadCancel> cancel = {});

// Deletes the file, then its folder when that is empty. Missing files,
// folders that are not empty and refused deletions are not errors.
void deleteKaraokeAudio(const QString& file);

// Deletes the file once `analysis` (the reference analysis reading it on a
// worker) has ended, whatever its outcome.
QCoro::Task<void> deleteKaraokeAudioAfter(QString file,
                                          std::optional<MavuKaraokeReferenceRun> analysis);
