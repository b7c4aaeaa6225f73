// The chat video viewer without widgets: one attempt after another at
// opening the video (a cached copy first, the address on a retry), the
// playback focus while it plays, the speed and the sound, and the background
// copy into the offline cache once the first frame is out.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <memory>

class MavuChatOperations;
class MavuChatVideoCache;
class MavuMediaPlayer;

struct ChatVideoViewerTimings {
  // The load of the source, then its first frame (suites shorten them).
  int openMs = 25'000;
  int firstFrameMs = 20'000;
};

class ChatVideoViewerState : public QObject {
  Q_OBJECT

 public:
  // `videos` may be none: nothing is looked up or kept locally.
  ChatVideoViewerState(MavuChatOperations& chat, MavuChatVideoCache* videos, QString attachmentId,
                       ChatVideoViewerTimings timings = {}, QObject* parent = nullptr);
  ~ChatVideoViewerState() override;

  // The speed menu in its order, and how an entry reads ("0.75×", "1.0×").
  static const QList<double>& speeds();
  static QString speedLabel(double rate);

  void start();
  bool opening() const { return _opening; }
  bool failed() const { return _failed; }
  int attempt() const { return _attempt; }
  double startPosition() const { return _startPosition; }
  double rate() const { return _rate; }
  double restoreVolume() const { return _restoreVolume; }
  bool muted() const { return _muted; }
  // The current player, none before an attempt made one and after a failure.
  MavuMediaPlayer* player() const { return _player.get(); }
  // Sound and speed are offered once the first frame is out.
  bool controlsShown() const { return _player && !_opening; }
  // Background copies still running in this process (they outlive pages).
  static int copiesRunning();
  // What the current attempt plays (a local path or the address).
  const QString& source() const { return _source; }

  void retry();
  void setSpeed(double rate);
  void toggleMute();

 Q_SIGNALS:
  void changed();
  // A new player replaced the old one (or none is left): the page makes a
  // new picture for it.
  void playerChanged();

 private:
  QCoro::Task<void> open(bool retry);
  QCoro::Task<QString> findSource(bool retry);
  void reportFailure(int attempt);
  void releasePlayer();
  void firstFrameShown(int attempt);

  MavuChatOperations& _chat;
  MavuChatVideoCache* _videos;
  QString _id;
  ChatVideoViewerTimings _timings;
  std::unique_ptr<MavuMediaPlayer> _player;
  QTimer _limit;
  QString _source;
  bool _opening = true;
  bool _failed = false;
  int _attempt = 0;
  double _startPosition = 0;
  double _rate = 1.0;
  double _restoreVolume = 100;
  bool _muted = false;
};
