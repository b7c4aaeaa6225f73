// One post record as the server sent it, read once into the fields the feed
// and the tile use. The list and the tile share one instance: the tile writes
// its confirmed changes back into it, and a new answer makes a new instance.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <memory>
#include <optional>

#include "services/music/mavu_track_record.h"

// Quality label to link, in the feed's reading of `video_sources`.
using MavuVideoSources = QList<QPair<QString, QUrl>>;

class MavuFeedPost {
 public:
  explicit MavuFeedPost(QJsonObject record);

  const QJsonObject& record() const { return _record; }
  const QString& id() const { return _id; }
  // feedPostId: the id as a number, 0 when it is none.
  qint64 number() const { return _number; }
  const QString& type() const { return _type; }
  QString text() const;
  const QString& authorName() const { return _authorName; }
  // The picture only when it is an https link with a host, else empty.
  const QString& authorPicture() const { return _authorPicture; }
  const QString& time() const { return _time; }
  // mavuBadgeCategories of `author_verified` and `professional_badges`.
  const QStringList& authorBadges() const { return _authorBadges; }
  bool isRepost() const { return _repost; }
  const QString& originalAuthorName() const { return _originalAuthor; }
  const QString& repostMessage() const { return _repostMessage; }
  const QStringList& photos() const { return _photos; }
  // How many entries the sent `photos` list held, usable or not.
  qsizetype photoEntries() const { return _photoEntries; }
  const QString& thumbnail() const { return _thumbnail; }
  const MavuVideoSources& videoSources() const { return _videoSources; }
  bool isVideoPost() const { return _videoPost; }
  bool hasPlaylist() const { return !_playlist.isEmpty(); }
  const QList<MavuTrackRecord>& playlist() const { return _playlist; }
  const QString& playlistTitle() const { return _playlistTitle; }
  bool flag(const char* key) const;
  // Lowered author name, a blank and text: what the search looks in.
  const QString& searchText() const { return _searchText; }

  // Confirmed changes written back, so that the owner's list stays current.
  void setText(const QString& text);
  void setFlag(const char* key, bool on);
  void setViews(qint64 views);

 private:
  void readSearchText();

  QJsonObject _record;
  QString _id;
  qint64 _number = 0;
  QString _type;
  QString _authorName;
  QString _authorPicture;
  QString _time;
  QStringList _authorBadges;
  bool _repost = false;
  QString _originalAuthor;
  QString _repostMessage;
  QStringList _photos;
  qsizetype _photoEntries = 0;
  QString _thumbnail;
  MavuVideoSources _videoSources;
  bool _videoPost = false;
  QList<MavuTrackRecord> _playlist;
  QString _playlistTitle;
  QString _searchText;
};

using MavuFeedPostRef = std::shared_ptr<MavuFeedPost>;

// One page of mavu/feed: the post maps of `items` in order and where the
// next page starts (`next_offset` as a whole number; none at the end).
struct MavuFeedPage {
  QList<MavuFeedPostRef> items;
  std::optional<qint64> nextOffset;

  static MavuFeedPage read(const QJsonObject& data);
};
