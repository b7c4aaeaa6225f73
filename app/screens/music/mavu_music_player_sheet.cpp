/*
 * Builds the full player and the broadcast sheet, and holds the coroutines that show them or start
 * a track from someone's status. The constructor creates the lasting widgets once; signals from
 * the player, its backend, the library and the broadcast then all lead to rebuild(), which reads
 * the state afresh and rewrites texts, icons and enabled flags. Only the cover and the seek bar
 * are made anew, by renewTrack(), when the track changes. Button handlers act on the player or
 * open another sheet and leave the display to rebuild(). The showing coroutines stay suspended
 * until their sheet closes.
 */
#include "screens/music/mavu_music_player_sheet.h"

#include <QtCore/QSet>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "l10n/mavu_text.h"
#include "screens/music/mavu_karaoke_sheet.h"
#include "screens/music/mavu_listening_screen.h"
#include "screens/music/mavu_music_artwork.h"
#include "screens/music/mavu_music_broadcast_panel.h"
#include "screens/music/mavu_music_motion.h"
#include "screens/music/mavu_music_player_rules.h"
#include "screens/music/mavu_music_queue_sheet.h"
#include "screens/music/mavu_music_save_track_sheet.h"
#include "screens/music/mavu_music_seek_bar.h"
#include "screens/music/mavu_music_sheet.h"
#include "screens/music/mavu_music_sleep_timer_sheet.h"
#include "screens/music/mavu_music_texts.h"
#include "screens/music/mavu_music_track_info.h"
#include "screens/music/mavu_music_volume.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_track_record.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_pending_section.h"

namespace {

// Players whose full player is open. Entries leave on every outcome of
// showing the sheet; a destroyed player leaves at once, so a new player at
// the same address is never taken for it.
QSet<const QObject*>& visiblePlayers() {
  // The keys serve only as addresses to compare and are not dereferenced, so a key can still be
  // removed after its player has been destroyed.
  static QSet<const QObject*> players;
  return players;
}

// The play button: its icon on a black disc it draws itself (a style sheet's
// background is not drawn by an icon button, so the white icon vanished on a
// light sheet).
class DiscButton : public MavuIconButton {
 public:
  using MavuIconButton::MavuIconButton;

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      // The inner block ends this painter before the base class paints, since Qt allows one active
      // painter on a widget at a time.
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor::fromRgb(qRgb(0, 0, 0)));
      // The shorter side sets the diameter and the rest is split evenly: an 80 by 60 button gets a
      // disc of 60 starting at x = 10.
      const qreal side = qMin(width(), height());
      painter.drawEllipse(QRectF((width() - side) / 2, (height() - side) / 2, side, side));
    }
    MavuIconButton::paintEvent(event);
  }
};

MavuIconButton* iconButton(const QString& objectName, const QString& icon, const QString& tip) {
  // The tip is translated here, so callers pass the Russian source text. The button has no parent
  // until a layout of the page adopts it.
  auto* button = new MavuIconButton(icon, mavuMusicText(tip));
  button->setObjectName(objectName);
  return button;
}

// An outlined button: a small icon in the accent colour above a small label.
QPushButton* shortcutButton(const QString& objectName, const QString& icon, const QString& label) {
  // The label arrives already translated, unlike the tip of iconButton(), because the callers do
  // not all look theirs up with the same function.
  auto* button = new QPushButton(label);
  button->setObjectName(objectName);
  button->setIcon(mavuIcon(icon, MavuColors::secondary()));
  button->setMinimumHeight(52);
  button->setStyleSheet(
      QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 14px; background: %2; }")
          .arg(MavuColors::outline().name(QColor::HexArgb),
               MavuColors::card2().name(QColor::HexArgb)));
  return button;
}

}  // namespace

MavuMusicPlayerSheet::MavuMusicPlayerSheet(MavuMusicPlayer& player, QWidget* parent)
    : QWidget(parent), _player(&player) {
  setObjectName(QStringLiteral("musicPlayerSheet"));
  setAccessibleName(mavuMusicText(QStringLiteral("Музыкальный плеер")));
  _pages = new QStackedLayout(this);
  _empty = new QLabel(mavuMusicText(QStringLiteral("Выберите трек")));
  _empty->setObjectName(QStringLiteral("playerEmpty"));
  _empty->setAlignment(Qt::AlignCenter);
  // The empty label must be added before the track page: rebuild() and showsTrack() rely on the
  // indices 0 for empty and 1 for track.
  _pages->addWidget(_empty);

  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  // The header stays; cover and controls scroll below it.
  auto* header = new QHBoxLayout;
  auto* headerTexts = new QVBoxLayout;
  auto* heading = mavuMusicPlainLabel(QStringLiteral("playerHeading"), true);
  heading->setText(mavuMusicText(QStringLiteral("Музыкальный плеер")));
  headerTexts->addWidget(heading);
  auto* stateRow = new QHBoxLayout;
  stateRow->addWidget(new MusicEqualizer(player));
  _state = mavuMusicPlainLabel(QStringLiteral("playerState"));
  stateRow->addWidget(_state, 1);
  headerTexts->addLayout(stateRow);
  header->addLayout(headerTexts, 1);
  auto* broadcast = iconButton(QStringLiteral("playerBroadcast"), QStringLiteral("sensors"),
                               QStringLiteral("Трансляция музыки"));
  auto* sleep = iconButton(QStringLiteral("playerSleep"), QStringLiteral("bedtime"),
                           QStringLiteral("Таймер сна"));
  auto* collapse =
      iconButton(QStringLiteral("playerCollapse"), QStringLiteral("keyboard_arrow_down"),
                 QStringLiteral("Свернуть плеер"));
  header->addWidget(broadcast);
  header->addWidget(sleep);
  header->addWidget(collapse);
  column->addLayout(header);

  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // Tab goes through the controls, not the scrolling frame.
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* body = new QWidget;
  _body = new QBoxLayout(QBoxLayout::TopToBottom, body);
  // The frame lays the page out at its own full width even when its scroll
  // bar shows: the right edge keeps clear of the bar.
  _body->setContentsMargins(0, 8, scroll->verticalScrollBar()->sizeHint().width(), 0);
  _body->setSpacing(16);
  _artworkBox = new QWidget;
  _artworkBox->setObjectName(QStringLiteral("playerArtworkBox"));
  auto* artworkLayout = new QVBoxLayout(_artworkBox);
  artworkLayout->setContentsMargins(0, 0, 0, 0);
  // The cover box is item 0 of the body and the controls are item 1. applyWidth() sets their
  // stretch by these indices, so an item inserted before them would take the wrong share.
  _body->addWidget(_artworkBox, 0, Qt::AlignHCenter | Qt::AlignTop);
  // Paused, the cover stands a little smaller.
  _coverScale.setDuration(360);
  _coverScale.setEasingCurve(QEasingCurve::OutCubic);
  // Equal ends and time 0 give the animation a current value before its first run, so coverScale()
  // reads 1.0 when placeCover() asks for it early. No animation is started here.
  _coverScale.setStartValue(1.0);
  _coverScale.setEndValue(1.0);
  _coverScale.setCurrentTime(0);
  connect(&_coverScale, &QVariantAnimation::valueChanged, this, [this] { placeCover(); });

  auto* controls = new QWidget;
  auto* controlColumn = new QVBoxLayout(controls);
  controlColumn->setContentsMargins(0, 0, 0, 0);
  auto* titleRow = new QHBoxLayout;
  _titleBlock = new QWidget;
  _titleBlock->setObjectName(QStringLiteral("playerTitleBlock"));
  auto* titleTexts = new QVBoxLayout(_titleBlock);
  titleTexts->setContentsMargins(0, 0, 0, 0);
  _title = mavuMusicPlainLabel(QStringLiteral("playerTitle"), true);
  _title->setFont(mavuMusicScaledFont(_title->font(), 1.4));
  _title->setWordWrap(true);
  _artist = mavuMusicPlainLabel(QStringLiteral("playerArtist"));
  _album = mavuMusicPlainLabel(QStringLiteral("playerAlbum"));
  titleTexts->addWidget(_title);
  titleTexts->addWidget(_artist);
  titleTexts->addWidget(_album);
  titleRow->addWidget(_titleBlock, 1);
  auto* info =
      iconButton(QStringLiteral("playerInfo"), QStringLiteral("info"), QStringLiteral("О треке"));
  auto* favorite = iconButton(QStringLiteral("playerFavorite"), QStringLiteral("favorite_border"),
                              QStringLiteral("В любимые"));
  titleRow->addWidget(info);
  titleRow->addWidget(favorite);
  controlColumn->addLayout(titleRow);
  // An empty slot that holds the seek bar's place between the titles and the transport row.
  // renewTrack() fills it, as the bar is replaced with the track.
  _seekSlot = new QVBoxLayout;
  controlColumn->addLayout(_seekSlot);

  auto* transport = new QHBoxLayout;
  auto* shuffle = iconButton(QStringLiteral("playerShuffle"), QStringLiteral("shuffle"),
                             QStringLiteral("Перемешать следующие треки"));
  auto* previous = iconButton(QStringLiteral("playerPrevious"), QStringLiteral("skip_previous"),
                              QStringLiteral("Предыдущий"));
  auto* play =
      new DiscButton(QStringLiteral("play_arrow"), mavuMusicText(QStringLiteral("Слушать")));
  play->setObjectName(QStringLiteral("playerPlay"));
  play->setFixedSize(60, 60);
  play->setColor(Qt::white);
  auto* next = iconButton(QStringLiteral("playerNext"), QStringLiteral("skip_next"),
                          QStringLiteral("Следующий"));
  auto* repeat = iconButton(QStringLiteral("playerRepeat"), QStringLiteral("repeat"),
                            QStringLiteral("Повтор выключен"));
  // A stretch before each button and one after the last make six equal gaps around five buttons.
  // The cast gives the braced list a single element type, without which the loop would not
  // compile.
  for (MavuIconButton* button :
       {shuffle, previous, static_cast<MavuIconButton*>(play), next, repeat}) {
    transport->addStretch(1);
    transport->addWidget(button);
  }
  transport->addStretch(1);
  controlColumn->addLayout(transport);
  _error = new QLabel;
  _error->setObjectName(QStringLiteral("playerError"));
  _error->setTextFormat(Qt::PlainText);
  _error->setWordWrap(true);
  controlColumn->addWidget(_error);
  _volume = new MavuMusicVolume(player);
  controlColumn->addWidget(_volume);

  auto* shortcuts = new QHBoxLayout;
  auto* karaoke = shortcutButton(QStringLiteral("playerKaraoke"), QStringLiteral("lyrics"),
                                 mavuMusicText(QStringLiteral("Караоке")));
  auto* playlists =
      shortcutButton(QStringLiteral("playerPlaylists"), QStringLiteral("playlist_add"),
                     mavuBrowseText(QStringLiteral("Плейлисты")));
  _sound = shortcutButton(QStringLiteral("playerSound"), QStringLiteral("volume_up"),
                          mavuMusicText(QStringLiteral("Звук")));
  for (QPushButton* button : {karaoke, playlists, _sound}) shortcuts->addWidget(button, 1);
  controlColumn->addLayout(shortcuts);

  _queueTile = mavuMusicTile(QStringLiteral("playerQueueTile"), QStringLiteral("queue_music"),
                             &_queueTitle, &_queueSubtitle);
  _queueSubtitle->setWordWrap(false);
  _queueTile->setMinimumHeight(60);
  _queueTile->setToolTip(mavuMusicText(QStringLiteral("Открыть очередь")));
  _queueTile->setAccessibleName(_queueTile->toolTip());
  controlColumn->addWidget(_queueTile);
  controlColumn->addStretch(1);
  _body->addWidget(controls, 1);
  scroll->setWidget(body);
  mavuMusicSheetSurface(scroll);
  column->addWidget(scroll, 1);
  _pages->addWidget(page);

  // Actions: every press reads the player as it is now.
  const auto run = [this](QCoro::Task<> (MavuMusicPlayer::*action)(), const char* what) {
    if (_player) mavuLaunch(_player, ((*_player).*action)(), what);
  };
  connect(collapse, &QAbstractButton::clicked, this, &MavuMusicPlayerSheet::collapseRequested);
  connect(previous, &QAbstractButton::clicked, this,
          [run] { run(&MavuMusicPlayer::previous, "Player previous"); });
  connect(play, &QAbstractButton::clicked, this,
          [run] { run(&MavuMusicPlayer::toggle, "Player toggle"); });
  connect(next, &QAbstractButton::clicked, this,
          [run] { run(&MavuMusicPlayer::next, "Player next"); });
  connect(shuffle, &QAbstractButton::clicked, this, [this] {
    if (_player) _player->shuffleUpcoming();
  });
  connect(repeat, &QAbstractButton::clicked, this, [this] {
    if (_player) _player->cycleRepeat();
  });
  connect(favorite, &QAbstractButton::clicked, this, [this] {
    // The current track is looked up at the press, so the heart applies to what the player holds
    // then, not to the id last drawn. Without a track the press does nothing.
    if (_player && _player->currentRecord()) {
      _player->library().toggleFavorite(_player->currentRecord()->id());
    }
  });
  connect(info, &QAbstractButton::clicked, this, [this] {
    if (_player && _player->currentRecord())
      open(mavuShowTrackInfo(this, *_player->currentRecord()), "Track info");
  });
  connect(sleep, &QAbstractButton::clicked, this, [this] {
    if (_player) open(mavuShowPlayerSleepTimer(this, *_player), "Sleep timer");
  });
  connect(_sound, &QAbstractButton::clicked, this, [this] {
    if (_player) open(mavuShowPlayerVolume(this, *_player), "Player volume");
  });
  connect(playlists, &QAbstractButton::clicked, this, [this] {
    if (_player && _player->currentRecord()) {
      open(mavuShowPlayerPlaylists(this, *_player, _player->currentRecord()->id()), "Save track");
    }
  });
  connect(_queueTile, &QAbstractButton::clicked, this, [this] {
    if (_player) open(mavuShowMusicQueue(this, *_player), "Play queue");
  });
  connect(broadcast, &QAbstractButton::clicked, this, [this] {
    if (_player) {
      // A copy of the current track, or an empty record without one. The broadcast sheet falls
      // back on it if the player has no current track later, while that sheet is still open.
      const MavuTrackRecord current =
          _player->currentRecord() ? *_player->currentRecord() : MavuTrackRecord();
      open(showMavuMusicBroadcast(this, *_player, current), "Music broadcast");
    }
  });
  connect(karaoke, &QAbstractButton::clicked, this, [this] {
    if (_player) open(showMavuMusicKaraoke(this, *_player), "Karaoke");
  });

  // Four sources, because no single one is relied on for everything shown: the play state is read
  // from the backend, the heart from the library, and the cast button's colour and tip from the
  // broadcast. The sheet is the receiver, so the connections end with it.
  connect(&player, &MavuMusicPlayer::changed, this, &MavuMusicPlayerSheet::rebuild);
  connect(&player.mediaPlayer(), &MavuMusicBackend::playingChanged, this,
          &MavuMusicPlayerSheet::rebuild);
  connect(&player.library(), &MavuMusicLibrary::changed, this, &MavuMusicPlayerSheet::rebuild);
  connect(&player.broadcast(), &MavuMusicBroadcast::changed, this, &MavuMusicPlayerSheet::rebuild);
  mavuOnThemeChange(this, [this] {
    // A colour written into a style sheet is fixed text and does not follow the theme by itself,
    // so these labels get theirs again on a change.
    for (QLabel* label : {_state, _artist, _album, _queueSubtitle, _empty}) {
      label->setStyleSheet(mavuMusicMutedStyle());
    }
    _error->setStyleSheet(QStringLiteral("color: #d32f2f;"));
    if (auto* play = button(QStringLiteral("playerPlay"))) {
      // The primary colour under a black veil of alpha 0x35.
      const QColor base = MavuColors::primary();
      const qreal veil = 0x35 / 255.0;
      const QColor dark = QColor::fromRgbF(base.redF() * (1 - veil), base.greenF() * (1 - veil),
                                           base.blueF() * (1 - veil));
      play->setStyleSheet(QStringLiteral("background: %1; border-radius: 30px;").arg(dark.name()));
    }
  });
  // Has to follow the building of the whole page: rebuild() finds the buttons by object name among
  // the children and uses the results without a null check. The tab order comes after it, since
  // rebuild() may add a seek bar.
  rebuild();
  mavuTabInReadingOrder(this);
}

void MavuMusicPlayerSheet::open(QCoro::Task<> task, const char* what) {
  // Launched with the sheet as the owner argument, because these tasks show further sheets on top
  // of this one.
  mavuLaunch(this, std::move(task), what);
}

MavuIconButton* MavuMusicPlayerSheet::button(const QString& objectName) const {
  // Searches all descendants and yields null for an unknown name. The play button is found too, as
  // its class derives from MavuIconButton. Renaming a button in the constructor means changing the
  // name in rebuild() as well.
  return findChild<MavuIconButton*>(objectName);
}

QPushButton* MavuMusicPlayerSheet::shortcut(const QString& objectName) const {
  return findChild<QPushButton*>(objectName);
}

bool MavuMusicPlayerSheet::showsTrack() const { return _pages->currentIndex() == 1; }
QString MavuMusicPlayerSheet::stateText() const { return _state->text(); }
QString MavuMusicPlayerSheet::titleText() const { return _title->text(); }
QString MavuMusicPlayerSheet::artistText() const { return _artist->text(); }
QString MavuMusicPlayerSheet::albumText() const {
  // Tests the explicit hidden flag, not visibility on screen, so the answer is right before the
  // sheet is shown. The test is needed because the hidden label may still hold text: a track with
  // a year but no album leaves « · 1999» in it.
  return _album->isHidden() ? QString() : _album->text();
}
QString MavuMusicPlayerSheet::queueTitle() const { return _queueTitle->text(); }
QString MavuMusicPlayerSheet::queueSubtitle() const { return _queueSubtitle->text(); }
QString MavuMusicPlayerSheet::errorText() const {
  return _error->isHidden() ? QString() : _error->text();
}

void MavuMusicPlayerSheet::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The order matters: placeCover() computes its inset from the box width that applyWidth() may
  // just have changed.
  applyWidth();
  placeCover();
}

void MavuMusicPlayerSheet::applyWidth() {
  const bool wide = width() >= kWideWidth;
  // The first call falls through and sets up the layout in full. Later calls do so only when the
  // width crosses kWideWidth; otherwise a narrow sheet just refits the cover to its height.
  if (_widthKnown && wide == _wide) {
    if (!wide && _artwork) {
      // About a third of the height, kept within 118 to 256: a height of 600 gives 198, 300 gives
      // 99 and so 118, and 900 gives 297 and so 256.
      const int side = qBound(118, qRound(0.33 * height()), 256);
      _artworkBox->setFixedSize(side, side);
    }
    return;
  }
  _widthKnown = true;
  _wide = wide;
  _body->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  // Side by side, cover and controls share the width 4 to 5. Stacked, the cover takes no spare
  // height and the controls take all of it.
  _body->setStretch(0, wide ? 4 : 0);
  _body->setStretch(1, wide ? 5 : 1);
  const int side = wide ? 320 : qBound(118, qRound(0.33 * height()), 256);
  _artworkBox->setFixedSize(side, side);
  // Exactly one way to the volume shows at a time: the slider row in a wide sheet, the button that
  // opens the volume sheet in a narrow one.
  _volume->setVisible(wide);
  _sound->setVisible(!wide);
}

qreal MavuMusicPlayerSheet::coverScale() const { return _coverScale.currentValue().toReal(); }

void MavuMusicPlayerSheet::scaleCover(qreal scale) {
  // Compares with the target and not with the size reached so far. rebuild() calls this on every
  // signal, and a call with the same target must not restart an animation that is still running.
  if (qFuzzyCompare(_coverScale.endValue().toReal(), scale)) return;
  // Read before the values below are replaced, so a pause pressed while the cover is still growing
  // shrinks it from the size it has then, without a jump.
  const qreal from = coverScale();
  _coverScale.stop();
  // Under reduced motion the start equals the target. Setting the time to 0 then puts the current
  // value there at once, and the animation is not started.
  _coverScale.setStartValue(mavuReducedMotion() ? scale : from);
  _coverScale.setEndValue(scale);
  _coverScale.setCurrentTime(0);
  if (!mavuReducedMotion()) _coverScale.start();
}

void MavuMusicPlayerSheet::placeCover() {
  // The cover shrinks about its centre inside its box.
  const int inset = qRound(_artworkBox->width() * (1 - coverScale()) / 2);
  // Only the margins change while the box keeps its fixed size, so the controls beside or below it
  // do not move during the animation.
  _artworkBox->layout()->setContentsMargins(inset, inset, inset, inset);
}

void MavuMusicPlayerSheet::renewTrack(const QString& id) {
  // Recorded before anything else, also when there is no track: an empty id together with the null
  // pointers below makes the next rebuild() with a track create the widgets again. The old ones
  // are deleted ahead of the early return, so an empty player keeps neither cover nor seek bar.
  _shownId = id;
  delete _artwork;
  _artwork = nullptr;
  delete _seek;
  _seek = nullptr;
  if (!_player || !_player->currentRecord()) return;
  auto* disc = new MusicDisc(*_player);
  _artwork = new MavuMusicArtwork(*_player, *_player->currentRecord(), 30, 640, disc);
  _artwork->setObjectName(QStringLiteral("player-cover-") + id);
  _artworkBox->layout()->addWidget(_artwork);
  // Every new track fades its cover and its texts in.
  mavuMusicFadeIn(_artwork, 0.0, 320);
  mavuMusicFadeIn(_titleBlock, 0.55, 200);
  _seek = new MavuMusicSeekBar(*_player, false);
  _seekSlot->addWidget(_seek);
  // Qt puts a new widget at the end of the focus chain, so without this Tab would reach the new
  // seek bar after the buttons that stand below it.
  mavuTabInReadingOrder(this);
}

void MavuMusicPlayerSheet::rebuild() {
  if (!_player) return;
  MavuMusicPlayer& player = *_player;
  const MavuTrackRecord* current = player.currentRecord();
  _pages->setCurrentIndex(current ? 1 : 0);
  if (!current) {
    // Drops the last track's widgets once; with the id cleared, further signals from an empty
    // player do nothing here. The labels keep their old texts, which the empty page hides.
    if (!_shownId.isEmpty()) renewTrack(QString());
    return;
  }
  // Runs before the cover is made, so that on the first pass it goes into a box that already has
  // its size.
  applyWidth();
  const MavuTrackRecord& track = *current;
  const QString id = track.id();
  // Comparing ids keeps the cover and the seek bar through signals about the same track, such as a
  // pause, and so does not repeat the fade. The second test covers a record with an empty id,
  // which would equal the id of an empty sheet.
  if (id != _shownId || !_artwork) renewTrack(id);
  const bool playing = player.mediaPlayer().playing();
  scaleCover(playing ? 1.0 : kPausedCoverScale);
  // Called here as well as from the animation, because under reduced motion no animation runs to
  // apply the new scale.
  placeCover();
  // Wave mode is tested first, so a paused wave still reads «Моя волна»; the play button's icon is
  // what shows the pause.
  _state->setText(mavuMusicText(player.waveMode() ? QStringLiteral("Моя волна")
                                : playing         ? QStringLiteral("Сейчас играет")
                                                  : QStringLiteral("На паузе")));
  _title->setText(player.currentTitle());
  _artist->setText(mavuMusicArtistLine(track));
  // Only a text album makes the line; a numeric year is left out of it.
  const std::optional<QString> album = track.albumText();
  QString albumLine = album.value_or(QString());
  if (const std::optional<QString> year = track.yearText())
    albumLine += QStringLiteral(" · ") + *year;
  _album->setText(albumLine);
  // Depends on the album alone. An album «A» with the year text 1999 reads «A · 1999», while a
  // year without an album stays hidden.
  _album->setVisible(album.has_value());

  const MavuMusicQueueView queue = MavuMusicQueueView::of(player);
  const int upcoming = int(queue.upcoming.size());
  const bool signedIn = player.api().isAuthenticated();
  MavuMusicBroadcast& broadcast = player.broadcast();
  MavuIconButton* cast = button(QStringLiteral("playerBroadcast"));
  cast->setEnabled(signedIn);
  // The tip follows status() and the colour below follows enabled(). They are separate values, so
  // the button can be coloured while its tip still reads «Трансляция музыки».
  cast->setToolTip(mavuMusicText(broadcast.status()
                                     ? QStringLiteral("Музыка транслируется в статус")
                                     : QStringLiteral("Трансляция музыки")));
  cast->setColor(broadcast.enabled() ? MavuColors::secondary() : QColor());
  const bool sleeping = mavuMusicSleepActive(player);
  MavuIconButton* sleep = button(QStringLiteral("playerSleep"));
  sleep->setIconName(sleeping ? QStringLiteral("timer") : QStringLiteral("bedtime"));
  sleep->setColor(sleeping ? MavuColors::secondary() : QColor());
  sleep->setToolTip(mavuMusicText(sleeping ? QStringLiteral("Таймер сна включён")
                                           : QStringLiteral("Таймер сна")));
  const bool favorite = player.library().isFavorite(id);
  MavuIconButton* heart = button(QStringLiteral("playerFavorite"));
  heart->setIconName(favorite ? QStringLiteral("favorite") : QStringLiteral("favorite_border"));
  heart->setColor(MavuColors::secondary());
  heart->setToolTip(
      mavuMusicText(favorite ? QStringLiteral("Убрать из любимых") : QStringLiteral("В любимые")));
  // A single upcoming track has no order to change, so two are needed. In wave mode the button
  // stays on whatever the queue holds.
  button(QStringLiteral("playerShuffle"))->setEnabled(upcoming >= 2 || player.waveMode());
  button(QStringLiteral("playerPrevious"))->setEnabled(player.hasPrevious());
  button(QStringLiteral("playerNext"))->setEnabled(player.hasNext());
  MavuIconButton* play = button(QStringLiteral("playerPlay"));
  play->setIconName(playing ? QStringLiteral("pause") : QStringLiteral("play_arrow"));
  play->setToolTip(mavuMusicText(playing ? QStringLiteral("Пауза") : QStringLiteral("Слушать")));
  MavuIconButton* repeat = button(QStringLiteral("playerRepeat"));
  repeat->setIconName(player.repeatOne() ? QStringLiteral("repeat_one") : QStringLiteral("repeat"));
  repeat->setColor(player.repeatOne() || player.repeatAll() ? MavuColors::secondary()
                                                            : MavuColors::muted());
  repeat->setToolTip(mavuMusicRepeatText(player.repeatOne(), player.repeatAll()));
  // Must come after all the tips are set, since it copies them: an icon has no text for a screen
  // reader, and the name has to change with the state, as from «Слушать» to «Пауза». The search is
  // recursive and includes icon buttons inside child widgets.
  for (MavuIconButton* each : findChildren<MavuIconButton*>()) {
    each->setAccessibleName(each->toolTip());
  }
  _error->setText(player.error().value_or(QString()));
  _error->setVisible(player.error().has_value());

  _queueTitle->setText(upcoming == 0 ? mavuMusicText(QStringLiteral("Очередь воспроизведения"))
                                     : mavuMusicText(QStringLiteral("В очереди · ")) +
                                           mavuMusicTrackCount(upcoming));
  // Wave mode comes before the empty check, so its line shows even with nothing queued, while the
  // title above still goes by the count.
  if (player.waveMode()) {
    _queueSubtitle->setText(mavuMusicText(QStringLiteral("Моя волна · случайный порядок")));
  } else if (upcoming == 0) {
    _queueSubtitle->setText(mavuMusicText(QStringLiteral("Нет следующих треков")));
  } else {
    // The entries of upcoming are indices into records(), not queue positions. With order [4, 2,
    // 7] and track 2 playing, this reads record 7. The branch above ensures that there is a first
    // entry.
    _queueSubtitle->setText(mavuMusicText(QStringLiteral("Далее · ")) +
                            player.records().at(queue.upcoming.first()).title());
  }
}

bool mavuMusicPlayerVisible(const MavuMusicPlayer& player) {
  return visiblePlayers().contains(&player);
}

QCoro::Task<> showMavuMusicPlayer(QWidget* context, MavuMusicPlayer& player) {
  // A second request while the sheet is open ends at once; its caller does not wait for the open
  // sheet to close.
  if (!context || mavuMusicPlayerVisible(player)) co_return;
  const QObject* key = &player;
  visiblePlayers().insert(key);
  // Cleared in every outcome, and at once when the player goes away.
  struct Clear {
    const QObject* key;
    QMetaObject::Connection gone;
    // Lives in the coroutine's frame, so it runs on a normal end, on an exception and when the
    // suspended coroutine is destroyed. The connection was made without a receiver object, so
    // nothing else would cut it while the player lives.
    ~Clear() {
      QObject::disconnect(gone);
      visiblePlayers().remove(key);
    }
  } clear{key,
          QObject::connect(&player, &QObject::destroyed, [key] { visiblePlayers().remove(key); })};
  auto* content = new MavuMusicPlayerSheet(player);
  QPointer<MavuBottomSheet> sheet = mavuOpenMusicSheet(context, player, content, 0.92, 1000);
  QObject::connect(content, &MavuMusicPlayerSheet::collapseRequested, sheet,
                   &MavuBottomSheet::close);
  auto closing = mavuMusicSheetClosed(sheet);
  // Suspending here keeps the guard above alive, so the player counts as visible until its sheet
  // has closed.
  co_await std::move(closing);
}

QCoro::Task<> playMavuMusicStatus(QWidget* context, MavuMusicPlayer& player,
                                  MavuActivityStatus status) {
  // Taken before the first suspension: the screen or the player may be destroyed while the track
  // is starting, and the plain pointer and reference could not tell.
  QPointer<QWidget> screen(context);
  QPointer<MavuMusicPlayer> music(&player);
  bool started = false;
  if (status.canListen()) {
    auto starting = player.playStatusTrack(MavuActivityStatus::musicTrackId(status.trackId()));
    started = co_await std::move(starting);
  }
  // Covers both a status that cannot be listened to and a start that failed. It precedes the check
  // for a vanished screen, so the caller gets the error in either case.
  if (!started) throw MavuApiException(QStringLiteral("Трек сейчас недоступен"));
  // With the screen or the player gone there is nowhere to show the sheet, and that is not treated
  // as an error.
  if (!screen || !music) co_return;
  auto showing = showMavuMusicPlayer(screen, *music);
  co_await std::move(showing);
}

QCoro::Task<> showMavuMusicBroadcast(QWidget* context, MavuMusicPlayer& player,
                                     MavuTrackRecord fallback) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("musicBroadcastSheet"));
  content->setAccessibleName(mavuMusicText(QStringLiteral("Трансляция музыки")));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto* title = mavuMusicPlainLabel(QStringLiteral("broadcastTitle"), true);
  title->setText(mavuMusicText(QStringLiteral("Трансляция музыки")));
  column->addWidget(title);
  // The sheet's panel has no tap action: it is where a tap would lead.
  column->addWidget(new MavuMusicBroadcastPanel(player));
  QLabel* togetherTitle = nullptr;
  QLabel* togetherSubtitle = nullptr;
  QPushButton* together =
      mavuMusicTile(QStringLiteral("broadcastTogether"), QStringLiteral("headset"), &togetherTitle,
                    &togetherSubtitle);
  togetherTitle->setText(mavuMusicText(QStringLiteral("Слушать вместе")));
  column->addWidget(together);
  QPointer<MavuMusicPlayer> guard(&player);
  // Evaluated anew on each call, so the subtitle and the press go by the track of that moment. The
  // player's current track takes precedence: if it is unpublished the result is empty, even when
  // the fallback is published. The fallback is captured by value, as the connections below keep
  // their own copies.
  const auto roomTrack = [guard, fallback]() -> std::optional<MavuTrackRecord> {
    if (!guard) return std::nullopt;
    const MavuTrackRecord record = guard->currentRecord() ? *guard->currentRecord() : fallback;
    if (!record.isPublished() || !MavuTrackRecord::isServiceId(record.id())) return std::nullopt;
    return record;
  };
  const auto show = [together, togetherTitle, togetherSubtitle, roomTrack] {
    togetherSubtitle->setText(mavuMusicText(
        roomTrack() ? QStringLiteral("Открыть комнату с этим треком и пригласить друга")
                    : QStringLiteral("Выбрать трек из каталога для комнаты")));
    together->setAccessibleName(togetherTitle->text() + QStringLiteral(". ") +
                                togetherSubtitle->text());
  };
  // With the content as receiver the connection ends when the content is destroyed, so the label
  // pointers captured in the lambda are not used after that.
  QObject::connect(&player, &MavuMusicPlayer::changed, content, show);
  // The first call fills in the subtitle and the accessible name before the sheet opens; otherwise
  // they would wait for the player's next change.
  show();
  QPointer<MavuBottomSheet> sheet = mavuOpenMusicSheet(context, player, content, 0, 520);
  QPointer<QWidget> anchor(context);
  // A published track opens its room at once; any other opens the picker.
  QObject::connect(together, &QAbstractButton::clicked, content, [guard, anchor, sheet, roomTrack] {
    if (!guard || !anchor) return;
    const std::optional<MavuTrackRecord> track = roomTrack();
    // The sheet closes first, and the room or the picker then opens from the screen beneath it,
    // which is why the context is kept as the anchor.
    if (sheet) sheet->close();
    MavuApi& api = guard->api();
    const MavuListeningServices services{MavuMusicOperations(api), MavuCinemaOperations(api),
                                         MavuPeopleOperations(api)};
    // Without a suitable track the user picks one from the catalogue, as the subtitle announced.
    if (!track) {
      mavuOpenListeningPicker(anchor, services);
      return;
    }
    MavuListeningRoomArgs args;
    args.trackId = track->id();
    args.title = track->title();
    args.artist = track->artist();
    args.cover = track->cover();
    mavuOpenListeningRoom(anchor, services, std::move(args));
  });
  auto closing = mavuMusicSheetClosed(sheet);
  co_await std::move(closing);
}
