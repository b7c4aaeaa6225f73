// The karaoke sheet without widgets: the player's current track, its timed
// lyrics loaded and polled while the server recognises them, the language
// choice, where the music is in the lyrics (active line, the line to keep in
// view, following and its resume), the singing cue, and the stems mix
// control of the track. Replies are applied only while the load counter
// still has the value it had when they were asked for.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "services/karaoke/mavu_karaoke_operations.h"
#include "services/karaoke/mavu_lyric_line.h"

#include "services/music/mavu_music_player.h"

// The karaoke's delays, one table; suites shorten it.
struct MavuKaraokeTimings {
  std::chrono::milliseconds lyricsPoll{3000};
  std::chrono::milliseconds stemsPoll{5000};
  std::chrono::milliseconds followResume{2000};
};

// The stems mix control of one track: asking the server for the stems,
// polling while it separates them, and switching the player to the mixer.
class MavuKaraokeMixState : public QObject {
  Q_OBJECT
 public:
  MavuKaraokeMixState(MavuMusicPlayer& player, QString trackId, MavuKaraokeTimings timings,
                      QObject* parent = nullptr);

  const QString& trackId() const { return _trackId; }
  bool preparing() const { return _preparing; }
  const std::optional<QString>& message() const { return _message; }
  const std::optional<double>& mixProgress() const { return _mixProgress; }
  // The mix is on for this track.
  bool mixOn() const;
  double vocalVolume() const;

  // Asks for the stems (starting their separation with `generate`).
  QCoro::Task<> prepare(bool generate = false);
  QCoro::Task<> changeVolume(double volume);

 Q_SIGNALS:
  void changed();

 private:
  QPointer<MavuMusicPlayer> _player;
  QString _trackId;
  MavuKaraokeTimings _timings;
  bool _preparing = false;
  std::optional<QString> _message;
  std::optional<double> _mixProgress;
  QTimer _poll;
};

class MavuKaraokeSheetState : public QObject {
  Q_OBJECT
 public:
  enum class CueKind { countdown, pause, sing };
  struct Cue {
    CueKind kind = CueKind::pause;
    double fraction = 0;                      // countdown only
    int seconds = 0;                          // countdown only
    std::optional<MavuLyricSection> section;  // sing only
  };

  MavuKaraokeSheetState(MavuMusicPlayer& player, MavuKaraokeTimings timings = {},
                        QObject* parent = nullptr);
  ~MavuKaraokeSheetState() override;

  MavuMusicPlayer* player() const { return _player; }
  const std::optional<QString>& trackId() const { return _trackId; }
  const QString& status() const { return _status; }
  const std::optional<QString>& message() const { return _message; }
  const QString& requestedLanguage() const { return _requestedLanguage; }
  const std::optional<QString>& language() const { return _language; }
  bool languageUncertain() const { return _languageUncertain; }
  const QStringList& languages() const { return _languages; }
  double progress() const { return _progress; }
  const QList<MavuLyricLine>& lines() const { return _lines; }
  // Bumped by every new lyric list and track change: measured heights are stale.
  int layoutGeneration() const { return _layoutGeneration; }

  qint64 position() const { return _position; }
  int jumpCounter() const { return _jumpCounter; }
  int activeLine() const { return _activeLine; }
  int scrollLine() const { return _scrollLine; }
  bool following() const { return _following; }
  // The control of the current track (a new one per track), none without a track.
  MavuKaraokeMixState* mix() const { return _mix.get(); }

  // "loading", "queued" or "processing": recognition may still change the lines.
  bool recognising() const;
  // The muted line under the header, empty while the language is unknown.
  QString languageNote() const;
  // The section heading above line i: "Куплет", "Припев" or nothing.
  std::optional<QString> headingAt(int i) const;
  Cue cue() const;

  void load(bool generate = false, std::optional<QString> language = std::nullopt,
            bool retry = false);
  void recogniseAgain() { load(true, std::nullopt, true); }
  void chooseLanguage(const QString& code) { load(true, code, true); }
  void updatePosition(qint64 positionMs);
  // The user started scrolling the list by hand.
  void userScrollStarted();
  // The user's scrolling ended: following resumes after a while.
  void userScrollEnded();
  // "К текущей строке".
  void followNow();
  // A tap on line i: the music moves to its start.
  void seekToLine(int i);
  // Called before a tap moves the music (the practice ends its take there).
  std::function<void()> beforeSeek;
  void dispose();

 Q_SIGNALS:
  void changed();
  // The view brings the scroll line into view after its next layout.
  void followRequested();

 private:
  void musicChanged();
  QCoro::Task<> runLoad(int counter, QString trackId, MavuLyricsOptions options);
  void apply(const MavuLyricsReply& reply);

  QPointer<MavuMusicPlayer> _player;
  MavuKaraokeTimings _timings;
  std::optional<QString> _trackId;
  int _loadCounter = 0;
  QString _status = QStringLiteral("loading");
  std::optional<QString> _message;
  QString _requestedLanguage = QStringLiteral("auto");
  std::optional<QString> _language;
  bool _languageUncertain = false;
  QStringList _languages;
  double _progress = 0;
  QList<MavuLyricLine> _lines;
  int _layoutGeneration = 0;
  qint64 _position = 0;
  int _jumpCounter = 0;
  int _activeLine = -1;
  int _scrollLine = -1;
  bool _following = true;
  QTimer _poll;
  QTimer _resume;
  std::unique_ptr<MavuKaraokeMixState> _mix;
  bool _disposed = false;
};
