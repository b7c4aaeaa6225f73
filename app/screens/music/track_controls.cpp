/*
 * Builds a card for one track and then keeps its play button in step with the player. The title,
 * artist and cover are fixed at construction, so another track needs a new card. Presses go out
 * through the callbacks and change nothing here by themselves: the icon turns only when the player
 * reports a change of its playing or completed state, which leads to follow.
 */
#include "screens/music/track_controls.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "screens/music/mavu_music_artwork.h"
#include "screens/music/mavu_music_sheet.h"
#include "screens/music/mavu_music_texts.h"
#include "services/music/mavu_music_backend.h"
#include "services/music/mavu_track_record.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_icon_button.h"

// The cover is returned without a parent; the layout it is added to gives it one, and with that an
// owner.
QWidget* listeningTrackCover(const QUrl& site, const QString& address, int side) {
  auto* cover = new MavuMusicArtwork(site, address, 9, side * 2, mavuMusicNoteTile(true));
  cover->setObjectName(QStringLiteral("listeningCover"));
  cover->setFixedSize(side, side);
  return cover;
}

QString TrackControls::time(qint64 milliseconds) {
  return mavuMusicTime(std::chrono::milliseconds(milliseconds));
}

TrackControls::TrackControls(MavuMusicBackend& player, const QUrl& site, Track track, bool enabled,
                             std::function<void()> toggle, std::function<void()> next,
                             MavuMusicSeekBar::Seek seek, QWidget* parent)
    : QFrame(parent), _player(&player), _enabled(enabled) {
  setObjectName(QStringLiteral("listeningTrackControls"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 12, 14, 8);
  column->setSpacing(6);
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  row->addWidget(listeningTrackCover(site, track.cover, 46));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new QLabel(track.title);
  title->setObjectName(QStringLiteral("listeningTitle"));
  // Markup in a track's title is shown as typed instead of being rendered.
  title->setTextFormat(Qt::PlainText);
  title->setWordWrap(true);
  // Room for two lines: a line spacing of 17 gives 36 pixels, and the rest of a longer title is
  // cut off.
  title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  texts->addWidget(title);
  // A blank artist gets no label, so the column has no empty line under the title.
  if (!track.artist.trimmed().isEmpty()) {
    auto* artist = mavuMusicPlainLabel(QStringLiteral("listeningArtist"));
    artist->setText(track.artist.trimmed());
    texts->addWidget(artist);
    mavuOnThemeChange(artist, [artist] {
      // HexArgb keeps the colour's alpha, which the default name() would drop.
      artist->setStyleSheet(
          QStringLiteral("color: %1;").arg(MavuColors::muted().name(QColor::HexArgb)));
    });
  }
  // The stretch gives the spare width to the texts, so the cover and buttons keep their own sizes.
  row->addLayout(texts, 1);
  _play = new MavuIconButton(QStringLiteral("play_arrow"), {});
  _play->setObjectName(QStringLiteral("listeningPlay"));
  _play->setEnabled(enabled);
  // An empty callback is accepted, and the press then does nothing.
  connect(_play, &QAbstractButton::clicked, this, [toggle = std::move(toggle)] {
    if (toggle) toggle();
  });
  row->addWidget(_play);
  // Without a callback there is no button at all, so nextButton() stays null and the click handler
  // needs no check of its own.
  if (next) {
    _next = new MavuIconButton(QStringLiteral("skip_next"),
                               mavuMusicText(QStringLiteral("Включить следующий трек")));
    _next->setObjectName(QStringLiteral("listeningNext"));
    connect(_next, &QAbstractButton::clicked, this, [next = std::move(next)] { next(); });
    row->addWidget(_next);
  }
  column->addLayout(row);
  _seek = new MavuMusicSeekBar(player, std::move(seek), false);
  _seek->setControlsEnabled(enabled);
  column->addWidget(_seek);
  mavuOnThemeChange(this, [this] {
    // The selector names this frame alone, so the background and the rounding do not spread to the
    // child widgets.
    setStyleSheet(QStringLiteral("#listeningTrackControls { background: %1; border-radius: 14px; }")
                      .arg(MavuColors::card().name(QColor::HexArgb)));
    _play->setColor(MavuColors::primary());
  });
  connect(&player, &MavuMusicBackend::playingChanged, this, &TrackControls::follow);
  connect(&player, &MavuMusicBackend::completedChanged, this, &TrackControls::follow);
  // The signals tell only of later changes, so the first icon and tooltip have to be set here.
  follow();
}

void TrackControls::follow() {
  // Completion outranks playing, so a track that has reached its end offers play again. A player
  // that has gone counts as not playing.
  const bool playing = _player && _player->playing() && !_player->completed();
  _play->setIconName(playing ? QStringLiteral("pause") : QStringLiteral("play_arrow"));
  const QString tip = mavuMusicText(playing ? QStringLiteral("Пауза для всех")
                                            : QStringLiteral("Запустить для всех"));
  _play->setToolTip(tip);
  _play->setAccessibleName(tip);
}
