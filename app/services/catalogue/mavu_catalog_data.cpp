/*
 * Reads loosely typed JSON fields into the values the catalogue shows. The readers keep no state
 * and don't throw for bad input themselves: a missing or malformed field becomes an empty text, no
 * value, false or 0. Text fields mostly pass through `string`, links through `httpsUrl`, and post
 * dates through `parseMoment` before `postDate` words them.
 */
#include "services/catalogue/mavu_catalog_data.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTimeZone>
#include <QVariant>

#include <cmath>

#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_json.h"
#include "services/gateway/mavu_patterns.h"

namespace {

bool isDigitsOnly(const QString& text) {
  // The + makes an empty text count as not digits only.
  static const QRegularExpression digits = mavuWholePattern(QStringLiteral("[0-9]+"));
  return digits.match(text).hasMatch();
}

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

QString MavuCatalogData::string(const QJsonObject& entry, const QString& key) {
  const QJsonValue value = entry.value(key);
  if (value.isUndefined() || value.isNull()) return {};
  // Trimmed before the comparison, so " null " is empty too.
  const QString text = mavuValueText(value).trimmed();
  return text == QLatin1String("null") ? QString() : text;
}

QString MavuCatalogData::title(const QJsonObject& entry) {
  const QString text = string(entry, QStringLiteral("title"));
  return text.isEmpty() ? QStringLiteral("Без названия") : text;
}

QString MavuCatalogData::idText(const QJsonObject& entry) {
  // Not trimmed, unlike the fields read through `string`.
  return mavuValueText(entry.value(QLatin1String("id")));
}

std::optional<QUrl> MavuCatalogData::image(const QJsonObject& entry) {
  // Any https host will do for a cover; only photos are tied to the site's host.
  return httpsUrl(string(entry, QStringLiteral("cover")));
}

std::optional<qint64> MavuCatalogData::count(const QJsonObject& entry) {
  const QJsonValue value = entry.value(QLatin1String("count"));
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  // Real-form counts arrive as their text (mavuCatalogQuoteRealCounts), so a
  // number here was written as an integer.
  if (value.isDouble() && value.toVariant().typeId() == QMetaType::LongLong) {
    return value.toInteger();
  }
  return mavu::operations::parseInteger(mavuValueText(value));
}

bool MavuCatalogData::verified(const QJsonObject& entry) {
  const QJsonValue value = entry.value(QLatin1String("verified"));
  if (value.isBool()) return value.toBool();
  if (value.isDouble()) return value.toDouble() == 1.0;
  // Exactly "1": the text "true" is not verified, nor is a missing field.
  return value.isString() && value.toString() == QLatin1String("1");
}

QString MavuCatalogData::countLabel(std::optional<qint64> count, bool communities) {
  // An unknown count is not zero: 0 is shown as a number.
  if (!count) {
    return communities ? QStringLiteral("Участники не указаны") : QStringLiteral("Без статистики");
  }
  return (communities ? QStringLiteral("Участников: ") : QStringLiteral("Нравится: ")) +
         QString::number(*count);
}

QString MavuCatalogData::shownCategory(const QJsonObject& entry) {
  const QString category = string(entry, QStringLiteral("category"));
  return isDigitsOnly(category) ? QString() : category;
}

bool MavuCatalogData::isClosed(const QJsonObject& entry) {
  return string(entry, QStringLiteral("privacy")) == QLatin1String("closed");
}

std::optional<QUrl> MavuCatalogData::httpsUrl(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
    return std::nullopt;
  }
  return url;
}

std::optional<QUrl> MavuCatalogData::sitePhotoUrl(const QString& text, const QString& siteHost) {
  std::optional<QUrl> url = httpsUrl(text);
  // The whole host must match, so a subdomain of the site is refused as well.
  if (!url || url->host().compare(siteHost, Qt::CaseInsensitive) != 0) return std::nullopt;
  return url;
}

QStringList MavuCatalogData::postImageUrls(const QJsonObject& post, const QString& siteHost) {
  const QJsonValue photos = post.value(QLatin1String("photos"));
  if (!photos.isArray()) return {};
  QStringList out;
  for (const QJsonValue& element : photos.toArray()) {
    QString text;
    if (element.isString()) {
      text = element.toString();
    } else if (element.isObject()) {
      const QJsonObject object = element.toObject();
      QJsonValue link = object.value(QLatin1String("url"));
      // The fallback is for a missing or null `url`; an empty one is not replaced, and the photo
      // is dropped.
      if (link.isUndefined() || link.isNull()) link = object.value(QLatin1String("source_url"));
      text = mavuValueText(link);
    }
    // Elements of other types leave `text` empty and are refused here. Refused and repeated links
    // don't count towards the nine.
    if (!sitePhotoUrl(text, siteHost) || out.contains(text)) continue;
    out.append(text);
    if (out.size() == 9) break;
  }
  return out;
}

qint64 MavuCatalogData::postCounter(const QJsonValue& value) {
  if (value.isDouble()) {
    const double number = value.toDouble();
    // The limit lies just under 2^63, about 9.22e18; converting a larger double to qint64 is
    // undefined. The cast cuts towards zero: 12.9 gives 12, -3.7 gives -3.
    if (!std::isfinite(number) || std::abs(number) >= 9.2e18) return 0;
    return static_cast<qint64>(number);
  }
  return mavu::operations::parseInteger(mavuValueText(value)).value_or(0);
}

std::optional<QDateTime> MavuCatalogData::parseMoment(const QString& text) {
  // Groups 1 to 3 are the date, 4 to 7 the time with its fraction, 8 the zone. Separators are
  // optional: in "20260312T1407" the year first takes six digits, then gives back two so that
  // month and day fit, which leaves 2026, 03 and 12.
  static const QRegularExpression pattern = mavuWholePattern(
      QStringLiteral("([+-]?[0-9]{4,6})-?([0-9]{2})-?([0-9]{2})"
                     "(?:[Tt ]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?"
                     " ?([zZ]|[+-][0-9]{2}(?::?[0-9]{2})?)?)?"));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
  int millis = 0;
  // The fraction is cut or padded to three digits: ".5" is 500 ms, ".123456" is 123 ms.
  if (match.hasCaptured(7)) millis = match.captured(7).left(3).leftJustified(3, u'0').toInt();
  // Groups that didn't take part read as 0, so a date alone means midnight.
  const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(),
                   millis);
  // The pattern checks only digits; 2026-02-30 or 25:00 is refused here.
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  const QString zone = match.captured(8);
  if (zone.isEmpty()) return QDateTime(date, time);  // local time
  int offset = 0;
  if (zone != QLatin1String("z") && zone != QLatin1String("Z")) {
    const QString digits = QString(zone).remove(QLatin1Char(':'));
    // With the colon gone, "+05:30" is "+0530": 5 * 3600 + 30 * 60 = 19800 seconds. "+03" has no
    // minute digits, and they count as 0. The sign is applied to the whole sum, so "-0330" gives
    // -12600.
    offset = digits.mid(1, 2).toInt() * 3600 + digits.mid(3, 2).toInt() * 60;
    if (digits.startsWith(QLatin1Char('-'))) offset = -offset;
  }
  return QDateTime(date, time, QTimeZone(offset)).toLocalTime();
}

QString MavuCatalogData::postDate(const QString& text, const QDateTime& now) {
  if (text.trimmed().isEmpty()) return {};
  const std::optional<QDateTime> moment = parseMoment(text);
  if (!moment) return text;
  const QDateTime local = moment->toLocalTime();
  const QString time =
      twoDigits(local.time().hour()) + QLatin1Char(':') + twoDigits(local.time().minute());
  // Calendar dates, not 24-hour steps: across a daylight-saving change a day
  // is 23 or 25 hours long.
  const qint64 days = local.date().daysTo(now.toLocalTime().date());
  if (days == 0) return QStringLiteral("Сегодня в ") + time;
  if (days == 1) return QStringLiteral("Вчера в ") + time;
  const QDate date = local.date();
  return twoDigits(date.day()) + QLatin1Char('.') + twoDigits(date.month()) + QLatin1Char('.') +
         QString::number(date.year()) + QStringLiteral(" · ") + time;
}
