#include "screens/music/mavu_music_track_menu.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include <memory>

#include "base/mavu_launch.h"
#include "screens/music/mavu_music_sheet.h"
#include "screens/music/mavu_music_texts.h"
#include "screens/music/mavu_music_track_info.h"
#include "services/music/mavu_music_library.h"
#include "services/music/mavu_music_player.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

QPushButton* menuEntry(const QString& objectName, const QString& icon) {
  auto* button = new QPushButton;
  button->setObjectName(objectName);
  button->setFlat(true);
  button->setIcon(mavuIcon(icon, MavuColors::text()));
  button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px; }"));
  return button;
}

QString twoLines(const QString& title, const QString& subtitle) {
  return mavuMusicText(title) + QLatin1Char('\n') + mavuMusicText(subtitle);
}

void say(QPointer<QWidget> context, const QString& text) {
  if (context) MavuSnackBar::show(context, mavuMusicText(text));
}

}  // namespace

MavuMusicTrackMenu::MavuMusicTrackMenu(MavuMusicPlayer& player, MavuTrackEntry entry,
                                       QWidget* parent)
    : QWidget(parent),
      _player(&player),
      _entry(std::move(entry)),
      _id(MavuMusicTabState::id(_entry.track)) {
  setObjectName(QStringLiteral("musicTrackMenu"));
  setAccessibleName(MavuMusicTabState::song(_entry.track));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);

  // Header: the title with its info button, the artist below.
  auto* header = new QHBoxLayout;
  auto* title = mavuMusicPlainLabel(QStringLiteral("trackMenuTitle"), true);
  title->setText(MavuMusicTabState::song(_entry.track));
  header->addWidget(title, 1);
  auto* info =
      new MavuIconButton(QStringLiteral("info_outline"), mavuMusicText(QStringLiteral("О треке")));
  info->setObjectName(QStringLiteral("trackMenuInfo"));
  connect(info, &QAbstractButton::clicked, this, [this] {
    // Over the menu, which stays open.
    mavuLaunch(this, mavuShowTrackInfo(this, _entry.track), "Music track info");
  });
  header->addWidget(info);
  column->addLayout(header);
  auto* artist = mavuMusicPlainLabel(QStringLiteral("trackMenuArtist"));
  artist->setText(MavuMusicTabState::artist(_entry.track));
  artist->setStyleSheet(
      QStringLiteral("color: %1;").arg(MavuColors::muted().name(QColor::HexArgb)));
  column->addWidget(artist);

  _next = menuEntry(QStringLiteral("trackMenuNext"), QStringLiteral("playlist_play"));
  _next->setText(mavuMusicText(QStringLiteral("Воспроизвести следующим")));
  connect(_next, &QAbstractButton::clicked, this, [this] { runQueueAction(true); });
  column->addWidget(_next);
  _queue = menuEntry(QStringLiteral("trackMenuQueue"), QStringLiteral("queue_music"));
  connect(_queue, &QAbstractButton::clicked, this, [this] { runQueueAction(false); });
  column->addWidget(_queue);
  _favorite = menuEntry(QStringLiteral("trackMenuFavorite"), QStringLiteral("favorite_border"));
  connect(_favorite, &QAbstractButton::clicked, this, [this] {
    if (_player) _player->library().toggleFavorite(_id);
  });
  column->addWidget(_favorite);

  _playlistsCaption = mavuMusicPlainLabel(QStringLiteral("trackMenuPlaylistsCaption"), true);
  _playlistsCaption->setText(mavuMusicText(QStringLiteral("Добавить в плейлист")));
  column->addWidget(_playlistsCaption);
  _playlists = new QVBoxLayout;
  column->addLayout(_playlists);

  // Editing: anyone's but a track known not to be one's own.
  const QJsonValue owner = _entry.track.value(QLatin1String("is_owner"));
  if (owner != QJsonValue(false)) {
    auto* edit = menuEntry(QStringLiteral("trackMenuEdit"), QStringLiteral("edit"));
    edit->setText(mavuMusicText(QStringLiteral("Изменить название, исполнителя и альбом")));
    connect(edit, &QAbstractButton::clicked, this, [this] {
      Q_EMIT editRequested();
      Q_EMIT closeRequested();
    });
    column->addWidget(edit);
  }
  auto* create = menuEntry(QStringLiteral("trackMenuNewPlaylist"), QStringLiteral("add"));
  create->setText(mavuMusicText(QStringLiteral("Новый плейлист")));
  connect(create, &QAbstractButton::clicked, this, [this] {
    Q_EMIT newPlaylistRequested();
    Q_EMIT closeRequested();
  });
  column->addWidget(create);
  column->addStretch(1);
  scroll->setWidget(body);
  outer->addWidget(scroll);

  connect(&player, &MavuMusicPlayer::changed, this, &MavuMusicTrackMenu::rebuild);
  connect(&player.library(), &MavuMusicLibrary::changed, this, &MavuMusicTrackMenu::rebuild);
  rebuild();
}

QAbstractButton* MavuMusicTrackMenu::entry(const QString& objectName) const {
  return findChild<QAbstractButton*>(objectName);
}

void MavuMusicTrackMenu::rebuild() {
  if (!_player) return;
  MavuMusicPlayer& player = *_player;
  const int current = player.index();
  const bool hasCurrent = current >= 0 && current < player.tracks().size();
  _next->setVisible(hasCurrent && current != _entry.index);
  const bool queued = player.queueIndices().contains(_entry.index);
  _queue->setText(
      twoLines(queued ? QStringLiteral("Трек уже в очереди") : QStringLiteral("Добавить в очередь"),
               hasCurrent ? QStringLiteral("Воспроизведётся после текущего трека")
                          : QStringLiteral("Начнёт играть сразу")));
  _queue->setEnabled(!queued);
  const bool favorite = player.library().isFavorite(_id);
  _favorite->setText(
      mavuMusicText(favorite ? QStringLiteral("Убрать из любимых") : QStringLiteral("В любимые")));
  _favorite->setIcon(
      mavuIcon(favorite ? QStringLiteral("favorite") : QStringLiteral("favorite_border"),
               favorite ? MavuColors::action() : MavuColors::text()));
  rebuildPlaylists();
}

void MavuMusicTrackMenu::rebuildPlaylists() {
  MavuMusicLibrary& library = _player->library();
  QStringList names;
  for (const auto& playlist : library.playlists()) names.append(playlist.first);
  _playlistsCaption->setVisible(!names.isEmpty());
  // Boxes are remade only when the names changed: a tick keeps its focus.
  QStringList shown;
  for (const QCheckBox* box : std::as_const(_boxes))
    shown.append(box->property("playlist").toString());
  if (shown != names) {
    qDeleteAll(_boxes);
    _boxes.clear();
    for (const QString& name : std::as_const(names)) {
      auto* box = new QCheckBox(name);
      box->setObjectName(QStringLiteral("trackMenuPlaylist"));
      box->setProperty("playlist", name);
      connect(box, &QCheckBox::clicked, this, [this, name] {
        if (_player) _player->library().togglePlaylistTrack(name, _id);
      });
      _playlists->addWidget(box);
      _boxes.append(box);
    }
    mavuTabInReadingOrder(this);
  }
  for (QCheckBox* box : std::as_const(_boxes)) {
    const QSignalBlocker quiet(box);
    box->setChecked(library.containsTrack(box->property("playlist").toString(), _id));
  }
}

void MavuMusicTrackMenu::runQueueAction(bool next) {
  if (!_player) return;
  QPointer<MavuMusicTrackMenu> self(this);
  auto run = [](QPointer<MavuMusicTrackMenu> self, QPointer<MavuMusicPlayer> player, int index,
                bool next) -> QCoro::Task<> {
    auto asking = next ? player->playNext(index) : player->enqueue(index);
    const bool done = co_await std::move(asking);
    // Only a menu still open closes and reports.
    if (!self) co_return;
    Q_EMIT self->message(next ? (done ? QStringLiteral("Трек будет следующим")
                                      : QStringLiteral("Не удалось изменить очередь"))
                              : (done ? QStringLiteral("Трек добавлен в очередь")
                                      : QStringLiteral("Не удалось добавить трек в очередь")));
    Q_EMIT self->closeRequested();
  };
  mavuLaunch(_player, run(self, _player, _entry.index, next), "Music track menu queue");
}

QCoro::Task<> mavuManageTrack(QWidget* context, MavuMusicPlayer& player, MavuTrackEntry entry) {
  QPointer<QWidget> tab(context);
  QPointer<MavuMusicPlayer> owner(&player);
  auto* menu = new MavuMusicTrackMenu(player, entry);
  QPointer<MavuBottomSheet> sheet = mavuOpenMusicSheet(context, player, menu, 0, 560);
  auto edit = std::make_shared<bool>(false);
  auto create = std::make_shared<bool>(false);
  QObject::connect(menu, &MavuMusicTrackMenu::message, context,
                   [tab](const QString& text) { say(tab, text); });
  QObject::connect(menu, &MavuMusicTrackMenu::editRequested, menu, [edit] { *edit = true; });
  QObject::connect(menu, &MavuMusicTrackMenu::newPlaylistRequested, menu,
                   [create] { *create = true; });
  QObject::connect(menu, &MavuMusicTrackMenu::closeRequested, sheet, &MavuBottomSheet::close);
  auto closing = mavuMusicSheetClosed(sheet);
  co_await std::move(closing);
  if (!tab || !owner) co_return;
  if (*edit) {
    auto editing = mavuEditTrackMetadata(tab, *owner, entry.track);
    co_await std::move(editing);
  } else if (*create) {
    auto creating = mavuCreatePlaylist(tab, *owner);
    co_await std::move(creating);
  }
}

QCoro::Task<> mavuCreatePlaylist(QWidget* context, MavuMusicPlayer& player) {
  QPointer<QWidget> tab(context);
  QPointer<MavuMusicPlayer> owner(&player);
  auto* dialog = new MavuDialog(mavuMusicText(QStringLiteral("Новый плейлист")), context->window());
  dialog->setObjectName(QStringLiteral("musicNewPlaylist"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* name = new QLineEdit;
  name->setObjectName(QStringLiteral("playlistName"));
  name->setPlaceholderText(mavuMusicText(QStringLiteral("Название плейлиста")));
  name->setMaxLength(MavuMusicLibrary::kPlaylistNameLimit);
  dialog->setContent(name);
  dialog->addButton(mavuMusicText(QStringLiteral("Отмена")), MavuButton::Kind::Outlined,
                    QDialog::Rejected);
  dialog->addButton(mavuMusicText(QStringLiteral("Создать")), MavuButton::Kind::Filled,
                    QDialog::Accepted);
  QObject::connect(name, &QLineEdit::returnPressed, dialog, &QDialog::accept);
  QPointer<MavuDialog> guard(dialog);
  dialog->open();
  name->setFocus();
  const int result = co_await qCoro(dialog, &QDialog::finished);
  if (result != QDialog::Accepted || !guard || !owner) co_return;
  if (!owner->library().createPlaylist(name->text())) {
    say(tab, QStringLiteral("Введите другое название плейлиста"));
  }
}

QCoro::Task<> mavuEditTrackMetadata(QWidget* context, MavuMusicPlayer& player, QJsonObject track) {
  QPointer<QWidget> tab(context);
  QPointer<MavuMusicPlayer> owner(&player);
  auto* dialog =
      new MavuDialog(mavuMusicText(QStringLiteral("Информация о треке")), context->window());
  dialog->setObjectName(QStringLiteral("musicEditTrack"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* fields = new QWidget;
  auto* column = new QVBoxLayout(fields);
  column->setContentsMargins(0, 0, 0, 0);
  // Placeholders shown for missing texts start as empty fields.
  const QString artist = MavuMusicTabState::artist(track);
  const QString album = MavuMusicTabState::album(track);
  const QString texts[] = {
      MavuMusicTabState::song(track),
      artist == QStringLiteral("Исполнитель не указан") ? QString() : artist,
      album == QStringLiteral("Без альбома") ? QString() : album,
  };
  const QString labels[] = {QStringLiteral("Название"), QStringLiteral("Исполнитель"),
                            QStringLiteral("Альбом")};
  QList<QLineEdit*> edits;
  for (int i = 0; i < 3; ++i) {
    auto* label = new QLabel(mavuMusicText(labels[i]));
    auto* edit = new QLineEdit(texts[i]);
    edit->setMaxLength(MavuMusicLibrary::kMetadataLimit);
    edit->setObjectName(QStringLiteral("trackField%1").arg(i));
    edit->setAccessibleName(label->text());
    label->setBuddy(edit);
    column->addWidget(label);
    column->addWidget(edit);
    edits.append(edit);
  }
  dialog->setContent(fields);
  dialog->addButton(mavuMusicText(QStringLiteral("Отмена")), MavuButton::Kind::Outlined,
                    QDialog::Rejected);
  dialog->addButton(mavuMusicText(QStringLiteral("Сохранить")), MavuButton::Kind::Filled,
                    QDialog::Accepted);
  QPointer<MavuDialog> guard(dialog);
  dialog->open();
  const int result = co_await qCoro(dialog, &QDialog::finished);
  if (result != QDialog::Accepted || !guard || !owner) co_return;
  const QString title = edits.at(0)->text();
  const QString newArtist = edits.at(1)->text();
  const QString newAlbum = edits.at(2)->text();
  bool saved = false;
  try {
    auto saving =
        owner->library().updateMetadata(MavuMusicTabState::id(track), title, newArtist, newAlbum);
    saved = co_await std::move(saving);
    if (saved && owner) {
      auto reloading = owner->refresh();
      co_await std::move(reloading);
    }
  } catch (const std::exception&) {
    saved = false;
  }
  say(tab, saved ? QStringLiteral("Трек обновлён на всех устройствах")
                 : QStringLiteral("Не удалось обновить трек"));
}
