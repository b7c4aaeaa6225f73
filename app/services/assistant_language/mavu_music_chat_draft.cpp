/*
 * Turns one free-form message into a finished song draft, all of it in the constructor. The text
 * is cut at the first lyrics marker. Field lines are then lifted out of the part before it, and
 * what remains becomes the description. Voice, language, length and version count are read from
 * the lower-cased description and style only, so words in the title or the lyrics never set them.
 * Lyrics matter to just one of these readings: with them the song is not instrumental.
 */
#include "services/assistant_language/mavu_music_chat_draft.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

constexpr auto kLinesInsensitive =
    QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption;

const QRegularExpression& lyricsMarker() {
  // A section tag stays part of the lyrics: it is only looked ahead at.
  static const QRegularExpression pattern(
      QStringLiteral("^[ \\t]*(?:(?:мой\\s+)?(?:текст(?:\\s+песни)?|слова)\\s*:[ \\t]*"
                     "|(?=\\[(?:куплет|припев|verse|chorus)[^\\]\\n]*\\]))"),
      kLinesInsensitive);
  return pattern;
}

const QRegularExpression& fieldLine() {
  static const QRegularExpression pattern(
      QStringLiteral("^[ \\t]*(название|стиль|жанр)\\s*:[ \\t]*([^\\r\\n]+)"), kLinesInsensitive);
  return pattern;
}

// The detections read the lower-cased description and style as one text,
// case-sensitively and without line anchors; each pattern compiled once.
const QRegularExpression& compiled(const char* pattern) {
  // Keyed by the address of the pattern, not its text, so callers must pass string literals, which
  // live as long as the program. Each thread fills its own table and needs no lock. A later insert
  // may move the entries: use the returned reference before the next call.
  thread_local QHash<const char*, QRegularExpression> patterns;
  auto it = patterns.find(pattern);
  if (it == patterns.end())
    it = patterns.insert(pattern, QRegularExpression(QString::fromUtf8(pattern)));
  return *it;
}

bool found(const QString& text, const char* pattern) {
  return compiled(pattern).match(text).hasMatch();
}

QRegularExpressionMatch first(const QString& text, const char* pattern) {
  return compiled(pattern).match(text);
}

// The length the text asks for, in seconds.
std::optional<int> statedSeconds(const QString& d) {
  // Clock form first: "на 2:30" gives 2 * 60 + 30 = 150. The closing lookahead refuses "на
  // 1:20:30".
  QRegularExpressionMatch m =
      first(d, "(?:^|[\\s,])(?:на\\s+|длительностью\\s+)(\\d{1,2}):([0-5]\\d)(?![\\d:])");
  if (m.hasMatch()) return m.captured(1).toInt() * 60 + m.captured(2).toInt();
  // Minutes go before bare seconds, or "2 мин 15 сек" would give 15 instead of 135. The letter
  // lookahead ends the unit, because \b knows only ASCII letters here and can't close a Russian
  // word.
  m = first(d,
            "(?<![\\d.,])(\\d{1,3}(?:[.,]\\d{1,2})?)\\s*(?:минут[ауые]?|мин\\.?|minutes?|min)"
            "(?![а-яёa-z])(?:\\s+(\\d{1,2})\\s*(?:секунд[уы]?|сек\\.?|seconds?|sec)"
            "(?![а-яёa-z]))?");
  if (m.hasMatch()) {
    QString minutes = m.captured(1);
    minutes.replace(QLatin1Char(','), QLatin1Char('.'));
    // std::lround rounds halves away from zero.
    int seconds = static_cast<int>(std::lround(minutes.toDouble() * 60));
    if (m.hasCaptured(2)) seconds += m.captured(2).toInt();
    return seconds;
  }
  if (d.contains(QStringLiteral("полторы минуты"))) return 90;
  m = first(d, "(?<!\\d)(\\d{1,3})\\s*(?:секунд[уы]?|сек\\.?|seconds?|sec)(?![а-яёa-z])");
  if (m.hasMatch()) return m.captured(1).toInt();
  return std::nullopt;
}

}  // namespace

MavuMusicChatDraft::MavuMusicChatDraft(const QString& text) {
  QString head = text;
  const QRegularExpressionMatch marker = lyricsMarker().match(text);
  if (marker.hasMatch()) {
    head = text.left(marker.capturedStart());
    // A label such as "Слова:" is consumed by the match, while a tag such as "[Куплет 1]" lies
    // after its end and so opens the lyrics.
    _lyrics = text.mid(marker.capturedEnd()).trimmed();
  }
  head = head.trimmed();

  QStringList styles;
  QString description;
  qsizetype from = 0;
  for (auto it = fieldLine().globalMatch(head); it.hasNext();) {
    const QRegularExpressionMatch field = it.next();
    const QString label = field.captured(1).toLower();
    const QString value = field.captured(2).trimmed();
    if (label == QStringLiteral("название")) {
      _title = value;
    } else {
      styles.append(value);
    }
    // Collects the text between field lines; the rest after the last one is added below the loop.
    description += head.mid(from, field.capturedStart() - from);
    from = field.capturedEnd();
  }
  description += head.mid(from);
  _style = styles.join(QStringLiteral("; "));
  // A removed field line leaves its line break behind, so longer runs are cut back to one blank
  // line.
  static const QRegularExpression blankRuns(QStringLiteral("(?:\\r?\\n){3,}"));
  description.replace(blankRuns, QStringLiteral("\n\n"));
  _description = description.trimmed();

  const QString d = (_description + QLatin1Char('\n') + _style).toLower();
  // Without the multiline option ^ is the start of the description, so the bare word counts only
  // there; the other phrases count anywhere.
  _instrumental =
      _lyrics.isEmpty() &&
      found(d, "^инструментал(?:[:\\s]|$)|без\\s+(?:вокала|слов|пения)|\\binstrumental\\b");
  // Female is tried first and wins when both are named. The \b keeps "male" from matching inside
  // "female".
  if (found(d, "женск[а-яё]*\\s+(?:вокал|голос)|\\bfemale\\s+(?:voice|vocals?)")) {
    _voice = QStringLiteral("female");
  } else if (found(d, "мужск[а-яё]*\\s+(?:вокал|голос)|\\bmale\\s+(?:voice|vocals?)")) {
    _voice = QStringLiteral("male");
  } else {
    _voice = QStringLiteral("auto");
  }
  if (found(d, "по-английски|на\\s+английском|\\bin english\\b")) {
    _language = QStringLiteral("en");
  } else if (found(d, "по-русски|на\\s+русском|\\bin russian\\b")) {
    _language = QStringLiteral("ru");
  } else {
    _language = QStringLiteral("auto");
  }
  if (const std::optional<int> stated = statedSeconds(d)) {
    // Rounds to the nearest ten, halves up, before the limits apply: 95 gives 100 / 10 * 10 = 100,
    // 94 gives 90, and 20 is raised to 30. The flag below is set for a change of either kind.
    _duration = std::clamp((*stated + 5) / 10 * 10, kShortestSeconds, kLongestSeconds);
    _durationAdjusted = *_duration != *stated;
  }
  if (found(d, "(?:^|\\s)(?:два|2|two)\\s+(?:варианта|versions?)(?=[\\s,.!?]|$)")) {
    _variants = 2;
  } else if (found(d, "(?:^|\\s)(?:один|1|one)\\s+(?:вариант|version)(?=[\\s,.!?]|$)")) {
    _variants = 1;
  }
}
