// The story viewer without widgets: the current story and its opening, the
// progress on an injectable clock, holding, the application's foreground,
// the one video and one music player of the current story, votes, deletion,
// the view report and the downward drag. Everything runs on the UI thread;
// the generation counter drops the steps of an older opening.
#pragma once

#include <QtCore/QList>
#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

#include "services/media_player/mavu_media_player.h"
#include "services/stories/mavu_story_records.h"
#include "services/stories/mavu_story_viewers_state.h"

class MavuStoryOperations;

// What the viewer's host supplies; each action may be empty. The vote gives
// the poll's new state.
struct MavuStoryViewerActions {
  std::function<void(const mavu::stories::StoryRecord& story)> onViewed;
  std::function<QCoro::Task<void>(mavu::stories::StoryRecord story)> onDelete;
  std::function<QCoro::Task<mavu::stories::StoryPoll>(mavu::stories::StoryRecord story, int option)>
      onVote;
  MavuStoryViewersState::Loader loadViewers;
};

class MavuStoryViewerState : public QObject {
  Q_OBJECT

 public:
  using Clock = std::function<qint64()>;  // milliseconds, steady
  using ImageLoad = std::function<QCoro::Task<bool>(QUrl)>;
  using PlayerFactory = std::function<MavuMediaPlayer*(MavuMediaPlayer::Output)>;

  static constexpr double kBackZone = 0.35;
  static constexpr double kDragClose = 0.18;
  static constexpr double kDragLimit = 0.55;
  static constexpr double kFlingSpeed = 750;

  MavuStoryViewerState(QList<mavu::stories::StoryRecord> stories, int initialIndex,
                       MavuStoryViewerActions actions, QObject* parent = nullptr);
  ~MavuStoryViewerState() override;

  // Seams: the clock the progress runs on (ticks come from tick(), which a
  // timer calls while the progress runs), the complete load of a picture and
  // the making of players.
  void setClock(Clock clock) { _clock = std::move(clock); }
  void setImageLoader(ImageLoad load) { _loadImage = std::move(load); }
  void setPlayerFactory(PlayerFactory factory) { _makePlayer = std::move(factory); }
  void setTickInterval(int milliseconds) { _ticker.setInterval(milliseconds); }

  // After the first frame: opens the current story.
  void start();
  // Disposal: later steps do nothing, the players go.
  void close();

  const QList<mavu::stories::StoryRecord>& stories() const { return _stories; }
  // An empty record when there are no stories.
  const mavu::stories::StoryRecord& current() const;
  int index() const { return _index; }
  bool isEmpty() const { return _stories.isEmpty(); }
  bool holding() const { return _holding; }
  bool ready() const { return _ready; }
  bool failed() const { return _failed; }
  bool foreground() const { return _foreground; }
  bool deleting() const { return _deleting; }
  bool voting() const { return _voting; }
  bool musicMuted() const { return _musicMuted; }
  bool musicFailed() const { return _musicFailed; }
  bool musicLoading() const { return _musicLoading; }
  bool musicPlaying() const;
  bool canVote() const { return bool(_actions.onVote); }
  double dragOffset() const { return _dragOffset; }
  int generation() const { return _generation; }
  MavuMediaPlayer* videoPlayer() const { return _video; }
  MavuMediaPlayer* musicPlayer() const { return _music; }
  // The progress of the current story, 0..1.
  double progress() const;
  qint64 progressDuration() const { return _durationMs; }
  bool progressRunning() const { return _running; }
  const MavuStoryViewerActions& actions() const { return _actions; }

  void open(int index);
  void move(int step);
  void hold(bool on);
  void setForeground(bool resumed);
  void toggleMusic();
  QCoro::Task<void> vote(int option);
  // After the user confirmed; closes the viewer when the host deleted it.
  QCoro::Task<void> deleteCurrent();
  // The viewers sheet wrote a new total into the record.
  void setViewsCount(int index, qint64 total);

  // Gestures: a tap at `x` of a page `width` wide; the downward drag.
  void tap(double x, double width);
  void dragStart();
  void dragUpdate(double dy, double screenHeight);
  void dragEnd(double velocity, double screenHeight);

  // Advances the progress; completion moves on.
  void tick();

 Q_SIGNALS:
  void changed();
  void progressChanged();
  // The pager should show `index` (animated unless reduced motion).
  void pageRequested(int index);
  void closeRequested();
  void notice(const QString& text);

 private:
  QCoro::Task<void> openVideo(int generation, QString source);
  QCoro::Task<void> openPicture(int generation, QString source, bool photo);
  QCoro::Task<void> startMusic(int generation, bool withVideo);
  void becameReady();
  void notifyViewed();
  void releaseMedia();
  void disposePlayer(MavuMediaPlayer*& player);
  void runProgress();
  void stopProgress();
  void resetProgress();
  qint64 now() const;
  bool alive(int generation) const { return !_closed && generation == _generation; }

  QList<mavu::stories::StoryRecord> _stories;
  MavuStoryViewerActions _actions;
  Clock _clock;
  ImageLoad _loadImage;
  PlayerFactory _makePlayer;
  QTimer _ticker;

  int _index = 0;
  bool _holding = false;
  bool _ready = false;
  bool _failed = false;
  bool _foreground = true;
  bool _viewReported = false;
  bool _deleting = false;
  bool _voting = false;
  bool _musicMuted = false;
  bool _musicFailed = false;
  bool _musicLoading = false;
  bool _dragging = false;
  bool _closed = false;
  double _dragOffset = 0;
  int _generation = 0;

  // Progress: the value where it last stopped, and when it last started.
  double _value = 0;
  qint64 _durationMs = 6000;
  bool _running = false;
  qint64 _startedAt = 0;

  MavuMediaPlayer* _video = nullptr;
  MavuMediaPlayer* _music = nullptr;
  QList<QMetaObject::Connection> _subscriptions;
};

// The host actions that go to the service the same way for every host: votes
// and viewer pages through the story operations, whose client outlives the
// viewer.
void mavuAddStoryServiceActions(MavuStoryViewerActions& actions,
                                const MavuStoryOperations& operations, bool votes);
