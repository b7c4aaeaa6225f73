/*
 * Lays playback controls over the picture and translates clicks, taps and keys into calls on the
 * player or into callbacks to the owner. Player signals and setters lead to refresh, which
 * rebuilds the display from the player and the stored fields, so widgets hold no state of their
 * own except during a seek drag. setShown switches the panel, while scheduleHide decides whether
 * the countdown to hiding may run. The lock, the drag flag and an open settings sheet each hold
 * that countdown back, so they must be updated before scheduleHide is called.
 */
#include "screens/cinema/mavu_cinema_controls.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QStyleHints>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "screens/cinema/mavu_cinema_settings_sheet.h"
#include "services/media_player/mavu_media_player.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"

namespace {

// The room buttons on the picture: white on white at 10 %, a ring in focus.
const QString kPillStyle = QStringLiteral(
    "QPushButton { color: white; background: rgba(255, 255, 255, 26); border: none; "
    "border-radius: 16px; padding: 6px 14px; } QPushButton:focus { border: 2px solid white; }");

// Strong focus lets Tab reach the button, and it also makes the constructor install the arrow-key
// filter on it.
MavuIconButton* control(const char* icon, const char* label, QWidget* parent) {
  auto* button = new MavuIconButton(QString::fromLatin1(icon), QString::fromUtf8(label), parent);
  button->setColor(Qt::white);
  button->setIconSize(21);
  button->setFocusPolicy(Qt::StrongFocus);
  return button;
}

// The step's pill: black at 87 % with round ends, white bold text.
class SeekFlash : public QLabel {
 public:
  explicit SeekFlash(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setContentsMargins(16, 8, 16, 8);
    setStyleSheet(QStringLiteral("color: white; font-size: 12px; font-weight: 700;"));
  }

 protected:
  // The pill is drawn first so that the label's text lands on top of it.
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 222));
    // Qt limits the radius to half the side, so a pill lower than 40 px gets fully round ends.
    painter.drawRoundedRect(QRectF(rect()), 20, 20);
    // QLabel opens its own painter on this widget, and two painters may not be active on one
    // device at once.
    painter.end();
    QLabel::paintEvent(event);
  }
};

}  // namespace

// Whole seconds, cut rather than rounded, with a negative duration shown as 00:00. The hour
// appears only from 3600 s on: 3599 s gives 59:59 and 3661 s gives 1:01:01.
QString MavuCinemaControls::clock(std::chrono::milliseconds duration) {
  const qint64 s = std::max<qint64>(0, duration.count() / 1000);
  const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  if (s < 3600) return two(s / 60) + QLatin1Char(':') + two(s % 60);
  return QString::number(s / 3600) + QLatin1Char(':') + two(s / 60 % 60) + QLatin1Char(':') +
         two(s % 60);
}

// Takes seconds and returns milliseconds, or -1 while the duration is unknown, which seekBy treats
// as no step. The result stays within the film: at 12.5 s a step of -10 gives 2500, at 4 s it
// gives 0, and at 95 s of 100 a step of 10 gives 100000.
qint64 MavuCinemaControls::stepTarget(double position, double duration, int delta) {
  const qint64 end = static_cast<qint64>(duration * 1000);
  if (end <= 0) return -1;
  const qint64 micros = static_cast<qint64>(position * 1e6) + qint64(delta) * 1000000;
  return std::clamp<qint64>(micros / 1000, 0, end);
}

MavuCinemaControls::MavuCinemaControls(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_NoSystemBackground);
  _hide.setSingleShot(true);
  _hide.setInterval(std::chrono::seconds(4));
  connect(&_hide, &QTimer::timeout, this, [this] { setShown(false); });
  _tap.setSingleShot(true);
  // Runs when the double-click interval has passed without a second click, and then flips the
  // controls. scheduleHide follows so that controls just shown get their countdown.
  connect(&_tap, &QTimer::timeout, this, [this] {
    if (_locked) return;
    setShown(!_visible);
    scheduleHide();
  });
  _flashTimer.setSingleShot(true);
  _flashTimer.setInterval(kSeekFlashMs);
  connect(&_flashTimer, &QTimer::timeout, this, [this] { _flash->hide(); });

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  _panel = new QWidget(this);
  auto* panel = new QVBoxLayout(_panel);
  panel->setContentsMargins(0, 0, 0, 0);
  // Fullscreen's top bar: collapse, brand, title and speed, the lock.
  _topBar = new QWidget(_panel);
  _topBar->setObjectName(QStringLiteral("cinemaTopBar"));
  auto* top = new QHBoxLayout(_topBar);
  top->setContentsMargins(0, 0, 0, 0);
  _collapse = control("arrow_back", "Свернуть плеер", _topBar);
  // The callback is looked up at click time, so the owner may set or replace it after
  // construction.
  connect(_collapse, &QAbstractButton::clicked, this, [this] {
    if (onLeaveFullscreen) onLeaveFullscreen();
  });
  top->addWidget(_collapse);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(0);
  auto* brand = new QLabel(QString::fromUtf8("MAVU КИНО"), _topBar);
  brand->setStyleSheet(QStringLiteral("color: %1; font-size: 9px; font-weight: 800; "
                                      "letter-spacing: 1.5px;")
                           .arg(MavuColors::secondary().name()));
  _titleLine = new QLabel(_topBar);
  _titleLine->setObjectName(QStringLiteral("cinemaTopTitle"));
  // Plain text keeps a title that happens to contain markup from being rendered as HTML.
  _titleLine->setTextFormat(Qt::PlainText);
  _titleLine->setStyleSheet(QStringLiteral("color: white; font-size: 16px; font-weight: 700;"));
  _status = new QLabel(_topBar);
  _status->setObjectName(QStringLiteral("cinemaTopStatus"));
  _status->setTextFormat(Qt::PlainText);
  _status->setStyleSheet(QStringLiteral("color: white; font-size: 10px;"));
  // The room's sync or group mark before its line.
  _statusIcon = new QLabel(_topBar);
  _statusIcon->setObjectName(QStringLiteral("cinemaTopStatusIcon"));
  _statusIcon->hide();
  auto* status = new QHBoxLayout;
  status->setSpacing(4);
  status->addWidget(_statusIcon);
  status->addWidget(_status, 1);
  lines->addWidget(brand);
  lines->addWidget(_titleLine);
  lines->addLayout(status);
  top->addLayout(lines, 1);
  _topChat = new QPushButton(_topBar);
  _topChat->setObjectName(QStringLiteral("cinemaTopChat"));
  _topChat->setStyleSheet(kPillStyle);
  _topChat->setIcon(mavuIcon(QStringLiteral("chat"), Qt::white));
  _topChat->hide();
  connect(_topChat, &QAbstractButton::clicked, this, [this] {
    if (_onWatchTogether) _onWatchTogether();
  });
  top->addWidget(_topChat);
  _lockTop = control("lock_open", "Заблокировать управление", _topBar);
  _lockTop->setObjectName(QStringLiteral("cinemaLock"));
  connect(_lockTop, &QAbstractButton::clicked, this, [this] { lock(); });
  top->addWidget(_lockTop);
  panel->addWidget(_topBar);
  _leaderNote = new QLabel(QString::fromUtf8("Управляет ведущий"), _panel);
  _leaderNote->setObjectName(QStringLiteral("cinemaLeaderNote"));
  _leaderNote->setAlignment(Qt::AlignCenter);
  _leaderNote->setStyleSheet(QStringLiteral("color: white; font-size: 12px; font-weight: 700;"));
  _leaderNote->hide();
  auto* centre = new QHBoxLayout;
  _back = control("replay_10", "Назад 10 секунд", _panel);
  _play = control("play_arrow", "Воспроизвести", _panel);
  _play->setIconSize(44);
  _forward = control("forward_10", "Вперёд 10 секунд", _panel);
  _back->setObjectName(QStringLiteral("cinemaBack10"));
  _forward->setObjectName(QStringLiteral("cinemaForward10"));
  centre->addStretch(1);
  centre->addWidget(_back);
  centre->addSpacing(36);
  centre->addWidget(_play);
  centre->addSpacing(36);
  centre->addWidget(_forward);
  centre->addStretch(1);
  _seek = new QSlider(Qt::Horizontal, _panel);
  _seek->setObjectName(QStringLiteral("cinemaSeekBar"));
  _seek->setAccessibleName(QString::fromUtf8("Позиция"));
  _seek->setFocusPolicy(Qt::StrongFocus);
  auto* bottom = new QHBoxLayout;
  _time = new QLabel(_panel);
  _time->setStyleSheet(QStringLiteral("color: white; font-weight: 600;"));
  _quality = control("high_quality", "Качество видео", _panel);
  _volumeButton = control("volume_up", "Выключить звук", _panel);
  _fullscreen = control("fullscreen", "На весь экран", _panel);
  _settingsButton = control("tune", "Настройки плеера", _panel);
  _lockBottom = control("lock_open", "Заблокировать управление", _panel);
  _lockBottom->setObjectName(QStringLiteral("cinemaLockBottom"));
  connect(_lockBottom, &QAbstractButton::clicked, this, [this] { lock(); });
  _watch = new QPushButton(_panel);
  _watch->setObjectName(QStringLiteral("cinemaWatchTogether"));
  _watch->setStyleSheet(kPillStyle);
  _watch->hide();
  connect(_watch, &QAbstractButton::clicked, this, [this] {
    if (_onWatchTogether) _onWatchTogether();
  });
  bottom->addWidget(_time);
  bottom->addStretch(1);
  bottom->addWidget(_lockBottom);
  bottom->addWidget(_watch);
  bottom->addWidget(_quality);
  bottom->addWidget(_volumeButton);
  bottom->addWidget(_settingsButton);
  bottom->addWidget(_fullscreen);
  // The end of an episode: play it again, or the next one.
  _endOffer = new QWidget(this);
  _endOffer->setObjectName(QStringLiteral("cinemaEndOffer"));
  auto* offer = new QHBoxLayout(_endOffer);
  _replay = control("replay", "Повторить серию", _endOffer);
  _nextButton =
      new MavuButton(QString::fromUtf8("Следующая серия"), MavuButton::Kind::Filled, _endOffer);
  _nextButton->setObjectName(QStringLiteral("cinemaNextEpisode"));
  offer->addStretch(1);
  offer->addWidget(_replay);
  offer->addWidget(_nextButton);
  offer->addStretch(1);
  _endOffer->hide();
  // At the end of the stream toggle seeks to 0 and plays, which makes it serve as the replay
  // action too.
  connect(_replay, &QAbstractButton::clicked, this, [this] { toggle(); });
  connect(_nextButton, &QAbstractButton::clicked, this, [this] {
    if (onNextEpisode) onNextEpisode();
  });
  panel->addStretch(1);
  panel->addWidget(_leaderNote);
  panel->addLayout(centre);
  panel->addStretch(1);
  panel->addWidget(_seek);
  panel->addLayout(bottom);
  column->addWidget(_panel);

  _flash = new SeekFlash(this);
  _flash->setObjectName(QStringLiteral("cinemaSeekFlash"));
  // Clicks pass through the flash, so it does not block repeated double clicks at the same spot.
  _flash->setAttribute(Qt::WA_TransparentForMouseEvents);
  _flash->hide();

  // While locked, the one way back.
  _unlock = new QPushButton(mavuIcon(QStringLiteral("lock"), Qt::white),
                            QString::fromUtf8("Разблокировать"), this);
  // This button sits outside _panel as well, because lock hides the panel and would take its own
  // way out with it.
  _unlock->setObjectName(QStringLiteral("cinemaUnlock"));
  _unlock->setStyleSheet(QStringLiteral(
      "QPushButton { color: white; background: rgba(0, 0, 0, 150); border-radius: 16px; "
      "padding: 6px 14px; } QPushButton:focus { border: 2px solid white; }"));
  _unlock->hide();
  connect(_unlock, &QAbstractButton::clicked, this, [this] { unlock(); });

  connect(_play, &QAbstractButton::clicked, this, [this] { toggle(); });
  connect(_back, &QAbstractButton::clicked, this, [this] { seekBy(-10); });
  connect(_forward, &QAbstractButton::clicked, this, [this] { seekBy(10); });
  connect(_volumeButton, &QAbstractButton::clicked, this, [this] { toggleVolume(); });
  connect(_quality, &QAbstractButton::clicked, this, [this] { chooseQuality(); });
  connect(_settingsButton, &QAbstractButton::clicked, this, [this] { openSettings(); });
  connect(_fullscreen, &QAbstractButton::clicked, this, [this] {
    if (onToggleFullscreen) onToggleFullscreen();
  });
  // While the flag is set, refresh leaves the handle and the time text alone; otherwise a position
  // update from the player would pull the handle from under the pointer.
  connect(_seek, &QSlider::sliderPressed, this, [this] {
    _dragging = true;
    _hide.stop();
  });
  // Dragging only previews the time. The player is not asked to seek until the handle is released.
  connect(_seek, &QSlider::sliderMoved, this, [this](int value) {
    _time->setText(clock(std::chrono::milliseconds(value)) + QStringLiteral(" / ") +
                   clock(std::chrono::milliseconds(_seek->maximum())));
  });
  connect(_seek, &QSlider::sliderReleased, this, [this] {
    // Cleared before scheduleHide, which refuses to start the countdown during a drag.
    _dragging = false;
    if (_canControl && _player) _player->seek(_seek->value() / 1000.0);
    scheduleHide();
  });
  mavuTabInReadingOrder(this);
  // A focused button or the seek bar would take the arrows for themselves
  // (moving the focus, stepping the bar): they stay the player's keys.
  for (QWidget* child : findChildren<QWidget*>()) {
    if (child->focusPolicy() != Qt::NoFocus) child->installEventFilter(this);
  }
  // Comes last because it touches nearly all the widgets built above; with no player yet it shows
  // the zero state.
  refresh();
}

// Hands plain arrows from a focused child to keyPressEvent and returns true so the child does not
// see them. Other keys go on to the child, so Space still presses a focused button.
bool MavuCinemaControls::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool arrow = key->key() == Qt::Key_Left || key->key() == Qt::Key_Right ||
                       key->key() == Qt::Key_Up || key->key() == Qt::Key_Down;
    // The keypad modifier is left out of the mask on purpose of matching: macOS sets it on
    // ordinary arrow keys, and they must still count as plain.
    if (arrow && !(key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier |
                                       Qt::MetaModifier))) {
      keyPressEvent(key);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MavuCinemaControls::setPlayer(MavuMediaPlayer* player) {
  if (_player == player) return;
  // Drops all of the old player's connections to these controls, so its late signals cannot
  // refresh them with the new player's state.
  if (_player) _player->disconnect(this);
  _player = player;
  if (player) {
    // Zero is not remembered here or in the handler below, so unmuting has an audible level to
    // return to.
    if (player->volume() > 0) _lastVolume = player->volume();
    connect(player, &MavuMediaPlayer::positionChanged, this, [this] { refresh(); });
    connect(player, &MavuMediaPlayer::durationChanged, this, [this] { refresh(); });
    connect(player, &MavuMediaPlayer::eofChanged, this, [this] { refresh(); });
    connect(player, &MavuMediaPlayer::speedChanged, this, [this] { refresh(); });
    connect(player, &MavuMediaPlayer::volumeChanged, this, [this](double volume) {
      if (volume > 0) _lastVolume = volume;
      refresh();
    });
    connect(player, &MavuMediaPlayer::pausedChanged, this, [this](bool paused) {
      // A pause brings the controls back, and scheduleHide then leaves them up because nothing is
      // playing. When locked they stay hidden.
      if (paused && !_locked) setShown(true);
      refresh();
      scheduleHide();
    });
  }
  refresh();
  scheduleHide();
}

void MavuCinemaControls::setCanControl(bool canControl) {
  _canControl = canControl;
  refresh();
}

void MavuCinemaControls::setFollower(bool follower) { _leaderNote->setVisible(follower); }

void MavuCinemaControls::setRenditions(QList<CinemaRendition> renditions, QString streamUrl) {
  // The button for choosing quality appears from two renditions on; streamUrl marks the current
  // one in the menu.
  _renditions = std::move(renditions);
  _streamUrl = std::move(streamUrl);
  refresh();
}

void MavuCinemaControls::setFullscreen(bool fullscreen) {
  _fullscreen->setIconName(fullscreen ? QStringLiteral("fullscreen_exit")
                                      : QStringLiteral("fullscreen"));
  _fullscreen->setToolTip(fullscreen ? QString::fromUtf8("Свернуть")
                                     : QString::fromUtf8("На весь экран"));
  _fullscreen->setAccessibleName(_fullscreen->toolTip());
  // placeOverlays reads this flag to choose between the two bars, so it has to be set first.
  _fullscreenOn = fullscreen;
  placeOverlays();
}

void MavuCinemaControls::setRoom(int watchers, std::function<void()> onWatchTogether) {
  // Zero watchers means no room. With a callback the lower button then invites to watch together;
  // from one watcher on, the same button becomes the chat with its count.
  _watchers = std::max(0, watchers);
  _onWatchTogether = std::move(onWatchTogether);
  refresh();
}

QString MavuCinemaControls::roomStatusText(int watchers, bool canControl) {
  return QString::number(watchers) + QString::fromUtf8(" смотрят · ") +
         (canControl ? QString::fromUtf8("вы ведущий") : QString::fromUtf8("в синхроне"));
}

QString MavuCinemaControls::statusText(double rate) {
  const QString speed = rate == 1.0 ? QString::fromUtf8("Обычная скорость")
                                    : QString::fromUtf8("Скорость ") + mavuCinemaRateText(rate) +
                                          QString::fromUtf8("×");
  return speed + QString::fromUtf8(" · пробел — пауза · ← → — ±10 сек");
}

// Exactly one of the two lock buttons is on offer: the top one in fullscreen when the height is
// above 220 px, the bottom one in all other cases.
void MavuCinemaControls::placeOverlays() {
  const bool topBar = _fullscreenOn && height() > 220;
  _topBar->setVisible(topBar);
  _lockBottom->setVisible(!topBar);
  // The button needs its final width before the move, since its right edge is to stand 14 px from
  // the side: at width 400 a 150 px button goes to x = 236.
  _unlock->adjustSize();
  _unlock->move(width() - 14 - _unlock->width(), 12);
  _unlock->raise();
}

void MavuCinemaControls::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeOverlays();
  placeEndOffer();
}

// Both timers are stopped first, so neither a pending tap nor the countdown acts after the lock.
// Focus moves to the controls themselves because the button that was clicked disappears with the
// panel.
void MavuCinemaControls::lock() {
  _hide.stop();
  _tap.stop();
  // Set before refresh, which takes the next-episode offer away while locked.
  _locked = true;
  setShown(false);
  _unlock->show();
  _unlock->raise();
  refresh();
  setFocus(Qt::OtherFocusReason);
}

void MavuCinemaControls::unlock() {
  // Cleared first: refresh may then bring the next-episode offer back, and scheduleHide would not
  // start the countdown under a lock.
  _locked = false;
  _unlock->hide();
  setShown(true);
  refresh();
  scheduleHide();
  setFocus(Qt::OtherFocusReason);
}

// Recomputes the display from scratch, so it can be called after any change and in any number.
// Without a player, position and duration count as 0, which disables play, the steps and the seek
// bar.
void MavuCinemaControls::refresh() {
  const double position = _player ? _player->position() : 0;
  const double duration = _player ? _player->duration() : 0;
  const bool playing = _player && !_player->isPaused() && !_player->isIdle();
  _play->setIconName(playing ? QStringLiteral("pause") : QStringLiteral("play_arrow"));
  _play->setToolTip(playing ? QString::fromUtf8("Пауза") : QString::fromUtf8("Воспроизвести"));
  _play->setAccessibleName(_play->toolTip());
  _play->setEnabled(_canControl && _player);
  _back->setEnabled(_canControl && duration > 0);
  _forward->setEnabled(_canControl && duration > 0);
  // At least 1, so the bar keeps a valid range while the duration is unknown. A film of 90.5 s
  // gives 90500, one slider unit per millisecond.
  const qint64 maximum = std::max<qint64>(1, static_cast<qint64>(duration * 1000));
  _seek->setEnabled(_canControl && duration > 0);
  // The slider holds an int, so the range is capped at INT_MAX milliseconds, a little under 25
  // days.
  _seek->setMaximum(static_cast<int>(std::min<qint64>(maximum, INT_MAX)));
  if (!_dragging) {
    _seek->setValue(static_cast<int>(std::clamp<qint64>(qint64(position * 1000), 0, maximum)));
    _time->setText(clock(std::chrono::milliseconds(_seek->value())) + QStringLiteral(" / ") +
                   clock(std::chrono::milliseconds(qint64(duration * 1000))));
  }
  // Without a player the sound counts as on, so the button offers to mute.
  const bool muted = _player && _player->volume() <= 0;
  _volumeButton->setIconName(muted ? QStringLiteral("volume_off") : QStringLiteral("volume_up"));
  _volumeButton->setToolTip(muted ? QString::fromUtf8("Включить звук")
                                  : QString::fromUtf8("Выключить звук"));
  _volumeButton->setAccessibleName(_volumeButton->toolTip());
  _quality->setVisible(_renditions.size() > 1);
  _titleLine->setText(_title);
  const bool inRoom = _watchers >= 1;
  _status->setText(inRoom ? roomStatusText(_watchers, _canControl)
                          : statusText(_player ? _player->speed() : 1.0));
  _statusIcon->setVisible(inRoom);
  if (inRoom)
    _statusIcon->setPixmap(
        mavuIcon(_canControl ? QStringLiteral("sync") : QStringLiteral("group"), Qt::white)
            .pixmap(12, 12));
  const QString chat = QString::fromUtf8("Чат просмотра · ") + QString::number(_watchers);
  _topChat->setText(chat);
  _topChat->setAccessibleName(chat);
  _topChat->setVisible(_onWatchTogether && inRoom);
  _watch->setText(inRoom ? chat : QString::fromUtf8("Смотреть вместе"));
  _watch->setAccessibleName(_watch->text());
  _watch->setIcon(mavuIcon(inRoom ? QStringLiteral("chat") : QStringLiteral("group"), Qt::white));
  _watch->setVisible(static_cast<bool>(_onWatchTogether));
  // The offer needs the end of the stream, the right to control and a callback for the next
  // episode. The lock suppresses it, because its buttons would otherwise stay usable on the locked
  // picture.
  const bool offerNext = _player && _player->atEnd() && _canControl && onNextEpisode && !_locked;
  _nextButton->setToolTip(_nextLabel.isEmpty() ? QString::fromUtf8("Открыть следующую серию")
                                               : _nextLabel);
  _endOffer->setVisible(offerNext);
  // Placed after the visibility change, since placeEndOffer returns at once for a hidden offer.
  placeEndOffer();
}

// Called again whenever the size, the panel's visibility or the refreshed state changes, as each
// can move the free space. isVisibleTo asks about visibility relative to the controls, so the
// placement also works before the window itself is shown.
void MavuCinemaControls::placeEndOffer() {
  if (!_endOffer->isVisibleTo(this)) return;
  // Between the playback row and the seek bar while the controls show, so
  // it covers none of them; in the middle of the picture otherwise.
  const int h = _endOffer->sizeHint().height();
  int y = (height() - h) / 2;
  if (_visible) {
    // The panel may have been shown a moment ago with its layout still pending; activating it
    // makes the positions read below current.
    _panel->layout()->activate();
    const int below = _play->mapTo(this, QPoint(0, _play->height())).y();
    const int above = _seek->mapTo(this, QPoint(0, 0)).y();
    const int top = _leaderNote->isVisibleTo(this) ? _leaderNote->mapTo(this, QPoint(0, 0)).y()
                                                   : _play->mapTo(this, QPoint(0, 0)).y();
    const int topBar =
        _topBar->isVisibleTo(this) ? _topBar->mapTo(this, QPoint(0, _topBar->height())).y() : 0;
    // With the play button ending at 220, the seek bar starting at 300 and h = 50, the gap of 80
    // is enough and y = 220 + 15 = 235. In a gap of 40 the offer moves above the playback row or
    // the leader's note, but no higher than the top bar's lower edge.
    y = above - below >= h ? below + (above - below - h) / 2 : std::max(topBar, top - h);
  }
  _endOffer->setGeometry(0, y, width(), h);
  _endOffer->raise();
}

// An empty callback withdraws the offer, and an empty label falls back to the general tooltip.
void MavuCinemaControls::setNextEpisode(QString label, std::function<void()> open) {
  _nextLabel = std::move(label);
  onNextEpisode = std::move(open);
  refresh();
}

// Does not look at the lock, so callers must: lock and unlock use it directly, while reveal and
// the tap timer check first. The flag is set before placeEndOffer and the repaint, because both
// read it to tell whether the panel counts.
void MavuCinemaControls::setShown(bool shown) {
  _visible = shown;
  _panel->setVisible(shown);
  placeEndOffer();
  update();
}

// The common ending of user actions: it shows the controls and restarts the countdown, but does
// nothing while locked, so a volume key does not uncover them.
void MavuCinemaControls::reveal() {
  if (_locked) return;
  setShown(true);
  scheduleHide();
}

// Stopping first gives each call a full new interval. When playback is paused or idle the timer is
// not started again, so visible controls stay until playback resumes.
void MavuCinemaControls::scheduleHide() {
  _hide.stop();
  const bool playing = _player && !_player->isPaused() && !_player->isIdle();
  if (playing && !_dragging && !settingsOpen() && !_locked) _hide.start();
}

void MavuCinemaControls::setDubs(QList<CinemaDub> dubs, QString dubLabel,
                                 QList<MavuCinemaAudioDescription> audioTracks) {
  // No refresh is needed: these values are read when openSettings next fills its inputs.
  _dubs = std::move(dubs);
  _dubLabel = std::move(dubLabel);
  _audioTracks = std::move(audioTracks);
}

bool MavuCinemaControls::settingsOpen() const { return _settings && _settings->isOpen(); }

// Returns null when a sheet is already open, so a caller must be ready for that. The inputs are
// copied from the current fields, and the countdown stops so the controls stay behind the sheet.
MavuBottomSheet* MavuCinemaControls::openSettings() {
  if (settingsOpen()) return nullptr;
  _hide.stop();
  MavuCinemaSettingsInputs inputs;
  inputs.title = _title;
  inputs.canControl = _canControl;
  inputs.renditions = _renditions;
  inputs.streamUrl = _streamUrl;
  inputs.fit = _fit;
  inputs.dubs = _dubs;
  inputs.dubLabel = _dubLabel;
  inputs.audioTracks = _audioTracks;
  // The sheet's callbacks may run after the controls are gone; the guarded pointer makes them do
  // nothing then.
  QPointer<MavuCinemaControls> self(this);
  inputs.onFitChanged = [self](MavuCinemaFit fit) {
    if (!self) return;
    // Kept here so that the next sheet opens with the chosen fit.
    self->_fit = fit;
    if (self->onFitChanged) self->onFitChanged(fit);
  };
  // Passed on only when the owner has set a handler; otherwise the input stays empty and the sheet
  // can tell. The callback checks again, as the handler may have been cleared since. The rendition
  // below works the same way.
  if (onDub) {
    inputs.onDub = [self](const CinemaDub& dub) {
      if (self && self->onDub) self->onDub(dub);
    };
  }
  if (onRendition) {
    inputs.onRendition = [self](const QString& url) {
      if (self && self->onRendition) self->onRendition(url);
    };
  }
  MavuBottomSheet* sheet = showMavuCinemaSettings(this, _player, std::move(inputs));
  _settings = sheet;
  // Restarts the countdown that opening the sheet had stopped.
  connect(sheet, &MavuBottomSheet::closed, this, [this] { reveal(); });
  return sheet;
}

// Shared by the play button, the replay button and Space, so the lock and the right to control are
// checked here and not by the callers.
void MavuCinemaControls::toggle() {
  if (_locked || !_canControl || !_player) return;
  // Unpausing at the end would have nothing left to play, so playback starts over from 0.
  if (_player->atEnd()) {
    _player->seek(0);
    _player->play();
  } else {
    _player->setPaused(!_player->isPaused());
  }
  reveal();
}

// Shared by the buttons, the arrows and the double click, with the same checks as toggle. The
// target comes back in milliseconds and the player takes seconds, so 2500 becomes 2.5.
void MavuCinemaControls::seekBy(int seconds) {
  if (_locked || !_canControl || !_player) return;
  const qint64 target = stepTarget(_player->position(), _player->duration(), seconds);
  if (target < 0) return;
  _player->seek(target / 1000.0);
  placeSeekFlash(seconds);
  reveal();
}

void MavuCinemaControls::placeSeekFlash(int seconds) {
  // The sign is written separately, with the typographic minus, and the number goes in as its
  // absolute value so that it does not carry a second one.
  _flash->setText((seconds > 0 ? QStringLiteral("+") : QString(QChar(0x2212))) +
                  QString::number(std::abs(seconds)) + QString::fromUtf8(" сек"));
  // The new text can change the size, and the move below centres the pill by it.
  _flash->adjustSize();
  // 70 % of the half-width to the side of the step, 20 % of the half-height up.
  const double x = width() / 2.0 + (seconds > 0 ? 0.35 : -0.35) * width();
  // In a picture of 800 by 400 a forward step centres the pill at x = 400 + 280 = 680 and a
  // backward one at 120, both at y = 200 - 40 = 160.
  const double y = height() / 2.0 - 0.1 * height();
  _flash->move(qRound(x - _flash->width() / 2.0), qRound(y - _flash->height() / 2.0));
  _flash->show();
  _flash->raise();
  // Restarting the timer keeps a single flash on screen through quick steps; the last one decides
  // when it goes.
  _flashTimer.start();
}

void MavuCinemaControls::setVolume(double volume) {
  // A level of 0 is passed to the player but not remembered, so toggleVolume can restore the one
  // before it.
  if (volume > 0) _lastVolume = volume;
  if (_player) _player->setVolume(volume);
  reveal();
}

void MavuCinemaControls::changeVolume(double step) {
  const double volume = _player ? _player->volume() : 0;
  // The scale runs from 0 to 100: 98 with a step of 5 gives 100, and 3 with a step of -5 gives 0,
  // from which toggleVolume returns to 3.
  setVolume(std::clamp(volume + step, 0.0, 100.0));
}

void MavuCinemaControls::toggleVolume() {
  const double volume = _player ? _player->volume() : 0;
  setVolume(volume > 0 ? 0 : _lastVolume);
}

void MavuCinemaControls::chooseQuality() {
  if (_renditions.size() < 2) return;
  // The menu blocks in exec below, so the countdown is stopped first and reveal starts it again
  // afterwards.
  _hide.stop();
  QMenu menu(this);
  for (const CinemaRendition& rendition : std::as_const(_renditions)) {
    QAction* action =
        menu.addAction(rendition.label.isEmpty() ? QString::fromUtf8("Оригинал") : rendition.label);
    action->setCheckable(true);
    action->setChecked(rendition.url == _streamUrl);
    // The choice is carried by its address and not by its text, since the label may be empty and
    // is then replaced.
    action->setData(rendition.url);
  }
  // Above the button and ending at its right edge: the bottom row ends at
  // the picture's corner.
  const QSize size = menu.sizeHint();
  // The offset is relative to the button's top left corner: a button 40 px wide and a menu of 200
  // by 120 give (-160, -120). Dismissing the menu returns null, and then no callback runs.
  QAction* chosen =
      menu.exec(_quality->mapToGlobal(QPoint(_quality->width() - size.width(), -size.height())));
  if (chosen && onRendition) onRendition(chosen->data().toString());
  reveal();
}

// Receives keys when the controls have focus, and plain arrows from focused children through
// eventFilter. Combinations with a modifier go to the base class, which ignores them so that a
// parent can use them. The lock is enforced inside toggle and seekBy, not here; the volume keys
// work regardless of it.
void MavuCinemaControls::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() &
      (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier)) {
    QWidget::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Space:
      toggle();
      return;
    case Qt::Key_Left:
      seekBy(-10);
      return;
    case Qt::Key_Right:
      seekBy(10);
      return;
    case Qt::Key_Up:
      changeVolume(5);
      return;
    case Qt::Key_Down:
      changeVolume(-5);
      return;
    case Qt::Key_M:
      toggleVolume();
      return;
    case Qt::Key_F:
      if (onToggleFullscreen) onToggleFullscreen();
      return;
    case Qt::Key_Escape:
      // Outside fullscreen, or without a handler, Escape falls through to the base class and stays
      // available to the parent.
      if (_fullscreenOn && onLeaveFullscreen) {
        onLeaveFullscreen();
        return;
      }
      break;
    default:
      break;
  }
  QWidget::keyPressEvent(event);
}

// Clicks on the bare parts of the panel arrive here too, because a plain widget ignores them and
// Qt passes them to its parent.
void MavuCinemaControls::mousePressEvent(QMouseEvent* event) {
  if (!_locked) {
    // Taking the focus makes the keyboard shortcuts work after a click on the picture.
    setFocus(Qt::MouseFocusReason);
    // A tap counts only once it can no longer become a double one.
    if (event->button() == Qt::LeftButton && !_tap.isActive()) {
      _tap.start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    }
  }
  QWidget::mousePressEvent(event);
}

void MavuCinemaControls::mouseDoubleClickEvent(QMouseEvent* event) {
  if (_locked || event->button() != Qt::LeftButton) {
    // The base implementation calls mousePressEvent, so a double click with another button is
    // still treated as a press.
    QWidget::mouseDoubleClickEvent(event);
    return;
  }
  // The first click has already started the timer; without the stop the step would be followed by
  // a flip of the controls.
  _tap.stop();
  // The middle belongs to the right half: at width 800, x = 400 steps forward and x = 399 steps
  // back.
  seekBy(event->position().x() >= width() / 2.0 ? 10 : -10);
}

void MavuCinemaControls::paintEvent(QPaintEvent*) {
  // With the controls hidden nothing is drawn, so the picture carries no shade.
  if (!_visible) return;
  QPainter painter(this);
  // Darkest at the top and bottom, where the title and the seek bar need contrast, and almost
  // clear near the middle: alpha 140, 20 and 170 of 255 are about 55, 8 and 67 %.
  QLinearGradient shade(0, 0, 0, height());
  shade.setColorAt(0, QColor(0, 0, 0, 140));
  shade.setColorAt(0.45, QColor(0, 0, 0, 20));
  shade.setColorAt(1, QColor(0, 0, 0, 170));
  painter.fillRect(rect(), shade);
}
