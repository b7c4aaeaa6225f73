/*
 * Turns the server's JSON into timed lyric lines and answers which line belongs to a playback
 * position. Parsing strips subtitle credits, drops unusable entries and sorts lines and words by
 * start, an order the later lookups and the splitting of text depend on. A line can then be cut
 * into timed and untimed parts, from which highlight ranges with times are worked out. The
 * position lookups share one binary search followed by a walk backwards, as lines may overlap.
 */
#include "services/karaoke/mavu_lyric_line.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

bool isTrimmed(QChar c) { return c.isSpace() || c == QChar(0xFEFF); }

// QString::trimmed keeps U+FEFF, which recognisers leave at line starts.
QString trimText(const QString& text) {
  qsizetype first = 0;
  qsizetype last = text.size();
  while (last > first && isTrimmed(text.at(last - 1))) --last;
  while (first < last && isTrimmed(text.at(first))) ++first;
  return text.mid(first, last - first);
}

// A number sent as a string is refused, not converted, and so is a value that is not finite.
std::optional<double> finiteNumber(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

// Matches a credit phrase followed by the Latin or Cyrillic name, with any mix of spaces, dots,
// underscores and hyphens, or nothing, between given and family name. The names are escaped so
// that their characters are taken literally. The tail excludes line breaks and must reach the end
// of the text, so a credit followed by another line is left alone.
QRegularExpression creditPattern(const MavuSubtitleCreditName& credit) {
  const auto name = [](const QString& given, const QString& family) {
    return QRegularExpression::escape(given) + QStringLiteral("[\\s._-]*") +
           QRegularExpression::escape(family);
  };
  const QString pattern =
      QStringLiteral(
          "(?:субтитр(?:ы)?\\s+(?:сделал(?:а|и)?|сделаны|создал(?:а|и)?|созданы)|subtitles?\\s+by)"
          "\\s*[:\\-\\x{2013}\\x{2014}]?\\s*(?:") +
      name(credit.latinGiven, credit.latinFamily) + QLatin1Char('|') +
      name(credit.cyrillicGiven, credit.cyrillicFamily) +
      QStringLiteral(")[^\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]*\\z");
  return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption |
                                         QRegularExpression::UseUnicodePropertiesOption);
}

}  // namespace

// Checks nothing itself; the time limits and the order of words are established by parse.
MavuLyricLine::MavuLyricLine(QString text, qint64 start, qint64 end, QList<MavuLyricWord> words,
                             std::optional<MavuLyricSection> section)
    : _text(std::move(text)),
      _start(start),
      _end(end),
      _words(std::move(words)),
      _section(section) {}

// Cuts from the start of the credit to the end of the text and keeps what stands before it,
// including trailing spaces, which parse trims afterwards.
QString MavuLyricLine::stripSubtitleCredits(const QString& text,
                                            const MavuSubtitleCreditName& credit) {
  static const MavuSubtitleCreditName standard;
  // Compiled once and reused, because parse calls this for every line with text; another name
  // costs a new compilation on each call.
  static const QRegularExpression standardPattern = creditPattern(standard);
  const bool isStandard = credit.latinGiven == standard.latinGiven &&
                          credit.latinFamily == standard.latinFamily &&
                          credit.cyrillicGiven == standard.cyrillicGiven &&
                          credit.cyrillicFamily == standard.cyrillicFamily;
  const QRegularExpression pattern = isStandard ? standardPattern : creditPattern(credit);
  const QRegularExpressionMatch match = pattern.match(text);
  return match.hasMatch() ? text.left(match.capturedStart()) : text;
}

// A bad entry is skipped without failing the rest, and a value that is not an array gives an empty
// list.
QList<MavuLyricLine> MavuLyricLine::parse(const QJsonValue& value,
                                          const MavuSubtitleCreditName& credit) {
  QList<MavuLyricLine> lines;
  if (!value.isArray()) return lines;
  const QJsonArray elements = value.toArray();
  // The limit applies to raw entries, so skipped ones use it up too.
  const qsizetype count = std::min<qsizetype>(elements.size(), kMaxLines);
  for (qsizetype i = 0; i < count; ++i) {
    if (!elements.at(i).isObject()) continue;
    const QJsonObject element = elements.at(i).toObject();
    const QJsonValue rawText = element.value(QLatin1String("text"));
    if (!rawText.isString()) continue;
    // Credits go first, so a line that held nothing else becomes empty here and is dropped.
    const QString text = trimText(stripSubtitleCredits(rawText.toString(), credit));
    if (text.isEmpty()) continue;
    const std::optional<double> start = finiteNumber(element.value(QLatin1String("start")));
    const std::optional<double> end = finiteNumber(element.value(QLatin1String("end")));
    // Tested before the casts below, so only bounded values are converted to integers.
    if (!start || !end || *start < 0 || *end > kMaxEnd) continue;
    const auto startMs = static_cast<qint64>(std::trunc(*start));
    const auto endMs = static_cast<qint64>(std::trunc(*end));
    // Compared after truncation: a line from 100.2 to 100.9 becomes 100 to 100 and is dropped, as
    // it would have no duration.
    if (startMs >= endMs) continue;

    QList<MavuLyricWord> words;
    const QJsonValue rawWords = element.value(QLatin1String("words"));
    if (rawWords.isArray()) {
      for (const QJsonValue& rawWord : rawWords.toArray()) {
        if (!rawWord.isObject()) continue;
        const QJsonObject word = rawWord.toObject();
        const QJsonValue wordText = word.value(QLatin1String("text"));
        if (!wordText.isString()) continue;
        const QString trimmed = trimText(wordText.toString());
        const std::optional<double> wordStart = finiteNumber(word.value(QLatin1String("start")));
        const std::optional<double> wordEnd = finiteNumber(word.value(QLatin1String("end")));
        // A word must lie within its line, measured on the untruncated times. One that does not is
        // left out, while the line itself stays and shows that word as untimed text.
        if (trimmed.isEmpty() || !wordStart || !wordEnd || *wordStart < *start || *wordEnd > *end) {
          continue;
        }
        const auto from = static_cast<qint64>(std::trunc(*wordStart));
        const auto to = static_cast<qint64>(std::trunc(*wordEnd));
        if (from >= to) continue;
        words.append({trimmed, from, to});
      }
      // Words that start together keep the order they were sent in, which matters to textParts
      // because it searches the text from left to right.
      std::stable_sort(
          words.begin(), words.end(),
          [](const MavuLyricWord& a, const MavuLyricWord& b) { return a.start < b.start; });
    }
    std::optional<MavuLyricSection> section;
    const QJsonValue rawSection = element.value(QLatin1String("section"));
    // Any other value, or none, leaves the line without a section.
    if (rawSection == QJsonValue(QStringLiteral("verse"))) section = MavuLyricSection::verse;
    if (rawSection == QJsonValue(QStringLiteral("chorus"))) section = MavuLyricSection::chorus;
    lines.append(MavuLyricLine(text, startMs, endMs, std::move(words), section));
  }
  // The binary search in lineAtOrBefore needs this order; lines with equal starts keep the order
  // they were sent in.
  std::stable_sort(lines.begin(), lines.end(), [](const MavuLyricLine& a, const MavuLyricLine& b) {
    return a.start() < b.start();
  });
  return lines;
}

// Finds each word in the text after the previous one, so a repeated word matches its next
// occurrence. "Oh, my love" with timed "Oh" and "love" gives "Oh", an untimed ", my " and "love".
// Joined together, the parts give back the whole text, which highlightParts needs for its offsets.
QList<MavuLyricTextPart> MavuLyricLine::textParts() const {
  QList<MavuLyricTextPart> parts;
  qsizetype cursor = 0;
  for (const MavuLyricWord& word : _words) {
    const qsizetype found = _text.indexOf(word.text, cursor, Qt::CaseSensitive);
    // A word that differs from the text, even in case, is passed over without moving the cursor;
    // its letters end up in an untimed part.
    if (found < 0) continue;
    if (found > cursor) parts.append({_text.mid(cursor, found - cursor), {}, {}});
    parts.append({word.text, word.start, word.end});
    cursor = found + word.text.size();
  }
  if (cursor < _text.size()) parts.append({_text.mid(cursor), {}, {}});
  return parts;
}

// Timed words keep their own times, and untimed text between them fills the time from the latest
// word end so far to the next word's start. In a line from 1000 to 5000 with "Oh" at 1000–1500 and
// "love" at 3000–4000, the ", my " between them gets offset 2, length 5 and 1500–3000. Offsets and
// lengths count QChars.
QList<MavuLyricHighlightPart> MavuLyricLine::highlightParts() const {
  const QList<MavuLyricTextPart> parts = textParts();
  QList<MavuLyricHighlightPart> highlights;
  int offset = 0;
  qint64 time = _start;
  qsizetype i = 0;
  while (i < parts.size()) {
    const MavuLyricTextPart& part = parts.at(i);
    if (part.start) {
      const int length = static_cast<int>(part.text.size());
      highlights.append({offset, length, *part.start, *part.end});
      offset += length;
      // Words may overlap, so the time must not go back when a later word ends before an earlier
      // one.
      time = std::max(time, *part.end);
      ++i;
      continue;
    }
    QString run;
    while (i < parts.size() && !parts.at(i).start) run += parts.at(i++).text;
    // Untimed text at the end of the line lasts until the line ends.
    const qint64 next = i < parts.size() ? *parts.at(i).start : _end;
    const int length = static_cast<int>(run.size());
    if (!trimText(run).isEmpty()) {
      // If the next word starts before time, the run gets zero length instead of a negative one.
      // The inner max keeps the upper bound from falling below the lower, which std::clamp
      // requires.
      highlights.append({offset, length, time, std::clamp(next, time, std::max(time, _end))});
    }
    // Blank runs get no highlight but still take up room in the text, so the offset moves past
    // them too.
    offset += length;
  }
  return highlights;
}

namespace {

// How many lines start at or before the position.
qsizetype lineAtOrBefore(const QList<MavuLyricLine>& lines, qint64 position) {
  // With starts at 1000 and 4000, position 3999 gives 1 and 4000 gives 2. The result is also the
  // index of the first line still to come.
  return std::upper_bound(lines.begin(), lines.end(), position,
                          [](qint64 at, const MavuLyricLine& line) { return at < line.start(); }) -
         lines.begin();
}

// The latest line to start that has not ended wins. With lines at 0–9000 and 4000–5000, position
// 4500 gives 1 and 6000 falls back to 0. A line is no longer active at its exact end.
int activeLineFrom(const QList<MavuLyricLine>& lines, qsizetype k, qint64 position) {
  for (qsizetype i = k - 1; i >= 0; --i) {
    if (lines.at(i).end() > position) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

int mavuActiveLyricLine(const QList<MavuLyricLine>& lines, qint64 positionMs) {
  return activeLineFrom(lines, lineAtOrBefore(lines, positionMs), positionMs);
}

// Unlike the active line, this is -1 only for an empty list. Between lines it is already the next
// one, before the first it is 0, and after the end the min keeps it on the last line.
int mavuLyricScrollLine(const QList<MavuLyricLine>& lines, qint64 positionMs) {
  if (lines.isEmpty()) return -1;
  const qsizetype k = lineAtOrBefore(lines, positionMs);
  const int active = activeLineFrom(lines, k, positionMs);
  if (active >= 0) return active;
  return static_cast<int>(std::min(k, lines.size() - 1));
}

QString mavuLyricLanguageLabel(const QString& code) {
  static const QHash<QString, QString> labels = {
      {"auto", "Автоопределение"},
      {"af", "Африкаанс"},
      {"am", "Амхарский"},
      {"ar", "Арабский"},
      {"as", "Ассамский"},
      {"az", "Азербайджанский"},
      {"ba", "Ba"},
      {"be", "Белорусский"},
      {"bg", "Болгарский"},
      {"bn", "Бенгальский"},
      {"bo", "Bo"},
      {"br", "Бретонский"},
      {"bs", "Боснийский"},
      {"ca", "Каталанский"},
      {"cs", "Чешский"},
      {"cy", "Валлийский"},
      {"da", "Датский"},
      {"de", "Немецкий"},
      {"el", "Греческий"},
      {"en", "Английский"},
      {"es", "Испанский"},
      {"et", "Эстонский"},
      {"eu", "Баскский"},
      {"fa", "Персидский"},
      {"fi", "Финский"},
      {"fo", "Фарерский"},
      {"fr", "Французский"},
      {"gl", "Галисийский"},
      {"gu", "Гуджарати"},
      {"ha", "Хауса"},
      {"haw", "Гавайский"},
      {"he", "Иврит"},
      {"hi", "Хинди"},
      {"hr", "Хорватский"},
      {"ht", "Гаитянский"},
      {"hu", "Венгерский"},
      {"hy", "Армянский"},
      {"id", "Индонезийский"},
      {"is", "Исландский"},
      {"it", "Итальянский"},
      {"ja", "Японский"},
      {"jw", "Яванский"},
      {"ka", "Грузинский"},
      {"kk", "Казахский"},
      {"km", "Кхмерский"},
      {"kn", "Каннада"},
      {"ko", "Корейский"},
      {"la", "Латинский"},
      {"lb", "Люксембургский"},
      {"ln", "Лингала"},
      {"lo", "Лаосский"},
      {"lt", "Литовский"},
      {"lv", "Латышский"},
      {"mg", "Малагасийский"},
      {"mi", "Маори"},
      {"mk", "Македонский"},
      {"ml", "Малаялам"},
      {"mn", "Монгольский"},
      {"mr", "Маратхи"},
      {"ms", "Малайский"},
      {"mt", "Мальтийский"},
      {"my", "Бирманский"},
      {"ne", "Непальский"},
      {"nl", "Нидерландский"},
      {"nn", "Нюнорск"},
      {"no", "Норвежский"},
      {"oc", "Окситанский"},
      {"pa", "Панджаби"},
      {"pl", "Польский"},
      {"ps", "Пушту"},
      {"pt", "Португальский"},
      {"ro", "Румынский"},
      {"ru", "Русский"},
      {"sa", "Санскрит"},
      {"sd", "Синдхи"},
      {"si", "Сингальский"},
      {"sk", "Словацкий"},
      {"sl", "Словенский"},
      {"sn", "Шона"},
      {"so", "Сомали"},
      {"sq", "Албанский"},
      {"sr", "Сербский"},
      {"su", "Сунданский"},
      {"sv", "Шведский"},
      {"sw", "Суахили"},
      {"ta", "Тамильский"},
      {"te", "Телугу"},
      {"tg", "Таджикский"},
      {"th", "Тайский"},
      {"tk", "Туркменский"},
      {"tl", "Филиппинский"},
      {"tr", "Турецкий"},
      {"tt", "Татарский"},
      {"uk", "Украинский"},
      {"ur", "Урду"},
      {"uz", "Узбекский"},
      {"vi", "Вьетнамский"},
      {"yi", "Идиш"},
      {"yo", "Йоруба"},
      {"zh", "Китайский"},
      {"yue", "Кантонский"},
  };
  // An unknown code is shown as it came.
  return labels.value(code, code);
}
