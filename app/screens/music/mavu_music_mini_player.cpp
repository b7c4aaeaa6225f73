/*
 * Shows the current track in a slim bar and turns clicks, keys and swipes on it into player
 * actions. When the session's player changes, the widgets tied to the old one are dropped and
 * signals are connected to the new one. Each player signal then leads to one refresh, which hides
 * the bar without a track, rebuilds the seek bar and cover when the track id differs, and updates
 * the texts and buttons. Width is handled apart from that, by the window's size, and runs on both
 * refresh and resize.
 */
#include "screens/music/mavu_music_mini_player.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QStyleHints>

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>

#include "base/mavu_launch.h"
#include "screens/music/mavu_music_artwork.h"
#include "screens/music/mavu_music_motion.h"
#include "screens/music/mavu_music_player_sheet.h"
#include "screens/music/mavu_music_queue_sheet.h"
#include "screens/music/mavu_music_seek_bar.h"
#include "screens/music/mavu_music_sheet.h"
#include "screens/music/mavu_music_texts.h"
#include "screens/music/mavu_music_volume.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_music_session.h"
#include "services/music/mavu_track_record.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"

namespace {

// Narrower windows than this get the compact bar, with a smaller cover.
constexpr int kCompactWidth = 390;
constexpr int kMiniPlayerCover = 42;
constexpr int kCompactCover = 36;

QLabel* lineLabel(const QString& objectName) {
  auto* label = new QLabel;
  label->setObjectName(objectName);
  // Titles and artists come from the server: never markup.
  label->setTextFormat(Qt::PlainText);
  // The ignored width lets a long title be cut off instead of widening the bar and pushing the
  // buttons out.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

}  // namespace

// The session is held by reference and must outlive this widget. The seek slot stays empty here,
// since the seek bar, cover and volume need a player and are made later.
MavuMusicMiniPlayer::MavuMusicMiniPlayer(MavuMusicSession& session, QWidget* parent)
    : QWidget(parent), _session(session) {
  setObjectName(QStringLiteral("musicMiniPlayer"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(8, 2, 8, 0);
  outer->setSpacing(0);
  _seekSlot = new QVBoxLayout;
  outer->addLayout(_seekSlot);
  auto* row = new QHBoxLayout;
  _rowLayout = row;
  row->setContentsMargins(6, 0, 0, 6);
  row->setSpacing(4);
  outer->addLayout(row);

  // The track area: a click, Enter or a quick upward swipe opens the player.
  _area = new QWidget;
  _area->setObjectName(QStringLiteral("miniTrackArea"));
  _area->setFocusPolicy(Qt::StrongFocus);
  _area->setToolTip(mavuMusicText(QStringLiteral("Развернуть плеер")));
  _area->setAccessibleName(_area->toolTip());
  // Keys and mouse events of the area, a plain widget, are handled in this object's eventFilter.
  _area->installEventFilter(this);
  _longPress.setSingleShot(true);
  _longPress.setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
  // The flag is set before the action runs, so the release that follows is swallowed and doesn't
  // open the player too.
  connect(&_longPress, &QTimer::timeout, this, [this] {
    _longPressed = true;
    if (_longPressAction) _longPressAction();
  });
  auto* areaRow = new QHBoxLayout(_area);
  areaRow->setContentsMargins(0, 0, 0, 0);
  areaRow->setSpacing(10);
  _areaLayout = areaRow;
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  _title = lineLabel(QStringLiteral("miniTitle"));
  QFont bold = _title->font();
  bold.setBold(true);
  _title->setFont(bold);
  _artist = lineLabel(QStringLiteral("miniArtist"));
  texts->addWidget(_title);
  texts->addWidget(_artist);
  areaRow->addLayout(texts, 1);
  for (QWidget* inner : {static_cast<QWidget*>(_title), static_cast<QWidget*>(_artist)}) {
    // Presses on the labels must land on the area, or its event filter wouldn't see them.
    inner->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  row->addWidget(_area, 1);

  _previous = new MavuIconButton(QStringLiteral("skip_previous"),
                                 mavuMusicText(QStringLiteral("Предыдущий трек")));
  _previous->setObjectName(QStringLiteral("miniPrevious"));
  _play = new MavuIconButton(QStringLiteral("play_arrow"),
                             mavuMusicText(QStringLiteral("Воспроизвести")));
  _play->setObjectName(QStringLiteral("miniPlay"));
  _next = new MavuIconButton(QStringLiteral("skip_next"),
                             mavuMusicText(QStringLiteral("Следующий трек")));
  _next->setObjectName(QStringLiteral("miniNext"));
  _queue = new MavuIconButton(QStringLiteral("queue_music"),
                              mavuMusicText(QStringLiteral("Открыть очередь")));
  _queue->setObjectName(QStringLiteral("miniQueue"));
  for (MavuIconButton* button : {_previous, _play, _next, _queue}) row->addWidget(button);
  connect(_queue, &QAbstractButton::clicked, this, [this] {
    if (_player) mavuLaunch(this, mavuShowMusicQueue(this, *_player), "Mini player queue");
  });

  // Shared by the three transport buttons: it takes a pointer to a player coroutine and launches
  // it with the player, not this bar, as the owner. Without a player the click does nothing.
  const auto run = [this](QCoro::Task<> (MavuMusicPlayer::*action)(), const char* what) {
    if (!_player) return;
    auto task = ((*_player).*action)();
    mavuLaunch(_player, std::move(task), what);
  };
  connect(_previous, &QAbstractButton::clicked, this,
          [run] { run(&MavuMusicPlayer::previous, "Mini player previous"); });
  connect(_play, &QAbstractButton::clicked, this,
          [run] { run(&MavuMusicPlayer::toggle, "Mini player toggle"); });
  connect(_next, &QAbstractButton::clicked, this,
          [run] { run(&MavuMusicPlayer::next, "Mini player next"); });
  connect(&_session, &MavuMusicSession::playerChanged, this, &MavuMusicMiniPlayer::bindPlayer);
  mavuOnThemeChange(this, [this] {
    _artist->setStyleSheet(
        QStringLiteral("color: %1;").arg(MavuColors::muted().name(QColor::HexArgb)));
    // The icon is white because paintEvent draws a dark filled circle behind it. The update() call
    // repaints that circle and the card in the new theme's colours.
    _play->setColor(Qt::white);
    update();
  });
  mavuTabInReadingOrder(this);
  // The session may already have a player, for which no change signal would come.
  bindPlayer();
}

// The two heights differ by 6, as do the two cover sizes, 42 and 36.
QSize MavuMusicMiniPlayer::sizeHint() const { return {320, _compact ? 76 : 82}; }

void MavuMusicMiniPlayer::openPlayer() {
  if (_player) mavuLaunch(this, showMavuMusicPlayer(this, *_player), "Full player");
}

// Upward speed is negative. Moving up 30 pixels in 200 ms gives -150 and opens the player; the
// same 30 in 300 ms gives -100 and doesn't. Exactly -120 isn't enough.
void MavuMusicMiniPlayer::dragEnded(qreal velocity) {
  // Slow or downward drags do nothing; the open flag keeps repeats to one sheet.
  if (velocity < kSwipeVelocity) openPlayer();
}

bool MavuMusicMiniPlayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _area) {
    switch (event->type()) {
      case QEvent::KeyPress: {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        const int key = keyEvent->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
          openPlayer();
          return true;
        }
        // The keyboard's long press.
        const bool shiftF10 = key == Qt::Key_F10 && keyEvent->modifiers() == Qt::ShiftModifier;
        // Without a long-press action these keys fall through to the default handling. Shift must
        // be the sole modifier for F10.
        if ((key == Qt::Key_Menu || shiftF10) && _longPressAction) {
          _longPressAction();
          return true;
        }
        break;
      }
      case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        _pressAt = mouse->globalPosition();
        _pressMs = mouse->timestamp();
        _longPressed = false;
        // The timer runs only when there is an action, so without one a long hold still ends as a
        // click.
        if (_longPressAction) _longPress.start();
        return true;
      }
      case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPointF moved = mouse->globalPosition() - _pressAt;
        // A drag is no long press.
        if (qAbs(moved.x()) >= 8 || qAbs(moved.y()) >= 8) _longPress.stop();
        break;
      }
      case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Stopped first, so that a short click doesn't fire the long press after the button is up.
        _longPress.stop();
        if (_longPressed) {
          // The press already ran its action: the release opens nothing.
          _longPressed = false;
          _pressMs = -1;
          return true;
        }
        // A negative time means no press is pending, so a stray release is left to the default
        // handling.
        if (_pressMs < 0) break;
        const QPointF moved = mouse->globalPosition() - _pressAt;
        // At least 1 ms, because the speed below divides by it and both events may carry the same
        // timestamp.
        const qint64 elapsed = qMax<qint64>(1, qint64(mouse->timestamp()) - _pressMs);
        _pressMs = -1;
        if (qAbs(moved.y()) < 8 && qAbs(moved.x()) < 8) {
          openPlayer();
        } else if (qAbs(moved.y()) >= qAbs(moved.x())) {
          // Pixels per millisecond times 1000: 40 pixels up in 160 ms gives -250. A mostly
          // sideways drag reaches neither branch and does nothing.
          dragEnded(moved.y() * 1000.0 / elapsed);
        }
        return true;
      }
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Order matters here: the old player's signals are cut first, then the widgets built on it are
// deleted, and only then is the new player taken. If the old player was already destroyed, Qt has
// dropped its connections itself.
void MavuMusicMiniPlayer::bindPlayer() {
  if (_player) {
    disconnect(_player, nullptr, this, nullptr);
    disconnect(&_player->mediaPlayer(), nullptr, this, nullptr);
  }
  delete _seek;
  // Cleared at once, as are the cover and volume below, because other methods test these pointers
  // before use.
  _seek = nullptr;
  delete _cover;
  _cover = nullptr;
  delete _volume;
  _volume = nullptr;
  // Forgetting the id makes refresh() build a seek bar and cover for the new player even if it
  // plays the same track.
  _shownId.clear();
  _player = _session.player();
  if (_player) {
    _volume = new MavuMusicVolume(*_player);
    _volume->setFixedWidth(154);
    _rowLayout->addWidget(_volume);
  }
  if (_player) {
    connect(_player, &MavuMusicPlayer::changed, this, &MavuMusicMiniPlayer::refresh);
    // The backend's own play state turns the button even between changes.
    connect(&_player->mediaPlayer(), &MavuMusicBackend::playingChanged, this,
            &MavuMusicMiniPlayer::refresh);
  }
  refresh();
}

// Brings the bar in line with the player and may be called at any time. Changes within one track
// keep the seek bar, so a drag in progress goes on; a different id replaces it.
void MavuMusicMiniPlayer::refresh() {
  const MavuTrackRecord* track = _player ? _player->currentRecord() : nullptr;
  // Hidden takes no space in the home's column. Shown only inside a parent:
  // a parentless widget shown would become a window of its own.
  if (!track) {
    hide();
    return;
  }
  if (parentWidget()) show();
  const QString id = track->id();
  if (id != _shownId) {
    // A new bar per track: a drag never carries over.
    _shownId = id;
    delete _seek;
    _seek = new MavuMusicSeekBar(*_player, true);
    _seekSlot->addWidget(_seek);
    // The new seek bar joins the end of the focus chain, so the tab order has to be set again.
    mavuTabInReadingOrder(this);
    delete _cover;
    _cover =
        new MavuMusicArtwork(*_player, MavuTrackRecord(*track), 10, 128, mavuMusicNoteTile(true));
    _cover->setObjectName(QStringLiteral("miniCover"));
    _cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The size is set here because applyWidth() returns early while the compact state is unchanged
    // and would leave a new cover unsized.
    const int side = _compact ? kCompactCover : kMiniPlayerCover;
    _cover->setFixedSize(side, side);
    // Index 0 puts the cover before the texts, which have been in the layout since construction.
    _areaLayout->insertWidget(0, _cover);
    mavuMusicFadeIn(_area, 0.5, 180);
  }
  applyWidth();
  _title->setText(_player->currentTitle());
  const QString artist = MavuTrackRecord(*track).artist();
  _artist->setText(artist.isEmpty() ? QStringLiteral("MAVU") : artist);
  // The icon follows the backend's play state, and the tooltip and accessible name are set with it
  // so that all three name the same action.
  const bool playing = _player->mediaPlayer().playing();
  _play->setIconName(playing ? QStringLiteral("pause") : QStringLiteral("play_arrow"));
  const QString tip =
      mavuMusicText(playing ? QStringLiteral("Пауза") : QStringLiteral("Воспроизвести"));
  _play->setToolTip(tip);
  _play->setAccessibleName(tip);
  _previous->setEnabled(_player->hasPrevious());
  _next->setEnabled(_player->hasNext());
}

void MavuMusicMiniPlayer::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Showing depends on having a parent, so a bar that got its track before its parent appears now.
  if (event->type() == QEvent::ParentChange) refresh();
}

void MavuMusicMiniPlayer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyWidth();
}

// Measures the whole window, not the bar. At 860 the volume shows and at 859 it hides; 390 is
// still the regular layout and 389 is compact.
void MavuMusicMiniPlayer::applyWidth() {
  const QWidget* top = window();
  // Done before the early return below, since crossing 860 doesn't change the compact state.
  if (_volume) _volume->setVisible(top && top->width() >= kVolumeWidth);
  const bool compact = top && top->width() < kCompactWidth;
  if (compact == _compact) return;
  _compact = compact;
  const int side = compact ? 4 : 8;
  layout()->setContentsMargins(side, 2, side, 0);
  const int cover = compact ? kCompactCover : kMiniPlayerCover;
  if (_cover) _cover->setFixedSize(cover, cover);
  // sizeHint() depends on the compact flag, so the parent layout must be told to ask again.
  updateGeometry();
}

void MavuMusicMiniPlayer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(MavuColors::outline(), 1));
  painter.setBrush(MavuColors::card());
  // The half-pixel inset centres the 1 pixel outline on whole pixels and keeps it inside the
  // widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 17, 17);
  // The filled play button: the primary colour under a black veil of alpha 0x35.
  const QRectF play = QRectF(_play->geometry()).adjusted(2, 2, -2, -2);
  painter.setPen(Qt::NoPen);
  painter.setBrush(MavuColors::primary());
  painter.drawEllipse(play);
  // The veil covers 53 of 255, about a fifth: a channel of 200 comes out near 158. Child widgets
  // paint after their parent, so the button's icon lands on top.
  painter.setBrush(QColor(0, 0, 0, 0x35));
  painter.drawEllipse(play);
}
