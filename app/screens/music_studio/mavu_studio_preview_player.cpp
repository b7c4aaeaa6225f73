/*
 * Mirrors the studio playback object in a row of controls and sends clicks back to it or to the
 * music player behind it. The playback's changed signal runs sync(), which reads the state again;
 * the click handlers don't update the widgets themselves. Texts and button states are refreshed on
 * each visible pass, while the version chips and the seek bar stay until a remembered key,
 * _chipsShown or _seekId, differs. This way an ordinary update doesn't replace a control the user
 * is working with.
 */
#include "screens/music_studio/mavu_studio_preview_player.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/music/mavu_music_seek_bar.h"
#include "screens/music_studio/mavu_music_studio_playback.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_icons.h"

namespace {

// The tip doubles as the accessible name, since a button with only an icon has no text for a
// screen reader.
QToolButton* iconButton(const QString& icon, const QString& tip, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setIcon(mavuIcon(icon, mavuTheme().scheme.onSurface));
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  return button;
}

}  // namespace

MavuStudioPreviewPlayer::MavuStudioPreviewPlayer(MavuMusicStudioPlayback& playback, bool compact,
                                                 QWidget* parent)
    : QWidget(parent), _playback(playback), _compact(compact) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 6, 12, 6);
  auto* row = new QHBoxLayout;
  _previous = iconButton(QStringLiteral("skip_previous"), QStringLiteral("Предыдущий трек"), this);
  _play = iconButton(QStringLiteral("play_arrow"), QStringLiteral("Слушать"), this);
  row->addWidget(_previous);
  row->addWidget(_play);
  auto* texts = new QVBoxLayout;
  _title = new QLabel(this);
  _title->setTextFormat(Qt::PlainText);
  _line = new QLabel(this);
  _line->setTextFormat(Qt::PlainText);
  texts->addWidget(_title);
  texts->addWidget(_line);
  row->addLayout(texts, 1);
  _next = iconButton(QStringLiteral("skip_next"), QStringLiteral("Следующий трек"), this);
  _close = iconButton(QStringLiteral("close"), QStringLiteral("Скрыть плеер"), this);
  row->addWidget(_next);
  row->addWidget(_close);
  column->addLayout(row);
  _chips = new QWidget(this);
  _chipRow = new QHBoxLayout(_chips);
  _chipRow->setContentsMargins(0, 0, 0, 0);
  column->addWidget(_chips);
  _seekBox = new QVBoxLayout;
  column->addLayout(_seekBox);

  // The player is fetched at the time of the click and may be null; the click then does nothing.
  connect(_previous, &QToolButton::clicked, this, [this] {
    if (MavuMusicPlayer* player = _playback.player())
      mavuLaunch(player, player->previous(), "studio preview previous");
  });
  connect(_next, &QToolButton::clicked, this, [this] {
    if (MavuMusicPlayer* player = _playback.player())
      mavuLaunch(player, player->next(), "studio preview next");
  });
  connect(_play, &QToolButton::clicked, this, [this] {
    const std::optional<QString> id = _playback.currentId();
    if (!id) return;
    // With a queue position the player itself is toggled. Without one the current track is started
    // through the playback, and the versions are passed along so that they stay available for
    // comparison.
    if (_playback.queuePosition()) {
      if (MavuMusicPlayer* player = _playback.player())
        mavuLaunch(player, player->toggle(), "studio preview toggle");
    } else {
      mavuLaunch(&_playback, _playback.play(*id, _playback.previewVersions()),
                 "studio preview play");
    }
  });
  connect(_close, &QToolButton::clicked, this, [this] { _playback.hidePreview(); });
  connect(&_playback, &MavuMusicStudioPlayback::changed, this, &MavuStudioPreviewPlayer::sync);
  sync();
}

void MavuStudioPreviewPlayer::setCompact(bool compact) {
  if (_compact == compact) return;
  _compact = compact;
  // The chips depend on the form, so the remembered key is dropped to force a rebuild. While the
  // preview is hidden sync() returns early, and the rebuild waits until it is shown.
  _chipsShown.clear();
  sync();
}

void MavuStudioPreviewPlayer::sync() {
  const bool shown = _playback.previewShown();
  setVisible(shown);
  // A hidden preview keeps its old content; the pass that shows it again brings it up to date.
  if (!shown) return;
  MavuMusicPlayer* player = _playback.player();
  const std::optional<QString> id = _playback.currentId();
  const std::optional<int> position = _playback.queuePosition();
  const bool queue = position.has_value();
  const bool playing = player && player->playing();
  _previous->setVisible(queue && !_compact);
  // Without a queue value_or(0) gives 0 and the button is off. In a queue of three, position 0
  // disables this button and position 2 disables the next one, as 2 + 1 is not below 3.
  _previous->setEnabled(position.value_or(0) > 0);
  _next->setVisible(queue);
  // The queue test must come first, because the position may be dereferenced only when it holds a
  // value.
  _next->setEnabled(queue && *position + 1 < _playback.studioQueueIds().size());
  _play->setIcon(mavuIcon(playing ? QStringLiteral("pause") : QStringLiteral("play_arrow"),
                          mavuTheme().scheme.onSurface));
  _play->setToolTip(playing ? QStringLiteral("Пауза") : QStringLiteral("Слушать"));
  _play->setAccessibleName(_play->toolTip());
  _play->setEnabled(!_playback.startingTrackId());
  _title->setText(player ? player->currentTitle() : QString());
  _line->setText(_playback.previewLine());
  _line->setVisible(!_line->text().isEmpty());

  // Version chips, rebuilt only when the versions or the current one change.
  const auto& versions = _playback.previewVersions();
  // Current id, form and version ids make up the key: track a in the full form with versions a and
  // b gives "a,0,a,b". It has at least two parts and so is not empty, which makes the first
  // visible pass build the chips.
  QStringList signature{id.value_or(QString()), QString::number(_compact)};
  for (const MavuStudioPreviewVersion& version : versions) signature.append(version.id);
  const QString chipsShown = signature.join(QLatin1Char(','));
  if (chipsShown != _chipsShown) {
    _chipsShown = chipsShown;
    while (QLayoutItem* item = _chipRow->takeAt(0)) {
      // deleteLater() keeps a chip alive until control is back in the event loop, in case this
      // pass was set off by that chip's own click. The trailing stretch has no widget, only an
      // item to delete.
      if (QWidget* widget = item->widget()) widget->deleteLater();
      delete item;
    }
    if (!_compact && versions.size() >= 2) {
      for (const MavuStudioPreviewVersion& version : versions) {
        auto* chip = new MavuChip(
            version.source ? QStringLiteral("Оригинал")
                           : QStringLiteral("Вариант %1").arg(version.variant.value_or(1)),
            _chips);
        chip->setCheckable(true);
        chip->setChecked(version.id == id);
        // The version is captured by copy, because the loop's reference is gone by the time of the
        // click.
        connect(chip, &QAbstractButton::clicked, this, [this, version] {
          MavuMusicPlayer* current = _playback.player();
          if (!current || _playback.startingTrackId()) return;
          // Passes the player's present position along with the new version, so the comparison can
          // go on from the same moment of the song.
          mavuLaunch(&_playback,
                     _playback.play(version.id, _playback.previewVersions(), std::nullopt,
                                    current->position()),
                     "studio preview version");
        });
        _chipRow->addWidget(chip);
      }
      _chipRow->addStretch(1);
    }
  }
  _chips->setVisible(!_compact && versions.size() >= 2);
  // The starting state is not part of the chips' key, so it is applied on each visible pass. The
  // children include the layout too, hence the cast.
  for (QObject* child : _chips->children()) {
    if (auto* chip = qobject_cast<MavuChip*>(child)) chip->setEnabled(!_playback.startingTrackId());
  }
  // A fresh seek bar for every track.
  const QString seekId = _compact ? QString() : id.value_or(QString());
  // The compact form counts as an empty id, so switching to it removes the bar and switching back
  // makes a new one.
  if (seekId != _seekId) {
    _seekId = seekId;
    if (_seek) _seek->deleteLater();
    _seek = nullptr;
    if (!seekId.isEmpty() && player) {
      _seek = new MavuMusicSeekBar(*player, false, this);
      _seekBox->addWidget(_seek);
    }
  }
}
