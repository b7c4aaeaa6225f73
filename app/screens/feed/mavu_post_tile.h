// One post as a card over its MavuPostTileState: author header, repost
// message and marker, the text (plain, translatable), the photos, the video's poster
// line, the playlist's heading, the view count and the action row. The state
// outlives the card; the card only reads it and forwards the taps.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QFrame>

#include <functional>

#include "screens/feed/mavu_feed_video.h"

class MavuAvatar;
class MavuMusicPlayer;
class MavuOfflineSaveState;
class MavuPostMusicPlaylist;
class MavuIconButton;
class MavuPostPhotos;
class MavuPostText;
class MavuPostTileState;
class MavuProfileBadges;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QVariantAnimation;

// What a tile's media reach beyond the feed: the saving state behind a
// media address's offline button and the application's music player (none:
// no offline button, playlist controls disabled).
struct MavuPostMedia {
  std::function<MavuOfflineSaveState*(const QString& link)> offline;
  std::function<MavuMusicPlayer*()> music;
};

class PostTile : public QFrame {
  Q_OBJECT

 public:
  explicit PostTile(MavuPostTileState& state, QWidget* parent = nullptr, MavuPostMedia media = {});
  ~PostTile() override;

  MavuPostTileState& state() const { return _state; }
  QLabel* nameLabel() const { return _name; }
  QLabel* timeLabel() const { return _time; }
  QLabel* textLabel() const;
  MavuPostText* postText() const { return _text; }
  QLabel* repostMarker() const { return _marker; }
  QLabel* viewsLabel() const { return _views; }
  QLabel* likeCount() const { return _likeCount; }
  QLabel* repostCount() const { return _repostCount; }
  MavuIconButton* likeButton() const { return _like; }
  MavuIconButton* commentsButton() const { return _commentsButton; }
  MavuIconButton* repostButton() const { return _repost; }
  MavuIconButton* bookmarkButton() const { return _bookmark; }
  MavuIconButton* actionsButton() const { return _actions; }
  MavuPostPhotos* photos() const { return _photos; }
  QVariantAnimation* entryAnimation() const { return _entryController; }
  // The inline video of a video post, else none.
  MavuFeedVideo* video() const { return _video; }
  // The playlist block of a post with a playlist, else none.
  MavuPostMusicPlaylist* playlist() const { return _playlist; }

  // The Russian grouping of a count: 12 345 with a non-breaking space.
  static QString countText(qint64 count);

 Q_SIGNALS:
  // The three-dots button or Shift+F10.
  void actionsRequested(PostTile* tile);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void restyle();
  void placeVideo();
  void placePlaylist();
  void openPhoto(int index);
  // The offline buttons of the post's media; none without an offline cache.
  MavuFeedVideo::OfflineButton offlineButtons() const;

  MavuPostTileState& _state;
  // The state may go first (a page that swaps its records before its tiles
  // are rebuilt): the tile then has nothing to hide.
  QPointer<MavuPostTileState> _stateAlive;
  MavuAvatar* _avatar = nullptr;
  QLabel* _name = nullptr;
  MavuProfileBadges* _badges = nullptr;
  QLabel* _time = nullptr;
  MavuIconButton* _actions = nullptr;
  QLabel* _repostMessage = nullptr;
  QLabel* _marker = nullptr;
  MavuPostText* _text = nullptr;
  MavuPostPhotos* _photos = nullptr;
  QLabel* _photosNote = nullptr;
  QWidget* _footerLine = nullptr;
  MavuFeedVideo* _video = nullptr;
  QString _videoFor;
  MavuPostMedia _media;
  QVBoxLayout* _column = nullptr;
  MavuPostMusicPlaylist* _playlist = nullptr;
  QString _playlistFor;
  QLabel* _viewsIcon = nullptr;
  QLabel* _views = nullptr;
  MavuIconButton* _like = nullptr;
  QLabel* _likeCount = nullptr;
  MavuIconButton* _commentsButton = nullptr;
  QLabel* _commentCount = nullptr;
  MavuIconButton* _repost = nullptr;
  QLabel* _repostCount = nullptr;
  MavuIconButton* _bookmark = nullptr;
  bool _shownOnce = false;
  // The card's fade-in when first shown (360 ms); none under reduced motion.
  QVariantAnimation* _entryController = nullptr;
};
