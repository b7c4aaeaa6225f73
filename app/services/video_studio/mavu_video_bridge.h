// The seam of the phone bridge: a phone on the local network orders videos
// from this PC, and the remote studio reaches a PC by its pairing code. The
// bridge's area fills both makers; until then they are empty and the studios
// say the phone connection is not in this build.
#pragma once

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

#include "services/video_studio/mavu_video_job.h"
#include "services/video_studio/mavu_video_server_client.h"

// A running bridge: its pairing code (shown as a QR code) and address.
class MavuVideoBridge {
 public:
  virtual ~MavuVideoBridge() = default;
  virtual QString code() const = 0;
  virtual QString address() const = 0;
  virtual QCoro::Task<void> close() = 0;
};

// Makes the job of one phone order with the folders current at that moment.
using MavuVideoJobMaker = std::function<std::unique_ptr<MavuVideoJob>(
    MavuVideoModel model, MavuVideoPreset preset, MavuVideoJob::Progress progress)>;

struct MavuVideoBridgeSeam {
  // Starts a bridge that renders with the jobs the maker gives.
  std::function<QCoro::Task<std::unique_ptr<MavuVideoBridge>>(MavuVideoJobMaker)> start;
  // A remote client for a PC's pairing code.
  std::function<std::unique_ptr<MavuVideoRemoteClient>(const QString& code)> phoneClient;
};

// The process's seam, empty until the bridge's area fills it.
MavuVideoBridgeSeam& mavuVideoBridgeSeam();
