// What an answer carries besides its text, filtered before it is kept or
// shown: web sources, pictures of the free media repository with their
// attribution, and references to the context the server used. Pure.
#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <optional>

// A source whose `url` is http(s) with a host and no user information.
bool mavuAssistantSourceAccepted(const QJsonObject& source);
// The first 4 accepted sources, whole.
QJsonArray mavuAssistantSources(const QJsonValue& value);
// The same reduced to {url}, for a pending knowledge save.
QJsonArray mavuAssistantSourceUrls(const QJsonValue& value);

// An https address on one of `hosts`, port 443, without user information,
// its path normalised and its fragment removed; none otherwise.
std::optional<QUrl> mavuAssistantImageUri(const QJsonValue& value, const QStringList& hosts);

// At most 10 pictures with `url` and the attribution keys present.
QJsonArray mavuAssistantReplyImages(const QJsonValue& value);

// The first 3 references {id, stamp, updated} of the right form.
QJsonArray mavuAssistantContextReferences(const QJsonValue& value);

// The first `limit` code points of a text.
QString mavuAssistantCodePoints(const QString& text, qsizetype limit);
