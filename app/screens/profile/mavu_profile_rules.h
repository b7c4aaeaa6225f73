// The own profile's rules over its records: what the panel's overrides
// replace in the summary, the posts each tab keeps, the photo links of the
// gallery and the header's measures per template.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

#include "services/feed/mavu_feed_post.h"
#include "services/profile/mavu_activity_status.h"
#include "services/profile/mavu_profile_summary.h"

// What replaces the answer's values: the links of the last uploads and the
// status chosen in the activity editor (a set optional holding none: cleared).
struct MavuProfileOverrides {
  std::optional<QString> avatarUrl;
  std::optional<QString> coverUrl;
  std::optional<std::optional<MavuActivityStatus>> activity;
};

MavuProfileSummary mavuWithOverrides(MavuProfileSummary summary,
                                     const MavuProfileOverrides& overrides);

enum class MavuProfileTab { publications = 0, photos = 1, videos = 2, about = 3, profile = 4 };

// The posts a tab keeps, in the server's order; `query` is used by the
// publications tab only (trimmed and lower-cased here).
QList<MavuFeedPostRef> mavuProfileTabPosts(const QList<MavuFeedPostRef>& posts, MavuProfileTab tab,
                                           const QString& query);
// The gallery's links: every photo of the posts that is a media link, in
// order, duplicates kept.
QStringList mavuProfilePhotoLinks(const QList<MavuFeedPostRef>& posts);

// The header's measures for a profile template at a width; any value but
// "wide_cover", "compact" and "editorial" counts as "classic".
struct MavuProfileTemplateMeasures {
  int coverHeight;
  int avatarRadius;
  int classicCorner;  // the header's corners in the classic design
};
MavuProfileTemplateMeasures mavuProfileTemplateMeasures(const QString& id, int width);
