/*
 * Turns loosely typed server JSON into plain values and decides which posts and stories the feed
 * shows and in what order. The small readers number and text give a fallback for an unusable
 * field, and the rules after them build on that, so a bad field drops or weakens one entry instead
 * of stopping a list. For posts, visiblePosts passes each one through matches and sorts what
 * remains by post number. For the strip, storyGroups gathers records by author and uses
 * storyUnseen to find where each group opens.
 */
#include "services/feed/mavu_feed_rules.h"

#include "services/feed/mavu_friendly_time.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QTimeZone>

#include <algorithm>
#include <cmath>

#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_json.h"
#include "services/gateway/mavu_patterns.h"

namespace mavu::feed {

// A missing or unreadable value and a real zero both come out as 0, so callers can't tell them
// apart.
qint64 number(const QJsonValue& value) { return mavuJsonWhole(value).value_or(0); }

QString text(const QJsonValue& value) { return mavuValueText(value); }

qint64 postId(const QJsonObject& post) { return number(post.value(QLatin1String("post_id"))); }

// Strict parsing rejects a malformed link instead of repairing it. QUrl lowers the scheme, so
// HTTPS in capitals passes too.
bool validImageUrl(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

bool validMediaUrl(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  return validImageUrl(text) && url.userInfo().isEmpty();
}

// An empty text is not all digits, and digits outside ASCII do not count.
bool allDigits(const QString& text) {
  static const QRegularExpression digits = mavuWholePattern(QStringLiteral("[0-9]+"));
  return digits.match(text).hasMatch();
}

// A letter followed by a combining accent counts as 1 although size() gives 2. The finder answers
// -1 past the end, which ends the loop and gives 0 for an empty text.
qsizetype graphemeCount(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype count = 0;
  while (finder.toNextBoundary() > 0) ++count;
  return count;
}

QString firstGraphemes(const QString& text, qsizetype count) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype end = 0;
  for (qsizetype i = 0; i < count; ++i) {
    const qsizetype next = finder.toNextBoundary();
    // Fewer characters than asked for: the whole text comes back. With a count of 0 the loop never
    // runs and the result is empty.
    if (next < 0) return text;
    end = next;
  }
  // The cut falls on a grapheme boundary, so no surrogate pair or joined emoji is split.
  return text.left(end);
}

MavuVideoSources videoSources(const QJsonObject& post) {
  static const QRegularExpression labels =
      mavuWholePattern(QStringLiteral("(240p|360p|480p|720p|1080p|1440p|2160p|Оригинал)"));
  MavuVideoSources sources;
  const QJsonValue given = post.value(QLatin1String("video_sources"));
  if (!given.isObject()) return sources;
  const QJsonObject map = given.toObject();
  // QJsonObject iterates in key order, so "1080p" comes before "240p". The result is not ranked by
  // quality; initialVideoQuality brings its own ranking.
  for (auto it = map.begin(); it != map.end(); ++it) {
    const QUrl url(text(it.value()), QUrl::StrictMode);
    // Stricter than validMediaUrl: a link with a fragment is dropped as well.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
        !url.userInfo().isEmpty() || url.hasFragment()) {
      continue;
    }
    if (!labels.match(it.key()).hasMatch()) continue;
    sources.append({it.key(), url});
  }
  return sources;
}

std::optional<QString> initialVideoQuality(const MavuVideoSources& sources) {
  // Preference order, not size order: with 1080p and 360p on offer, 360p is chosen because it
  // stands earlier here.
  static const QStringList order = {"720p", "480p",  "360p",  "1080p",
                                    "240p", "1440p", "2160p", QStringLiteral("Оригинал")};
  for (const QString& label : order) {
    for (const auto& source : sources) {
      if (source.first == label) return label;
    }
  }
  return std::nullopt;
}

bool matches(const MavuFeedPost& post, const QString& filter, const QString& query,
             const QSet<QString>& saved) {
  // Tests the sent list, so a post whose photo entries are all unusable still passes.
  if (filter == kFilterPhotos) {
    const QJsonValue photos = post.record().value(QLatin1String("photos"));
    if (!photos.isArray() || photos.toArray().isEmpty()) return false;
  } else if (filter == kFilterVideos) {
    const QString type = post.type();
    // A combo post needs a thumbnail to count as a video. A filter value that none of these
    // branches names lets every post through to the search.
    const bool video = type == QLatin1String("video") || type == QLatin1String("reel") ||
                       (type == QLatin1String("combo") && !post.thumbnail().isEmpty());
    if (!video) return false;
  } else if (filter == kFilterSaved) {
    if (!saved.contains(post.id())) return false;
  }
  const QString needle = query.trimmed().toLower();
  return needle.isEmpty() || post.searchText().contains(needle);
}

QList<MavuFeedPostRef> visiblePosts(const QList<MavuFeedPostRef>& posts, const QString& filter,
                                    const QString& query, const QSet<QString>& saved,
                                    bool newestFirst) {
  QList<MavuFeedPostRef> visible;
  visible.reserve(posts.size());
  // Lowered once for the whole list rather than per post.
  const QString needle = query.trimmed().toLower();
  for (const MavuFeedPostRef& post : posts) {
    if (matches(*post, filter, needle, saved)) visible.append(post);
  }
  // Posts with equal numbers keep their received order. Those without a numeric id all count as 0,
  // so they sort behind the positive ids when newest comes first and ahead of them otherwise.
  std::stable_sort(visible.begin(), visible.end(),
                   [newestFirst](const MavuFeedPostRef& a, const MavuFeedPostRef& b) {
                     return newestFirst ? a->number() > b->number() : a->number() < b->number();
                   });
  return visible;
}

// One time text for every feature that shows one.
QString friendlyTime(const QString& text, const QDateTime& now) {
  return feedFriendlyTime(text, now);
}

QString trackTitle(const QJsonObject& track) {
  QString title = text(track.value(QLatin1String("title")));
  if (title.isEmpty()) title = text(track.value(QLatin1String("name")));
  if (title.isEmpty()) title = QStringLiteral("Трек");
  if (title.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive)) title.chop(4);
  return title;
}

QString StoryGroup::badge() const {
  if (stories.size() <= 1) return {};
  return stories.size() >= 10 ? QStringLiteral("9+") : QString::number(stories.size());
}

// toBool gives false for a missing or non-boolean field, so such a story counts as unseen. The
// user's own stories never do.
bool storyUnseen(const QJsonObject& story) {
  return !story.value(QLatin1String("seen")).toBool() &&
         !story.value(QLatin1String("mine")).toBool();
}

QList<StoryGroup> storyGroups(const QList<mavu::stories::StoryRecord>& records) {
  QList<StoryGroup> groups;
  QHash<QString, qsizetype> byKey;
  for (const mavu::stories::StoryRecord& record : records) {
    const QJsonObject& story = record.map;
    QString key = text(story.value(QLatin1String("author_id")));
    // Without a usable author the story's own id becomes the key; otherwise all such stories would
    // fall into one group.
    if (key.isEmpty() || key == QLatin1String("0"))
      key = QStringLiteral("story-") + text(story.value(QLatin1String("id")));
    auto found = byKey.constFind(key);
    if (found == byKey.constEnd()) {
      // The hash keeps an index rather than a pointer, because appending to the list can move its
      // groups.
      found = byKey.insert(key, groups.size());
      groups.append(StoryGroup{key,
                               text(story.value(QLatin1String("name"))).trimmed(),
                               text(story.value(QLatin1String("picture"))),
                               {},
                               false,
                               0});
    }
    StoryGroup& group = groups[*found];
    if (storyUnseen(story) && !group.unseen) {
      group.unseen = true;
      // Taken before the append, so the size is this story's own index: after two seen stories the
      // first unseen one gives 2.
      group.startIndex = int(group.stories.size());
    }
    group.stories.append(record);
  }
  return groups;
}

int storyStripGrowth(qreal textScale) {
  if (!std::isfinite(textScale)) return 0;
  // Scale 1.5 gives 33 - 22 = 11; a scale below 1 gives 0, and from 4 on the result stays at 66.
  return std::clamp(qRound(22 * textScale) - 22, 0, 66);
}

QString trackId(const QJsonObject& track) { return text(track.value(QLatin1String("id"))); }

bool activityPostMatches(const QJsonObject& record, const QString& targetId, bool photo) {
  const QJsonValue id =
      record.value(photo ? QLatin1String("activity_photo_id") : QLatin1String("post_id"));
  // A null or absent id must fail here, since text() turns it into "" and that would equal an
  // empty target.
  return !id.isUndefined() && !id.isNull() && text(id) == targetId;
}

QString failureText(const std::exception_ptr& failure) {
  return mavuFailureText(failure, QStringLiteral("Неизвестная ошибка"));
}

}  // namespace mavu::feed
