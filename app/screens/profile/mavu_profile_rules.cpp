/*
 * Pure functions over profile records: each builds its result from its arguments and keeps no
 * state. Posts pass through in their given order, and one filter serves the tabs.
 */
#include "screens/profile/mavu_profile_rules.h"

#include "services/profile/mavu_profile_links.h"

MavuProfileSummary mavuWithOverrides(MavuProfileSummary summary,
                                     const MavuProfileOverrides& overrides) {
  // Only an unset override keeps the old link; a set but empty string replaces it.
  if (overrides.avatarUrl) summary.pictureLink = *overrides.avatarUrl;
  if (overrides.coverUrl) summary.coverLink = *overrides.coverUrl;
  // One level of optional is removed here: the outer says whether to replace, the inner is the new
  // value and may be empty.
  if (overrides.activity) summary.activity = *overrides.activity;
  return summary;
}

QList<MavuFeedPostRef> mavuProfileTabPosts(const QList<MavuFeedPostRef>& posts, MavuProfileTab tab,
                                           const QString& query) {
  const QString needle = query.trimmed().toLower();
  QList<MavuFeedPostRef> kept;
  for (const MavuFeedPostRef& post : posts) {
    bool keep = false;
    switch (tab) {
      case MavuProfileTab::photos:
        // Any entry counts here; the gallery takes only the usable links.
        keep = post->photoEntries() > 0;
        break;
      case MavuProfileTab::videos:
        keep = !post->videoSources().isEmpty() || !post->thumbnail().isEmpty() ||
               post->type() == QLatin1String("video") || post->type() == QLatin1String("reel");
        break;
      case MavuProfileTab::publications:
        // A blank query trims to nothing and keeps every post; otherwise a match in the text or
        // the repost message is enough.
        keep = needle.isEmpty() || post->text().toLower().contains(needle) ||
               post->repostMessage().toLower().contains(needle);
        break;
      // The remaining tabs show no posts, so their list is empty.
      default:
        break;
    }
    if (keep) kept.append(post);
  }
  return kept;
}

QStringList mavuProfilePhotoLinks(const QList<MavuFeedPostRef>& posts) {
  QStringList links;
  for (const MavuFeedPostRef& post : posts) {
    for (const QString& photo : post->photos()) {
      if (mavuIsMediaLink(photo)) links.append(photo);
    }
  }
  return links;
}

MavuProfileTemplateMeasures mavuProfileTemplateMeasures(const QString& id, int width) {
  // Height is width over ratio, held between low and high. For the wide cover a width of 400 gives
  // 195, while 300 would give 146 and is raised to 175, and 600 is cut to 270.
  const auto cover = [width](double ratio, int low, int high) {
    return qBound(low, qRound(width / ratio), high);
  };
  if (id == QLatin1String("wide_cover")) return {cover(2.05, 175, 270), 42, 30};
  if (id == QLatin1String("compact")) return {cover(3.35, 118, 168), 30, 19};
  if (id == QLatin1String("editorial")) return {cover(2.55, 155, 225), 40, 34};
  return {cover(2.55, 155, 225), 37, 26};
}
