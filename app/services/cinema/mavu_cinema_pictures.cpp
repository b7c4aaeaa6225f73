/*
 * Both rules trim and strictly parse the link, then return the percent-encoded form of the parsed
 * address instead of the input text, so callers must request the returned string.
 */
#include "services/cinema/mavu_cinema_pictures.h"

#include <QUrl>

QString mavuCinemaPoster(const QString& link) {
  const QUrl url(link.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
      !url.userInfo().isEmpty())
    return QString();
  return url.toString(QUrl::FullyEncoded);
}

QString mavuCinemaPagePicture(const QString& link) {
  const QUrl url(link.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
    return QString();
  return url.toString(QUrl::FullyEncoded);
}
