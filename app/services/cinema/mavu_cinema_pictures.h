// The picture rules of the cinema screens. A link that a rule rejects is
// never requested; none of them carries the session token.
#pragma once

#include <QString>

// Posters and portraits: an https address with a host and no user info, in
// its normalised written form; "" otherwise.
QString mavuCinemaPoster(const QString& link);

// Pictures of the title page: an https address with a host; "" otherwise.
QString mavuCinemaPagePicture(const QString& link);
