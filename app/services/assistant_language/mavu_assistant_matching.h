// Ranking the user's contacts and the player's tracks against a spoken name or
// request: Russian case endings of names, one misheard letter on request,
// titles and artists compared after transliteration to Latin letters and a
// small table of spelled-out foreign names. Records are the server's objects
// and are never changed.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

// The best-matching contacts, as copies whose `user_id` holds the valid id,
// in the order of their first appearance; empty when none matches.
QList<QJsonObject> mavuAssistantContactMatches(const QList<QJsonObject>& contacts,
                                               const QString& spoken, bool approximate = false);
// The Russian case forms of one name word, the word itself included.
QSet<QString> mavuAssistantContactNameForms(const QString& word);
// Equal, or one substituted, inserted or deleted character apart.
bool mavuAssistantOneSpeechEdit(const QString& a, const QString& b);

// Indices of the matching tracks, best first.
QList<int> mavuAssistantTrackMatches(const QList<QJsonObject>& tracks, const QString& spoken);
// Tracks titled as spoken belong to more than one artist.
bool mavuAssistantTrackNeedsChoice(const QList<QJsonObject>& tracks, const QList<int>& matches,
                                   const QString& spoken);
// Normalised words with spelled-out foreign names replaced by their Latin form.
QString mavuAssistantMusicWords(const QString& text);
// Letter-by-letter transliteration of normalised words.
QString mavuAssistantMusicLatin(const QString& words);
