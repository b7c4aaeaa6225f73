/*
 * Turns mouse, keyboard and context-menu input on track rows into signals that carry a row number,
 * and does no playing or editing itself. setRows() fills the model with entries, marks and a cover
 * rule taken from the player; the delegate's rectangles then decide which part of a row a click or
 * a tooltip request has hit. Clicks are handled on release in viewportEvent(), with _doubleClicked
 * carrying state from the double-click event to the release after it. An emitted row number fits
 * only the current entries, since setRows() replaces them.
 */
#include "screens/music/mavu_music_track_list.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QToolTip>

#include <utility>

#include "screens/music/mavu_music_artwork.h"
#include "screens/music/mavu_music_texts.h"
#include "screens/music/mavu_music_track_delegate.h"
#include "screens/music/mavu_music_track_model.h"
#include "services/gateway/mavu_api.h"
#include "services/music/mavu_music_library.h"
#include "services/music/mavu_music_player.h"

MavuMusicTrackList::MavuMusicTrackList(QWidget* parent) : QListView(parent) {
  _model = new MavuMusicTrackModel(this);
  setModel(_model);
  _delegate = new MavuMusicTrackDelegate(this);
  setItemDelegate(_delegate);
  setUniformItemSizes(true);
  setMouseTracking(true);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  viewport()->setAutoFillBackground(false);
  setAccessibleName(mavuMusicText(QStringLiteral("Список треков")));
}

void MavuMusicTrackList::contextMenuEvent(QContextMenuEvent* event) {
  // From the keyboard the focused row, from the mouse the row under it.
  const QModelIndex under =
      event->reason() == QContextMenuEvent::Keyboard ? QModelIndex() : indexAt(event->pos());
  // The current row also serves when the mouse is over no row. An invalid index reports row -1, so
  // with no current row either, nothing is emitted.
  const int row = under.isValid() ? under.row() : currentIndex().row();
  if (row >= 0) Q_EMIT optionsRequested(row);
  event->accept();
}

const QList<MavuTrackEntry>& MavuMusicTrackList::entries() const { return _model->entries(); }

void MavuMusicTrackList::setRows(MavuMusicPlayer* player, QList<MavuTrackEntry> entries) {
  const QModelIndex focused = currentIndex();
  // Focus is remembered by track index rather than by row, since the same track may stand in
  // another row after setEntries().
  const int focusedTrack =
      focused.isValid() ? focused.data(MavuMusicTrackModel::trackIndexRole).toInt() : -1;
  // Without a player the marks and the cover rule stay as last set, and the -1 passed to
  // setEntries() stands for no current track.
  if (player) {
    const QStringList& favorites = player->library().favorites();
    const QList<QString> offline = player->offlineTracks().keys();
    _model->setMarks(player->library().savedTrackIds(),
                     QSet<QString>(favorites.cbegin(), favorites.cend()),
                     QSet<QString>(offline.cbegin(), offline.cend()));
    const QUrl site = player->api().siteUrl();
    // The site address is captured by value, so the rule can run later without reaching for the
    // player.
    _model->setCoverRule([site](const MavuTrackRecord& track) {
      return MavuMusicArtwork::usableCover(site, track.cover());
    });
  }
  _model->setEntries(std::move(entries), player ? player->index() : -1);
  if (focusedTrack < 0) return;
  // If track 7 was focused in row 2 and now stands in row 5, focus moves to row 5. The first match
  // wins; if the track is gone, no row is chosen here.
  for (int row = 0; row < _model->rowCount(); ++row) {
    if (_model->entries().at(row).index != focusedTrack) continue;
    setCurrentIndex(_model->index(row));
    break;
  }
}

bool MavuMusicTrackList::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      // Qt delivers a double click as press, release, double-click, release. The first release
      // asks to play and the flag swallows the second. A fresh press clears a flag that no release
      // over a row has used up.
      _doubleClicked = false;
      break;
    case QEvent::MouseButtonDblClick:
      _doubleClicked = true;
      break;
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint at = mouse->position().toPoint();
      const QModelIndex index = indexAt(at);
      if (mouse->button() != Qt::LeftButton || !index.isValid()) break;
      if (std::exchange(_doubleClicked, false)) return true;
      const QRect row = visualRect(index);
      // The two button areas are tested before the row as a whole, because a click on them also
      // has a valid row index and would otherwise start playback.
      if (MavuMusicTrackDelegate::optionsRect(row, layoutDirection()).contains(at)) {
        Q_EMIT optionsRequested(index.row());
        return true;
      }
      if (MavuMusicTrackDelegate::markRect(row, layoutDirection()).contains(at)) {
        Q_EMIT markRequested(index.row());
        return true;
      }
      setCurrentIndex(index);
      Q_EMIT playRequested(index.row());
      return true;
    }
    case QEvent::ToolTip: {
      const auto* help = static_cast<QHelpEvent*>(event);
      const QModelIndex index = indexAt(help->pos());
      // Leaving the switch hands the event to QListView; an empty tip further down does the same.
      if (!index.isValid()) break;
      const QRect row = visualRect(index);
      QString tip;
      if (MavuMusicTrackDelegate::markRect(row, layoutDirection()).contains(help->pos())) {
        tip = mavuMusicText(index.data(MavuMusicTrackModel::markTipRole).toString());
      } else if (index.data(MavuMusicTrackModel::offlineRole).toBool() &&
                 MavuMusicTrackDelegate::offlineRect(row, layoutDirection())
                     .contains(help->pos())) {
        tip = mavuMusicText(QStringLiteral("Доступно офлайн"));
      } else if (MavuMusicTrackDelegate::optionsRect(row, layoutDirection())
                     .contains(help->pos())) {
        tip = mavuMusicText(_delegate->optionTip());
      }
      if (tip.isEmpty()) break;
      QToolTip::showText(help->globalPos(), tip, viewport());
      return true;
    }
    default:
      break;
  }
  return QListView::viewportEvent(event);
}

void MavuMusicTrackList::keyPressEvent(QKeyEvent* event) {
  // With no current row this is -1, and Enter and Delete then go to QListView like other keys.
  const int row = currentIndex().row();
  if (row >= 0 && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    Q_EMIT playRequested(row);
    return;
  }
  if (row >= 0 && event->key() == Qt::Key_Delete) {
    Q_EMIT removeRequested(row);
    return;
  }
  QListView::keyPressEvent(event);
}
