/*
 * Rewrites JSON text ahead of parsing so that count members written as real numbers become
 * strings. The scan goes from one string literal to the next, so a key name inside a longer text
 * is not taken for a key, and the stretches between rewritten tokens are copied unchanged.
 */
#include "services/catalogue/mavu_catalog_number_forms.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include "services/gateway/mavu_patterns.h"

namespace {

// The end of the string literal opening at `start`, or -1.
qsizetype stringEnd(const QString& json, qsizetype start) {
  for (qsizetype i = start + 1; i < json.size(); ++i) {
    if (json[i] == QLatin1Char('\\')) {
      // The character after a backslash belongs to the escape, so an escaped quote does not end
      // the literal.
      ++i;
    } else if (json[i] == QLatin1Char('"')) {
      return i;
    }
  }
  return -1;
}

qsizetype skipBlanks(const QString& json, qsizetype i) {
  while (i < json.size() && (json[i] == QLatin1Char(' ') || json[i] == QLatin1Char('\t') ||
                             json[i] == QLatin1Char('\n') || json[i] == QLatin1Char('\r'))) {
    ++i;
  }
  return i;
}

bool isCountKey(QStringView literal) {
  if (literal == u"\"count\"") return true;
  if (!literal.contains(QLatin1Char('\\'))) return false;
  // An escaped spelling of the key ("co\u0075nt").
  const QJsonDocument document =
      QJsonDocument::fromJson(QStringLiteral("[%1]").arg(literal).toUtf8());
  // The literal is decoded inside an array because a bare string is not accepted as a whole
  // document.
  return document.array().at(0).toString() == QLatin1String("count");
}

}  // namespace

QString mavuCatalogQuoteRealCounts(const QString& json) {
  static const QRegularExpression realNumber = mavuWholePattern(
      QStringLiteral("-?(?:0|[1-9][0-9]*)(?:(?:\\.[0-9]+)(?:[eE][+-]?[0-9]+)?|[eE][+-]?[0-9]+)"));
  if (!json.contains(QLatin1String("count"))) return json;
  QString out;
  qsizetype copied = 0;
  for (qsizetype i = 0; i < json.size(); ++i) {
    if (json[i] != QLatin1Char('"')) continue;
    const qsizetype end = stringEnd(json, i);
    if (end < 0) break;
    const QStringView literal = QStringView(json).mid(i, end - i + 1);
    qsizetype next = skipBlanks(json, end + 1);
    i = end;
    if (next >= json.size() || json[next] != QLatin1Char(':') || !isCountKey(literal)) continue;
    const qsizetype tokenStart = skipBlanks(json, next + 1);
    qsizetype tokenEnd = tokenStart;
    while (tokenEnd < json.size() && QStringLiteral("+-0123456789.eE").contains(json[tokenEnd])) {
      ++tokenEnd;
    }
    const QString token = json.mid(tokenStart, tokenEnd - tokenStart);
    if (token.isEmpty() || !realNumber.match(token).hasMatch()) continue;
    // In {"count":12.0} the token runs from index 9 up to 13: the first 9 characters are copied,
    // the token is added in quotes, and copying resumes at 13.
    out += QStringView(json).mid(copied, tokenStart - copied);
    out += QLatin1Char('"') + token + QLatin1Char('"');
    copied = tokenEnd;
    // The loop's own step then lands on the first character after the token.
    i = tokenEnd - 1;
  }
  if (copied == 0) return json;
  out += QStringView(json).mid(copied);
  return out;
}
