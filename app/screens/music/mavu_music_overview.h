// The blocks above the track list of the music tab's overview ("Для вас"
// without a search): the hero, the offline tile, the recent cards with the
// history link, the playlist strip and the community strip with their
// headings. In the playlists section only the playlist strip shows. Cards are
// painted buttons, made again only when what they show has changed.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include "screens/music/mavu_music_tab_state.h"

class MavuIconButton;
class MavuMusicHero;
class MavuMusicPlayer;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// One card of the overview: a cover (the id's placeholder colours) or an
// icon tile, a title and a second line, and an optional round badge.
class MavuMusicCard : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Shape { row, tile };
  MavuMusicCard(Shape shape, QWidget* parent = nullptr);

  void setCover(const QString& id, const QString& icon = QStringLiteral("music_note"));
  void setLines(const QString& title, const QString& subtitle);
  void setBadge(const QString& icon) {
    _badge = icon;
    update();
  }
  void setCurrent(bool current) {
    _current = current;
    update();
  }
  // The top-left "MAVU" mark of a published track.
  void setPublishedMark(bool shown) {
    _published = shown;
    update();
  }
  const QString& title() const { return _title; }
  const QString& subtitle() const { return _subtitle; }
  const QString& badge() const { return _badge; }
  bool current() const { return _current; }

  QSize sizeHint() const override;

 Q_SIGNALS:
  // A right click, Shift+F10 or the menu key: the long press of a touch screen.
  void longPressed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  Shape _shape;
  QString _id;
  QString _icon;
  QString _title;
  QString _subtitle;
  QString _badge;
  bool _current = false;
  bool _published = false;
};

class MavuMusicOverview : public QWidget {
  Q_OBJECT
 public:
  enum class Mode { hidden, overview, playlists };

  explicit MavuMusicOverview(QWidget* parent = nullptr);

  void bind(MavuMusicPlayer* player, MavuMusicTabState* state);
  void rebuild(Mode mode, bool seatedHero, bool compactNavigation);

  MavuMusicHero* hero() const { return _hero; }
  QAbstractButton* offlineTile() const { return _offlineTile; }
  QList<MavuMusicCard*> recentCards() const { return _recentCards; }
  QList<MavuMusicCard*> playlistCards() const { return _playlistCards; }
  QList<MavuMusicCard*> communityCards() const { return _communityCards; }
  // The community cards' save buttons, in the cards' order.
  QList<MavuIconButton*> communitySaveButtons() const { return _communitySave; }
  QWidget* recentBlock() const { return _recentBlock; }
  QWidget* communityBlock() const { return _communityBlock; }

 Q_SIGNALS:
  void historyRequested();
  void playlistRequested(const QString& name);
  void newPlaylistRequested();
  void manageRequested(const MavuTrackEntry& entry);
  void message(const QString& text);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* heading(const QString& objectName, const QString& title, QPushButton** link,
                   MavuIconButton** play = nullptr, MavuIconButton** shuffle = nullptr);
  void rebuildRecent();
  void rebuildPlaylists();
  void rebuildCommunity();
  void placeRecent();
  // The entrance, once per card key: a card made again for the same track or
  // playlist keeps its finished state.
  void enter(QWidget* card, int index);

  QPointer<MavuMusicPlayer> _player;
  MavuMusicTabState* _state = nullptr;
  Mode _mode = Mode::hidden;
  MavuMusicHero* _hero = nullptr;
  QAbstractButton* _offlineTile = nullptr;
  QLabel* _offlineSubtitle = nullptr;
  QWidget* _recentBlock = nullptr;
  QGridLayout* _recentGrid = nullptr;
  QList<MavuMusicCard*> _recentCards;
  QList<MavuTrackEntry> _recent;
  QString _recentKey;
  QWidget* _playlistBlock = nullptr;
  QHBoxLayout* _playlistRow = nullptr;
  QList<MavuMusicCard*> _playlistCards;
  QString _playlistKey;
  QWidget* _communityBlock = nullptr;
  QHBoxLayout* _communityRow = nullptr;
  QList<MavuMusicCard*> _communityCards;
  QList<MavuIconButton*> _communitySave;
  QList<MavuTrackEntry> _community;
  QString _communityKey;
  int _recentColumns = 0;
  QSet<QString> _entered;
};
