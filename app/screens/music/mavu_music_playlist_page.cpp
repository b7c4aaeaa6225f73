/*
 * Shows one playlist as a page in a bottom sheet and carries out what the user asks of it. The
 * page draws from its playlist state: a change there runs rebuild(), which fills the cover, texts,
 * buttons and rows again. Playing and marking go to the shared tab state, removal goes to the
 * playlist state. Closing, renaming and deleting leave the page as signals, which the coroutine at
 * the end answers, since it owns the course of the sheet. That coroutine closes the sheet before a
 * rename and opens a new page under the new name, so a page keeps one name for its whole life.
 */
#include "screens/music/mavu_music_playlist_page.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include <memory>
#include <optional>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "screens/music/mavu_music_cover.h"
#include "screens/music/mavu_music_sheet.h"
#include "screens/music/mavu_music_texts.h"
#include "screens/music/mavu_music_track_choice_sheet.h"
#include "screens/music/mavu_music_track_delegate.h"
#include "screens/music/mavu_music_track_list.h"
#include "screens/music/mavu_music_track_model.h"
#include "services/music/mavu_music_library.h"
#include "services/music/mavu_music_player.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_text_field.h"

namespace {

// Side of the square cover. The corner radius follows it, but the icon inset in paintEvent() is a
// fixed 36, so another side also changes the icon's size.
constexpr int kCover = 120;

// The playlist's cover: the first available track's placeholder colours, or
// a playlist icon on the secondary surface.
class PlaylistCover : public QWidget {
 public:
  PlaylistCover() { setFixedSize(kCover, kCover); }
  // The id of the track whose colours are drawn; an empty one selects the icon instead. update()
  // only schedules the repaint, so several calls in a row cost one paint.
  void setId(const QString& id) {
    _id = id;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (!_id.isEmpty()) {
      mavuPaintMusicCover(painter, QRectF(rect()), _id);
      return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(MavuColors::card2());
    // With a side of 120 the radius is 0.18 * 120 = 21.6, and the inset of 36 on each edge leaves
    // 120 - 72 = 48 for the icon.
    painter.drawRoundedRect(QRectF(rect()), 0.18 * kCover, 0.18 * kCover);
    mavuPaintIcon(painter, QRectF(rect()).adjusted(36, 36, -36, -36), QStringLiteral("queue_music"),
                  MavuColors::muted());
  }

 private:
  QString _id;
};

}  // namespace

// Builds the widgets once; what depends on the playlist is filled in by rebuild(). That call has
// to stay last, because rebuild() uses the widgets without null checks.
MavuMusicPlaylistPage::MavuMusicPlaylistPage(MavuMusicPlayer& player, MavuMusicTabState& tab,
                                             QString name, QWidget* parent)
    : QWidget(parent), _player(&player), _tab(&tab), _state(player, std::move(name)) {
  setObjectName(QStringLiteral("musicPlaylistPage"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 8, 16, 12);
  column->setSpacing(10);

  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  _cover = new PlaylistCover;
  top->addWidget(_cover);
  auto* titles = new QVBoxLayout;
  _name = mavuMusicPlainLabel(QStringLiteral("playlistPageName"), true);
  _name->setWordWrap(true);
  _name->setFont(mavuMusicScaledFont(_name->font(), 1.5));
  titles->addStretch(1);
  titles->addWidget(_name);
  _count = mavuMusicPlainLabel(QStringLiteral("playlistPageCount"));
  titles->addWidget(_count);
  titles->addStretch(1);
  top->addLayout(titles, 1);
  _manage = new MavuIconButton(QStringLiteral("more_vert"),
                               mavuMusicText(QStringLiteral("Управление плейлистом")));
  _manage->setObjectName(QStringLiteral("playlistPageManage"));
  _menu = new QMenu(this);
  _menu->setObjectName(QStringLiteral("playlistPageMenu"));
  connect(_menu->addAction(mavuMusicText(QStringLiteral("Переименовать"))), &QAction::triggered,
          this, &MavuMusicPlaylistPage::renameRequested);
  connect(_menu->addAction(mavuMusicText(QStringLiteral("Удалить плейлист"))), &QAction::triggered,
          this, &MavuMusicPlaylistPage::deleteRequested);
  // popup() returns at once, unlike exec(), so no nested event loop runs while the menu is open.
  // The point is the button's lower left corner in screen coordinates.
  connect(_manage, &QAbstractButton::clicked, this,
          [this] { _menu->popup(_manage->mapToGlobal(QPoint(0, _manage->height()))); });
  top->addWidget(_manage, 0, Qt::AlignTop);
  column->addLayout(top);

  auto* actions = new QHBoxLayout;
  _play =
      new MavuButton(mavuMusicText(QStringLiteral("Слушать плейлист")), MavuButton::Kind::Filled);
  _play->setObjectName(QStringLiteral("playlistPagePlay"));
  _play->setIcon(mavuIcon(QStringLiteral("play_arrow"), Qt::white));
  connect(_play, &QAbstractButton::clicked, this, [this] {
    // The entries are taken into a local list before the close request goes out, so what is played
    // does not depend on what closing does to the page's state.
    const QList<MavuTrackEntry> entries = _state.available();
    Q_EMIT closeRequested();
    if (_tab) _tab->playEntries(entries);
  });
  actions->addWidget(_play);
  _shuffle =
      new MavuIconButton(QStringLiteral("shuffle"), mavuMusicText(QStringLiteral("Перемешать")));
  _shuffle->setObjectName(QStringLiteral("playlistPageShuffle"));
  connect(_shuffle, &QAbstractButton::clicked, this, [this] {
    const QList<MavuTrackEntry> entries = _state.available();
    Q_EMIT closeRequested();
    // The same order as for the play button; the second argument asks for a shuffled start.
    if (_tab) _tab->playEntries(entries, true);
  });
  actions->addWidget(_shuffle);
  _choose = new MavuButton(mavuMusicText(QStringLiteral("Выбрать треки")));
  _choose->setObjectName(QStringLiteral("playlistPageChoose"));
  connect(_choose, &QAbstractButton::clicked, this, [this] {
    if (_player) {
      mavuLaunch(this, mavuEditPlaylistTracks(this, *_player, _state.name()), "Music track choice");
    }
  });
  actions->addWidget(_choose);
  actions->addStretch(1);
  column->addLayout(actions);

  _search = new MavuTextField(mavuMusicText(QStringLiteral("Поиск в плейлисте")));
  _search->setObjectName(QStringLiteral("playlistPageSearch"));
  _search->setLeadingIcon(QStringLiteral("search"));
  // The text goes to the state and not to the list: rows are set in one place, rebuild(), from
  // what the state reports as visible.
  connect(_search, &MavuTextField::textChanged, &_state, &MavuMusicPlaylistState::setSearch);
  column->addWidget(_search);

  _list = new MavuMusicTrackList;
  _list->setObjectName(QStringLiteral("playlistPageTracks"));
  _list->trackDelegate()->setOptionIcon(QStringLiteral("remove_circle_outline"));
  _list->trackDelegate()->setOptionTip(QStringLiteral("Убрать из плейлиста"));
  _model = _list->trackModel();
  connect(_list, &MavuMusicTrackList::playRequested, this, &MavuMusicPlaylistPage::playRow);
  // The row's option button carries the remove icon here, so its signal and the list's own remove
  // request end in the same slot.
  connect(_list, &MavuMusicTrackList::optionsRequested, this, &MavuMusicPlaylistPage::removeRow);
  connect(_list, &MavuMusicTrackList::removeRequested, this, &MavuMusicPlaylistPage::removeRow);
  connect(_list, &MavuMusicTrackList::markRequested, this, &MavuMusicPlaylistPage::markRow);
  column->addWidget(_list, 1);
  _empty = mavuMusicPlainLabel(QStringLiteral("playlistPageEmpty"));
  _empty->setAlignment(Qt::AlignCenter);
  _empty->setWordWrap(true);
  // List and empty text have the same stretch and rebuild() shows one of them at a time, so either
  // fills the space under the search field.
  column->addWidget(_empty, 1);

  connect(&_state, &MavuMusicPlaylistState::changed, this, &MavuMusicPlaylistPage::rebuild);
  mavuOnThemeChange(this, [this] {
    const QString muted =
        QStringLiteral("color: %1;").arg(MavuColors::muted().name(QColor::HexArgb));
    _count->setStyleSheet(muted);
    _empty->setStyleSheet(muted);
  });
  // Runs after all widgets are in the layouts, so that the order covers them.
  mavuTabInReadingOrder(this);
  rebuild();
}

void MavuMusicPlaylistPage::rebuild() {
  const QList<MavuTrackEntry> available = _state.available();
  // The cast holds because the constructor sets _cover to a PlaylistCover. Without available
  // entries the id is empty and the icon is drawn.
  static_cast<PlaylistCover*>(_cover)->setId(available.isEmpty() ? QString()
                                                                 : available.first().track.id());
  _name->setText(_state.name());
  _count->setText(mavuMusicText(_state.countLine()));
  // A built-in playlist gets no menu, and with it no way to ask for a rename or a delete.
  _manage->setVisible(!_state.builtIn());
  _play->setEnabled(!available.isEmpty());
  _shuffle->setEnabled(!available.isEmpty());
  // Depends on the player's records and not on this playlist, so an empty playlist can still be
  // given tracks.
  _choose->setEnabled(_player && !_player->records().isEmpty());
  // Tests the available entries, not the search result: a query without matches must leave the
  // field on screen, or it could not be cleared.
  _search->setVisible(!available.isEmpty());
  _list->setRows(_player, _state.visible());
  const QString empty = _state.emptyText();
  _empty->setText(mavuMusicText(empty));
  _empty->setVisible(!empty.isEmpty());
  _list->setVisible(empty.isEmpty());
}

// Starts at the entry's own index and not at the row, because the two differ under a search: if
// just one entry matches, it is row 0 whatever its index. A row outside the model is ignored.
void MavuMusicPlaylistPage::playRow(int row) {
  if (!_tab || row < 0 || row >= _model->rowCount()) return;
  // The queue is every available entry, not only the ones the search shows.
  _tab->playEntries(_state.available(), false, _model->entries().at(row).index);
}

void MavuMusicPlaylistPage::removeRow(int row) {
  if (row < 0 || row >= _model->rowCount()) return;
  // Removes by track id. The model is not edited here; the rows change when rebuild() sets them
  // again.
  _state.remove(_model->entries().at(row).track.id());
}

void MavuMusicPlaylistPage::markRow(int row) {
  if (!_tab || row < 0 || row >= _model->rowCount()) return;
  // The tab state returns the text to show; an empty one means there is nothing to tell.
  const QString message = _tab->toggleMark(_model->entries().at(row).track);
  if (!message.isEmpty()) MavuSnackBar::show(this, mavuMusicText(message));
}

namespace {

// "Переименовать плейлист": the new name the library took, else none.
QCoro::Task<std::optional<QString>> renamePlaylist(QPointer<QWidget> context,
                                                   QPointer<MavuMusicPlayer> player, QString name) {
  // Both pointers are the coroutine's own copies and guarded, since either object can go away
  // while the dialog is open. The player is therefore tested again after the wait.
  if (!context || !player) co_return std::nullopt;
  auto* dialog =
      new MavuDialog(mavuMusicText(QStringLiteral("Переименовать плейлист")), context->window());
  dialog->setObjectName(QStringLiteral("musicRenamePlaylist"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* field = new QLineEdit(name);
  field->setObjectName(QStringLiteral("playlistName"));
  field->setPlaceholderText(mavuMusicText(QStringLiteral("Название")));
  field->setAccessibleName(mavuMusicText(QStringLiteral("Название")));
  field->setMaxLength(MavuMusicLibrary::kPlaylistNameLimit);
  dialog->setContent(field);
  dialog->addButton(mavuMusicText(QStringLiteral("Отмена")), MavuButton::Kind::Outlined,
                    QDialog::Rejected);
  dialog->addButton(mavuMusicText(QStringLiteral("Сохранить")), MavuButton::Kind::Filled,
                    QDialog::Accepted);
  QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
  // open() does not block; the answer arrives through finished(), awaited below.
  dialog->open();
  field->setFocus();
  auto finishing = mavuSignalOrGone(dialog, &QDialog::finished);
  const std::optional<int> finished = co_await std::move(finishing);
  // No value means the dialog went away without an answer. It counts as a cancel, so the field, a
  // child of the dialog, is not read in that case.
  const int result = finished.value_or(QDialog::Rejected);
  if (result != QDialog::Accepted || !player) co_return std::nullopt;
  const QString text = field->text().trimmed();
  // The library decides whether the trimmed name is acceptable; a refusal is reported and returns
  // no name.
  if (!player->library().renamePlaylist(name, text)) {
    mavuMusicSay(context, QStringLiteral("Не удалось переименовать плейлист. Проверьте название."));
    co_return std::nullopt;
  }
  // An unchanged name is returned without a message, and the caller still reopens the page with
  // it.
  if (text != name) mavuMusicSay(context, QStringLiteral("Плейлист переименован"));
  co_return text;
}

// "Удалить плейлист?" over the page; true on "Удалить".
QCoro::Task<bool> confirmDelete(QWidget* page, QString name) {
  // Uses the page at once, so the caller must have checked that it exists.
  auto* dialog = new MavuDialog(mavuMusicText(QStringLiteral("Удалить плейлист?")), page->window());
  dialog->setObjectName(QStringLiteral("musicDeletePlaylist"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* text = mavuMusicPlainLabel(QStringLiteral("musicDeletePlaylistText"));
  text->setWordWrap(true);
  // The name is joined on outside mavuMusicText(), so only the fixed wording passes through that
  // function.
  text->setText(QStringLiteral("«") + name +
                mavuMusicText(QStringLiteral("» будет удалён из вашей музыкальной библиотеки.")));
  dialog->setContent(text);
  dialog->addButton(mavuMusicText(QStringLiteral("Отмена")), MavuButton::Kind::Outlined,
                    QDialog::Rejected);
  dialog->addButton(mavuMusicText(QStringLiteral("Удалить")), MavuButton::Kind::Filled,
                    QDialog::Accepted);
  dialog->open();
  auto finishing = mavuSignalOrGone(dialog, &QDialog::finished);
  const std::optional<int> finished = co_await std::move(finishing);
  const int result = finished.value_or(QDialog::Rejected);
  co_return result == QDialog::Accepted;
}

}  // namespace

QCoro::Task<> mavuOpenMusicPlaylist(QWidget* context, MavuMusicPlayer& player,
                                    MavuMusicTabState& tab, QString name) {
  QPointer<QWidget> owner(context);
  QPointer<MavuMusicPlayer> music(&player);
  QPointer<MavuMusicTabState> tabState(&tab);
  // One turn for each time the page is open. The three objects are tested on every turn, because
  // the waits inside let any of them disappear.
  while (owner && music && tabState) {
    auto* page = new MavuMusicPlaylistPage(*music, *tabState, name);
    QPointer<MavuMusicPlaylistPage> shown(page);
    QPointer<MavuBottomSheet> sheet = mavuOpenMusicSheet(owner, *music, page, 0.88, 720);
    // Shared between the slot and this coroutine, so the slot can write it safely whichever of the
    // two ends first.
    auto rename = std::make_shared<bool>(false);
    QObject::connect(page, &MavuMusicPlaylistPage::closeRequested, sheet, &MavuBottomSheet::close);
    // The flag is set before closing, because the code after the wait reads it to tell a rename
    // from an ordinary close.
    QObject::connect(page, &MavuMusicPlaylistPage::renameRequested, sheet, [rename, sheet] {
      *rename = true;
      if (sheet) sheet->close();
    });
    QObject::connect(
        page, &MavuMusicPlaylistPage::deleteRequested, page, [shown, sheet, owner, music, name] {
          if (!shown) return;
          // The lambda captures nothing and takes everything as parameters. Parameters are copied
          // into the coroutine's frame, while captures would live in the lambda object, which is
          // destroyed when this slot returns, long before the user answers.
          auto asking = [](QPointer<MavuMusicPlaylistPage> page, QPointer<MavuBottomSheet> sheet,
                           QPointer<QWidget> owner, QPointer<MavuMusicPlayer> music,
                           QString name) -> QCoro::Task<> {
            auto confirming = confirmDelete(page, name);
            const bool yes = co_await std::move(confirming);
            // Only while both the tab and the page are still shown.
            if (!yes || !page || !owner || !music || !sheet || !sheet->isOpen()) co_return;
            // Deletes first, then closes. The rename flag stays false, so the outer loop ends
            // instead of opening a page for the deleted playlist.
            music->library().deletePlaylist(name);
            sheet->close();
            mavuMusicSay(owner, QStringLiteral("Плейлист удалён"));
          };
          mavuLaunch(shown, asking(shown, sheet, owner, music, name), "Music playlist delete");
        });
    auto closing = mavuMusicSheetClosed(sheet);
    co_await std::move(closing);
    // Closed for any reason but a rename: done.
    if (!*rename) co_return;
    auto renaming = renamePlaylist(owner, music, name);
    const std::optional<QString> renamed = co_await std::move(renaming);
    // A cancelled or refused rename ends here too, and the page is not opened again.
    if (!renamed) co_return;
    // The next turn opens the page under this name: "Road" changed to " Trip " comes back trimmed,
    // as "Trip".
    name = *renamed;
  }
}
