/*
 * Turns raw text into what the command language compares and carries: action names, normalised
 * words and volume levels. Text first becomes lower-case words with single spaces, and the
 * hesitation, number and command checks work on that form. Normalising drops signs and decimal
 * points, so a volume is read from the raw text alongside its normalised phrase. The name
 * functions share one table indexed by the enum value. Beyond lookup tables and patterns built on
 * first use, nothing is kept between calls.
 */
#include "services/assistant_language/mavu_assistant_command.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace {

// The position is the enum value, so the order must follow MavuAssistantAction exactly. The array
// size rejects extra entries at compile time, but a missing one would leave a null pointer at the
// end.
constexpr std::array<const char*, kMavuAssistantActionCount> kActionNames = {
    "openTab",   "openSettings",  "phoneSettings", "phoneTorch",  "phoneVolume",   "notifications",
    "back",      "tour",          "help",          "greeting",    "thanks",        "companion",
    "cancel",    "play",          "searchMusic",   "wave",        "pause",         "resume",
    "nextTrack", "previousTrack", "restartTrack",  "nowPlaying",  "volumeUp",      "volumeDown",
    "setVolume", "mute",          "playlists",     "downloads",   "playDownloads", "openChat",
    "audioCall", "videoCall",     "searchCinema",  "createPhoto", "analyzePhoto",  "createMusic",
};

const QString kActionPrefix = QStringLiteral("MavuAssistantAction.");

// Units in the nominative and genitive; the teens only in the nominative,
// which the reading reaches from their genitive.
const QHash<QString, int>& unitsTable() {
  // Keys are spelt with "е", as in "трех" and "четырех", because phrases arrive with "ё" already
  // replaced.
  static const QHash<QString, int> table = {
      {QStringLiteral("ноль"), 0},          {QStringLiteral("один"), 1},
      {QStringLiteral("одного"), 1},        {QStringLiteral("два"), 2},
      {QStringLiteral("двух"), 2},          {QStringLiteral("три"), 3},
      {QStringLiteral("трех"), 3},          {QStringLiteral("четыре"), 4},
      {QStringLiteral("четырех"), 4},       {QStringLiteral("пять"), 5},
      {QStringLiteral("пяти"), 5},          {QStringLiteral("шесть"), 6},
      {QStringLiteral("шести"), 6},         {QStringLiteral("семь"), 7},
      {QStringLiteral("семи"), 7},          {QStringLiteral("восемь"), 8},
      {QStringLiteral("восьми"), 8},        {QStringLiteral("девять"), 9},
      {QStringLiteral("девяти"), 9},        {QStringLiteral("десять"), 10},
      {QStringLiteral("десяти"), 10},       {QStringLiteral("одиннадцать"), 11},
      {QStringLiteral("двенадцать"), 12},   {QStringLiteral("тринадцать"), 13},
      {QStringLiteral("четырнадцать"), 14}, {QStringLiteral("пятнадцать"), 15},
      {QStringLiteral("шестнадцать"), 16},  {QStringLiteral("семнадцать"), 17},
      {QStringLiteral("восемнадцать"), 18}, {QStringLiteral("девятнадцать"), 19},
  };
  return table;
}

// "сто" counts as a whole level only; the two-word reading refuses it as a first part, so "сто
// пять" gives no level.
const QHash<QString, int>& tensTable() {
  static const QHash<QString, int> table = {
      {QStringLiteral("двадцать"), 20},    {QStringLiteral("двадцати"), 20},
      {QStringLiteral("тридцать"), 30},    {QStringLiteral("тридцати"), 30},
      {QStringLiteral("сорок"), 40},       {QStringLiteral("сорока"), 40},
      {QStringLiteral("пятьдесят"), 50},   {QStringLiteral("пятидесяти"), 50},
      {QStringLiteral("шестьдесят"), 60},  {QStringLiteral("шестидесяти"), 60},
      {QStringLiteral("семьдесят"), 70},   {QStringLiteral("семидесяти"), 70},
      {QStringLiteral("восемьдесят"), 80}, {QStringLiteral("восьмидесяти"), 80},
      {QStringLiteral("девяносто"), 90},   {QStringLiteral("девяноста"), 90},
      {QStringLiteral("сто"), 100},        {QStringLiteral("ста"), 100},
  };
  return table;
}

// A decimal text as the executor reads it back: integers without a point,
// other numbers with at least one digit after it.
QString decimalText(double value) {
  // The shortest form that reads back to the same double, so 12.5 stays "12.5".
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
  // A level written "35,0" prints as "35" here and becomes "35.0", which keeps it apart from an
  // integer.
  if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
  return text;
}

}  // namespace

QString mavuAssistantActionName(MavuAssistantAction action) {
  return QString::fromLatin1(kActionNames[static_cast<size_t>(action)]);
}

QString mavuAssistantActionText(MavuAssistantAction action) {
  return kActionPrefix + mavuAssistantActionName(action);
}

// Strips the prefix when present, then compares exactly, case included. The index of the match
// becomes the enum value, so this reverses the two functions above.
std::optional<MavuAssistantAction> mavuAssistantActionFromName(const QString& name) {
  const QString bare = name.startsWith(kActionPrefix) ? name.mid(kActionPrefix.size()) : name;
  for (size_t i = 0; i < kActionNames.size(); ++i) {
    if (bare == QLatin1String(kActionNames[i])) return static_cast<MavuAssistantAction>(i);
  }
  return std::nullopt;
}

bool mavuAssistantIsPlaybackControl(MavuAssistantAction action) {
  switch (action) {
    case MavuAssistantAction::pause:
    case MavuAssistantAction::resume:
    case MavuAssistantAction::nextTrack:
    case MavuAssistantAction::previousTrack:
    case MavuAssistantAction::restartTrack:
    case MavuAssistantAction::nowPlaying:
      return true;
    // A newly added action counts as no playback control until it is listed above.
    default:
      return false;
  }
}

namespace {

// ASCII and the Cyrillic block: lowered one character at a time (neither has
// special casing), without the copy a whole-string lowering makes.
QString plainWords(const QString& text) {
  // The input length is enough room: a kept character writes one, and a space is written only
  // after at least one character was dropped.
  QString words(text.size(), Qt::Uninitialized);
  QChar* out = words.data();
  qsizetype n = 0;
  bool gap = false;
  for (const QChar ch : text) {
    char16_t c = ch.unicode();
    if (c >= u'A' && c <= u'Z') {
      c += u'a' - u'A';
    } else if (c >= 0x0400) {
      c = char16_t(QChar::toLower(c));
    }
    // The range from U+0430 to U+045F holds only lower-case letters, so common text skips the
    // Unicode category lookup.
    const bool kept = c < 0x80 ? (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
                               : (c >= 0x0430 && c <= 0x045F) || QChar::isLetterOrNumber(c);
    if (!kept) {
      gap = true;
      continue;
    }
    // The space is written when the next word starts, not when the gap is met. That trims both
    // ends: "  Play, 5!" becomes "play 5".
    if (gap && n > 0) out[n++] = QLatin1Char(' ');
    gap = false;
    out[n++] = c == u'ё' ? QChar(u'е') : QChar(c);
  }
  words.truncate(n);
  return words;
}

}  // namespace

QString mavuAssistantWords(const QString& text) {
  // Phrases from this short path and from the full one below are compared with each other, so a
  // change to what counts as a word character must be made in both.
  const bool plain = std::all_of(text.begin(), text.end(), [](QChar c) {
    return c.unicode() < 0x80 || (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF);
  });
  if (plain) return plainWords(text);
  // A recogniser or keyboard may send "й" and "ё" as a letter and a combining
  // mark; the mark is no letter and would split the word in two. Text below
  // the combining marks or in the Cyrillic block is composed already, which
  // spares most phrases the full composition.
  const bool composed = std::all_of(text.begin(), text.end(), [](QChar c) {
    return c.unicode() < 0x0300 || (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF);
  });
  const QString lower = (composed ? text : text.normalized(QString::NormalizationForm_C)).toLower();
  QString words;
  words.reserve(lower.size());
  bool gap = false;
  const qsizetype size = lower.size();
  for (qsizetype i = 0; i < size; ++i) {
    char32_t c = lower[i].unicode();
    // A surrogate pair is judged as one code point, which keeps letters beyond the 16-bit range. A
    // lone surrogate is no letter and acts as a gap.
    const bool pair = QChar::isHighSurrogate(c) && i + 1 < size && lower[i + 1].isLowSurrogate();
    if (pair) c = QChar::surrogateToUcs4(lower[i], lower[i + 1]);
    const bool kept = c < 0x80 ? (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
                               : QChar::isLetterOrNumber(c);
    if (!kept) {
      gap = true;
      if (pair) ++i;
      continue;
    }
    if (gap && !words.isEmpty()) words += QLatin1Char(' ');
    gap = false;
    if (c == U'ё') {
      words += QChar(u'е');
    } else if (pair) {
      words += lower[i];
      // Takes the second half of the pair here, so the loop does not meet it again on its own.
      words += lower[++i];
    } else {
      words += lower[i];
    }
  }
  return words;
}

QString mavuAssistantWithoutHesitation(const QString& words) {
  // Each sound must end at a space or at the end of the text, so "это" keeps its "э". "м м" is
  // what "м-м" becomes after normalising. The group repeats: "эм ммм включи" leaves "включи".
  static const QRegularExpression hesitation(
      QStringLiteral("^(?:(?:эм+|э+|м{2,}|м м|гм)(?: |$))+"));
  QString rest = words;
  const QRegularExpressionMatch m = hesitation.match(rest);
  if (m.hasMatch()) rest.remove(m.capturedStart(), m.capturedLength());
  return rest;
}

bool mavuAssistantIsHesitation(const QString& text) {
  const QString words = mavuAssistantWords(text);
  // Empty or punctuation-only text is not hesitation, hence the first test.
  return !words.isEmpty() && mavuAssistantWithoutHesitation(words).isEmpty();
}

// The dialogue also uses the presence of a question as its test for an action that needs an
// argument. Adding or removing one here therefore changes how replies and corrections are
// resolved, not just what is asked.
std::optional<QString> mavuAssistantQuestion(MavuAssistantAction action) {
  switch (action) {
    case MavuAssistantAction::openChat:
      return QStringLiteral("Кому написать?");
    case MavuAssistantAction::audioCall:
      return QStringLiteral("Кому позвонить?");
    case MavuAssistantAction::videoCall:
      return QStringLiteral("Кому позвонить по видео?");
    case MavuAssistantAction::play:
      return QStringLiteral("Какую песню или исполнителя включить?");
    case MavuAssistantAction::searchMusic:
      return QStringLiteral("Какую песню или исполнителя найти?");
    case MavuAssistantAction::searchCinema:
      return QStringLiteral("Какой фильм или сериал найти?");
    default:
      return std::nullopt;
  }
}

// Tries the numerals written in `raw` first and number words second. For raw "громкость 12,5" and
// phrase "12 5", the numeral "12,5" normalises to the same words, so the result is "12.5".
std::optional<QString> mavuAssistantCommandVolume(const QString& raw, const QString& phrase) {
  static const QRegularExpression volumeInput(QStringLiteral("^процент(?:а|ов)? (?:на )?"));
  static const QRegularExpression trailingPercent(QStringLiteral(" процент(?:а|ов)?$"));
  // The character before the numeral is consumed but not captured. In "10-20" the hyphen is
  // therefore a separator and the second numeral is 20, not -20.
  static const QRegularExpression numeral(
      QStringLiteral("(?:^|[^\\p{L}\\p{N}])([+\\-−]?[0-9]+(?:[.,][0-9]+)?)(?![\\p{L}\\p{N}])"),
      QRegularExpression::UseUnicodePropertiesOption);
  QString level = phrase;
  QRegularExpressionMatch m = volumeInput.match(level);
  if (m.hasMatch()) level.remove(m.capturedStart(), m.capturedLength());
  m = trailingPercent.match(level);
  if (m.hasMatch()) level.remove(m.capturedStart(), m.capturedLength());

  std::optional<double> value;
  bool integral = false;
  QRegularExpressionMatchIterator found = numeral.globalMatch(raw);
  while (found.hasNext()) {
    const QString written = found.next().captured(1);
    // Other numbers in the utterance are passed over; only the one whose normalised form is the
    // whole level counts.
    if (mavuAssistantWords(written) != level) continue;
    QString plain = written;
    plain.replace(QLatin1Char(','), QLatin1Char('.')).replace(QChar(0x2212), QLatin1Char('-'));
    bool ok = false;
    // Text with a decimal point fails here and is read as a double, which also decides how the
    // result is printed.
    const qlonglong whole = plain.toLongLong(&ok);
    if (ok) {
      value = static_cast<double>(whole);
      integral = true;
    } else {
      const double decimal = plain.toDouble(&ok);
      if (ok) value = decimal;
    }
    break;
  }
  // A numeral already found is not read again from the words. "-5" thus stays negative and is
  // refused below, although its normalised phrase is just "5".
  if (!value) {
    const std::optional<int> words = mavuAssistantVolumeNumber(level);
    if (words) {
      value = *words;
      integral = true;
    }
  }
  if (!value || *value < 0 || *value > 100) return std::nullopt;
  return integral ? QString::number(static_cast<qlonglong>(*value)) : decimalText(*value);
}

// Tries fixed names, then a single number, then a tens word followed by a unit. Expects normalised
// text, since the lookups are exact.
std::optional<int> mavuAssistantVolumeNumber(const QString& phrase) {
  static const QHash<QString, int> named = {
      {QStringLiteral("половину"), 50},  {QStringLiteral("половина"), 50},
      {QStringLiteral("половины"), 50},  {QStringLiteral("наполовину"), 50},
      {QStringLiteral("максимум"), 100}, {QStringLiteral("максимума"), 100},
      {QStringLiteral("полную"), 100},   {QStringLiteral("минимум"), 0},
      {QStringLiteral("минимума"), 0},   {QStringLiteral("нуль"), 0},
      {QStringLiteral("нуля"), 0},
  };
  if (const auto it = named.constFind(phrase); it != named.constEnd()) return *it;
  // "пятнадцати" loses its last letter and gains "ь", giving "пятнадцать", the form the table
  // holds.
  const QString nominative =
      phrase.endsWith(QStringLiteral("надцати")) ? phrase.chopped(1) + QStringLiteral("ь") : phrase;
  std::optional<int> value;
  bool ok = false;
  const int digits = phrase.toInt(&ok, 10);
  // Only plain ASCII digits count as a written number; toInt also takes signs.
  static const QRegularExpression asciiDigits(QStringLiteral("^[0-9]+$"));
  if (ok && asciiDigits.match(phrase).hasMatch()) {
    value = digits;
  } else if (const auto unit = unitsTable().constFind(nominative);
             unit != unitsTable().constEnd()) {
    value = *unit;
  } else if (const auto ten = tensTable().constFind(phrase); ten != tensTable().constEnd()) {
    value = *ten;
  }
  if (value) {
    // Table values already lie in this range; the check is for digits, so "150" names no level.
    if (*value >= 0 && *value <= 100) return value;
    return std::nullopt;
  }
  const QStringList parts = phrase.split(QLatin1Char(' '));
  if (parts.size() == 2) {
    const auto ten = tensTable().constFind(parts[0]);
    const auto unit = unitsTable().constFind(parts[1]);
    // Both limits keep impossible pairs out: "тридцати пяти" gives 30 + 5 = 35, while "двадцать
    // пятнадцать" fails because 15 is not below 10.
    if (ten != tensTable().constEnd() && *ten < 100 && unit != unitsTable().constEnd() &&
        *unit < 10) {
      return *ten + *unit;
    }
  }
  return std::nullopt;
}
