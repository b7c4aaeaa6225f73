/*
 * Lets the user tick where a track is saved, and also opens the volume sheet. A tick is written to
 * the library at once, and rebuild() then sets the boxes from what the library reports, so the
 * library and not the widget decides the final state. Playlist boxes listen to their toggled
 * signal, which is why rebuild() must silence them while it sets them.
 */
#include "screens/music/mavu_music_save_track_sheet.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "l10n/mavu_text.h"
#include "screens/music/mavu_music_player_rules.h"
#include "screens/music/mavu_music_sheet.h"
#include "screens/music/mavu_music_texts.h"
#include "screens/music/mavu_music_volume.h"
#include "services/music/mavu_music_library.h"
#include "services/music/mavu_music_player.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_snack_bar.h"

MavuMusicSaveTrackSheet::MavuMusicSaveTrackSheet(MavuMusicLibrary& library, QString trackId,
                                                 QWidget* parent)
    : QWidget(parent), _library(&library), _trackId(std::move(trackId)) {
  setObjectName(QStringLiteral("musicSaveTrack"));
  setAccessibleName(mavuMusicText(QStringLiteral("Сохранить трек")));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* title = mavuMusicPlainLabel(QStringLiteral("saveTitle"), true);
  title->setText(mavuMusicText(QStringLiteral("Сохранить трек")));
  column->addWidget(title);
  auto* scroll = new QScrollArea;
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* body = new QWidget;
  _rows = new QVBoxLayout(body);
  _rows->setContentsMargins(0, 0, 0, 0);
  _myMusic = new QCheckBox(mavuBrowseText(QStringLiteral("Моя музыка")));
  _myMusic->setObjectName(QStringLiteral("saveMyMusic"));
  _rows->addWidget(_myMusic);
  _rows->addStretch(1);
  scroll->setWidget(body);
  mavuMusicSheetSurface(scroll);
  column->addWidget(scroll, 1);
  // The click has already flipped the box when this runs. If the library refuses, rebuild() puts
  // the tick back to the stored state, so the box does not show a save that failed.
  connect(_myMusic, &QCheckBox::clicked, this, [this] {
    if (!_library) return;
    if (!_library->toggleSaved(_trackId)) {
      MavuSnackBar::show(this, mavuMusicText(QStringLiteral("Не удалось обновить «Мою музыку»")));
    }
    rebuild();
  });
  connect(&library, &MavuMusicLibrary::changed, this, &MavuMusicSaveTrackSheet::rebuild);
  rebuild();
}

void MavuMusicSaveTrackSheet::rebuild() {
  if (!_library) return;
  {
    const QSignalBlocker quiet(_myMusic);
    _myMusic->setChecked(_library->isSaved(_trackId));
  }
  const QStringList names = mavuMusicSaveRows(*_library);
  // Rows are remade only when the names changed: a tick keeps its focus.
  QStringList shown;
  for (const QCheckBox* box : _boxes) shown.append(box->property("playlist").toString());
  // Order counts in this comparison, so a reordered list is remade just like one with a playlist
  // added, removed or renamed.
  if (shown != names) {
    // The boxes are destroyed immediately, so none of them may be inside its own toggled signal
    // here. A tick that leaves the names alone skips this branch.
    qDeleteAll(_boxes);
    _boxes.clear();
    for (const QString& name : names) {
      auto* box = new QCheckBox(name);
      box->setObjectName(QStringLiteral("savePlaylist"));
      // The property is the key by which the comparison above and the tick loop below find the
      // playlist again.
      box->setProperty("playlist", name);
      // Inserts before the stretch, which must stay last to keep the rows at the top. With only
      // the first box and the stretch the count is 2, so the new box goes to index 1.
      _rows->insertWidget(_rows->count() - 1, box);
      connect(box, &QCheckBox::toggled, this, [this, name](bool on) {
        if (_library) _library->setPlaylistTrack(name, _trackId, on);
      });
      _boxes.append(box);
    }
    // New widgets join the end of the focus chain, so the order is set again after a remake.
    mavuTabInReadingOrder(this);
  }
  for (QCheckBox* box : _boxes) {
    // Without the blocker setChecked() would emit toggled, and showing the library's state would
    // write to the library again.
    const QSignalBlocker quiet(box);
    box->setChecked(_library->containsTrack(box->property("playlist").toString(), _trackId));
  }
}

// The track id is taken by value and moved into the content widget. The task ends after the sheet
// has closed, so a caller can await it before going on.
QCoro::Task<> mavuShowPlayerPlaylists(QWidget* context, MavuMusicPlayer& player, QString trackId) {
  auto* content = new MavuMusicSaveTrackSheet(player.library(), std::move(trackId));
  QPointer<MavuBottomSheet> sheet = mavuOpenMusicSheet(context, player, content, 0, 520);
  auto closing = mavuMusicSheetClosed(sheet);
  co_await std::move(closing);
}

QCoro::Task<> mavuShowPlayerVolume(QWidget* context, MavuMusicPlayer& player) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("musicVolumeSheet"));
  content->setAccessibleName(mavuMusicText(QStringLiteral("Громкость плеера")));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto* title = mavuMusicPlainLabel(QStringLiteral("volumeTitle"), true);
  title->setText(mavuMusicText(QStringLiteral("Громкость плеера")));
  column->addWidget(title);
  column->addWidget(new MavuMusicVolume(player));
  QPointer<MavuBottomSheet> sheet = mavuOpenMusicSheet(context, player, content, 0, 520);
  auto closing = mavuMusicSheetClosed(sheet);
  co_await std::move(closing);
}
