// The peer program's film room: it hosts a room for one film on a clock of
// its own (playing from the start, again from the start at the end),
// invites one person, greets each member who joins and answers every
// message of another member. Each event is one line on standard output.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

#include "services/cinema/mavu_watch_party.h"
#include "services/realtime/mavu_rtc_media.h"

class MavuApi;

// A film that plays by the wall clock: what the host's room publishes.
class MavuClockWatchPlayer : public MavuWatchPlayer {
 public:
  explicit MavuClockWatchPlayer(qint64 durationMs, QObject* parent = nullptr);

  bool playing() const override { return _playing; }
  qint64 positionMs() const override;
  qint64 durationMs() const override { return _duration; }
  double rate() const override { return _rate; }
  bool buffering() const override { return false; }
  QCoro::Task<> play() override;
  QCoro::Task<> pause() override;
  QCoro::Task<> seekTo(qint64 positionMs) override;
  QCoro::Task<> setRate(double rate) override;

 private:
  qint64 _duration;
  bool _playing = true;
  double _rate = 1.0;
  // The position at `_since`'s start.
  qint64 _base = 0;
  QElapsedTimer _since;
  QTimer _end;
};

class MavuWatchRoomHost : public QObject {
 public:
  using Say = std::function<void(const QString&)>;
  // The room's call runs on `sources` (the test camera and tone) and is on
  // with video from the start.
  MavuWatchRoomHost(MavuApi& api, qint64 movieId, QString inviteUserId, Say say,
                    MavuRtcMediaSources sources, QObject* parent = nullptr);
  ~MavuWatchRoomHost() override;

  QCoro::Task<void> start();
  MavuWatchParty& party() { return *_party; }

 private:
  void onChanged();
  void post(const QString& text);
  QCoro::Task<void> drain();

  QString _invite;
  Say _say;
  MavuClockWatchPlayer _player;
  std::unique_ptr<MavuWatchParty> _party;
  QSet<QString> _greeted;
  QSet<QString> _answered;
  QStringList _outbox;
  bool _posting = false;
  bool _reported = false;
  bool _callStarted = false;
  QSet<QString> _heard;
  QSet<QString> _seen;
  QSet<QObject*> _watched;
  QString _callLine;
};
