/*
 * Shows a singer's clips one at a time, with a muted looping preview over a still picture, and
 * opens the full player on a tap. User input and the advance timer change the index through move,
 * then showClip sets the texts and the picture. Pause, visibility, reduced motion and an open
 * player lead to rebuild, which decides afresh whether the preview and the timer run. The preview
 * takes a link at any time, but loads it only after its coroutine has set up the player, and stays
 * veiled until a first frame arrives.
 */
#include "screens/profile/singer_clip_slider.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

#include "base/mavu_launch.h"
#include "screens/profile/mavu_profile_texts.h"
#include "screens/profile/singer_clip_player.h"
#include "services/media_player/mavu_media_player.h"
#include "services/media_player/mavu_media_tracks.h"
#include "services/media_player/mavu_video_view.h"
#include "services/profile/mavu_profile_links.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/composer/mavu_visibility_watch.h"

namespace {

// The shade from the bottom over the preview, with the title and the pill;
// the slider reads its taps and drags.
class ShadeLayer : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // The gradient runs upwards, so stop 0 is the bottom edge and the darkest. At a height of 200
  // the stop 0.35 lies at y = 130.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QLinearGradient shade(0, height(), 0, 0);
    shade.setColorAt(0, QColor::fromRgba(0xFA120E21));
    shade.setColorAt(0.35, QColor::fromRgba(0x94130D20));
    shade.setColorAt(1, QColor::fromRgba(0x46130D20));
    painter.fillRect(rect(), shade);
  }
};

// A round or pill-shaped backing for the controls over the picture.
class Backing : public QWidget {
 public:
  Backing(QRgb colour, qreal radius) : _colour(colour), _radius(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A radius above half the height is cut to it: 22 on a pill 40 high becomes 20, which gives
    // fully round ends.
    const qreal radius = std::min<qreal>(_radius, height() / 2.0);
    path.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(path, QColor::fromRgba(_colour));
  }

 private:
  QRgb _colour;
  qreal _radius;
};

// Paints what its preview was given to paint, over the picture.
class Veil : public QWidget {
 public:
  explicit Veil(const std::function<void(QPainter&, const QRectF&)>& paint, QWidget* parent)
      : QWidget(parent), _paint(paint) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!_paint) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    _paint(painter, QRectF(rect()));
  }

 private:
  // A reference, so a backdrop set later on the preview is used at the next paint. It must be
  // bound to a function object that outlives the painting, never to a temporary.
  const std::function<void(QPainter&, const QRectF&)>& _paint;
};

MavuIconButton* whiteButton(const char* icon, const QString& tip, QWidget* parent) {
  auto* button = new MavuIconButton(QString::fromLatin1(icon), tip, parent);
  button->setColor(Qt::white);
  return button;
}

}  // namespace

// The player is shared with prepare, so it goes to disposeInBackground only when the last share is
// dropped, which may be after the preview is gone. The signal handlers compare command ids and
// entries with the present load, because answers to a replaced clip can still arrive.
SingerClipPreview::SingerClipPreview(QWidget* parent)
    : QWidget(parent),
      _player(new MavuMediaPlayer(MavuMediaPlayer::Output::Video),
              &MavuMediaPlayer::disposeInBackground) {
  setObjectName(QStringLiteral("clipPreview"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  // A setting the engine turned down before the first load.
  connect(_player.get(), &MavuMediaPlayer::errorOccurred, this, [this] {
    if (!_prepared) _broken = true;
  });
  connect(_player.get(), &MavuMediaPlayer::commandEnded, this, [this](quint64 id) {
    // Ids that were not started here are ignored. The result of a superseded load or of a stop is
    // taken but changes nothing, since only the id in _load counts.
    if (!_commands.remove(id)) return;
    const bool ok = _player->takeCommandResult(id).value_or(false);
    if (id != _load) return;
    _load = 0;
    if (!ok) {
      fail();
      return;
    }
    _answered = true;
    _floor = _seen;
  });
  connect(_player.get(), &MavuMediaPlayer::entryLoaded, this,
          [this](qint64 entry) { noteEntry(entry); });
  connect(_player.get(), &MavuMediaPlayer::entryEnded, this,
          [this](qint64 entry, const QString& error) {
            const bool own = current(entry);
            noteEntry(entry);
            if (own && !error.isEmpty()) fail();
          });
  connect(_player.get(), &MavuMediaPlayer::firstFrame, this, [this](qint64 entry) {
    const bool own = current(entry);
    noteEntry(entry);
    // A frame of a replaced clip must not lift the veil, and a repeated first frame must not
    // signal readiness twice.
    if (!own || _failed || _ready) return;
    _ready = true;
    setVeiled(false);
    Q_EMIT readyChanged();
  });
  if (MavuVideoView::available()) {
    _view = new MavuVideoView(_player.get(), this);
    _view->setAttribute(Qt::WA_TransparentForMouseEvents);
    _view->setFocusPolicy(Qt::NoFocus);
    // Nothing of the clip shows until its first frame is out.
    _veil = new Veil(_backdrop, this);
  }
  if (!_player->isReady()) {
    _broken = true;
    return;
  }
  _player->setVolume(0);
  _player->setLoopFile(true);
  // The picture covers the box: its overflow is cut, never letterboxed.
  mavuSetPanscan(*_player, 1);
  mavuLaunch(this, prepare(QPointer<SingerClipPreview>(this), _player), "Clip preview");
}

SingerClipPreview::SingerClipPreview(QUrl link, QWidget* parent) : SingerClipPreview(parent) {
  // At this point prepare may still be waiting for the player. Then play only stores the link, and
  // the load at the end of prepare picks it up.
  play(std::move(link));
}

SingerClipPreview::~SingerClipPreview() {
  // The view lets go of its render context while the engine still runs.
  delete _view;
  _view = nullptr;
  // prepare may keep the player alive beyond this object, so its signals are cut before the
  // members they use are destroyed.
  if (_player) _player->disconnect(this);
}

QCoro::Task<void> SingerClipPreview::prepare(QPointer<SingerClipPreview> self,
                                             std::shared_ptr<MavuMediaPlayer> player) {
  // The first seconds only, looped, and no sound track at all: set on the
  // player before any load, so every file opens with them.
  const QByteArray end = QByteArray::number(mavuSingerClipTimings().previewEndSeconds, 'f', 3);
  auto ending = mavuRunPlayerCommand(*player, {"set", "end", end});
  const bool ended = co_await std::move(ending);
  auto silencing = mavuRunPlayerCommand(*player, {"set", "aid", "no"});
  const bool silent = co_await std::move(silencing);
  // Gone meanwhile: this step held the last share of the player.
  if (!self) co_return;
  // Marked before load, which returns early while unprepared. A refused setting leads load into
  // fail, so a clip is not played with sound or past the set end.
  self->_prepared = true;
  if (!ended || !silent) self->_broken = true;
  self->load();
}

// Starts over with a new link, also after a failure. Clearing _load is enough to drop a load still
// under way: its id stays in _commands, so its answer is collected and then ignored. readyChanged
// comes only if the old clip was showing.
void SingerClipPreview::play(QUrl link) {
  _link = std::move(link);
  _failed = false;
  _answered = false;
  _load = 0;
  const bool wasReady = std::exchange(_ready, false);
  setVeiled(true);
  if (wasReady) Q_EMIT readyChanged();
  load();
}

void SingerClipPreview::setBackdrop(std::function<void(QPainter&, const QRectF&)> paint) {
  _backdrop = std::move(paint);
  if (_veil) _veil->update();
}

void SingerClipPreview::setVeiled(bool veiled) {
  if (!_veil) return;
  _veil->setVisible(veiled);
  if (veiled) {
    _veil->raise();
    _veil->update();
  }
}

// Called from play and from prepare, and whichever comes second gets through the guards. A pending
// load (_load not 0) or an answered one is not repeated.
void SingerClipPreview::load() {
  if (_broken) {
    fail();
    return;
  }
  if (!_prepared || _link.isEmpty() || _failed || _load != 0 || _answered) return;
  command({"loadfile", _link.toString(QUrl::FullyEncoded).toUtf8(), "replace"}, true);
}

// An id of 0 means the command was not started. Only a load turns that into fail; the stop that
// fail sends is no load, so a second refusal cannot lead back here in a loop.
void SingerClipPreview::command(const QList<QByteArray>& arguments, bool isLoad) {
  const quint64 id = _player->startCommand(arguments);
  if (id == 0) {
    if (isLoad) fail();
    return;
  }
  _commands.insert(id);
  if (isLoad) _load = id;
}

// Clears the link first, so a prepare that finishes later finds nothing to load. Unlike fail it
// leaves _failed false, and it signals only if a frame was showing. The stop is not sent when
// there was no clip.
void SingerClipPreview::halt() {
  const bool playing = !_link.isEmpty();
  _link.clear();
  _answered = false;
  _load = 0;
  _failed = false;
  const bool wasReady = std::exchange(_ready, false);
  setVeiled(true);
  if (playing && !_broken) command({"stop"});
  if (wasReady) Q_EMIT readyChanged();
}

// Takes effect once per play, since play and halt reset _failed. The signal goes out even if the
// clip was never ready, so that a listener learns of the failure, and it goes last, when the state
// is final.
void SingerClipPreview::fail() {
  if (_failed) return;
  _failed = true;
  _ready = false;
  _answered = false;
  _load = 0;
  setVeiled(true);
  if (!_broken) command({"stop"});
  Q_EMIT readyChanged();
}

void SingerClipPreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (_view) _view->setGeometry(rect());
  if (_veil) _veil->setGeometry(rect());
}

SingerClipSlider::SingerClipSlider(QList<MavuSingerClip> clips, QString cover, QWidget* parent)
    : QWidget(parent), _clips(std::move(clips)), _cover(std::move(cover)) {
  setObjectName(QStringLiteral("clipSlider"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setFocusPolicy(_clips.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
  setAccessibleName(mavuProfileText("Клипы"));
  // Single shot: each advance goes through move and showClip to rebuild, which starts the next
  // wait if the slider still animates.
  _advance.setSingleShot(true);
  connect(&_advance, &QTimer::timeout, this, [this] { move(1); });

  _overlay = new ShadeLayer(this);
  _overlay->setObjectName(QStringLiteral("clipShade"));
  _overlay->installEventFilter(this);
  auto* shadeColumn = new QVBoxLayout(_overlay);
  shadeColumn->setContentsMargins(16, 16, 16, 14);
  shadeColumn->setSpacing(10);
  shadeColumn->addStretch(1);
  _title = new QLabel;
  _title->setObjectName(QStringLiteral("clipTitle"));
  _title->setTextFormat(Qt::PlainText);
  _title->setWordWrap(true);
  QFont bold = _title->font();
  bold.setBold(true);
  bold.setPixelSize(18);
  _title->setFont(bold);
  QPalette white = _title->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  _title->setPalette(white);
  shadeColumn->addWidget(_title);
  _watch = new QPushButton(mavuProfileText("Смотреть клип"));
  _watch->setObjectName(QStringLiteral("watchClip"));
  _watch->setIcon(mavuIcon(QStringLiteral("play_arrow"), QColor(0x1A, 0x13, 0x2A)));
  _watch->setCursor(Qt::PointingHandCursor);
  _watch->setStyleSheet(
      QStringLiteral("QPushButton{background:white;color:#1A132A;border:none;border-radius:17px;"
                     "padding:8px 16px;font-weight:700;}"
                     "QPushButton:focus{outline:none;border:2px solid #B890FF;}"));
  connect(_watch, &QPushButton::clicked, this, &SingerClipSlider::openCurrent);
  shadeColumn->addWidget(_watch, 0, Qt::AlignLeft);

  // Round pause button at the top right.
  _pause = whiteButton("pause", mavuProfileText("Приостановить видеофон"), this);
  _pause->setObjectName(QStringLiteral("clipPause"));
  auto* pauseBacking = new Backing(0xB51A132A, 20);
  pauseBacking->setParent(this);
  pauseBacking->setObjectName(QStringLiteral("clipPauseBacking"));
  // The button lives inside its backing, so rebuild hides both by hiding the parent.
  _pause->setParent(pauseBacking);
  connect(_pause, &QAbstractButton::clicked, this, [this] { setPaused(!_paused); });

  // The position pill at the top left.
  _pill = new Backing(0xC51A132A, 22);
  _pill->setParent(this);
  _pill->setObjectName(QStringLiteral("clipPosition"));
  auto* pillRow = new QHBoxLayout(_pill);
  pillRow->setContentsMargins(2, 0, 2, 0);
  pillRow->setSpacing(0);
  _previous = whiteButton("chevron_left", mavuProfileText("Предыдущий клип"), _pill);
  _previous->setObjectName(QStringLiteral("previousClip"));
  _position = new QLabel;
  _position->setObjectName(QStringLiteral("clipPositionText"));
  _position->setTextFormat(Qt::PlainText);
  _position->setPalette(white);
  _next = whiteButton("chevron_right", mavuProfileText("Следующий клип"), _pill);
  _next->setObjectName(QStringLiteral("nextClip"));
  pillRow->addWidget(_previous);
  pillRow->addWidget(_position);
  pillRow->addWidget(_next);
  connect(_previous, &QAbstractButton::clicked, this, [this] { move(-1); });
  connect(_next, &QAbstractButton::clicked, this, [this] { move(1); });
  // Tab goes from the slider to the watch pill, then the pause and the pill.
  setTabOrder(this, _watch);
  setTabOrder(_watch, _pause);
  setTabOrder(_pause, _previous);
  setTabOrder(_previous, _next);

  _visibility = new MavuVisibilityWatch(this, [this] { checkVisibility(); });
  mavuOnReducedMotionChange(this, [this] { rebuild(); });
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this] { rebuild(); });
  if (!_cover.isEmpty() && mavuIsMediaLink(_cover)) _picture.setLink(QUrl(_cover));
  showClip();
}

SingerClipSlider::~SingerClipSlider() { _advance.stop(); }

int SingerClipSlider::heightForWidth(int width) const { return mavu::singer::sliderHeight(width); }

QSize SingerClipSlider::sizeHint() const { return {480, heightForWidth(480)}; }

void SingerClipSlider::move(int step) {
  if (_clips.size() < 2) return;
  // rebuild leaves a running timer alone, so it is stopped here to give the new clip its full
  // time.
  _advance.stop();
  _index = mavu::singer::stepIndex(_index, step, int(_clips.size()));
  showClip();
}

void SingerClipSlider::setPaused(bool paused) {
  if (paused == _paused) return;
  _paused = paused;
  _pause->setIconName(paused ? QStringLiteral("play_arrow") : QStringLiteral("pause"));
  const QString tip =
      paused ? mavuProfileText("Включить видеофон") : mavuProfileText("Приостановить видеофон");
  _pause->setToolTip(tip);
  _pause->setAccessibleName(tip);
  rebuild();
}

void SingerClipSlider::openCurrent() {
  if (_opening || _clips.isEmpty()) return;
  mavuLaunch(this, runClip(), "Singer clip");
}

QCoro::Task<void> SingerClipSlider::runClip() {
  // The slider can be destroyed while the clip page is open, so the guard is checked before any
  // member is touched after the wait. _opening is set before the first rebuild, which then sees
  // it.
  QPointer<SingerClipSlider> self(this);
  _opening = true;
  rebuild();
  auto showing = openSingerClip(this, _clips.value(_index));
  co_await std::move(showing);
  if (!self) co_return;
  _opening = false;
  rebuild();
}

void SingerClipSlider::showClip() {
  const bool hasClip = !_clips.isEmpty();
  _overlay->setVisible(hasClip);
  _pill->setVisible(_clips.size() >= 2);
  if (hasClip) {
    const MavuSingerClip& clip = _clips.at(_index);
    _title->setText(clip.title);
    _position->setText(QStringLiteral("%1 / %2").arg(_index + 1).arg(_clips.size()));
    // The clip's thumbnail, else the profile cover.
    const QString background = clip.thumbnail.isEmpty() ? _cover : clip.thumbnail;
    _picture.setLink(mavuIsMediaLink(background) ? QUrl(background) : QUrl());
    _picture.request(this, [this] { update(); });
  }
  place();
  update();
  rebuild();
}

// Brings the preview and the timer in line with the present conditions. Calling it again without a
// change is harmless: a preview already on the right clip is not restarted, and a running timer is
// not reset.
void SingerClipSlider::rebuild() {
  followStack();
  const bool reduced = mavuReducedMotion();
  const bool hasClip = !_clips.isEmpty();
  _pause->parentWidget()->setVisible(hasClip && !reduced);
  mavu::singer::SliderConditions conditions;
  conditions.hasClip = hasClip;
  conditions.visible = _visible;
  conditions.resumed = MavuPageStack::resumed(this) &&
                       QGuiApplication::applicationState() != Qt::ApplicationSuspended &&
                       QGuiApplication::applicationState() != Qt::ApplicationHidden;
  conditions.paused = _paused;
  conditions.opening = _opening;
  conditions.onTop = MavuPageStack::onTop(this);
  conditions.reducedMotion = reduced;
  _animating = mavu::singer::animates(conditions);
  // animates has to refuse when hasClip is false, because at needs a valid index.
  const QUrl link = _animating ? _clips.at(_index).preview() : QUrl();
  if (link.isValid()) {
    // Made on first need, then kept and reused; it goes under the overlay, so that the shade and
    // the title stay above the video.
    if (!_preview) {
      _preview = new SingerClipPreview(this);
      _preview->setBackdrop(
          [this](QPainter& painter, const QRectF& box) { paintBackdrop(painter, box); });
      _preview->stackUnder(_overlay);
      _preview->setGeometry(rect());
    }
    // Keyed by the clip's place and link: a move loads the next one.
    if (_previewIndex != _index || _preview->link() != link) {
      _previewIndex = _index;
      _preview->play(link);
    }
    _preview->show();
  } else if (_preview) {
    // No index matches -1, so the next run calls play again even for the same clip.
    _previewIndex = -1;
    _preview->halt();
    _preview->hide();
  }
  if (_animating && _clips.size() >= 2) {
    // Repeated calls must not put the advance off, so an active timer keeps its remaining time. A
    // valid link is not required here, so a clip without a preview also gives way to the next.
    if (!_advance.isActive()) _advance.start(mavuSingerClipTimings().advanceMs);
  } else {
    _advance.stop();
  }
}

void SingerClipSlider::checkVisibility() {
  const bool visible = mavuVisibleShare(this) >= mavu::singer::kVisibleShare;
  if (visible == _visible) {
    // The window's state or the page on top may have changed meanwhile.
    rebuild();
    return;
  }
  _visible = visible;
  rebuild();
}

void SingerClipSlider::followStack() {
  MavuPageStack* stack = MavuPageStack::of(this);
  if (stack == _stack) return;
  if (_stack) disconnect(_stack, nullptr, this, nullptr);
  _stack = stack;
  if (_stack) {
    connect(_stack, &MavuPageStack::topChanged, this, [this] {
      if (_visibility) _visibility->recheck();
    });
  }
}

void SingerClipSlider::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followStack();
  // The header and the page around it may have been placed since the watch
  // was made: it watches the ancestors the slider has now.
  delete _visibility;
  _visibility = new MavuVisibilityWatch(this, [this] { checkVisibility(); });
}

void SingerClipSlider::place() {
  const QRect frame = rect();
  _overlay->setGeometry(frame);
  if (_preview) _preview->setGeometry(frame);
  QWidget* backing = _pause->parentWidget();
  const QSize button = _pause->sizeHint();
  // With a button 36 px wide and a slider 400 wide, the backing is 40 wide at x = 350, which
  // leaves 10 px to the right edge. The button at (2, 2) has a 2 px rim all round.
  backing->setGeometry(width() - 10 - button.width() - 4, 9, button.width() + 4,
                       button.height() + 4);
  _pause->move(2, 2);
  _pill->adjustSize();
  _pill->move(12, 9);
  _pill->raise();
  backing->raise();
}

void SingerClipSlider::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
  if (!_clips.isEmpty() || _picture.link().isValid()) _picture.request(this, [this] { update(); });
}

void SingerClipSlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  paintBackdrop(painter, box);
  if (hasFocus()) {
    painter.setPen(QPen(QColor::fromRgb(0xB890FF), 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box.adjusted(1.5, 1.5, -1.5, -1.5));
  }
}

// Used for the slider itself and for the preview's veil, so the still picture looks the same
// whether or not the preview lies over it. The gradient is painted first and stays visible where
// there is no picture.
void SingerClipSlider::paintBackdrop(QPainter& painter, const QRectF& box) {
  QLinearGradient gradient(box.topLeft(), box.bottomRight());
  gradient.setColorAt(0, QColor::fromRgb(0x2E2358));
  gradient.setColorAt(0.5, QColor::fromRgb(0x171526));
  gradient.setColorAt(1, QColor::fromRgb(0x32204B));
  painter.fillRect(box, gradient);
  if (_picture.hasPicture()) {
    _picture.paint(painter, box);
  } else {
    const QRectF icon(box.center() - QPointF(23, 23), QSizeF(46, 46));
    mavuPaintIcon(painter, icon, QStringLiteral("graphic_eq"), QColor::fromRgb(0xD9CBFA));
  }
}

bool SingerClipSlider::eventFilter(QObject* watched, QEvent* event) {
  if (watched != _overlay) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      mousePressEvent(static_cast<QMouseEvent*>(event));
      // Handled events stop here; passed on, the overlay would let them propagate to the slider,
      // which would then handle them twice.
      return true;
    case QEvent::MouseMove:
      mouseMoveEvent(static_cast<QMouseEvent*>(event));
      return true;
    case QEvent::MouseButtonRelease:
      mouseReleaseEvent(static_cast<QMouseEvent*>(event));
      return true;
    default:
      return QWidget::eventFilter(watched, event);
  }
}

void SingerClipSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || _clips.isEmpty()) return;
  _pressAt = event->globalPosition();
  _drag = 0;
}

void SingerClipSlider::mouseMoveEvent(QMouseEvent* event) {
  if (!_pressAt || _clips.size() < 2) return;
  // The horizontal movement adds up from the press.
  _drag = event->globalPosition().x() - _pressAt->x();
}

void SingerClipSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (!_pressAt || event->button() != Qt::LeftButton) return;
  const QPointF from = *_pressAt;
  // Cleared first, so a release without a press of its own does nothing.
  _pressAt.reset();
  if (_clips.size() >= 2) _drag = event->globalPosition().x() - from.x();
  const double drag = _drag;
  _drag = 0;
  // Pressing at x 300 and releasing at 180 gives a drag of -120. For the tap test below, 3 px
  // across and 4 down make 7 and count, while 3 across and 6 down make 9 and do not.
  const int step = mavu::singer::dragStep(drag);
  if (step != 0) {
    move(step);
    return;
  }
  // A press that hardly moved is a tap.
  if (std::abs(drag) <= 4 && (event->globalPosition() - from).manhattanLength() <= 8) openCurrent();
}

// The guards are in the called methods: move ignores fewer than two clips, openCurrent an empty
// list or a page already open.
void SingerClipSlider::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
      move(-1);
      return;
    case Qt::Key_Right:
      move(1);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      openCurrent();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}
