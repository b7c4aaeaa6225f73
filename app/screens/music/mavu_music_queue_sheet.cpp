/*
 * Shows the player's upcoming tracks as a list and turns clicks, drags and keys into calls on the
 * player. No edit is written into the list as a lasting result: the player's change signal leads
 * to rebuild(), which takes a new view of the queue and remakes every row. Three kinds of number
 * are in play, namely list rows, indexes into the player's records and the queue positions that
 * moves need, and the view made in rebuild() translates between them. Row numbers and stored
 * indexes therefore belong to the latest rebuild.
 */
#include "screens/music/mavu_music_queue_sheet.h"

#include <QtGui/QMouseEvent>

#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/music/mavu_music_artwork.h"
#include "screens/music/mavu_music_motion.h"
#include "screens/music/mavu_music_sheet.h"
#include "screens/music/mavu_music_texts.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_track_record.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"

namespace {

// Holds the track's index in the player's records, which is what playIndex() gets; it is not the
// row number. The plain Qt::UserRole holds the track id.
constexpr int kTrackIndexRole = Qt::UserRole + 1;

}  // namespace

MavuMusicQueueSheet::MavuMusicQueueSheet(MavuMusicPlayer& player, QWidget* parent)
    : QWidget(parent), _player(&player) {
  setObjectName(QStringLiteral("musicQueueSheet"));
  setAccessibleName(mavuMusicText(QStringLiteral("Следующие треки")));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  _currentCard = new QWidget;
  auto* card = new QHBoxLayout(_currentCard);
  card->setContentsMargins(0, 0, 0, 0);
  card->addWidget(new MusicEqualizer(player));
  auto* cardTexts = new QVBoxLayout;
  _currentTitle = mavuMusicPlainLabel(QStringLiteral("queueCurrentTitle"), true);
  _currentSubtitle = mavuMusicPlainLabel(QStringLiteral("queueCurrentSubtitle"));
  cardTexts->addWidget(_currentTitle);
  cardTexts->addWidget(_currentSubtitle);
  card->addLayout(cardTexts, 1);
  column->addWidget(_currentCard);

  auto* header = new QHBoxLayout;
  auto* headerTexts = new QVBoxLayout;
  auto* heading = mavuMusicPlainLabel(QStringLiteral("queueHeading"), true);
  heading->setText(mavuMusicText(QStringLiteral("Следующие треки")));
  _count = mavuMusicPlainLabel(QStringLiteral("queueCount"));
  headerTexts->addWidget(heading);
  headerTexts->addWidget(_count);
  header->addLayout(headerTexts, 1);
  _shuffle = new MavuIconButton(QStringLiteral("shuffle"),
                                mavuMusicText(QStringLiteral("Перемешать очередь")));
  _shuffle->setObjectName(QStringLiteral("queueShuffle"));
  _clear = new MavuIconButton(QStringLiteral("playlist_remove"),
                              mavuMusicText(QStringLiteral("Очистить следующие треки")));
  _clear->setObjectName(QStringLiteral("queueClear"));
  header->addWidget(_shuffle);
  header->addWidget(_clear);
  column->addLayout(header);

  _list = new QListWidget;
  _list->setObjectName(QStringLiteral("queueList"));
  _list->setAccessibleName(mavuMusicText(QStringLiteral("Следующие треки")));
  _list->setDragDropMode(QAbstractItemView::InternalMove);
  _list->setDefaultDropAction(Qt::MoveAction);
  // A row is dragged by its handle only: a press elsewhere plays or scrolls.
  _list->setDragEnabled(false);
  // Two filters are needed because mouse presses arrive at the viewport while key presses arrive
  // at the list itself.
  _list->viewport()->installEventFilter(this);
  _list->setFrameShape(QFrame::NoFrame);
  _list->setSelectionMode(QAbstractItemView::SingleSelection);
  _list->installEventFilter(this);
  mavuMusicSheetSurface(_list);
  column->addWidget(_list, 1);
  _empty = new QLabel;
  _empty->setObjectName(QStringLiteral("queueEmpty"));
  _empty->setAlignment(Qt::AlignCenter);
  column->addWidget(_empty, 1);

  connect(_shuffle, &QAbstractButton::clicked, this, [this] {
    if (_player) _player->shuffleUpcoming();
  });
  connect(_clear, &QAbstractButton::clicked, this, [this] {
    if (_player) _player->clearUpcoming();
  });
  // The index is read from the item at the moment of the click, so it comes from the latest
  // rebuild.
  const auto play = [this](QListWidgetItem* item) {
    if (!_player || !item) return;
    mavuLaunch(_player, _player->playIndex(item->data(kTrackIndexRole).toInt()), "Queue play");
  };
  connect(_list, &QListWidget::itemClicked, this, play);
  connect(_list, &QListWidget::itemActivated, this, play);
  // Qt names the row a moved row goes before; the player wants its final row.
  connect(_list->model(), &QAbstractItemModel::rowsMoved, this,
          [this](const QModelIndex&, int start, int, const QModelIndex&, int row) {
            if (_moving) return;
            // Dragging row 1 below row 3 reports destination 4, and once row 1 is taken out the
            // track ends at row 3. Dragging row 3 before row 1 reports 1, which is already final.
            // The call is queued since a change in the player runs rebuild(), which clears the
            // very list the drop is still working on.
            const int to = row > start ? row - 1 : row;
            // After the view has finished its own drop.
            QMetaObject::invokeMethod(
                this, [this, start, to] { moveRow(start, to); }, Qt::QueuedConnection);
          });
  connect(&player, &MavuMusicPlayer::changed, this, &MavuMusicQueueSheet::rebuild);
  mavuOnThemeChange(this, [this] {
    _currentSubtitle->setStyleSheet(mavuMusicMutedStyle());
    _count->setStyleSheet(mavuMusicMutedStyle());
    _empty->setStyleSheet(mavuMusicMutedStyle());
  });
  rebuild();
  mavuTabInReadingOrder(this);
}

// Rows count within the upcoming list, so the view converts them into the positions that
// moveQueued() takes. That holds only while _view is the one the visible rows were built from. A
// track dropped back in its own place does not reach the player.
void MavuMusicQueueSheet::moveRow(int from, int to) {
  if (!_player || from == to) return;
  const auto [queueFrom, queueTo] = _view.queueMove(from, to);
  _player->moveQueued(queueFrom, queueTo);
}

bool MavuMusicQueueSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _list->viewport() && event->type() == QEvent::MouseButtonPress) {
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    const QWidget* hit = _list->viewport()->childAt(at);
    // The filter runs before the view handles the press, so dragging is already switched on or off
    // when the view decides what the press starts. A press over no child widget switches it off
    // too. The event is passed on, as the view still needs it for selection and clicks.
    _list->setDragEnabled(hit && hit->objectName() == QLatin1String("queueHandle"));
  }
  if (watched == _list && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const int row = _list->currentRow();
    if ((key->modifiers() & Qt::ControlModifier) && row >= 0 &&
        (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
      const int to = key->key() == Qt::Key_Up ? row - 1 : row + 1;
      // At either end nothing moves, but the key is still consumed below, so the list's own
      // Ctrl+arrow handling does not run. With three rows, Ctrl+Down on row 2 gives 3, which is
      // out of range.
      if (to >= 0 && to < _list->count()) {
        // This goes straight to the player and not through the list's model, so the rowsMoved
        // handler is not involved.
        moveRow(row, to);
        // Comes after the move because a rebuild restores the old row number; this makes the
        // selection follow the track, so repeated presses carry it further.
        _list->setCurrentRow(to);
      }
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MavuMusicQueueSheet::rebuild() {
  if (!_player) return;
  MavuMusicPlayer& player = *_player;
  // The view is taken first and kept in _view, because the rows below, the counts and later moves
  // must all refer to the same state of the queue.
  _view = MavuMusicQueueView::of(player);
  const MavuTrackRecord* current = player.currentRecord();
  _currentCard->setVisible(current != nullptr);
  _currentTitle->setText(player.currentTitle());
  _currentSubtitle->setText(mavuMusicText(player.waveMode()
                                              ? QStringLiteral("Сейчас играет · Моя волна")
                                              : QStringLiteral("Сейчас играет")));
  const int upcoming = int(_view.upcoming.size());
  _count->setText(mavuMusicTrackCount(upcoming));
  // Shuffling needs two tracks to have an effect and clearing needs one, but in wave mode both
  // buttons stay enabled whatever the count.
  _shuffle->setEnabled(upcoming >= 2 || player.waveMode());
  _clear->setEnabled(upcoming >= 1 || player.waveMode());

  // clear() loses the current row, so its number is remembered, not its track. If row 2 of five is
  // removed, the track that followed it becomes current; if row 4, the last, is removed, 4 is no
  // longer below the new count of 4 and no row is restored.
  const int keep = _list->currentRow();
  // While this is set the rowsMoved handler ignores the model, so filling the list cannot be taken
  // for a user's drag.
  _moving = true;
  _list->clear();
  for (const int index : _view.upcoming) {
    const MavuTrackRecord& track = player.records().at(index);
    auto* item = new QListWidgetItem(_list);
    item->setData(kTrackIndexRole, index);
    // Kept next to the index since an id still names the track when indexes shift.
    item->setData(Qt::UserRole, track.id());
    const QString title = track.title();
    item->setData(Qt::AccessibleTextRole, title);
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 4, 4, 4);
    auto* cover = new MavuMusicArtwork(player, track, 8, 128, mavuMusicNoteTile(false));
    cover->setFixedSize(42, 42);
    line->addWidget(cover);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* name = mavuMusicPlainLabel(QStringLiteral("queueRowTitle"));
    name->setText(title);
    auto* artist = mavuMusicPlainLabel(QStringLiteral("queueRowArtist"));
    artist->setText(mavuMusicArtistLine(track));
    artist->setStyleSheet(mavuMusicMutedStyle());
    texts->addWidget(name);
    texts->addWidget(artist);
    line->addLayout(texts, 1);
    auto* remove = new MavuIconButton(QStringLiteral("close"),
                                      mavuMusicText(QStringLiteral("Убрать из очереди")));
    remove->setObjectName(QStringLiteral("queueRemove"));
    // Captures the record index and not the row, as removeQueued() works on the player's side. The
    // row goes away through the rebuild that follows the player's change.
    connect(remove, &QAbstractButton::clicked, this, [this, index] {
      if (_player) _player->removeQueued(index);
    });
    line->addWidget(remove);
    auto* handle = new QLabel;
    // eventFilter() finds the handle by this object name; with another name no press would enable
    // dragging.
    handle->setObjectName(QStringLiteral("queueHandle"));
    handle->setAccessibleName(mavuMusicText(QStringLiteral("Переместить трек")));
    handle->setPixmap(mavuIcon(QStringLiteral("drag_handle"), MavuColors::muted()).pixmap(24, 24));
    line->addWidget(handle);
    // The 42 px cover with margins of 4 above and below needs 50, so 54 leaves a little room. The
    // width of 0 makes no demand and leaves the row's width to the view.
    item->setSizeHint(QSize(0, 54));
    _list->setItemWidget(item, row);
  }
  _moving = false;
  if (keep >= 0 && keep < _list->count()) _list->setCurrentRow(keep);
  // The list and the empty text have the same stretch in the column and just one of them is
  // visible, so either fills the space under the header.
  _list->setVisible(upcoming > 0);
  _empty->setVisible(upcoming == 0);
  _empty->setText(mavuMusicText(player.waveMode()
                                    ? QStringLiteral("Моя волна продолжится автоматически")
                                    : QStringLiteral("Очередь пуста")));
}

QCoro::Task<> mavuShowMusicQueue(QWidget* context, MavuMusicPlayer& player) {
  auto* content = new MavuMusicQueueSheet(player);
  // The context and the player are used only before the wait; across it this coroutine keeps just
  // a guarded pointer to the sheet, which may be destroyed in the meantime.
  QPointer<MavuBottomSheet> sheet = mavuOpenMusicSheet(context, player, content, 0.75, 640);
  auto closing = mavuMusicSheetClosed(sheet);
  co_await std::move(closing);
}
