#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

#include "services/profile/mavu_activity_status.h"

class MavuApi;

// What the status should show: cleaned and checked fields of one track.
struct MavuBroadcastRecord {
  QString artist;
  QString cover;
  QString trackId;
  QString title;
  bool operator==(const MavuBroadcastRecord&) const = default;
};

// Keeps the user's "music_broadcast" status on the service in line with the
// player while the user has it switched on. One request in flight; changes
// that arrive meanwhile merge into one follow-up; a clear stays owed after a
// failure; the status is renewed on a period while on. Off at every start;
// nothing is stored.
class MavuMusicBroadcast : public QObject {
  Q_OBJECT
 public:
  explicit MavuMusicBroadcast(MavuApi& api,
                              std::chrono::milliseconds renewal = std::chrono::seconds(35),
                              QObject* parent = nullptr);
  ~MavuMusicBroadcast() override;

  bool enabled() const { return _enabled; }
  bool syncing() const { return _syncing; }
  bool failed() const { return _failed; }
  // The confirmed status: on, and the service holds exactly what is wanted.
  std::optional<MavuActivityStatus> status() const;
  std::optional<MavuActivityStatus> preview() const;
  // A status of these track fields, cleaned and checked as a broadcast would
  // be; none without a title.
  std::optional<MavuActivityStatus> statusFor(const QString& artist, const QString& cover,
                                              const QString& title, const QString& trackId) const;

  void updateTrack(const QString& artist, const QString& cover, bool playing, const QString& title,
                   const QString& trackId);
  void setEnabled(bool enabled);
  void retry();
  // Sends the owed clear (unreported) and stops notifying.
  void dispose();

  // 16 random bytes from OpenSSL as 32 lower-case hex digits; throws when the
  // random source fails.
  static QString makeDeviceId();

 Q_SIGNALS:
  void changed();

 private:
  void synchronize();
  QCoro::Task<> flush();
  void notify();
  std::optional<MavuActivityStatus> statusOf(const std::optional<MavuBroadcastRecord>& r) const;
  std::optional<MavuBroadcastRecord> recordOf(const QString& artist, const QString& cover,
                                              const QString& title, const QString& trackId) const;

  MavuApi& _api;
  QString _device;
  bool _enabled = false;
  std::optional<MavuBroadcastRecord> _wanted;
  std::optional<MavuBroadcastRecord> _published;
  bool _serverMayHold = false;
  bool _pending = false;
  bool _syncing = false;
  bool _failed = false;
  bool _disposed = false;
  QTimer _refreshTimer;
};
