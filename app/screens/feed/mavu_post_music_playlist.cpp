/*
 * Builds a column of labels and buttons once, from the tracks the state holds at construction, and
 * afterwards changes only their look. Clicks go to the state, which answers through its signals: a
 * change runs refresh(), a message becomes a snack bar. restyle() holds the label colours that
 * depend on the theme alone, while refresh() holds what depends on the player, so a theme change
 * runs both. The frame and the circle under the play-all button are painted by the block itself,
 * not by the child widgets.
 */
#include "screens/feed/mavu_post_music_playlist.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/feed/mavu_feed_texts.h"
#include "services/appearance/mavu_appearance.h"
#include "services/feed/mavu_feed_rules.h"
#include "services/feed/mavu_post_playlist_state.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_row_mirror.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

// The header's art: a diagonal gradient from the primary colour to dark
// violet with a white queue-music icon.
class PlaylistArt : public QWidget {
 public:
  explicit PlaylistArt(QWidget* parent) : QWidget(parent) { setFixedSize(48, 48); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The gradient runs from the top left corner to the bottom right one, so it follows the
    // widget's size.
    QLinearGradient fill(0, 0, width(), height());
    fill.setColorAt(0, MavuColors::primary());
    fill.setColorAt(1, QColor::fromRgba(0xFF3E2D77));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect(), 14, 14);
    // The 24 px icon is centred in the 48 px square: (48 - 24) / 2 = 12 on each side.
    mavuPaintIcon(painter, MavuRowMirror(*this).place(QRectF(12, 12, 24, 24)),
                  QStringLiteral("queue_music"), Qt::white);
  }
};

}  // namespace

// Takes the state over from the caller. The rows are made here and nowhere else, so tracks that
// the state gained later would get no row.
MavuPostMusicPlaylist::MavuPostMusicPlaylist(std::unique_ptr<MavuPostPlaylistState> state,
                                             QWidget* parent)
    : QFrame(parent), _state(state.release()) {
  // From here Qt's parent link owns the state, since the unique_ptr has given it up and the member
  // is a plain pointer.
  _state->setParent(this);
  setObjectName(QStringLiteral("postPlaylist"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(8);
  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  _art = new PlaylistArt(this);
  header->addWidget(_art);
  auto* words = new QVBoxLayout;
  words->setSpacing(1);
  _kind = mavuNamedPlainLabel(this, "postPlaylistKind");
  _kind->setText(mavuFeedText("Музыка"));
  words->addWidget(_kind);
  _title = mavuNamedPlainLabel(this, "postPlaylistTitle");
  _title->setText(_state->title());
  // An explicit minimum replaces the one a label derives from its text, so a long title is cut off
  // instead of forcing the whole block wider. The track names below get the same.
  _title->setMinimumWidth(40);
  words->addWidget(_title);
  _count = mavuNamedPlainLabel(this, "postPlaylistCount");
  // Counts the whole list, not just the rows shown: with 7 tracks it says 7 while four rows
  // follow.
  _count->setText(QString::number(_state->tracks().size()) + mavuFeedText(" песен · MAVU Музыка"));
  words->addWidget(_count);
  header->addLayout(words, 1);
  _playAll =
      new MavuIconButton(QStringLiteral("play_arrow"), mavuFeedText("Слушать плейлист"), this);
  _playAll->setObjectName(QStringLiteral("postPlaylistPlay"));
  _playAll->setColor(Qt::white);
  _playAll->setFixedSize(40, 40);
  connect(_playAll, &MavuIconButton::clicked, this,
          [this] { mavuLaunch(_state, _state->playAll(), "Post playlist"); });
  header->addWidget(_playAll);
  _busy = new MavuCircularProgress(17, this);
  _busy->setColour(QColor(Qt::white));
  header->addWidget(_busy);
  column->addLayout(header);

  // With no tracks there are no rows, and the line would separate the header from nothing.
  if (!_state->tracks().isEmpty()) {
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("postPlaylistLine"));
    line->setFixedHeight(1);
    column->addWidget(line);
  }
  const QList<MavuTrackRecord>& list = _state->tracks();
  for (qsizetype i = 0; i < std::min<qsizetype>(4, list.size()); ++i) {
    // A copy rather than a reference: the click handler below captures it and runs long after this
    // loop has ended.
    const MavuTrackRecord track = list.at(i);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* note = new QLabel(this);
    note->setObjectName(QStringLiteral("postPlaylistNote"));
    row->addWidget(note);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    QLabel* name = mavuNamedPlainLabel(this, "postPlaylistTrack");
    name->setText(mavu::feed::trackTitle(track.map()));
    name->setMinimumWidth(40);
    texts->addWidget(name);
    // Titles, artists and buttons are each appended once per row, so the same index means the same
    // track in all three lists.
    _trackTitles.append(name);
    QLabel* artist = mavuNamedPlainLabel(this, "postPlaylistArtist");
    const QString who = track.artist().trimmed();
    artist->setText(who);
    // An artist that is blank after trimming hides its label, so the row takes the height of the
    // title alone.
    artist->setVisible(!who.isEmpty());
    texts->addWidget(artist);
    _trackArtists.append(artist);
    row->addLayout(texts, 1);
    auto* control = new MavuIconButton(QStringLiteral("play_circle_filled"),
                                       mavuFeedText("Слушать песню"), this);
    control->setObjectName(QStringLiteral("postPlaylistTrackPlay"));
    // The handler stays the same whether the button shows play or pause; refresh() swaps only the
    // icon and the words.
    connect(control, &MavuIconButton::clicked, this,
            [this, track] { mavuLaunch(_state, _state->playTrack(track), "Post track"); });
    row->addWidget(control);
    _trackButtons.append(control);
    column->addLayout(row);
  }
  // Tells how many tracks got no row: 7 tracks give 7 - 4 = 3. With four or fewer the pointer
  // stays null, which restyle() checks for.
  if (list.size() > 4) {
    _more = mavuNamedPlainLabel(this, "postPlaylistMore");
    _more->setText(mavuFeedText("Ещё ") + QString::number(list.size() - 4) +
                   mavuFeedText(" песен"));
    // Lines the text up with the track titles: 17 px of note icon plus 8 px of row spacing make
    // 25.
    _more->setContentsMargins(25, 0, 0, 0);
    column->addWidget(_more);
  }
  connect(_state, &MavuPostPlaylistState::changed, this, &MavuPostMusicPlaylist::refresh);
  connect(_state, &MavuPostPlaylistState::message, this,
          [this](const QString& text) { MavuSnackBar::show(this, text); });
  // Both are needed: the track buttons take their theme colour in refresh(), not in restyle().
  mavuOnThemeChange(this, [this] {
    restyle();
    refresh();
  });
  restyle();
  refresh();
}

// This body runs before the base class deletes the child objects, so the state is still alive for
// the call.
MavuPostMusicPlaylist::~MavuPostMusicPlaylist() { _state->setShown(false); }

void MavuPostMusicPlaylist::restyle() {
  const QString muted = MavuColors::muted().name();
  const QString accent = MavuColors::secondary().name();
  _kind->setStyleSheet(QStringLiteral("color: %1; font-size: 10px; font-weight: 800;").arg(accent));
  _title->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; font-weight: 800;")
                            .arg(MavuColors::text().name()));
  _count->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(muted));
  if (_more) _more->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(muted));
  for (QLabel* name : _trackTitles)
    name->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 700;")
                            .arg(MavuColors::text().name()));
  for (QLabel* artist : _trackArtists)
    artist->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(muted));
  // The notes and the line have no members and are found by object name, so a rename in the
  // constructor must be repeated here. The note is a finished pixmap in one colour and has to be
  // drawn again for a new theme.
  for (QLabel* note : findChildren<QLabel*>(QStringLiteral("postPlaylistNote")))
    note->setPixmap(mavuIcon(QStringLiteral("music_note"), MavuColors::secondary()).pixmap(17, 17));
  for (QFrame* line : findChildren<QFrame*>(QStringLiteral("postPlaylistLine")))
    line->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(MavuColors::outline().name()));
}

// Brings the controls in line with the state. It can run any number of times, as it sets every
// value anew and creates nothing.
void MavuPostMusicPlaylist::refresh() {
  const bool player = _state->hasPlayer();
  _playAll->setEnabled(player);
  // The play-all button and the progress ring take turns in the header: exactly one of them is
  // switched on, depending on isBusy().
  _playAll->setVisible(!_state->isBusy());
  _busy->setVisible(_state->isBusy());
  const QList<MavuTrackRecord>& list = _state->tracks();
  for (qsizetype i = 0; i < _trackButtons.size(); ++i) {
    MavuIconButton* control = _trackButtons.at(i);
    // Button i stands for track i, so the state's list must keep its order and never become
    // shorter than the rows built from it.
    const bool playing = _state->isPlaying(list.at(i));
    control->setEnabled(player);
    control->setIconName(playing ? QStringLiteral("pause_circle_filled")
                                 : QStringLiteral("play_circle_filled"));
    control->setToolTip(mavuFeedText(playing ? "Пауза" : "Слушать песню"));
    control->setAccessibleName(control->toolTip());
    control->setColor(MavuColors::secondary());
  }
  // The circle behind the play-all button belongs to this widget's painting, so a change in that
  // button's visibility or enabled state needs a repaint here too.
  update();
}

void MavuPostMusicPlaylist::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool classic = MavuAppearance::instance().designValue() == MavuDesign::Classic;
  const qreal radius = classic ? 17 : 12;
  painter.setBrush(MavuColors::card2());
  painter.setPen(classic ? QPen(MavuColors::outline(), 1) : QPen(Qt::NoPen));
  // The half pixel inset keeps the 1 px border inside the widget: at a width of 300 the path runs
  // from 0.5 to 299.5 and the stroke covers 0 to 300.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  // The play-all button is a filled circle behind its white icon.
  if (_playAll->isVisible()) {
    painter.setPen(Qt::NoPen);
    QColor fill = MavuColors::primary();
    // The fill is faded by hand, since disabling the button has no effect on what its parent
    // paints.
    if (!_playAll->isEnabled()) fill.setAlphaF(0.4);
    painter.setBrush(fill);
    // The button is a direct child, so its geometry is already in this widget's coordinates, and
    // its fixed 40 by 40 size makes the ellipse a circle. Children paint after their parent, which
    // puts the icon on top.
    painter.drawEllipse(QRectF(_playAll->geometry()));
  }
}
