// The wide slider at the top of a singer's header: the current clip's
// thumbnail (else the profile cover, else a gradient) with a muted preview
// of its first seconds looping over it, the title and "Смотреть клип". With
// two or more clips it moves on by itself after a while, by drags past 32 px,
// by its buttons and by Left/Right. It animates only while a clip is there,
// at least 55 % of it is on screen, the program is in front, its page is on
// top, nothing paused it, no clip page is open and motion is not reduced.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <functional>
#include <memory>

#include "screens/profile/mavu_profile_cover_picture.h"
#include "screens/profile/mavu_singer_clip.h"

class MavuIconButton;
class MavuMediaPlayer;
class MavuPageStack;
class MavuVideoView;
class MavuVisibilityWatch;
class QLabel;
class QPainter;
class QPushButton;

// A clip's first seconds, muted and looping, filling its box; it shows
// nothing until the first frame is out, nothing after a failure, takes no
// taps and no playback focus. One player serves every clip it is given:
// the next one is loaded into it, so moving on makes and tears down none.
// The picture stays on screen under a veil that paints what lies behind the
// preview: a hidden view draws no frames, and the engine, waiting for one to
// be drawn, would never reach the next clip's first.
class SingerClipPreview : public QWidget {
  Q_OBJECT

 public:
  explicit SingerClipPreview(QWidget* parent = nullptr);
  // Plays `link` at once.
  explicit SingerClipPreview(QUrl link, QWidget* parent = nullptr);
  ~SingerClipPreview() override;

  // Loads `link` in place of what plays; the picture shows from its first frame.
  void play(QUrl link);
  // Stops playing and shows nothing; the player stays for the next clip.
  void halt();
  // What the veil paints while no frame of the current clip is out (none:
  // nothing).
  void setBackdrop(std::function<void(QPainter&, const QRectF&)> paint);
  // A clip is given and has not failed.
  bool active() const { return !_link.isEmpty() && !_failed; }
  bool ready() const { return _ready; }
  bool failed() const { return _failed; }
  MavuMediaPlayer* player() const { return _player.get(); }
  const QUrl& link() const { return _link; }

 Q_SIGNALS:
  void readyChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  static QCoro::Task<void> prepare(QPointer<SingerClipPreview> self,
                                   std::shared_ptr<MavuMediaPlayer> player);
  void load();
  void fail();
  void setVeiled(bool veiled);
  // Engine commands go without waiting: the core may be busy with the clip
  // before, and the UI thread never waits for it.
  void command(const QList<QByteArray>& arguments, bool isLoad = false);
  void noteEntry(qint64 entry) { _seen = std::max(_seen, entry); }
  bool current(qint64 entry) const { return _answered && entry > _floor; }

  QUrl _link;
  // Shared with the preparing step, which may outlast the preview; the last
  // owner's release shuts the engine down on a worker.
  std::shared_ptr<MavuMediaPlayer> _player;
  MavuVideoView* _view = nullptr;
  QWidget* _veil = nullptr;
  std::function<void(QPainter&, const QRectF&)> _backdrop;
  // The load in flight, and the commands whose answers are still to take.
  quint64 _load = 0;
  QSet<quint64> _commands;
  // The load was taken: entries above the highest seen before it are its own.
  bool _answered = false;
  qint64 _floor = -1;
  qint64 _seen = -1;
  bool _prepared = false;
  // The player itself could not be set up: no clip will play.
  bool _broken = false;
  bool _ready = false;
  bool _failed = false;
};

class SingerClipSlider : public QWidget {
  Q_OBJECT

 public:
  SingerClipSlider(QList<MavuSingerClip> clips, QString cover, QWidget* parent = nullptr);
  ~SingerClipSlider() override;

  int index() const { return _index; }
  int count() const { return int(_clips.size()); }
  bool animating() const { return _animating; }
  bool visibleEnough() const { return _visible; }
  bool paused() const { return _paused; }
  bool opening() const { return _opening; }
  bool advancing() const { return _advance.isActive(); }
  // The preview while it plays a clip, else none.
  SingerClipPreview* preview() const { return _preview && _preview->active() ? _preview : nullptr; }
  MavuIconButton* pauseButton() const { return _pause; }
  MavuIconButton* previousButton() const { return _previous; }
  MavuIconButton* nextButton() const { return _next; }
  QLabel* positionText() const { return _position; }
  QPushButton* watchButton() const { return _watch; }

  // Moves by `step` clips, wrapping both ways.
  void move(int step);
  void setPaused(bool paused);
  // Opens the current clip's page unless one is open.
  void openCurrent();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What every change of a condition runs: the preview and the timer follow
  // whether the slider animates now.
  void rebuild();
  void checkVisibility();
  void place();
  void showClip();
  void paintBackdrop(QPainter& painter, const QRectF& box);
  void followStack();
  QCoro::Task<void> runClip();

  QList<MavuSingerClip> _clips;
  QString _cover;
  int _index = 0;
  bool _visible = false;
  bool _paused = false;
  bool _opening = false;
  bool _animating = false;
  double _drag = 0;
  std::optional<QPointF> _pressAt;
  QTimer _advance;
  MavuProfileCoverPicture _picture;
  MavuVisibilityWatch* _visibility = nullptr;
  QPointer<MavuPageStack> _stack;
  // Made on the first animation and kept until the slider goes.
  SingerClipPreview* _preview = nullptr;
  int _previewIndex = -1;
  QWidget* _overlay;
  QLabel* _title;
  QPushButton* _watch;
  MavuIconButton* _pause;
  QWidget* _pill;
  MavuIconButton* _previous;
  MavuIconButton* _next;
  QLabel* _position;
};
