/*
 * Offers the actions for one track and hands the chosen one on: remix goes to the screen state as
 * a new source, the rest go to the playback as a track action. The playback also tells whether an
 * action for this track is running, and sync() turns that into the icon and the enabled state. The
 * button doesn't listen for changes itself, so its owner has to call sync().
 */
#include "screens/music_studio/mavu_studio_track_menu_button.h"

#include <QtWidgets/QMenu>

#include "base/mavu_launch.h"
#include "screens/music_studio/mavu_music_studio_playback.h"
#include "screens/music_studio/mavu_music_studio_screen_state.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_icons.h"

MavuStudioTrackMenuButton::MavuStudioTrackMenuButton(MavuMusicStudioScreenState& state,
                                                     MavuMusicStudioPlayback& playback,
                                                     MavuTrackRecord track,
                                                     std::optional<MavuSongJob> job,
                                                     QWidget* parent)
    : QToolButton(parent),
      _state(state),
      _playback(playback),
      _track(std::move(track)),
      _job(std::move(job)) {
  setToolTip(QStringLiteral("Действия с треком"));
  setAccessibleName(QStringLiteral("Действия с треком"));
  setFocusPolicy(Qt::StrongFocus);
  setAutoRaise(true);
  connect(this, &QToolButton::clicked, this, &MavuStudioTrackMenuButton::openMenu);
  sync();
}

void MavuStudioTrackMenuButton::sync() {
  const QString id = _track.id();
  const bool busy = _playback.actionRunning(id);
  setEnabled(!busy);
  setIcon(mavuIcon(busy ? QStringLiteral("hourglass_empty") : QStringLiteral("more_vert"),
                   mavuTheme().scheme.onSurface));
}

void MavuStudioTrackMenuButton::openMenu() {
  const QString id = _track.id();
  // openMenu() can be called directly, past the disabled button, so the running action is checked
  // here too.
  if (_playback.actionRunning(id)) return;
  QMenu menu(this);
  QAction* remix = menu.addAction(QStringLiteral("Открыть в редакторе ремикса"));
  remix->setEnabled(!_state.sending() && !_track.isOfflineOnly());
  QAction* next = menu.addAction(QStringLiteral("Воспроизвести следующим"));
  // With no current track the optional is empty and differs from the id, so the entry is enabled.
  next->setEnabled(_playback.currentId() != id);
  QAction* queue = menu.addAction(QStringLiteral("Добавить в очередь"));
  const bool saved = _playback.savedOffline(id);
  QAction* offline = menu.addAction(saved ? QStringLiteral("Сохранено офлайн")
                                          : QStringLiteral("Сохранить офлайн"));
  offline->setEnabled(!saved);
  // exec() blocks until the menu closes and gives null when it is dismissed. The entries' states
  // are those from the moment of opening.
  QAction* chosen = menu.exec(mapToGlobal(QPoint(0, height())));
  if (!chosen) return;
  if (chosen == remix) {
    // The job may be empty, as it is for rows in the library's track list.
    _state.selectSource(_track, _job);
    return;
  }
  // Remix has already returned, so what is neither next nor queue must be the offline entry.
  const MavuStudioTrackAction action = chosen == next    ? MavuStudioTrackAction::next
                                       : chosen == queue ? MavuStudioTrackAction::queue
                                                         : MavuStudioTrackAction::offline;
  mavuLaunch(&_playback, _playback.runTrackAction(action, _track), "music studio track action");
}
