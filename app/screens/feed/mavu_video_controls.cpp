/*
 * Lays the playback controls over a video and translates input into calls on
 * MavuVideoControlsState. Buttons, slider, menus, keys and taps don't change the display
 * themselves: they call the state, and its changed signal leads to refresh, which reads the values
 * back into the widgets. Quality and full screen are the exceptions, as they go out through
 * callbacks and the owner reports the result with setQuality and setFullScreen. The panel holds
 * the controls and can hide, while the spinner sits beside it and shows on its own.
 */
#include "screens/feed/mavu_video_controls.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "screens/feed/mavu_feed_texts.h"
#include "services/feed/mavu_video_controls_state.h"
#include "services/media_player/mavu_media_player.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_slider.h"

namespace {

// White icons of 32 (large) or 19 with a touch area of at least 34 by 34.
MavuIconButton* controlButton(const char* icon, const char* tip, QWidget* parent,
                              bool large = false) {
  auto* button = new MavuIconButton(QString::fromLatin1(icon), mavuFeedText(tip), parent);
  button->setColor(Qt::white);
  button->setIconSize(large ? 32 : 19);
  // The minimum size is larger than the icon, 52 for an icon of 32 and 34 for one of 19, which
  // widens the area that takes the click.
  button->setMinimumSize(large ? 52 : 34, large ? 52 : 34);
  return button;
}

}  // namespace

// Builds the widgets first, then connects them, and ends with a refresh. The state is a child of
// this widget and goes with it. Both callbacks may be empty.
MavuVideoControls::MavuVideoControls(MavuMediaPlayer* player, QStringList qualities,
                                     QString quality, std::function<void(const QString&)> onQuality,
                                     std::function<void()> onFullScreen, QWidget* parent)
    : QWidget(parent),
      _state(new MavuVideoControlsState(player, this)),
      _qualities(std::move(qualities)),
      _quality(std::move(quality)),
      _onQuality(std::move(onQuality)) {
  setObjectName(QStringLiteral("feedVideoControls"));
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(mavuFeedText("Видео"));

  // A child of the widget and not of the panel, so buffering stays visible while the controls are
  // hidden.
  _spinner = new MavuCircularProgress(28, this);
  static_cast<MavuCircularProgress*>(_spinner)->setColour(QColor(Qt::white));
  _spinner->setObjectName(QStringLiteral("feedVideoBuffering"));

  // The panel will cover the whole video, but a plain QWidget ignores mouse events, so taps
  // between its buttons still reach the handlers of this class.
  _panel = new QWidget(this);
  _panel->setObjectName(QStringLiteral("feedVideoPanel"));
  auto* column = new QVBoxLayout(_panel);
  column->setContentsMargins(8, 4, 8, 4);
  // Equal stretches above and below keep the skip and play row in the middle, with the slider and
  // bottom row pushed to the lower edge.
  column->addStretch(1);
  auto* middle = new QHBoxLayout;
  middle->addStretch(1);
  _back = controlButton("replay_10", "Назад 10 секунд", _panel, true);
  _play = controlButton("pause", "Пауза", _panel, true);
  _forward = controlButton("forward_10", "Вперёд 10 секунд", _panel, true);
  for (MavuIconButton* button : {_back, _play, _forward}) {
    middle->addWidget(button);
    middle->addSpacing(12);
  }
  middle->addStretch(1);
  column->addLayout(middle);
  column->addStretch(1);
  _slider = new MavuSlider(mavuFeedText("Позиция видео"), _panel);
  _slider->setObjectName(QStringLiteral("feedVideoSlider"));
  column->addWidget(_slider);
  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(4);
  _mute = controlButton("volume_up", "Звук", _panel);
  bottom->addWidget(_mute);
  _time = new QLabel(_panel);
  _time->setTextFormat(Qt::PlainText);
  _time->setObjectName(QStringLiteral("feedVideoTime"));
  _time->setStyleSheet(QStringLiteral("color: white; font-size: 12px;"));
  bottom->addWidget(_time);
  bottom->addStretch(1);
  _speed = new QPushButton(_panel);
  _speed->setObjectName(QStringLiteral("feedVideoSpeed"));
  _speed->setToolTip(mavuFeedText("Скорость"));
  _speed->setAccessibleName(_speed->toolTip());
  _speed->setFlat(true);
  _speed->setStyleSheet(QStringLiteral(
      "QPushButton { color: white; border: none; padding: 4px 6px; min-height: 26px; }"
      "QPushButton:focus { border: 2px solid white; border-radius: 6px; }"));
  _speedMenu = new QMenu(this);
  // The button opens this menu by itself, which is why holdOpen hangs on aboutToShow further down
  // and not on a click.
  _speed->setMenu(_speedMenu);
  bottom->addWidget(_speed);
  // With fewer than two qualities there is nothing to choose; button and menu then stay null, and
  // code that uses them must allow for that.
  if (_qualities.size() >= 2) {
    _qualityButton = controlButton("settings", "Качество видео", _panel);
    _qualityMenu = new QMenu(this);
    bottom->addWidget(_qualityButton);
    connect(_qualityButton, &MavuIconButton::clicked, this, [this] {
      // The state is told before the menu opens, and the entries are built afresh so that the
      // check mark fits the current quality.
      _state->holdOpen();
      rebuildQualityMenu();
      // Opens the menu at the button's lower left corner, in screen coordinates.
      _qualityMenu->popup(_qualityButton->mapToGlobal(QPoint(0, _qualityButton->height())));
    });
  }
  _fullScreen = controlButton("fullscreen", "На весь экран", _panel);
  bottom->addWidget(_fullScreen);
  column->addLayout(bottom);

  for (double rate : MavuVideoControlsState::kSpeeds) {
    // The label is also what refresh compares to find the current speed, so both places must use
    // speedLabel.
    QAction* action = _speedMenu->addAction(MavuVideoControlsState::speedLabel(rate));
    action->setCheckable(true);
    connect(action, &QAction::triggered, this, [this, rate] { _state->chooseSpeed(rate); });
  }
  connect(_speedMenu, &QMenu::aboutToShow, this, [this] { _state->holdOpen(); });

  connect(_back, &MavuIconButton::clicked, this, [this] { _state->skip(-10); });
  connect(_forward, &MavuIconButton::clicked, this, [this] { _state->skip(10); });
  connect(_play, &MavuIconButton::clicked, this, [this] { _state->togglePlaying(); });
  connect(_mute, &MavuIconButton::clicked, this, [this] { _state->toggleMute(); });
  // The callback is copied into the connection because no member keeps it.
  connect(_fullScreen, &MavuIconButton::clicked, this, [onFullScreen] {
    if (onFullScreen) onFullScreen();
  });
  // A drag has three stages: the press starts it, moves report the position under the thumb, and
  // the release hands over the final value.
  connect(_slider, &QAbstractSlider::sliderPressed, this, [this] { _state->startDrag(); });
  connect(_slider, &QAbstractSlider::sliderMoved, this, [this](int value) { _state->drag(value); });
  connect(_slider, &QAbstractSlider::sliderReleased, this,
          [this] { _state->release(_slider->value()); });

  _tapTimer = new QTimer(this);
  // A tap acts when this timer runs out, which leaves time for a second click to arrive and be
  // taken as a double tap.
  _tapTimer->setSingleShot(true);
  connect(_tapTimer, &QTimer::timeout, this, [this] { _state->toggleVisible(); });

  connect(_state, &MavuVideoControlsState::changed, this, &MavuVideoControls::refresh);
  // The state may not have signalled yet, so the first display is filled in by hand.
  refresh();
}

QColor MavuVideoControls::accent() const {
  // Used for the focus frame and the quality check mark; outside the light theme it is a fixed,
  // opaque pale violet.
  return MavuColors::isLight() ? MavuColors::action() : QColor::fromRgba(0xFFB890FF);
}

// Records the quality in use and moves the check mark. It doesn't call the quality callback, so
// the owner can report a change without asking for another.
void MavuVideoControls::setQuality(const QString& quality) {
  _quality = quality;
  rebuildQualityMenu();
}

// Changes just the button's icon and texts; the window itself is the owner's matter. The
// accessible name is copied from the tooltip so that the two stay alike.
void MavuVideoControls::setFullScreen(bool on) {
  _fullScreen->setIconName(on ? QStringLiteral("fullscreen_exit") : QStringLiteral("fullscreen"));
  _fullScreen->setToolTip(mavuFeedText(on ? "Свернуть" : "На весь экран"));
  _fullScreen->setAccessibleName(_fullScreen->toolTip());
}

void MavuVideoControls::rebuildQualityMenu() {
  if (!_qualityMenu) return;
  _qualityMenu->clear();
  for (const QString& label : _qualities) {
    QAction* action = _qualityMenu->addAction(label);
    action->setCheckable(true);
    action->setChecked(label == _quality);
    if (label == _quality) action->setIcon(mavuIcon(QStringLiteral("check"), accent()));
    connect(action, &QAction::triggered, this, [this, label] {
      if (_onQuality) _onQuality(label);
      _state->reveal();
    });
  }
}

// Copies the whole state into the widgets on each change. No playback value is kept here, so
// calling it again does no harm.
void MavuVideoControls::refresh() {
  const MavuVideoControlsState& s = *_state;
  _panel->setVisible(s.visible());
  _spinner->setVisible(s.buffering());
  _play->setIconName(s.playing() ? QStringLiteral("pause") : QStringLiteral("play_arrow"));
  _play->setToolTip(mavuFeedText(s.playing() ? "Пауза" : "Воспроизвести"));
  _play->setAccessibleName(_play->toolTip());
  // The icon follows the volume and not a mute flag, so a volume of 0 shows as muted however it
  // came about.
  _mute->setIconName(s.volume() != 0 ? QStringLiteral("volume_up") : QStringLiteral("volume_off"));
  _time->setText(s.timeText());
  _speed->setText(MavuVideoControlsState::speedLabel(s.rate()));
  for (QAction* action : _speedMenu->actions()) {
    // Comparing labels instead of the rates avoids an exact comparison of floating-point numbers.
    action->setChecked(action->text() == MavuVideoControlsState::speedLabel(s.rate()));
  }
  // While the user holds the thumb, playback must not pull it away, so range and position wait for
  // the release.
  if (!_slider->isSliderDown()) {
    // Blocks the slider's own signals for this update; it still redraws, since that doesn't depend
    // on signals.
    const QSignalBlocker quiet(_slider);
    // The state counts in 64 bits and the slider in int: 3,000,000,000 is capped at 2,147,483,647
    // instead of turning negative. The range comes before the value because the slider clamps a
    // value to its present range.
    _slider->setRange(0, int(std::min<qint64>(s.sliderMaximum(), INT_MAX)));
    _slider->setValue(int(std::min<qint64>(s.sliderValue(), INT_MAX)));
  }
  // The shade and focus frame are painted by this widget itself and depend on visible(), so they
  // need a repaint too.
  update();
}

void MavuVideoControls::tapAt(const QPointF& point) {
  _pendingTap = point;
  // Starting a running timer begins the wait again, so quick repeated calls end in one toggle.
  _tapTimer->start(QApplication::doubleClickInterval());
}

void MavuVideoControls::doubleTapAt(const QPointF& point) {
  // Drops the toggle that the release of the first click has set going.
  _tapTimer->stop();
  // Against the video's own width: inline, the window's half could lie
  // anywhere on it.
  _state->doubleTap(point.x(), width());
}

void MavuVideoControls::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) tapAt(event->position());
  QWidget::mouseReleaseEvent(event);
}

void MavuVideoControls::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    doubleTapAt(event->position());
    // Accepting the event and skipping the base class keeps the double click from reaching the
    // parent widget.
    event->accept();
    return;
  }
  QWidget::mouseDoubleClickEvent(event);
}

// Handled keys return at once and stay accepted; the rest go to the base class, which lets the
// parent have them.
void MavuVideoControls::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
      _state->togglePlaying();
      return;
    case Qt::Key_Left:
      _state->skip(-10);
      return;
    case Qt::Key_Right:
      _state->skip(10);
      return;
    case Qt::Key_M:
      _state->toggleMute();
      return;
    case Qt::Key_F:
      // Goes through the button, so the key and the mouse share one path to the callback.
      _fullScreen->click();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void MavuVideoControls::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No layout manages the panel and the spinner, so both are placed here on each change of size. A
  // spinner 28 wide in a width of 320 starts at x 146.
  _panel->setGeometry(rect());
  const QSize spin = _spinner->sizeHint();
  _spinner->setGeometry(
      QRect(QPoint((width() - spin.width()) / 2, (height() - spin.height()) / 2), spin));
}

void MavuVideoControls::paintEvent(QPaintEvent*) {
  // With the controls hidden, neither shade nor focus frame covers the picture.
  if (!_state->visible()) return;
  QPainter painter(this);
  QLinearGradient shade(0, 0, 0, height());
  shade.setColorAt(0, QColor(0, 0, 0, 90));
  // The shade darkens downwards, from an alpha of 90 to 170, as the slider and the time stand at
  // the bottom and need the most contrast.
  shade.setColorAt(1, QColor(0, 0, 0, 170));
  painter.fillRect(rect(), shade);
  if (hasFocus()) {
    painter.setPen(QPen(accent(), 2));
    // Inset by 1 so that the edge of the widget doesn't cut the 2-pixel line.
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
  }
}
