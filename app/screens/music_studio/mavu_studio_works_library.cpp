/*
 * Shows either the song jobs or the finished studio tracks, depending on the filter in the screen
 * state, with one search field serving both. Input goes to the state, and sync() reads it back and
 * fills the matching half through syncJobs() or syncTracks(). Job tiles are kept by id and moved
 * into place, so they survive sorting and new records; track rows are thrown away and rebuilt when
 * their signature changes. The owner must call sync() after the state or the playback changes, as
 * no connection here does it.
 */
#include "screens/music_studio/mavu_studio_works_library.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

#include "base/mavu_launch.h"
#include "screens/music_studio/mavu_music_studio_library.h"
#include "screens/music_studio/mavu_music_studio_playback.h"
#include "screens/music_studio/mavu_music_studio_screen_state.h"
#include "screens/music_studio/mavu_studio_job_tile.h"
#include "screens/music_studio/mavu_studio_track_menu_button.h"
#include "services/music/mavu_song_phases.h"
#include "services/music/mavu_track_record.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/studio/mavu_studio_panel.h"

MavuStudioWorksLibrary::MavuStudioWorksLibrary(MavuMusicStudioScreenState& state,
                                               MavuMusicStudioPlayback& playback, bool mobile,
                                               QWidget* parent)
    : QWidget(parent), _state(state), _playback(playback), _mobile(mobile) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* top = new QHBoxLayout;
  _heading = new QLabel(this);
  QFont bold = mavuTheme().text.titleMedium.font();
  bold.setBold(true);
  _heading->setFont(bold);
  top->addWidget(_heading, 1);
  _sort = new QToolButton(this);
  _sort->setIcon(mavuIcon(QStringLiteral("sort"), mavuTheme().scheme.onSurface));
  _sort->setToolTip(QStringLiteral("Сортировать работы"));
  _sort->setAccessibleName(QStringLiteral("Сортировать работы"));
  _sort->setAutoRaise(true);
  connect(_sort, &QToolButton::clicked, this, [this] {
    QMenu menu(this);
    QAction* newest = menu.addAction(QStringLiteral("Сначала новые"));
    QAction* oldest = menu.addAction(QStringLiteral("Сначала старые"));
    newest->setCheckable(true);
    oldest->setCheckable(true);
    newest->setChecked(!_state.oldestFirst());
    oldest->setChecked(_state.oldestFirst());
    QAction* chosen = menu.exec(_sort->mapToGlobal(QPoint(0, _sort->height())));
    // A dismissed menu gives null and leaves the order as it was.
    if (chosen) _state.setOldestFirst(chosen == oldest);
  });
  top->addWidget(_sort);
  column->addLayout(top);
  _search = new QLineEdit(this);
  _search->setClearButtonEnabled(true);
  _search->addAction(mavuIcon(QStringLiteral("search"), mavuTheme().scheme.onSurfaceVariant),
                     QLineEdit::LeadingPosition);
  connect(_search, &QLineEdit::textEdited, this, [this](const QString& text) {
    // The two lists keep separate search texts, so the filter at the moment of typing decides
    // which one is changed.
    if (_state.libraryFilter() == QLatin1String("tracks")) {
      _state.setTracksSearch(text);
    } else {
      _state.setWorksSearch(text);
    }
  });
  column->addWidget(_search);
  _chips = new QWidget(this);
  auto* flow = new MavuFlowLayout(_chips);
  for (const MavuLibraryFilter& filter : mavuLibraryFilters()) {
    // In the mobile form the tracks filter has no chip, which is why sync() hides the whole row
    // while that filter is on.
    if (mobile && filter.key == QLatin1String("tracks")) continue;
    auto* chip = new MavuChip(filter.chip, _chips);
    chip->setCheckable(true);
    chip->setCompact(true);
    chip->setProperty("filter", filter.key);
    connect(chip, &QAbstractButton::clicked, this,
            [this, key = filter.key] { _state.setLibraryFilter(key); });
    flow->addWidget(chip);
    _filterChips.append(chip);
  }
  column->addWidget(_chips);

  _jobsBox = new QWidget(this);
  _jobsColumn = new QVBoxLayout(_jobsBox);
  _jobsColumn->setContentsMargins(0, 0, 0, 0);
  _jobsColumn->setSpacing(10);
  column->addWidget(_jobsBox);
  _empty = new QWidget(this);
  auto* empty = new QVBoxLayout(_empty);
  _emptyTitle = new QLabel(_empty);
  _emptyTitle->setAlignment(Qt::AlignCenter);
  _emptyTitle->setFont(bold);
  _emptyText = new QLabel(_empty);
  _emptyText->setAlignment(Qt::AlignCenter);
  _emptyText->setWordWrap(true);
  empty->addWidget(_emptyTitle);
  empty->addWidget(_emptyText);
  column->addWidget(_empty);
  _tracksBox = new QWidget(this);
  _tracksColumn = new QVBoxLayout(_tracksBox);
  _tracksColumn->setContentsMargins(0, 0, 0, 0);
  column->addWidget(_tracksBox);
  column->addStretch(1);
  // Fills the widgets for the first time, so it comes after they have been built.
  sync();
}

// Walks the layout rather than _tiles, so the result follows the order on screen. isVisibleTo()
// leaves aside whether the box or its window is shown, so tiles count even while the track list is
// open.
QList<MavuStudioJobTile*> MavuStudioWorksLibrary::visibleTiles() const {
  QList<MavuStudioJobTile*> tiles;
  for (int i = 0; i < _jobsColumn->count(); ++i) {
    if (auto* tile = qobject_cast<MavuStudioJobTile*>(_jobsColumn->itemAt(i)->widget())) {
      if (tile->isVisibleTo(_jobsBox)) tiles.append(tile);
    }
  }
  return tiles;
}

void MavuStudioWorksLibrary::sync() {
  const bool tracks = _state.libraryFilter() == QLatin1String("tracks");
  const QString search = tracks ? _state.tracksSearch() : _state.worksSearch();
  // Setting the text again would move the cursor to the end during typing. setText() doesn't emit
  // textEdited, so switching lists doesn't write the text back to the state.
  if (_search->text() != search) _search->setText(search);
  _search->setPlaceholderText(tracks ? QStringLiteral("Название трека")
                                     : QStringLiteral("Название, описание или стиль"));
  _search->setAccessibleName(_search->placeholderText());
  _sort->setVisible(!tracks);
  _chips->setVisible(!(_mobile && tracks));
  for (MavuChip* chip : std::as_const(_filterChips))
    chip->setChecked(chip->property("filter").toString() == _state.libraryFilter());
  _jobsBox->setVisible(!tracks);
  _tracksBox->setVisible(tracks);
  if (tracks) {
    _heading->setText(QStringLiteral("Созданные треки"));
    // The track list has its own message for an empty result. syncJobs() decides on this one again
    // when the filter changes back.
    _empty->hide();
    syncTracks();
  } else {
    syncJobs();
  }
}

// Brings the tiles in line with the listed jobs in two passes: the first creates, updates and
// places a tile for each listed job, the second drops tiles whose job is no longer listed. Reusing
// a tile keeps its open sections and focus.
void MavuStudioWorksLibrary::syncJobs() {
  const QList<MavuSongJob> listed = _state.listedJobs();
  _heading->setText(QStringLiteral("Найдено работ: %1").arg(listed.size()));
  QSet<QString> live;
  for (int place = 0; place < listed.size(); ++place) {
    const MavuSongJob& job = listed.at(place);
    const QString id = job.id();
    live.insert(id);
    MavuStudioJobTile* tile = _tiles.value(id);
    if (!tile) {
      tile = new MavuStudioJobTile(_state, _playback, job, _jobsBox);
      connect(tile, &MavuStudioJobTile::detailsRequested, this,
              &MavuStudioWorksLibrary::detailsRequested);
      _tiles.insert(id, tile);
    } else {
      tile->setJob(job);
    }
    // Places before this one are already right, so moving the tile here can't disturb them. With
    // tiles A, B, C and the list C, A, the first step gives C, A, B, and A is then in place. A new
    // tile has index -1 and is inserted the same way.
    if (_jobsColumn->indexOf(tile) != place) {
      _jobsColumn->removeWidget(tile);
      _jobsColumn->insertWidget(place, tile);
    }
    // A new widget starts out hidden; show() also makes visibleTiles() count it at once.
    tile->show();
  }
  for (auto it = _tiles.begin(); it != _tiles.end();) {
    if (live.contains(it.key())) {
      ++it;
      continue;
    }
    // The tile leaves the map at once but is destroyed later, in case this pass was started from
    // one of its own buttons. erase() returns the next entry, so the loop doesn't advance by
    // itself here.
    it.value()->deleteLater();
    it = _tiles.erase(it);
  }
  const bool none = listed.isEmpty();
  _empty->setVisible(none);
  if (none) {
    // Tells a library with no jobs from a filter or search that matches none of them.
    const bool first = _state.jobs().isEmpty();
    _emptyTitle->setText(first ? QStringLiteral("Ваша первая песня впереди")
                               : QStringLiteral("Здесь пока нет работ"));
    _emptyText->setText(first ? QStringLiteral("Создайте песню или ремикс — они появятся здесь.")
                              : QStringLiteral("Попробуйте другой фильтр или название."));
  }
}

// Collects the studio tracks that match the search and rebuilds the rows when the result differs
// from the last one. Without a player the list is empty and the text for no tracks appears.
void MavuStudioWorksLibrary::syncTracks() {
  MavuMusicPlayer* player = _playback.player();
  QList<MavuTrackRecord> listed;
  const QString query = mavuLibrarySearchText(_state.tracksSearch().trimmed());
  if (player) {
    for (const MavuTrackRecord& track : player->records()) {
      if (!track.hasTextId() || !track.isStudioTrack()) continue;
      // Title and query go through the same conversion, so they are compared in the same form. An
      // empty converted query is contained in every title and filters nothing out.
      if (!mavuLibrarySearchText(track.title()).contains(query)) continue;
      listed.append(track);
    }
  }
  // Rebuild only when the list or what it shows changed.
  QStringList signature;
  for (const MavuTrackRecord& track : listed) signature.append(track.id());
  // The loading flag is part of the signature because the message for an empty list depends on it.
  // Tracks a and b after loading give "a,b,0"; an empty list gives "0" or "1", so the first call
  // differs from the empty start value and builds the content.
  signature.append(QString::number(player && player->loading()));
  const QString shown = signature.join(QLatin1Char(','));
  if (shown == _tracksShown) {
    // The rows stay, but a running action may have started or ended, so the menu buttons are
    // refreshed.
    for (auto* menu : _tracksBox->findChildren<MavuStudioTrackMenuButton*>()) menu->sync();
    return;
  }
  _tracksShown = shown;
  // takeAt() hands over the layout item, and deleting that doesn't delete its widget, so the two
  // are released separately.
  while (QLayoutItem* item = _tracksColumn->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  if (listed.isEmpty()) {
    _tracksColumn->addWidget(new QLabel(player && player->loading()
                                            ? QStringLiteral("Загружаем треки…")
                                            : QStringLiteral("Треки не найдены."),
                                        _tracksBox));
    return;
  }
  auto* queueCard = new QWidget(_tracksBox);
  auto* queueRow = new QHBoxLayout(queueCard);
  auto* queueTexts = new QVBoxLayout;
  queueTexts->addWidget(new QLabel(QStringLiteral("Слушать подборку"), queueCard));
  queueTexts->addWidget(
      new QLabel(QStringLiteral("Треков в очереди: %1").arg(listed.size()), queueCard));
  queueRow->addLayout(queueTexts, 1);
  auto* playAll = new MavuButton(QStringLiteral("Запустить очередь треков"),
                                 MavuButton::Kind::Filled, queueCard);
  playAll->setEnabled(!_playback.startingTrackId());
  // The handler keeps its own copy of the list, so the queue holds exactly the tracks shown, in
  // the same order and with the search applied.
  connect(playAll, &QPushButton::clicked, this, [this, listed] {
    mavuLaunch(&_playback, _playback.playStudioQueue(listed), "music studio queue");
  });
  queueRow->addWidget(playAll);
  _tracksColumn->addWidget(new MavuStudioPanel(queueCard, QMargins(12, 8, 12, 8), _tracksBox));
  for (const MavuTrackRecord& track : listed) {
    const QString id = track.id();
    auto* row = new QWidget(_tracksBox);
    auto* line = new QHBoxLayout(row);
    auto* play = new QToolButton(row);
    play->setAutoRaise(true);
    play->setIcon(mavuIcon(QStringLiteral("play_arrow"), mavuTheme().scheme.onSurface));
    play->setToolTip(QStringLiteral("Слушать"));
    play->setAccessibleName(QStringLiteral("Слушать"));
    // Only the id is captured; the play button starts this one track, not the queue.
    connect(play, &QToolButton::clicked, this,
            [this, id] { mavuLaunch(&_playback, _playback.play(id), "music studio play"); });
    line->addWidget(play);
    QStringList subtitle;
    if (track.isOwner()) subtitle.append(QStringLiteral("Моя песня"));
    const std::optional<double> seconds = track.durationSeconds();
    // A missing, infinite, NaN or non-positive length is left out, since lround() has no usable
    // result for NaN or infinity. 184.6 seconds is shown as 185.
    if (seconds && std::isfinite(*seconds) && *seconds > 0)
      subtitle.append(mavuSongTimeLabel(int(std::lround(*seconds))));
    if (_playback.savedOffline(id) || track.isOfflineOnly())
      subtitle.append(QStringLiteral("Офлайн"));
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(track.title(), row);
    // Titles are data, so markup in them is shown as typed and not interpreted.
    title->setTextFormat(Qt::PlainText);
    texts->addWidget(title);
    auto* sub = new QLabel(subtitle.join(QStringLiteral(" · ")), row);
    sub->setTextFormat(Qt::PlainText);
    texts->addWidget(sub);
    line->addLayout(texts, 1);
    // These rows come from the player's records and carry no job, so choosing remix here passes an
    // empty one to the state.
    line->addWidget(new MavuStudioTrackMenuButton(_state, _playback, track, std::nullopt, row));
    _tracksColumn->addWidget(row);
  }
}
