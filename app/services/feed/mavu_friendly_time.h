// The short time text of an ISO date and time that posts, comments, stories,
// the notification lists and the call page show, in the interface language.
// The local zone is read once: lists of hundreds of rows convert without
// asking the system each time.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QTimeZone>

#include <optional>

// An ISO 8601 date, optionally with a time (a blank may stand for the T),
// fractions of a second and a zone (Z or an offset); none when it is not one.
// A text without a zone is local time.
std::optional<QDateTime> feedParseTime(const QString& text);

// "Только что", "5 мин назад", "3 ч назад", "Вчера · 09:05" or
// "03.11.2025 · 18:40" (the first four in the interface language); a text
// that is no date and time comes back as it is. `now` defaults to the
// current moment.
QString feedFriendlyTime(const QString& text, const QDateTime& now = {});
// The same in the language of `languageCode`.
QString feedFriendlyTime(const QString& text, const QDateTime& now, const QString& languageCode);

// The local zone as read at the first call.
const QTimeZone& feedLocalZone();
