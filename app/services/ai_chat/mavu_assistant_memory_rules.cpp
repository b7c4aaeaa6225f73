/*
 * Reads a free-form Russian note as a change of one personal fact: the value it denies, the value
 * it states, or both. The note is split into words that keep their offsets; patterns run over the
 * normalised words joined by single spaces, and the result is cut from the original text by those
 * offsets, so case and punctuation survive. Whatever is doubtful, such as a question, a quotation
 * or an uncertain wording, gives no change. The comparisons of two notes build on that same
 * reading.
 */
#include "services/ai_chat/mavu_assistant_memory_rules.h"

#include <QtCore/QList>
#include <QtCore/QRegularExpression>

#include <array>

#include "services/assistant_language/mavu_assistant_command.h"

namespace {

const QRegularExpression& memoryWordPattern() {
  static const QRegularExpression pattern(QStringLiteral("[\\p{L}\\p{N}_]+"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  return pattern;
}

// Folds case and «ё», which is why the patterns below are written with «е» alone («мое имя»).
QString wordKey(const QString& word) { return word.toLower().replace(QChar(u'ё'), QChar(u'е')); }

// start and end are offsets into the original note, end exclusive; key is used only for matching.
struct NoteWord {
  QString key;
  qsizetype start = 0;
  qsizetype end = 0;
};

QList<NoteWord> noteWords(const QString& note) {
  QList<NoteWord> words;
  auto it = memoryWordPattern().globalMatch(note);
  while (it.hasNext()) {
    const auto match = it.next();
    words.append({wordKey(match.captured()), match.capturedStart(), match.capturedEnd()});
  }
  return words;
}

struct FactKind {
  QString key;
  // True when the pattern itself contains the negation, as in «не живу».
  bool denied = false;
  QRegularExpression pattern;
};

const std::array<FactKind, 4>& factKinds() {
  // Skips any run of correction words at the start, then requires the phrase of the kind and at
  // least one word after it. That remainder is the last capture group of each pattern, and
  // mavuAssistantMemoryChange depends on this.
  static const auto full = [](const QString& kind) {
    return QRegularExpression(
        QStringLiteral(
            "^(?:(?:нет|исправление|уточнение|поправка|на самом деле|сейчас|теперь) )*") +
            kind + QStringLiteral(" (\\S.*)"),
        QRegularExpression::UseUnicodePropertiesOption);
  };
  static const std::array<FactKind, 4> kinds{
      FactKind{QStringLiteral("city"), true,
               full(QStringLiteral("(?:я )?(?:(?:сейчас|теперь) )?(?:(?:больше|уже) )?не живу"))},
      FactKind{QStringLiteral("name"), false,
               full(QStringLiteral("(?:меня (?:теперь )?зовут|мое имя|зови меня|называй меня)"))},
      FactKind{QStringLiteral("city"), false,
               full(QStringLiteral("(?:(?:я )?(?:(?:сейчас|теперь) )?живу|мой (?:новый )?город)"))},
      FactKind{QStringLiteral("favorite:"), false,
               full(QStringLiteral("(?:(?:мой|моя|мое) )?любим(?:ый|ая|ое) ([\\p{L}\\p{N}_]+)"))}};
  return kinds;
}

const QRegularExpression& uncertainty() {
  // The leading space or start and the lookahead at the end keep matches to whole words: «или»
  // counts, the same letters inside a longer word do not.
  static const QRegularExpression pattern(
      QStringLiteral("(?:^| )(?:если|возможно|наверное|наверно|кажется|якобы|допустим|предположим|"
                     "вроде|или|может быть|мог бы|могла бы|был бы|была бы|буду жить|планирую "
                     "жить|собираюсь жить|не знаю|не помню|не уверен|не уверена)(?= |$)"),
      QRegularExpression::UseUnicodePropertiesOption);
  return pattern;
}

}  // namespace

// «Я живу не в Москве, а в Казани» matches the city kind with the value at word 2. «не» sets
// denied, «в» is skipped, «а» is found at word 5, and the result is denied «Москве», key city,
// value «Казани». The first kind that matches decides: if its value can't be read, later kinds are
// not tried.
std::optional<MavuAssistantMemoryChange> mavuAssistantMemoryChange(const QString& note) {
  if (note.contains(u'?') || note.contains(QChar(0xFF1F))) return std::nullopt;
  const QString lead = note.trimmed();
  static const QString quotes = QStringLiteral("«“\"„'");
  if (!lead.isEmpty() && quotes.contains(lead.front())) return std::nullopt;
  const QList<NoteWord> words = noteWords(note);
  QStringList keys;
  for (const NoteWord& word : words) keys.append(word.key);
  const QString normalised = keys.join(u' ');
  if (uncertainty().match(normalised).hasMatch()) return std::nullopt;

  for (const FactKind& kind : factKinds()) {
    const auto match = kind.pattern.match(normalised);
    if (!match.hasMatch()) continue;
    // The favourite pattern has two groups, the thing and the value; the others have one. «Мой
    // любимый цвет синий» gives the key «favorite:цвет» and the value «синий».
    const int last = match.lastCapturedIndex();
    QString key = kind.key;
    if (key == QLatin1String("favorite:")) key += match.captured(1);
    const bool city = key == QLatin1String("city");
    bool denied = kind.denied;
    // The keys are joined by one space each, so the number of spaces before the value is the index
    // of its first word.
    const qsizetype r = normalised.left(match.capturedStart(last)).count(u' ');
    const qsizetype n = words.size();
    qsizetype a = r;
    if (city && a < n && words[a].key == QStringLiteral("в")) ++a;
    if (a < n && words[a].key == QStringLiteral("не")) {
      denied = true;
      ++a;
    }
    if (city && a < n && words[a].key == QStringLiteral("в")) ++a;
    // Nothing left to read, or «только»: «живу не только в Москве» neither denies nor replaces
    // Moscow.
    if (a >= n || words[a].key == QStringLiteral("только")) return std::nullopt;

    // Takes the half-open word range from p to q. A further «не», «а» or «но» inside means a
    // sentence too complex to read, so it gives none.
    const auto fragment = [&](qsizetype p, qsizetype q) -> std::optional<QString> {
      if (city && p < q && words[p].key == QStringLiteral("в")) ++p;
      if (p >= q) return std::nullopt;
      for (qsizetype w = p; w < q; ++w) {
        const QString& k = words[w].key;
        if (k == QStringLiteral("не") || k == QStringLiteral("а") || k == QStringLiteral("но"))
          return std::nullopt;
      }
      // Cut from the note, not joined from keys: «Санкт-Петербурге» is two words and keeps its
      // hyphen and capitals.
      return note.mid(words[p].start, words[q - 1].end - words[p].start);
    };
    qsizetype i = a;
    while (i < n && words[i].key != QStringLiteral("а")) ++i;
    const bool hasBut = i < n;
    // «Больше не живу в Туле» yields a denial without a value. Once «а» is present, both sides
    // must be readable, or the whole note is given up.
    if (denied) {
      const auto deniedValue = fragment(a, i);
      const auto value = hasBut ? fragment(i + 1, n) : std::nullopt;
      if (!deniedValue || (hasBut && !value)) return std::nullopt;
      return MavuAssistantMemoryChange{deniedValue, key, value};
    }
    if (!hasBut) {
      const auto value = fragment(a, n);
      if (!value) return std::nullopt;
      return MavuAssistantMemoryChange{std::nullopt, key, value};
    }
    // The reverse order: «живу в Казани, а не в Туле» states Казани and denies Туле. An «а»
    // followed by anything else is not read as a fact.
    if (i + 1 < n && words[i + 1].key == QStringLiteral("не")) {
      const auto value = fragment(a, i);
      const auto deniedValue = fragment(i + 2, n);
      if (!value || !deniedValue) return std::nullopt;
      return MavuAssistantMemoryChange{deniedValue, key, value};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

QString mavuAssistantMemoryValueKey(const QString& text) {
  QStringList keys;
  for (const NoteWord& word : noteWords(text)) keys.append(word.key);
  return keys.join(u' ');
}

bool mavuAssistantMemoryReplaces(const QString& newNote, const QString& oldNote) {
  const auto fresh = mavuAssistantMemoryChange(newNote);
  const auto old = mavuAssistantMemoryChange(oldNote);
  if (!fresh || !old || fresh->key != old->key) return false;
  // A stated value replaces any older note with the same key. A bare denial replaces only a note
  // about that very value: «Больше не живу в Туле» removes «Живу в Туле» but leaves «Живу в
  // Казани».
  if (fresh->value) return true;
  const std::optional<QString>& oldValue = old->value ? old->value : old->denied;
  return fresh->denied && oldValue &&
         mavuAssistantMemoryValueKey(*fresh->denied) == mavuAssistantMemoryValueKey(*oldValue);
}

bool mavuAssistantSameMemory(const QString& a, const QString& b) {
  if (mavuAssistantWords(a) != mavuAssistantWords(b)) return false;
  // The order of arguments matters: with equal words, a note a that states no fact does not count
  // as the same as a note b that does.
  return !(!mavuAssistantMemoryChange(a) && mavuAssistantMemoryChange(b));
}

std::optional<QString> mavuAssistantMemoryRequest(const QString& text) {
  // The colon or comma is required, and the dot also matches line breaks, so a note of several
  // lines is kept whole. With nothing after the separator there is no request.
  static const QRegularExpression pattern(QStringLiteral("^запомни\\s*[:：,]\\s*(.+)$"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption |
                                              QRegularExpression::UseUnicodePropertiesOption);
  const auto match = pattern.match(text.trimmed());
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1);
}
