// The blocks above the track list of the music tab's overview ("Для вас"
// without a search): the hero, the offline tile, the recent cards with the
// history link, the playlist strip and the community strip with their
// headings. In the playlists section only the playlist strip shows. Cards are
// painted buttons, made again only when what they show has changed; the
// community strip, which may hold the whole catalogue, makes cards only for
// the places in view and binds them to other entries as it scrolls.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>

#include "screens/music/mavu_music_tab_state.h"
#include "services/music/mavu_track_record.h"

class MavuIconButton;
class MavuMusicArtwork;
class MavuMusicHero;
class MavuMusicPlayer;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// One card of the overview: a cover (the id's placeholder colours) or an
// icon tile, a title and a second line, and an optional round badge.
class MavuMusicCard : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Shape { row, tile };
  MavuMusicCard(Shape shape, QWidget* parent = nullptr);

  void setCover(const QString& id, const QString& icon = QStringLiteral("music_note"));
  // The track's own picture over the placeholder, when the player's service
  // serves it; none keeps the placeholder alone.
  void setArtwork(MavuMusicPlayer& player, const MavuTrackRecord& track);
  MavuMusicArtwork* artwork() const { return _artwork; }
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
  void setPublishedMark(bool shown);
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
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRectF coverBox() const;

  Shape _shape;
  MavuMusicArtwork* _artwork = nullptr;
  QWidget* _mark = nullptr;
  QString _id;
  QString _icon;
  QString _title;
  QString _subtitle;
  QString _badge;
  bool _current = false;
};

// The community strip's scrolling content: a place for every entry, a few
// cards bound to those in view (one more either side), in the Tab chain in
// their places' order; Tab at either end of the made cards moves on to the
// next place.
class MavuMusicCardStrip : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kGap = 10;
  static constexpr int kTop = 4;
  static constexpr int kBottom = 12;

  MavuMusicCardStrip(QSize card, QWidget* parent = nullptr);

  // How many places, and what binds a card (and its save button) to one.
  void setBinder(std::function<void(MavuMusicCard*, MavuIconButton*, int)> bind) {
    _bind = std::move(bind);
  }
  void setCount(int count);
  // Binds the cards to the places in view again, e.g. after their entries changed.
  void rebind();

  int count() const { return _count; }
  // The cards bound to places, in place order, with their places.
  QList<MavuMusicCard*> boundCards() const;
  QList<MavuIconButton*> boundSaveButtons() const;
  int placeOf(const QWidget* card) const;
  // Every card made so far, bound or not.
  int madeCards() const { return int(_cards.size()); }
  QScrollArea* scrollArea() const { return _scroll; }

 Q_SIGNALS:
  void cardMade(MavuMusicCard* card, MavuIconButton* save);

 protected:
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void layOut();
  void focusPlace(int place, bool card);

  QScrollArea* _scroll;
  QSize _card;
  int _count = 0;
  int _first = 0;
  int _last = -1;
  std::function<void(MavuMusicCard*, MavuIconButton*, int)> _bind;
  QList<MavuMusicCard*> _cards;
  QList<MavuIconButton*> _saves;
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
  // The community cards in view (and one either side), in the strip's order.
  QList<MavuMusicCard*> communityCards() const { return _communityStrip->boundCards(); }
  // The community cards' save buttons, in the cards' order.
  QList<MavuIconButton*> communitySaveButtons() const {
    return _communityStrip->boundSaveButtons();
  }
  MavuMusicCardStrip* communityStrip() const { return _communityStrip; }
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
  void bindCommunity(MavuMusicCard* card, MavuIconButton* save, int place);
  void communityCardMade(MavuMusicCard* card, MavuIconButton* save);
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
  MavuMusicCardStrip* _communityStrip = nullptr;
  QList<MavuTrackEntry> _community;
  int _recentColumns = 0;
  QSet<QString> _entered;
};
