// The music tab's track menu: the track's title with its info button, sending
// it to a friend's chat, "play next", the queue, the offline cache, the
// favourite mark, a box per playlist, publishing and editing one's own track
// and a new playlist. Entries read the player
// and the library each time either changes; actions that wait for the player
// close the menu and report only while it is still open.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "screens/music/mavu_music_tab_state.h"

class MavuCircularProgress;
class MavuMusicPlayer;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

class MavuMusicTrackMenu : public QWidget {
  Q_OBJECT
 public:
  // `cached`: the offline cache already holds the track's MP3.
  MavuMusicTrackMenu(MavuMusicPlayer& player, MavuTrackEntry entry, bool cached = false,
                     QWidget* parent = nullptr);

  // Entries by object name: "trackMenuSend", "trackMenuNext", "trackMenuQueue",
  // "trackMenuCache", "trackMenuFavorite", "trackMenuPublish", "trackMenuEdit",
  // "trackMenuNewPlaylist", "trackMenuInfo".
  QAbstractButton* entry(const QString& objectName) const;
  QList<QCheckBox*> playlistBoxes() const { return _boxes; }

  // The cache entry while a download runs (outside the menu) and after it.
  void setDownloading(bool downloading, double progress = 0);
  void setCached(bool cached);
  bool cached() const { return _cached; }
  bool downloading() const { return _downloading; }

 Q_SIGNALS:
  // The menu asks to close, then runs what follows on the tab.
  void closeRequested();
  void editRequested();
  void newPlaylistRequested();
  void shareRequested(const QString& trackId);
  void publishRequested();
  // "Скачать в кэш": the download runs where it can outlive the menu.
  void cacheRequested();
  // A short message for the tab.
  void message(const QString& text);

 private:
  void rebuild();
  void rebuildCache();
  void rebuildPlaylists();
  void runQueueAction(bool next);

  QPointer<MavuMusicPlayer> _player;
  MavuTrackEntry _entry;
  QString _id;
  QPushButton* _next = nullptr;
  QPushButton* _queue = nullptr;
  QPushButton* _favorite = nullptr;
  QPushButton* _cache = nullptr;
  QLabel* _cacheCheck = nullptr;
  MavuCircularProgress* _cacheSpinner = nullptr;
  QProgressBar* _cacheProgress = nullptr;
  bool _cached = false;
  bool _downloading = false;
  double _progress = 0;
  QLabel* _playlistsCaption = nullptr;
  QVBoxLayout* _playlists = nullptr;
  QList<QCheckBox*> _boxes;
};

// Opens the track menu over `context`'s window once the cache has said
// whether it holds the track; completes when the menu has closed and what it
// asked for (sharing, publishing, the editor, a new playlist) has ended.
// Messages go to `context` while it exists.
QCoro::Task<> mavuManageTrack(QWidget* context, MavuMusicPlayer& player, MavuTrackEntry entry);
// "Отправить в чат": the friend picker, then the chat's music send. One at a
// time per `context`; a second call while one runs does nothing.
QCoro::Task<> mavuShareMusicTrack(QWidget* context, MavuMusicPlayer& player, QString trackId);
// Downloads the track into the offline cache, drawing its progress in
// `menu` while that is open; the final message goes to `context`.
QCoro::Task<> mavuCacheMusicTrack(QPointer<QWidget> context, QPointer<MavuMusicTrackMenu> menu,
                                  MavuMusicPlayer& player, MavuTrackRecord track);
// "Опубликовать для всех" / "Снять с публикации" of one's own track.
QCoro::Task<> mavuPublishMusicTrack(QWidget* context, MavuMusicPlayer& player,
                                    MavuTrackRecord track);
// "Новый плейлист": asks for a name and creates it; "Введите другое название
// плейлиста" when the library refuses.
QCoro::Task<> mavuCreatePlaylist(QWidget* context, MavuMusicPlayer& player);
// "Информация о треке": title, artist and album, saved through the library.
QCoro::Task<> mavuEditTrackMetadata(QWidget* context, MavuMusicPlayer& player,
                                    MavuTrackRecord track);
