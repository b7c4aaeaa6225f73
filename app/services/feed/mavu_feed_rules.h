// The feed's reading rules over post records: numbers, addresses, video
// sources, filters and search, the visible order, friendly times, track
// titles and the grouping of the story strip.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <exception>
#include <optional>

#include "services/feed/mavu_feed_post.h"
#include "services/stories/mavu_story_records.h"

namespace mavu::feed {

// The filter values are their chip labels.
inline const QString kFilterAll = QStringLiteral("Все");
inline const QString kFilterPhotos = QStringLiteral("Фото");
inline const QString kFilterVideos = QStringLiteral("Видео");
inline const QString kFilterSaved = QStringLiteral("Сохранённые");
inline const QStringList kFilters = {kFilterAll, kFilterPhotos, kFilterVideos, kFilterSaved};

// A whole number unchanged, else the number its text gives, else 0.
qint64 number(const QJsonValue& value);
// The value written as text (absent and null give "").
QString text(const QJsonValue& value);
// `post_id` as a number, 0 when it is none.
qint64 postId(const QJsonObject& post);
// An address with the scheme https and a host (any host).
bool validImageUrl(const QString& text);
// A media link of the service: https, a host and no user information.
bool validMediaUrl(const QString& text);
bool allDigits(const QString& text);
// User-perceived characters, as the text limits count them.
qsizetype graphemeCount(const QString& text);
// The first `count` user-perceived characters.
QString firstGraphemes(const QString& text, qsizetype count);

MavuVideoSources videoSources(const QJsonObject& post);
std::optional<QString> initialVideoQuality(const MavuVideoSources& sources);

bool matches(const MavuFeedPost& post, const QString& filter, const QString& query,
             const QSet<QString>& saved);
// The posts that pass, by post id, highest first when `newestFirst`.
QList<MavuFeedPostRef> visiblePosts(const QList<MavuFeedPostRef>& posts, const QString& filter,
                                    const QString& query, const QSet<QString>& saved,
                                    bool newestFirst);

// "Только что", "5 мин назад", "3 ч назад", "Вчера · 09:05" or
// "03.11.2025 · 18:40"; a text that is no date comes back unchanged.
QString friendlyTime(const QString& text, const QDateTime& now = {});

// `title`, else `name`, else "Трек", without one trailing ".mp3".
QString trackTitle(const QJsonObject& track);
// A track's `id` written as text.
QString trackId(const QJsonObject& track);

// Stories grouped by author in the order of their first story.
struct StoryGroup {
  QString key;
  // The first story's author: `name` trimmed and `picture` as written (the
  // avatar applies its own rule).
  QString name;
  QString picture;
  QList<mavu::stories::StoryRecord> stories;
  bool unseen = false;
  // The first unseen story, 0 when all are seen.
  int startIndex = 0;
  // "" for one story, the count, or "9+" from ten on.
  QString badge() const;
};
bool storyUnseen(const QJsonObject& story);
QList<StoryGroup> storyGroups(const QList<mavu::stories::StoryRecord>& stories);

// How much taller the story strip gets under the desktop's text scaling: as
// much as a 22 px line grows, never less than nothing, at most 66 px.
int storyStripGrowth(qreal textScale);

// An activity answer is the one asked for: its `activity_photo_id` (photo)
// or `post_id` as text equals the target.
bool activityPostMatches(const QJsonObject& record, const QString& targetId, bool photo);

// What a failure says to the user: MavuApiException's message, else what().
QString failureText(const std::exception_ptr& failure);

}  // namespace mavu::feed
