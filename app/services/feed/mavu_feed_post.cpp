/*
 * Wraps one JSON post record. The constructor reads many of its fields into members once, while
 * the text and the flags stay in the record and are looked up at each call. The setters write to
 * that record, and setText also rebuilds the lowered search text. MavuFeedPage::read makes a
 * shared post from each object in a feed answer.
 */
#include "services/feed/mavu_feed_post.h"

#include <QtCore/QJsonArray>

#include "services/feed/mavu_feed_rules.h"
#include "services/gateway/mavu_json.h"
#include "services/people/mavu_activity_person.h"

using namespace mavu::feed;

MavuFeedPost::MavuFeedPost(QJsonObject record) : _record(std::move(record)) {
  const auto value = [this](const char* key) { return _record.value(QLatin1String(key)); };
  _id = mavu::feed::text(value("post_id"));
  _number = postId(_record);
  _type = mavu::feed::text(value("post_type"));
  _authorName = mavu::feed::text(value("author_name")).trimmed();
  const QString picture = mavu::feed::text(value("author_picture"));
  if (validImageUrl(picture)) _authorPicture = picture;
  _time = mavu::feed::text(value("time"));
  _authorBadges = mavuBadgeCategories(value("author_verified"), value("professional_badges"));
  _repost = value("is_repost").toBool();
  _originalAuthor = mavu::feed::text(value("original_author_name")).trimmed();
  _repostMessage = mavu::feed::text(value("repost_message")).trimmed();
  const QJsonArray photos = value("photos").toArray();
  // Counted before filtering: with three entries of which one is no valid image address, this is 3
  // while _photos holds 2.
  _photoEntries = photos.size();
  for (const QJsonValue& photo : photos) {
    if (photo.isString() && validImageUrl(photo.toString())) _photos.append(photo.toString());
  }
  _thumbnail = mavu::feed::text(value("video_thumbnail"));
  _videoSources = mavu::feed::videoSources(_record);
  static const QStringList thumbnailTypes = {QStringLiteral("combo"), QStringLiteral("media"),
                                             QStringLiteral("link")};
  // A source or a video type is enough alone; a thumbnail counts only for the listed types, so a
  // "link" post with one is a video post.
  _videoPost = !_videoSources.isEmpty() || _type == QLatin1String("video") ||
               _type == QLatin1String("reel") ||
               (!_thumbnail.isEmpty() && thumbnailTypes.contains(_type));
  for (const QJsonValue& track : value("music_playlist").toArray()) {
    if (track.isObject()) _playlist.append(MavuTrackRecord(track.toObject()));
  }
  const QJsonValue title = value("music_title");
  // Only a missing or null title gets the default.
  _playlistTitle = title.isUndefined() || title.isNull() ? QStringLiteral("Музыкальный плейлист")
                                                         : mavu::feed::text(title);
  readSearchText();
}

QString MavuFeedPost::text() const {
  return mavu::feed::text(_record.value(QLatin1String("text"))).trimmed();
}

bool MavuFeedPost::flag(const char* key) const {
  return _record.value(QLatin1String(key)).toBool();
}

void MavuFeedPost::setText(const QString& text) {
  _record.insert(QStringLiteral("text"), text);
  // Without this the search would go on matching the old text.
  readSearchText();
}

// Changes the record only: a member read at construction, such as _repost, keeps its value.
void MavuFeedPost::setFlag(const char* key, bool on) {
  _record.insert(QString::fromLatin1(key), on);
}

void MavuFeedPost::setViews(qint64 views) { _record.insert(QStringLiteral("views_count"), views); }

// "Anna" and "Hello" become "anna hello", so a query has to be lower-cased too. The space keeps
// the name and the text from running together.
void MavuFeedPost::readSearchText() {
  // The search reads the values as sent, untrimmed.
  _searchText = (mavu::feed::text(_record.value(QLatin1String("author_name"))) + QLatin1Char(' ') +
                 mavu::feed::text(_record.value(QLatin1String("text"))))
                    .toLower();
}

MavuFeedPage MavuFeedPage::read(const QJsonObject& data) {
  MavuFeedPage page;
  // A value that is no array becomes an empty one, giving a page without items.
  for (const QJsonValue& item : data.value(QLatin1String("items")).toArray()) {
    if (item.isObject()) page.items.append(std::make_shared<MavuFeedPost>(item.toObject()));
  }
  page.nextOffset = mavuJsonWhole(data.value(QLatin1String("next_offset")));
  return page;
}
