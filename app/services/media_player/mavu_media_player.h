// The application's one media player: libmpv behind a small Qt interface that
// every feature (feed, music, cinema, offline viewer) shares. State arrives
// as one signal per field; the library is opened with the first player.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "services/gateway/mavu_playback_focus.h"

struct mpv_handle;
struct MavuMpvLibrary;

// Process-wide choices, set before the first player is made.
struct MavuMediaPlayerSettings {
  // PEM certificates trusted for https sources besides the system store
  // (the demo gateway's CA).
  QByteArray extraCaPem;
  // No audio or video device at all (suites, headless runs).
  bool nullOutputs = false;
};

class MavuMediaPlayer : public QObject, public MavuPausable {
  Q_OBJECT

 public:
  // Video players render into a MavuVideoView, frame players into the images
  // of a MavuVideoFrames; audio players show nothing.
  enum class Output { Audio, Video, Frames };

  explicit MavuMediaPlayer(Output output = Output::Audio, QObject* parent = nullptr);
  ~MavuMediaPlayer() override;

  static void configure(MavuMediaPlayerSettings settings);
  static const MavuMediaPlayerSettings& settings();

  // False when libmpv could not be opened or refused to start; errorText() says why.
  bool isReady() const { return _mpv != nullptr; }
  Output output() const { return _output; }

  // Opens a local file or an https address and starts playing it. The source
  // is one argument of the load command, never parsed as a command line.
  void open(const QString& source);
  // Opens a source to start at `startSeconds` (start= in the load's own
  // options, so no seek follows the load). Returns the playlist entry whose
  // entryLoaded or entryEnded settles this load; -1 when the load was refused
  // (errorOccurred says why). A non-empty `userAgent` is sent as that load's
  // User-Agent header.
  // `decoding` Hardware or Software sets that load's hwdec (auto-safe or no);
  // Default leaves the engine's own choice.
  enum class Decoding { Default, Hardware, Software };
  qint64 load(const QString& source, double startSeconds = 0, const QString& userAgent = {},
              Decoding decoding = Decoding::Default);
  // Opens a file held in memory, playing at once when `play`, else paused.
  // The player keeps a share of the bytes (never a copy) for as long as the
  // engine reads them; the caller may drop its own. Returns the playlist
  // entry as load() does.
  qint64 loadMemory(const QByteArray& bytes, bool play = true);
  // The engine's decoding choice for the open file ("auto-safe", "no"…).
  QString decodingMode() const;
  // Starts an engine command without waiting for it: each argument is one
  // argument, never parsed as a command line. Returns its id, or 0 when it
  // was refused at once; commandEnded(id) follows its reply.
  quint64 startCommand(const QList<QByteArray>& arguments);
  // The outcome of an ended command, taken once; none while it runs.
  std::optional<bool> takeCommandResult(quint64 id);
  void stop();
  void play() { setPaused(false); }
  void setPaused(bool paused);
  // MavuPausable: pauses at once; fails when the player is not ready.
  QCoro::Task<void> pause() override;
  void seek(double seconds);
  // 0..100.
  void setVolume(double volume);
  // Playback speed factor (1 is normal); false when the player refused it.
  bool setSpeed(double speed);
  // Plays the open file again and again (mpv's loop-file) until switched off.
  void setLoopFile(bool loop);
  bool loopsFile() const { return _loopFile; }

  double position() const { return _position; }
  double duration() const { return _duration; }
  bool isPaused() const { return _paused; }
  bool atEnd() const { return _eof; }
  // Nothing is loaded (before the first source, after stop or a failure).
  bool isIdle() const { return _idle; }
  double volume() const { return _volume; }
  double speed() const { return _speed; }
  // Waiting for data while meant to play (mpv's core is idle, unpaused).
  bool isBuffering() const { return _coreIdle && !_paused && !_idle && !_eof; }
  const QString& errorText() const { return _error; }
  // The picture's display size (its aspect applied); empty until a video
  // track has decoded.
  QSize videoSize() const { return _videoSize; }

  // Disposes a player without waiting for the engine: views let go of it and
  // the object goes at once on the UI thread, the engine's shutdown (which
  // joins its threads) runs on a worker.
  static void disposeInBackground(MavuMediaPlayer* player);

  // For MavuVideoView only.
  mpv_handle* handle() const { return _mpv; }
  const MavuMpvLibrary* library() const { return _lib; }

 Q_SIGNALS:
  void positionChanged(double seconds);
  void durationChanged(double seconds);
  void pausedChanged(bool paused);
  void eofChanged(bool atEnd);
  // A source that cannot be opened or played, or a player that cannot start.
  void errorOccurred(const QString& message);
  // The source is open and its duration is known (when it has one).
  void loaded();
  void idleChanged(bool idle);
  void volumeChanged(double volume);
  void speedChanged(double speed);
  void bufferingChanged(bool buffering);
  // The entry a load() returned is open; its duration is known (when it has one).
  void entryLoaded(qint64 entry);
  // The entry ended before or after loading; `error` is empty unless it failed.
  void entryEnded(qint64 entry, const QString& error);
  // The entry's first frame (or, without video, its first sound) is out:
  // once per load, after the playback restart that follows it.
  void firstFrame(qint64 entry);
  // The open file's track list changed: a track came or went, or another
  // one was selected.
  void tracksChanged();
  // The command startCommand() gave this id for has its reply.
  void commandEnded(quint64 id);
  void videoSizeChanged(QSize size);
  // The player is being destroyed; its handle is still valid during the signal.
  void closing();

 private:
  struct Relay;
  struct Memory;

  void drain();
  void release();
  qint64 startLoad(const QByteArray& url, const QByteArray& options);
  void fail(const QString& message);

  Output _output;
  const MavuMpvLibrary* _lib = nullptr;
  mpv_handle* _mpv = nullptr;
  Relay* _relay = nullptr;
  // Bytes offered to the engine by loadMemory; made with the first.
  Memory* _memory = nullptr;
  double _position = 0;
  double _duration = 0;
  bool _paused = false;
  bool _eof = false;
  bool _idle = true;
  double _volume = 100;
  double _speed = 1;
  bool _coreIdle = false;
  qint64 _startedEntry = -1;
  // The loaded entry still waiting for its first frame, or -1.
  qint64 _awaitingFrame = -1;
  bool _loopFile = false;
  QString _error;
  QSize _videoSize;
  quint64 _lastCommand = 0;
  QHash<quint64, bool> _commandResults;
};
