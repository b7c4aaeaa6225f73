// Links of the own profile: the stored picture and cover values made into
// https links, the revision parameter that makes a re-uploaded picture load
// again, and the one check every media link of a profile passes.
#pragma once

#include <QtCore/QString>

// An https link with a non-empty host and no user information.
bool mavuIsMediaLink(const QString& link);

// A stored value as a link against the uploads base, or "" when it cannot be
// one. Anything holding ".." or a backslash is refused, even a whole https
// link, so a traversal never reaches the media host.
QString mavuAbsoluteMediaUrl(const QString& stored, const QString& uploadsBase);

// The link with `mavu_revision` set to `revision`; other query parameters stay
// byte for byte. Anything that is not a media link is returned unchanged.
QString mavuWithRevision(const QString& link, int revision);
