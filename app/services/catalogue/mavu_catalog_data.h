// How the catalogue reads the fields of its entries, posts and section items.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class MavuCatalogData {
 public:
  // The field as text without surrounding blanks; empty when missing, null or "null".
  static QString string(const QJsonObject& entry, const QString& key);
  // "Без названия" when the title is empty.
  static QString title(const QJsonObject& entry);
  // The text form of `id`, by which entries are compared and stored ("" when missing).
  static QString idText(const QJsonObject& entry);
  // The cover as an https link with a host.
  static std::optional<QUrl> image(const QJsonObject& entry);
  // A whole number as written (12.0 is none), or a decimal integer text.
  static std::optional<qint64> count(const QJsonObject& entry);
  // true, the number 1 or the text "1".
  static bool verified(const QJsonObject& entry);
  static QString countLabel(std::optional<qint64> count, bool communities);
  // A category that is shown: not empty and not digits only.
  static QString shownCategory(const QJsonObject& entry);
  static bool isClosed(const QJsonObject& entry);

  // An https link with a host, or none.
  static std::optional<QUrl> httpsUrl(const QString& text);
  // A photo link that may be loaded: https on exactly the site host. Pictures
  // of posts and of the photos section both follow it, so that a `file:` or
  // outside link in an answer never reaches the image loader or the viewer.
  static std::optional<QUrl> sitePhotoUrl(const QString& text, const QString& siteHost);
  // The post's photo links in order, site photos only, without repeats, at most 9.
  static QStringList postImageUrls(const QJsonObject& post, const QString& siteHost);
  // A number cut to its integer part, else a decimal integer text, else 0.
  static qint64 postCounter(const QJsonValue& value);
  // "Сегодня в 14:07", "Вчера в 14:07" or "12.03.2026 · 14:07", by local
  // calendar dates; a text that is no date comes back unchanged.
  static QString postDate(const QString& text, const QDateTime& now = QDateTime::currentDateTime());
  // The ISO 8601 moment of a text (date, optional time and zone, "T" or a blank).
  static std::optional<QDateTime> parseMoment(const QString& text);
};
