/*
 * Reduces the loose JSON of an answer to short lists whose entries passed a check of their form.
 * The list functions walk the records in order, skip a bad entry without failing the rest and stop
 * at their limit, so a refused entry takes no place. Picture, page and licence addresses share one
 * address check with a different host list each, and its normalised result is what gets stored and
 * compared. No state is kept between calls except the constant host lists.
 */
#include "services/ai_chat/mavu_assistant_attachments.h"

#include <QtCore/QSet>

#include "services/ai_chat/mavu_assistant_job_rules.h"
#include "services/gateway/mavu_json.h"

namespace {

const QStringList& fileHosts() {
  static const QStringList hosts{QStringLiteral("upload.wikimedia.org"),
                                 QStringLiteral("thumb.wikimedia.org")};
  return hosts;
}
const QStringList& pageHosts() {
  static const QStringList hosts{QStringLiteral("commons.wikimedia.org")};
  return hosts;
}
const QStringList& licenceHosts() {
  static const QStringList hosts{QStringLiteral("creativecommons.org"),
                                 QStringLiteral("commons.wikimedia.org"), QStringLiteral("gnu.org"),
                                 QStringLiteral("www.gnu.org")};
  return hosts;
}

}  // namespace

bool mavuAssistantSourceAccepted(const QJsonObject& source) {
  // Strict parsing makes a malformed address invalid instead of repairing it. A name@host form is
  // refused below, because the part before the @ can be mistaken for the host.
  const QUrl url(mavuValueText(source.value(QLatin1String("url"))), QUrl::StrictMode);
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty() && url.userInfo().isEmpty();
}

QJsonArray mavuAssistantSources(const QJsonValue& value) {
  QJsonArray kept;
  for (const QJsonObject& source : asRecords(value)) {
    if (kept.size() >= 4) break;
    if (mavuAssistantSourceAccepted(source)) kept.append(source);
  }
  return kept;
}

QJsonArray mavuAssistantSourceUrls(const QJsonValue& value) {
  QJsonArray urls;
  for (const QJsonValue& source : mavuAssistantSources(value)) {
    urls.append(
        QJsonObject{{QStringLiteral("url"), source.toObject().value(QLatin1String("url"))}});
  }
  return urls;
}

std::optional<QUrl> mavuAssistantImageUri(const QJsonValue& value, const QStringList& hosts) {
  // The limit counts UTF-16 units before trimming, so surrounding spaces count towards the 2048.
  if (!value.isString() || value.toString().size() > 2048) return std::nullopt;
  QUrl url(value.toString().trimmed(), QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  url = url.adjusted(QUrl::NormalizePathSegments | QUrl::RemoveFragment);
  // Hosts are compared whole, so a subdomain of a listed host is refused. `port(443)` gives 443
  // when the address names no port, so a missing port and an explicit 443 both pass.
  if (url.scheme() != QLatin1String("https") || !hosts.contains(url.host()) ||
      !url.userInfo().isEmpty() || url.port(443) != 443)
    return std::nullopt;
  return url;
}

QString mavuAssistantCodePoints(const QString& text, qsizetype limit) {
  qsizetype units = 0;
  qsizetype points = 0;
  while (units < text.size() && points < limit) {
    // A surrogate pair is two units but one point, so it is never cut in half: "a😀b" with limit 2
    // keeps three units, "a😀". A lone surrogate counts as one point.
    units += (text.at(units).isHighSurrogate() && units + 1 < text.size() &&
              text.at(units + 1).isLowSurrogate())
                 ? 2
                 : 1;
    ++points;
  }
  return text.left(units);
}

namespace {

// A text field that is not blank, trimmed and cut.
void copyText(QJsonObject& to, const QJsonObject& from, QLatin1String key, qsizetype limit) {
  const QJsonValue value = from.value(key);
  if (!value.isString() || value.toString().trimmed().isEmpty()) return;
  to.insert(key, mavuAssistantCodePoints(value.toString().trimmed(), limit));
}

}  // namespace

QJsonArray mavuAssistantReplyImages(const QJsonValue& value) {
  QJsonArray images;
  QSet<QString> addresses;
  QSet<QString> pages;
  for (const QJsonObject& item : asRecords(value)) {
    if (images.size() >= 10) break;
    const auto url = mavuAssistantImageUri(item.value(QLatin1String("url")), fileHosts());
    // The path is tested after normalisation, so "/wikipedia/commons/../x" is outside.
    if (!url || !url->path().startsWith(QLatin1String("/wikipedia/commons/"))) continue;
    const QString address = url->toString(QUrl::FullyEncoded);
    if (addresses.contains(address)) continue;
    // A missing or refused page doesn't reject the picture; it is kept without `source_url` and
    // skips the page test. With a page, two different files that name the same page count as
    // duplicates and the first one wins.
    const auto page = mavuAssistantImageUri(item.value(QLatin1String("source_url")), pageHosts());
    const QString pageText = page ? page->toString(QUrl::FullyEncoded) : QString();
    if (page && pages.contains(pageText)) continue;
    // Both sets grow only once the picture is certain to be kept, so a skipped entry can't block a
    // later one.
    addresses.insert(address);
    if (page) pages.insert(pageText);
    QJsonObject image{{QStringLiteral("url"), address}};
    if (page) image.insert(QStringLiteral("source_url"), pageText);
    copyText(image, item, QLatin1String("title"), 240);
    copyText(image, item, QLatin1String("author"), 160);
    copyText(image, item, QLatin1String("license"), 80);
    if (const auto licence =
            mavuAssistantImageUri(item.value(QLatin1String("license_url")), licenceHosts()))
      image.insert(QStringLiteral("license_url"), licence->toString(QUrl::FullyEncoded));
    images.append(image);
  }
  return images;
}

QJsonArray mavuAssistantContextReferences(const QJsonValue& value) {
  QJsonArray references;
  for (const QJsonObject& item : asRecords(value)) {
    if (references.size() >= 3) break;
    const QJsonValue id = item.value(QLatin1String("id"));
    const QJsonValue stamp = item.value(QLatin1String("stamp"));
    const auto updated = mavuJsonInteger(item.value(QLatin1String("updated")));
    // Both ids must be strings before their form is tested, and `updated` must be an integer of
    // zero or more. A reference failing one test is dropped whole.
    if (!id.isString() || !stamp.isString() || !mavuAssistantIsLongHex(id.toString()) ||
        !mavuAssistantIsLongHex(stamp.toString()) || !updated || *updated < 0)
      continue;
    references.append(QJsonObject{{QStringLiteral("id"), id},
                                  {QStringLiteral("stamp"), stamp},
                                  {QStringLiteral("updated"), *updated}});
  }
  return references;
}
