#pragma once

#include <QRegularExpression>
#include <QString>

// A pattern that must match the whole text. Written with ^…$, a check would
// also pass a text with one trailing line feed: PCRE's $ matches before it.
inline QRegularExpression mavuWholePattern(const QString& pattern,
                                           QRegularExpression::PatternOptions options = {}) {
  return QRegularExpression(QRegularExpression::anchoredPattern(pattern), options);
}

// True when `pattern` (made by mavuWholePattern) matches all of `text`.
inline bool mavuMatchesWhole(const QRegularExpression& pattern, const QString& text) {
  return pattern.match(text).hasMatch();
}
