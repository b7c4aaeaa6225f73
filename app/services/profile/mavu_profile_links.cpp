/*
 * Checks media links and builds them from stored values by editing text. isHttpsWithHost is the
 * test the three public functions share; mavuIsMediaLink also refuses user information.
 */
#include "services/profile/mavu_profile_links.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

namespace {

bool isHttpsWithHost(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

}  // namespace

bool mavuIsMediaLink(const QString& link) {
  const QUrl url(link, QUrl::StrictMode);
  return isHttpsWithHost(link) && url.userInfo().isEmpty();
}

QString mavuAbsoluteMediaUrl(const QString& stored, const QString& uploadsBase) {
  const QString value = stored.trimmed();
  if (value.isEmpty()) return {};
  if (value.contains(QLatin1String("..")) || value.contains(QLatin1Char('\\'))) return {};
  // Whole links return before the test for `?` and `#`, so they may carry a query or a fragment; a
  // relative value may not.
  if (isHttpsWithHost(value)) return value;
  if (value.startsWith(QLatin1String("//")) || value.startsWith(QLatin1String("http:")) ||
      value.startsWith(QLatin1String("data:"))) {
    return {};
  }
  if (value.contains(QLatin1Char('?')) || value.contains(QLatin1Char('#'))) return {};
  if (!isHttpsWithHost(uploadsBase)) return {};
  static const QRegularExpression trailing(QStringLiteral("/+$"));
  static const QRegularExpression leading(QStringLiteral("^/+"));
  // Copies, because remove() edits in place. `uploads//` and `/a.jpg` join as `uploads/a.jpg`,
  // with exactly one slash between them.
  QString base = uploadsBase;
  QString path = value;
  return base.remove(trailing) + QLatin1Char('/') + path.remove(leading);
}

QString mavuWithRevision(const QString& link, int revision) {
  if (!isHttpsWithHost(link)) return link;
  // Edited as text: QUrlQuery would re-encode the other parameters.
  const qsizetype hash = link.indexOf(QLatin1Char('#'));
  // The fragment is split off first, since a `?` after the `#` belongs to it and not to the query.
  const QString fragment = hash < 0 ? QString() : link.mid(hash);
  const QString beforeFragment = hash < 0 ? link : link.left(hash);
  const qsizetype question = beforeFragment.indexOf(QLatin1Char('?'));
  const QString head = question < 0 ? beforeFragment : beforeFragment.left(question);
  QStringList kept;
  const QString query = question < 0 ? QString() : beforeFragment.mid(question + 1);
  // Splitting an empty query would yield one empty part and leave a stray `&` after the `?`.
  if (!query.isEmpty()) {
    for (const QString& part : query.split(QLatin1Char('&'))) {
      // Compares the whole parameter name, so each earlier revision goes: `?a=1&mavu_revision=2#x`
      // with revision 3 becomes `?a=1&mavu_revision=3#x`.
      if (part.section(QLatin1Char('='), 0, 0) != QLatin1String("mavu_revision")) kept.append(part);
    }
  }
  kept.append(QStringLiteral("mavu_revision=") + QString::number(revision));
  return head + QLatin1Char('?') + kept.join(QLatin1Char('&')) + fragment;
}
