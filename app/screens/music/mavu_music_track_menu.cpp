/*
 * Shows a sheet of actions for one track and runs the action picked in it. The menu widget
 * displays state and emits signals; mavuManageTrack() opens it, records the choice, waits for the
 * sheet to close and then awaits the matching coroutine for sharing, publishing, editing or
 * creating a playlist. Queueing, favourites and playlist ticks act straight from the menu, and a
 * download starts while it is open and may outlast it. Widgets and the player can vanish during a
 * co_await, so the coroutines keep the objects they need later in QPointer.
 */
#include "screens/music/mavu_music_track_menu.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "screens/music/mavu_music_sheet.h"
#include "screens/music/mavu_music_texts.h"
#include "screens/music/mavu_music_track_info.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/media_cache/mavu_cache_errors.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/music/mavu_music_library.h"
#include "services/music/mavu_music_player.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/composer/mavu_music_pickers.h"

namespace {

// The button is made without a parent; the layout it is added to gives it one, and with that an
// owner. Left alignment comes from the style sheet because QPushButton centres its text by
// default.
QPushButton* menuEntry(const QString& objectName, const QString& icon) {
  auto* button = new QPushButton;
  button->setObjectName(objectName);
  button->setFlat(true);
  button->setIcon(mavuIcon(icon, MavuColors::text()));
  button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px; }"));
  return button;
}

// Both parts go through mavuMusicText() separately and are joined afterwards, so each is looked up
// as a text of its own.
QString twoLines(const QString& title, const QString& subtitle) {
  return mavuMusicText(title) + QLatin1Char('\n') + mavuMusicText(subtitle);
}

}  // namespace

// The tab's share lock: one share at a time, kept on the tab itself.
const char* const kShareLock = "mavuMusicSharing";

// _id is read from _entry because the parameter has already been moved from. Members are
// initialised in the order the class declares them, so _entry must be declared before _id. The
// constructor creates the fixed entries and leaves whatever depends on player, library or cache
// state to rebuild().
MavuMusicTrackMenu::MavuMusicTrackMenu(MavuMusicPlayer& player, MavuTrackEntry entry, bool cached,
                                       QWidget* parent)
    : QWidget(parent),
      _player(&player),
      _entry(std::move(entry)),
      _id(_entry.track.id()),
      _cached(cached) {
  setObjectName(QStringLiteral("musicTrackMenu"));
  setAccessibleName(MavuMusicTabState::song(_entry.track));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setFocusPolicy(Qt::NoFocus);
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

  // A track without a shareable id gets no send entry at all. The id is copied into the handler
  // because the optional ends with this block.
  if (const std::optional<QString> shareable = mavuShareableTrackId(_entry.track.map())) {
    auto* send = menuEntry(QStringLiteral("trackMenuSend"), QStringLiteral("send"));
    send->setText(mavuMusicText(QStringLiteral("Отправить в чат")));
    connect(send, &QAbstractButton::clicked, this, [this, id = *shareable] {
      Q_EMIT closeRequested();
      Q_EMIT shareRequested(id);
    });
    column->addWidget(send);
  }

  _next = menuEntry(QStringLiteral("trackMenuNext"), QStringLiteral("playlist_play"));
  _next->setText(mavuMusicText(QStringLiteral("Воспроизвести следующим")));
  connect(_next, &QAbstractButton::clicked, this, [this] { runQueueAction(true); });
  column->addWidget(_next);
  _queue = menuEntry(QStringLiteral("trackMenuQueue"), QStringLiteral("queue_music"));
  connect(_queue, &QAbstractButton::clicked, this, [this] { runQueueAction(false); });
  column->addWidget(_queue);

  // The offline cache: spinner, the entry, a check mark; the bar below.
  auto* cacheRow = new QHBoxLayout;
  cacheRow->setContentsMargins(0, 0, 0, 0);
  _cacheSpinner = new MavuCircularProgress(20);
  _cacheSpinner->setObjectName(QStringLiteral("trackMenuCacheSpinner"));
  cacheRow->addWidget(_cacheSpinner);
  _cache = menuEntry(QStringLiteral("trackMenuCache"), QStringLiteral("download"));
  // The menu switches to the downloading state before it emits, so the entry is already disabled
  // while the receiver runs and a second click cannot ask again.
  connect(_cache, &QAbstractButton::clicked, this, [this] {
    if (_cached || _downloading) return;
    setDownloading(true, 0);
    Q_EMIT cacheRequested();
  });
  cacheRow->addWidget(_cache, 1);
  _cacheCheck = new QLabel;
  _cacheCheck->setObjectName(QStringLiteral("trackMenuCacheCheck"));
  _cacheCheck->setPixmap(mavuIcon(QStringLiteral("check"), MavuColors::action()).pixmap(20, 20));
  cacheRow->addWidget(_cacheCheck);
  column->addLayout(cacheRow);
  _cacheProgress = new QProgressBar;
  _cacheProgress->setObjectName(QStringLiteral("trackMenuCacheProgress"));
  // The bar counts thousandths, so it moves in finer steps than the whole percents in the entry's
  // text: a progress of 0.5 gives the value 500.
  _cacheProgress->setRange(0, 1000);
  _cacheProgress->setTextVisible(false);
  _cacheProgress->setMaximumHeight(4);
  column->addWidget(_cacheProgress);

  _favorite = menuEntry(QStringLiteral("trackMenuFavorite"), QStringLiteral("favorite_border"));
  // The handler changes only the library. Text and icon are set in rebuild(), which runs on the
  // library's changed signal.
  connect(_favorite, &QAbstractButton::clicked, this, [this] {
    if (_player) _player->library().toggleFavorite(_id);
  });
  column->addWidget(_favorite);

  _playlistsCaption = mavuMusicPlainLabel(QStringLiteral("trackMenuPlaylistsCaption"), true);
  _playlistsCaption->setText(mavuMusicText(QStringLiteral("Добавить в плейлист")));
  column->addWidget(_playlistsCaption);
  _playlists = new QVBoxLayout;
  column->addLayout(_playlists);

  // Publishing: only one's own; editing: anyone's but a track known not to be one's own.
  const std::optional<bool> owner = _entry.track.ownerFlag();
  // The owner flag has three states. True gives both the publish and the edit entry, false gives
  // neither, and an empty optional gives only edit, because it equals neither true nor false.
  if (owner == true) {
    const bool published = _entry.track.isPublished();
    auto* publish = menuEntry(QStringLiteral("trackMenuPublish"),
                              published ? QStringLiteral("public_off") : QStringLiteral("public"));
    publish->setText(twoLines(
        published ? QStringLiteral("Снять с публикации") : QStringLiteral("Опубликовать для всех"),
        QStringLiteral("Опубликованные песни видны всем пользователям")));
    // The choice is emitted before the close request, so mavuManageTrack() has stored it by the
    // time the sheet starts to close.
    connect(publish, &QAbstractButton::clicked, this, [this] {
      Q_EMIT publishRequested();
      Q_EMIT closeRequested();
    });
    column->addWidget(publish);
  }
  if (owner != false) {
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
  mavuMusicSheetSurface(scroll);
  outer->addWidget(scroll);

  // With the menu as receiver, Qt drops both connections when it is destroyed, so neither signal
  // can reach a dead menu. The direct rebuild() call gives the queue, cache and favourite entries
  // their first texts.
  connect(&player, &MavuMusicPlayer::changed, this, &MavuMusicTrackMenu::rebuild);
  connect(&player.library(), &MavuMusicLibrary::changed, this, &MavuMusicTrackMenu::rebuild);
  rebuild();
}

// Returns null when the entry was not created, as with the publish entry of a track that is not
// one's own.
QAbstractButton* MavuMusicTrackMenu::entry(const QString& objectName) const {
  return findChild<QAbstractButton*>(objectName);
}

// Brings the whole menu in line with the player and the library. It can run at any time through
// their changed signals, so it derives each state afresh and keeps nothing from the previous run.
void MavuMusicTrackMenu::rebuild() {
  if (!_player) return;
  MavuMusicPlayer& player = *_player;
  const int current = player.index();
  // The index is checked at both ends: a negative one, or one past the end of the records, counts
  // as no current track.
  const bool hasCurrent = current >= 0 && current < player.records().size();
  // Playing next makes sense only relative to another track, so the entry is hidden when nothing
  // is current or when this track is the current one.
  _next->setVisible(hasCurrent && current != _entry.index);
  const bool queued = player.queueIndices().contains(_entry.index);
  _queue->setText(
      twoLines(queued ? QStringLiteral("Трек уже в очереди") : QStringLiteral("Добавить в очередь"),
               hasCurrent ? QStringLiteral("Воспроизведётся после текущего трека")
                          : QStringLiteral("Начнёт играть сразу")));
  // A track already in the queue leaves the entry visible but disabled, with its first line saying
  // why.
  _queue->setEnabled(!queued);
  const bool favorite = player.library().isFavorite(_id);
  _favorite->setText(
      mavuMusicText(favorite ? QStringLiteral("Убрать из любимых") : QStringLiteral("В любимые")));
  _favorite->setIcon(
      mavuIcon(favorite ? QStringLiteral("favorite") : QStringLiteral("favorite_border"),
               favorite ? MavuColors::action() : MavuColors::text()));
  rebuildCache();
  rebuildPlaylists();
}

// Progress outside 0 to 1 is clamped, so 1.2 is shown as 100%. Only the cache row is redrawn,
// which keeps frequent progress calls from touching the playlist boxes.
void MavuMusicTrackMenu::setDownloading(bool downloading, double progress) {
  _downloading = downloading;
  _progress = std::clamp(progress, 0.0, 1.0);
  rebuildCache();
}

void MavuMusicTrackMenu::setCached(bool cached) {
  _cached = cached;
  rebuildCache();
}

// Derives the cache row from _cached, _downloading and _progress alone. A running download takes
// precedence in the text and icon, while the check mark depends only on _cached.
void MavuMusicTrackMenu::rebuildCache() {
  const QString title =
      _cached ? QStringLiteral("Сохранено в кэше") : QStringLiteral("Скачать в кэш");
  if (_downloading) {
    // Rounded to a whole percent: 0.375 reads as 38% here, while the bar below is set to 375 of
    // 1000.
    _cache->setText(mavuMusicText(title) + QLatin1Char('\n') +
                    QString::number(std::lround(_progress * 100)) + QLatin1Char('%'));
  } else {
    _cache->setText(twoLines(
        title, _cached ? QStringLiteral("Трек доступен без подключения к сети")
                       : QStringLiteral("Сохранить на устройстве для прослушивания офлайн")));
  }
  _cache->setIcon(_downloading ? QIcon()
                               : mavuIcon(_cached ? QStringLiteral("download_done")
                                                  : QStringLiteral("download"),
                                          MavuColors::text()));
  // The entry can be clicked in one state only, neither cached nor downloading; the click handler
  // tests the same two flags.
  _cache->setEnabled(!_cached && !_downloading);
  _cacheSpinner->setVisible(_downloading);
  _cacheProgress->setVisible(_downloading);
  _cacheProgress->setValue(int(std::lround(_progress * 1000)));
  _cacheCheck->setVisible(_cached);
}

// Uses _player without a test of its own, so it relies on the null check at the start of
// rebuild().
void MavuMusicTrackMenu::rebuildPlaylists() {
  MavuMusicLibrary& library = _player->library();
  QStringList names;
  for (const auto& playlist : library.playlists()) names.append(playlist.first);
  _playlistsCaption->setVisible(!names.isEmpty());
  // Boxes are remade only when the names changed: a tick keeps its focus.
  QStringList shown;
  // The name is read from the property, not from the box's text, because Qt treats an ampersand in
  // a button text as a shortcut mark.
  for (const QCheckBox* box : std::as_const(_boxes))
    shown.append(box->property("playlist").toString());
  // The comparison covers order as well as content, so a reordered list of playlists also remakes
  // the boxes.
  if (shown != names) {
    // The old boxes are deleted at once, which also takes them out of the layout. The list must be
    // cleared right after, or it would hold dangling pointers.
    qDeleteAll(_boxes);
    _boxes.clear();
    for (const QString& name : std::as_const(names)) {
      auto* box = new QCheckBox(name);
      box->setObjectName(QStringLiteral("trackMenuPlaylist"));
      box->setProperty("playlist", name);
      // clicked fires for user input but not for setChecked(), so the refresh below cannot toggle
      // a playlist. The name is copied because the loop variable is a reference.
      connect(box, &QCheckBox::clicked, this, [this, name] {
        if (_player) _player->library().togglePlaylistTrack(name, _id);
      });
      _playlists->addWidget(box);
      _boxes.append(box);
    }
    // New boxes are created after the entries that stand below them, so creation order would give
    // the wrong tab order.
    mavuTabInReadingOrder(this);
  }
  for (QCheckBox* box : std::as_const(_boxes)) {
    // Ticks are taken from the library on each run, so a box shows what is stored and not merely
    // what was clicked. The blocker keeps this update from emitting signals.
    const QSignalBlocker quiet(box);
    box->setChecked(library.containsTrack(box->property("playlist").toString(), _id));
  }
}

// Queues the track through the player and reports back only if the menu survives the wait. The
// coroutine is a lambda without captures: captures live in the closure, which ends with this
// function, whereas parameters are copied into the coroutine frame and last until it finishes.
void MavuMusicTrackMenu::runQueueAction(bool next) {
  if (!_player) return;
  QPointer<MavuMusicTrackMenu> self(this);
  auto run = [](QPointer<MavuMusicTrackMenu> self, QPointer<MavuMusicPlayer> player, int index,
                bool next) -> QCoro::Task<> {
    auto asking = next ? player->playNext(index) : player->enqueue(index);
    const bool done = co_await std::move(asking);
    // Only a menu still open closes and reports.
    if (!self) co_return;
    // The message goes out before the close request, while the menu is still open; closing comes
    // last because the sheet holds the menu.
    Q_EMIT self->message(next ? (done ? QStringLiteral("Трек будет следующим")
                                      : QStringLiteral("Не удалось изменить очередь"))
                              : (done ? QStringLiteral("Трек добавлен в очередь")
                                      : QStringLiteral("Не удалось добавить трек в очередь")));
    Q_EMIT self->closeRequested();
  };
  mavuLaunch(_player, run(self, _player, _entry.index, next), "Music track menu queue");
}

// Runs the menu from opening to the end of the chosen action. The entry is taken by value, so the
// track that is acted on stays the same even if the player's records change meanwhile.
QCoro::Task<> mavuManageTrack(QWidget* context, MavuMusicPlayer& player, MavuTrackEntry entry) {
  QPointer<QWidget> tab(context);
  QPointer<MavuMusicPlayer> owner(&player);
  auto asking = player.isTrackCached(entry.track.id());
  const bool cached = co_await std::move(asking);
  // The cache lookup may take a while. If the tab was hidden or destroyed in that time, or the
  // player is gone, no sheet is opened.
  if (!tab || !tab->isVisible() || !owner) co_return;
  auto* menu = new MavuMusicTrackMenu(*owner, entry, cached);
  QPointer<MavuBottomSheet> sheet = mavuOpenMusicSheet(tab, *owner, menu, 0, 560);
  enum class Next { nothing, share, publish, edit, create };
  // The choice and the id are shared between the handlers and this coroutine, so they can still be
  // read after the sheet and its menu have been destroyed.
  auto next = std::make_shared<Next>(Next::nothing);
  auto shareId = std::make_shared<QString>();
  QObject::connect(menu, &MavuMusicTrackMenu::message, tab,
                   [tab](const QString& text) { mavuMusicSay(tab, text); });
  QObject::connect(menu, &MavuMusicTrackMenu::shareRequested, menu, [next, shareId](QString id) {
    *next = Next::share;
    *shareId = std::move(id);
  });
  QObject::connect(menu, &MavuMusicTrackMenu::publishRequested, menu,
                   [next] { *next = Next::publish; });
  QObject::connect(menu, &MavuMusicTrackMenu::editRequested, menu, [next] { *next = Next::edit; });
  QObject::connect(menu, &MavuMusicTrackMenu::newPlaylistRequested, menu,
                   [next] { *next = Next::create; });
  // The download belongs to the player, not the menu: it goes on after closing.
  QObject::connect(menu, &MavuMusicTrackMenu::cacheRequested, owner, [tab, menu, owner, entry] {
    if (owner) {
      // The menu is certainly alive here, being the sender. The coroutine takes it as a QPointer,
      // so progress that arrives after the menu is destroyed is simply not shown.
      mavuLaunch(owner, mavuCacheMusicTrack(tab, menu, *owner, entry.track), "Music track cache");
    }
  });
  QObject::connect(menu, &MavuMusicTrackMenu::closeRequested, sheet, &MavuBottomSheet::close);
  auto closing = mavuMusicSheetClosed(sheet);
  // The chosen action starts only after the sheet has closed, so its picker or dialog does not
  // open on top of the menu.
  co_await std::move(closing);
  if (!tab || !owner) co_return;
  // Closing the sheet without a choice leaves the value at nothing, and the coroutine ends without
  // doing more.
  switch (*next) {
    case Next::share: {
      auto sharing = mavuShareMusicTrack(tab, *owner, *shareId);
      co_await std::move(sharing);
      break;
    }
    case Next::publish: {
      auto publishing = mavuPublishMusicTrack(tab, *owner, entry.track);
      co_await std::move(publishing);
      break;
    }
    case Next::edit: {
      auto editing = mavuEditTrackMetadata(tab, *owner, entry.track);
      co_await std::move(editing);
      break;
    }
    case Next::create: {
      auto creating = mavuCreatePlaylist(tab, *owner);
      co_await std::move(creating);
      break;
    }
    case Next::nothing:
      break;
  }
}

QCoro::Task<> mavuShareMusicTrack(QWidget* context, MavuMusicPlayer& player, QString trackId) {
  QPointer<QWidget> tab(context);
  // A tab that has never shared has no such property; the invalid QVariant then reads as false. A
  // second request during a running share ends here without a message.
  if (!tab || tab->property(kShareLock).toBool()) co_return;
  tab->setProperty(kShareLock, true);
  QPointer<MavuApi> api(&player.api());
  // Cleared whatever happens, also when the coroutine is dropped.
  const std::shared_ptr<void> unlock(nullptr, [tab](void*) {
    // A shared_ptr calls its deleter even when it holds null, unlike unique_ptr, which is why an
    // empty one can serve as a scope guard. The tab may have been destroyed by then, hence the
    // test.
    if (tab) tab->setProperty(kShareLock, false);
  });
  auto picking = pickMavuChatMusicRecipient(tab, mavuMusicRecipientLoader(*api));
  const std::optional<QString> recipient = co_await std::move(picking);
  // An empty recipient means that none was picked. The tab and the gateway object are tested too,
  // since both may have gone while the picker was open.
  if (!recipient || !tab || !tab->isVisible() || !api) co_return;
  QString failure;
  try {
    // The object lives in the coroutine frame, so it stays valid while the send is suspended.
    MavuChatOperations chat(*api);
    auto sending = chat.sendChatMusic(*recipient, trackId);
    co_await std::move(sending);
  } catch (const MavuApiException& error) {
    // The service's own message is shown unchanged; other exceptions get a general text.
    failure = error.message();
  } catch (const std::exception&) {
    failure = mavuMusicText(QStringLiteral("Не удалось отправить трек. Проверьте переписку."));
  }
  if (!tab) co_return;
  if (failure.isEmpty()) {
    mavuMusicSay(tab, QStringLiteral("Трек отправлен в чат"));
  } else {
    MavuSnackBar::show(tab, failure);
  }
}

// Downloads one track and reports the result on two independent targets, the menu if it still
// exists and the tab. The player is a plain reference and is used only to start the download,
// never after the await.
QCoro::Task<> mavuCacheMusicTrack(QPointer<QWidget> context, QPointer<MavuMusicTrackMenu> menu,
                                  MavuMusicPlayer& player, MavuTrackRecord track) {
  if (menu) menu->setDownloading(true, 0);
  // Three outcomes share this optional: unset means no failure, an empty string means a failure
  // explained by a general hint, and any other text is shown as the reason.
  std::optional<QString> reason;
  bool cancelled = false;
  try {
    auto caching = player.cacheTrack(track.map(), [menu](double fraction) {
      if (menu) menu->setDownloading(true, fraction);
    });
    co_await std::move(caching);
  } catch (const MavuDownloadCancelled&) {
    // A cancelled download is neither saved nor failed: the menu leaves its downloading state and
    // nothing is announced.
    cancelled = true;
  } catch (const MavuCacheError& error) {
    // Only format and state errors show their own message. Other cache errors become an empty
    // reason and so end in the hint about the connection.
    const bool told =
        error.kind() == MavuCacheError::Kind::Format || error.kind() == MavuCacheError::Kind::State;
    reason = told ? error.message() : QString();
  } catch (const MavuApiException& error) {
    reason = error.message();
  } catch (const std::exception&) {
    reason = QString();
  }
  const bool saved = !cancelled && !reason;
  if (menu) {
    // The downloading state is ended whatever the outcome, otherwise the entry would stay disabled
    // after a failure and could not be tried again.
    menu->setDownloading(false);
    if (saved) menu->setCached(true);
  }
  if (cancelled) co_return;
  if (saved) {
    mavuMusicSay(context, QStringLiteral("Трек сохранён в кэш"));
  } else if (context) {
    // The reason is certainly set here: a cancelled run has returned, and without cancelling, not
    // saved implies a reason.
    const QString why =
        reason->isEmpty()
            ? mavuMusicText(QStringLiteral("Проверьте подключение и повторите попытку."))
            : *reason;
    MavuSnackBar::show(context, mavuMusicText(QStringLiteral("Не удалось сохранить трек: ")) + why);
  }
}

// Flips the track's visibility, judged by the record passed in: a published track is asked to
// become unpublished, and the reverse. An exception is turned into a failure message and does not
// leave the coroutine.
QCoro::Task<> mavuPublishMusicTrack(QWidget* context, MavuMusicPlayer& player,
                                    MavuTrackRecord track) {
  QPointer<QWidget> tab(context);
  const bool published = track.isPublished();
  bool done = true;
  try {
    auto publishing = player.publishTrack(track.id(), !published);
    co_await std::move(publishing);
  } catch (const std::exception&) {
    done = false;
  }
  mavuMusicSay(tab, done ? QStringLiteral("Видимость песни обновлена")
                         : QStringLiteral("Не удалось изменить публикацию"));
}

// Asks for a name and creates a playlist from it. Success brings no message here; one appears only
// when the library refuses the name.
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
  // Enter in the field has the same effect as the create button, since both end the dialog as
  // accepted.
  QObject::connect(name, &QLineEdit::returnPressed, dialog, &QDialog::accept);
  QPointer<MavuDialog> guard(dialog);
  dialog->open();
  name->setFocus();
  auto finishing = mavuSignalOrGone(dialog, &QDialog::finished);
  const std::optional<int> finished = co_await std::move(finishing);
  // An empty result, where the wait ended without a finished code, counts as a cancel.
  const int result = finished.value_or(QDialog::Rejected);
  if (result != QDialog::Accepted || !guard || !owner) co_return;
  // The field belongs to the dialog, so its text may be read only because guard was found set just
  // above.
  if (!owner->library().createPlaylist(name->text())) {
    mavuMusicSay(tab, QStringLiteral("Введите другое название плейлиста"));
  }
}

// Edits title, artist and album in one dialog, saves them through the library and then refreshes
// the player. The record is a copy and serves for the initial texts and the id.
QCoro::Task<> mavuEditTrackMetadata(QWidget* context, MavuMusicPlayer& player,
                                    MavuTrackRecord track) {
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
  // The placeholders are recognised by their exact wording, so these literals must match what
  // artist() and album() return; otherwise a placeholder would fill the field as if it were real
  // text. The order here must match the labels below and the edits read after the dialog.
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
    // The accessible name repeats the label for screen readers, and the buddy link ties the two
    // widgets together.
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
  auto finishing = mavuSignalOrGone(dialog, &QDialog::finished);
  const std::optional<int> finished = co_await std::move(finishing);
  const int result = finished.value_or(QDialog::Rejected);
  if (result != QDialog::Accepted || !guard || !owner) co_return;
  // The texts are copied out before the next co_await, because the dialog deletes itself and its
  // fields may be gone when the coroutine resumes.
  const QString title = edits.at(0)->text();
  const QString newArtist = edits.at(1)->text();
  const QString newAlbum = edits.at(2)->text();
  bool saved = false;
  try {
    auto saving = owner->library().updateMetadata(track.id(), title, newArtist, newAlbum);
    saved = co_await std::move(saving);
    // The player is tested again because it may have been destroyed during the save. The refresh
    // is skipped when the library reports that nothing was saved.
    if (saved && owner) {
      auto reloading = owner->refresh();
      co_await std::move(reloading);
    }
  } catch (const std::exception&) {
    saved = false;
  }
  mavuMusicSay(tab, saved ? QStringLiteral("Трек обновлён на всех устройствах")
                          : QStringLiteral("Не удалось обновить трек"));
}
